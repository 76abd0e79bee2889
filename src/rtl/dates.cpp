#include "dates.h"

#include <QCalendar>
#include <cmath>
#include <iterator>
#include <vector>

#include "exceptions.h"
#include "formatsettings.h"

namespace {

const QDate kEpoch(1899, 12, 30);

// Which date fields a Qt date format holds; quoted text is literal.
struct FormatFields {
    bool day = false;
    bool month = false;
    bool monthNumber = false;  // the month as digits (M or MM), not by name
    int yearDigits = 0;        // 0 (none), 2 or 4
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
            if (c == u'M' && run <= 2) fields.monthNumber = true;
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

// A short date format of numeric day, month and year fields between plain separators ("dd.MM.yyyy",
// "M/d/yy", "yyyy-MM-dd"), written by hand: Qt's formatter parses the format on every call and costs
// more than the sum that shows the dates. Any other format goes to Qt.
class NumericFormat {
public:
    explicit NumericFormat(const QString& format) {
        numeric_ = !format.isEmpty();
        for (qsizetype i = 0; numeric_ && i < format.size();) {
            const QChar c = format[i];
            qsizetype run = 1;
            while (i + run < format.size() && format[i + run] == c) ++run;
            const bool field = c == u'd' || c == u'M' || c == u'y';
            if (field) {
                const bool width = c == u'y' ? run == 2 || run == 4 : run <= 2;
                numeric_ = width;
                pieces_.push_back({static_cast<char>(c.unicode()), static_cast<int>(run), {}});
            } else if (c.unicode() < 0x80 && !c.isLetterOrNumber() && c != u'\'') {
                for (qsizetype k = 0; k < run; ++k) pieces_.push_back({0, 0, c});
            } else {
                numeric_ = false;
            }
            i += run;
        }
    }
    // Empty when the format or the date is not one this writes; the locale's digits must be ASCII.
    QString Write(const QDate& date) const {
        int year = 0, month = 0, day = 0;
        date.getDate(&year, &month, &day);
        if (!numeric_ || year < 1000 || year > 9999) return {};
        char16_t text[64];
        std::size_t size = 0;
        for (const Piece& piece : pieces_) {
            if (size + 4 > std::size(text)) return {};
            if (piece.field == 0) {
                text[size++] = piece.literal.unicode();
                continue;
            }
            const int value = piece.field == 'd' ? day : piece.field == 'M' ? month : year;
            if (piece.width == 4) {
                text[size++] = char16_t(u'0' + value / 1000);
                text[size++] = char16_t(u'0' + value / 100 % 10);
            }
            const int low = value % 100;
            if (low >= 10 || piece.width >= 2) text[size++] = char16_t(u'0' + low / 10);
            text[size++] = char16_t(u'0' + low % 10);
        }
        return QString(reinterpret_cast<const QChar*>(text), static_cast<qsizetype>(size));
    }

private:
    struct Piece {
        char field;  // 'd', 'M', 'y', or 0 for the literal
        int width;
        QChar literal;
    };
    bool numeric_ = false;
    std::vector<Piece> pieces_;
};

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
    const QDate date = QDateFromDateTime(value);
    QString text = settings.Locale.zeroDigit() == QLatin1String("0")
                       ? NumericFormat(settings.ShortDateFormat).Write(date)
                       : QString();
    return text.isEmpty() ? settings.Locale.toString(date, settings.ShortDateFormat) : text;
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

int YearOfTwoDigits(int twoDigits) {
    return WindowedYear(twoDigits, FormatSettings().TwoDigitYearCenturyWindow);
}

bool ShortDatesTellDaysApart() {
    const FormatFields fields = ScanFormat(FormatSettings().ShortDateFormat);
    return fields.day && fields.monthNumber && fields.yearDigits == 4;
}

QString FormatDdMmYyyy(TDateTime value) {
    static const NumericFormat dotted(QStringLiteral("dd.MM.yyyy"));
    const QDate date = QDateFromDateTime(value);
    QString text = dotted.Write(date);
    return text.isEmpty() ? date.toString(QStringLiteral("dd.MM.yyyy")) : text;
}

TDateTime TodayReadBack() {
    return StrToDate(DateToStr(Today()));
}
