#include "stdcontrols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <vector>

#include "rtl/cp1251.h"
#include "rtl/formatsettings.h"
#include "rtl/stringlist.h"

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {}

void TGroupBox::SetCaption(const QString& caption) {
    caption_ = caption;
    setAccessibleName(caption);
    update();
}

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
    if (caption_.isEmpty()) return;
    const QRect captionRect(8, 0, metrics.horizontalAdvance(caption_) + 4, metrics.height());
    painter.fillRect(captionRect, palette().window());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(captionRect, Qt::AlignCenter, caption_);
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

// The box's items, read-only: one shared copy of the list's bytes, a line decoded when it is asked
// for, instead of an item object a line.
class TListLinesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : lines_.Count();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= lines_.Count()) return {};
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        return lines_[index.row()];
    }
    const TListLines& Lines() const { return lines_; }
    void SetLines(const TListLines& lines) {
        beginResetModel();
        lines_ = lines;
        endResetModel();
    }

private:
    TListLines lines_;
};

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent), items_(new TListLinesModel(this)) {
    setModel(items_);
}

void TComboBox::MakeEditable() {
    if (QComboBox::lineEdit()) return;
    // Every item has the box's item height; without this the list would ask each of them.
    if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
    // The box's size comes from the form, not from the width of the longest of its items.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setEditable(true);
    QLineEdit* edit = QComboBox::lineEdit();
    // The desktop's edits take any length; Qt's default limit of 32767 would cut a text silently.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setAccessibleName(accessibleName());
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new ItemHeightDelegate(this));
    // Typing completes from the list, as on the desktop, but never changes the letters typed:
    // the journal compares texts exactly, case included.
    completer()->setCaseSensitivity(Qt::CaseSensitive);
    // Qt selects the first item of a list that arrives in a box without an edit field.
    setCurrentIndex(-1);
}

QLineEdit* TComboBox::lineEdit() const {
    const_cast<TComboBox*>(this)->MakeEditable();
    return QComboBox::lineEdit();
}

bool TComboBox::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::Polish:
        case QEvent::FocusIn:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
            MakeEditable();
            break;
        default:
            break;
    }
    return QComboBox::event(e);
}

void TComboBox::SetText(const QString& text) {
    MakeEditable();
    // Without this a matching item would stay selected and come back with the next list change.
    setCurrentIndex(-1);
    setEditText(text);
}

QStringList TComboBox::Items() const {
    return items_->Lines().ToStringList();
}

const TListLines& TComboBox::ItemLines() const {
    return items_->Lines();
}

void TComboBox::SetItems(const QStringList& items) {
    SetItems(TListLines::FromLines(items));
}

void TComboBox::SetItems(const TListLines& items) {
    if (!QComboBox::lineEdit()) {
        // Nothing typed yet; the first item Qt selects would read as the box's text.
        items_->SetLines(items);
        setCurrentIndex(-1);
        return;
    }
    const QString text = Text();
    items_->SetLines(items);
    SetText(text);
}

void TComboBox::ItemsLoadFromFile(const QString& path) {
    // The same list in several boxes (the goods list is in five) is held once, and its lines are
    // found once: the bytes are compared before they are split into lines.
    const QByteArray bytes = listfile::Read(path);
    for (QWidget* widget : QApplication::allWidgets()) {
        const auto* other = qobject_cast<const TComboBox*>(widget);
        if (other && other != this && other->items_->Lines().Bytes() == bytes) {
            SetItems(other->items_->Lines());
            return;
        }
    }
    SetItems(TListLines::FromFile(path));
}

void TComboBox::SetItemHeight(int height) {
    itemHeight_ = height;
    if (QComboBox::lineEdit()) view()->doItemsLayout();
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
    lineEdit()->installEventFilter(this);
}

bool TDateTimePicker::event(QEvent* e) {
    // Qt's date edit takes Tab to step through its parts; here it leaves the picker, as from any
    // other box. The separators step the parts instead (keyPressEvent).
    if (e->type() == QEvent::FocusIn) movedOnByDigit_ = false;
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            movedOnByDigit_ = false;
            const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            QWidget::focusNextPrevChild(next);
            return true;
        }
    }
    return QDateEdit::event(e);
}

void TDateTimePicker::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // Any separator, not only the format's own: "21/12/2026" or "21,12,2026" read as "21.12.2026".
    if (plain && text.size() == 1 && text.front().isPrint() && !text.front().isLetterOrNumber()) {
        e->accept();
        if (movedOnByDigit_) {
            movedOnByDigit_ = false;
            return;
        }
        SelectPart(+1);
        return;
    }
    // Left and right go from part to part; the caret never stands inside one.
    if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) &&
        (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        e->accept();
        movedOnByDigit_ = false;
        SelectPart(e->key() == Qt::Key_Right ? +1 : -1);
        return;
    }
    const int section = currentSectionIndex();
    QDateEdit::keyPressEvent(e);
    movedOnByDigit_ = plain && text.size() == 1 && text.front().isDigit() && currentSectionIndex() != section;
}

