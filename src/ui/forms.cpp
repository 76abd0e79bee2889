#include "forms.h"

#include <QCloseEvent>

#include "application.h"
#include "controls.h"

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
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (icons.testFlag(biSystemMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons.testFlag(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
    if (icons.testFlag(biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
}

void TForm::closeEvent(QCloseEvent* e) {
    e->accept();  // hidden, not destroyed: the window keeps its state until shown again
    if (Application && Application->MainForm() == this) Application->Terminate();
}
