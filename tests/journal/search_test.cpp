/*
 * Searches a journal filled with fixture rows through SearchWithDate and SearchWithoutDate, and
 * checks the keys found, the values bound and whether the query is left open. A test runs its
 * searches on the one query_, so each search has to replace the SQL and parameters of the one
 * before. Days are written as fixture numbers: Day() turns them into the text a user would type,
 * BoundDay() into the text a parameter carries.
 */
#include <optional>

#include "app/connectionstrings.h"
#include "app/journalqueries.h"
#include "app/journalschema.h"
#include "common/testing.h"
#include "data/adoquery.h"
#include "data/dataerrors.h"
#include "journal_fixture.h"
#include "journal_test_util.h"
#include "rtl/dates.h"

namespace {

class SearchTest : public JournalKindTest {
protected:
    void SetUp() override {
        JournalKindTest::SetUp();
        if (IsSkipped()) return;
        MakeFixtureJournal(GetParam(), Path(kJournalFileName));
        // Only the connection is set here; the search functions write the SQL, bind the values and
        // open the query.
        query_.SetConnectionString(CurrentJournalString());
    }

    // The parameter values in the order the query text names them.
    QStringList ParamValues() {
        QStringList values;
        for (int i = 0; i < query_.Parameters()->Count(); ++i)
            values << query_.Parameters()->Items(i)->Value().toString();
        return values;
    }

    TADOQuery query_;
};

// Follows the short date format in force at the call, so day 5 is 3/5/16 under M/d/yy. Call it
// after changing the format, not before.
QString Day(int day) {
    return DateToStr(FixtureDay(day));
}

// A day as a search binds it on either journal: its ISO text. A search with date binds the day
// and the next one, the ends of its range.
QString BoundDay(int day) {
    // Does not depend on the short date format: day 5 is 2016-03-05 whatever the user's setting.
    return QDateFromDateTime(FixtureDay(day)).toString(Qt::ISODate);
}

// An empty goods or article text means no filter on that column, and then no parameter is bound
// for it either. With a day set, params holds two more values, the ends of the range.
struct SearchCase {
    QString table;
    QString goods, article;
    std::optional<int> day;  // the search with date on that day of the fixture
    std::vector<int> keys;
    QStringList params;
};

TEST_P(SearchTest, EveryCaseOfBothSearchesSelectsItsRows) {
    const QString g = kShoes, a = kApostrophe;
    constexpr auto D = BoundDay;
    // Receipts 1 and 5 match both g and a; adding day 5 leaves row 1 and binds g, 2016-03-05,
    // 2016-03-06, a, so the range stands between goods and article. The text ' OR '1'='1 is bound
    // as a plain value and matches no row instead of widening the condition.
    const std::vector<SearchCase> cases{
        {kReceiptsTable, g, a, {}, {1, 5}, {g, a}},
        {kReceiptsTable, g, "", {}, {1, 2, 5}, {g}},
        {kReceiptsTable, "", a, {}, {1, 3, 5}, {a}},
        {kReceiptsTable, g, a, 5, {1}, {g, D(5), D(6), a}},
        {kReceiptsTable, g, "", 6, {2}, {g, D(6), D(7)}},
        {kReceiptsTable, "", a, 7, {3}, {D(7), D(8), a}},
        {kReceiptsTable, "", "", 5, {1, 4}, {D(5), D(6)}},
        {kSalesTable, g, a, {}, {1, 2, 6}, {g, a}},
        {kSalesTable, g, "", {}, {1, 2, 3, 6}, {g}},
        {kSalesTable, "", a, {}, {1, 2, 4, 6}, {a}},
        {kSalesTable, g, a, 6, {2}, {g, D(6), D(7), a}},
        {kSalesTable, g, "", 7, {3}, {g, D(7), D(8)}},
        {kSalesTable, "", a, 6, {2, 4}, {D(6), D(7), a}},
        {kSalesTable, "", "", 8, {5, 6}, {D(8), D(9)}},
        // A single blank is a filter; blanks and punctuation count, character for character.
        {kReceiptsTable, " ", "", {}, {4}, {" "}},
        {kReceiptsTable, "", kBlanks, {}, {2}, {kBlanks}},
        {kReceiptsTable, "", "B 2", {}, {}, {"B 2"}},
        {kReceiptsTable, kPunctuated, a, {}, {3}, {kPunctuated, a}},
        {kSalesTable, kPunctuated, "", 6, {4}, {kPunctuated, D(6), D(7)}},
        {kSalesTable, "' OR '1'='1", "", {}, {}, {"' OR '1'='1"}},
        {kSalesTable, g, a, 7, {}, {g, D(7), D(8), a}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 [%2] [%3] day %4")
                         .arg(c.table, c.goods, c.article, c.day ? QString::number(*c.day) : "-")
                         .toStdString());
        if (c.day)
            SearchWithDate(&query_, c.table, c.goods, c.article, Day(*c.day));
        else
            SearchWithoutDate(&query_, c.table, c.goods, c.article);
        // An assertion, because Keys() below needs the rows of an open query.
        ASSERT_TRUE(query_.Active());
        EXPECT_EQ(Keys(query_), c.keys);
        EXPECT_EQ(ParamValues(), c.params);
    }
    EXPECT_TRUE(Recorder().shown.empty());
    // Searching changed nothing.
    EXPECT_EQ(StoredRows(kSalesTable).size(), FixtureSales().size());
}

TEST_P(SearchTest, DateMatchesByDayInOtherShortDateFormats) {
    struct FormatCase {
        const char* format;
        const char* fifth;  // the fixture's day 5 typed in it
    };
    // Month first with dots looks like dd.mm.yyyy but names another day.
    const FormatCase cases[] = {{"M/d/yy", "3/5/16"},
                                {"MM.dd.yyyy", "03.05.2016"},
                                {"d.M.yy", "5.3.16"},
                                {"yyyy/MM/dd", "2016/03/05"}};
    // The format is a global setting that both Day() and the search rely on. Under MM.dd.yyyy day
    // 5 is typed 03.05.2016; read day first it would mean 3 May, and rows 1 and 4 would not be
    // found.
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        TFormatSettings settings = FormatSettings();
        settings.ShortDateFormat = QString::fromUtf8(c.format);
        SetFormatSettings(settings);
        // Makes sure the new format has taken effect; otherwise each round would repeat the
        // default one and prove nothing.
        ASSERT_EQ(Day(5), QString::fromUtf8(c.fifth));

        SearchWithDate(&query_, kReceiptsTable, "", "", Day(5));
        EXPECT_EQ(Keys(query_), (std::vector<int>{1, 4}));
        SearchWithDate(&query_, kSalesTable, kShoes, "", Day(6));
        EXPECT_EQ(Keys(query_), (std::vector<int>{2}));
        // A text that names no day in the format matches no row.
        SearchWithDate(&query_, kReceiptsTable, "", "", QStringLiteral("13/45/16"));
        // Such a text raises no exception: the query runs and comes back empty.
        EXPECT_EQ(Keys(query_), std::vector<int>{});
    }
}

