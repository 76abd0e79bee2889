/*
 * Drives an open table over a real SQLite journal and checks each step from several sides: the
 * table's own state, the rows met by moving through it, the text it gives a view, and what a
 * separate raw connection finds in the file. The raw connection also plays the other program,
 * adding, deleting or locking rows while the table is open, after which a refresh or a read has to
 * bring the two into agreement. Rows wait as pending until a post writes them, and many tests look
 * at the file on both sides of that moment. Larger tables are made with gaps in their ids, so that
 * a row number and an id cannot be mistaken for each other. Several tests also connect to the
 * signals and rebuild the row count from them alone, which shows whether a view could keep up.
 */
#include <sys/stat.h>
#include <QSignalSpy>

#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/field.h"
#include "journal_fixture.h"

namespace {

// Gives each test a fresh journal and the two readings that most checks compare: the goods stored
// in the file and the goods the table shows. The helpers that write or read the file open their
// own raw connection and drop it on return, so none of them leaves a lock or an unfinished
// transaction behind for the table under test.
class TableTest : public JournalTest {
protected:
    // The journal exists and is empty before a test body starts. A test that needs another schema,
    // or ids counted from 1 again, removes db.mdb and creates it anew before it opens its table.
    void SetUp() override {
        JournalTest::SetUp();
        CreateJournal();
    }
    // Adds one row per name in list order, so the engine's ids rise in the same order. The names
    // are pasted into the SQL text and must hold no single quote. An empty list is allowed and
    // commits nothing. Called after a table is open, it acts as another program writing to the
    // file.
    void Insert(const QStringList& goods) {
        RawJournal raw(Path("db.mdb"));
        // One transaction for the whole list: the rows become visible to other connections
        // together at COMMIT, not one by one.
        raw.Exec("BEGIN");
        for (const QString& g : goods)
            raw.Exec(QStringLiteral("INSERT INTO \"приход\" (\"Товар\") VALUES ('%1')").arg(g));
        raw.Exec("COMMIT");
    }
    // Reads through a new connection on every call, so the result holds committed rows and leaves
    // out what is still pending in a table. Rowid order is the order in which the table is
    // expected to show its rows.
    QStringList StoredGoods() {
        return RawJournal(Path("db.mdb")).Column("SELECT \"Товар\" FROM \"приход\" ORDER BY rowid");
    }
    // What a grid would show, read without moving.
    static QStringList Shown(TDataSet& ds, int column) {
        QStringList values;
        // The count is asked again on every pass because a read may find rows gone and shorten the
        // table. A count saved before the loop could run past the new end.
        for (int row = 0; row < ds.RecordCount(); ++row) values << ds.DisplayText(row, column);
        return values;
    }
    static int Goods(TDataSet& ds) { return ds.FieldByName("Товар")->Index(); }
    // A new journal whose receipts are `count` rows "g1".. with quantities 1.., then `change`.
    void FreshRows(int count, const QString& change = {}) {
        // Starting from a new file makes the id, the quantity and the number in the name agree:
        // with a count of 3 the rows are g1, g2 and g3 with ids and quantities 1, 2 and 3.
        // Conditions on the quantity therefore pick known ids until `change` moves them. Call it
        // before the table is opened, since it replaces the file.
        QFile::remove(Path("db.mdb"));
        CreateJournal();
        RawJournal raw(Path("db.mdb"));
        // The recursion gives 1 before it tests the limit, then goes on while i is below the
        // count. The count must be at least 1, as a count of 0 would still insert one row.
        raw.Exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO \"приход\" (\"Товар\", \"Количество\") SELECT 'g' || i, i FROM n")
                .arg(count));
        if (!change.isEmpty()) raw.Exec(change);
    }
};

}  // namespace

TEST_F(TableTest, OpensWithEveryColumnInOrderAndTheFirstRowCurrent) {
    Insert({"шапка", "шарф"});
    auto table = OpenTable();
    ASSERT_EQ(table->FieldCount(), 8);
    const QStringList names{"Код", "Товар", "Артикул", "Цена", "Количество", "Размеры", "Поставщик", "Дата"};
    const std::vector<TFieldType> types{TFieldType::ftInteger, TFieldType::ftText,    TFieldType::ftText,
                                        TFieldType::ftDecimal, TFieldType::ftInteger, TFieldType::ftText,
                                        TFieldType::ftText,    TFieldType::ftDate};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(table->Fields(i)->FieldName(), names[i]);
        EXPECT_EQ(table->Fields(i)->DataType(), types[i]);
    }
    EXPECT_EQ(table->RecordCount(), 2);
    // Row numbers count from 0, so the first of two rows is 0 and an appended third would be 2. A
    // table without rows has -1 as its current row, as later tests show.
    EXPECT_EQ(table->RecNo(), 0);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(table->CanModify());
    EXPECT_EQ(table->FieldByName("Код")->AsString(), "1");
    EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), QStringList({"шапка", "шарф"}));
}

