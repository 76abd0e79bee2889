#include "stdcontrols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTime>
#include <limits>

#include "rtl/cp1251.h"
#include "rtl/formatsettings.h"
#include "rtl/stringlist.h"

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {}

// The caption sits on the etched frame's top line, as on the desktop the layouts were drawn for,
// so children placed 16 px down stand inside the frame, not on it. Drawn here rather than by a
// style sheet, which would re-polish the children and change their fonts.
void TGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    const QString caption = title();
    if (caption.isEmpty()) return;
    const QRect captionRect(8, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
    painter.fillRect(captionRect, palette().window());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(captionRect, Qt::AlignCenter, caption);
}

namespace {

// Gives every item of a drop-down list the box's item height.
class ItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit ItemHeightDelegate(TComboBox* box) : QStyledItemDelegate(box), box_(box) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), box_->ItemHeight()};
    }

private:
    const TComboBox* box_;
};

}  // namespace

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // The desktop's edits take any length; Qt's default limit of 32767 would cut a text silently.
    lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new ItemHeightDelegate(this));
    // Typing completes from the list, as on the desktop, but never changes the letters typed:
    // the journal compares texts exactly, case included.
    completer()->setCaseSensitivity(Qt::CaseSensitive);
}

void TComboBox::SetText(const QString& text) {
    // Without this a matching item would stay selected and come back with the next list change.
    setCurrentIndex(-1);
    setEditText(text);
}

QStringList TComboBox::Items() const {
    QStringList items;
    items.reserve(count());
    for (int i = 0; i < count(); ++i) items << itemText(i);
    return items;
}

void TComboBox::SetItems(const QStringList& items) {
    const QString text = Text();
    // Adding items to an empty box selects the first one, which would overwrite the edit field.
    clear();
    addItems(items);
    SetText(text);
}

void TComboBox::ItemsLoadFromFile(const QString& path) {
    TStringList list;
    list.LoadFromFile(path);
    SetItems(list.Lines());
}

void TComboBox::SetItemHeight(int height) {
    itemHeight_ = height;
    view()->doItemsLayout();
}

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {
    // Screen readers name the edit after its caption through the buddy link.
    label_->setBuddy(this);
    setMaxLength(std::numeric_limits<int>::max());  // as the combo box's edit: no silent cut
    PlaceLabel();
}

TLabeledEdit::~TLabeledEdit() {
    delete label_.data();
}

QString TLabeledEdit::LabelCaption() const {
    return label_ ? label_->text() : QString();
}

void TLabeledEdit::SetLabelCaption(const QString& caption) {
    if (!label_) return;
    label_->setText(caption);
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

void TLabeledEdit::moveEvent(QMoveEvent* e) {
    QLineEdit::moveEvent(e);
    PlaceLabel();
}

void TLabeledEdit::PlaceLabel() {
    if (label_) label_->move(x(), y() - kLabelSpacing - label_->height());
}

TDateTimePicker::TDateTimePicker(QWidget* parent)
    : QDateEdit(parent), timeOfDay_(QTime(0, 0).msecsTo(QTime::currentTime()) / 86400000.0) {
    setCalendarPopup(true);
    setDisplayFormat(FormatSettings().ShortDateFormat);
}

TDateTime TDateTimePicker::Date() const {
    return DateFromQDate(date());
}

void TDateTimePicker::SetDate(TDateTime value) {
    setDate(QDateFromDateTime(value));
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
}

namespace {

// Qt's editor breaks a line without a new paragraph on Shift+Enter (U+2028) and pastes U+2029 and
// NEL as they come; none of them is a list file's line break.
QString WithPlainLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar c :
         {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator), QChar(0x85)})
        text.replace(c, u'\n');
    return text;
}

}  // namespace

void TMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (isReadOnly()) return QPlainTextEdit::keyPressEvent(e);
        textCursor().insertBlock();
        ensureCursorVisible();
        e->accept();
        return;
    }
    const QString typed = e->text();
    const bool printable =
        !typed.isEmpty() && typed.front().unicode() >= 0x20 && typed.front().unicode() != 0x7F;
    if (printable && !cp1251::CanEncode(typed) && !isReadOnly()) {
        // The list could not be saved with it; the desktop memo would have typed a '?', which is
        // no better.
        QApplication::beep();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    insertPlainText(WithPlainLineBreaks(source->text()));
    ensureCursorVisible();
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu(e->pos());
    // "Insert Unicode control character" offers only characters a list file cannot hold.
    for (QAction* action : menu->actions())
        if (action->menu()) menu->removeAction(action);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

QString TMemo::Text() const {
    // The raw text keeps no-break spaces, which toPlainText() would turn into blanks; each block
    // but the last ends with a paragraph separator.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return text;
}

void TMemo::SetText(const QString& text) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    setPlainText(plain);
}

void TMemoLines::LoadFromFile(const QString& fileName) {
    TStringList list;
    list.LoadFromFile(fileName);
    memo_->SetText(list.Text());
}

void TMemoLines::SaveToFile(const QString& fileName) const {
    TStringList list;
    list.SetText(memo_->Text());
    list.SaveToFile(fileName);
}

QString TMemoLines::Text() const {
    return memo_->Text();
}

void TMemoLines::SetText(const QString& text) {
    memo_->SetText(text);
}
