// What other programs leave in a journal: dates in other ISO forms, quantities that are text or
// past 32 bits, blanks around numbers, special files in place of the journal and locks held while
// the program reads and writes.

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <optional>
#include <vector>

#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/field.h"
#include "data/fieldvalues.h"
#include "data/journalconnection.h"
#include "journal_fixture.h"
#include "lock_holder.h"

namespace {

// Starts each test with an empty journal, to which rows are added as another program would add
// them, past the field conversions.
class JournalFormats : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        CreateJournal();
    }
    // One row with `date` as the stored "Дата" (SQL literal), inserted by another program.
    void InsertDate(RawJournal& raw, const QString& literal) {
        // The literal goes into the SQL as it stands, so the caller picks the stored type:
        // '2016-03-08' in quotes is text, while 20160308 is a number.
        raw.Exec(
            QStringLiteral("INSERT INTO \"приход\" (\"Товар\", \"Дата\") VALUES ('x', %1)").arg(literal));
    }
};

// Turns an absent day into words that no ISO date can equal, so both outcomes compare as plain
// text.
QString DayText(std::optional<QDate> day) {
    return day ? day->toString(Qt::ISODate) : QStringLiteral("no date");
}

}  // namespace

TEST(StoredDates, AnIsoDayWithOrWithoutATimeOfDayIsThatDayAndNothingElseIsADate) {
    // A time of day follows a blank or a T and needs hours and minutes; seconds, a fraction after
    // a point or comma, and a zone may follow. A fraction with no digits or a zone of one digit
    // spoils the whole text, and so does a trailing blank. The leap-year rows cover the century
    // rule: 2000 has a 29 February, 1900 has none.
    const struct {
        const char* stored;
        const char* day;
    } cases[] = {
        {"2016-03-08", "2016-03-08"},
        {"2016-03-08 10:00:00", "2016-03-08"},
        {"2016-03-08T10:00", "2016-03-08"},
        {"2016-03-08T23:59:59.999", "2016-03-08"},
        {"2016-03-08 10:00:00,5", "2016-03-08"},
        {"2016-03-08T10:00:00Z", "2016-03-08"},
        {"2016-03-08T10:00:00+03:00", "2016-03-08"},
        {"2016-03-08T10:00-0500", "2016-03-08"},
        {"2016-02-29", "2016-02-29"},
        {"2000-02-29", "2000-02-29"},
        {"1900-02-29", "no date"},
        {"2015-02-29", "no date"},
        {"2015-04-31", "no date"},
        {"2015-12-31", "2015-12-31"},
        {"0001-01-01", "0001-01-01"},
        {"9999-12-31 23:59", "9999-12-31"},
        {"0000-01-01", "no date"},
        {"2015-00-10", "no date"},
        {"2015-01-00", "no date"},
        {"2016-02-30", "no date"},
        {"2016-13-01", "no date"},
        {"08.03.2016", "no date"},
        {"2016-3-8", "no date"},
        {"2016-03-08 ", "no date"},
        {"2016-03-08x", "no date"},
        {"2016-03-080", "no date"},
        {"2016-03-08 25:00", "no date"},
        {"2016-03-08 10:60", "no date"},
        {"2016-03-08T10:00:00.", "no date"},
        {"2016-03-08T10:00:00+3", "no date"},
        {"", "no date"},
        {"завтра", "no date"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DayText(StoredDate(std::string_view(c.stored))), c.day) << c.stored;
        // The variant overload must agree with the one that reads the UTF-8 bytes.
        EXPECT_EQ(DayText(StoredDate(QVariant(QString::fromUtf8(c.stored)))), c.day) << c.stored;
        // The engine's per-row test gives the same answer without making the date.
        EXPECT_EQ(IsStoredDate(std::string_view(c.stored)), std::string_view(c.day) != "no date") << c.stored;
    }
    // A number is no date, even when its digits spell one.
    EXPECT_EQ(DayText(StoredDate(QVariant(qlonglong(20160308)))), "no date");
}

TEST_F(JournalFormats, DatesOtherProgramsStoredShowAsTheirDayOrAsStored) {
    {
        RawJournal raw(Path("db.mdb"));
        for (const char* literal : {"'2016-03-08'", "'2016-03-08 10:00:00'", "'2016-03-08T10:00:00.5+03:00'",
                                    "'8.3.2016'", "'2016-02-30'", "'2016-03-08 вечер'", "20160308", "NULL"})
            InsertDate(raw, literal);
    }
    auto table = OpenTable();
    // The first three rows name a day and are shown in the short format without their time. The
    // next four do not, so they appear exactly as stored rather than blank, which keeps bad data
    // visible to the user. Only the null shows as empty.
    EXPECT_EQ(ColumnThroughNavigation(*table, "Дата"),
              QStringList({"08.03.2016", "08.03.2016", "08.03.2016", "8.3.2016", "2016-02-30",
                           "2016-03-08 вечер", "20160308", ""}));
}