TEST_F(TableTest, AppendGivesAPendingLastRowThatPostWritesOnce) {
    Insert({"шапка"});
    auto table = OpenTable();
    // The spies are attached after the opening, so they hold signals from the append and the edits
    // alone.
    QSignalSpy inserted(table.get(), &TDataSet::rowsInserted);
    QSignalSpy changed(table.get(), &TDataSet::recordChanged);

    table->Append();
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(table->RecNo(), 1);
    EXPECT_TRUE(table->IsPendingRow(1));
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries the first new row and the number of rows: one row at position 1, after
    // the single stored row. It comes at the append, before anything is written, so a view shows
    // the pending row at once.
    EXPECT_EQ(inserted[0], QVariantList({1, 1}));
    EXPECT_EQ(StoredGoods(), QStringList({"шапка"}));

    table->FieldByName("Товар")->SetAsString("шарф");
    table->FieldByName("Количество")->SetAsString("3");
    EXPECT_TRUE(table->Modified());
    EXPECT_EQ(table->DisplayText(1, Goods(*table)), "шарф");
    table->Post();
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(table->IsPendingRow(1));
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(table->RecNo(), 1);
    // The engine chooses the id while writing, and the post has to bring it back into the row.
    // With id 1 stored, the new row gets 2.
    EXPECT_EQ(table->FieldByName("Код")->AsString(), "2");
    EXPECT_EQ(changed.last()[0].toInt(), 1);

    // The table already counts the row it posted itself. A refresh that took it for a new row in
    // the file would make the count 3.
    table->Refresh();
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(StoredGoods(), QStringList({"шапка", "шарф"}));
    EXPECT_EQ(Shown(*table, Goods(*table)), QStringList({"шапка", "шарф"}));
}

TEST_F(TableTest, LeavingAPendingRowPostsItWhenModifiedAndDropsItOtherwise) {
    Insert({"шапка"});
    auto table = OpenTable();
    table->Append();
    table->Append();  // the untouched row goes, the new one takes its place
    EXPECT_EQ(table->RecordCount(), 2);
    table->FieldByName("Товар")->SetAsString("шарф");
    table->Append();  // the modified row is written first
    EXPECT_EQ(StoredGoods(), QStringList({"шапка", "шарф"}));
    EXPECT_EQ(table->RecordCount(), 3);
    table->FieldByName("Товар")->SetAsString("варежки");
    // Moving away finishes the pending row first. It was modified, so it is written and the file
    // has three rows before row 0 becomes current.
    table->SetRecNo(0);
    EXPECT_EQ(StoredGoods(), QStringList({"шапка", "шарф", "варежки"}));
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    // Here nothing was typed, so the same move drops the pending row: the count goes from 3 to 4
    // and back to 3, and the file keeps its three rows.
    table->Append();
    table->SetRecNo(0);
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(StoredGoods().size(), 3);
}

TEST_F(TableTest, EditCancelAndDeleteWorkOnTheCurrentRowOnly) {
    Insert({"шапка", "шарф", "варежки"});
    auto table = OpenTable();
    table->SetRecNo(1);
    // Setting a field while browsing starts the edit by itself, without a separate call. Cancel
    // then brings back the stored text, and the second try is posted to show that the cancelled
    // edit left nothing behind.
    table->FieldByName("Товар")->SetAsString("шарфик");
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    table->Cancel();
    EXPECT_EQ(table->FieldByName("Товар")->AsString(), "шарф");
    table->FieldByName("Товар")->SetAsString("шарфик");
    table->Post();
    EXPECT_EQ(StoredGoods(), QStringList({"шапка", "шарфик", "варежки"}));
    table->Delete();
    EXPECT_EQ(StoredGoods(), QStringList({"шапка", "варежки"}));
    EXPECT_EQ(table->RecordCount(), 2);
    // The row after the deleted one moves up into its number: row 1 was the scarf and is now the
    // mittens, which had been row 2.
    EXPECT_EQ(table->RecNo(), 1);
    EXPECT_EQ(table->FieldByName("Товар")->AsString(), "варежки");
    EXPECT_EQ(Shown(*table, Goods(*table)), QStringList({"шапка", "варежки"}));
}

TEST_F(TableTest, RefreshShowsAnotherConnectionsInsertAndDelete) {
    Insert({"a", "b", "c", "d"});
    auto table = OpenTable();
    EXPECT_EQ(Shown(*table, Goods(*table)), QStringList({"a", "b", "c", "d"}));
    {
        RawJournal other(Path("db.mdb"));
        other.Exec("DELETE FROM \"приход\" WHERE \"Товар\" IN ('b', 'c')");
        other.Exec("INSERT INTO \"приход\" (\"Товар\") VALUES ('e'), ('f')");
    }
    QSignalSpy removed(table.get(), &TDataSet::rowsRemoved);
    table->Refresh();
    // The walk over all rows comes before the count is compared, because a deletion made elsewhere
    // may come to light only when the rows around it are read.
    EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), StoredGoods());
    EXPECT_EQ(table->RecordCount(), 4);
    int removedRows = 0;
    // Removals may arrive in one signal or in several, depending on how they are found, so the
    // test adds up the second argument, the number of rows. One signal for both b and c and two
    // signals for one row each both give 2.
    for (const QList<QVariant>& signal : removed) removedRows += signal.at(1).toInt();
    EXPECT_EQ(removedRows, 2);
    EXPECT_EQ(Shown(*table, Goods(*table)), QStringList({"a", "d", "e", "f"}));
}

