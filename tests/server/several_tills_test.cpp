/*
 * Several processes of this program write sales to one server journal at once, and a single table
 * keeps recording while its server is stopped and started. For the first, a parent test makes the
 * journal, runs the program again for four tills with their settings in the environment, and
 * judges them by exit code and by the rows on the server. The restart tests use a server of their
 * own, as they stop it. A recording that fails does not throw here but leaves a message in
 * Recorder().shown, so that list is checked after recordings.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <memory>
#include <vector>

#include "app/connectionstrings.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/testing.h"
#include "common/testserver.h"
#include "data/adotable.h"
#include "data/dataerrors.h"
#include "helpers.h"

namespace {

// Parent and tills run the same program and so agree on the total: 4 * 300 = 1200 rows.
constexpr int kTills = 4;
constexpr int kMovementsPerTill = 300;
constexpr char kTillVariable[] = "ORNAVEL_TEST_TILL";
constexpr char kTillJournalVariable[] = "ORNAVEL_TEST_TILL_JOURNAL";

// The apostrophe in the article would end an SQL literal early if the value were pasted into a
// statement unescaped.
ColumnTexts Sale(const QString& goods) {
    return {{kGoodsColumn, goods},
            {kArticleColumn, QStringLiteral("A'1")},
            {kPriceColumn, QStringLiteral("150,5")},
            {kQuantityColumn, QStringLiteral("1")},
            {kSaleSizeColumn, QStringLiteral("40")},
            {kDateColumn, QStringLiteral("24.12.2026")}};
}

// Returned closed, so that a test can catch what Open() throws.
std::unique_ptr<TADOTable> SalesTable(const std::string& conninfo) {
    auto table = std::make_unique<TADOTable>();
    table->SetConnectionString(ServerConnectionString(QString::fromStdString(conninfo)));
    table->SetTableName(kSalesTable);
    return table;
}

class SeveralTills : public TempDirTest {};

// One till of the test below, in a process of its own: records its movements, then waits until
// every till's rows are on the server and checks that its table shows them after a refresh.
// Disabled, so that only the test below runs it.
TEST_F(SeveralTills, DISABLED_OneTill) {
    const QByteArray till = qgetenv(kTillVariable);
    if (till.isEmpty()) GTEST_SKIP() << "run by FourTillsRecordAtOnceAndLoseNothing";
    const std::string journal = qgetenv(kTillJournalVariable).toStdString();
    auto sales = SalesTable(journal);
    sales->Open();
    // The till's number goes into the goods, as in «касса 1», and the parent counts the rows by
    // that text.
    for (int i = 0; i < kMovementsPerTill; ++i)
        RecordMovement(sales.get(), Sale(QStringLiteral("касса ") + till));
    EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.size() << " recordings failed";
    // Compared as text and for equality: a lost row, or one too many, keeps the loop from ending.
    const std::string all = std::to_string(kTills * kMovementsPerTill);
    // The others may still be recording; the test's own time limit ends a wait that never ends.
    while (ServerValue(journal, "SELECT count(*) FROM \"продажа\"") != all) QThread::msleep(20);
    sales->Refresh();
    EXPECT_EQ(sales->RecordCount(), kTills * kMovementsPerTill);
}

TEST_F(SeveralTills, FourTillsRecordAtOnceAndLoseNothing) {
    REQUIRE_TEST_SERVER();
    // The variable marks a process as a till, which must not start tills of its own.
    if (!qgetenv(kTillVariable).isEmpty()) GTEST_SKIP();
    const std::string journal = TestServerJournal();
    // Made before a till starts, since the tills open the table without creating it.
    ASSERT_EQ(MakeServerJournal(journal), "");
    std::vector<std::unique_ptr<QProcess>> tills;
    for (int t = 1; t <= kTills; ++t) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kTillVariable), QString::number(t));
        env.insert(QString::fromLatin1(kTillJournalVariable), QString::fromStdString(journal));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        // The second flag is needed because gtest passes over DISABLED_ tests even when the filter
        // names them.
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=SeveralTills.DISABLED_OneTill"),
                        QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(process->waitForStarted());
        tills.push_back(std::move(process));
    }
    // Waiting begins after all four have started: a till ends once it sees all 1200 rows, so
    // waiting inside the loop above would hang on the first.
    for (auto& process : tills) {
        ASSERT_TRUE(process->waitForFinished(-1));
        EXPECT_EQ(process->exitCode(), 0) << process->readAll().toStdString();
    }
    EXPECT_EQ(ServerValue(journal, "SELECT count(*) FROM \"продажа\""),
              std::to_string(kTills * kMovementsPerTill));
    // Fewer distinct keys than rows would mean that two tills were given the same key.
    EXPECT_EQ(ServerValue(journal, "SELECT count(DISTINCT \"Код\") FROM \"продажа\""),
              std::to_string(kTills * kMovementsPerTill));
    for (int t = 1; t <= kTills; ++t)
        EXPECT_EQ(ServerValue(journal, "SELECT count(*) FROM \"продажа\" WHERE \"Товар\" = 'касса " +
                                           std::to_string(t) + "'"),
                  std::to_string(kMovementsPerTill))
            << t;
}

TEST_F(SeveralTills, RestartsOfTheServerBetweenRecordingsCostNoRecording) {
    PrivateServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_EQ(MakeServerJournal(server.ConnInfo()), "");
    auto sales = SalesTable(server.ConnInfo());
    sales->Open();
    RecordMovement(sales.get(), Sale(QStringLiteral("до")));
    constexpr int kRestarts = 10;
    // The same table object goes through all the restarts, and the test never reopens it.
    for (int i = 0; i < kRestarts; ++i) {
        ASSERT_TRUE(server.Stop());
        ASSERT_TRUE(server.Start());
        RecordMovement(sales.get(), Sale(QStringLiteral("после")));
    }
    EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.size() << " recordings failed";
    EXPECT_EQ(ServerValue(server.ConnInfo(), "SELECT count(*) FROM \"продажа\" WHERE \"Товар\" = 'после'"),
              std::to_string(kRestarts));
    // Ten recordings after restarts and the one before them make 11, seen without a Refresh()
    // here.
    EXPECT_EQ(sales->RecordCount(), kRestarts + 1);
}

TEST_F(SeveralTills, AServerDownAtTheStartOpensTheTableAtItsNextUse) {
    PrivateServer server;
    ASSERT_TRUE(server.Running());
    // The journal has to exist before the stop, so that the later open finds its table.
    ASSERT_EQ(MakeServerJournal(server.ConnInfo()), "");
    ASSERT_TRUE(server.Stop());
    auto sales = SalesTable(server.ConnInfo());
    try {
        sales->Open();
        ADD_FAILURE() << "opened on a stopped server";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("недоступен"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(sales->OpenFailed());
    // The server is still down: this second failure is reported, not thrown, and must leave the
    // table able to open later.
    RecordMovement(sales.get(), Sale(QStringLiteral("без сервера")));
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].text, "Error");
    ASSERT_TRUE(server.Start());
    Recorder().shown.clear();
    RecordMovement(sales.get(), Sale(QStringLiteral("с сервером")));
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_TRUE(sales->Active());
    // The single name also shows that the sale refused earlier was not stored once the server came
    // back.
    EXPECT_EQ(ServerValue(server.ConnInfo(), "SELECT string_agg(\"Товар\", ',') FROM \"продажа\""),
              "с сервером");
}

}  // namespace