TEST_F(JournalFormats, ADateColumnDeclaredAsTextStillTakesAndShowsDates) {
    CreateDatabaseFile(
        Path("text.mdb"),
        {"CREATE TABLE \"приход\" (\"Код\" INTEGER PRIMARY KEY, \"Товар\" TEXT, \"Дата\" TEXT)"});
    const QString connection = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=text.mdb");
    TADOTable table;
    table.SetConnectionString(connection);
    table.SetTableName("приход");
    // The kind is set before Open. By its declaration the column would count as text, and
    // "23.12.2026" would then be stored as typed instead of as an ISO day.
    table.SetFieldKind("Дата", TFieldType::ftDate);
    table.Open();
    table.Append();
    table.FieldByName("Дата")->SetAsString("23.12.2026");
    table.Post();
    EXPECT_EQ(table.FieldByName("Дата")->AsString(), "23.12.2026");
    // The kind set by hand also brings the date check: a text that names no full date is refused,
    // as in a column declared DATE.
    EXPECT_THROW(table.FieldByName("Дата")->SetAsString("23 декабря"), EConvertError);
    table.Cancel();

    RawJournal raw(Path("text.mdb"));
    // The refused text has left no trace: the file holds the one posted day, in ISO form.
    EXPECT_EQ(raw.Column("SELECT \"Дата\" FROM \"приход\""), QStringList({"2026-12-23"}));
    raw.Exec("INSERT INTO \"приход\" (\"Дата\") VALUES ('2026-12-24 18:30')");

    TADOQuery query;
    query.SetConnectionString(connection);
    // The kind belongs to the data set and not to the file, so the query has to be told as well.
    query.SetFieldKind("Дата", TFieldType::ftDate);
    query.SQL()->Add("SELECT * FROM \"приход\" ORDER BY \"Код\"");
    query.Open();
    EXPECT_EQ(query.FieldByName("Дата")->DataType(), TFieldType::ftDate);
    EXPECT_EQ(ColumnThroughNavigation(query, "Дата"), QStringList({"23.12.2026", "24.12.2026"}));
}

TEST_F(JournalFormats, NumbersWithBlanksAroundAreNumbersAndBlanksInsideAreNot) {
    // Blanks and tabs around a number are dropped before it is read: "\t-3\t" is stored as integer
    // -3. A blank between digits is refused. A lone blank is refused too, while an empty text
    // means null.
    const struct {
        const char* quantity;
        const char* price;
        bool accepted;
        // The type and value are joined by a blank, and ifnull turns a null value into an empty
        // text, so a null reads "null " with the blank at its end.
        const char* storedQuantity;  // typeof and value, as the file holds them
        const char* storedPrice;
    } cases[] = {
        {" 5", "12,50 ", true, "integer 5", "real 12.5"},
        {"5 ", " 3.5", true, "integer 5", "real 3.5"},
        {"\t-3\t", "  7  ", true, "integer -3", "integer 7"},
        {"1 2", "1", false, "", ""},
        {"1", "1 2,5", false, "", ""},
        {" ", "1", false, "", ""},
        {"", "", true, "null ", "null "},
    };
    // One table serves all the cases, so a refused case has to cancel its pending row before the
    // next Append.
    auto table = OpenTable();
    for (const auto& c : cases) {
        table->Append();
        bool accepted = true;
        try {
            table->FieldByName("Количество")->SetAsString(QString::fromUtf8(c.quantity));
            table->FieldByName("Цена")->SetAsString(QString::fromUtf8(c.price));
            table->FieldByName("Товар")->SetAsString("t");
            table->Post();
        } catch (const EConvertError& e) {
            accepted = false;
            EXPECT_TRUE(e.Message().contains("не подходит полю")) << e.Message().toStdString();
            table->Cancel();
        }
        EXPECT_EQ(accepted, c.accepted) << c.quantity << " / " << c.price;
        // The file is compared only when the row was both accepted and expected to be. A mismatch
        // has already been reported by the line above, and a refused case has no stored values to
        // compare.
        if (!accepted || !c.accepted) continue;
        RawJournal raw(Path("db.mdb"));
        // Keys rise with each insert, so the highest one belongs to the row just posted.
        EXPECT_EQ(
            raw.Scalar("SELECT typeof(\"Количество\") || ' ' || ifnull(\"Количество\", '') FROM \"приход\" "
                       "ORDER BY \"Код\" DESC LIMIT 1"),
            c.storedQuantity);
        EXPECT_EQ(raw.Scalar("SELECT typeof(\"Цена\") || ' ' || ifnull(\"Цена\", '') FROM \"приход\" "
                             "ORDER BY \"Код\" DESC LIMIT 1"),
                  c.storedPrice);
    }
}

