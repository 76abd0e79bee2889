#include "ui/datetimepicker.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "rtl/dates.h"
#include "rtl/formatsettings.h"

namespace {

enum class DateField { Day, Month, Year };

struct DatePart {
    DateField field;
    int tokenLength;  // d 1, dd 2, yy 2, yyyy 4
    int digits;       // the most digits it takes
};

// A short date format of numeric day, month and year between separators, each part once: its
// parts in order and the literal text before, between and after them. Empty for any other format
// (a month by name, quoted text…), which is typed with Qt's own editing.
struct DateLayout {
    std::vector<DatePart> parts;
    std::vector<QString> literals;
};

DateLayout NumericDateLayout(const QString& format) {
    DateLayout layout;
    QString literal;
    bool seen[3] = {false, false, false};
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        if (c == u'd' || c == u'M' || c == u'y') {
            const DateField field = c == u'd'   ? DateField::Day
                                    : c == u'M' ? DateField::Month
                                                : DateField::Year;
            const bool width = field == DateField::Year ? run == 2 || run == 4 : run <= 2;
            if (!width || std::exchange(seen[static_cast<int>(field)], true)) return {};
            layout.literals.push_back(std::exchange(literal, QString()));
            layout.parts.push_back(
                {field, static_cast<int>(run), field == DateField::Year ? static_cast<int>(run) : 2});
        } else if (c.unicode() < 0x80 && !c.isLetterOrNumber() && c != u'\'') {
            literal += QString(run, c);
        } else {
            return {};
        }
        i += run;
    }
    if (!(seen[0] && seen[1] && seen[2])) return {};
    layout.literals.push_back(literal);
    return layout;
}

int FieldMaximum(DateField field) {
    return field == DateField::Day ? 31 : field == DateField::Month ? 12 : 9999;
}

// Whether `digits` can be a value of the part or the start of one.
bool Fits(const DatePart& part, const QString& digits) {
    return digits.size() <= part.digits &&
           (part.field == DateField::Year || digits.toInt() <= FieldMaximum(part.field));
}

// Whether no further digit can belong to the part: "4" is a whole day, "1" is not.
bool Full(const DatePart& part, const QString& digits) {
    return digits.size() >= part.digits ||
           (part.field != DateField::Year && digits.toInt() * 10 > FieldMaximum(part.field));
}

struct TypedPart {
    QString digits;
    bool ended = false;
};

struct TypedDate {
    std::vector<TypedPart> parts;
    int next = 0;  // the part the next digit goes to; parts.size() past the last
};

// The keys read into the parts from `start` on; none when a digit goes past the last part.
std::optional<TypedDate> ReadKeys(const DateLayout& layout, int start, const QString& keys) {
    const int count = static_cast<int>(layout.parts.size());
    TypedDate typed{std::vector<TypedPart>(count), start};
    int& at = typed.next;
    bool movedOnByDigit = false;
    for (const QChar key : keys) {
        if (key == u'.') {
            // A separator right after a part filled up is the one after that part; one on an empty
            // part skips it, keeping its value.
            if (!std::exchange(movedOnByDigit, false) && at < count) typed.parts[at++].ended = true;
            continue;
        }
        movedOnByDigit = false;
        if (at < count && !typed.parts[at].digits.isEmpty() &&
            !Fits(layout.parts[at], typed.parts[at].digits + key))
            typed.parts[at++].ended = true;
        if (at >= count) return std::nullopt;
        TypedPart& part = typed.parts[at];
        part.digits += key;
        if (Full(layout.parts[at], part.digits)) {
            part.ended = true;
            ++at;
            movedOnByDigit = true;
        }
    }
    return typed;
}

// Keys that run past the last part from a later part are a whole date: read from the first one.
std::optional<TypedDate> ReadTyping(const DateLayout& layout, int start, const QString& keys) {
    std::optional<TypedDate> typed = ReadKeys(layout, start, keys);
    if (!typed && start > 0) typed = ReadKeys(layout, 0, keys);
    return typed;
}

int PartValue(const DatePart& part, const TypedPart& typed, bool finished) {
    const int value = typed.digits.toInt();
    // "26" stands for 2026 once the year is ended; while it is typed it may become "2026".
    if (part.field == DateField::Year && typed.digits.size() == 2 &&
        (part.digits == 2 || typed.ended || finished))
        return YearOfTwoDigits(value);
    return value;
}

