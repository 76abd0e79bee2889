/*
 * Checks the conversions between day numbers, calendar dates and date text. Formatting and parsing
 * read shared format settings, so a test that depends on them installs its own with
 * SetFormatSettings before it converts. Expected texts come from literals or from Qt's own
 * formatting, and cases about two-digit years are computed from the current year because the
 * century window moves with it.
 */
#include "rtl/dates.h"
#include "common/testing.h"
#include "rtl/exceptions.h"
#include "rtl/formatsettings.h"

namespace {

// `format` pins the short date format expected of the locale; it is asserted before the texts, so
// changed locale data shows up as a format mismatch first.
struct LocaleCase {
    const char* name;
    QLocale locale;
    QString format;
    QString march5th2016;  // 5 March 2016 as short date text
};

std::vector<LocaleCase> Locales() {
    return {
        {"ru_RU", QLocale(QLocale::Russian, QLocale::Russia), "dd.MM.yyyy", "05.03.2016"},
        {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), "M/d/yy", "3/5/16"},
        {"de_DE", QLocale(QLocale::German, QLocale::Germany), "dd.MM.yy", "05.03.16"},
        {"C", QLocale::c(), "d MMM yyyy", "5 Mar 2016"},
    };
}

// Everything but the short date format stays Russian, including the century window of 50 and the
// locale.
TFormatSettings WithFormat(const QString& format) {
    TFormatSettings settings = RussianSettings();
    settings.ShortDateFormat = format;
    return settings;
}

}  // namespace

class DatesTest : public TempDirTest {};

TEST_F(DatesTest, DateValueCountsDaysFrom30December1899) {
    EXPECT_EQ(DateFromQDate(QDate(1899, 12, 30)), 0.0);
    EXPECT_EQ(DateFromQDate(QDate(1900, 1, 1)), 2.0);
    EXPECT_EQ(DateFromQDate(QDate(2000, 1, 1)), 36526.0);
    EXPECT_EQ(DateFromQDate(QDate(1899, 12, 29)), -1.0);
    // The fraction is the time of day and is dropped: 36526.75 is 18:00 on 1 January 2000. Before
    // the base date it is dropped towards zero, so -1.25 is day -1, 29 December; rounding down
    // would give the 28th.
    EXPECT_EQ(QDateFromDateTime(36526.75), QDate(2000, 1, 1));
    EXPECT_EQ(QDateFromDateTime(-1.25), QDate(1899, 12, 29));
    EXPECT_EQ(QDateFromDateTime(Today()), QDate::currentDate());
    // Today() carries no time of day, so a trip through an integer leaves it unchanged.
    EXPECT_EQ(Today(), static_cast<double>(static_cast<long long>(Today())));
}

TEST_F(DatesTest, FormatDdMmYyyyIgnoresTheUserSettings) {
    // Under these settings a short date would read 3/5/16, so the results below show that they are
    // not consulted.
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_EQ(FormatDdMmYyyy(DateFromQDate(QDate(2016, 3, 5))), QStringLiteral("05.03.2016"));
    EXPECT_EQ(FormatDdMmYyyy(DateFromQDate(QDate(1999, 12, 31))), QStringLiteral("31.12.1999"));
    // Years of three and five digits do not fit the four-digit layout, and 1000 is the first that
    // does; Qt's own text is the reference for all of them.
    for (const QDate& date : {QDate(999, 1, 2), QDate(10000, 1, 2), QDate(1000, 10, 10)})
        EXPECT_EQ(FormatDdMmYyyy(DateFromQDate(date)), date.toString(QStringLiteral("dd.MM.yyyy")));
}

// Qt's text for the same locale and format is the reference for 12 formats, 3 locales and 8 dates,
// 288 comparisons in all. The formats include quoted text, day and month names and unusual runs of
// y.
TEST_F(DatesTest, ShortDateTextIsWhatTheLocaleWritesForEveryFormat) {
    const std::vector<QString> formats = {"dd.MM.yyyy",     "d.M.yy",         "yyyy-MM-dd", "M/d/yyyy",
                                          "MM/dd/yy",       "d MMM yyyy",     "dd-MM-yyyy", "yy.M.d",
                                          "dd.MM.yyyy'г.'", "ddd dd.MM.yyyy", "dd.MM.y",    "dd.MM.yyy"};
    const std::vector<QLocale> locales = {QLocale(QLocale::Russian, QLocale::Russia), QLocale::c(),
                                          QLocale(QLocale::Arabic, QLocale::Egypt)};
    // 999 and 1000, and 9999 and 10000, lie on either side of the four-digit years.
    const std::vector<QDate> dates = {QDate(2016, 3, 5),  QDate(1999, 12, 31), QDate(2000, 10, 1),
                                      QDate(1000, 1, 1),  QDate(999, 12, 31),  QDate(9999, 12, 31),
                                      QDate(10000, 1, 1), QDate(2009, 11, 19)};
    for (const QLocale& locale : locales)
        for (const QString& format : formats) {
            TFormatSettings settings = WithFormat(format);
            // WithFormat leaves the Russian locale in place, so the one under test is set
            // separately.
            settings.Locale = locale;
            SetFormatSettings(settings);
            for (const QDate& date : dates)
                EXPECT_EQ(DateToStr(DateFromQDate(date)), locale.toString(date, format))
                    << format.toStdString() << " " << locale.name().toStdString() << " "
                    << date.toString(Qt::ISODate).toStdString();
        }
}

