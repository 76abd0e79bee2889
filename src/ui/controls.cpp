#include "controls.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <optional>

#include "application.h"

namespace {

// The family the dialog font's names come to on this machine. Asked for only by names it does not
// have, Qt searches the fallbacks anew for each size and weight; found once, it is asked for by name.
QString DialogFamily() {
    static const QString family = [] {
        QFont wanted;
        // Qt leaves out Windows' bitmap fonts, so there the outline font of that name serves, and
        // Tahoma, its successor that every Windows has, where that is missing too (under Wine).
        wanted.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                            QStringLiteral("Tahoma")});
        wanted.setStyleHint(QFont::SansSerif);
        wanted.setPixelSize(11);
        return QFontInfo(wanted).family();
    }();
    return family;
}

}  // namespace

QFont DialogFont(int pixelHeight) {
    QFont font(DialogFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) Application->Guard([this] { OnClick(this); });
    });
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    // A label not polished yet takes its size when it is (before it is first shown).
    if (testAttribute(Qt::WA_WState_Polished)) adjustSize();
    NameBuddy();
}

void TLabel::NameBuddy() {
    QWidget* control = buddy();
    if (!control) return;
    // A mnemonic's marker is not read; "&&" is a plain ampersand.
    const QString caption = text();
    QString name;
    name.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && ++i == caption.size()) break;
        name += caption[i];
    }
    control->setAccessibleName(name);
    if (auto* box = qobject_cast<QComboBox*>(control); box && box->lineEdit())
        box->lineEdit()->setAccessibleName(name);
}

void NameControlsByTheirLabels(QWidget* window) {
    for (TLabel* label : window->findChildren<TLabel*>()) label->NameBuddy();
}

bool TLabel::event(QEvent* e) {
    const bool handled = QLabel::event(e);
    // Polish comes before the first showing, after the resource has set text and font.
    if (e->type() == QEvent::Polish || e->type() == QEvent::FontChange) adjustSize();
    return handled;
}

void TLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) leftPressed_ = true;
    QLabel::mousePressEvent(e);
}

void TLabel::mouseReleaseEvent(QMouseEvent* e) {
    // A click is a left press and release over the label.
    const bool click =
        e->button() == Qt::LeftButton && leftPressed_ && rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton) leftPressed_ = false;
    QLabel::mouseReleaseEvent(e);
    if (click && OnClick) Application->Guard([this] { OnClick(this); });
}

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    const int side = std::min(width(), height());
    // The outline's pixels lie inside the square, as a desktop ellipse of that size.
    painter.drawEllipse((width() - side) / 2, (height() - side) / 2, side - 1, side - 1);
}

void TShape::mousePressEvent(QMouseEvent* e) {
    std::optional<TMouseButton> button;
    switch (e->button()) {
        case Qt::LeftButton:
            button = TMouseButton::mbLeft;
            break;
        case Qt::RightButton:
            button = TMouseButton::mbRight;
            break;
        case Qt::MiddleButton:
            button = TMouseButton::mbMiddle;
            break;
        default:
            break;
    }
    if (!button) return QWidget::mousePressEvent(e);
    e->accept();
    const QPoint at = e->position().toPoint();
    if (OnMouseDown) Application->Guard([&] { OnMouseDown(this, *button, e->modifiers(), at.x(), at.y()); });
}
