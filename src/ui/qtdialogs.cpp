/*
 * Turns a request into a modal QMessageBox and the button that ends it into a DialogResult; Show
 * blocks until then, with the two helpers translating icon and buttons.
 */
#include "qtdialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QMessageBox::Icon BoxIcon(DialogIcon icon) {
    // With no default case, compilers that check enum switches can report an enumerator added
    // without a mapping.
    switch (icon) {
        case DialogIcon::Error:
            return QMessageBox::Critical;
        case DialogIcon::Warning:
            return QMessageBox::Warning;
        case DialogIcon::Information:
            return QMessageBox::Information;
        case DialogIcon::Question:
            return QMessageBox::Question;
        case DialogIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons BoxButtons(DialogButtons buttons) {
    switch (buttons) {
        case DialogButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case DialogButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case DialogButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

}  // namespace

DialogResult QtDialogPresenter::Show(const DialogRequest& request) {
    // A box without a parent is centred on the screen; with one, over it.
    QWidget* parent = request.centred ? nullptr : QApplication::activeWindow();
    QMessageBox box(BoxIcon(request.icon), request.caption, request.text, BoxButtons(request.buttons),
                    parent);
    // Qt's default format guesses, so a text holding "<b>" could otherwise be taken for markup.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return DialogResult::Ok;
        case QMessageBox::Yes:
            return DialogResult::Yes;
        case QMessageBox::No:
            return DialogResult::No;
        // Cancel has no case above, so pressing it also leaves here and ends at the last return.
        default:
            break;
    }
    // Closed by the title bar or Escape.
    switch (request.buttons) {
        case DialogButtons::Ok:
            return DialogResult::Ok;
        // Dismissing a question counts as refusal: a Yes/No caller gets no Cancel, which it did
        // not offer.
        case DialogButtons::YesNo:
            return DialogResult::No;
        case DialogButtons::OkCancel:
            break;
    }
    return DialogResult::Cancel;
}
