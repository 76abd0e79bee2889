#pragma once

#include <QFlags>
#include <QWidget>
#include <functional>
#include <vector>

class TDataSet;

enum class TFormBorderStyle { bsSingle, bsSizeable };
enum TBorderIcon { biSystemMenu = 0x1, biMinimize = 0x2, biMaximize = 0x4 };
Q_DECLARE_FLAGS(TBorderIcons, TBorderIcon)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBorderIcons)

// A top-level window. Closing it only hides it; closing the application's main form ends the
// program. Background in the button face colour, the classic dialog font.
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    bool Visible() const { return isVisible(); }
    // Showing a window already visible changes nothing: it is not raised, restored or focused.
    void SetVisible(bool visible);

    void SetClientSize(int width, int height);
    void SetPosition(int left, int top) { move(left, top); }
    // A single border fixes the window at its current client size.
    void SetBorderStyle(TFormBorderStyle style);
    // Title-bar buttons; set before the window is first shown.
    void SetBorderIcons(TBorderIcons icons);

    // Makes the window belong to `owner` as a desktop expects of a program's secondary windows:
    // kept above it, minimised with it and left out of the taskbar, whose one entry is the
    // owner's. Set before the window is first shown.
    void SetOwner(TForm* owner);
    TForm* Owner() const { return owner_; }

    // Data sets the resource marks active: the application opens them when it creates the window.
    void MarkActive(TDataSet* dataSet) { activeDataSets_.push_back(dataSet); }
    const std::vector<TDataSet*>& ActiveDataSets() const { return activeDataSets_; }

    // Run by Application->CreateForm once the window is built and its data sets are open.
    std::function<void()> OnCreate;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

public:
    void setVisible(bool visible) override;

private:
    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    TForm* owner_ = nullptr;
    std::vector<TDataSet*> activeDataSets_;
};
