#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>
#include <string_view>
#include <vector>

#include "data/field.h"

// One stored value per column: null, qlonglong, double, QString or QByteArray, as SQLite holds it,
// or a CutValue for a text or blob too long to hold whole for showing.
using Row = std::vector<QVariant>;

// How many characters of a stored text a table holds for showing; a longer value is held as its
// start, so that one huge cell costs its grid no more than a cell of this size.
constexpr int kShownCharacters = 4096;

// The start of a stored value too long to hold whole, with what tells the whole value from any
// other: its size and a digest of all its bytes.
struct CutValue {
    QString start;  // the first kShownCharacters characters; "(BLOB)" for a blob
    qint64 bytes = 0;
    std::size_t digest = 0;
    bool blob = false;
    bool operator==(const CutValue&) const = default;
};

TFieldType FieldTypeFromDeclaration(const QString& declaredType);
// The kind a result column without declared type shows best, judged by a value it holds.
TFieldType FieldTypeFromValue(const QVariant& value);

class ProviderStatement;
// A column of the statement's row as ProviderStatement::Value reads it, but a text of more than
// kShownCharacters characters (or a blob of more bytes) is read as a CutValue.
QVariant ShownColumnValue(const ProviderStatement& statement, int column);
// Whether two values read by ShownColumnValue are the same stored value: the same kind and content.
bool SameStoredValue(const QVariant& a, const QVariant& b);

// The calendar day of a short date text, a "dd.mm.yyyy" text or an ISO "yyyy-mm-dd" text.
std::optional<QDate> DateFromText(const QString& text);
// The calendar day of a "dd.mm.yyyy" or "yyyy-mm-dd" text only, whatever the user's short format.
std::optional<QDate> DateFromFixedForm(QStringView text);
QString IsoDate(const QDate& date);
// "yyyy-mm-dd" into `out` (10 bytes); false for a date outside the years 1..9999.
bool WriteIsoDate(const QDate& date, char* out);

// The calendar day of a stored date: the text "yyyy-mm-dd", alone or followed by a time of day as
// other programs write it ("T" or a blank, hh:mm, optional seconds and fraction, optional zone).
// Anything else (another form, a number, an impossible day) is no date.
std::optional<QDate> StoredDate(std::string_view utf8);
std::optional<QDate> StoredDate(const QVariant& value);
// Whether StoredDate reads a day from the bytes, told without making the date.
bool IsStoredDate(std::string_view utf8);

// A stored value as a whole number the way sums count it: an integer, a real without fraction, or
// a text of digits with an optional sign and blanks around it. Null counts as 0. nullopt for
// anything else (other text, a fraction, a blob).
std::optional<qint64> WholeNumber(const QVariant& value);
std::optional<qint64> WholeNumberFromText(std::string_view utf8);

// Text written into a field, converted to what the column stores; empty text is null.
// Throws EConvertError naming the text and the column.
QVariant ValueFromText(TFieldType type, const QString& text, const QString& fieldName);
QString DisplayValue(TFieldType type, const QVariant& value);
int IntegerValue(const QVariant& value, const QString& fieldName);
// As IntegerValue, in 64 bits.
qint64 LargeIntValue(const QVariant& value, const QString& fieldName);
