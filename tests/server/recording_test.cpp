// A recording on a server journal: its row is read back inside its write as the server keeps it,
// whatever the table's triggers or keys do, and the refresh that ends it takes in what others
// committed before it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/testing.h"
#include "common/testserver.h"
#include "data/adotable.h"
#include "data/field.h"
#include "helpers.h"

namespace {

ColumnTexts Sale(const QString& goods) {
    return {{kGoodsColumn, goods},
            {kQuantityColumn, QStringLiteral("2")},
            {kSaleSizeColumn, QStringLiteral("40")},
            {kDateColumn, QStringLiteral("24.12.2026")}};
}

class ServerRecording : public ServerJournalTest {
protected:
    std::unique_ptr<TADOTable> Sales() const {
        auto table = Table(kSalesTable);
        table->Open();
        return table;
    }
    std::string Count() const { return ServerValue(journal_, "SELECT count(*) FROM \"продажа\""); }
    std::string OtherSells(const char* goods) const {
        return ServerExec(
            journal_,
            std::string("INSERT INTO \"продажа\" (\"Товар\", \"Количество\") VALUES ('") + goods + "', 1)");
    }
};

TEST_F(ServerRecording, TheRecordedRowIsShownAsTheServerKeepsItOrTheRecordingWritesNothing) {
    struct Case {
        const char* what;
        const char* change;  // the table's trigger or rows, before the recording
        bool stored;
        const char* goods;     // shown and stored
        const char* quantity;  // shown and stored
    };
    const Case cases[] = {
        {"a plain table", "", true, "кеды", "2"},
        // The new row is not the one with the highest key: it is read again by its own.
        {"a higher key there already",
         "INSERT INTO \"продажа\" (\"Код\", \"Товар\") VALUES (1000000000, 'давняя')", true, "кеды", "2"},
        {"a trigger that changes the row before it is stored",
         "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS "
         "'BEGIN NEW.\"Товар\" := upper(NEW.\"Товар\"); RETURN NEW; END'; "
         "CREATE TRIGGER t BEFORE INSERT ON \"продажа\" FOR EACH ROW EXECUTE FUNCTION f()",
         true, "КЕДЫ", "2"},
        {"a trigger that changes the row after it is stored",
         "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS "
         "'BEGIN UPDATE \"продажа\" SET \"Количество\" = 0 WHERE \"Код\" = NEW.\"Код\"; RETURN NULL; END'; "
         "CREATE TRIGGER t AFTER INSERT ON \"продажа\" FOR EACH ROW EXECUTE FUNCTION f()",
         true, "кеды", "0"},
        {"a trigger that drops the row",
         "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NULL; END'; "
         "CREATE TRIGGER t BEFORE INSERT ON \"продажа\" FOR EACH ROW EXECUTE FUNCTION f()",
         false, "", ""},
        {"a trigger that deletes the row",
         "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS "
         "'BEGIN DELETE FROM \"продажа\" WHERE \"Код\" = NEW.\"Код\"; RETURN NULL; END'; "
         "CREATE TRIGGER t AFTER INSERT ON \"продажа\" FOR EACH ROW EXECUTE FUNCTION f()",
         false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ServerExec(journal_,
                             "DROP TRIGGER IF EXISTS t ON \"продажа\"; DROP FUNCTION IF EXISTS f(); "
                             "DELETE FROM \"продажа\""),
                  "");
        if (*c.change) {
            ASSERT_EQ(ServerExec(journal_, c.change), "");
        }
        const std::string before = Count();
        auto sales = Sales();
        Recorder().shown.clear();
        RecordMovement(sales.get(), Sale(QStringLiteral("кеды")));
        if (!c.stored) {
            ASSERT_EQ(Recorder().shown.size(), 1u);
            EXPECT_EQ(Recorder().shown[0].text, "Error");
            EXPECT_EQ(Count(), before);
            continue;
        }
        EXPECT_TRUE(Recorder().shown.empty());
        EXPECT_EQ(ServerValue(journal_,
                              "SELECT \"Товар\" || ' ' || \"Количество\" FROM \"продажа\" WHERE "
                              "\"Размер\" = '40'"),
                  std::string(c.goods) + " " + c.quantity);
        EXPECT_EQ(sales->FieldByName(kGoodsColumn)->AsString(), QString::fromUtf8(c.goods));
        EXPECT_EQ(sales->FieldByName(kQuantityColumn)->AsString(), QString::fromUtf8(c.quantity));
        EXPECT_EQ(std::to_string(sales->RecordCount()), Count());
    }
}

// The version a recording's commit brings back serves its own refresh only: a later refresh asks
// the server again, after a recording and after a row posted in the grid alike.
TEST_F(ServerRecording, ARefreshTakesInWhatOthersCommittedBeforeIt) {
    auto sales = Sales();
    ASSERT_EQ(OtherSells("до записи"), "");
    RecordMovement(sales.get(), Sale(QStringLiteral("запись")));
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(sales->RecordCount(), 2) << "the recording's refresh";

    ASSERT_EQ(OtherSells("после записи"), "");
    sales->Refresh();
    EXPECT_EQ(sales->RecordCount(), 3);

    sales->Append();
    sales->FieldByName(kGoodsColumn)->SetAsString(QStringLiteral("в таблице"));
    sales->Post();
    EXPECT_EQ(sales->RecordCount(), 4);
    ASSERT_EQ(OtherSells("после правки"), "");
    sales->Refresh();
    EXPECT_EQ(sales->RecordCount(), 5);
    EXPECT_EQ(Count(), "5");
}

}  // namespace
