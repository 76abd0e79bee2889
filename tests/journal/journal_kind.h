#pragma once

// The two kinds of journal the journal's tests run on, from one table of cases: the file db.mdb in
// the test's folder, and a journal in the test server's database.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <string>

#include "app/connectionstrings.h"
#include "app/serverjournal.h"
#include "common/testing.h"
#include "common/testserver.h"
#include "journal_fixture.h"

enum class JournalKind { File, Server };

inline const auto kJournalKinds = ::testing::Values(JournalKind::File, JournalKind::Server);

inline std::string JournalKindName(const ::testing::TestParamInfo<JournalKind>& info) {
    return info.param == JournalKind::File ? "File" : "Server";
}

// The connection string of the journal the running test made.
inline QString& CurrentJournalString() {
    static QString current = kConnectionString;
    return current;
}

// Makes the fixture journal of `kind` with `receipts` and `sales` and points CurrentJournalString at
// it: the file `path`, or the test server's database with its schema made afresh.
inline void MakeFixtureJournal(JournalKind kind, const QString& path,
                               const std::vector<FixtureRow>& receipts = FixtureReceipts(),
                               const std::vector<FixtureRow>& sales = FixtureSales()) {
    if (kind == JournalKind::File) {
        CreateFixtureJournal(path, receipts, sales);
        CurrentJournalString() = kConnectionString;
        return;
    }
    const std::string journal = TestServerJournal();
    ASSERT_FALSE(journal.empty());
    const QStringList statements = QStringList{QStringLiteral("DROP SCHEMA public CASCADE"),
                                               QStringLiteral("CREATE SCHEMA public")} +
                                   ServerJournalSchema() + FixtureInserts(receipts, sales);
    ASSERT_EQ(ServerExec(journal, statements.join(QStringLiteral(";\n")).toStdString()), "");
    CurrentJournalString() = ServerConnectionString(QString::fromStdString(journal));
}


// A test on one kind of journal, the file unless a subclass says otherwise. A server test is
// skipped when no test server is named.
class JournalKindTestBase : public TempDirTest {
protected:
    virtual JournalKind Kind() const { return JournalKind::File; }
    void SetUp() override {
        TempDirTest::SetUp();
        if (Kind() == JournalKind::Server) REQUIRE_TEST_SERVER();
    }
    void TearDown() override {
        CurrentJournalString() = kConnectionString;
        TempDirTest::TearDown();
    }
    bool OnServer() const { return Kind() == JournalKind::Server; }
};

// A test on each kind of journal.
class JournalKindTest : public JournalKindTestBase, public ::testing::WithParamInterface<JournalKind> {
protected:
    JournalKind Kind() const override { return GetParam(); }
};
