// How many times each action of a warm program waits for the server: counted from outside, by a
// proxy between the program and the test server, after the action ran once already (its statements
// prepared, its session kept).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/calculations.h"
#include "app/connectionstrings.h"
#include "app/journalqueries.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/pgproxy.h"
#include "common/testing.h"
#include "common/testserver.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "helpers.h"
#include "rtl/dates.h"

namespace {

ColumnTexts Receipt() {
    return {{kGoodsColumn, QStringLiteral("Куртка зимняя")}, {kArticleColumn, QStringLiteral("А-1")},
            {kPriceColumn, QStringLiteral("1499,5")},        {kQuantityColumn, QStringLiteral("3")},
            {kReceiptSizesColumn, QStringLiteral("44-52")},  {kSupplierColumn, QStringLiteral("ООО «Юг»")},
            {kDateColumn, QStringLiteral("24.12.2026")}};
}

// On a server of its own: the data version follows the whole server's transactions, which the
// other test programs on the shared server would move between the counts.
class RoundTrips : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(server_.Running());
        direct_ = server_.ConnInfo();
        ASSERT_EQ(MakeServerJournal(direct_), "");
        proxy_ = std::make_unique<PgProxy>(direct_);
        ASSERT_TRUE(proxy_->Listening());
        journal_ = ServerConnectionString(QString::fromStdString(proxy_->ConnInfo()));
    }

    std::unique_ptr<TADOTable> OpenTable(const QString& name) const {
        auto table = std::make_unique<TADOTable>();
        table->SetConnectionString(journal_);
        table->SetTableName(name);
        SetJournalFieldKinds(table.get());
        table->Open();
        return table;
    }
    std::unique_ptr<TADOQuery> Query() const {
        auto query = std::make_unique<TADOQuery>();
        query->SetConnectionString(journal_);
        SetJournalFieldKinds(query.get());
        return query;
    }

    PrivateServer server_;
    std::string direct_;
    std::unique_ptr<PgProxy> proxy_;
    QString journal_;
};

TEST_F(RoundTrips, EachActionOfAWarmProgramWaitsForTheServerAFewTimesAtMost) {
    // More rows of the goods than a screen shows, and than a page of the search's reading holds.
    ASSERT_EQ(ServerExec(direct_,
                         "INSERT INTO \"приход\" (\"Товар\", \"Количество\", \"Дата\") SELECT "
                         "'Куртка зимняя', 1, DATE '2026-12-24' FROM generate_series(1, 1000)"),
              "");
    auto receipts = OpenTable(kReceiptsTable);
    auto query = Query();
    QString shown;
    const auto show = [&](const QString& text) { shown = text; };
    struct Case {
        const char* action;
        int atMost;
        std::function<void()> run;
    };
    const Case cases[] = {
        // The probe; the BEGIN, the INSERT and the row read back in one pipeline; the COMMIT with
        // the refresh's look whether others wrote.
        {"recording", 3, [&] { RecordMovement(receipts.get(), Receipt()); }},
        {"refresh", 1, [&] { receipts->Refresh(); }},
        {"search without date", 1,
         [&] { SearchWithoutDate(query.get(), kReceiptsTable, QStringLiteral("Куртка зимняя"), QString()); }},
        {"search with date", 1,
         [&] {
             SearchWithDate(query.get(), kReceiptsTable, QStringLiteral("Куртка зимняя"), QString(),
                            QStringLiteral("24.12.2026"));
         }},
        {"sold", 1,
         [&] {
             SoldQuantity(query.get(), QStringLiteral("Куртка зимняя"), QString(), Today(), Today() + 3,
                          show);
         }},
        {"remaining", 2,
         [&] { shown = RemainingStock(query.get(), QStringLiteral("Куртка зимняя"), QString()); }},
        {"first screen of a window", 3,
         [&] {
             auto table = OpenTable(kReceiptsTable);
             for (int c = 0; c < table->FieldCount(); ++c) table->DisplayText(0, c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        c.run();  // warm: its statements prepared
        proxy_->ResetTurns();
        c.run();
        const int turns = proxy_->Turns();
        std::string log;
        for (const std::string& turn : proxy_->TurnLog()) log += "\n  " + turn;
        EXPECT_LE(turns, c.atMost) << log;
    }
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(ServerValue(direct_, "SELECT count(*) FROM \"приход\""), "1002");
}

}  // namespace
