#pragma once

#include <QString>
#include <memory>
#include <vector>

// Every message box of the program goes through one replaceable presenter: a real modal box in the
// program, a recorder in tests, so nothing in a test blocks on a dialog.
enum class DialogIcon { None, Error, Warning, Information, Question };
enum class DialogButtons { Ok, OkCancel, YesNo };
enum class DialogResult { Ok, Cancel, Yes, No };

struct DialogRequest {
    QString caption;
    QString text;
    DialogIcon icon = DialogIcon::None;
    DialogButtons buttons = DialogButtons::Ok;
    bool centred = false;  // centred on the screen rather than over the active window
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual DialogResult Show(const DialogRequest& request) = 0;
};

// The presenter in force; a recorder until the application installs the real one.
DialogPresenter& Dialogs();
// Installs a presenter and returns the previous one.
std::unique_ptr<DialogPresenter> SetDialogPresenter(std::unique_ptr<DialogPresenter> presenter);

// Records every request and answers with `answer` (Ok for an OK-only box).
class RecordingDialogPresenter : public DialogPresenter {
public:
    DialogResult Show(const DialogRequest& request) override;
    std::vector<DialogRequest> shown;
    DialogResult answer = DialogResult::Ok;
};
