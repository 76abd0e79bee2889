#include "controls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <optional>

#include "application.h"

QFont DialogFont(int pixelHeight) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")});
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
    adjustSize();
    NameBuddy();
}

void TLabel::NameBuddy() {
    QWidget* control = buddy();
    if (!control) return;
    QString name = text();
    name.remove(QRegularExpression(QStringLiteral("&(?!&)")));  // a mnemonic's marker is not read
    name.replace(QStringLiteral("&&"), QStringLiteral("&"));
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
