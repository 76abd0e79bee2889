// The lock the server journal's writers go one after another on: only the journal's own roles can
// take it, so a login that may merely connect cannot stop the tills.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <QStringList>
#include <memory>
#include <string>

#include "app/connectionstrings.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/rawjournal.h"
#include "common/testing.h"
#include "common/testserver.h"
#include "data/adotable.h"
#include "data/journalconnection.h"
#include "data/provider.h"
#include "helpers.h"

namespace {

ColumnTexts Movement(const QString& goods) {
    return {{kGoodsColumn, goods},
            {kQuantityColumn, QStringLiteral("1")},
            {kDateColumn, QStringLiteral("24.12.2026")}};
}

class WriteLock : public ServerJournalTest {
protected:
    void SetUp() override {
        ServerJournalTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetJournalLockTimeout(300);
    }
    void TearDown() override {
        if (stranger_) PQfinish(stranger_);
        if (!role_.empty()) ServerExec(journal_, "DROP ROLE IF EXISTS " + role_);
        ServerJournalTest::TearDown();
    }
    // Runs `sql` in the stranger's session: empty when it ran, else the server's SQLSTATE.
    std::string AsStranger(const char* sql) {
        PGresult* result = PQexec(stranger_, sql);
        const ExecStatusType status = PQresultStatus(result);
        std::string state;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            state = code ? code : "?";
        }
        PQclear(result);
        return state;
    }

    std::string role_;
    PGconn* stranger_ = nullptr;
};

TEST_F(WriteLock, AStrangerHoldingAdvisoryLocksStopsNoRecordingAndNoRestore) {
    role_ = "stranger_" + std::to_string(getpid());
    ServerExec(journal_, "DROP ROLE IF EXISTS " + role_);
    ASSERT_EQ(ServerExec(journal_, "CREATE ROLE " + role_ + " LOGIN"), "");
    // As in a database made by createdb: anyone sees the schema's names, not its tables' rows.
    ASSERT_EQ(ServerExec(journal_, "GRANT USAGE ON SCHEMA public TO PUBLIC"), "");
    stranger_ = PQconnectdb(WithSettings(journal_, {{"user", role_}}).c_str());
    ASSERT_EQ(PQstatus(stranger_), CONNECTION_OK) << PQerrorMessage(stranger_);
    // Any key at all, among them the one the writers once took, in both of the server's key forms.
    ASSERT_EQ(AsStranger("SELECT pg_advisory_lock(1330794070)"), "");
    ASSERT_EQ(AsStranger("SELECT pg_advisory_lock(k) FROM generate_series(-1000, 1000) k"), "");
    ASSERT_EQ(
        AsStranger(
            "SELECT pg_advisory_lock(a, b) FROM generate_series(-20, 20) a, generate_series(-20, 20) b"),
        "");
    // The writers' own lock is not the stranger's to take.
    ASSERT_EQ(AsStranger("BEGIN"), "");
    EXPECT_EQ(AsStranger("LOCK TABLE \"приход\" IN SHARE ROW EXCLUSIVE MODE NOWAIT"), "42501");
    ASSERT_EQ(AsStranger("ROLLBACK"), "");

    auto receipts = Table(kReceiptsTable);
    auto sales = Table(kSalesTable);
    receipts->Open();
    sales->Open();
    RecordMovement(receipts.get(), Movement(QStringLiteral("приход")));
    RecordMovement(sales.get(), Movement(QStringLiteral("продажа")));
    EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.size() << " recordings failed";
    EXPECT_EQ(ServerValue(journal_,
                          "SELECT (SELECT count(*) FROM \"приход\") + (SELECT count(*) FROM \"продажа\")"),
              "2");

    CreateJournal(Path(QStringLiteral("backup.mdb")));
    RawJournal(Path(QStringLiteral("backup.mdb")))
        .Exec(QStringLiteral("INSERT INTO \"продажа\" (\"Код\", \"Товар\") VALUES (1, 'из копии')"));
    const Outcome run = RunTool(
        {QStringLiteral("restore"), Path(QStringLiteral("backup.mdb")), QString::fromStdString(journal_)},
        DirPath());
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(ServerValue(journal_, "SELECT string_agg(\"Товар\", ',') FROM \"продажа\""), "из копии");
}

