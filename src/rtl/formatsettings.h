#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

// The user's date and number conventions, read once from the system locale at start.
// Tests replace them with SetFormatSettings.
struct TFormatSettings {
    QString ShortDateFormat;  // Qt date format syntax, e.g. "dd.MM.yyyy", "M/d/yy"
    QChar DecimalSeparator = QChar('.');
    int TwoDigitYearCenturyWindow = 50;  // a two-digit year lies within this many years before today
    QLocale Locale = QLocale::c();       // month names for formats that spell them

    static TFormatSettings FromLocale(const QLocale& locale);
};

const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);
