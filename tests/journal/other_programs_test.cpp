// The journal as other programs leave it: dates with a time of day, a date column declared as
// text, numbers with blanks, and a lock held while a movement is recorded.

#include <QFile>
#include <chrono>
#include <optional>
#include <thread>

#include "app/connectionstrings.h"
#include "app/journalqueries.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/messages.h"
#include "common/testing.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/enginesql.h"
#include "data/journal_fixture.h"
#include "data/journalconnection.h"
#include "data/lock_holder.h"
#include "journal_fixture.h"
#include "journal_test_util.h"
#include "rtl/dates.h"

namespace {

// Each test starts with an empty journal, so the keys of inserted rows count from 1 in the order
// of insertion.
class OtherProgramsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        CreateFixtureJournal(Path(kJournalFileName), {}, {});
        query_.SetConnectionString(kConnectionString);
        // Set before any search opens the query. Its date column is later expected as 08.03.2016,
        // not as the stored text.
        SetJournalFieldKinds(&query_);
    }
    void TearDown() override {
        // Several tests change the timeout, which is not tied to one data set, so it is put back
        // for the tests that follow.
        SetJournalLockTimeout(2000);
        TempDirTest::TearDown();
    }
    void Exec(const QString& sql) {
        RawJournal raw(Path(kJournalFileName));
        raw.Exec(sql);
    }
    // Sales rows written by another program: goods "т" and the stored "Дата" literal given.
    void InsertSales(const QStringList& dateLiterals) {
        // The literal goes into the SQL as it stands, so callers write the quotes themselves and
        // can also pass a bare number or NULL. Each literal is a separate INSERT, so its place in
        // the list, from 1, is the row's key.
        for (const QString& literal : dateLiterals)
            Exec(QStringLiteral(
                     "INSERT INTO \"продажа\" (\"Товар\", \"Количество\", \"Дата\") VALUES ('т', 1, %1)")
                     .arg(literal));
    }
    std::unique_ptr<TADOTable> OpenSales() {
        auto table = std::make_unique<TADOTable>();
        table->SetConnectionString(kConnectionString);
        table->SetTableName(kSalesTable);
        SetJournalFieldKinds(table.get());
        table->Open();
        return table;
    }
    // Returns the engine's plan for a search on the sales table with this condition. The steps
    // stand in the column "detail", one row each, and are joined into one text.
    QString Plan(const JournalCondition& condition) {
        TADOQuery plan;
        plan.SetConnectionString(kConnectionString);
        plan.SQL()->Add(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM \"продажа\" WHERE ") +
                        condition.sql);
        // Both ends must be set: value() throws on an empty one, so the condition has to come from
        // texts that name real days.
        for (const auto& [name, value] : condition.params)
            plan.Parameters()->ParamByName(name)->SetValue(value.value());
        plan.Open();
        return ColumnThroughNavigation(plan, "detail").join(" | ");
    }
    // Walks the data set with its own cursor and leaves it past the last row, so a caller that
    // needs a current row must move to it first.
    static QStringList ColumnThroughNavigation(TDataSet& ds, const QString& column) {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next()) values << ds.FieldByName(column)->AsString();
        return values;
    }

    TADOQuery query_;
};

}  // namespace

TEST_F(OtherProgramsTest, ASearchWithDateFindsTheDayWhateverTimeOfDayFollowsItAndNothingElse) {
    // Keys 1 to 4 are 8 March with nothing, or a proper time, after the day. Key 5 is the day
    // before and key 6 is the excluded end. Keys 7 and 9 sort between '2016-03-08' and
    // '2016-03-09', so a range on the text alone would let them in; what follows the day has to be
    // checked too. Keys 8, 10 and 11 are not ISO texts at all.
    InsertSales({"'2016-03-08'", "'2016-03-08 10:00:00'", "'2016-03-08T23:59:59.999'", "'2016-03-08T10:00Z'",
                 "'2016-03-07 23:59'", "'2016-03-09'", "'2016-03-08x'", "'08.03.2016'", "'2016-03-08 вечер'",
                 "20160308", "NULL"});
    // Empty goods and article texts set no condition, so only the day selects.
    SearchWithDate(&query_, kSalesTable, QString(), QString(), DateToStr(FixtureDay(8)));
    EXPECT_EQ(Keys(query_), std::vector<int>({1, 2, 3, 4}));
    // Shown as the day, whatever the stored form.
    EXPECT_EQ(ColumnThroughNavigation(query_, kDateColumn),
              QStringList({"08.03.2016", "08.03.2016", "08.03.2016", "08.03.2016"}));

    // An impossible day inside the range on the text is no date either.
    Exec("DELETE FROM \"продажа\"");
    // 2016 is a leap year, so 29 February exists and the range runs up to '2016-03-01'.
    // '2016-02-30' and '2016-02-31' sort inside it and must be turned away as impossible days.
    InsertSales({"'2016-02-29 12:00'", "'2016-02-30'", "'2016-02-31'"});
    SearchWithDate(&query_, kSalesTable, QStringLiteral("т"), QString(),
                   DateToStr(DateFromQDate(QDate(2016, 2, 29))));
    EXPECT_EQ(Keys(query_), std::vector<int>({1}));  // keys start again in an emptied table
}

