/*
 * Checks what a caller gets when a journal cannot be opened or created: the wording of the
 * exception, the closed state of the component and the bytes left on disk. Most failures are rows
 * of one table; a row makes its bad file, or pairs a good one with a bad table name or connection
 * string, and one shared body tries to open it and compares the folder before and after. The rows
 * use the relative name db.mdb, so the folder current at that moment is both where the file is
 * made and what is compared. The single tests after the table cover column lookup, connection
 * strings, broken-off creation and the advice texts.
 */
#include <QDir>
#include <QMap>
#include <QRandomGenerator>
#include <functional>

#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataerrors.h"
#include "data/journalconnection.h"
#include "journal_fixture.h"

namespace {

// An ASSERT here returns from this helper alone: a failed write marks the test as failed, but the
// calling case still runs on.
void Write(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as a file without bytes. Comparing
// snapshots still shows a file that appeared or vanished, because its name is a key of the map.
QByteArray Read(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file in the folder with its bytes, so "unchanged" covers side files too.
QMap<QString, QByteArray> Snapshot() {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir::current().entryList(QDir::Files | QDir::Hidden))
        files[name] = Read(name);
    return files;
}

// A journal of several pages: rows wide enough that the table spans many of them.
QByteArray JournalWithRows(int rows) {
    // Leaves the complete journal in db.mdb as well as returning its bytes; cases such as
    // NoSuchTable drop the result and use the file. With 300 rows the texts of 200 characters
    // alone take 60,000 bytes, so cutting at 4096 loses nearly everything.
    CreateDatabaseFile("db.mdb", ReceiptsSchema());
    {
        RawJournal raw("db.mdb");
        // One transaction for all rows; without it SQLite would commit each INSERT separately.
        raw.Exec("BEGIN");
        for (int i = 0; i < rows; ++i)
            raw.Exec(
                QStringLiteral("INSERT INTO \"приход\" (\"Товар\", \"Размеры\") VALUES ('товар %1', '%2')")
                    .arg(i)
                    .arg(QString(200, QLatin1Char('x'))));
        raw.Exec("COMMIT");
    }
    return Read("db.mdb");
}

QByteArray AccessHeader(const char* product) {
    QByteArray bytes(4096, '\0');
    bytes[1] = 0x01;
    // Both names passed in have 15 characters, so the text fills bytes 4 to 18 and the array stays
    // 4096 bytes long. A shorter name would shrink it.
    bytes.replace(4, 15, product);
    return bytes;
}

// makeFile runs inside the test body, in that test's own folder. The advice texts among the
// expected parts are instead read when the rows are built, before the tests run.
struct OpenErrorCase {
    const char* name;
    std::function<void()> makeFile;
    QString connection;
    QString table;
    QStringList expected;  // parts of the message
};

class OpenErrors : public JournalTest, public ::testing::WithParamInterface<OpenErrorCase> {};

}  // namespace

TEST_P(OpenErrors, ReportsTheCauseAndLeavesTheFileAsItWas) {
    const OpenErrorCase& c = GetParam();
    c.makeFile();
    // Taken after the case has made its file, so a failed open may neither change that file nor
    // add one, for instance an empty db.mdb in the NoFile case.
    const auto before = Snapshot();

    TADOTable table;
    table.SetConnectionString(c.connection);
    table.SetTableName(c.table);
    try {
        table.Open();
        // FAIL returns at once, so the checks after the handler run just for an open that was
        // refused.
        FAIL() << "opened";
    } catch (const EDatabaseError& e) {
        for (const QString& part : c.expected)
            EXPECT_TRUE(e.Message().contains(part))
                << e.Message().toStdString() << "\n lacks " << part.toStdString();
    }
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(Snapshot(), before);
}

// The lambda at the end turns each row's name into its test name, so the names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Journal, OpenErrors,
    ::testing::Values(
        OpenErrorCase{"NoFile", [] {}, kJetConnection, "приход", {"«db.mdb»", "не найден"}},
        OpenErrorCase{"EmptyFile",
                      [] { Write("db.mdb", {}); },
                      kJetConnection,
                      "приход",
                      {"«db.mdb»", "пуст", CurrentFileAdvice().empty}},
        OpenErrorCase{"RandomBytes",
                      [] {
                          QByteArray bytes(8192, '\0');
                          // A fixed seed gives the same 8192 bytes on every run, so the result
                          // cannot vary by chance.
                          QRandomGenerator random(7);
                          for (char& b : bytes) b = static_cast<char>(random.bounded(256));
                          Write("db.mdb", bytes);
                      },
                      kJetConnection,
                      "приход",
                      {"«db.mdb»", "не является базой данных SQLite"}},
        OpenErrorCase{"TextFile",
                      [] { Write("db.mdb", "Товар;Цена\r\n"); },
                      kJetConnection,
                      "приход",
                      {"«db.mdb»", "не является базой данных SQLite"}},
        OpenErrorCase{"TruncatedToHalf",
                      [] {
                          // The bytes are in memory before Write truncates the same file. The two
                          // cases after this one cut in the same way at 4096 bytes and at 60; the
                          // latter is inside SQLite's 100-byte header but keeps the 16-byte
                          // signature, and damage is the expected message.
                          const QByteArray whole = JournalWithRows(300);
                          Write("db.mdb", whole.left(whole.size() / 2));
                      },
                      kJetConnection,
                      "приход",
                      {"«db.mdb»", "повреждён"}},
        OpenErrorCase{"TruncatedAfterFirstPage",
                      [] { Write("db.mdb", JournalWithRows(300).left(4096)); },
                      kJetConnection,
                      "приход",
                      {"«db.mdb»", "повреждён"}},
        OpenErrorCase{"TruncatedInsideHeader",
                      [] { Write("db.mdb", JournalWithRows(1).left(60)); },
                      kJetConnection,
                      "приход",
                      {"«db.mdb»", "повреждён"}},
        OpenErrorCase{"JetFile",
                      [] { Write("db.mdb", AccessHeader("Standard Jet DB")); },
                      kJetConnection,
                      "приход",
                      {"«db.mdb»", "Microsoft Access", CurrentFileAdvice().otherDatabase}},
        OpenErrorCase{"AceFile",
                      [] { Write("db.mdb", AccessHeader("Standard ACE DB")); },
                      kJetConnection,
                      "приход",
                      {"«db.mdb»", "Microsoft Access", CurrentFileAdvice().otherDatabase}},
        OpenErrorCase{"NoSuchTable",
                      [] { JournalWithRows(1); },
                      kJetConnection,
                      "продажа",
                      {"«db.mdb»", "нет таблицы «продажа»"}},
        OpenErrorCase{"OtherProvider",
                      [] { JournalWithRows(1); },
                      "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=db.mdb",
                      "приход",
                      {"«Microsoft.ACE.OLEDB.12.0»", "не поддерживается"}},
        OpenErrorCase{"NoDataSource",
                      [] { JournalWithRows(1); },
                      "Provider=Microsoft.Jet.OLEDB.4.0",
                      "приход",
                      {"Data Source"}},
        OpenErrorCase{
            "Folder", [] { QDir().mkdir("db.mdb"); }, kJetConnection, "приход", {"«db.mdb»", "папка"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JournalTest, MissingColumnNamesColumnAndTable) {
    CreateJournal();
    auto table = OpenTable();
    try {
        // Размер is the beginning of the existing column Размеры, so the lookup has to compare
        // whole names.
        table->FieldByName("Размер");
        FAIL() << "found";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("«Размер»")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("«приход»")) << e.Message().toStdString();
    }
    // For the same missing name FindField returns null where FieldByName throws.
    EXPECT_EQ(table->FindField("Размер"), nullptr);
    EXPECT_EQ(table->FieldByName("Размеры")->FieldName(), "Размеры");
}

TEST_F(JournalTest, ConnectionStringKeysAreCaseInsensitiveAndTheFileIsFoundWhenConnecting) {
    ASSERT_TRUE(QDir().mkdir("a"));
    ASSERT_TRUE(QDir().mkdir("b"));
    CreateDatabaseFile("a/db.mdb", ReceiptsSchema());
    CreateDatabaseFile("b/db.mdb", ReceiptsSchema());
    RawJournal("b/db.mdb").Exec("INSERT INTO \"приход\" (\"Товар\") VALUES ('из b')");

    // The string is set while folder a is current and the table opened while b is. Only b's
    // journal has a row, so a count of 1 shows that the relative path is resolved on opening.
    ASSERT_TRUE(QDir::setCurrent(Path("a")));
    TADOTable table;
    table.SetConnectionString(
        " provider = MICROSOFT.JET.OLEDB.4.0 ; data source=db.mdb;PERSIST SECURITY INFO=False;");
    table.SetTableName("приход");
    ASSERT_TRUE(QDir::setCurrent(Path("b")));
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.FieldByName("Товар")->AsString(), "из b");
}

TEST_F(JournalTest, CreateDatabaseFileRefusesAnExistingFileAndLeavesNothingOnFailure) {
    WriteBytes("db.mdb", "keep");
    EXPECT_THROW(CreateDatabaseFile(Path("db.mdb"), ReceiptsSchema()), EFCreateError);
    EXPECT_EQ(ReadBytes("db.mdb"), "keep");

    // The first statement succeeds and the second fails because t exists already, so creation
    // breaks off part-way. Neither the file nor its rollback journal may remain.
    EXPECT_THROW(CreateDatabaseFile(Path("bad.mdb"), {"CREATE TABLE t (a)", "CREATE TABLE t (b)"}),
                 EDatabaseError);
    EXPECT_FALSE(QFile::exists(Path("bad.mdb")));
    EXPECT_FALSE(QFile::exists(Path("bad.mdb-journal")));
}

TEST_F(JournalTest, TheAdviceGivenShowsInTheMessagesOfAFileThatCannotBeUsed) {
    // The advice is set by a free function, not per table, so the text in force is kept here and
    // put back at the end.
    const FileAdvice plain = CurrentFileAdvice();
    FileAdvice own = plain;
    own.empty = QStringLiteral("Сделайте файл заново.");
    SetFileAdvice(own);
    WriteBytes("empty.mdb", "");
    TADOTable empty;
    empty.SetConnectionString(
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=empty.mdb;Persist Security Info=False"));
    empty.SetTableName("приход");
    try {
        empty.Open();
        // Not FAIL, which would return from the test and skip putting the advice back.
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("не является базой данных SQLite. Сделайте файл заново."))
            << e.Message().toStdString();
    }
    SetFileAdvice(plain);
}