TEST_F(DatesTest, ShortDatesTellDaysApartOnlyUnderFormatsThatShowTheWholeDay) {
    // A format that tells days apart is tried on all pairs of `days`; for one that does not, a
    // single pair with equal text is proof. Under "ddd dd.yyyy" 5 March and 5 November 2016 are
    // both Saturdays, and the quoted 'yyyy' prints as letters, not as the year. "d MMM yyyy" has
    // no such pair, so just its answer of false is checked.
    const struct {
        const char* format;
        bool apart;
        QDate a, b;  // two days that render alike when the format cannot tell them apart
    } cases[] = {
        {"dd.MM.yyyy", true, {}, {}},
        {"yyyy-MM-dd", true, {}, {}},
        {"M/d/yyyy", true, {}, {}},
        {"dd.MM.yyyy'г.'", true, {}, {}},
        {"ddd dd.MM.yyyy", true, {}, {}},
        {"M/d/yy", false, QDate(2016, 3, 5), QDate(2116, 3, 5)},
        {"dd.MM.y", false, QDate(2016, 3, 5), QDate(2116, 3, 5)},
        {"MM.yyyy", false, QDate(2016, 3, 5), QDate(2016, 3, 6)},
        {"dd.MM", false, QDate(2016, 3, 5), QDate(2017, 3, 5)},
        {"dd.MM.'yyyy'", false, QDate(2016, 3, 5), QDate(2017, 3, 5)},
        {"ddd dd.yyyy", false, QDate(2016, 3, 5), QDate(2016, 11, 5)},
        {"d MMM yyyy", false, {}, {}},
    };
    // The next days differ from the first in the day, month, year or century alone, and the last
    // two have years of three and five digits.
    const std::vector<QDate> days = {QDate(2016, 3, 5), QDate(2016, 3, 6), QDate(2016, 4, 5), QDate(2017, 3, 5),
                                     QDate(2116, 3, 5), QDate(999, 3, 5),  QDate(10000, 3, 5)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        SetFormatSettings(WithFormat(QString::fromUtf8(c.format)));
        EXPECT_EQ(ShortDatesTellDaysApart(), c.apart);
        for (const QDate& a : days) {
            for (const QDate& b : days) {
                if (c.apart && a != b) {
                    EXPECT_NE(DateToStr(DateFromQDate(a)), DateToStr(DateFromQDate(b)))
                        << a.toString(Qt::ISODate).toStdString() << " " << b.toString(Qt::ISODate).toStdString();
                }
            }
        }
        // A default QDate is invalid, which marks a case without a pair.
        if (c.a.isValid()) {
            EXPECT_EQ(DateToStr(DateFromQDate(c.a)), DateToStr(DateFromQDate(c.b)));
        }
    }
}