// Two windows on one file: each table sees the other's rows after Refresh, and its own posts
// land in the right place of its keyset right after the other's commit.
TEST_F(TableTest, TwoTablesOnOneFileStayInStep) {
    auto first = OpenTable();
    auto second = OpenTable();
    // The tables take turns, so every post except the very first lands after a row the other table
    // has just committed. Ids 1 to 6 go to A-0, B-0, A-1, B-1, A-2 and B-2, and each table has to
    // place its own row after the other's although it has not refreshed since.
    for (int round = 0; round < 3; ++round) {
        for (TADOTable* t : {first.get(), second.get()}) {
            t->Append();
            t->FieldByName("Товар")->SetAsString(
                QStringLiteral("%1-%2").arg(t == first.get() ? "A" : "B").arg(round));
            t->Post();
            t->Refresh();
        }
    }
    // The second table wrote last and refreshed right after it, while the first has not yet heard
    // of B-2. Without this refresh the first would show five rows.
    first->Refresh();
    const QStringList expected{"A-0", "B-0", "A-1", "B-1", "A-2", "B-2"};
    EXPECT_EQ(StoredGoods(), expected);
    EXPECT_EQ(Shown(*first, Goods(*first)), expected);
    EXPECT_EQ(Shown(*second, Goods(*second)), expected);
    EXPECT_EQ(ColumnThroughNavigation(*second, "Код"), QStringList({"1", "2", "3", "4", "5", "6"}));
}

// More rows than the row cache holds, with deletions elsewhere spread over many pages: reading
// everything (twice, so evicted pages are fetched again) shows exactly what the file holds.
TEST_F(TableTest, LargeTableReadsRightAfterDeletionsElsewhere) {
    {
        RawJournal raw(Path("db.mdb"));
        raw.Exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO \"приход\" (\"Товар\", \"Количество\") SELECT 'g' || i, i FROM n");
    }
    auto table = OpenTable();
    ASSERT_EQ(table->RecordCount(), 20000);
    EXPECT_EQ(table->DisplayText(19999, Goods(*table)), "g20000");
    // Twenty multiples of 997 lie below 20000, the largest being 19940, and the last row goes as
    // well, so 21 rows are deleted and 19979 remain. Removing id 20000 leaves 19999 as the
    // highest, which is why the row appended below gets 20000 again.
    RawJournal(Path("db.mdb"))
        .Exec("DELETE FROM \"приход\" WHERE \"Количество\" % 997 = 0 OR \"Количество\" = 20000");
    table->Refresh();
    const QStringList stored = StoredGoods();
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), stored);
    EXPECT_EQ(table->RecordCount(), stored.size());
    table->Append();
    table->FieldByName("Товар")->SetAsString("new");
    table->Post();
    EXPECT_EQ(table->DisplayText(table->RecordCount() - 1, Goods(*table)), "new");
    EXPECT_EQ(table->FieldByName("Код")->AsString(), "20000");  // the engine reuses the highest id
}

TEST_F(TableTest, RefusedPostKeepsTheRowPendingAndWritesNothing) {
    QFile::remove(Path("db.mdb"));
    // The name of the goods must now be filled in. The test leaves it out and sets just the price,
    // so the engine itself refuses the row at the post.
    CreateJournal(ReceiptsSchema(" NOT NULL"));
    auto table = OpenTable();
    table->Append();
    table->FieldByName("Цена")->SetAsString("12,5");
    // The bytes are taken after the append and the edit, just before the post. Comparing them
    // afterwards shows that a refused post leaves the file exactly as it was, not merely without a
    // new row.
    const QByteArray before = ReadBytes("db.mdb");
    try {
        table->Post();
        FAIL() << "posted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("NOT NULL constraint failed")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("«приход»")) << e.Message().toStdString();
    }
    EXPECT_EQ(ReadBytes("db.mdb"), before);
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_TRUE(table->IsPendingRow(0));
    EXPECT_EQ(table->FieldByName("Цена")->AsString(), "12,5");
    // A new append has to post the modified pending row first, so it meets the same refusal. No
    // second pending row may appear: the count stays 1, and the price typed earlier is still there
    // to be posted once the goods are filled in.
    EXPECT_THROW(table->Append(), EDatabaseError);  // finishing the modified row fails again
    EXPECT_EQ(table->RecordCount(), 1);

    table->FieldByName("Товар")->SetAsString("шапка");
    table->Post();
    EXPECT_EQ(StoredGoods(), QStringList({"шапка"}));
    EXPECT_EQ(RawJournal(Path("db.mdb")).Scalar("SELECT \"Цена\" FROM \"приход\""), "12.5");
}

TEST_F(TableTest, ReadOnlyFileOpensButRefusesThePost) {
    Insert({"шапка"});
    // The rows have to be inserted before the file loses its write permission. Opening, reading
    // and appending still work after that, as a pending row lives in the table and not in the
    // file; the refusal comes at the post.
    ASSERT_EQ(chmod(QFile::encodeName(Path("db.mdb")).constData(), 0444), 0);
    const QByteArray before = ReadBytes("db.mdb");
    auto table = OpenTable();
    EXPECT_EQ(table->FieldByName("Товар")->AsString(), "шапка");
    table->Append();
    table->FieldByName("Товар")->SetAsString("шарф");
    try {
        table->Post();
        FAIL() << "posted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("только для чтения")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("«db.mdb»")) << e.Message().toStdString();
    }
    EXPECT_TRUE(table->IsPendingRow(1));
    EXPECT_EQ(ReadBytes("db.mdb"), before);
}

