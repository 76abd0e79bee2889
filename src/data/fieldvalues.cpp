#include "data/fieldvalues.h"

#include <QByteArray>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "rtl/dates.h"
#include "rtl/exceptions.h"
#include "rtl/formatsettings.h"

namespace {

// The number written by `count` ASCII digits from `from`, -1 when any of them is no digit. Dates are
// read by hand in their fixed forms: Qt's format-driven parser costs more than the query it serves.
int DigitsAt(const QString& text, qsizetype from, int count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

std::optional<QDate> ValidDate(int year, int month, int day) {
    if (year < 0 || month < 0 || day < 0) return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return date;
}

// "yyyy-mm-dd", optionally followed by a time of day as other tools write it.
std::optional<QDate> IsoDateAtStart(const QString& text) {
    if (text.size() < 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-')) return std::nullopt;
    if (text.size() > 10 && text[10] != QLatin1Char(' ') && text[10] != QLatin1Char('T')) return std::nullopt;
    return ValidDate(DigitsAt(text, 0, 4), DigitsAt(text, 5, 2), DigitsAt(text, 8, 2));
}

// "dd.mm.yyyy" exactly.
std::optional<QDate> DottedDate(const QString& text) {
    if (text.size() != 10 || text[2] != QLatin1Char('.') || text[5] != QLatin1Char('.')) return std::nullopt;
    return ValidDate(DigitsAt(text, 6, 4), DigitsAt(text, 3, 2), DigitsAt(text, 0, 2));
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
    QString base = declaredType.trimmed().toUpper();
    // Compiled once: every query result judges each of its columns by its declaration.
    static const QRegularExpression end(QStringLiteral("[\\s(]"));
    const qsizetype cut = base.indexOf(end);
    if (cut >= 0) base.truncate(cut);
    static const QStringList whole{"INTEGER",   "INT",  "BIGINT", "SMALLINT", "TINYINT",
                                   "MEDIUMINT", "INT2", "INT4",   "INT8",     "LONG"};
    static const QStringList decimal{"DECIMAL", "NUMERIC", "REAL", "FLOAT", "DOUBLE", "MONEY", "CURRENCY"};
    if (whole.contains(base)) return TFieldType::ftInteger;
    if (decimal.contains(base)) return TFieldType::ftDecimal;
    if (base == QLatin1String("DATE") || base == QLatin1String("DATETIME")) return TFieldType::ftDate;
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

QVariant ColumnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, column));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            return QVariant(QByteArray(bytes, sqlite3_column_bytes(stmt, column)));
        }
        default:
            return QVariant();
    }
}

void BindText(sqlite3_stmt* stmt, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void BindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::LongLong:
            sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        case QMetaType::QString:
            BindText(stmt, index, value.toString());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            sqlite3_bind_blob(stmt, index, bytes.constData(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        }
        default:
            sqlite3_bind_null(stmt, index);
            break;
    }
}

QString IsoDate(const QDate& date) {
    const int year = date.year();
    if (!date.isValid() || year < 1 || year > 9999) return date.toString(QStringLiteral("yyyy-MM-dd"));
    // Written by hand for the same reason dates are read by hand.
    const int parts[] = {
        year / 1000, year / 100 % 10, year / 10 % 10, year % 10, -1, date.month() / 10, date.month() % 10,
        -1,          date.day() / 10, date.day() % 10};
    QString text(10, Qt::Uninitialized);
    for (int i = 0; i < 10; ++i)
        text[i] = parts[i] < 0 ? QLatin1Char('-') : QLatin1Char(char('0' + parts[i]));
    return text;
}

std::optional<QDate> DateFromText(const QString& text) {
    if (text.size() == 10) {
        if (auto iso = IsoDateAtStart(text)) return iso;
        // The user's short format read the same way: what the search and sum conditions pass.
        if (FormatSettings().ShortDateFormat == QLatin1String("dd.MM.yyyy")) {
            if (auto dotted = DottedDate(text)) return dotted;
        }
    }
    try {
        const QDate date = QDateFromDateTime(StrToDate(text));
        if (date.isValid()) return date;
    } catch (const EConvertError&) {
        // not in the user's short format; the fixed forms below may still read it
    }
    return DottedDate(text);
}

QVariant ValueFromText(TFieldType type, const QString& text, const QString& fieldName) {
    if (text.isEmpty()) return QVariant();
    switch (type) {
        case TFieldType::ftInteger: {
            static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+\\z"));
            if (!whole.match(text).hasMatch())
                ConversionFails(text, fieldName, QStringLiteral("нужно целое число"));
            bool ok = false;
            const qlonglong value = text.toLongLong(&ok);
            if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
                ConversionFails(text, fieldName,
                                QStringLiteral("целое число вне допустимого диапазона (от %1 до %2)")
                                    .arg(std::numeric_limits<int>::min())
                                    .arg(std::numeric_limits<int>::max()));
            return QVariant(value);
        }
        case TFieldType::ftDecimal: {
            const QChar separator = FormatSettings().DecimalSeparator;
            QString normal = text;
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
                if (auto date = IsoDateAtStart(value.toString())) return DateToStr(DateFromQDate(*date));
            }
            return value.toString();
        }
        case QMetaType::QByteArray:
            return QStringLiteral("(BLOB)");
        default:
            return QString();
    }
}

int IntegerValue(const QVariant& value, const QString& fieldName) {
    auto fails = [&]() -> int {
        throw EConvertError(QStringLiteral("Значение «%1» поля «%2» не является целым числом.")
                                .arg(DisplayValue(TFieldType::ftText, value), fieldName));
    };
    qlonglong whole = 0;
    switch (value.typeId()) {
        case QMetaType::LongLong:
            whole = value.toLongLong();
            break;
        case QMetaType::Double: {
            const double number = value.toDouble();
            if (std::trunc(number) != number || std::abs(number) > 4e9) return fails();
            whole = static_cast<qlonglong>(number);
            break;
        }
        case QMetaType::QString: {
            static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+\\z"));
            const QString text = value.toString();
            if (text.isEmpty()) return 0;
            bool ok = pattern.match(text).hasMatch();
            whole = ok ? text.toLongLong(&ok) : 0;
            if (!ok) return fails();
            break;
        }
        case QMetaType::QByteArray:
            return fails();
        default:
            return 0;
    }
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) return fails();
    return static_cast<int>(whole);
}