TEST_F(OtherProgramsTest, DateConditionsGoThroughTheDateIndex) {
    const EngineSql& engine = EngineSqlFor(kConnectionString);
    for (const JournalCondition& condition :
         {DateEquals(engine, QStringLiteral("08.03.2016")),
          DateBetween(engine, QStringLiteral("01.03.2016"), QStringLiteral("08.03.2016"))}) {
        const QString plan = Plan(condition);
        // Both bounds must reach the index. A condition that wrapped the column in a function
        // would make SQLite scan the table, and this text would be missing.
        EXPECT_TRUE(plan.contains("INDEX продажа_Дата (Дата>? AND Дата<?)")) << plan.toStdString();
    }
}

TEST_F(OtherProgramsTest, AJournalWhoseDateColumnIsDeclaredTextGetsAndFindsIsoDates) {
    QFile::remove(Path(kJournalFileName));
    // A TEXT column keeps what it is given, so the engine does no conversion that could hide a
    // badly formed value.
    CreateDatabaseFile(
        Path(kJournalFileName),
        {"CREATE TABLE \"продажа\" (\"Код\" INTEGER PRIMARY KEY, \"Товар\" TEXT, \"Артикул\" TEXT, "
         "\"Цена\" TEXT, \"Количество\" TEXT, \"Размер\" TEXT, \"Дата\" TEXT)"});
    auto sales = OpenSales();
    RecordMovement(sales.get(), {{kGoodsColumn, "т"},
                                 {kArticleColumn, "а"},
                                 {kPriceColumn, "12,50 "},
                                 {kQuantityColumn, " 5"},
                                 {kSaleSizeColumn, ""},
                                 {kDateColumn, "23.12.2026"}});
    EXPECT_TRUE(Recorder().shown.empty());
    RawJournal raw(Path(kJournalFileName));
    // Read past the program's data classes, to see the stored form: 23.12.2026 must have become
    // 2026-12-23 before it was written.
    EXPECT_EQ(raw.Column("SELECT \"Дата\" FROM \"продажа\""), QStringList({"2026-12-23"}));
    SearchWithDate(&query_, kSalesTable, "т", QString(), "23.12.2026");
    EXPECT_EQ(query_.RecordCount(), 1);
}

TEST_F(OtherProgramsTest, NumbersWithBlanksAroundThemAreRecorded) {
    auto sales = OpenSales();
    // Blanks around a number are dropped, blanks inside it are not: "12,50 " is 12.5, while "1 2"
    // is refused and not taken for 12.
    const struct {
        const char* price;
        const char* quantity;
        bool recorded;
    } cases[] = {{"12,50 ", " 5", true}, {" 7", "5 ", true}, {"1 2", "5", false}, {"7", "1 2", false}};
    for (const auto& c : cases) {
        Recorder().shown.clear();
        RecordMovement(sales.get(), {{kGoodsColumn, "т"},
                                     {kPriceColumn, c.price},
                                     {kQuantityColumn, c.quantity},
                                     {kDateColumn, "08.03.2016"}});
        // An empty list means that no message was shown, which stands for a recording that went
        // through.
        EXPECT_EQ(Recorder().shown.empty(), c.recorded) << c.price << " / " << c.quantity;
    }
    RawJournal raw(Path(kJournalFileName));
    // Just two rows are stored, so the refused cases left nothing behind, not even a row without
    // its number.
    EXPECT_EQ(raw.Column("SELECT \"Цена\" || ' ' || \"Количество\" FROM \"продажа\" ORDER BY \"Код\""),
              QStringList({"12.5 5", "7 5"}));
}