TEST_F(TableTest, AJournalLockedByAnotherProgramFailsWithAClearMessage) {
    auto table = OpenTable();
    RawJournal other(Path("db.mdb"));
    // The exclusive transaction keeps other connections from writing until the rollback. The table
    // was opened beforehand, and the append and the edit do not touch the file, so the post is the
    // first step to meet the lock.
    other.Exec("BEGIN EXCLUSIVE");
    table->Append();
    table->FieldByName("Товар")->SetAsString("шапка");
    try {
        table->Post();
        FAIL() << "posted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("заблокирован другой программой")) << e.Message().toStdString();
    }
    other.Exec("ROLLBACK");
    EXPECT_TRUE(table->IsPendingRow(0));
    // The refused row is still pending with its text, so once the lock is gone a second post
    // writes it without anything being typed again.
    table->Post();
    EXPECT_EQ(StoredGoods(), QStringList({"шапка"}));
}

TEST_F(TableTest, AClosedTableRefusesEveryOperationByName) {
    // Built by hand and left closed, with the connection and table name set, so that the message
    // has a name to give. Each operation must raise the database error that names the table, and
    // the loop goes on to the next one after a failure.
    TADOTable table;
    table.SetConnectionString(kJetConnection);
    table.SetTableName("приход");
    for (auto op :
         std::vector<std::function<void()>>{[&] { table.Append(); }, [&] { table.Post(); },
                                            [&] { table.Refresh(); }, [&] { table.FieldByName("Товар"); }}) {
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains("«приход»")) << e.Message().toStdString();
        }
    }
}

// A view that knows only the notifications keeps the same row count and current row as the table.
TEST_F(TableTest, NotificationsLetAViewFollowEveryChange) {
    Insert({"a", "b", "c"});
    // The table is built here instead of being opened by the fixture because the connections must
    // exist before Open: the view learns its first row count from the signals of the opening
    // itself.
    TADOTable table;
    table.SetConnectionString(kJetConnection);
    table.SetTableName("приход");
    int rows = 0;
    int current = -1;
    QObject::connect(&table, &TDataSet::activeChanged, [&] { rows = table.RecordCount(); });
    QObject::connect(&table, &TDataSet::dataSetChanged, [&] { rows = table.RecordCount(); });
    // Insertions and removals change the view's count by the amount signalled, while the two
    // signals above read it anew. A removal told twice or left out would leave the view off by
    // that many rows, and the next comparison would show it.
    QObject::connect(&table, &TDataSet::rowsInserted, [&](int, int count) { rows += count; });
    QObject::connect(&table, &TDataSet::rowsRemoved, [&](int, int count) { rows -= count; });
    QObject::connect(&table, &TDataSet::currentChanged, [&](int row) { current = row; });
    auto inStep = [&](const char* step) {
        EXPECT_EQ(rows, table.RecordCount()) << step;
        EXPECT_EQ(current, table.RecNo()) << step;
    };

    table.Open();
    inStep("open");
    table.Append();
    inStep("append");
    table.FieldByName("Товар")->SetAsString("d");
    table.Post();
    inStep("post");
    table.Append();
    table.Cancel();
    inStep("cancel");
    table.SetRecNo(1);
    table.Delete();
    inStep("delete");
    {
        RawJournal other(Path("db.mdb"));
        other.Exec("DELETE FROM \"приход\" WHERE \"Товар\" = 'a'");
        other.Exec("INSERT INTO \"приход\" (\"Товар\") VALUES ('e')");
    }
    table.Refresh();
    inStep("refresh");
    // The refresh may not have found every deletion yet. Reading all rows brings the rest to
    // light, and the view must be told of those removals just as it is of those a refresh finds.
    for (int row = 0; row < table.RecordCount(); ++row) table.DisplayText(row, 0);
    inStep("reading finds the deletion");
    EXPECT_EQ(ColumnThroughNavigation(table, "Товар"), StoredGoods());
    table.Close();
    EXPECT_EQ(rows, 0);
}

