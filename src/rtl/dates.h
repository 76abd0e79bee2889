#pragma once

#include <QDate>
#include <QString>

// The platform's date value: days since 30 December 1899, time of day as the fraction.
using TDateTime = double;

TDateTime DateFromQDate(const QDate& date);
QDate QDateFromDateTime(TDateTime value);  // the date part only
TDateTime Today();                         // local date, zero fraction

// Short date text in the format settings' ShortDateFormat.
QString DateToStr(TDateTime value);
// Reads short date text back; a two-digit year follows the century window. Throws EConvertError
// naming the text and the format.
TDateTime StrToDate(const QString& text);
// The year a two-digit year stands for, by the format settings' century window (26 is 2026).
int YearOfTwoDigits(int twoDigits);
// Whether two different days always give different short date texts: the short format shows the
// day and the month as numbers and the year in full. False when two days may render alike (a
// two-digit year, a month by name, a field missing).
bool ShortDatesTellDaysApart();
// "dd.mm.yyyy" whatever the user's settings (5 March 2016 is "05.03.2016").
QString FormatDdMmYyyy(TDateTime value);

// The shared "set to today" step: today rendered as short date text and read back. Throws
// EConvertError when the short date format cannot be read back. Returns the date to assign.
TDateTime TodayReadBack();