TEST_F(OtherProgramsTest, ARecordingWhileAnotherProgramHoldsTheJournalWaitsOnceAndShowsOnlyError) {
    SetJournalLockTimeout(300);
    InsertSales({"'2016-03-08'"});
    auto sales = OpenSales();
    // With a rollback journal the first hold shuts out readers and writers, the second lets others
    // read but not write. The recording must fail in the same way under both.
    for (const char* hold :
         {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE; INSERT INTO \"продажа\" (\"Товар\") VALUES ('их')"}) {
        SCOPED_TRACE(hold);
        Recorder().shown.clear();
        LockHolder other(Path(kJournalFileName), hold);
        ASSERT_TRUE(other.Held());
        SetJournalLockTimeout(300);  // a new press of the button
        // The counter runs on across recordings, so the difference is what counts: 1 means the
        // recording did not wait a second time after its first wait ran out.
        const int before = JournalLockWaits();
        // Stays -1 unless the table announces an inserted row while the journal is held.
        int rowsSeen = -1;
        QObject::connect(sales.get(), &TDataSet::rowsInserted,
                         [&](int, int) { rowsSeen = sales->RecordCount(); });
        RecordMovement(sales.get(),
                       {{kGoodsColumn, "наш"}, {kQuantityColumn, "1"}, {kDateColumn, "08.03.2016"}});
        // The handler refers to rowsSeen, which ends with this pass of the loop, so it must be cut
        // off before the next recording can call it.
        QObject::disconnect(sales.get(), &TDataSet::rowsInserted, nullptr, nullptr);
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(Recorder().shown[0].text, "Error");
        EXPECT_EQ(JournalLockWaits() - before, 1);
        EXPECT_EQ(rowsSeen, -1) << "a pending row was appended, so the grid would read";
        EXPECT_EQ(sales->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(sales->RecordCount(), 1);
        // Keeps what the other program wrote: its row "их" is expected in the list below.
        other.Release(true);
    }
    // Once the other program is done, the next recording shows its row too.
    Recorder().shown.clear();
    RecordMovement(sales.get(), {{kGoodsColumn, "наш"}, {kQuantityColumn, "1"}, {kDateColumn, "08.03.2016"}});
    EXPECT_TRUE(Recorder().shown.empty());
    // "наш" stands there once, so the two failed recordings were not caught up later.
    EXPECT_EQ(ColumnThroughNavigation(*sales, kGoodsColumn), QStringList({"т", "их", "наш"}));
}

// A program that takes the journal briefly and often (a backup, a reader polling it) makes each
// recording wait a little; those waits must not add up into one that runs out.
TEST_F(OtherProgramsTest, ShortLocksOneAfterAnotherNeverAddUpToAFailedRecording) {
    // Ten locks of 150 ms each, one right after another: more than one timeout in all.
    SetJournalLockTimeout(1000);
    auto sales = OpenSales();
    // A round waits about 150 ms of the 1000 allowed. Ten rounds make 1500 ms, so an allowance
    // shared between them would run out in about the seventh.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Recorder().shown.clear();
        LockHolder other(Path(kJournalFileName), "BEGIN EXCLUSIVE");
        // Checked before the thread starts, because leaving the test with an unjoined thread would
        // end the whole process.
        ASSERT_TRUE(other.Held());
        // The recording blocks this thread while it waits, so the lock has to be let go from
        // another one.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            other.Release(false);
        });
        RecordMovement(sales.get(),
                       {{kGoodsColumn, "наш"}, {kQuantityColumn, "1"}, {kDateColumn, "08.03.2016"}});
        // Joined before `other` goes out of scope, since the thread still uses it.
        release.join();
        // The text after << is evaluated only when the check fails, and then the list has a first
        // message to show.
        EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.front().text.toStdString();
    }
    EXPECT_EQ(StoredRows(kSalesTable).size(), 10u);
}

TEST_F(OtherProgramsTest, ATableThatCouldNotOpenAtStartUpOpensAtTheNextRecording) {
    SetJournalLockTimeout(300);
    // Not made with OpenSales, which opens the table at once and would throw here before the test
    // could look at its state.
    TADOTable sales;
    sales.SetConnectionString(kConnectionString);
    sales.SetTableName(kSalesTable);
    {
        // The hold lasts to the end of this block, so the journal is free again when the recording
        // comes.
        LockHolder other(Path(kJournalFileName), "BEGIN EXCLUSIVE");
        ASSERT_TRUE(other.Held());
        EXPECT_THROW(sales.Open(), EDatabaseError);
    }
    ASSERT_TRUE(sales.OpenFailed());
    // Nobody calls Open again: the recording itself has to open the table before it can add the
    // row.
    RecordMovement(&sales, {{kGoodsColumn, "т"}, {kQuantityColumn, "2"}, {kDateColumn, "08.03.2016"}});
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_TRUE(sales.Active());
    EXPECT_EQ(StoredRows(kSalesTable).size(), 1u);
}

