#include "data/fieldvalues.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <cstdint>
#include <limits>

#include "data/field.h"
#include "data/provider.h"
#include "rtl/dates.h"
#include "rtl/exceptions.h"
#include "rtl/formatsettings.h"

namespace {

std::optional<QDate> ValidDate(int year, int month, int day) {
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return date;
}

// Stored dates are read from the engine's UTF-8 bytes and from QStrings alike.
char16_t CharAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}
char16_t CharAt(QStringView text, std::size_t i) {
    return text[static_cast<qsizetype>(i)].unicode();
}

// The number written by `count` ASCII digits from `from`; false when any of them is no digit. Dates
// are read by hand in their fixed forms: Qt's parsers cost many times the query they serve (a stored
// date through QDateTime::fromString takes about 60 times as long) and read some forms otherwise.
template <class Text>
bool Digits(Text text, std::size_t from, std::size_t count, int& value) {
    if (from + count > static_cast<std::size_t>(text.size())) return false;
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char16_t c = CharAt(text, i);
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

// What may follow the day: [T or blank]hh:mm[:ss[.fraction]][Z or ±hh[:]mm or ±hh].
template <class Text>
bool TimeOfDay(Text text, std::size_t i) {
    const auto size = static_cast<std::size_t>(text.size());
    const char16_t separator = CharAt(text, i);
    if (separator != u' ' && separator != u'T') return false;
    int hour = 0, minute = 0;
    if (!Digits(text, i + 1, 2, hour) || i + 3 >= size || CharAt(text, i + 3) != u':' ||
        !Digits(text, i + 4, 2, minute) || hour > 23 || minute > 59)
        return false;
    i += 6;
    if (i < size && CharAt(text, i) == u':') {
        int second = 0;
        if (!Digits(text, i + 1, 2, second) || second > 60) return false;
        i += 3;
        if (i < size && (CharAt(text, i) == u'.' || CharAt(text, i) == u',')) {
            std::size_t end = i + 1;
            while (end < size && CharAt(text, end) >= u'0' && CharAt(text, end) <= u'9') ++end;
            if (end == i + 1) return false;
            i = end;
        }
    }
    if (i == size) return true;
    const char16_t zone = CharAt(text, i);
    if (zone == u'Z') return i + 1 == size;
    if (zone != u'+' && zone != u'-') return false;
    int zoneHour = 0, zoneMinute = 0;
    if (!Digits(text, i + 1, 2, zoneHour)) return false;
    i += 3;
    if (i == size) return true;
    if (CharAt(text, i) == u':') ++i;
    return Digits(text, i, 2, zoneMinute) && i + 2 == size;
}

// Whether the parts name a day as QDate counts them (no year 0, Gregorian leap years), told
// without making the date: the engine asks it of every row a date condition finds.
bool IsCalendarDay(int year, int month, int day) {
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The day's parts of a stored date's text; false when the text is no stored date.
template <class Text>
bool StoredDateParts(Text text, int& year, int& month, int& day) {
    if (text.size() < 10 || CharAt(text, 4) != u'-' || CharAt(text, 7) != u'-' || !Digits(text, 0, 4, year) ||
        !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day))
        return false;
    if (text.size() > 10 && !TimeOfDay(text, 10)) return false;
    return IsCalendarDay(year, month, day);
}

template <class Text>
std::optional<QDate> StoredDateOf(Text text) {
    int year = 0, month = 0, day = 0;
    if (!StoredDateParts(text, year, month, day)) return std::nullopt;
    return QDate(year, month, day);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "yyyy-mm-dd" exactly.
template <class Text>
std::optional<QDate> IsoDateAtStart(Text text) {
    if (text.size() != 10) return std::nullopt;
    return StoredDateOf(text);
}

// "dd.mm.yyyy" exactly.
template <class Text>
std::optional<QDate> DottedDate(Text text) {
    int year = 0, month = 0, day = 0;
    if (text.size() != 10 || CharAt(text, 2) != u'.' || CharAt(text, 5) != u'.' ||
        !Digits(text, 6, 4, year) || !Digits(text, 3, 2, month) || !Digits(text, 0, 2, day))
        return std::nullopt;
    return ValidDate(year, month, day);
}

// The forms a search or sum passes most, read before anything that needs the user's format:
// ISO, then "dd.mm.yyyy" when that is the short format.
template <class Text>
std::optional<QDate> FixedFormDate(Text text) {
    if (text.size() != 10) return std::nullopt;
    if (auto iso = IsoDateAtStart(text)) return iso;
    if (FormatSettings().ShortDateFormat == QLatin1String("dd.MM.yyyy")) return DottedDate(text);
    return std::nullopt;
}

[[noreturn]] void ConversionFails(const QString& text, const QString& fieldName, const QString& wanted) {
    throw EConvertError(
        QStringLiteral("Значение «%1» не подходит полю «%2»: %3.").arg(text, fieldName, wanted));
}

QString DecimalText(double value) {
    QString text = QString::number(value, 'g', 15);
    const QChar separator = FormatSettings().DecimalSeparator;
    if (separator != QLatin1Char('.')) text.replace(QLatin1Char('.'), separator);
    return text;
}

}  // namespace

TFieldType FieldTypeFromDeclaration(const QString& declaredType) {
    // Every query result judges each of its columns by its declaration: its first word is read in
    // place, upper-cased into a few bytes.
    const QStringView trimmed = QStringView(declaredType).trimmed();
    char word[10];
    qsizetype size = 0;
    for (QChar c : trimmed) {
        if (c.isSpace() || c == u'(') break;
        // Longer than any name below, or not ASCII (which no name below is): a text.
        if (size == qsizetype(sizeof word) || c.unicode() >= 0x80) return TFieldType::ftText;
        const char byte = static_cast<char>(c.unicode());
        word[size++] = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
    }
    const std::string_view base(word, static_cast<std::size_t>(size));
    const auto any = [base](std::initializer_list<std::string_view> names) {
        for (std::string_view name : names)
            if (base == name) return true;
        return false;
    };
    if (any({"INTEGER", "INT", "BIGINT", "SMALLINT", "TINYINT", "MEDIUMINT", "INT2", "INT4", "INT8", "LONG"}))
        return TFieldType::ftInteger;
    if (any({"DECIMAL", "NUMERIC", "REAL", "FLOAT", "DOUBLE", "MONEY", "CURRENCY"}))
        return TFieldType::ftDecimal;
    // A timestamp is how a server journal keeps a day with the time of day another program wrote.
    if (any({"DATE", "DATETIME", "TIMESTAMP"})) return TFieldType::ftDate;
    return TFieldType::ftText;
}

TFieldType FieldTypeFromValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::LongLong:
            return TFieldType::ftInteger;
        case QMetaType::Double:
            return TFieldType::ftDecimal;
        default:
            return TFieldType::ftText;
    }
}