void TDateTimePicker::SelectPart(int step) {
    // Leaving a part ends it: a day typed as "1" reads as "01" at once.
    interpretText();
    const int target = currentSectionIndex() + step;
    if (target >= 0 && target < sectionCount())
        QDateEdit::focusNextPrevChild(step > 0);  // selects that part; it never leaves the picker here
    else
        setSelectedSection(currentSection());
}

bool TDateTimePicker::eventFilter(QObject* watched, QEvent* e) {
    // A click puts the caret into a part without selecting it, and a digit typed there would make
    // the part too long and be refused: the click selects the part, so digits replace it.
    if (watched == lineEdit() && e->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(e);
        if (mouse->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()) {
            movedOnByDigit_ = false;
            QTimer::singleShot(0, this, [this] {
                if (!lineEdit()->hasSelectedText()) setSelectedSection(currentSection());
            });
        }
    }
    return QDateEdit::eventFilter(watched, e);
}

TDateTime TDateTimePicker::Date() const {
    return DateFromQDate(date());
}

void TDateTimePicker::SetDate(TDateTime value) {
    setDate(QDateFromDateTime(value));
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

bool HasLongWord(QStringView text) {
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > TMemo::kLongestWord) return true;
    }
    return false;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        if (!settingText_) ChooseWrapping(from, from + added);
    });
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (isReadOnly()) return QPlainTextEdit::keyPressEvent(e);
        InsertLines(QStringLiteral("\n"));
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

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = e->commitString();
    if (WithPlainLineBreaks(commit) != commit) {
        // Line breaks in a composed text are the memo's own line breaks, like pasted ones.
        InsertLines(WithPlainLineBreaks(commit));
        e->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    InsertLines(WithPlainLineBreaks(source->text()));
}

QMimeData* TMemo::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    // selectedText() keeps no-break spaces, which toPlainText() would turn into blanks.
    data->setText(WithPlainLineBreaks(textCursor().selectedText()));
    return data;
}

void TMemo::InsertLines(const QString& text) {
    // "\n" makes a new paragraph, as Enter does.
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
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

void TMemo::ChooseWrapping(int from, int to) {
    const QTextDocument* doc = document();
    const QTextBlock last = doc->findBlock(to);
    for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
        if (b.length() > kLongestWord && HasLongWord(b.text())) return SetWrapAnywhere(true);
        if (b == last) break;
    }
    if (!wrapAnywhere_) return;
    // The edit may have taken the last long word away; only a long paragraph can hold one.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.length() > kLongestWord && HasLongWord(b.text())) return;
    SetWrapAnywhere(false);
}

void TMemo::SetWrapAnywhere(bool anywhere) {
    if (anywhere == wrapAnywhere_) return;
    wrapAnywhere_ = anywhere;
    setWordWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QString TMemo::Text() const {
    QString text = document()->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    return text;
}

void TMemo::SetText(const QString& text) {
    // A list's text may be large: copied only when it has breaks to change.
    QString plain = text;
    if (plain.contains(u'\r')) {
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        plain.replace(u'\r', u'\n');
    }
    // Qt clears the old text first, which must not choose the wrapping.
    settingText_ = true;
    // Whenever the memo's width changes, Qt gives every paragraph a layout object of its own,
    // some 300 bytes each: hundreds of MB for a list of a million lines. A memo not shown yet
    // would change its width when it is; it takes its width now, while its text is small.
    if (testAttribute(Qt::WA_PendingResizeEvent) || viewport()->testAttribute(Qt::WA_PendingResizeEvent)) {
        clear();
        ensurePolished();
        // The memo places its viewport, and the viewport's size is the text's width.
        for (QWidget* widget : {static_cast<QWidget*>(this), viewport()}) {
            if (!widget->testAttribute(Qt::WA_PendingResizeEvent)) continue;
            QResizeEvent resize(widget->size(), QSize());
            QCoreApplication::sendEvent(widget, &resize);
            widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        }
    }
    // The wrapping is chosen before the text goes in, so that no paragraph is laid out twice.
    SetWrapAnywhere(HasLongWord(plain));
    setPlainText(plain);
    settingText_ = false;
}

void TMemoLines::LoadFromFile(const QString& fileName) {
    memo_->SetText(listfile::ReadText(fileName));
}

void TMemoLines::SaveToFile(const QString& fileName) const {
    listfile::WriteText(fileName, memo_->Text());
}

QString TMemoLines::Text() const {
    return memo_->Text();
}

void TMemoLines::SetText(const QString& text) {
    memo_->SetText(text);
}
