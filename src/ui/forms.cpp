#include "forms.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "application.h"
#include "controls.h"

namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Qt has no call for it, but keeps the states a program adds to a window that is not mapped yet.
void SkipTaskbar(QWindow* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    xcb_connection_t* connection = x11->connection();
    if (!connection) return;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    bool present = false;
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (std::uint32_t i = 0; i < reply->value_len; ++i) present = present || atoms[i] == skip;
    }
    std::free(reply);
    if (!present)
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skip);
}

}  // namespace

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

void TForm::SetOwner(TForm* owner) {
    owner_ = owner;
    // Only a transient type carries the owner to the window manager (WM_TRANSIENT_FOR). Before the
    // native window exists the type is only recorded: setWindowFlags would reparent the window and
    // rebuild its focus chain.
    const Qt::WindowFlags flags = (windowFlags() & ~Qt::WindowType_Mask) | (owner ? Qt::Dialog : Qt::Window);
    if (testAttribute(Qt::WA_WState_Created))
        setWindowFlags(flags);
    else
        overrideWindowFlags(flags);
}

void TForm::setVisible(bool visible) {
    QWidget::setVisible(visible);
    // The owner is on the native window now (WM_TRANSIENT_FOR). Qt itself must not follow it: it
    // would lead Tab from this window's last control into the owner's controls.
    if (visible && owner_ && windowHandle()) windowHandle()->setTransientParent(nullptr);
}

void TForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The native window exists and is not mapped yet: what is set now is read when it maps.
    if (!owner_ || e->spontaneous() || !windowHandle()) return;
    if (owner_->isVisible() && owner_->windowHandle())
        windowHandle()->setTransientParent(owner_->windowHandle());
    SkipTaskbar(windowHandle());
}

void TForm::closeEvent(QCloseEvent* e) {
    e->accept();  // hidden, not destroyed: the window keeps its state until shown again
    if (Application && Application->MainForm() == this) Application->Terminate();
}
