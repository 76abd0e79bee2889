// The journal tool on a server journal, as the administrator runs it: create, import, backup,
// restore and check against the tests' own PostgreSQL server, each test in a database of its own.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/calculations.h"
#include "app/connectionstrings.h"
#include "app/journalqueries.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/rawjournal.h"
#include "common/testing.h"
#include "common/testserver.h"
#include "data/adoquery.h"
#include "data/field.h"
#include "data/provider.h"
#include "helpers.h"
#include "rtl/dates.h"

namespace {

// The test server helpers and the failure messages here work with UTF-8 std::string.
std::string Q(const QString& text) {
    return text.toStdString();
}

// Every row of a journal file's table in key order, each value as SQLite's quote() gives it, so
// that 12.5, '12.5' and NULL are all told apart.
std::vector<std::string> FileRows(const QString& path, const QString& table) {
    // The values are joined into one text column and the rows are sorted by that text. This is
    // enough for comparing two files, since both are sorted alike.
    QStringList quoted{QStringLiteral("quote(\"%1\")").arg(kKeyColumn)};
    for (const QString& column : JournalColumnNames(table))
        quoted << QStringLiteral("quote(\"%1\")").arg(column);
    std::vector<std::string> rows;
    for (const QString& row : RawJournal(path, RawJournal::Mode::ReadOnly)
                                  .Column(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY 1")
                                              .arg(quoted.join(QStringLiteral(" || '|' || ")), table)))
        rows.push_back(row.toStdString());
    return rows;
}

// The RawJournal is a temporary that lives for this statement only, so the test holds none of its
// own when the tool is started on the file.
void FileExec(const QString& path, const QString& sql) {
    RawJournal(path).Exec(sql);
}

// Rows of every kind the journal holds, as the program and other programs store them in a file
// (a day, a day with the time of day another program wrote).
const char* const kReceipts =
    "INSERT INTO \"приход\" VALUES "
    "(1, 'Куртка «Север»', 'А-1', 12.5, 3, '46-56', 'ООО \"Текстиль\"', '2026-12-24'),"
    "(2, 'it''s a coat', 'B''2', 7660, 40, NULL, 'ИП Ковалёва Н. С.', '2015-01-01 23:59:59.25'),"
    "(5, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
    "(7, '  пробелы  ', '', 0.1, 0, '', '', '2000-02-29'),"
    "(9, 'Шапка', 'Ш-9', 1234567.89, 9223372036854775807, 'S', 'x', '1999-12-31')";
const char* const kSales =
    "INSERT INTO \"продажа\" VALUES "
    "(3, 'Куртка «Север»', 'А-1', 13.75, 1, '48', '2026-12-25'),"
    "(4, 'Платье; DROP TABLE x; --', 'П-4', 2580, -2, 'M', '2026-01-31'),"
    "(6, 'ёЁ', 'ъ', NULL, 5, NULL, '2019-03-08 10:30:00')";

// The SQL functions that journals made by earlier versions of the program were given, as those
// versions made them; the program no longer calls them.
const char* const kEarlierJournalFunctions =
    "CREATE OR REPLACE FUNCTION ornavel_date(t text) RETURNS date LANGUAGE plpgsql IMMUTABLE "
    "PARALLEL SAFE AS $$ DECLARE y int; m int; d int; BEGIN "
    "IF t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN "
    "y := substr(t, 1, 4); m := substr(t, 6, 2); d := substr(t, 9, 2); "
    "ELSIF t ~ '^[0-9]{2}[.][0-9]{2}[.][0-9]{4}$' THEN "
    "y := substr(t, 7, 4); m := substr(t, 4, 2); d := substr(t, 1, 2); "
    "ELSE RETURN NULL; END IF; "
    "IF y < 1 OR m < 1 OR m > 12 OR d < 1 OR "
    "d > extract(day FROM make_date(y, m, 1) + interval '1 month' - interval '1 day') THEN "
    "RETURN NULL; END IF; RETURN make_date(y, m, d); END $$;"
    "CREATE OR REPLACE FUNCTION ornavel_next_day(text) RETURNS date LANGUAGE sql "
    "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1) + 1';"
    "CREATE OR REPLACE FUNCTION ornavel_fixed_date(text) RETURNS date LANGUAGE sql "
    "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1)';"
    "CREATE OR REPLACE FUNCTION ornavel_fixed_next_day(text) RETURNS date LANGUAGE sql "
    "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1) + 1';"
    "CREATE OR REPLACE FUNCTION ornavel_is_date(date) RETURNS boolean LANGUAGE sql "
    "IMMUTABLE PARALLEL SAFE AS 'SELECT $1 IS NOT NULL';"
    "CREATE OR REPLACE FUNCTION ornavel_is_date(timestamp) RETURNS boolean LANGUAGE sql "
    "IMMUTABLE PARALLEL SAFE AS 'SELECT $1 IS NOT NULL';"
    "CREATE OR REPLACE FUNCTION ornavel_is_whole(bigint) RETURNS boolean LANGUAGE sql "
    "IMMUTABLE PARALLEL SAFE AS 'SELECT true';"
    "CREATE OR REPLACE AGGREGATE ornavel_sum(bigint) (SFUNC = int8pl, STYPE = bigint, "
    "COMBINEFUNC = int8pl, PARALLEL = SAFE)";
constexpr int kEarlierJournalFunctionCount = 8;

class ServerJournalTool : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (!TestServerNamed()) GTEST_SKIP() << "ORNAVEL_TEST_SERVER is not set";
        static std::atomic<int> made{0};
        database_ = "tool_" + std::to_string(getpid()) + "_" + std::to_string(made++);
        admin_ = std::getenv("ORNAVEL_TEST_SERVER");
        Renew();
        journal_ = QString::fromStdString(WithSettings(admin_, {{"dbname", database_}}));
    }
    // The test's database, empty again.
    void Renew() {
        ASSERT_EQ(ServerExec(admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)"), "");
        ASSERT_EQ(ServerExec(admin_, "CREATE DATABASE " + database_), "");
    }
    void TearDown() override {
        if (!database_.empty()) ServerExec(admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        for (const std::string& role : roles_) ServerExec(admin_, "DROP ROLE IF EXISTS " + role);
        if (!database_.empty()) ServerExec(admin_, "DROP ROLE IF EXISTS " + TillsRole());
        TempDirTest::TearDown();
    }

    QString Journal() const { return journal_; }
    std::string Conn() const { return Q(journal_); }
    std::string Value(const std::string& sql) const { return ServerValue(Conn(), sql); }
    std::string Exec(const std::string& sql) const { return ServerExec(Conn(), sql); }
    Outcome Tool(const QStringList& args) const { return RunTool(args, DirPath()); }
    std::string OurFunctions() const {
        return Value("SELECT count(*) FROM pg_proc WHERE proname LIKE 'ornavel%'");
    }

    // The keys of the sales that the program's search with date finds on `day`.
    QStringList SalesOn(const QDate& day) const {
        TADOQuery query;
        query.SetConnectionString(ServerConnectionString(Journal()));
        SearchWithDate(&query, kSalesTable, QString(), QString(), DateToStr(DateFromQDate(day)));
        QStringList keys;
        for (query.First(); !query.Eof(); query.Next()) keys << query.FieldByName(kKeyColumn)->AsString();
        return keys;
    }
    // The program's remaining stock of `goods`.
    QString Stock(const QString& goods) const {
        TADOQuery query;
        query.SetConnectionString(ServerConnectionString(Journal()));
        return RemainingStock(&query, goods, QString());
    }

    // The tills' role of this test's journal.
    std::string TillsRole() const { return "ornavel_kassa_" + database_; }

    // A login of the server's, a member of `tillsRole` (this journal's tills' role unless told)
    // unless `till` is false; its connection string to this test's database.
    std::string Login(const std::string& name, bool till = true, std::string tillsRole = {}) {
        const std::string role = name + "_" + std::to_string(getpid());
        roles_.push_back(role);
        ServerExec(admin_, "DROP ROLE IF EXISTS " + role);
        if (tillsRole.empty()) tillsRole = TillsRole();
        EXPECT_EQ(
            ServerExec(admin_, "CREATE ROLE " + role + " LOGIN" + (till ? " IN ROLE " + tillsRole : "")), "");
        return WithSettings(Conn(), {{"user", role}});
    }

    void Create() {
        const Outcome run = Tool({"create", Journal()});
        ASSERT_EQ(run.code, 0) << Q(run.err);
    }

    // A journal file with rows of every kind.
    QString SourceFile(const QString& name = QStringLiteral("source.mdb")) {
        // The empty journal comes first, because the inserts that follow need its tables.
        CreateJournal(Path(name));
        FileExec(Path(name), QString::fromUtf8(kReceipts));
        FileExec(Path(name), QString::fromUtf8(kSales));
        return Path(name);
    }

    std::string admin_;
    std::string database_;
    QString journal_;
    std::vector<std::string> roles_;
};

TEST_F(ServerJournalTool, CreateMakesTheTablesIndexesAndRoleOnceAndThenLeavesThemAlone) {
    Create();
    EXPECT_EQ(Value("SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY ordinal_position) "
                    "FROM information_schema.columns WHERE table_name = 'приход'"),
              "Код bigint, Товар text, Артикул text, Цена numeric, Количество bigint, Размеры text, "
              "Поставщик text, Дата timestamp without time zone");
    EXPECT_EQ(Value("SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY ordinal_position) "
                    "FROM information_schema.columns WHERE table_name = 'продажа'"),
              "Код bigint, Товар text, Артикул text, Цена numeric, Количество bigint, Размер text, "
              "Дата timestamp without time zone");
    // Texts of any length: hash indexes, which keep no text in their entries.
    EXPECT_EQ(
        Value("SELECT string_agg(i.relname || ' ' || m.amname, ', ' ORDER BY i.relname) FROM pg_index x "
              "JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_am m ON m.oid = i.relam "
              "WHERE x.indrelid IN ('\"приход\"'::regclass, '\"продажа\"'::regclass) AND NOT x.indisprimary"),
        "приход_Артикул hash, приход_Дата btree, приход_Товар hash, продажа_Артикул hash, "
        "продажа_Дата btree, продажа_Товар hash");
    EXPECT_EQ(Value("SELECT count(*) FROM information_schema.columns WHERE is_identity = 'YES' "
                    "AND column_name = 'Код'"),
              "2");
    EXPECT_EQ(Value("SELECT rolcanlogin FROM pg_roles WHERE rolname = '" + TillsRole() + "'"), "f");

    ASSERT_EQ(Exec("INSERT INTO \"продажа\" (\"Товар\") VALUES ('kept')"), "");
    const Outcome again = Tool({"create", Journal()});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.indexOf("«приход», «продажа»"), -1) << Q(again.err);
    EXPECT_EQ(Value("SELECT string_agg(\"Товар\", ',') FROM \"продажа\""), "kept");

    const Outcome check = Tool({"check", Journal()});
    EXPECT_NE(check.out.indexOf(QString::fromStdString("Роль касс журнала: «" + TillsRole() + "»")), -1)
        << Q(check.out);
}

