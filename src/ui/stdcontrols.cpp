#include "stdcontrols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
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

// Each paragraph of a line cut into pieces says whether it continues the paragraph before it and
// whether the one after it continues it. Block format properties rather than a block's user
// state: formats are part of the undo history, so an undone or redone edit brings its marks back.
// Both sides are marked because Qt gives two paragraphs joined by a deletion the format of either
// one; the untouched neighbours then tell what the joined one must say.
constexpr int kContinuesLine = QTextFormat::UserProperty;
constexpr int kLineGoesOn = QTextFormat::UserProperty + 1;

struct Marks {
    bool continues = false;  // the paragraph before is the same line
    bool goesOn = false;     // the paragraph after is the same line
    bool operator==(const Marks&) const = default;
};

Marks MarksOf(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    return {format.boolProperty(kContinuesLine), format.boolProperty(kLineGoesOn)};
}

QTextBlockFormat FormatOf(Marks marks) {
    QTextBlockFormat format;
    if (marks.continues) format.setProperty(kContinuesLine, true);
    if (marks.goesOn) format.setProperty(kLineGoesOn, true);
    return format;
}

bool ContinuesLine(const QTextBlock& block) {
    return block.blockFormat().boolProperty(kContinuesLine);
}

void SetMarks(QTextCursor& cursor, const QTextBlock& block, Marks marks) {
    if (MarksOf(block) == marks) return;
    cursor.setPosition(block.position());
    cursor.setBlockFormat(FormatOf(marks));
}

// Starts a new paragraph at the cursor: a new line, or the next piece of the same line.
void Split(QTextCursor& cursor, bool piece) {
    const Marks before = MarksOf(cursor.block());
    cursor.insertBlock(FormatOf({piece, before.goesOn}));
    QTextCursor first(cursor);
    SetMarks(first, cursor.block().previous(), {before.continues, piece});
}

// After a deletion joined paragraphs at `position`: the joined one takes its marks from the
// paragraphs around it, which the deletion did not touch.
void MendJoin(QTextDocument* doc, int position) {
    const QTextBlock block = doc->findBlock(position);
    if (!block.isValid()) return;
    const QTextBlock previous = block.previous();
    const QTextBlock next = block.next();
    QTextCursor cursor(doc);
    SetMarks(cursor, block,
             {previous.isValid() && MarksOf(previous).goesOn, next.isValid() && ContinuesLine(next)});
}

// Where the pieces of a line after the first one start: equal pieces of at most
// TMemo::kPieceLength, each cut after a blank in its second half when there is one, so that the
// cut falls where word wrapping would break the line anyway.
std::vector<int> PieceStarts(QStringView line) {
    std::vector<int> starts;
    const qsizetype length = line.size();
    if (length <= TMemo::kPieceLength) return starts;
    const qsizetype count = (length + TMemo::kPieceLength - 1) / TMemo::kPieceLength;
    const qsizetype size = (length + count - 1) / count;
    qsizetype start = 0;
    while (length - start > size) {
        qsizetype cut = start + size;
        for (qsizetype i = cut; i > start + size / 2; --i)
            if (line[i - 1] == u' ') {
                cut = i;
                break;
            }
        if (line[cut - 1].isHighSurrogate()) --cut;  // never between the halves of a character
        starts.push_back(int(cut));
        start = cut;
    }
    return starts;
}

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

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::NoteChange);
}

void TMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (isReadOnly()) return QPlainTextEdit::keyPressEvent(e);
        InsertLines(QStringLiteral("\n"));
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
    StepOverPieceBoundary(e);
    QPlainTextEdit::keyPressEvent(e);
    MendPieces();
}