// The first search binds three values, the goods and two dates, and the second binds only C. A
// parameter or condition left over from the first would show in the values or the keys.
TEST_P(SearchTest, SecondSearchReplacesTheFirst) {
    SearchWithDate(&query_, kSalesTable, kShoes, "", Day(5));
    ASSERT_EQ(Keys(query_), std::vector<int>{1});

    SearchWithoutDate(&query_, kSalesTable, "", "C");
    EXPECT_EQ(Keys(query_), std::vector<int>{5});
    EXPECT_EQ(ParamValues(), QStringList{"C"});
}

TEST_P(SearchTest, BothFiltersEmptyWithoutDateRaisesAndLeavesQueryClosed) {
    // Opens the query first, so that finding it closed and empty below is the work of the failing
    // call. Were it left alone, the rows of the earlier search would still be there as if they
    // answered the new one.
    SearchWithoutDate(&query_, kReceiptsTable, kShoes, "");
    ASSERT_TRUE(query_.Active());

    EXPECT_THROW(SearchWithoutDate(&query_, kReceiptsTable, "", ""), EDatabaseError);
    EXPECT_FALSE(query_.Active());
    EXPECT_EQ(query_.SQL()->Count(), 0);
    EXPECT_EQ(query_.Parameters()->Count(), 0);
    // The error reaches the caller as an exception; the search itself shows no box.
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_P(SearchTest, OnlyJournalTablesAreSearched) {
    // In an SQLite file sqlite_master is a real table, so existing in the database is not enough
    // to be searched.
    EXPECT_THROW(SearchWithoutDate(&query_, QStringLiteral("sqlite_master"), kShoes, ""), Exception);
    EXPECT_FALSE(query_.Active());
}

// One program may search a journal file and a server journal in turn: each search writes its own
// engine's SQL, whichever journal was searched before it.
TEST_P(SearchTest, SearchesOfAFileAndOfAServerInTurnEachFindTheirDay) {
    if (GetParam() != JournalKind::Server) GTEST_SKIP() << "needs a server journal beside the file";
    // SetUp built the fixture on the server only; this puts the same rows into a file, so both
    // searches must find key 3.
    CreateFixtureJournal(Path(kJournalFileName), FixtureReceipts(), FixtureSales());
    TADOQuery onFile;
    onFile.SetConnectionString(kConnectionString);
    // ParamValues() reads query_ alone, and here two queries are compared.
    const auto params = [](TADOQuery& query) {
        QStringList values;
        for (int i = 0; i < query.Parameters()->Count(); ++i)
            values << query.Parameters()->Items(i)->Value().toString();
        return values;
    };
    // Two rounds give the order file, server, file, server, so each engine is also searched right
    // after the other. One round would never try the file after the server.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SearchWithDate(&onFile, kSalesTable, kShoes, "", Day(7));
        EXPECT_EQ(params(onFile), QStringList({kShoes, BoundDay(7), BoundDay(8)}));
        EXPECT_EQ(Keys(onFile), std::vector<int>{3});
        SearchWithDate(&query_, kSalesTable, kShoes, "", Day(7));
        EXPECT_EQ(params(query_), QStringList({kShoes, BoundDay(7), BoundDay(8)}));
        EXPECT_EQ(Keys(query_), std::vector<int>{3});
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SearchTest, kJournalKinds, JournalKindName);

}  // namespace