// Two shops' journals on one server: each one's tills reach their own journal only, whoever
// grants the other's role.
TEST_F(ServerJournalTool, EachJournalsTillsReachOnlyTheirOwnJournal) {
    Create();
    const std::string other = database_ + "_2";
    const std::string otherRole = "ornavel_kassa_" + other;
    ServerExec(admin_, "DROP DATABASE IF EXISTS " + other + " WITH (FORCE)");
    ASSERT_EQ(ServerExec(admin_, "CREATE DATABASE " + other), "");
    const std::string otherJournal = WithSettings(admin_, {{"dbname", other}});
    const Outcome second = RunTool({"create"}, DirPath(), QString::fromStdString(otherJournal));
    EXPECT_EQ(second.code, 0) << Q(second.err);
    EXPECT_NE(second.out.indexOf(QString::fromStdString(otherRole)), -1) << Q(second.out);

    const std::string mine = Login("kassa");
    const std::string theirs = WithSettings(Login("their_kassa", true, otherRole), {{"dbname", other}});
    const std::string mineThere = WithSettings(mine, {{"dbname", other}});
    const std::string theirsHere = WithSettings(theirs, {{"dbname", database_}});
    struct Reach {
        std::string login;
        bool allowed;
    };
    for (const Reach& r :
         {Reach{mine, true}, Reach{theirs, true}, Reach{mineThere, false}, Reach{theirsHere, false}}) {
        SCOPED_TRACE(r.login);
        for (const char* sql :
             {"SELECT count(*) FROM \"приход\"", "INSERT INTO \"продажа\" (\"Товар\") VALUES ('чужая')"})
            EXPECT_EQ(ServerExec(r.login, sql).empty(), r.allowed) << sql;
    }
    EXPECT_EQ(Value("SELECT count(*) FROM \"продажа\""), "1");
    // The other journal's role holds no right on this one, so its check finds nothing to say.
    const Outcome check = Tool({"check", Journal()});
    EXPECT_EQ(check.code, 0) << Q(check.out);
    ServerExec(admin_, "DROP DATABASE IF EXISTS " + other + " WITH (FORCE)");
    ServerExec(admin_, "DROP ROLE IF EXISTS " + otherRole);
}

