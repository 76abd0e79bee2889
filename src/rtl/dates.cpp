#include "dates.h"

#include <QCalendar>
#include <cmath>

#include "exceptions.h"
#include "formatsettings.h"

namespace {

const QDate kEpoch(1899, 12, 30);

// Which date fields a Qt date format holds; quoted text is literal.
struct FormatFields {
    bool day = false;
    bool month = false;
    int yearDigits = 0;  // 0 (none), 2 or 4
};

FormatFields ScanFormat(const QString& format) {
    FormatFields fields;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        if (!quoted) {
            if (c == u'd' && run <= 2) fields.day = true;
            if (c == u'M') fields.month = true;
            if (c == u'y') fields.yearDigits = run >= 4 ? 4 : run == 2 ? 2 : fields.yearDigits;
        }
        i += run;
    }
    return fields;
}

// The year that a two-digit year stands for: the one within [thisYear - window, thisYear - window + 99].
int WindowedYear(int twoDigits, int window) {
    const int thisYear = QDate::currentDate().year();
    if (window <= 0) return thisYear / 100 * 100 + twoDigits;
    const int base = thisYear - window;
    int year = base / 100 * 100 + twoDigits;
    if (year < base) year += 100;
    return year;
}

[[noreturn]] void ThrowBadDate(const QString& text, const QString& format) {
    throw EConvertError(QStringLiteral("\"%1\" — неверная дата (ожидается формат %2)").arg(text, format));
}

}  // namespace

TDateTime DateFromQDate(const QDate& date) {
    return static_cast<TDateTime>(kEpoch.daysTo(date));
}

QDate QDateFromDateTime(TDateTime value) {
    return kEpoch.addDays(static_cast<qint64>(std::trunc(value)));
}

TDateTime Today() {
    return DateFromQDate(QDate::currentDate());
}

QString DateToStr(TDateTime value) {
    const TFormatSettings& settings = FormatSettings();
    return settings.Locale.toString(QDateFromDateTime(value), settings.ShortDateFormat);
}

TDateTime StrToDate(const QString& text) {
    const TFormatSettings& settings = FormatSettings();
    const QString& format = settings.ShortDateFormat;
    const FormatFields fields = ScanFormat(format);
    if (!fields.day || !fields.month || fields.yearDigits == 0)
        throw EConvertError(
            QStringLiteral("Формат короткой даты «%1» не задаёт день, месяц и год: дату нельзя прочитать")
                .arg(format));

    QDate date = settings.Locale.toDate(text, format);
    if (fields.yearDigits != 2) {
        if (!date.isValid()) ThrowBadDate(text, format);
        return DateFromQDate(date);
    }

    // Qt reads a two-digit year as 19xx, where 29 February 00 does not exist; the Julian calendar
    // has it, and only the typed day, month and year digits are taken from it.
    int year = 0, month = 0, day = 0;
    if (date.isValid()) {
        date.getDate(&year, &month, &day);
    } else {
        const QCalendar julian(QCalendar::System::Julian);
        const QDate lenient = settings.Locale.toDate(text, format, julian);
        if (!lenient.isValid()) ThrowBadDate(text, format);
        const QCalendar::YearMonthDay parts = julian.partsFromDate(lenient);
        year = parts.year, month = parts.month, day = parts.day;
    }
    date = QDate(WindowedYear(year % 100, settings.TwoDigitYearCenturyWindow), month, day);
    if (!date.isValid()) ThrowBadDate(text, format);
    return DateFromQDate(date);
}

QString FormatDdMmYyyy(TDateTime value) {
    return QDateFromDateTime(value).toString(QStringLiteral("dd.MM.yyyy"));
}

TDateTime TodayReadBack() {
    return StrToDate(DateToStr(Today()));
}