TEST_F(OtherProgramsTest, ARecordingAfterTheJournalWasReplacedGoesIntoTheNewFile) {
    SKIP_UNLESS_OPEN_FILES_ARE_REPLACEABLE();
    auto sales = OpenSales();
    // Makes sure the table has already written through its connection to the old file before that
    // file is replaced.
    RecordMovement(sales.get(), {{kGoodsColumn, "до"}, {kQuantityColumn, "1"}, {kDateColumn, "08.03.2016"}});
    // A restored copy moved into the journal's place while the program runs.
    CreateFixtureJournal(Path("restored.mdb"), {}, {FixtureSales()[0]});
    // An open file that is removed stays usable to whoever holds it, so a connection kept from
    // before would go on writing into a file no one can reach.
    ASSERT_TRUE(QFile::remove(Path(kJournalFileName)));
    ASSERT_TRUE(QFile::rename(Path("restored.mdb"), Path(kJournalFileName)));

    RecordMovement(sales.get(),
                   {{kGoodsColumn, "после"}, {kQuantityColumn, "2"}, {kDateColumn, "08.03.2016"}});
    EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.front().text.toStdString();
    const auto stored = StoredRows(kSalesTable);
    // One row came with the restored copy and one was recorded after it. "до" went into the old
    // file and must not be here.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][0], kShoes);
    EXPECT_EQ(stored[1][0], "после");
    EXPECT_EQ(sales->RecordCount(), 2);
}

namespace {

const ColumnTexts kSale{{kGoodsColumn, "т"}, {kQuantityColumn, "1"}, {kDateColumn, "08.03.2016"}};

// The journal with `change` run on it by another program, sales table "продажа".
void ChangeJournal(const QString& path, const QString& change) {
    RawJournal raw(path);
    raw.Exec(change);
}

}  // namespace

TEST_F(OtherProgramsTest, ASalesTableWithoutRowIdIsReadAndRecordedByItsKey) {
    ASSERT_TRUE(QFile::remove(Path(kJournalFileName)));
    QStringList schema = JournalSchema();
    // Such a table has no hidden row number, and SQLite does not fill in its INTEGER PRIMARY KEY
    // by itself. The recording must therefore supply the key and find its row again by it.
    for (QString& statement : schema)
        if (statement.startsWith("CREATE TABLE \"продажа\"")) statement += " WITHOUT ROWID";
    // Starts at 7 so that the keys 8 and 9 below show that a new key follows the highest one
    // present.
    schema << "INSERT INTO \"продажа\" (\"Код\", \"Товар\", \"Количество\") VALUES (7, 'их', 3)";
    CreateDatabaseFile(Path(kJournalFileName), schema);

    auto sales = OpenSales();
    EXPECT_EQ(ColumnThroughNavigation(*sales, kGoodsColumn), QStringList{"их"});
    RecordMovement(sales.get(), kSale);
    RecordMovement(sales.get(), kSale);
    EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.front().text.toStdString();
    EXPECT_EQ(ColumnThroughNavigation(*sales, kKeyColumn), QStringList({"7", "8", "9"}));
    // Moves back to key 7, as the listing left the cursor at the end. Delete must then remove that
    // row and no other.
    sales->First();
    sales->Delete();
    RawJournal raw(Path(kJournalFileName));
    EXPECT_EQ(raw.Column("SELECT \"Код\" FROM \"продажа\" ORDER BY \"Код\""), QStringList({"8", "9"}));
}