// Where an earlier journal's tables were dropped, its functions are left: create makes the journal
// again beside them and leaves them as they are. A new journal gets no functions of ours.
TEST_F(ServerJournalTool, CreateMakesTheJournalAgainWhereOnlyAnEarlierJournalsFunctionsAreLeft) {
    Create();
    EXPECT_EQ(OurFunctions(), "0");
    ASSERT_EQ(Exec(kEarlierJournalFunctions), "");
    ASSERT_EQ(Exec("DROP TABLE \"приход\"; DROP TABLE \"продажа\""), "");

    const Outcome again = Tool({"create", Journal()});
    ASSERT_EQ(again.code, 0) << Q(again.err);
    EXPECT_EQ(OurFunctions(), std::to_string(kEarlierJournalFunctionCount));
    ASSERT_EQ(Exec("INSERT INTO \"продажа\" (\"Товар\", \"Количество\", \"Дата\") "
                   "VALUES ('т', 2, '2026-12-24'), ('т', 3, NULL)"),
              "");
    EXPECT_EQ(SalesOn(QDate(2026, 12, 24)), QStringList({"1"}));
    EXPECT_EQ(Stock(QStringLiteral("т")), "-5");

    // One table left is still a journal that create leaves alone.
    ASSERT_EQ(Exec("DROP TABLE \"приход\""), "");
    const Outcome refused = Tool({"create", Journal()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.indexOf("«продажа»"), -1) << Q(refused.err);
    EXPECT_EQ(Value("SELECT to_regclass('\"приход\"') IS NULL"), "t");
}

// A second journal in the same database, in a schema of its own: its role names the schema too.
TEST_F(ServerJournalTool, AJournalInAnotherSchemaHasARoleNamedAfterItToo) {
    Create();
    ASSERT_EQ(Exec("CREATE SCHEMA second"), "");
    const std::string second = WithSettings(Conn(), {{"options", "-csearch_path=second"}});
    const Outcome made = RunTool({"create"}, DirPath(), QString::fromStdString(second));
    ASSERT_EQ(made.code, 0) << Q(made.err);
    const std::string role = TillsRole() + ".second";
    EXPECT_NE(made.out.indexOf(QString::fromStdString("«" + role + "»")), -1) << Q(made.out);
    const std::string till = Login("kassa", true, "\"" + role + "\"");
    EXPECT_EQ(ServerExec(WithSettings(till, {{"options", "-csearch_path=second"}}),
                         "INSERT INTO \"продажа\" (\"Товар\") VALUES ('a')"),
              "");
    EXPECT_NE(ServerExec(till, "SELECT count(*) FROM public.\"продажа\""), "");
    EXPECT_EQ(RunTool({"check"}, DirPath(), QString::fromStdString(second)).code, 0);
    ServerExec(admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    ServerExec(admin_, "DROP ROLE IF EXISTS \"" + role + "\"");
}

// A role that has the journal's name already and rights elsewhere is never given the journal.
TEST_F(ServerJournalTool, CreateRefusesARoleOfTheJournalsNameWithRightsElsewhere) {
    const std::string other = database_ + "_2";
    ServerExec(admin_, "DROP DATABASE IF EXISTS " + other + " WITH (FORCE)");
    ASSERT_EQ(ServerExec(admin_, "CREATE DATABASE " + other), "");
    ASSERT_EQ(ServerExec(admin_, "CREATE ROLE " + TillsRole()), "");
    ASSERT_EQ(ServerExec(WithSettings(admin_, {{"dbname", other}}),
                         "CREATE TABLE t (x int); GRANT SELECT ON t TO " + TillsRole()),
              "");
    const Outcome refused = Tool({"create", Journal()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(
        refused.err.indexOf(QString::fromStdString("роль касс «" + TillsRole() + "» уже есть на сервере")),
        -1)
        << Q(refused.err);
    EXPECT_EQ(Value("SELECT to_regclass('\"приход\"') IS NULL"), "t");
    ServerExec(admin_, "DROP DATABASE IF EXISTS " + other + " WITH (FORCE)");

    // Without those rights the role is the journal's, as an administrator may make it first.
    ASSERT_EQ(Tool({"create", Journal()}).code, 0);
    EXPECT_EQ(ServerValue(Login("kassa"), "SELECT count(*) FROM \"приход\""), "0");
}

// A journal made when all journals of a server shared one tills' role: it keeps working, and check
// gives the one statement that moves it to a role of its own.
TEST_F(ServerJournalTool, AJournalOfTheSharedTillsRoleKeepsWorkingAndCheckSaysHowToMoveIt) {
    Create();
    roles_.push_back("ornavel_kassa");
    ServerExec(admin_, "DROP ROLE IF EXISTS ornavel_kassa");
    ASSERT_EQ(Exec("ALTER ROLE " + TillsRole() + " RENAME TO ornavel_kassa"), "");
    const std::string till = Login("kassa", true, "ornavel_kassa");
    const std::string sale = "INSERT INTO \"продажа\" (\"Товар\") VALUES ('a')";
    ASSERT_EQ(ServerExec(till, sale), "");

    // Used by this journal alone: renamed, and its tills do not notice.
    const Outcome alone = Tool({"check", Journal()});
    EXPECT_EQ(alone.code, 1);
    const QString rename =
        QString::fromStdString("ALTER ROLE ornavel_kassa RENAME TO \"" + TillsRole() + "\";");
    ASSERT_NE(alone.out.indexOf(rename), -1) << Q(alone.out);
    ASSERT_EQ(Exec(Q(rename)), "");
    EXPECT_EQ(Tool({"check", Journal()}).code, 0);
    EXPECT_EQ(ServerExec(till, sale), "");

    // Shared with another database's journal: moved by one statement, its tills then granted the
    // journal's own role; the other journal keeps the shared one.
    ASSERT_EQ(Exec("ALTER ROLE " + TillsRole() + " RENAME TO ornavel_kassa"), "");
    const std::string other = database_ + "_2";
    ServerExec(admin_, "DROP DATABASE IF EXISTS " + other + " WITH (FORCE)");
    ASSERT_EQ(ServerExec(admin_, "CREATE DATABASE " + other), "");
    const std::string otherJournal = WithSettings(admin_, {{"dbname", other}});
    ASSERT_EQ(ServerExec(otherJournal, "CREATE TABLE t (x int); GRANT SELECT ON t TO ornavel_kassa"), "");
    const Outcome shared = Tool({"check", Journal()});
    EXPECT_EQ(shared.code, 1);
    const qsizetype from = shared.out.indexOf("одной командой: ");
    const qsizetype to = shared.out.indexOf("; затем");
    ASSERT_TRUE(from >= 0 && to > from) << Q(shared.out);
    EXPECT_NE(shared.out.indexOf("члены «ornavel_kassa» сейчас: kassa_"), -1) << Q(shared.out);
    const QString move = shared.out.mid(from + 16, to - from - 16);
    ASSERT_EQ(Exec(Q(move)), "") << Q(move);
    EXPECT_NE(ServerExec(till, sale), "");
    ASSERT_EQ(Exec("GRANT \"" + TillsRole() + "\" TO kassa_" + std::to_string(getpid())), "");
    EXPECT_EQ(ServerExec(till, sale), "");
    const Outcome moved = Tool({"check", Journal()});
    EXPECT_EQ(moved.code, 0) << Q(moved.out);
    EXPECT_EQ(ServerValue(otherJournal, "SELECT has_table_privilege('ornavel_kassa', 't', 'SELECT')"), "t");
    ServerExec(admin_, "DROP DATABASE IF EXISTS " + other + " WITH (FORCE)");
}

struct RightCase {
    const char* sql;
    bool allowed;
};

TEST_F(ServerJournalTool, TheTillsRoleReadsAndWritesTheTwoTablesAndNothingElse) {
    Create();
    ASSERT_EQ(Exec("CREATE TABLE other (x int); INSERT INTO other VALUES (1)"), "");
    const std::string till = Login("kassa");
    const RightCase cases[] = {
        {"INSERT INTO \"приход\" (\"Товар\", \"Цена\", \"Дата\") VALUES ('a', 1.5, '2026-12-24')", true},
        {"INSERT INTO \"продажа\" (\"Товар\", \"Количество\") VALUES ('a', 2)", true},
        {"SELECT count(*) FROM \"приход\"", true},
        {"UPDATE \"продажа\" SET \"Количество\" = 3", true},
        {"DELETE FROM \"продажа\"", true},
        {"SELECT nextval('\"приход_Код_seq\"')", true},
        // What the writers take one after another.
        {"BEGIN; LOCK TABLE \"приход\", \"продажа\" IN SHARE ROW EXCLUSIVE MODE; COMMIT", true},
        {"SELECT * FROM other", false},
        {"CREATE TABLE mine (x int)", false},
        {"TRUNCATE \"приход\"", false},
        {"DROP TABLE \"продажа\"", false},
        {"ALTER TABLE \"приход\" ADD COLUMN y int", false},
        {"CREATE INDEX i ON \"приход\" (\"Цена\")", false},
        {"SELECT setval('\"приход_Код_seq\"', 1)", false},
        {"CREATE ROLE intruder LOGIN", false},
        {"CREATE SCHEMA mine", false},
    };
    for (const RightCase& c : cases) {
        const std::string error = ServerExec(till, c.sql);
        EXPECT_EQ(error.empty(), c.allowed) << c.sql << ": " << error;
    }
    EXPECT_EQ(Value("SELECT count(*) FROM \"приход\""), "1");

    // Through the tool the tills' login reads the journal, and cannot change what it is made of.
    const Outcome check = RunTool({"check"}, DirPath(), QString::fromStdString(till));
    EXPECT_EQ(check.code, 0) << Q(check.out) << Q(check.err);
    const Outcome create =
        RunTool({"create", QString::fromStdString(WithSettings(till, {{"dbname", "postgres"}}))}, DirPath());
    EXPECT_EQ(create.code, 1);
}

TEST_F(ServerJournalTool, ImportThenBackupGivesBackEveryRowAsTheFileHeldIt) {
    Create();
    const QString source = SourceFile();
    const Outcome import = Tool({"import", source, Journal()});
    ASSERT_EQ(import.code, 0) << Q(import.err);
    EXPECT_NE(import.out.indexOf("«приход»: 5, в таблице «продажа»: 3"), -1) << Q(import.out);
    EXPECT_EQ(Value("SELECT \"Цена\"::text || ' ' || \"Дата\"::text FROM \"приход\" WHERE \"Код\" = 9"),
              "1234567.89 1999-12-31 00:00:00");

    const Outcome backup = Tool({"backup", Journal(), Path("copy.mdb")});
    ASSERT_EQ(backup.code, 0) << Q(backup.err);
    for (const QString& table : {kReceiptsTable, kSalesTable}) {
        const std::vector<std::string> expected = FileRows(source, table);
        EXPECT_EQ(FileRows(Path("copy.mdb"), table), expected) << Q(table);
        EXPECT_EQ(expected.size(), table == kReceiptsTable ? 5 : 3);
    }
    EXPECT_EQ(QFileInfo(Path("copy.mdb")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(QDir(DirPath()).entryList({".copy.mdb*"}, QDir::Files | QDir::Hidden), QStringList());
    const Outcome check = Tool({"check", Path("copy.mdb")});
    EXPECT_EQ(check.code, 0) << Q(check.out);

    // Without DEST, as from cron: a dated copy in backup/ of the working folder.
    const Outcome dated = RunTool({"backup"}, DirPath(), Journal());
    ASSERT_EQ(dated.code, 0) << Q(dated.err);
    const QStringList copies = QDir(Path("backup")).entryList({"db-*.mdb"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(FileRows(Path("backup/" + copies[0]), kSalesTable), FileRows(source, kSalesTable));

    // The tills go on numbering after the highest key moved over.
    EXPECT_EQ(
        ServerValue(Login("kassa"), "INSERT INTO \"приход\" (\"Товар\") VALUES ('n') RETURNING \"Код\""),
        "10");
}

// A server connection that lets another till record once, just as the copy first reads the sales,
// after it has read the receipts.
class RecordingMeanwhile final : public ProviderConnection {
public:
    // Owns the real connection and passes calls on to it; only Acquire adds something of its own.
    // The callback runs on the calling thread in the middle of the copy, so it needs no timing or
    // second thread to hit the right moment.
    RecordingMeanwhile(std::unique_ptr<ProviderConnection> inner, std::function<void()> meanwhile)
        : inner_(std::move(inner)), meanwhile_(std::move(meanwhile)) {}
    ProviderStatement* Acquire(const QString& sql, const QString& action) override {
        // The statement's text tells when the sales are about to be read. The callback is cleared
        // after its first run, so later statements on the same table do not record again.
        if (meanwhile_ && sql.contains(QStringLiteral("FROM \"%1\"").arg(kSalesTable))) {
            meanwhile_();
            meanwhile_ = nullptr;
        }
        return inner_->Acquire(sql, action);
    }
    // The statement came from inner_, so it has to go back there.
    void Release(ProviderStatement* statement) override { inner_->Release(statement); }
    void Begin(const QString& action) override { inner_->Begin(action); }
    void Commit(const QString& action) override { inner_->Commit(action); }
    void Rollback() override { inner_->Rollback(); }
    void ProbeWrite(const QString& action) override { inner_->ProbeWrite(action); }
    [[noreturn]] void Fail(const QString& action) const override {
        inner_->Fail(action);
        std::terminate();  // Fail always throws; the compiler cannot see it through the pointer
    }
    bool LastFailureInStatement() const override { return inner_->LastFailureInStatement(); }
    qint64 DataVersion() override { return inner_->DataVersion(); }
    bool Serves(const QString& connectionString) const override { return inner_->Serves(connectionString); }
    bool Replaced() const override { return inner_->Replaced(); }
    QString FileDescription() const override { return inner_->FileDescription(); }
    StoredTableShape ReadTableShape(const QString& table, const QString& action) override {
        return inner_->ReadTableShape(table, action);
    }

private:
    std::unique_ptr<ProviderConnection> inner_;
    std::function<void()> meanwhile_;
};

TEST_F(ServerJournalTool, ABackupIsOneMomentOfTheJournalWhileTheTillsRecord) {
    Create();
    ASSERT_EQ(Tool({"import", SourceFile(), Journal()}).code, 0);
    const std::string till = Login("kassa");
    bool recorded = false;
    // The backup is called directly and not through the tool's process, because only then can the
    // wrapped connection be handed to it. The callback writes through a till's connection of its
    // own, so its rows are committed while the backup is still reading.
    RecordingMeanwhile server(OpenServerJournal(Journal()), [&] {
        recorded = ServerExec(till,
                              "INSERT INTO \"приход\" (\"Товар\") VALUES ('later'); "
                              "INSERT INTO \"продажа\" (\"Товар\") VALUES ('later')") == "";
    });
    const JournalRowCounts counts = BackupServerJournal(server, Journal(), Path("copy.mdb"));
    // Without this the test could pass for nothing: if the callback never ran or its insert
    // failed, the copy would match the source anyway.
    ASSERT_TRUE(recorded);
    // The server has the fourth sale, yet the copy must hold three, although it asked for the
    // sales after that row was committed. This needs one snapshot for both tables; at PostgreSQL's
    // default isolation level the second query would see the new sale, and the copy would have it
    // without its receipt.
    EXPECT_EQ(Value("SELECT count(*) FROM \"продажа\""), "4");
    EXPECT_EQ(counts.receipts, 5);
    EXPECT_EQ(counts.sales, 3);
    for (const QString& table : {kReceiptsTable, kSalesTable})
        EXPECT_EQ(FileRows(Path("copy.mdb"), table), FileRows(Path("source.mdb"), table)) << Q(table);
}

TEST_F(ServerJournalTool, TheOldProgramsAccessFileIsMovedOverThroughTheImport) {
    Create();
    // The same import command takes this file, with no option to tell it apart from the journal
    // files the other tests make.
    const Outcome import =
        RunTool({"import", QStringLiteral(ORNAVEL_ACCESS_DATA "/journal-small.mdb")}, DirPath(), Journal());
    ASSERT_EQ(import.code, 0) << Q(import.err);
    EXPECT_EQ(Value("SELECT count(*) FROM \"приход\""), "40");
    EXPECT_EQ(Value("SELECT count(*) FROM \"продажа\""), "30");
}

TEST_F(ServerJournalTool, RestorePutsABackupBackInOneTransaction) {
    Create();
    ASSERT_EQ(Tool({"import", SourceFile(), Journal()}).code, 0);
    ASSERT_EQ(Tool({"backup", Journal(), Path("copy.mdb")}).code, 0);
    // Work after the backup: rows changed, deleted and added by a till.
    const std::string till = Login("kassa");
    // Each kind of change is made once, so a restore that only added missing rows, or only
    // overwrote existing ones, would leave a difference.
    ASSERT_EQ(
        ServerExec(till,
                   "UPDATE \"приход\" SET \"Товар\" = 'changed'; DELETE FROM \"продажа\" WHERE \"Код\" = 3; "
                   "INSERT INTO \"продажа\" (\"Товар\") SELECT 'new' FROM generate_series(1, 50)"),
        "");

    const Outcome restore = RunTool({"restore", Path("copy.mdb")}, DirPath(), Journal());
    ASSERT_EQ(restore.code, 0) << Q(restore.err);
    ASSERT_EQ(Tool({"backup", Journal(), Path("again.mdb")}).code, 0);
    // The server is compared through a second backup, so that both sides are files and are read in
    // the same way.
    for (const QString& table : {kReceiptsTable, kSalesTable})
        EXPECT_EQ(FileRows(Path("again.mdb"), table), FileRows(Path("copy.mdb"), table)) << Q(table);
    // The 50 sales added above had used up keys 7 to 56. The restore must set the numbering back
    // to follow the highest restored key, 6, so the next sale gets 7.
    EXPECT_EQ(ServerValue(till, "INSERT INTO \"продажа\" (\"Товар\") VALUES ('n') RETURNING \"Код\""), "7");

    // A damaged backup is refused before the server is touched.
    FileExec(Path("copy.mdb"), QStringLiteral("ALTER TABLE \"продажа\" DROP COLUMN \"Размер\""));
    const Outcome refused = RunTool({"restore", Path("copy.mdb")}, DirPath(), Journal());
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.indexOf("не изменён"), -1) << Q(refused.err);
    // Three restored sales and the one just inserted: the refused restore removed nothing.
    EXPECT_EQ(Value("SELECT count(*) FROM \"продажа\""), "4");
}

// A journal made when "Дата" held days alone keeps working: rows move over with their days, the
// searches find them, and check says how to keep the time of day.
TEST_F(ServerJournalTool, AJournalWithADayOnlyDateKeepsWorking) {
    Create();
    ASSERT_EQ(Exec("ALTER TABLE \"приход\" ALTER \"Дата\" TYPE date; "
                   "ALTER TABLE \"продажа\" ALTER \"Дата\" TYPE date"),
              "");
    const Outcome import = Tool({"import", SourceFile(), Journal()});
    ASSERT_EQ(import.code, 0) << Q(import.err);
    EXPECT_EQ(Value("SELECT \"Дата\"::text FROM \"продажа\" WHERE \"Код\" = 6"), "2019-03-08");
    EXPECT_EQ(SalesOn(QDate(2019, 3, 8)), QStringList({"6"}));
    ASSERT_EQ(Tool({"backup", Journal(), Path("copy.mdb")}).code, 0);
    EXPECT_EQ(RawJournal(Path("copy.mdb"), RawJournal::Mode::ReadOnly)
                  .Scalar(QStringLiteral("SELECT \"Дата\" FROM \"продажа\" WHERE \"Код\" = 6")),
              QStringLiteral("2019-03-08"));
    const Outcome check = Tool({"check", Journal()});
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.indexOf("ALTER TABLE \"продажа\" ALTER COLUMN \"Дата\" TYPE timestamp"), -1)
        << Q(check.out);
    EXPECT_NE(check.out.indexOf("Найдено неполадок: 2."), -1) << Q(check.out);
}

// A journal made by an earlier version of the program, with the SQL functions that version gave it:
// the searches and sums work as on a new one, and check finds nothing to say about the functions.
TEST_F(ServerJournalTool, AnEarlierJournalWithItsFunctionsKeepsWorkingAndCheckLeavesThemAlone) {
    Create();
    ASSERT_EQ(Exec(kEarlierJournalFunctions), "");
    const Outcome import = Tool({"import", SourceFile(), Journal()});
    ASSERT_EQ(import.code, 0) << Q(import.err);
    EXPECT_EQ(SalesOn(QDate(2019, 3, 8)), QStringList({"6"}));
    EXPECT_EQ(SalesOn(QDate(2026, 12, 25)), QStringList({"3"}));
    EXPECT_EQ(Stock(QStringLiteral("Куртка «Север»")), "2");
    const Outcome check = Tool({"check", Journal()});
    EXPECT_EQ(check.code, 0) << Q(check.out);
    for (const char* name : {"ornavel_date", "ornavel_is_", "ornavel_sum", "функци"})
        EXPECT_EQ(check.out.indexOf(QString::fromUtf8(name)), -1) << name << ": " << Q(check.out);
    EXPECT_EQ(OurFunctions(), std::to_string(kEarlierJournalFunctionCount));
}

struct KindCase {
    const char* stored;  // the value as another program left it in the file, as SQL
    const char* column;
    const char* onServer;  // the server's text of it
};

TEST_F(ServerJournalTool, ValuesOtherProgramsStoredGoOverInTheirColumnsKind) {
    Create();
    const KindCase cases[] = {
        {"'2026-12-24 10:30:00'", "Дата", "2026-12-24 10:30:00"},
        {"'2026-12-24T08:00Z'", "Дата", "2026-12-24 08:00:00"},
        {"'2026-12-24 08:00:00,25+03:00'", "Дата", "2026-12-24 08:00:00.25"},
        {"'2026-12-24'", "Дата", "2026-12-24 00:00:00"},
        {"NULL", "Дата", "<null>"},
        {"'7'", "Количество", "7"},
        {"' 12 '", "Количество", "12"},
        {"5.0", "Количество", "5"},
        {"''", "Количество", "<null>"},
        {"''", "Цена", "<null>"},
        {"'12.5'", "Цена", "12.5"},
        {"0.3", "Цена", "0.3"},
        {"''", "Товар", "<empty>"},
    };
    CreateJournal(Path("other.mdb"));
    int key = 0;
    for (const KindCase& c : cases)
        FileExec(Path("other.mdb"),
                 QStringLiteral("INSERT INTO \"продажа\" (\"Код\", \"%1\") VALUES (%2, %3)")
                     .arg(QString::fromUtf8(c.column))
                     .arg(++key)
                     .arg(QString::fromUtf8(c.stored)));
    const Outcome import = Tool({"import", Path("other.mdb"), Journal()});
    ASSERT_EQ(import.code, 0) << Q(import.err);
    key = 0;
    for (const KindCase& c : cases) {
        const std::string value = "\"" + std::string(c.column) + "\"";
        EXPECT_EQ(Value("SELECT CASE WHEN " + value + " IS NULL THEN '<null>' WHEN " + value +
                        "::text = '' THEN "
                        "'<empty>' ELSE " +
                        value + "::text END FROM \"продажа\" WHERE \"Код\" = " + std::to_string(++key)),
                  c.onServer)
            << c.column << " " << c.stored;
    }

    // A value the program could not count either is found by the file's check before anything moves.
    FileExec(Path("other.mdb"), QStringLiteral("INSERT INTO \"приход\" (\"Дата\") VALUES ('вчера')"));
    ASSERT_EQ(Exec("DELETE FROM \"продажа\""), "");
    const Outcome refused = Tool({"import", Path("other.mdb"), Journal()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.indexOf("«Дата» не дата"), -1) << Q(refused.err);
    EXPECT_EQ(Value("SELECT count(*) FROM \"продажа\""), "0");
}

struct TextCase {
    const char* table;
    const char* column;
    const char* value;  // as SQL
    const char* found;  // the check's line naming the row
};

// Texts a server cannot hold as they are (it would cut one at its NUL byte, or refuse the move
// whole in its own words) are found by the file's check, and stop an import and a restore before
// anything is written.
TEST_F(ServerJournalTool, TextsTheServerCannotHoldStopTheMoveNamingTheirRow) {
    const TextCase cases[] = {
        {"приход", "Товар", "CAST(x'd09ad183d180d182d0bad0b0' || x'00' || x'd0b0' AS TEXT)",
         "Код 11: «Товар» — байт NUL"},
        {"продажа", "Размер", "CAST(x'34ff30' AS TEXT)", "Код 11: «Размер» — не UTF-8"},
        {"приход", "Поставщик", "x'4f4f4f0031'", "Код 11: «Поставщик» — байт NUL"},
        {"продажа", "Артикул", "CAST(x'c0e1e2' AS TEXT)", "Код 11: «Артикул» — не UTF-8"},
    };
    Create();
    ASSERT_EQ(Exec("INSERT INTO \"продажа\" (\"Товар\") VALUES ('already')"), "");
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.found);
        QFile::remove(Path("source.mdb"));
        const QString source = SourceFile();
        FileExec(source, QStringLiteral("INSERT INTO \"%1\" (\"Код\", \"%2\") VALUES (11, %3)")
                             .arg(QString::fromUtf8(c.table), QString::fromUtf8(c.column),
                                  QString::fromUtf8(c.value)));
        const Outcome check = Tool({"check", source});
        EXPECT_EQ(check.code, 1) << Q(check.out);
        EXPECT_NE(
            check.out.indexOf(QStringLiteral("Таблица «%1»: 1 строка, где текст с байтом NUL или не в UTF-8")
                                  .arg(QString::fromUtf8(c.table))),
            -1)
            << Q(check.out);
        EXPECT_NE(check.out.indexOf(QString::fromUtf8(c.found)), -1) << Q(check.out);

        ASSERT_EQ(Exec("DELETE FROM \"продажа\" WHERE \"Товар\" <> 'already'"), "");
        const Outcome restore = Tool({"restore", source, Journal()});
        EXPECT_EQ(restore.code, 1);
        EXPECT_NE(restore.err.indexOf(QString::fromUtf8(c.found)), -1) << Q(restore.err);
        ASSERT_EQ(Exec("DELETE FROM \"продажа\""), "");
        const Outcome import = Tool({"import", source, Journal()});
        EXPECT_EQ(import.code, 1);
        EXPECT_NE(import.err.indexOf(QString::fromUtf8(c.found)), -1) << Q(import.err);
        EXPECT_EQ(Value("SELECT count(*) FROM \"приход\"") + Value("SELECT count(*) FROM \"продажа\""), "00");
        ASSERT_EQ(Exec("INSERT INTO \"продажа\" (\"Товар\") VALUES ('already')"), "");
    }
}

struct FaultCase {
    const char* name;
    const char* sql;
    const char* found;  // a part of the line that names it
};

TEST_F(ServerJournalTool, CheckNamesWhatTheProgramOrTheTillsWouldFailOn) {
    const FaultCase faults[] = {
        {"a column's kind", "ALTER TABLE \"продажа\" ALTER \"Количество\" TYPE text",
         "столбец «Количество» объявлен как «text», а нужен тип «целое число»"},
        {"a column gone", "ALTER TABLE \"приход\" DROP COLUMN \"Поставщик\"",
         "нет столбца «Поставщик» (текст)"},
        {"a table gone", "DROP TABLE \"продажа\"", "Таблица «продажа»: нет такой таблицы."},
        {"a key generator behind", "INSERT INTO \"приход\" (\"Код\") VALUES (5)",
         "отстал от наибольшего ключа 5"},
        {"the tills' rights", "REVOKE INSERT ON \"приход\" FROM ornavel_kassa_%1",
         "у роли касс «ornavel_kassa_%1» нет права"},
        {"another role's rights", "CREATE ROLE %1_other; GRANT SELECT ON \"продажа\" TO %1_other",
         "Права на журнал есть и у роли «%1_other» (SELECT на «продажа»)"},
        {"everyone's rights", "GRANT UPDATE ON \"приход\" TO PUBLIC", "у роли «PUBLIC» (UPDATE на «приход»)"},
        {"a b-tree index on a text",
         "DROP INDEX \"приход_Товар\"; CREATE INDEX \"приход_Товар\" ON \"приход\" (\"Товар\")",
         "индекс «приход_Товар» (b-tree) не принимает длинные тексты «Товар»"},
        {"a day without its time", "ALTER TABLE \"продажа\" ALTER \"Дата\" TYPE date",
         "столбец «Дата» объявлен как «date» и не хранит время дня"},
        {"a trigger",
         "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NULL; END'; "
         "CREATE TRIGGER drops BEFORE INSERT ON \"приход\" FOR EACH ROW EXECUTE FUNCTION f()",
         "есть триггер «drops»"},
    };
    for (const FaultCase& fault : faults) {
        SCOPED_TRACE(fault.name);
        Renew();
        ServerExec(admin_, "DROP ROLE IF EXISTS " + database_ + "_other");
        Create();
        const Outcome sound = RunTool({"check"}, DirPath(), Journal());
        EXPECT_EQ(sound.code, 0) << Q(sound.out);
        EXPECT_NE(sound.out.indexOf("Журнал исправен."), -1) << Q(sound.out);
        const QString db = QString::fromStdString(database_);
        ASSERT_EQ(Exec(QString::fromUtf8(fault.sql).replace(QStringLiteral("%1"), db).toStdString()), "");
        const Outcome check = RunTool({"check"}, DirPath(), Journal());
        EXPECT_EQ(check.code, 1) << Q(check.out) << Q(check.err);
        EXPECT_NE(check.out.indexOf(QString::fromUtf8(fault.found).replace(QStringLiteral("%1"), db)), -1)
            << Q(check.out);
        EXPECT_NE(check.out.indexOf("Найдено неполадок: 1."), -1) << Q(check.out);
    }
    ServerExec(admin_, "DROP ROLE IF EXISTS " + database_ + "_other");
}

TEST_F(ServerJournalTool, RefusalsLeaveTheServerAndTheFolderAsTheyWere) {
    Create();
    const QString source = SourceFile();
    ASSERT_EQ(Exec("INSERT INTO \"продажа\" (\"Товар\") VALUES ('already')"), "");

    // Only an empty server journal takes an import.
    const Outcome full = Tool({"import", source, Journal()});
    EXPECT_EQ(full.code, 1);
    EXPECT_NE(full.err.indexOf("уже есть строки (1 строка)"), -1) << Q(full.err);
    // The two counts are joined as text: "01" means no receipts and the one sale that was there
    // before.
    EXPECT_EQ(Value("SELECT count(*) FROM \"приход\"") + Value("SELECT count(*) FROM \"продажа\""), "01");

    // A login outside the tills' role gets the server's refusal, and no half-made copy stays.
    const QString stranger = QString::fromStdString(Login("stranger", false));
    // The same login is used in both directions: the backup has to read from the server, and the
    // restore has to write to it. Either way the message must name a table.
    for (const QStringList& args :
         {QStringList{"backup", stranger, Path("copy.mdb")}, QStringList{"restore", source, stranger}}) {
        const Outcome denied = Tool(args);
        EXPECT_EQ(denied.code, 1) << Q(args.join(' '));
        EXPECT_NE(denied.err.indexOf("приход"), -1) << Q(denied.err);
    }
    // The source file is all the folder may hold, hidden files included, so neither copy.mdb nor a
    // working file for it was left by the refused backup.
    EXPECT_EQ(QDir(DirPath()).entryList(QDir::Files | QDir::Hidden), QStringList{"source.mdb"});
    EXPECT_EQ(Value("SELECT count(*) FROM \"продажа\""), "1");

    // A server nobody answers at: a clear message naming it, its password masked.
    const QString nowhere =
        QStringLiteral("host=%1 port=5999 dbname=shop user=kassa1 password=s3cret").arg(DirPath());
    // libpq takes a host that begins with a slash as the folder of a Unix socket. No server
    // listens in the test's own folder, so the connection fails at once and without the network.
    // Both output streams are searched for the password, since either may end up in a log.
    for (const char* command : {"check", "create", "backup"}) {
        const Outcome away = RunTool({command}, DirPath(), nowhere);
        EXPECT_EQ(away.code, 1) << command;
        EXPECT_NE(away.err.indexOf("password=***"), -1) << Q(away.err);
        EXPECT_NE(away.err.indexOf("недоступен"), -1) << Q(away.err);
        EXPECT_EQ(away.err.indexOf("s3cret"), -1) << Q(away.err);
        EXPECT_EQ(away.out.indexOf("s3cret"), -1) << Q(away.out);
    }
    EXPECT_FALSE(QFileInfo::exists(Path("backup"))) << "no folder for a copy that could not be made";

    // fill writes files only: a server journal is never taken for a file's name.
    const Outcome fill = Tool({"fill", Journal(), "--receipts", "1", "--sales", "1"});
    // Wrong use gives 2, unlike the 1 of the refusals above. The folder listing shows that no file
    // was made under the connection string as its name.
    EXPECT_EQ(fill.code, 2);
    EXPECT_EQ(QDir(DirPath()).entryList(QDir::Files | QDir::Hidden), QStringList{"source.mdb"});
}

}  // namespace
