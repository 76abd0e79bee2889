/*
 * Holds one settings object for the process, filled from the system locale on first access unless
 * replaced later.
 */
#include "formatsettings.h"

namespace {

TFormatSettings& Current() {
    static TFormatSettings settings = TFormatSettings::FromLocale(QLocale::system());
    return settings;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale) {
    TFormatSettings settings;
    settings.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString point = locale.decimalPoint();
    // The field holds one QChar, so a separator of any other length leaves the default '.'.
    if (point.size() == 1) settings.DecimalSeparator = point[0];
    settings.TwoDigitYearCenturyWindow = 50;
    settings.Locale = locale;
    return settings;
}

const TFormatSettings& FormatSettings() {
    return Current();
}

void SetFormatSettings(const TFormatSettings& settings) {
    Current() = settings;
}