TEST_F(OtherProgramsTest, ARecordingATriggerDropsOrDeletesSaysErrorAndLeavesTheJournalAsItWas) {
    // Each trigger defeats a simpler check. RAISE(IGNORE) drops the row without an error; deleting
    // all rows removes the new one after it was inserted; deleting the others leaves the new row
    // in place; the UPDATE keeps the row count; and the last one touches a different table.
    const std::vector<std::pair<const char*, QString>> triggers{
        {"ignoring inserts",
         "CREATE TRIGGER t BEFORE INSERT ON \"продажа\" WHEN NEW.\"Товар\" = 'т' BEGIN SELECT RAISE(IGNORE); "
         "END"},
        {"deleting rows", "CREATE TRIGGER t AFTER INSERT ON \"продажа\" BEGIN DELETE FROM \"продажа\"; END"},
        {"deleting the other rows",
         "CREATE TRIGGER t AFTER INSERT ON \"продажа\" BEGIN DELETE FROM \"продажа\" WHERE \"Код\" <> "
         "NEW.\"Код\"; END"},
        {"changing the other rows",
         "CREATE TRIGGER t AFTER INSERT ON \"продажа\" BEGIN UPDATE \"продажа\" SET \"Количество\" = 0; END"},
        {"deleting the receipts",
         "CREATE TRIGGER t AFTER INSERT ON \"продажа\" BEGIN DELETE FROM \"приход\"; END"},
    };
    for (const auto& [name, trigger] : triggers) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QFile::remove(Path(kJournalFileName)));
        // The journal is filled, unlike in SetUp, because triggers that delete or change other
        // rows need rows to work on.
        CreateFixtureJournal(Path(kJournalFileName), FixtureReceipts(), FixtureSales());
        ChangeJournal(Path(kJournalFileName), trigger);
        // Taken after the trigger is in place and before the recording, and read through separate
        // connections, so the comparison below shows what is in the file.
        const std::vector<QStringList> receipts = StoredRows(kReceiptsTable);
        const std::vector<QStringList> sales = StoredRows(kSalesTable);
        auto table = OpenSales();
        Recorder().shown.clear();
        RecordMovement(table.get(), kSale);
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(Recorder().shown[0].text, "Error");
        EXPECT_EQ(StoredRows(kSalesTable), sales);
        EXPECT_EQ(StoredRows(kReceiptsTable), receipts);
        // The open table must also be back to the six fixture sales, with no trace of the row that
        // was undone.
        EXPECT_EQ(table->RecordCount(), static_cast<int>(FixtureSales().size()));
    }
}

TEST_F(OtherProgramsTest, ATriggerThatOnlyAddsRowsElsewhereLetsTheRecordingThrough) {
    // This trigger changes no row that was there before, which sets it apart from those refused
    // above.
    ChangeJournal(Path(kJournalFileName),
                  "CREATE TABLE \"журнал изменений\" (\"Товар\"); "
                  "CREATE TRIGGER t AFTER INSERT ON \"продажа\" BEGIN "
                  "INSERT INTO \"журнал изменений\" VALUES (NEW.\"Товар\"); END");
    const std::vector<QStringList> before = StoredRows(kSalesTable);
    auto table = OpenSales();
    Recorder().shown.clear();
    RecordMovement(table.get(), kSale);
    EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.front().text.toStdString();
    EXPECT_EQ(StoredRows(kSalesTable).size(), before.size() + 1);
    RawJournal raw(Path(kJournalFileName));
    // One row means that the INSERT ran once and was not repeated after a first try.
    EXPECT_EQ(raw.Scalar("SELECT count(*) FROM \"журнал изменений\""), "1");
}

TEST_F(OtherProgramsTest, AViewInPlaceOfAJournalTableIsRefusedByName) {
    // The view has the journal's columns and its INSTEAD OF trigger accepts inserts, so SQLite
    // alone would let the program both read and record. The row would then land in "другая" with
    // nothing but its goods.
    ChangeJournal(Path(kJournalFileName),
                  "CREATE TABLE \"другая\" (\"Код\" INTEGER PRIMARY KEY, \"Товар\", \"Артикул\", \"Цена\", "
                  "\"Количество\", \"Размер\", \"Дата\"); DROP TABLE \"продажа\"; "
                  "CREATE VIEW \"продажа\" AS SELECT * FROM \"другая\"; "
                  "CREATE TRIGGER v INSTEAD OF INSERT ON \"продажа\" BEGIN "
                  "INSERT INTO \"другая\" (\"Товар\") VALUES (NEW.\"Товар\"); END");
    TADOTable sales;
    sales.SetConnectionString(kConnectionString);
    sales.SetTableName(kSalesTable);
    try {
        sales.Open();
        ADD_FAILURE() << "a view opened as the sales table";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("«продажа» — это представление")) << e.Message().toStdString();
    }
    // The table is still closed after the refusal, and the recording must not find a way round it:
    // one message is shown and the table behind the view stays empty.
    RecordMovement(&sales, kSale);
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].text, "Error");
    RawJournal raw(Path(kJournalFileName));
    EXPECT_EQ(raw.Scalar("SELECT count(*) FROM \"другая\""), "0");
}