// The date of the typed parts, the others taken from `before`; invalid when no such day exists.
QDate TypedDateValue(const DateLayout& layout, const TypedDate& typed, const QDate& before, bool finished) {
    int values[3] = {before.day(), before.month(), before.year()};
    for (std::size_t i = 0; i < layout.parts.size(); ++i)
        if (!typed.parts[i].digits.isEmpty())
            values[static_cast<int>(layout.parts[i].field)] =
                PartValue(layout.parts[i], typed.parts[i], finished);
    return QDate(values[2], values[1], values[0]);
}

QString PartText(const DatePart& part, int value) {
    if (part.field == DateField::Year && part.tokenLength == 2) value %= 100;
    return QStringLiteral("%1").arg(value, part.tokenLength, 10, QChar(u'0'));
}

// What the picker shows while typed: the digits of the part being typed as they are, the ended
// parts as the format writes them, the others from `before`. `spans` gets each part's place.
QString TypedText(const DateLayout& layout, const TypedDate& typed, const QDate& before,
                  std::vector<std::pair<int, int>>& spans) {
    const int beforeValues[3] = {before.day(), before.month(), before.year()};
    QString text = layout.literals[0];
    spans.clear();
    for (std::size_t i = 0; i < layout.parts.size(); ++i) {
        const DatePart& part = layout.parts[i];
        const TypedPart& typedPart = typed.parts[i];
        const QString shown = typedPart.digits.isEmpty()
                                  ? PartText(part, beforeValues[static_cast<int>(part.field)])
                              : typedPart.ended ? PartText(part, PartValue(part, typedPart, true))
                                                : typedPart.digits;
        spans.emplace_back(static_cast<int>(text.size()), static_cast<int>(shown.size()));
        text += shown + layout.literals[i + 1];
    }
    return text;
}

bool IsModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

}  // namespace

TDateTimePicker::TDateTimePicker(QWidget* parent)
    : QDateEdit(parent), timeOfDay_(QTime(0, 0).msecsTo(QTime::currentTime()) / 86400000.0) {
    setCalendarPopup(true);
    setDisplayFormat(FormatSettings().ShortDateFormat);
    lineEdit()->installEventFilter(this);
}