TEST_F(DatesTest, SettingsComeFromTheLocale) {
    const TFormatSettings ru = RussianSettings();
    EXPECT_EQ(ru.DecimalSeparator, QChar(u','));
    EXPECT_EQ(ru.TwoDigitYearCenturyWindow, 50);
    EXPECT_EQ(ru.Locale, QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(TFormatSettings::FromLocale(QLocale::c()).DecimalSeparator, QChar(u'.'));
    SetFormatSettings(WithFormat("yyyy-MM-dd"));
    EXPECT_EQ(FormatSettings().ShortDateFormat, QStringLiteral("yyyy-MM-dd"));
}

TEST_F(DatesTest, ShortDateTextRoundTripsInEveryLocale) {
    const int thisYear = QDate::currentDate().year();
    // With two-digit years, 50 years back and 49 ahead are the edges of the window: in 2030 that
    // is 1980 to 2079. A date beyond them would come back in another century.
    const std::vector<QDate> dates = {
        QDate::currentDate(),    QDate(2016, 3, 5),          QDate(2000, 2, 29),
        QDate(1999, 12, 31),     QDate(thisYear - 50, 1, 1), QDate(thisYear + 49, 12, 31),
        QDate(thisYear, 12, 31), QDate(thisYear + 1, 1, 1),
    };
    for (const LocaleCase& c : Locales()) {
        SCOPED_TRACE(c.name);
        SetFormatSettings(TFormatSettings::FromLocale(c.locale));
        ASSERT_EQ(FormatSettings().ShortDateFormat, c.format);
        EXPECT_EQ(DateToStr(DateFromQDate(QDate(2016, 3, 5))), c.march5th2016);
        for (const QDate& date : dates) {
            SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
            const QString text = DateToStr(DateFromQDate(date));
            EXPECT_EQ(QDateFromDateTime(StrToDate(text)), date) << text.toStdString();
        }
        EXPECT_EQ(TodayReadBack(), Today());
    }
}

// A two-digit year is read into the hundred years that begin at the current year minus the window.
// With 50 in 2030, "79" becomes 2079 and "80" becomes 1980, so the year 2080 comes back a century
// early and 1979 a century late.
TEST_F(DatesTest, TwoDigitYearsFallInTheCenturyWindow) {
    const int thisYear = QDate::currentDate().year();
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany)));
    // Padding keeps two digits for years such as 2005, which gives "05".
    const auto yy = [](int year) { return QString::number(year % 100).rightJustified(2, u'0'); };
    struct Case {
        int year;
        int expected;
    };
    for (const Case& c : {Case{thisYear, thisYear}, Case{thisYear + 49, thisYear + 49},
                          Case{thisYear + 50, thisYear - 50}, Case{thisYear - 51, thisYear + 49}}) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(QDateFromDateTime(StrToDate("01.01." + yy(c.year))), QDate(c.expected, 1, 1));
    }

    // A window of 10 starts ten years back: in 2030, "19" is read as 2119, 89 years ahead, and
    // "20" as 2020.
    TFormatSettings narrow = FormatSettings();
    narrow.TwoDigitYearCenturyWindow = 10;
    SetFormatSettings(narrow);
    EXPECT_EQ(QDateFromDateTime(StrToDate("01.01." + yy(thisYear - 11))), QDate(thisYear + 89, 1, 1));
    EXPECT_EQ(QDateFromDateTime(StrToDate("01.01." + yy(thisYear - 10))), QDate(thisYear - 10, 1, 1));
}

// The century has to be settled before the day is checked. Qt takes a bare two-digit year as 19yy,
// and 1900 had no 29 February although 2000 did. 2001 is no leap year, so that text must still be
// refused.
TEST_F(DatesTest, LeapDayOfTwoDigitYearIsReadInItsWindowedCentury) {
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_EQ(QDateFromDateTime(StrToDate("29.02.00")), QDate(2000, 2, 29));
    EXPECT_EQ(QDateFromDateTime(StrToDate("29.02.04")), QDate(2004, 2, 29));
    EXPECT_THROW(StrToDate("29.02.01"), EConvertError);
}

// The whole text must fit the format and name a real day: a trailing letter, a wrong separator,
// month 13 and 31 April are all refused. The message quotes both the text and the expected format.
TEST_F(DatesTest, TextThatIsNotADateInTheFormatRaises) {
    struct Case {
        QString format;
        QString text;
    };
    const std::vector<Case> cases = {
        {"dd.MM.yyyy", "32.01.2016"},
        {"dd.MM.yyyy", "29.02.2015"},
        {"dd.MM.yyyy", ""},
        {"dd.MM.yyyy", "05/03/2016"},
        {"dd.MM.yyyy", "05.03.2016x"},
        {"M/d/yy", "13/1/16"},
        {"M/d/yy", "abc"},
        {"dd.MM.yy", "31.04.16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.format + " " + c.text).toStdString());
        SetFormatSettings(WithFormat(c.format));
        try {
            StrToDate(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "\"" + c.text + "\" — неверная дата (ожидается формат " + c.format + ")");
        }
    }
}

// "dd.MM" lacks the year, "MMMM yyyy" the day, and "dddd" gives just a weekday, so none of them
// can return today's date. Quoted text around a full date is no obstacle, as the last case shows.
TEST_F(DatesTest, SetToTodayFailsWhenTheFormatCannotBeReadBack) {
    for (const QString& format :
         {QStringLiteral("dd.MM"), QStringLiteral("MMMM yyyy"), QStringLiteral("dddd")}) {
        SCOPED_TRACE(format.toStdString());
        SetFormatSettings(WithFormat(format));
        EXPECT_THROW(TodayReadBack(), EConvertError);
    }
    SetFormatSettings(WithFormat("'Дата:' yyyy-MM-dd"));
    EXPECT_EQ(TodayReadBack(), Today());
}
