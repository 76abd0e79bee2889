// How the journal tool and the program tell a server journal from a file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <string>

#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/rawjournal.h"
#include "common/testing.h"
#include "data/adotable.h"
#include "helpers.h"

namespace {

// `server` is the answer expected of IsServerJournalName for `given`: true for a connection
// string, false for a file path.
struct NameCase {
    const char* given;
    bool server;
};

TEST(ServerJournalName, ConnectionStringsAreToldFromFilePaths) {
    const NameCase cases[] = {
        {"postgresql://kassa1@shop-server/shop", true},
        {"postgres://shop-server/shop", true},
        {"POSTGRESQL://shop-server/shop", true},
        {"  postgresql://kassa1:secret@shop-server/shop", true},
        {"service=shop", true},
        {"host=/run/postgresql dbname=shop", true},
        {"  dbname = shop", true},
        {"db.mdb", false},
        {"/home/shop/Ornavel/db.mdb", false},
        {"./service=shop", false},
        {"backup/db-2026-12-24-230000.mdb", false},
        {"postgresql.mdb", false},
        {"postgresql:/shop", false},
        {"", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(IsServerJournalName(QString::fromUtf8(c.given)), c.server) << c.given;
}

// ORNAVEL_JOURNAL set for the test's length only.
class JournalSetting : public TempDirTest {
protected:
    // The environment belongs to the whole process, so a value left here would reach later tests
    // run in the same one.
    void TearDown() override {
        qunsetenv(kServerJournalVariable);
        TempDirTest::TearDown();
    }
    void Set(const QString& value) { qputenv(kServerJournalVariable, value.toUtf8()); }
};

TEST_F(JournalSetting, TheProgramReadsTheSettingByTheToolsRule) {
    // `expected` is the whole connection string, built by the same helpers the program has, so a
    // case fixes both the kind of journal and the name passed on.
    struct Case {
        const char* given;
        QString expected;
    };
    const Case cases[] = {
        {"", kConnectionString},
        {"   ", kConnectionString},
        {"service=shop", ServerConnectionString(QStringLiteral("service=shop"))},
        {" postgresql://kassa1@shop-server/shop ",
         ServerConnectionString(QStringLiteral("postgresql://kassa1@shop-server/shop"))},
        {"/home/shop/Ornavel/db.mdb", JournalConnectionString(QStringLiteral("/home/shop/Ornavel/db.mdb"))},
        {"./service=shop", JournalConnectionString(QStringLiteral("./service=shop"))},
        {"shop.mdb", JournalConnectionString(QStringLiteral("shop.mdb"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        Set(QString::fromUtf8(c.given));
        EXPECT_EQ(ProgramConnectionString(), c.expected);
        const bool named = !QString::fromUtf8(c.given).trimmed().isEmpty();
        EXPECT_EQ(ProgramConnectionString().startsWith(QStringLiteral("Provider=PostgreSQL;")),
                  named && IsServerJournalName(QString::fromUtf8(c.given).trimmed()));
    }
}

// A path in the setting is the journal file there, for the program and the tool alike.
TEST_F(JournalSetting, APathNamesTheJournalFileThereForTheProgramAndTheTool) {
    ASSERT_TRUE(QDir(DirPath()).mkpath(QStringLiteral("shop")));
    // The Cyrillic name also checks that the path survives the UTF-8 trip through the setting, and
    // the subfolder keeps it apart from a default journal in the working folder.
    const QString journal = Path(QStringLiteral("shop/магазин.mdb"));

    const Outcome create = RunTool({"create"}, DirPath(), journal);
    ASSERT_EQ(create.code, 0) << create.err.toStdString();
    EXPECT_TRUE(QFileInfo(journal).isFile());
    EXPECT_FALSE(QFileInfo::exists(Path(kJournalFileName)));
    // The temporary RawJournal ends with this statement, before the tool checks the file and the
    // program opens it.
    RawJournal(journal).Exec(QStringLiteral("INSERT INTO \"приход\" (\"Товар\") VALUES ('Шапка')"));

    const Outcome check = RunTool({"check"}, DirPath(), journal);
    EXPECT_EQ(check.code, 0) << check.out.toStdString() << check.err.toStdString();

    Set(journal);
    TADOTable table;
    table.SetConnectionString(ProgramConnectionString());
    table.SetTableName(kReceiptsTable);
    table.Open();
    ASSERT_TRUE(table.Active());
    // The one row put in above proves that the program opened the file the tool created, not a new
    // empty journal.
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.FieldByName(kGoodsColumn)->AsString(), QStringLiteral("Шапка"));
    table.Close();
    EXPECT_FALSE(QFileInfo::exists(Path(kJournalFileName)));
}

}  // namespace