TEST_F(JournalFormats, WholeNumberTellsWhatASumCounts) {
    // Null and empty text count as 0, and a real counts only if it is whole and within 64 bits, so
    // 4.0 gives 4 but 4.5 and 1e300 give nothing. Texts reach down to the lowest 64-bit number,
    // while one past the highest is refused. Bytes are never a number, even when they spell a
    // digit.
    const struct {
        QVariant value;
        std::optional<qint64> whole;
    } cases[] = {
        {QVariant(), 0},
        {QVariant(qlonglong(-7)), -7},
        {QVariant(4.0), 4},
        {QVariant(4.5), std::nullopt},
        {QVariant(1e300), std::nullopt},
        {QVariant(QString(" 12 ")), 12},
        {QVariant(QString("-9223372036854775808")), std::numeric_limits<qint64>::min()},
        {QVariant(QString("9223372036854775808")), std::nullopt},
        {QVariant(QString("1e3")), std::nullopt},
        {QVariant(QString("")), 0},
        {QVariant(QByteArray("5")), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WholeNumber(c.value), c.whole) << c.value.toString().toStdString();
}

// Each case puts something at a path, then opens it as a table and, if it should be refused, runs
// the tool's check on it too. Outside Windows a 60-second alarm ends the process should an open
// hang, and it is cancelled once the cases are done.
TEST_F(JournalFormats, OnlyARegularFileIsOpenedAsTheJournal) {
    const QString good = Path("db.mdb");
    struct Case {
        const char* name;
        // Returns nothing because the ASSERT macros inside leave the function with a plain return.
        // A failed one therefore ends only the lambda, not the test.
        std::function<void(const QString&)> make;
        const char* what;  // part of the message; empty: opens
        QString file;      // empty: a name of the case's own
    };
    std::vector<Case> cases = {
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }, "папка", {}},
    };
#ifdef _WIN32
    // Windows' devices have names of their own in every folder, whatever follows the dot.
    cases.push_back({"device", [](const QString&) {}, "символьное устройство", QStringLiteral("nul.mdb")});
#else
    // A FIFO opened for reading the ordinary way would wait for a writer for ever.
    ::alarm(60);
    cases.push_back({"fifo",
                     [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); },
                     "именованный канал (FIFO)",
                     {}});
    // Creating a device node takes special rights, so a link to an existing device stands in. The
    // check has to look through the link at what it points to.
    cases.push_back({"device",
                     [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); },
                     "символьное устройство",
                     {}});
    cases.push_back({"socket",
                     [](const QString& p) {
                         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                         // The zeroed structure also supplies the end of the path, since the copy
                         // below takes the name's bytes without their terminator.
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         const QByteArray name = QFile::encodeName(p);
                         std::memcpy(address.sun_path, name.constData(),
                                     std::min<std::size_t>(name.size(), 100));
                         // Binding is what creates the socket's entry in the folder, and the entry
                         // stays after the descriptor is closed.
                         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                         ::close(fd);
                     },
                     "сокет",
                     {}});
    // Symbolic links are for administrators on Windows.
    cases.push_back(
        {"symlink to the journal", [&](const QString& p) { ASSERT_TRUE(QFile::link(good, p)); }, "", {}});
#endif
    for (const Case& c : cases) {
        // The distance from the start of the vector is the case's index, giving j0.mdb, j1.mdb and
        // so on. It works because c refers to the element itself and is not a copy.
        const QString path =
            Path(c.file.isEmpty() ? QStringLiteral("j%1.mdb").arg(&c - cases.data()) : c.file);
        c.make(path);
        TADOTable table;
        table.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
        table.SetTableName("приход");
        try {
            table.Open();
            // Reached only when Open succeeded, which is right just for a case with an empty
            // message part.
            EXPECT_STREQ(c.what, "") << c.name << " opened";
        } catch (const EDatabaseError& e) {
            // Every string contains the empty one, so the second test is needed to catch an error
            // in a case that should have opened. The message must also name the path.
            EXPECT_TRUE(e.Message().contains(c.what) && !QString(c.what).isEmpty() &&
                        e.Message().contains(path))
                << c.name << ": " << e.Message().toStdString();
        }
        // The tool's check gives the very message the program gives.
        if (*c.what) {
            try {
                CheckJournalFile(path);
                ADD_FAILURE() << c.name << " passed the check";
            } catch (const EDatabaseError& e) {
                EXPECT_TRUE(e.Message().contains(c.what)) << e.Message().toStdString();
            }
        }
    }
