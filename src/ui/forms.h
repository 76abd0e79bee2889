#pragma once

#include <QFlags>
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

class TDataSet;

enum class TFormBorderStyle { bsSingle, bsSizeable };
enum TBorderIcon { biSystemMenu = 0x1, biMinimize = 0x2, biMaximize = 0x4 };
Q_DECLARE_FLAGS(TBorderIcons, TBorderIcon)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBorderIcons)

// A top-level window. Closing it only hides it; closing the application's main form ends the
// program. Background in the button face colour, the classic dialog font. Every window of the
// program is a normal window of its own on the taskbar, grouped with the others by the program's
// window class, icon and window group (all windows share Qt's client leader).
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    bool Visible() const { return isVisible(); }
    // Showing a window already visible changes nothing: it is not raised, restored or focused.
    void SetVisible(bool visible);
    // Shows the window and brings it to the user: restored if minimised, raised and activated,
    // as a desktop user expects of a window asked for by a button.
    void Show();

    void SetClientSize(int width, int height);
    void SetPosition(int left, int top) { move(left, top); }
    // A single border fixes the window at its current client size.
    void SetBorderStyle(TFormBorderStyle style);
    // Title-bar buttons; set before the window is first shown.
    void SetBorderIcons(TBorderIcons icons);

    // Data sets the resource marks active: the application opens them when it creates the window.
    void MarkActive(TDataSet* dataSet) { activeDataSets_.push_back(dataSet); }
    const std::vector<TDataSet*>& ActiveDataSets() const { return activeDataSets_; }

    // Run by Application->CreateForm once the window is built and its data sets are open.
    std::function<void()> OnCreate;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

public:
    void setVisible(bool visible) override;

private:
    // Moves (and, if sizeable, shrinks) the window into the work area of its screen where it
    // would reach past it; a window that fits stays where it is.
    void FitIntoScreen();
    // The frame the window manager puts around the window: this window's once it is known, else
    // that of another window of the program, else the frame the windows were designed with.
    QMargins Frame() const;

    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    std::vector<TDataSet*> activeDataSets_;
    // Shown, but the window manager has not yet told its frame: the fit is checked again then.
    bool fitAgainWithFrame_ = false;
};

// Where a window whose outer rectangle (frame included) is `window` stands in the screen work
// area `area`: where it is if it fits; otherwise moved just enough, and shrunk to the area if
// `sizeable` and larger. A fixed window larger than the area keeps its top left corner, with its
// title bar, inside.
QRect FitIntoWorkArea(const QRect& window, const QRect& area, bool sizeable);
