/*
 * Checks SoldQuantity and RemainingStock by comparing the text each yields with sums known from
 * the rows put in the journal. SoldQuantity passes its text to a callback and turns a platform
 * exception into a warning box, while RemainingStock returns its text and lets the exception out,
 * so their failures are checked in different ways. SetUp fills the journal and then points query_
 * at it; the calculations of a test share that one query. Message boxes end up in
 * Recorder().shown, which has to be cleared between cases that each expect their own box.
 */
#include <QFile>
#include <limits>
#include <stdexcept>

#include "app/calculations.h"
#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/messages.h"
#include "common/testing.h"
#include "data/adoquery.h"
#include "data/journal_fixture.h"
#include "journal/journal_fixture.h"
#include "journal/journal_kind.h"
#include "rtl/dates.h"
#include "rtl/exceptions.h"
#include "ui/application.h"

namespace {

// Results are numbers, so this text can't be one: finding it after a calculation proves that the
// callback was never called.
const QString kUntouched = QStringLiteral("прежний текст");

// On the journal file; the tests of CalculationsOnEachJournal run on a server journal too.
class CalculationsTest : public JournalKindTestBase {
protected:
    // A skip in the base SetUp returns from that function only. Without the check the rest would
    // go on to build a journal for a test that is not to run.
    void SetUp() override {
        JournalKindTestBase::SetUp();
        if (IsSkipped()) return;
        MakeFixtureJournal(Kind(), Path(kJournalFileName));
        query_.SetConnectionString(CurrentJournalString());
    }

    // What the result box shows after the sold quantity, starting from kUntouched.
    QString Sold(const QString& goods, const QString& article, TDateTime from, TDateTime to) {
        // The box changes only through the callback, so a calculation that fails before it has a
        // result gives back kUntouched rather than an empty text or "0".
        QString box = kUntouched;
        SoldQuantity(&query_, goods, article, from, to, [&](const QString& text) { box = text; });
        return box;
    }
    // Equal dates on both ends select all dates, so today given twice sums the fixture's sales of
    // 2016 too.
    QString SoldEver(const QString& goods, const QString& article) {
        return Sold(goods, article, Today(), Today());
    }

