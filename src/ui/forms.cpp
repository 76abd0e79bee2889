#include "forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <cstdlib>
#include <cstring>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include "application.h"
#include "controls.h"

namespace {

// Qt hands the desktop file name to Wayland compositors only; on X11 the desktops that match a
// window with its menu entry by name (KDE's taskbar, say) read it from this property, the others
// from the window class. On Windows the taskbar groups a program's windows by itself.
void SetDesktopFileProperty(QWidget* window) {
#if QT_CONFIG(xcb)
    const QString desktopFile = QGuiApplication::desktopFileName();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (desktopFile.isEmpty() || !x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    const xcb_atom_t property = atom("_KDE_NET_WM_DESKTOP_FILE");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    const QByteArray value = desktopFile.toUtf8();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        property, utf8, 8, static_cast<std::uint32_t>(value.size()), value.constData());
#else
    (void)window;
#endif
}

// The frame of the desktop the windows were drawn for: a 4 pixel border and a 19 pixel caption.
constexpr QMargins kDesignedFrame(4, 23, 4, 4);

QMargins FrameOf(const QWidget* window) {
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

bool FrameKnown(const QWidget* window) {
    return window->isVisible() && window->frameGeometry() != window->geometry();
}

}  // namespace

QRect FitIntoWorkArea(const QRect& window, const QRect& area, bool sizeable) {
    QRect fitted = window;
    if (sizeable) fitted.setSize(window.size().boundedTo(area.size()));
    // The right and bottom edges first, so that a window larger than the area ends with its top
    // left corner inside.
    if (fitted.right() > area.right()) fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom()) fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left()) fitted.moveLeft(area.left());
    if (fitted.top() < area.top()) fitted.moveTop(area.top());
    return fitted;
}

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(DialogFont(11));
}

void TForm::SetVisible(bool visible) {
    if (visible == isVisible()) return;
    setVisible(visible);
}

void TForm::Show() {
    SetVisible(true);
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TForm::SetClientSize(int width, int height) {
    if (borderStyle_ == TFormBorderStyle::bsSingle)
        setFixedSize(width, height);
    else
        resize(width, height);
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    if (style == TFormBorderStyle::bsSingle) {
        setFixedSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    Qt::WindowFlags flags = windowType() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (icons.testFlag(biSystemMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons.testFlag(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
    if (icons.testFlag(biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
}

void TForm::setVisible(bool visible) {
    if (visible && !isVisible()) {
        FitIntoScreen();
        fitAgainWithFrame_ = !FrameKnown(this);
    }
    QWidget::setVisible(visible);
}

void TForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The native window exists and is not mapped yet: what is set now is read when it maps.
    if (!e->spontaneous()) SetDesktopFileProperty(this);
}

bool TForm::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    // The window manager tells the frame after the window is mapped, by placing it.
    if (fitAgainWithFrame_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
        FrameKnown(this)) {
        fitAgainWithFrame_ = false;
        FitIntoScreen();
    }
    return handled;
}

QMargins TForm::Frame() const {
    if (FrameKnown(this)) return FrameOf(this);
    for (QWidget* other : QApplication::topLevelWidgets())
        if (qobject_cast<TForm*>(other) && FrameKnown(other)) return FrameOf(other);
    return kDesignedFrame;
}

void TForm::FitIntoScreen() {
    const QMargins frame = Frame();
    // pos() is the frame's corner, size() the client area's.
    const QRect outer(pos(), size().grownBy(frame));
    QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen) screen = QGuiApplication::screenAt(outer.topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const bool sizeable = borderStyle_ == TFormBorderStyle::bsSizeable;
    const QRect fitted = FitIntoWorkArea(outer, screen->availableGeometry(), sizeable);
    if (fitted == outer) return;
    if (fitted.size() != outer.size()) resize(fitted.size().shrunkBy(frame));
    move(fitted.topLeft());
}

void TForm::closeEvent(QCloseEvent* e) {
    e->accept();  // hidden, not destroyed: the window keeps its state until shown again
    if (Application && Application->MainForm() == this) Application->Terminate();
}