TEST_F(WriteLock, WritersOfBothTablesStillGoOneAfterAnother) {
    auto sales = Table(kSalesTable);
    sales->Open();
    auto other = OpenServerJournal(QString::fromStdString(journal_));
    other->Begin(QStringLiteral("Запись другой кассы"));
    const int before = JournalLockWaits();
    RecordMovement(sales.get(), Movement(QStringLiteral("ждёт")));
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].text, "Error");
    EXPECT_GE(JournalLockWaits() - before, 1);
    EXPECT_EQ(ServerValue(journal_, "SELECT count(*) FROM \"продажа\""), "0");
    other->Rollback();
    Recorder().shown.clear();
    RecordMovement(sales.get(), Movement(QStringLiteral("после")));
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(ServerValue(journal_, "SELECT count(*) FROM \"продажа\""), "1");
}

// A write's BEGIN and lock go with its first statement: one that finds the lock taken waits for
// it, fails with the lock's message and writes nothing, and goes through once the lock is free.
TEST_F(WriteLock, AWritesFirstStatementWaitsForTheLockItWasSentWith) {
    auto mine = OpenServerJournal(QString::fromStdString(journal_));
    auto other = OpenServerJournal(QString::fromStdString(journal_));
    const QString action = QStringLiteral("Запись");
    const auto write = [&] {
        mine->Write(action, [&] {
            StatementRun insert(*mine, QStringLiteral("INSERT INTO \"продажа\" (\"Товар\") VALUES ('своя')"),
                                action);
            insert.Step();
        });
    };
    other->Begin(QStringLiteral("Запись другой кассы"));
    const int before = JournalLockWaits();
    try {
        write();
        ADD_FAILURE() << "written past another writer's lock";
    } catch (const EJournalUnavailable& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("заблокирован"))) << e.Message().toStdString();
    }
    EXPECT_GE(JournalLockWaits() - before, 1);
    other->Rollback();
    EXPECT_EQ(ServerValue(journal_, "SELECT count(*) FROM \"продажа\""), "0");
    write();
    EXPECT_EQ(ServerValue(journal_, "SELECT count(*) FROM \"продажа\""), "1");
}

// A write whose first statement found the lock taken and then had it, once the other writer was
// done, sends that statement again together with the one that went with it.
TEST_F(WriteLock, AStatementSentWithTheFirstGoesAgainWithItAfterTheWaitForTheLock) {
    SetJournalLockTimeout(5000);
    auto mine = OpenServerJournal(QString::fromStdString(journal_));
    PGconn* other = PQconnectdb(journal_.c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    // The other writer holds the lock a moment and lets it go by itself.
    ASSERT_EQ(
        PQsendQuery(other,
                    "BEGIN; LOCK TABLE \"приход\" IN SHARE ROW EXCLUSIVE MODE; SELECT pg_sleep(1); COMMIT"),
        1);
    const std::string held =
        "SELECT count(*) FROM pg_locks WHERE granted AND mode = 'ShareRowExclusiveLock' AND pid = " +
        std::to_string(PQbackendPID(other));
    while (ServerValue(journal_, held) != "1") usleep(10000);
    const int before = JournalLockWaits();
    const QString action = QStringLiteral("Запись");
    QString read;
    mine->Write(action, [&] {
        StatementRun insert(*mine, QStringLiteral("INSERT INTO \"продажа\" (\"Товар\") VALUES ('своя')"),
                            action);
        StatementRun last(*mine, QStringLiteral("SELECT string_agg(\"Товар\", ',') FROM \"продажа\""),
                          action);
        mine->SendTogether(*insert, *last);
        insert.Step();
        ASSERT_TRUE(last.Step());
        read = last->Value(0).toString();
    });
    EXPECT_GE(JournalLockWaits() - before, 1) << "the lock was free before the write";
    EXPECT_EQ(read, QStringLiteral("своя"));
    EXPECT_EQ(ServerValue(journal_, "SELECT count(*) FROM \"продажа\""), "1");
    while (PGresult* result = PQgetResult(other)) PQclear(result);
    PQfinish(other);
}

}  // namespace
