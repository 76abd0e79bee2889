#include "helpers.h"

#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/testserver.h"
#include "data/adotable.h"

Outcome RunTool(const QStringList& args, const QString& workDir, const QString& serverJournal) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORNAVEL_JOURNAL"));
    env.remove(QStringLiteral("ORNAVEL_HOME"));
    if (!serverJournal.isEmpty()) env.insert(QStringLiteral("ORNAVEL_JOURNAL"), serverJournal);
    return RunProcess(QStringLiteral(ORNAVEL_JOURNAL_TOOL), args, workDir, env);
}

std::string MakeServerJournal(const std::string& conninfo) {
    const QStringList statements =
        QStringList{QStringLiteral("DROP SCHEMA public CASCADE"), QStringLiteral("CREATE SCHEMA public")} +
        ServerJournalSchema();
    return ServerExec(conninfo, statements.join(QStringLiteral(";\n")).toStdString());
}

void ServerJournalTest::SetUp() {
    TempDirTest::SetUp();
    REQUIRE_TEST_SERVER();
    journal_ = TestServerJournal();
    ASSERT_EQ(MakeServerJournal(journal_), "");
}

std::unique_ptr<TADOTable> ServerJournalTest::Table(const QString& name) const {
    auto table = std::make_unique<TADOTable>();
    table->SetConnectionString(ServerConnectionString(QString::fromStdString(journal_)));
    table->SetTableName(name);
    SetJournalFieldKinds(table.get());
    return table;
}

void ProxiedJournalTest::SetUp() {
    TempDirTest::SetUp();
    REQUIRE_TEST_SERVER();
    direct_ = TestServerJournal();
    ASSERT_EQ(MakeServerJournal(direct_), "");
    proxy_ = std::make_unique<PgProxy>(direct_);
    ASSERT_TRUE(proxy_->Listening());
}