// A navigator re-reads Bof/Eof when it hears currentChanged, so the ends must already be in step
// then, also when the row itself does not move (Next on the last row) or the table empties.
TEST_F(TableTest, EveryMoveSignalsWithTheEndsAlreadyInStep) {
    Insert({"a", "b"});
    auto table = OpenTable();
    struct Seen {
        int row;
        bool bof, eof;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    // Records what the table answers while the signal is being delivered, not after the move has
    // returned. A table that set its end flags after signalling would be caught here with the old
    // ones.
    QObject::connect(table.get(), &TDataSet::currentChanged, [&](int) {
        seen.push_back({table->RecNo(), table->Bof(), table->Eof()});
    });
    // The steps run in order on one table of two rows, each starting where the last one stopped.
    // Next reaches row 1 without Eof; a second Next cannot move and sets it. Last sets Eof at
    // once, and Prior clears it. The first Delete brings b up to row 0, and the second leaves no
    // rows: -1 with both ends set.
    const struct {
        const char* step;
        std::function<void()> move;
        Seen expected;
    } steps[] = {
        {"Next", [&] { table->Next(); }, {1, false, false}},
        {"Next at the end", [&] { table->Next(); }, {1, false, true}},
        {"Prior", [&] { table->Prior(); }, {0, false, false}},
        {"Prior at the start", [&] { table->Prior(); }, {0, true, false}},
        {"Last", [&] { table->Last(); }, {1, false, true}},
        {"First", [&] { table->First(); }, {0, true, false}},
        {"Delete", [&] { table->Delete(); }, {0, false, false}},
        {"Delete the last row", [&] { table->Delete(); }, {-1, true, true}},
    };
    for (const auto& s : steps) {
        seen.clear();
        s.move();
        ASSERT_FALSE(seen.empty()) << s.step << ": no currentChanged";
        // A move may signal more than once, so the last signal is the one compared: a view that
        // re-reads at every signal ends with that state.
        EXPECT_TRUE(seen.back() == s.expected) << s.step << ": row " << seen.back().row << " bof "
                                               << seen.back().bof << " eof " << seen.back().eof;
    }
}

// A table opened with holes in its ids (rows deleted before it opened): every way of moving and
// reading shows exactly the rows the file holds, whatever order the holes are met in, and a view
// that follows the notifications keeps the table's row count.
TEST_F(TableTest, HolesLeftBeforeOpeningNeverShowAndTheEndsAreRealRows) {
    // The cases leave 11, 53, 4995 and 2 rows of the 5000. In the second, the 51 multiples of 97
    // stay together with rows 1 and 5000. In the last, both the first and the last id are gone, so
    // neither end of the id range is a real row.
    const struct {
        const char* name;
        const char* deleted;  // which of the 5000 rows are gone, by their quantity 1..5000
    } cases[] = {
        {"one large hole", "\"Количество\" BETWEEN 2 AND 4990"},
        {"most rows, spread", "\"Количество\" % 97 <> 0 AND \"Количество\" NOT IN (1, 5000)"},
        {"a few rows", "\"Количество\" IN (3, 64, 65, 2500, 4999)"},
        {"all but the ends' neighbours", "\"Количество\" NOT IN (2, 4999)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Path("db.mdb"));
        CreateJournal();
        {
            RawJournal raw(Path("db.mdb"));
            raw.Exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO \"приход\" (\"Товар\", \"Количество\") SELECT 'g' || i, i FROM n");
            raw.Exec(QStringLiteral("DELETE FROM \"приход\" WHERE %1").arg(c.deleted));
        }
        const QStringList stored = StoredGoods();
        // The row before the last is looked up by index below, which needs two rows at least.
        ASSERT_GE(stored.size(), 2);

        auto table = OpenTable();
        int rows = table->RecordCount();
        QObject::connect(table.get(), &TDataSet::dataSetChanged, [&] { rows = table->RecordCount(); });
        QObject::connect(table.get(), &TDataSet::rowsInserted, [&](int, int count) { rows += count; });
        QObject::connect(table.get(), &TDataSet::rowsRemoved, [&](int, int count) { rows -= count; });
        const auto goods = [&] { return table->FieldByName("Товар")->AsString(); };

        // The end is read first, before anything has walked through the holes. In the last case
        // the table has to land on g4999, as id 5000 does not exist, and Prior must then cross
        // almost the whole range to g2.
        table->Last();
        EXPECT_EQ(goods(), stored.back());
        EXPECT_TRUE(table->Eof());
        table->Prior();
        EXPECT_EQ(goods(), stored[stored.size() - 2]);
        EXPECT_FALSE(table->Eof());
        QStringList backwards;
        // Bof turns true when Prior is called on the first row, not on arriving there, so the
        // first row is collected before the loop ends. With g2 and g4999 the list grows to g4999,
        // then g2 and g4999, and the next Prior stops it.
        for (table->Last(); !table->Bof(); table->Prior()) backwards.prepend(goods());
        EXPECT_EQ(backwards, stored);
        EXPECT_EQ(goods(), stored.front());
        EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), stored);
        EXPECT_EQ(Shown(*table, Goods(*table)), stored);
        EXPECT_EQ(table->RecordCount(), stored.size());
        EXPECT_EQ(rows, table->RecordCount());
    }
}

// Holes met first by a view reading rows far from the current one: the current row stays on its
// own row, also while a pending row waits, which is then posted last.
TEST_F(TableTest, HolesFoundWhileReadingKeepTheCurrentRowAndThePendingOne) {
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "pending row" : "browsing");
        QFile::remove(Path("db.mdb"));
        CreateJournal();
        {
            RawJournal raw(Path("db.mdb"));
            raw.Exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO \"приход\" (\"Товар\", \"Количество\") SELECT 'g' || i, i FROM n");
            // Leaves ids 1 to 99 without 5, which is 98 rows, and 2901 to 3000, which is 100 rows.
            // One hole lies before the row made current below and the other after it.
            raw.Exec(
                "DELETE FROM \"приход\" WHERE \"Количество\" BETWEEN 100 AND 2900 OR \"Количество\" = 5");
        }
        auto table = OpenTable();
        // Row 10 is g12: rows count from 0, which takes off one, and id 5 is missing, which takes
        // off another.
        table->SetRecNo(10);
        ASSERT_EQ(table->FieldByName("Товар")->AsString(), "g12");
        if (pending) {
            table->Append();
            table->FieldByName("Товар")->SetAsString("new");
        }
        for (int row = 0; row < table->RecordCount(); ++row) table->DisplayText(row, Goods(*table));
        EXPECT_EQ(table->RecordCount(), 98 + 100 + (pending ? 1 : 0));
        if (pending) {
            // The pending row stands after all real rows. With 198 of them left its number must be
            // 198, although it was higher if the large hole was still counted when the row was
            // appended.
            EXPECT_EQ(table->RecNo(), 198);
            table->Post();
            EXPECT_EQ(table->RecNo(), 198);
            EXPECT_EQ(table->FieldByName("Товар")->AsString(), "new");
            table->Prior();
            EXPECT_EQ(table->FieldByName("Товар")->AsString(), "g3000");
        } else {
            EXPECT_EQ(table->RecNo(), 10);
            EXPECT_EQ(table->FieldByName("Товар")->AsString(), "g12");
        }
        EXPECT_EQ(Shown(*table, Goods(*table)), StoredGoods());
    }
}

