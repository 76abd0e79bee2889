#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "rtl/exceptions.h"

class QTranslator;
class TForm;

// The flags and answers of TApplication::MessageBox, with the values Windows gives them, which the
// program's boxes were written with.
constexpr int kMbOk = 0x00;
constexpr int kMbOkCancel = 0x01;
constexpr int kMbYesNo = 0x04;
constexpr int kMbIconError = 0x10;
constexpr int kMbIconQuestion = 0x20;
constexpr int kMbIconExclamation = 0x30;
constexpr int kMbIconInformation = 0x40;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// The application object: title, the windows and their creation, the event loop, the default
// exception display and the guard that every control's handler runs through.
class TApplication : public QObject {
    Q_OBJECT
public:
    // Becomes the global `Application` while it lives (the one it replaced returns afterwards).
    TApplication();
    ~TApplication() override;

    // Installs the Qt dialog presenter and Qt's own translations for the system language.
    // A QApplication must exist.
    void Initialize();

    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    // Builds a window with no parent; the first becomes the main form. Names the
    // window's controls by their labels for screen readers (NameControlsByTheirLabels). Then opens
    // the data sets the window marks active and runs its OnCreate handler, each under the guard, so a failure
    // is shown and creation goes on. The window belongs to the application until it ends; `ref` is cleared
    // then.
    template <class T>
    void CreateForm(T*& ref) {
        static_assert(std::is_base_of_v<TForm, T>);
        auto form = std::make_unique<T>();
        ref = form.get();
        Adopt(std::move(form), [&ref] { ref = nullptr; });
    }

    // Shows the main form and dispatches events until Terminate.
    void Run();
    void Terminate();
    TForm* MainForm() const { return mainForm_; }

    // The default exception display: captioned with the title, error icon, OK.
    void ShowException(const Exception& e);
    // A box with Windows MessageBox flags (an icon kMbIcon… or'ed with buttons kMbOk…); returns
    // kIdOk, kIdCancel, kIdYes or kIdNo.
    int MessageBox(const QString& text, const QString& caption, int flags);

    // Runs a handler so that nothing escapes into Qt's event dispatch: an Exception goes to
    // ShowException, anything else is shown as an Exception with an empty message.
    void Guard(const std::function<void()>& handler);

private:
    void Adopt(std::unique_ptr<TForm> form, std::function<void()> clearRef);

    struct Created {
        std::unique_ptr<TForm> form;
        std::function<void()> clearRef;
    };
    QString title_;
    std::vector<Created> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::unique_ptr<QTranslator> qtTranslator_;
    TApplication* previous_;
};

extern TApplication* Application;