    TApplication app_;  // the calculations report through Application->MessageBox
    TADOQuery query_;
};

class CalculationsOnEachJournal : public CalculationsTest, public ::testing::WithParamInterface<JournalKind> {
protected:
    // CalculationsTest::SetUp calls this once the object is fully built, so the override answers
    // there and the journal is made in the kind the test runs for.
    JournalKind Kind() const override { return GetParam(); }
};

TEST_P(CalculationsOnEachJournal, SoldQuantity) {
    struct Case {
        const char* name;
        QString goods, article;
        TDateTime from, to;
        const char* expected;
    };
    const TDateTime d5 = FixtureDay(5), d6 = FixtureDay(6), d7 = FixtureDay(7), d8 = FixtureDay(8);
    // Equal days ignore the dates, different days bound the sum. For kShoes all dates give 10, the
    // 5th to the 6th only 5. The fractions are parts of a day: d6 + 0.25 is 06:00 and d6 + 0.75 is
    // 18:00, still one day. An empty filter lets every row through, but a single blank is a name
    // to match and finds 1. A period that ends before it starts is not turned round and gives 0.
    const std::vector<Case> cases{
        {"same day on both: all dates", kShoes, "", d6, d6, "10"},
        {"same day, other times of day: all dates", kShoes, "", d6 + 0.25, d6 + 0.75, "10"},
        {"today on both: all dates", kShoes, kApostrophe, Today(), Today(), "9"},
        {"article only, all dates", "", kApostrophe, d5, d5, "14"},
        {"a blank goods filter", " ", "", d5, d5, "1"},
        {"period, both end days included", kShoes, "", d5, d6, "5"},
        {"period, article only", "", kApostrophe, d6, d8, "11"},
        {"period, both filters", kShoes, kApostrophe, d6, d7, "2"},
        {"period, no filter: everything sold in it", "", "", d5, d7, "11"},
        {"no filter: everything ever sold", "", "", d7, d7, "16"},
        {"no match", QStringLiteral("Нет такого"), "", d5, d5, "0"},
        {"from after to: the empty period", kShoes, "", d8, d5, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sold(c.goods, c.article, c.from, c.to), c.expected);
    }
    EXPECT_TRUE(Recorder().shown.empty());
}

// The period's ends go as "dd.mm.yyyy" texts whatever the user's format: one whose month comes
// first must not read 05.03.2016 as the 3rd of May.
TEST_P(CalculationsOnEachJournal, APeriodIsReadDayFirstUnderAMonthFirstShortFormat) {
    TFormatSettings settings = FormatSettings();
    settings.ShortDateFormat = QStringLiteral("MM.dd.yyyy");
    SetFormatSettings(settings);
    const TDateTime d5 = FixtureDay(5), d6 = FixtureDay(6), d8 = FixtureDay(8);
    // Read month first, the ends would be 3 May and 3 June 2016, a period without any of the
    // fixture's March sales, and the sum would be 0 instead of 5.
    EXPECT_EQ(Sold(kShoes, "", d5, d6), "5");
    EXPECT_EQ(Sold("", kApostrophe, d6, d8), "11");
    EXPECT_TRUE(Recorder().shown.empty());
}

// The mode follows the pickers' short date texts, not their days: under a two-digit year, days a
// century apart show the same text and select all dates.
TEST_P(CalculationsOnEachJournal, DaysACenturyApartUnderATwoDigitYearSelectAllDates) {
    const TDateTime d6 = FixtureDay(6);
    const TDateTime century = DateFromQDate(QDateFromDateTime(d6).addYears(100));
    const QString ever = SoldEver(kShoes, "");
    // The period from 2016 to 2116 leaves out the sales of 5 March, so it can't equal the sum of
    // all dates. That shows the equalities below come from the two-digit texts, not from a period
    // wide enough to hold everything.
    EXPECT_NE(Sold(kShoes, "", d6, century), ever);  // a period under the full year
    TFormatSettings settings = FormatSettings();
    settings.ShortDateFormat = QStringLiteral("d.M.yy");
    SetFormatSettings(settings);
    EXPECT_EQ(Sold(kShoes, "", d6, century), ever);
    // Taken as a period this one would be reversed and give 0; the equal texts are noticed first.
    EXPECT_EQ(Sold(kShoes, "", century, d6), ever);
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_P(CalculationsOnEachJournal, RemainingStock) {
    struct Case {
        QString goods, article;
        const char* expected;
    };
    // The stock is what was received less what was sold, and it may go below zero: kPunctuated
    // sold 5 and is left with -2. The three goods names add up to the unfiltered stock, 14 - 2 + 1
    // = 13. A filter that meets no row gives 0, not an error.
    const std::vector<Case> cases{
        {kShoes, "", "14"},
        {kPunctuated, "", "-2"},
        {"", kApostrophe, "9"},
        {kShoes, kApostrophe, "11"},
        {" ", "", "1"},
        {"", kBlanks, "3"},
        {"", "B 2", "0"},
        {"", "", "13"},
        {QStringLiteral("Нет"), "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.goods + "|" + c.article).toStdString());
        EXPECT_EQ(RemainingStock(&query_, c.goods, c.article), c.expected);
    }
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_P(CalculationsOnEachJournal, SumsAndTheStockAreTrueNumbersPast32Bits) {
    const int max = std::numeric_limits<int>::max();
    // Each quantity fits in 32 bits, but a sum or the difference does not. In the first case
    // 2147483647 - (-1) = 2147483648; in the second 1 - 3000000000 = -2999999999. In the third
    // both sums are too large while their difference, 500000000, would fit, so the sums have to be
    // wide before they are subtracted.
    const struct {
        const char* name;
        std::vector<FixtureRow> receipts, sales;
        const char* sold;
        const char* stock;
    } cases[] = {
        {"max minus minus one",
         {{kShoes, kApostrophe, max, "2016-03-05"}},
         {{kShoes, kApostrophe, -1, "2016-03-06"}},
         "-1",
         "2147483648"},
        {"sales of 3e9 in all",
         {{kShoes, kApostrophe, 1, "2016-03-05"}},
         {{kShoes, kApostrophe, 1000000000, "2016-03-05"},
          {kShoes, kApostrophe, 1000000000, "2016-03-06"},
          {kShoes, kApostrophe, 1000000000, "2016-03-07"}},
         "3000000000",
         "-2999999999"},
        {"received 3e9, sold 2.5e9",
         {{kShoes, kApostrophe, 1500000000, "2016-03-05"}, {kShoes, kApostrophe, 1500000000, "2016-03-06"}},
         {{kShoes, kApostrophe, 1250000000, "2016-03-05"}, {kShoes, kApostrophe, 1250000000, "2016-03-06"}},
         "2500000000",
         "500000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // query_ keeps the connection string it got in SetUp, so either way the new rows have to
        // land in the journal that string names.
        if (Kind() == JournalKind::File)
            RefillFixtureJournal(Path(kJournalFileName), c.receipts, c.sales);
        else
            MakeFixtureJournal(Kind(), Path(kJournalFileName), c.receipts, c.sales);
        EXPECT_EQ(SoldEver(kShoes, ""), c.sold);
        // The 5th to the 7th covers every sale in the table above, so the period has to give the
        // same number as all dates.
        EXPECT_EQ(Sold(kShoes, "", FixtureDay(5), FixtureDay(7)), c.sold);
        EXPECT_EQ(RemainingStock(&query_, kShoes, ""), c.stock);
    }
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalculationsTest, APeriodCountsRowsWithATimeOfDayOnBothEndDays) {
    {
        // The block ends the raw connection before query_ reads the same file.
        RawJournal raw(Path(kJournalFileName));
        raw.Exec("DELETE FROM \"продажа\"");
        // The quantities are chosen so that a sum tells which rows were counted. The dates mix a
        // "T" and a blank before the time, a time without seconds, and a fraction with "Z"; the
        // last one ends in a word instead of a time.
        const char* rows[][2] = {{"2016-03-04T23:59:59", "1000"},   {"2016-03-05 00:00:00", "500"},
                                 {"2016-03-06T12:00", "12"},        {"2016-03-08 10:00:00", "14"},
                                 {"2016-03-08T23:59:59.999Z", "1"}, {"2016-03-09", "2000"},
                                 {"2016-03-08 поздно", "4000"}};
        for (const auto& row : rows)
            raw.Exec(QStringLiteral("INSERT INTO \"продажа\" (\"Товар\", \"Количество\", \"Дата\") "
                                    "VALUES ('%1', %2, '%3')")
                         .arg(kShoes, row[1], row[0]));
    }
    // 500 + 12 + 14 + 1 = 527: midnight of the first day and the last millisecond of the last day
    // are in, while the evening before (1000), the day after (2000) and the date ending in a word
    // (4000) are out.
    EXPECT_EQ(Sold(kShoes, "", FixtureDay(5), FixtureDay(8)), "527");
    EXPECT_EQ(Sold(kShoes, "", FixtureDay(8), FixtureDay(9)), "2015");
    EXPECT_EQ(Sold(kShoes, "", FixtureDay(6), FixtureDay(7)), "12");
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalculationsTest, AQuantityThatIsNoWholeNumberFailsTheSumNamingTableAndRow) {
    // The literal goes into the SQL as it stands, so its quoting decides the stored type: text, a
    // blob or a fraction. The message shows a fraction with a comma and a blob only as "(BLOB)".
    const struct {
        const char* table;
        const char* literal;
        const char* shown;
    } cases[] = {
        {"продажа", "'пять'", "«пять»"},
        {"продажа", "x'0506'", "«(BLOB)»"},
        {"продажа", "2.5", "«2,5»"},
        {"приход", "'1 2'", "«1 2»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        Recorder().shown.clear();
        // The case before left a broken row behind, in sales or in receipts; without fresh rows it
        // would be the one reported.
        RefillFixtureJournal(Path(kJournalFileName), FixtureReceipts(), FixtureSales());
        {
            RawJournal raw(Path(kJournalFileName));
            raw.Exec(QStringLiteral("UPDATE \"%1\" SET \"Количество\" = %2 WHERE \"Код\" = 2")
                         .arg(c.table, c.literal));
        }
        const QStringList expected{QStringLiteral("«%1»").arg(c.table), "кодом 2", c.shown};
        // The sold quantity reads only sales; for a bad receipt it still counts.
        const bool sales = QString(c.table) == kSalesTable;
        const QString sold = SoldEver(kShoes, "");
        if (sales) {
            EXPECT_EQ(sold, kUntouched);
            ASSERT_EQ(Recorder().shown.size(), 1u);
            const QString text = Recorder().shown[0].text;
            EXPECT_TRUE(text.startsWith("Ошибка при поиске")) << text.toStdString();
            for (const QString& part : expected) EXPECT_TRUE(text.contains(part)) << text.toStdString();
            // The sum's column has a generated name that means nothing to the user, so the message
            // must name the table and the row instead.
            EXPECT_FALSE(text.contains(kFirstExpressionColumn));
        } else {
            EXPECT_EQ(sold, "10");
        }
        // RemainingStock shows no box of its own. The exception is caught here, not just expected,
        // because its message has to name the same table, row and value.
        try {
            RemainingStock(&query_, kShoes, "");
            ADD_FAILURE() << "the stock was counted";
        } catch (const Exception& e) {
            for (const QString& part : expected)
                EXPECT_TRUE(e.Message().contains(part)) << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains(kFirstExpressionColumn));
        }
    }
}

TEST_F(CalculationsTest, AHugeQuantityCellIsNamedByItsStart) {
    {
        RawJournal raw(Path(kJournalFileName));
        // The printf yields five million x, so the cell holds far more text than a message box can
        // show.
        raw.Exec(
            "UPDATE \"продажа\" SET \"Количество\" = 'пять' || printf('%.*c', 5000000, 'x') "
            "WHERE \"Код\" = 2");
    }
    EXPECT_EQ(SoldEver(kShoes, ""), kUntouched);
    ASSERT_EQ(Recorder().shown.size(), 1u);
    const QString text = Recorder().shown[0].text;
    EXPECT_TRUE(text.contains("кодом 2")) << text.left(300).toStdString();
    // The value is cut to 80 characters, the 4 of "пять" and 76 x, and the ellipsis marks the cut.
    EXPECT_TRUE(text.contains("«пять" + QString(76, 'x') + "…»")) << text.left(300).toStdString();
    EXPECT_LT(text.size(), 400);
}

TEST_P(CalculationsOnEachJournal, NoFilterSumsEverythingAfterAnEarlierCalculationToo) {
    EXPECT_EQ(SoldEver("", ""), "16");
    EXPECT_EQ(RemainingStock(&query_, "", ""), "13");

    // An earlier calculation leaves its own sums in the query; they must not show through.
    EXPECT_EQ(RemainingStock(&query_, kShoes, ""), "14");
    EXPECT_EQ(SoldEver("", ""), "16");
    // A filtered period runs between two unfiltered calculations, so a filter left in the query
    // would show in the next sum.
    EXPECT_EQ(Sold(kShoes, "", FixtureDay(5), FixtureDay(6)), "5");
    EXPECT_EQ(RemainingStock(&query_, "", ""), "13");
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalculationsTest, SoldQuantityOnFailingDatabaseWarnsAndKeepsTheResult) {
    struct Case {
        const char* name;
        QByteArray contents;  // empty: the file is gone
    };
    for (const Case& c : {Case{"file deleted", {}}, Case{"file corrupt", QByteArray(4096, '\x5a')}}) {
        SCOPED_TRACE(c.name);
        Recorder().shown.clear();
        // The file is removed in both cases, so the garbage replaces the journal instead of
        // overwriting its first bytes.
        QFile::remove(Path(kJournalFileName));
        if (!c.contents.isEmpty()) WriteBytes(kJournalFileName, c.contents);

        EXPECT_EQ(Sold(kShoes, "", FixtureDay(5), FixtureDay(6)), kUntouched);

        ASSERT_EQ(Recorder().shown.size(), 1u);
        const DialogRequest& box = Recorder().shown[0];
        // The text is exactly this phrase: unlike a bad quantity, a journal that can't be read
        // adds no table or row to it.
        EXPECT_EQ(box.text, "Ошибка при поиске");
        EXPECT_EQ(box.caption, kAppTitle);
        EXPECT_EQ(box.icon, DialogIcon::Warning);
        EXPECT_EQ(box.buttons, DialogButtons::Ok);
    }
}

TEST_P(CalculationsOnEachJournal, SoldQuantityGuardsPlatformExceptionsOnly) {
    // The callback runs inside the guarded part too: an exception of the platform's own family
    // thrown while the result is shown ends in the same box.
    SoldQuantity(&query_, kShoes, "", Today(), Today(), [](const QString&) { throw EConvertError("поле"); });
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].text, "Ошибка при поиске");

    // Cleared so that the last check can show that the foreign exception passed through without a
    // box.
    Recorder().shown.clear();
    EXPECT_THROW(SoldQuantity(&query_, kShoes, "", Today(), Today(),
                              [](const QString&) { throw std::runtime_error("not ours"); }),
                 std::runtime_error);
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalculationsTest, RemainingStockOnMissingDatabaseRaises) {
    QString box = kUntouched;
    QFile::remove(Path(kJournalFileName));
    // The exception leaves before the assignment, so the caller's old text survives. Reporting it
    // is left to the caller, hence no box below.
    EXPECT_THROW(box = RemainingStock(&query_, kShoes, ""), Exception);
    EXPECT_EQ(box, kUntouched);
    EXPECT_FALSE(query_.Active());
    EXPECT_TRUE(Recorder().shown.empty());
}

// Runs every TEST_P above once for each kind in kJournalKinds; JournalKindName supplies the suffix
// of the test's name.
INSTANTIATE_TEST_SUITE_P(Kinds, CalculationsOnEachJournal, kJournalKinds, JournalKindName);

}  // namespace