#ifndef _WIN32
    ::alarm(0);
#endif
}

// ---- another program holding the journal

class JournalLocks : public JournalTest {
protected:
    // Fills the journal with 300 rows in which key, quantity and the number in "т1" to "т300"
    // agree. The tests below count rows from zero, so row 200 shows "т201".
    void SetUp() override {
        JournalTest::SetUp();
        SetJournalLockTimeout(300);
        CreateJournal();
        RawJournal raw(Path("db.mdb"));
        // One transaction for all the inserts spares a commit for each row.
        raw.Exec("BEGIN");
        for (int i = 1; i <= 300; ++i)
            raw.Exec(QStringLiteral("INSERT INTO \"приход\" (\"Товар\", \"Количество\") VALUES ('т%1', %1)")
                         .arg(i));
        raw.Exec("COMMIT");
    }
    void TearDown() override {
        // The timeout is not tied to any table, so the short one set for these tests is replaced
        // before other tests run.
        SetJournalLockTimeout(2000);
        JournalTest::TearDown();
    }
    // A new user action: the next lock met starts a wait of its own.
    static void NextAction() { SetJournalLockTimeout(300); }

    // Runs `action`, which must fail for the lock; returns how many lock waits it began.
    static int WaitsOfFailing(const std::function<void()>& action, const char* what) {
        // Without this the wait of an earlier action could still count, the new lock would fail at
        // once and the difference below would be 0.
        NextAction();
        const int before = JournalLockWaits();
        try {
            action();
            // FAIL cannot be used in a function that returns a value. This records the failure and
            // still lets the count be returned.
            ADD_FAILURE() << what << " did not fail";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains("заблокирован другой программой"))
                << what << ": " << e.Message().toStdString();
        }
        return JournalLockWaits() - before;
    }
};

TEST_F(JournalLocks, UnderAnExclusiveLockEachActionWaitsOnceAndABurstOfReadsDoesNotWaitAgain) {
    auto table = OpenTable();
    // Read before the lock is taken, so the table is known to work and the failures that follow
    // come from the lock.
    EXPECT_EQ(table->DisplayText(0, 1), "т1");
    LockHolder other(Path("db.mdb"), "BEGIN EXCLUSIVE");
    ASSERT_TRUE(other.Held());

    EXPECT_EQ(WaitsOfFailing([&] { table->DisplayText(200, 1); }, "reading a row"), 1);
    // The reads of one screen right after it: each fails at once.
    const int before = JournalLockWaits();
    // Reads rows 100, 164, 228 and 292 without starting a new action. Each must throw, and the
    // wait counter must not move, or a screen of rows would freeze the program once per read.
    for (int row = 100; row < 300; row += 64) EXPECT_THROW(table->DisplayText(row, 1), EDatabaseError);
    EXPECT_EQ(JournalLockWaits(), before);

    EXPECT_EQ(WaitsOfFailing([&] { table->Last(); }, "the last row"), 1);
    EXPECT_EQ(WaitsOfFailing(
                  [&] {
                      TADOQuery q;
                      q.SetConnectionString(kJetConnection);
                      q.SQL()->Add("SELECT * FROM \"приход\" WHERE \"Товар\" = 'т5'");
                      q.Open();
                  },
                  "a search"),
              1);
    EXPECT_EQ(WaitsOfFailing([&] { table->CheckWritable(); }, "the recording's check"), 1);

    other.Release(false);
    // The same table serves the row as soon as the lock is gone, without being reopened or
    // refreshed.
    EXPECT_EQ(table->DisplayText(200, 1), "т201");
    table->CheckWritable();
}

