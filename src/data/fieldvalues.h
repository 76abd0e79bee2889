#pragma once

#include <sqlite3.h>

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "data/db.h"

// One stored value per column: null, qlonglong, double, QString or QByteArray, as SQLite holds it.
using Row = std::vector<QVariant>;

TFieldType FieldTypeFromDeclaration(const QString& declaredType);
// The kind a result column without declared type shows best, judged by a value it holds.
TFieldType FieldTypeFromValue(const QVariant& value);

QVariant ColumnValue(sqlite3_stmt* stmt, int column);
void BindValue(sqlite3_stmt* stmt, int index, const QVariant& value);
void BindText(sqlite3_stmt* stmt, int index, const QString& text);

// The calendar day of a short date text, a "dd.mm.yyyy" text or an ISO "yyyy-mm-dd" text.
std::optional<QDate> DateFromText(const QString& text);
QString IsoDate(const QDate& date);

// Text written into a field, converted to what the column stores; empty text is null.
// Throws EConvertError naming the text and the column.
QVariant ValueFromText(TFieldType type, const QString& text, const QString& fieldName);
QString DisplayValue(TFieldType type, const QVariant& value);
int IntegerValue(const QVariant& value, const QString& fieldName);