// After another program's inserts and deletes the table's ids are exactly the file's rowids, in
// order: deletions at the start, in the middle and at the end, and inserts above the last id, also
// with explicit ids that leave a gap.
TEST_F(TableTest, RefreshRereadsTheFilesRowIdsExactly) {
    Insert({"a", "b", "c", "d", "e", "f", "g", "h"});
    auto table = OpenTable();
    const int id = table->FieldByName("Код")->Index();
    const auto ids = [&] {
        QStringList values;
        for (int row = 0; row < table->RecordCount(); ++row) values << table->DisplayText(row, id);
        return values;
    };
    const auto stored = [&] {
        return RawJournal(Path("db.mdb")).Column("SELECT rowid FROM \"приход\" ORDER BY rowid");
    };
    const char* changes[][2] = {
        {"the middle", "DELETE FROM \"приход\" WHERE \"Код\" IN (3, 4, 6)"},
        {"above the last id", "INSERT INTO \"приход\" (\"Товар\") VALUES ('i'), ('j')"},
        {"the first and last rows", "DELETE FROM \"приход\" WHERE \"Код\" IN (1, 10)"},
        {"a gap above the last id",
         "INSERT INTO \"приход\" (\"Код\", \"Товар\") VALUES (20, 'k'), (25, 'l')"},
        {"the middle and above at once",
         "DELETE FROM \"приход\" WHERE \"Код\" IN (7, 20); INSERT INTO \"приход\" (\"Товар\") VALUES ('m')"},
    };
    // The changes build on each other in one open table, so each refresh starts from the ids the
    // last one left. The table's own post comes before the other program's change, so the refresh
    // has to tell its own row from the foreign ones on both sides of it.
    for (const auto& change : changes) {
        SCOPED_TRACE(change[0]);
        // A row of our own first, which the ids read back must hold once.
        table->Append();
        table->FieldByName("Товар")->SetAsString(QStringLiteral("own %1").arg(change[0]));
        table->Post();
        RawJournal(Path("db.mdb")).Exec(change[1]);
        table->Refresh();
        EXPECT_EQ(ids(), stored());
        EXPECT_EQ(ColumnThroughNavigation(*table, "Код"), stored());
        EXPECT_EQ(table->RecordCount(), stored().size());
    }
    // The table's own rows get ids 9, 10, 13, 14 and 26: each is one above the highest id at that
    // moment, and the explicit 25 makes the last one jump. The other program's rows get 11, 12,
    // 20, 25 and 27, and the deletions take 3, 4, 6, then 1 and 10, then 7 and 20.
    EXPECT_EQ(stored(), QStringList({"2", "5", "8", "9", "11", "12", "13", "14", "25", "26", "27"}));
}

// Cancelling an inserted row puts back the row that was current, with neither end flagged unless
// the table is empty, wherever the row was inserted.
TEST_F(TableTest, CancelledInsertRestoresTheRowAndTheEnds) {
    const struct {
        const char* name;
        QStringList goods;
        std::function<void(TDataSet&)> before;
        bool append;
        int row;
    } cases[] = {
        {"insert at the first row", {"a", "b", "c"}, [](TDataSet& t) { t.First(); }, false, 0},
        {"insert in the middle", {"a", "b", "c"}, [](TDataSet& t) { t.SetRecNo(1); }, false, 1},
        {"insert at the last row", {"a", "b", "c"}, [](TDataSet& t) { t.Last(); }, false, 2},
        {"append after the last row", {"a", "b", "c"}, [](TDataSet& t) { t.Last(); }, true, 2},
        {"append after moving past the start", {"a", "b", "c"}, [](TDataSet& t) { t.Prior(); }, true, 0},
        {"insert in an empty table", {}, [](TDataSet&) {}, false, -1},
        {"append to an empty table", {}, [](TDataSet&) {}, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Path("db.mdb"));
        CreateJournal();
        Insert(c.goods);
        auto table = OpenTable();
        c.before(*table);
        // An empty table has no current row to remember, so the text is read just where a row
        // number of 0 or more is expected.
        const QString current = c.row < 0 ? QString() : table->FieldByName("Товар")->AsString();
        ASSERT_EQ(table->RecNo(), c.row);
        if (c.append)
            table->Append();
        else
            table->Insert();
        EXPECT_EQ(table->RecordCount(), c.goods.size() + 1);
        table->FieldByName("Товар")->SetAsString("new");
        table->Cancel();
        EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(table->RecordCount(), c.goods.size());
        EXPECT_EQ(table->RecNo(), c.row);
        // Both flags must be down after the cancel even if one was up before the insert, as after
        // Last or after Prior on the first row. With no rows left both are up.
        EXPECT_EQ(table->Bof(), c.goods.isEmpty());
        EXPECT_EQ(table->Eof(), c.goods.isEmpty());
        if (c.row >= 0) {
            EXPECT_EQ(table->FieldByName("Товар")->AsString(), current);
        }
        EXPECT_EQ(Shown(*table, Goods(*table)), c.goods);
        EXPECT_EQ(StoredGoods(), c.goods);
        // The ends answer again from where the row stands.
        if (!c.goods.isEmpty()) {
            // One step from the restored row shows that the table really stands there: from row 2
            // of three Next cannot move and sets Eof, while from row 0 or 1 it moves and leaves
            // Eof down.
            table->Next();
            EXPECT_EQ(table->Eof(), c.row == c.goods.size() - 1);
        }
    }
}

