#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

// The classic dialog font, "MS Sans Serif" (or Tahoma, which every Windows has) or the desktop's
// sans serif where it is missing, at a height in pixels.
QFont DialogFont(int pixelHeight);

using TNotifyEvent = std::function<void(QObject* sender)>;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = Qt::KeyboardModifiers;
using TMouseEvent =
    std::function<void(QObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;

// A push button; Enter and Space on the focused button click it, as on the desktop it came from.
class TButton : public QPushButton {
    Q_OBJECT
    // The font height in pixels, for form resources.
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
public:
    explicit TButton(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    int FontHeight() const { return font().pixelSize(); }
    void SetFontHeight(int pixels) { setFont(DialogFont(pixels)); }

    TNotifyEvent OnClick;  // run through the application's guard
};

// A text painted opaque in its parent's colour; clicked with the left mouse button only. Like the
// classic label it sizes itself to its text from its top-left corner, so the text fits whatever
// font the desktop substitutes for the designed one.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);

    TNotifyEvent OnClick;  // run through the application's guard

    // Gives the control the label stands for (its buddy) the label's caption as its accessible
    // name, so that a screen reader announces the box by its label and not by its group. An
    // editable drop-down box holds the focus in its edit field, which is named too.
    void NameBuddy();

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool leftPressed_ = false;
};

// NameBuddy for every label of a window, once its resource has set the labels' buddies.
void NameControlsByTheirLabels(QWidget* window);

// A circle with a one-pixel black outline and a white fill, centred in its rectangle. A press of
// the left, right or middle button anywhere in the rectangle, corners included, fires OnMouseDown.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);

    TMouseEvent OnMouseDown;  // run through the application's guard

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};
