/*
 * Keeps a separate label above a line edit by recomputing its place from the edit's position
 * whenever the edit moves or changes parent, or the caption changes.
 */
#include "ui/labelededit.h"

#include <QEvent>

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {
    // Screen readers name the edit after its caption through the buddy link.
    label_->setBuddy(this);
    setMaxLength(std::numeric_limits<int>::max());  // as the combo box's edit: no silent cut
    PlaceLabel();
}

// The label belongs to the parent, not to the edit, so it is deleted here; the QPointer is null if
// it has already gone.
TLabeledEdit::~TLabeledEdit() {
    delete label_.data();
}

QString TLabeledEdit::LabelCaption() const {
    return label_ ? label_->text() : QString();
}

void TLabeledEdit::SetLabelCaption(const QString& caption) {
    if (!label_) return;
    label_->setText(caption);
    // Resized first, because PlaceLabel uses the label's height.
    label_->adjustSize();
    PlaceLabel();
}

void TLabeledEdit::setVisible(bool visible) {
    QLineEdit::setVisible(visible);
    if (label_) label_->setVisible(visible);
}

bool TLabeledEdit::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange && label_) {
        label_->setParent(parentWidget());
        PlaceLabel();
    }
    return QLineEdit::event(e);
}

void TLabeledEdit::setGeometry(const QRect& rect) {
    QLineEdit::setGeometry(rect);
    PlaceLabel();
}

void TLabeledEdit::move(const QPoint& position) {
    QLineEdit::move(position);
    PlaceLabel();
}

// Catches moves made through a QWidget pointer, which bypass the non-virtual setGeometry and move
// above.
void TLabeledEdit::moveEvent(QMoveEvent* e) {
    QLineEdit::moveEvent(e);
    PlaceLabel();
}

// For an edit at y 40 and a label 15 high, the label's top is 40 - 3 - 15 = 22.
void TLabeledEdit::PlaceLabel() {
    if (label_) label_->move(x(), y() - kLabelSpacing - label_->height());
}