// Rows that another program gives explicit ids below the first id known, or in the gaps between
// the ids known, show after a refresh like rows added above the last one.
TEST_F(TableTest, RefreshShowsRowsAddedElsewhereBelowAndBetweenTheIdsKnown) {
    const struct {
        const char* name;
        const char* added;
    } cases[] = {
        {"below the first id", "INSERT INTO \"приход\" (\"Код\", \"Товар\") VALUES (1, 'low')"},
        {"below and above at once",
         "INSERT INTO \"приход\" (\"Код\", \"Товар\") VALUES (2, 'low'), (1000, 'high')"},
        {"in the gap after the first rows", "INSERT INTO \"приход\" (\"Код\", \"Товар\") VALUES (80, 'gap')"},
        {"in the gap and below",
         "INSERT INTO \"приход\" (\"Код\", \"Товар\") VALUES (99, 'gap'), (3, 'low')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids 10..73 and 100..163: a gap where the rows of one fetch end.
        FreshRows(163, "DELETE FROM \"приход\" WHERE \"Код\" < 10 OR \"Код\" BETWEEN 74 AND 99");
        auto table = OpenTable();
        // Every row is read before the other program writes, so the added ids fall below or
        // between rows the table has already seen and cannot simply be met on a first reading.
        ASSERT_EQ(ColumnThroughNavigation(*table, "Товар"), StoredGoods());
        RawJournal(Path("db.mdb")).Exec(c.added);
        table->Refresh();
        EXPECT_EQ(Shown(*table, Goods(*table)), StoredGoods());
        EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), StoredGoods());
        EXPECT_EQ(table->RecordCount(), StoredGoods().size());
    }
}