QVariant ShownColumnValue(const ProviderStatement& statement, int column) {
    const StoredValue value = statement.Read(column);
    const ValueKind type = value.kind;
    if (type != ValueKind::Text && type != ValueKind::Blob) return ToVariant(value);
    const QByteArrayView stored = value.bytes;
    const char* bytes = stored.data();
    const int size = static_cast<int>(stored.size());
    // No text of this many bytes has more characters than that.
    if (size <= kShownCharacters) return ToVariant(value);
    int end = 0;
    if (type == ValueKind::Text) {
        // The byte where character kShownCharacters + 1 begins (UTF-8 continuation bytes are 10xxxxxx).
        int characters = 0;
        for (; end < size; ++end) {
            if ((static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) continue;
            if (characters == kShownCharacters) break;
            ++characters;
        }
        if (end == size) return ToVariant(value);
    }
    CutValue cut;
    cut.blob = type == ValueKind::Blob;
    cut.start = cut.blob ? QStringLiteral("(BLOB)") : QString::fromUtf8(bytes, end);
    cut.bytes = size;
    cut.digest = qHashBits(bytes, static_cast<std::size_t>(size));
    return QVariant::fromValue(cut);
}

bool SameStoredValue(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId()) return false;
    if (a.metaType() == QMetaType::fromType<CutValue>()) return a.value<CutValue>() == b.value<CutValue>();
    return a == b;
}

bool WriteIsoDate(const QDate& date, char* out) {
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    if (!date.isValid() || year < 1 || year > 9999) return false;
    // Written by hand for the same reason dates are read by hand.
    const int parts[] = {year / 1000, year / 100 % 10, year / 10 % 10, year % 10, -1, month / 10, month % 10,
                         -1,          day / 10,        day % 10};
    for (int i = 0; i < 10; ++i) out[i] = parts[i] < 0 ? '-' : char('0' + parts[i]);
    return true;
}

QString IsoDate(const QDate& date) {
    char bytes[10];
    if (!WriteIsoDate(date, bytes)) return date.toString(QStringLiteral("yyyy-MM-dd"));
    return QString::fromLatin1(bytes, 10);
}

std::optional<QDate> DateFromFixedForm(QStringView text) {
    if (text.size() != 10) return std::nullopt;
    if (auto iso = IsoDateAtStart(text)) return iso;
    return DottedDate(text);
}

std::optional<QDate> DateFromText(const QString& text) {
    // The user's short format read the same way: what the search and sum conditions pass.
    if (auto date = FixedFormDate(QStringView(text))) return date;
    try {
        const QDate date = QDateFromDateTime(StrToDate(text));
        if (date.isValid()) return date;
    } catch (const EConvertError&) {
        // not in the user's short format; the fixed forms below may still read it
    }
    return DottedDate(QStringView(text));
}