bool TDateTimePicker::event(QEvent* e) {
    // Qt's date edit takes Tab to step through its parts; here it leaves the picker, as from any
    // other box. The separators step the parts instead (keyPressEvent).
    if (e->type() == QEvent::FocusIn) {
        movedOnByDigit_ = false;
        typing_ = {};
    }
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            movedOnByDigit_ = false;
            FinishTyping();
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
    // Shift alone comes before the digits of some layouts: it neither types nor ends the typing.
    if (IsModifierKey(e->key())) {
        QDateEdit::keyPressEvent(e);
        return;
    }
    // Any separator, not only the format's own: "21/12/2026" or "21,12,2026" read as "21.12.2026".
    const bool separator =
        plain && text.size() == 1 && text.front().isPrint() && !text.front().isLetterOrNumber();
    const bool digit = plain && text.size() == 1 && text.front() >= u'0' && text.front() <= u'9';
    if ((digit || separator) && !NumericDateLayout(displayFormat()).parts.empty()) {
        e->accept();
        if (!TypeKey(digit ? text.front() : QChar(u'.'))) QApplication::beep();
        return;
    }
    if (typing_.active && plain && e->key() == Qt::Key_Backspace) {
        e->accept();
        typing_.keys.chop(1);
        ShowTyped();
        return;
    }
    FinishTyping();
    if (separator) {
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
    movedOnByDigit_ = digit && currentSectionIndex() != section;
}

void TDateTimePicker::focusOutEvent(QFocusEvent* e) {
    FinishTyping();
    QDateEdit::focusOutEvent(e);
}

void TDateTimePicker::mousePressEvent(QMouseEvent* e) {
    FinishTyping();
    QDateEdit::mousePressEvent(e);
}

void TDateTimePicker::wheelEvent(QWheelEvent* e) {
    FinishTyping();
    QDateEdit::wheelEvent(e);
}

bool TDateTimePicker::TypeKey(QChar key) {
    const DateLayout layout = NumericDateLayout(displayFormat());
    if (!typing_.active) {
        // All selected (Ctrl+A) or the caret before the first part (Home): the date is typed anew.
        const QLineEdit* edit = lineEdit();
        const bool allSelected = !edit->text().isEmpty() && edit->selectedText() == edit->text();
        const bool atHome = !edit->hasSelectedText() && edit->cursorPosition() == 0;
        const int start =
            allSelected || atHome ? 0 : std::clamp(currentSectionIndex(), 0, sectionCount() - 1);
        typing_ = {true, date(), date(), start, QString()};
    }
    typing_.keys += key;
    if (!ReadTyping(layout, typing_.start, typing_.keys)) {
        typing_.keys.chop(1);
        return false;
    }
    ShowTyped();
    return true;
}

void TDateTimePicker::ShowTyped() {
    const DateLayout layout = NumericDateLayout(displayFormat());
    const std::optional<TypedDate> typed = ReadTyping(layout, typing_.start, typing_.keys);
    if (layout.parts.empty() || !typed) return;
    // The date follows the keys wherever they make one, so that it is never read half typed.
    const QDate value = TypedDateValue(layout, *typed, typing_.before, false);
    typing_.shown =
        value.isValid() && value >= minimumDate() && value <= maximumDate() ? value : typing_.before;
    setDate(typing_.shown);
    std::vector<std::pair<int, int>> spans;
    const QString text = TypedText(layout, *typed, typing_.before, spans);
    QLineEdit* edit = lineEdit();
    // Qt's editor would read the half-typed text back at once and correct it.
    const QSignalBlocker blocker(edit);
    edit->setText(text);
    const auto [from, length] = spans[std::min<std::size_t>(typed->next, spans.size() - 1)];
    edit->setSelection(from, length);
}

void TDateTimePicker::FinishTyping() {
    if (!typing_.active) return;
    const Typing typing = std::exchange(typing_, Typing{});
    // A date set meanwhile by the program replaces what was typed.
    if (date() != typing.shown) return;
    const DateLayout layout = NumericDateLayout(displayFormat());
    const std::optional<TypedDate> typed = ReadTyping(layout, typing.start, typing.keys);
    if (layout.parts.empty() || !typed) return;
    QDate value = TypedDateValue(layout, *typed, typing.before, true);
    const bool refused = !value.isValid() || value < minimumDate() || value > maximumDate();
    if (refused) value = typing.before;
    setDate(value);
    // The same date again leaves the typed text shown: write it as the format does.
    const QString shown = textFromDateTime(dateTime());
    if (lineEdit()->text() != shown) lineEdit()->setText(shown);
    setCurrentSectionIndex(std::min(typed->next, sectionCount() - 1));
    setSelectedSection(currentSection());
    if (refused) QApplication::beep();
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
    if (watched == lineEdit() && e->type() == QEvent::MouseButtonPress) {
        FinishTyping();
        pressedAt_ = static_cast<QMouseEvent*>(e)->position().toPoint();
    }
    // A click puts the caret into a part without selecting it, and a digit typed there would make
    // the part too long and be refused; a click that focuses the picker selects the part it last
    // had. The click selects the part under the pointer, so digits replace it. A drag selects text.
    if (watched == lineEdit() && e->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(e);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton &&
            (at - pressedAt_).manhattanLength() < QApplication::startDragDistance()) {
            movedOnByDigit_ = false;
            const int position = lineEdit()->cursorPositionAt(at);
            QTimer::singleShot(0, this, [this, position] {
                // Qt finds the part from the caret when the caret moves; it may stand there already.
                lineEdit()->setCursorPosition(position == 0 ? 1 : 0);
                lineEdit()->setCursorPosition(position);
                setSelectedSection(currentSection());
            });
        }
    }
    return QDateEdit::eventFilter(watched, e);
}

TDateTime TDateTimePicker::Date() const {
    return DateFromQDate(date());
}

void TDateTimePicker::SetDate(TDateTime value) {
    typing_ = {};
    setDate(QDateFromDateTime(value));
}