TEST_F(JournalLocks, UnderAWriteLockReadsGoOnAndTheOthersRowsComeWithTheNextRefresh) {
    auto table = OpenTable();
    // An immediate transaction bars other writers but not readers. It removes 10 rows and adds 50
    // and stays uncommitted for now, so the table must go on seeing the old 300.
    LockHolder other(Path("db.mdb"),
                     "BEGIN IMMEDIATE; DELETE FROM \"приход\" WHERE \"Код\" <= 10; "
                     "INSERT INTO \"приход\" (\"Товар\") SELECT 'новый' FROM \"приход\" LIMIT 50");
    ASSERT_TRUE(other.Held());
    const int before = JournalLockWaits();
    EXPECT_EQ(table->DisplayText(250, 1), "т251");
    EXPECT_EQ(JournalLockWaits(), before);

    table->Append();
    table->FieldByName("Товар")->SetAsString("наш");
    EXPECT_EQ(WaitsOfFailing([&] { table->Post(); }, "a post"), 1);
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);  // the refused row stays pending
    table->Cancel();
    table->Refresh();
    // The refresh itself succeeds under the write lock, but the other program's changes are not
    // committed yet and must not show.
    EXPECT_EQ(table->RecordCount(), 300);

    other.Release(true);
    table->Refresh();
    const QStringList goods = ColumnThroughNavigation(*table, "Товар");
    // After the commit the count is 300 - 10 + 50 = 340. Keys 1 to 10 are gone, so the first row
    // is now "т11".
    EXPECT_EQ(goods.size(), 340);
    EXPECT_EQ(goods.first(), "т11");
    EXPECT_EQ(goods.count("новый"), 50);
    EXPECT_EQ(table->RecordCount(), 340);
}

// A refresh cut short by a lock must not note the file's changes as already taken in, or the next
// refresh would skip the two new rows.
TEST_F(JournalLocks, ARefreshThatMeetsALockLeavesTheOthersRowsToTheNextOne) {
    auto table = OpenTable();
    {
        RawJournal raw(Path("db.mdb"));
        raw.Exec("INSERT INTO \"приход\" (\"Товар\") VALUES ('после'), ('ещё')");
    }
    {
        LockHolder other(Path("db.mdb"), "BEGIN EXCLUSIVE");
        ASSERT_TRUE(other.Held());
        NextAction();
        // Whether this refresh throws is left open. What counts is the state it leaves behind,
        // which the refresh after the lock checks.
        try {
            table->Refresh();
        } catch (const EDatabaseError&) {
            // the lock may meet either the version check or the read of the new ids
        }
    }
    table->Refresh();
    // The 300 rows from the set-up and the two added after the table was opened.
    EXPECT_EQ(table->RecordCount(), 302);
    table->Last();
    EXPECT_EQ(table->FieldByName("Товар")->AsString(), "ещё");
}

TEST_F(JournalLocks, ATableThatCouldNotOpenSaysItOpensLaterAndDoes) {
    const struct {
        const char* name;
        bool lock;  // else the file is missing until later
    } cases[] = {{"locked", true}, {"missing", false}};
    for (const auto& c : cases) {
        // Optional, so the lock can outlive the branch that takes it and be dropped by reset later
        // in the same pass.
        std::optional<LockHolder> other;
        if (c.lock)
            other.emplace(Path("db.mdb"), "BEGIN EXCLUSIVE");
        else
            ASSERT_TRUE(QFile::rename(Path("db.mdb"), Path("away.mdb")));
        NextAction();
        TADOTable table;
        table.SetConnectionString(kJetConnection);
        table.SetTableName("приход");
        try {
            table.Open();
            ADD_FAILURE() << c.name << ": opened";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains("откроется сама при следующем обращении"))
                << e.Message().toStdString();
            // The message must not ask the user to repeat the action, because the table promises
            // to open by itself.
            EXPECT_FALSE(e.Message().contains("повторите позже")) << e.Message().toStdString();
        }
        EXPECT_TRUE(table.OpenFailed()) << c.name;
        if (c.lock)
            other.reset();
        else
            ASSERT_TRUE(QFile::rename(Path("away.mdb"), Path("db.mdb")));
        // The same object is opened again with no new settings, so a failed Open must keep the
        // connection string and table name and clear the failure mark once it succeeds.
        table.Open();
        EXPECT_FALSE(table.OpenFailed());
        EXPECT_EQ(table.RecordCount(), 300) << c.name;
    }
    // A damaged file is no reason to wait, but the table is tried again all the same.
    TADOTable other;
    other.SetConnectionString(kJetConnection);
    other.SetTableName("нет такой");
    EXPECT_THROW(other.Open(), EDatabaseError);
    // A table name the journal lacks sets the same mark, though no lock or absent file is
    // involved.
    EXPECT_TRUE(other.OpenFailed());
}