QVariant ValueFromText(TFieldType type, const QString& text, const QString& fieldName) {
    if (text.isEmpty()) return QVariant();
    switch (type) {
        case TFieldType::ftInteger: {
            // Blanks around a number are no part of it (a pasted "5 "); blanks inside still fail.
            const QString digits = text.trimmed();
            static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+\\z"));
            if (!whole.match(digits).hasMatch())
                ConversionFails(text, fieldName, QStringLiteral("нужно целое число"));
            bool ok = false;
            const qlonglong value = digits.toLongLong(&ok);
            if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
                ConversionFails(text, fieldName,
                                QStringLiteral("целое число вне допустимого диапазона (от %1 до %2)")
                                    .arg(std::numeric_limits<int>::min())
                                    .arg(std::numeric_limits<int>::max()));
            return QVariant(value);
        }
        case TFieldType::ftDecimal: {
            const QChar separator = FormatSettings().DecimalSeparator;
            QString normal = text.trimmed();
            if (separator != QLatin1Char('.')) normal.replace(separator, QLatin1Char('.'));
            static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)\\z"));
            bool ok = number.match(normal).hasMatch();
            const double value = ok ? QLocale::c().toDouble(normal, &ok) : 0.0;
            if (!ok || !std::isfinite(value))
                ConversionFails(text, fieldName,
                                QStringLiteral("нужно число (например, 12%150)").arg(separator));
            return QVariant(value);
        }
        case TFieldType::ftDate: {
            const auto date = DateFromText(text);
            if (!date)
                ConversionFails(text, fieldName,
                                QStringLiteral("нужна дата (например, %1)").arg(DateToStr(Today())));
            return QVariant(IsoDate(*date));
        }
        case TFieldType::ftText:
            break;
    }
    return QVariant(text);
}

QString DisplayValue(TFieldType type, const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::LongLong:
            return QString::number(value.toLongLong());
        case QMetaType::Double: {
            const double number = value.toDouble();
            if (type == TFieldType::ftInteger && std::trunc(number) == number && std::abs(number) < 1e15)
                return QString::number(static_cast<qlonglong>(number));
            return DecimalText(number);
        }
        case QMetaType::QString: {
            if (type == TFieldType::ftDate) {
                if (auto date = StoredDateOf(QStringView(value.toString())))
                    return DateToStr(DateFromQDate(*date));
            }
            return value.toString();
        }
        case QMetaType::QByteArray:
            return QStringLiteral("(BLOB)");
        default:
            if (value.metaType() == QMetaType::fromType<CutValue>()) {
                const CutValue cut = value.value<CutValue>();
                return cut.blob ? cut.start : cut.start + QStringLiteral("…");
            }
            return QString();
    }
}

std::optional<QDate> StoredDate(std::string_view utf8) {
    return StoredDateOf(utf8);
}

bool IsStoredDate(std::string_view utf8) {
    int year = 0, month = 0, day = 0;
    return StoredDateParts(utf8, year, month, day);
}

std::optional<QDate> StoredDate(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return StoredDateOf(QStringView(value.toString()));
}

std::optional<qint64> WholeNumberFromText(std::string_view utf8) {
    while (!utf8.empty() && IsBlank(utf8.front())) utf8.remove_prefix(1);
    while (!utf8.empty() && IsBlank(utf8.back())) utf8.remove_suffix(1);
    // An empty text is an empty value, as a cell left empty.
    if (utf8.empty()) return 0;
    const bool negative = utf8.front() == '-';
    if (utf8.front() == '+' || negative) utf8.remove_prefix(1);
    if (utf8.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range holds the lowest 64-bit value too.
    qint64 value = 0;
    for (const char c : utf8) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    if (negative) return value;
    if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
    return -value;
}

std::optional<qint64> WholeNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::LongLong:
            return value.toLongLong();
        case QMetaType::Double: {
            const double number = value.toDouble();
            // 2^63 itself is out of range; every double below it converts exactly.
            if (std::trunc(number) != number || !(std::abs(number) < 9223372036854775808.0))
                return std::nullopt;
            return static_cast<qint64>(number);
        }
        case QMetaType::QString: {
            const QByteArray utf8 = value.toString().toUtf8();
            return WholeNumberFromText(
                std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        }
        case QMetaType::QByteArray:
            return std::nullopt;
        default:
            // A value too long to hold whole is no number.
            if (value.metaType() == QMetaType::fromType<CutValue>()) return std::nullopt;
            return 0;
    }
}

namespace {

[[noreturn]] void NotWhole(const QVariant& value, const QString& fieldName) {
    throw EConvertError(QStringLiteral("Значение «%1» поля «%2» не является целым числом.")
                            .arg(DisplayValue(TFieldType::ftText, value), fieldName));
}

}  // namespace

qint64 LargeIntValue(const QVariant& value, const QString& fieldName) {
    const std::optional<qint64> whole = WholeNumber(value);
    if (!whole) NotWhole(value, fieldName);
    return *whole;
}

int IntegerValue(const QVariant& value, const QString& fieldName) {
    const qint64 whole = LargeIntValue(value, fieldName);
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        NotWhole(value, fieldName);
    return static_cast<int>(whole);
}