void TMemo::StepOverPieceBoundary(QKeyEvent* e) {
    QTextCursor cursor = textCursor();
    const bool selectBack =
        e->matches(QKeySequence::SelectPreviousChar) || e->matches(QKeySequence::SelectPreviousWord);
    const bool selectOn =
        e->matches(QKeySequence::SelectNextChar) || e->matches(QKeySequence::SelectNextWord);
    // Keys that move or delete from the caret; with a selection Qt acts on the selection instead.
    const bool back =
        !cursor.hasSelection() &&
        (e->matches(QKeySequence::MoveToPreviousChar) || e->matches(QKeySequence::MoveToPreviousWord) ||
         e->matches(QKeySequence::DeleteStartOfWord) ||
         (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)));
    const bool on = !cursor.hasSelection() &&
                    (e->matches(QKeySequence::MoveToNextChar) || e->matches(QKeySequence::MoveToNextWord) ||
                     e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord));
    const QTextCursor::MoveMode mode =
        selectBack || selectOn ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if ((back || selectBack) && cursor.atBlockStart() && ContinuesLine(cursor.block()))
        cursor.movePosition(QTextCursor::PreviousCharacter, mode);
    else if ((on || selectOn) && cursor.atBlockEnd() && MarksOf(cursor.block()).goesOn)
        cursor.movePosition(QTextCursor::NextCharacter, mode);
    else
        return;
    setTextCursor(cursor);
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
    MendPieces();
}

void TMemo::dropEvent(QDropEvent* e) {
    // Moving text within the memo deletes it where it was, which joins paragraphs there.
    QTextCursor dragged(document());
    dragged.setPosition(textCursor().selectionStart());
    QPlainTextEdit::dropEvent(e);
    MendJoin(document(), dragged.position());
    MendPieces();
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    InsertLines(WithPlainLineBreaks(source->text()));
    ensureCursorVisible();
}

QMimeData* TMemo::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(TextBetween(cursor.selectionStart(), cursor.selectionEnd(), QStringLiteral("\n")));
    return data;
}

void TMemo::InsertLines(const QString& text) {
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (cursor.hasSelection()) {
        const int start = cursor.selectionStart();
        cursor.removeSelectedText();
        MendJoin(document(), start);
    }
    qsizetype lineStart = 0;
    for (bool first = true;; first = false) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0) lineEnd = text.size();
        if (!first) Split(cursor, false);
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        qsizetype pieceStart = 0;
        for (const int start : PieceStarts(line)) {
            cursor.insertText(line.mid(pieceStart, start - pieceStart).toString());
            Split(cursor, true);
            pieceStart = start;
        }
        cursor.insertText(line.mid(pieceStart).toString());
        if (lineEnd == text.size()) break;
        lineStart = lineEnd + 1;
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    MendPieces();
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu(e->pos());
    // "Insert Unicode control character" offers only characters a list file cannot hold.
    for (QAction* action : menu->actions())
        if (action->menu()) menu->removeAction(action);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TMemo::NoteChange(int from, int removed, int added) {
    if (mending_) return;
    if (changedFrom_ < 0) {
        changedFrom_ = from;
        changedTo_ = from + added;
    } else {
        // Where the part noted before now ends, after this change moved it.
        const int to = changedTo_ <= from             ? changedTo_
                       : changedTo_ >= from + removed ? changedTo_ - removed + added
                                                      : from + added;
        changedFrom_ = std::min(changedFrom_, from);
        changedTo_ = std::max(to, from + added);
    }
    // Edits that come through no key of the memo (the context menu's Cut and Delete) are mended
    // once they are done.
    if (!mendQueued_) {
        mendQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                mendQueued_ = false;
                MendPieces();
            },
            Qt::QueuedConnection);
    }
}

