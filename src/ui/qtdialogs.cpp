#include "qtdialogs.h"

#include <algorithm>

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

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

// The window manager writes the caption into the frame's title bar beside the window's icon and
// up to three buttons, each about as wide as the bar is high, and elides what does not fit. Its
// font is its own: the desktop's title font in bold is taken, which is the larger guess.
int WidthForCaption(const QString& caption, const QScreen* screen) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = metrics.height() + 8;
    const int width = metrics.horizontalAdvance(caption) + 4 * bar + 2 * metrics.height();
    return screen ? std::min(width, screen->availableGeometry().width() - 2 * bar) : width;
}

}  // namespace

DialogResult QtDialogPresenter::Show(const DialogRequest& request) {
    // A box without a parent is centred on the screen; with one, over it.
    QWidget* parent = request.centred ? nullptr : QApplication::activeWindow();
    QMessageBox box(BoxIcon(request.icon), request.caption, request.text, BoxButtons(request.buttons),
                    parent);
    box.setTextFormat(Qt::PlainText);
    // A box sizes itself to its text and buttons; a short text would leave the caption cut.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        grid->addItem(new QSpacerItem(WidthForCaption(request.caption, screen), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return DialogResult::Ok;
        case QMessageBox::Yes:
            return DialogResult::Yes;
        case QMessageBox::No:
            return DialogResult::No;
        default:
            break;
    }
    // Closed by the title bar or Escape.
    switch (request.buttons) {
        case DialogButtons::Ok:
            return DialogResult::Ok;
        case DialogButtons::YesNo:
            return DialogResult::No;
        case DialogButtons::OkCancel:
            break;
    }
    return DialogResult::Cancel;
}
