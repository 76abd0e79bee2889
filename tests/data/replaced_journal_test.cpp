// Another file put in the journal's place while a table is open (a restore, a copy or a move over
// it): the table takes the new file at its next use instead of failing every use.

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "data/dataerrors.h"
#include "data/dataset.h"
#include "journal_fixture.h"

namespace {

void AddReceipt(TDataSet& table, const QString& goods) {
    table.Append();
    table.FieldByName("Товар")->SetAsString(goods);
    table.Post();
}

}  // namespace

class ReplacedJournal : public JournalTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_OPEN_FILES_ARE_REPLACEABLE();
        JournalTest::SetUp();
    }
    // A second journal of the same make with its own rows, moved over db.mdb.
    void ReplaceJournal(const QStringList& goods, const QStringList& schema = ReceiptsSchema()) {
        CreateJournal(schema, "other.mdb");
        {
            RawJournal raw(Path("other.mdb"));
            for (const QString& g : goods)
                raw.Exec(QStringLiteral("INSERT INTO \"приход\" (\"Товар\") VALUES ('%1')").arg(g));
        }
        ASSERT_EQ(std::rename("other.mdb", "db.mdb"), 0);
    }
};

TEST_F(ReplacedJournal, RefreshAndWritesTakeTheFileNowInPlace) {
    CreateJournal();
    auto table = OpenTable();
    AddReceipt(*table, "старый");
    ReplaceJournal({"новый-1", "новый-2"});

    table->Refresh();
    EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), QStringList({"новый-1", "новый-2"}));
    AddReceipt(*table, "после замены");
    table->Refresh();
    EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), QStringList({"новый-1", "новый-2", "после замены"}));
    RawJournal raw(Path("db.mdb"));
    EXPECT_EQ(raw.Column("SELECT \"Товар\" FROM \"приход\" ORDER BY \"Код\""),
              QStringList({"новый-1", "новый-2", "после замены"}));
}

TEST_F(ReplacedJournal, AWriteCheckTakesTheNewFileToo) {
    CreateJournal();
    auto table = OpenTable();
    AddReceipt(*table, "старый");
    ReplaceJournal({"новый"});

    table->CheckWritable();
    AddReceipt(*table, "записан");
    RawJournal raw(Path("db.mdb"));
    EXPECT_EQ(raw.Column("SELECT \"Товар\" FROM \"приход\" ORDER BY \"Код\""),
              QStringList({"новый", "записан"}));
}

TEST_F(ReplacedJournal, OtherColumnsCloseTheTableUntilItsNextOpening) {
    CreateJournal();
    auto table = OpenTable();
    ReplaceJournal({"новый"}, {"CREATE TABLE \"приход\" (\"Код\" INTEGER PRIMARY KEY, \"Товар\" TEXT)"});
    try {
        table->Refresh();
        ADD_FAILURE() << "the table went on with the old columns";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("заменён") && e.Message().contains("db.mdb"))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(table->Active());
    EXPECT_TRUE(table->OpenFailed());
    table->Open();
    EXPECT_EQ(table->FieldCount(), 2);
    EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), QStringList({"новый"}));
}

// The old journal's log and index lie beside the new file under their names while the old file is
// open; the engine would read them into the new one.
TEST_F(ReplacedJournal, AFileMovedOverAWalJournalInUseIsReadWithoutTheOldLog) {
    CreateJournal();
    RawJournal(Path("db.mdb")).Exec("PRAGMA journal_mode=WAL");
    auto table = OpenTable();
    for (int i = 0; i < 20; ++i) AddReceipt(*table, QStringLiteral("старый-%1").arg(i));
    ASSERT_TRUE(QFileInfo::exists("db.mdb-wal"));
    ASSERT_EQ(std::rename("db.mdb", "kept.mdb"), 0);
    ReplaceJournal({"новый"});

    table->Refresh();
    EXPECT_EQ(ColumnThroughNavigation(*table, "Товар"), QStringList({"новый"}));
    table->CheckWritable();
    AddReceipt(*table, "после замены");
    table.reset();
    // The old file got its own rows back from its log, and no log of it is left anywhere.
    EXPECT_EQ(QDir().entryList({"*-wal", "*-shm"}, QDir::Files), QStringList());
    EXPECT_EQ(RawJournal(Path("kept.mdb")).Column("SELECT count(*) FROM \"приход\""), QStringList({"20"}));
    RawJournal raw(Path("db.mdb"));
    EXPECT_EQ(raw.Column("SELECT \"Товар\" FROM \"приход\" ORDER BY \"Код\""),
              QStringList({"новый", "после замены"}));
    EXPECT_EQ(raw.Column("PRAGMA integrity_check"), QStringList({"ok"}));
}

// Two tables of the old file: the second to take the new file must find the first one's log of it
// in place, not move it aside as if it were the old file's.
TEST_F(ReplacedJournal, TheSecondTableToTakeANewWalFileKeepsTheFirstOnesLog) {
    CreateJournal();
    RawJournal(Path("db.mdb")).Exec("PRAGMA journal_mode=WAL");
    auto first = OpenTable();
    auto second = OpenTable();
    AddReceipt(*first, "старый");
    CreateJournal(ReceiptsSchema(), "other.mdb");
    RawJournal(Path("other.mdb")).Exec("PRAGMA journal_mode=WAL");
    ASSERT_EQ(std::rename("other.mdb", "db.mdb"), 0);

    first->CheckWritable();
    AddReceipt(*first, "первая");
    second->CheckWritable();
    EXPECT_EQ(ColumnThroughNavigation(*second, "Товар"), QStringList({"первая"}));
    AddReceipt(*second, "вторая");
    first.reset();
    second.reset();
    EXPECT_EQ(QDir().entryList({"*-wal", "*-shm", "*.replaced-*"}, QDir::Files), QStringList());
    RawJournal raw(Path("db.mdb"));
    EXPECT_EQ(raw.Column("SELECT \"Товар\" FROM \"приход\" ORDER BY \"Код\""),
              QStringList({"первая", "вторая"}));
    EXPECT_EQ(raw.Column("PRAGMA integrity_check"), QStringList({"ok"}));
}

TEST_F(ReplacedJournal, ADeletedJournalSaysSoAtTheNextUse) {
    CreateJournal();
    auto table = OpenTable();
    ASSERT_EQ(std::remove("db.mdb"), 0);
    try {
        table->Refresh();
        ADD_FAILURE() << "a refresh of a deleted journal passed";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("не найден")) << e.Message().toStdString();
    }
}