void TMemo::MendPieces() {
    if (changedFrom_ < 0 || mending_) return;
    QTextDocument* doc = document();
    const int last = doc->characterCount() - 1;
    const int from = std::clamp(changedFrom_, 0, last);
    const int to = std::clamp(changedTo_, from, last);
    changedFrom_ = changedTo_ = -1;
    mending_ = true;
    QTextCursor cursor(doc);
    // Part of the user's edit, so that one undo takes back both.
    cursor.joinPreviousEditBlock();
    // A deletion joins paragraphs where it starts.
    MendJoin(doc, from);
    // The paragraph after the edited part too: an edit at its end may have emptied the next piece.
    QTextCursor end(doc);
    end.setPosition(to);
    end.movePosition(QTextCursor::NextBlock);
    end.movePosition(QTextCursor::EndOfBlock);
    int position = doc->findBlock(from).position();
    while (position <= end.position()) {
        const QTextBlock block = doc->findBlock(position);
        const Marks marks = MarksOf(block);
        if (block.length() == 1 && (marks.continues || marks.goesOn)) {
            // An empty paragraph inside a line would show as a blank screen line: it goes.
            cursor.setPosition(block.position());
            if (marks.continues)
                cursor.deletePreviousChar();
            else
                cursor.deleteChar();
            MendJoin(doc, cursor.position());
            position = cursor.block().position();
            continue;
        }
        if (block.length() - 1 > kLongestPiece) {
            const std::vector<int> starts = PieceStarts(block.text());
            // From the end, so that the positions still to cut stay where they are.
            for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
                cursor.setPosition(block.position() + *it);
                Split(cursor, true);
            }
        }
        const QTextBlock next = doc->findBlock(position).next();
        if (!next.isValid()) break;
        position = next.position();
    }
    cursor.endEditBlock();
    mending_ = false;
}

QString TMemo::TextBetween(int start, int end, const QString& lineBreak) const {
    QString text;
    text.reserve(end - start);
    const QTextDocument* doc = document();
    // Paragraphs share a few formats, so the index tells a piece from a line without a lookup.
    int lastFormat = -1;
    bool lastContinues = false;
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (block.position() > start) {
            if (block.blockFormatIndex() != lastFormat) {
                lastFormat = block.blockFormatIndex();
                lastContinues = ContinuesLine(block);
            }
            if (!lastContinues) text += lineBreak;
        }
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        // The block's own text keeps no-break spaces, which toPlainText() would turn into blanks.
        text += QStringView(block.text()).mid(from, to - from);
    }
    return text;
}

QString TMemo::Text() const {
    return TextBetween(0, document()->characterCount() - 1, QStringLiteral("\r\n"));
}

void TMemo::SetText(const QString& text) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    // The pieces go in as paragraphs first and are marked afterwards in one edit, so that Qt lays
    // out none of them until it shows it.
    std::vector<int> pieces;  // numbers of the paragraphs that continue a line
    QString cut;
    cut.reserve(plain.size() + plain.size() / kPieceLength + 1);
    int blockNumber = 0;
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = plain.indexOf(u'\n', lineStart);
        if (lineEnd < 0) lineEnd = plain.size();
        const QStringView line = QStringView(plain).mid(lineStart, lineEnd - lineStart);
        qsizetype pieceStart = 0;
        for (const int start : PieceStarts(line)) {
            cut += line.mid(pieceStart, start - pieceStart);
            cut += u'\n';
            pieces.push_back(++blockNumber);
            pieceStart = start;
        }
        cut += line.mid(pieceStart);
        if (lineEnd == plain.size()) break;
        cut += u'\n';
        ++blockNumber;
        lineStart = lineEnd + 1;
    }
    mending_ = true;
    setPlainText(cut);
    if (!pieces.empty()) {
        QTextDocument* doc = document();
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        QTextBlock block = doc->findBlockByNumber(pieces.front() - 1);
        for (auto it = pieces.begin(); it != pieces.end();) {
            // A run of pieces: the line's first paragraph, then each piece.
            const int first = *it - 1;
            int lastPiece = *it;
            while (++it != pieces.end() && *it == lastPiece + 1) ++lastPiece;
            while (block.blockNumber() < first) block = block.next();
            for (int number = first; number <= lastPiece; ++number, block = block.next())
                SetMarks(cursor, block, {number > first, number < lastPiece});
        }
        cursor.endEditBlock();
        doc->clearUndoRedoStacks();
    }
    mending_ = false;
    changedFrom_ = changedTo_ = -1;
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