// A view painting its cells reads through ViewText: whatever the read finds gone or added
// elsewhere, the rows keep their number and order during the reads, and the data set tells of the
// change on the next turn of the event loop, with the current row still on its own row.
TEST_F(TableTest, AViewsReadsNeverChangeTheRowsAndTheChangeFollowsAfterwards) {
    const struct {
        const char* name;
        const char* change;
    } cases[] = {
        {"rows deleted", "DELETE FROM \"приход\" WHERE \"Количество\" IN (2, 3, 70, 150)"},
        {"a row added in a gap", "INSERT INTO \"приход\" (\"Код\", \"Товар\") VALUES (500, 'gap')"},
        {"both",
         "DELETE FROM \"приход\" WHERE \"Количество\" = 1; "
         "INSERT INTO \"приход\" (\"Код\", \"Товар\") VALUES (500, 'gap')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids 1 to 100 stay and the rest become 1101 to 1200, so an added id of 500 falls between
        // rows 99 and 100 while the quantities still run from 1 to 200.
        FreshRows(200, "UPDATE \"приход\" SET \"Код\" = \"Код\" + 1000 WHERE \"Код\" > 100");
        auto table = OpenTable();
        // Row 120 is g121, and the changes lie on both sides of it. Losing quantities 2, 3 and 70
        // moves it up by three, and the added row moves it down by one, so the test later compares
        // its text and not its number.
        table->SetRecNo(120);
        const QString current = table->FieldByName("Товар")->AsString();
        RawJournal(Path("db.mdb")).Exec(c.change);
        table->Refresh();
        // Taken after the refresh, which may already have changed the count. From here on the
        // view's number follows the signals alone.
        int rows = table->RecordCount();
        int told = 0;
        QObject::connect(table.get(), &TDataSet::rowsInserted,
                         [&](int, int count) { rows += count, ++told; });
        QObject::connect(table.get(), &TDataSet::rowsRemoved, [&](int, int count) { rows -= count, ++told; });
        QObject::connect(table.get(), &TDataSet::dataSetChanged,
                         [&] { rows = table->RecordCount(), ++told; });
        const int before = table->RecordCount();
        // The count is fixed before the loop, since these reads must not change it. Every row is
        // read, so whatever the refresh left unfound is met here while the table stays still.
        for (int row = 0; row < before; ++row) table->ViewText(row, Goods(*table), false);
        EXPECT_EQ(told, 0);
        EXPECT_EQ(table->RecordCount(), before);
        // The change waits for the event loop. Until the events are processed the table keeps its
        // old rows and sends nothing, which the two checks above rely on.
        QCoreApplication::processEvents();
        EXPECT_GT(told, 0);
        EXPECT_EQ(rows, table->RecordCount());
        EXPECT_EQ(Shown(*table, Goods(*table)).join(' ').toStdString(),
                  StoredGoods().join(' ').toStdString());
        EXPECT_EQ(table->FieldByName("Товар")->AsString(), current);
    }
}

// Text typed for a field waits in the edited row unconverted: the row shows it, and every action
// that ends or leaves the row converts it first; a text the field refuses stops that action, tells
// which field, and stays typed until the edit is cancelled.
TEST_F(TableTest, TypedTextIsConvertedWhenTheRowIsLeftAndARefusalStopsTheAction) {
    // The row expected after each action starts from row 1 of three. Append gives 3, the new
    // pending row; Post, Refresh and UpdateRecord stay on 1.
    const struct {
        const char* name;
        std::function<void(TDataSet&)> action;
        int rowAfter;
    } actions[] = {
        {"Post", [](TDataSet& t) { t.Post(); }, 1},
        {"Next", [](TDataSet& t) { t.Next(); }, 2},
        {"First", [](TDataSet& t) { t.First(); }, 0},
        {"Append", [](TDataSet& t) { t.Append(); }, 3},
        {"Refresh", [](TDataSet& t) { t.Refresh(); }, 1},
        {"UpdateRecord", [](TDataSet& t) { t.UpdateRecord(); }, 1},
    };
    for (const auto& a : actions) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(a.name) + (refused ? ", refused" : ""));
            FreshRows(3);
            auto table = OpenTable();
            const int quantity = table->FieldByName("Количество")->Index();
            table->SetRecNo(1);
            QSignalSpy refusals(table.get(), &TDataSet::typedTextRefused);
            // The zeros in front tell the two states apart: the row shows 0042 while the text
            // waits and 42 once it is converted. The other text is no number, so the integer field
            // refuses it.
            const QString text = refused ? "abc" : "0042";
            table->Fields(quantity)->SetTypedText(text);
            EXPECT_EQ(table->State(), TDataSetState::dsEdit);
            EXPECT_TRUE(table->Modified());
            EXPECT_TRUE(table->Fields(quantity)->HasTypedText());
            EXPECT_EQ(table->DisplayText(1, quantity), text);
            EXPECT_EQ(table->FieldByName("Количество")->AsString(), "2");  // not converted yet
            if (refused) {
                EXPECT_THROW(a.action(*table), EConvertError);
                // The refusal is told once, with the index of the field, so a view can lead the
                // user back to the cell. The row stays in edit with the typed text, and the cancel
                // below is what clears it.
                ASSERT_EQ(refusals.count(), 1);
                EXPECT_EQ(refusals[0][0].toInt(), quantity);
                EXPECT_EQ(table->State(), TDataSetState::dsEdit);
                EXPECT_EQ(table->RecNo(), 1);
                EXPECT_EQ(table->DisplayText(1, quantity), text);
                table->Cancel();
                EXPECT_FALSE(table->Fields(quantity)->HasTypedText());
                EXPECT_EQ(table->DisplayText(1, quantity), "2");
            } else {
                a.action(*table);
                EXPECT_EQ(refusals.count(), 0);
                EXPECT_EQ(table->RecNo(), a.rowAfter);
                EXPECT_FALSE(table->Fields(quantity)->HasTypedText());
                EXPECT_EQ(table->DisplayText(1, quantity), "42");
                // UpdateRecord converts the text but leaves the row in edit, so it is posted here
                // for the check of the file. Append has already written the edited row and left an
                // empty pending one, which is dropped.
                if (table->State() == TDataSetState::dsEdit) table->Post();
                if (table->State() == TDataSetState::dsInsert) table->Cancel();
            }
            EXPECT_EQ(
                RawJournal(Path("db.mdb")).Scalar("SELECT \"Количество\" FROM \"приход\" WHERE rowid = 2"),
                refused ? "2" : "42");
        }
    }
}

// Another program's row committed before one of ours, with a lower id than ours: reads that find
// something else changed meanwhile do not make the table take it as known, so the next refresh
// counts it at once.
TEST_F(TableTest, ARowAddedElsewhereBeforeOurOwnIsCountedByTheNextRefresh) {
    FreshRows(200);
    auto table = OpenTable();
    // The open table knows ids 1 to 200. This row takes 201 without its knowledge, and its own
    // post then gets 202, so an unknown row lies below the highest id it knows.
    Insert({"их"});
    table->Append();
    table->FieldByName("Товар")->SetAsString("наша");
    table->Post();
    RawJournal(Path("db.mdb")).Exec("DELETE FROM \"приход\" WHERE \"Количество\" = 5");
    table->First();  // reads the first rows, which finds the deletion
    table->Refresh();
    // 200 rows, one from each side and one deletion make 201. A table that took everything up to
    // its own id 202 as known would miss the other program's row and count 200.
    EXPECT_EQ(table->RecordCount(), StoredGoods().size());
    EXPECT_EQ(Shown(*table, Goods(*table)), StoredGoods());
}
