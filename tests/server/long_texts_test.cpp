// Texts as long as a journal file holds them, far past what one entry of a b-tree index takes
// (about 2 700 bytes): recorded by a till, searched, and moved between the server and a file.

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "app/connectionstrings.h"
#include "app/journalqueries.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/rawjournal.h"
#include "common/testing.h"
#include "common/testserver.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "helpers.h"

namespace {

constexpr int kLength = 100000;

// Cyrillic letters in no order the server's compression could shorten: 200 000 bytes.
QString LongText(const QString& start) {
    QString text = start;
    quint32 state = 12345;
    while (text.size() < kLength) {
        state = state * 1103515245u + 12345u;
        text += QChar(0x0430 + static_cast<int>((state >> 16) % 32));
    }
    return text;
}

class LongTexts : public TempDirTest {};

TEST_F(LongTexts, AHundredThousandCharacterNameIsRecordedSearchedAndMovedBothWays) {
    REQUIRE_TEST_SERVER();
    const std::string journal = TestServerJournal();
    const QString conninfo = QString::fromStdString(journal);
    ASSERT_EQ(ServerExec(journal, "DROP SCHEMA public CASCADE; CREATE SCHEMA public;" +
                                      ServerJournalSchema().join(QStringLiteral(";\n")).toStdString()),
              "");
    const QString goods = LongText(QStringLiteral("Пальто"));
    const QString article = LongText(QStringLiteral("А-"));
    TADOTable sales;
    sales.SetConnectionString(ServerConnectionString(conninfo));
    sales.SetTableName(kSalesTable);
    sales.Open();
    for (const QString& name : {goods, goods.left(kLength - 1) + QStringLiteral("!")})
        RecordMovement(&sales, {{kGoodsColumn, name},
                                {kArticleColumn, article},
                                {kPriceColumn, QStringLiteral("10")},
                                {kQuantityColumn, QStringLiteral("1")},
                                {kSaleSizeColumn, QStringLiteral("40")},
                                {kDateColumn, QStringLiteral("24.12.2026")}});
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(ServerValue(journal, "SELECT string_agg(length(\"Товар\")::text, ' ') FROM \"продажа\""),
              "100000 100000");

    TADOQuery query;
    query.SetConnectionString(ServerConnectionString(conninfo));
    SearchWithoutDate(&query, kSalesTable, goods, article);
    ASSERT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.FieldByName(kGoodsColumn)->AsString(), goods);
    SearchWithDate(&query, kSalesTable, goods, QString(), QStringLiteral("24.12.2026"));
    EXPECT_EQ(query.RecordCount(), 1);

    // Server to file and back, whole.
    const Outcome backup = RunTool({"backup", conninfo, Path("copy.mdb")}, DirPath());
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    EXPECT_EQ(RawJournal(Path("copy.mdb"), RawJournal::Mode::ReadOnly)
                  .Scalar(QStringLiteral("SELECT \"Товар\" FROM \"продажа\" ORDER BY \"Код\" LIMIT 1")),
              goods);
    const Outcome restore = RunTool({"restore", Path("copy.mdb"), conninfo}, DirPath());
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    ASSERT_EQ(ServerExec(journal, "DELETE FROM \"продажа\""), "");
    const Outcome import = RunTool({"import", Path("copy.mdb"), conninfo}, DirPath());
    ASSERT_EQ(import.code, 0) << import.err.toStdString();
    SearchWithoutDate(&query, kSalesTable, goods, QString());
    ASSERT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.FieldByName(kArticleColumn)->AsString(), article);
}

}  // namespace
