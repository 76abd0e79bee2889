// The tool's check: sound, damaged, truncated, foreign and foreign-typed journals.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <optional>
#include <random>
#include <tuple>

#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "common/testing.h"
#include "data/databasefile.h"
#include "helpers.h"

namespace {

// Runs the journal tool's check command as a real process on files made in a temporary folder,
// then compares exit code, printed text and file bytes with what is expected. A test builds a
// journal or raw bytes, changes the schema, rows, rights or pages, and lets the tool judge the
// result. Some calls use Path() and others a bare name for the same file, so the working folder
// has to be the test's own folder. The fixed seed here gives the same junk bytes on each run, so a
// failure can be repeated.
QByteArray RandomBytes(int size) {
    std::mt19937 random(1251);
    QByteArray bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

}  // namespace

class JournalCheck : public TempDirTest {
protected:
    // No file is named, so the tool has to find the journal in the folder it is started in. Tests
    // that look at a file of another name call RunTool themselves.
    Outcome Check() { return RunTool({"check"}, DirPath()); }
};

TEST_F(JournalCheck, ASoundJournalPassesWithItsTablesCounted) {
    MakeJournal(Path("db.mdb"), 70, 30);
    // Row 4 gets a date with a time of day and row 5 loses its quantity. Both must still pass as
    // good rows, so the counts below stay at 70 and 30.
    RawJournal(Path("db.mdb"))
        .Exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = '2024-05-06 10:11:12' WHERE \"%3\" = 4; "
                             "UPDATE \"%1\" SET \"%4\" = NULL WHERE \"%3\" = 5")
                  .arg(kReceiptsTable, kDateColumn, kKeyColumn, kQuantityColumn));
    const Outcome run = Check();
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty());
    const QStringList lines = run.out.trimmed().split('\n');
    // The size is asserted because the lines below are read by index; the trimmed newline would
    // otherwise add a sixth, empty one.
    ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
    EXPECT_TRUE(lines[1].contains("в порядке"));
    EXPECT_TRUE(lines[2].contains(kReceiptsTable) && lines[2].contains("70 строк")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(kSalesTable) && lines[3].contains("30 строк")) << lines[3].toStdString();
    EXPECT_EQ(lines[4], "Журнал исправен.");
}

TEST_F(JournalCheck, AReadOnlyJournalIsSaidToTakeNoRecordings) {
    MakeJournal(Path("db.mdb"), 5, 5);
    ASSERT_EQ(::chmod("db.mdb", 0444), 0);
    const Outcome run = Check();
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("только для чтения")) << run.out.toStdString();
    // The same file must pass once its rights are back, which shows that the mode alone caused the
    // failure.
    ASSERT_EQ(::chmod("db.mdb", 0644), 0);
    EXPECT_EQ(Check().code, 0);
}

TEST_F(JournalCheck, FilesTheProgramCannotOpenGetTheProgramsOwnMessage) {
    QByteArray access(4096, '\0');
    // The length is given because the text starts with a zero byte and would otherwise end there:
    // 4 bytes plus the 15 of the name make 19.
    access.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    // To a missing file the program adds that the table opens by itself once the file is there.
    const std::vector<std::tuple<const char*, std::optional<QByteArray>, bool>> cases{
        {"missing", std::nullopt, false},
        {"empty", QByteArray(), true},
        {"Access", access, true},
        {"random bytes", RandomBytes(8192), true},
        {"short header", QByteArray("SQLite format 3\0", 16) + QByteArray(20, '\1'), true},
    };
    // No bytes at all means no file is written, while an empty array makes a file of zero length;
    // `whole` tells whether the two messages must be equal.
    for (const auto& [name, bytes, whole] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(kJournalFileName);
        if (bytes) WriteBytes(kJournalFileName, *bytes);
        // The program opens the file before the tool does, so the byte comparison at the end
        // covers both. An empty message would mean that the open succeeded, leaving nothing to
        // compare.
        const QString expected = ProgramsMessage();
        ASSERT_FALSE(expected.isEmpty());
        const Outcome run = Check();
        EXPECT_EQ(run.code, 1);
        if (whole) {
            EXPECT_EQ(run.err.trimmed(), expected) << run.err.toStdString() << "\n" << expected.toStdString();
        } else {
            // The added space makes the tool's text end at a word boundary and requires the
            // program to say more after it: "abc" fits "abc def", but neither "abc" nor "abcdef".
            EXPECT_TRUE(expected.startsWith(run.err.trimmed() + ' ')) << run.err.toStdString();
        }
        if (bytes) {
            EXPECT_EQ(ReadBytes(kJournalFileName), *bytes);
        }
    }
}

TEST_F(JournalCheck, DamagedAndTruncatedFilesFailTheIntegrityCheck) {
    MakeJournal(Path("model.mdb"), 3000, 3000);
    const QByteArray sound = ReadBytes("model.mdb");
    // The size must exceed 163840 bytes so that the overwritten stretch, bytes 81920 to 106495,
    // lies inside the file. The truncated half then still keeps more than 20 blocks of 4096,
    // header included.
    ASSERT_GT(sound.size(), 40 * 4096);
    QByteArray damaged = sound;
    // Pages in the middle of the file overwritten, as a failing disk leaves them.
    damaged.replace(20 * 4096, 6 * 4096, RandomBytes(6 * 4096));
    const std::vector<std::pair<const char*, QByteArray>> cases{{"damaged pages", damaged},
                                                                {"truncated", sound.left(sound.size() / 2)}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteBytes(kJournalFileName, bytes);
        const Outcome run = Check();
        EXPECT_EQ(run.code, 1);
        // A file whose schema cannot be read fails as the program's open does; the rest in the check.
        EXPECT_TRUE(run.out.contains("Целостность файла нарушена") || run.err.contains("повреждён"))
            << run.out.toStdString() << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("Журнал исправен"));
        EXPECT_EQ(ReadBytes(kJournalFileName), bytes) << "the check changed the file";
    }
}

TEST_F(JournalCheck, RowsTheProgramCannotCountAreListedByTableAndKey) {
    MakeJournal(Path("db.mdb"), 60, 60);
    RawJournal file(Path("db.mdb"));
    // Receipts: three foreign dates among good ones with and without a time of day.
    file.Exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = 'вчера' WHERE \"%3\" = 7; "
                             "UPDATE \"%1\" SET \"%2\" = '2024-02-30' WHERE \"%3\" = 11; "
                             "UPDATE \"%1\" SET \"%2\" = 20240506 WHERE \"%3\" = 12; "
                             "UPDATE \"%1\" SET \"%2\" = '2024-05-06T08:00' WHERE \"%3\" = 13")
                  .arg(kReceiptsTable, kDateColumn, kKeyColumn));
    // Receipts: two prices kept as text; one a number in the column, one empty, as no price.
    file.Exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = CAST('2750,00' AS TEXT) WHERE \"%3\" = 20; "
                             "UPDATE \"%1\" SET \"%2\" = CAST('дорого' AS TEXT) WHERE \"%3\" = 21; "
                             "UPDATE \"%1\" SET \"%2\" = '99.5' WHERE \"%3\" = 22; "
                             "UPDATE \"%1\" SET \"%2\" = '' WHERE \"%3\" = 23")
                  .arg(kReceiptsTable, kPriceColumn, kKeyColumn));
    // Sales: 25 quantities that are no whole number, more than are listed.
    file.Exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = 2.5 WHERE \"%3\" BETWEEN 10 AND 33; "
                             "UPDATE \"%1\" SET \"%2\" = 'много' WHERE \"%3\" = 50")
                  .arg(kSalesTable, kQuantityColumn, kKeyColumn));
    // Three columns are now bad in 3 + 25 + 2 = 30 rows. The closing line must say 3, since
    // findings are counted by table and column and not by row.
    const Outcome run = Check();
    EXPECT_EQ(run.code, 1);
    // The output is not trimmed here, so its final newline leaves an empty last element and the
    // closing line is the one before it.
    const QStringList lines = run.out.split('\n');
    // Gives the first line holding both texts, or -1, which the assertions below catch before the
    // result is used as an index.
    auto indexOf = [&](const QString& a, const QString& b) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(a) && lines[i].contains(b)) return i;
        return -1;
    };
    const int dates = indexOf(QStringLiteral("Таблица «%1»: 3 строки").arg(kReceiptsTable), "«Дата» не дата");
    ASSERT_GE(dates, 0) << run.out.toStdString();
    // Row 11 is shaped like a date, but February has no 30th day; row 12 holds a plain number. Row
    // 13 is a true date with a time, so no fourth key may follow.
    EXPECT_EQ(lines.mid(dates + 1, 3),
              (QStringList{"  Код 7: «вчера»", "  Код 11: «2024-02-30»", "  Код 12: «20240506»"}));
    EXPECT_FALSE(lines[dates + 4].startsWith("  Код")) << "a date with its time of day is a date";

    // Keys 10 to 33 make 24 rows and key 50 one more, 25 in all.
    const int quantities =
        indexOf(QStringLiteral("Таблица «%1»: 25 строк").arg(kSalesTable), "«Количество» не целое число");
    ASSERT_GE(quantities, 0) << run.out.toStdString();
    EXPECT_TRUE(lines[quantities].contains("первые 20"));
    // A value is shown as the user's settings show numbers.
    const QString half = QStringLiteral("2") + QLocale::system().decimalPoint() + QStringLiteral("5");
    EXPECT_EQ(lines[quantities + 1], "  Код 10: «" + half + "»");
    // Twenty rows from key 10 end at key 29, and the line after that must not be another key.
    EXPECT_EQ(lines[quantities + 20], "  Код 29: «" + half + "»");
    EXPECT_FALSE(lines[quantities + 21].startsWith("  Код"));

    // Four prices were changed but two are reported: row 22 became a number in the column and row
    // 23 is empty.
    const int prices =
        indexOf(QStringLiteral("Таблица «%1»: 2 строки").arg(kReceiptsTable), "«Цена» — текст, не число");
    ASSERT_GE(prices, 0) << run.out.toStdString();
    EXPECT_EQ(lines.mid(prices + 1, 2), (QStringList{"  Код 20: «2750,00»", "  Код 21: «дорого»"}));
    EXPECT_FALSE(lines[prices + 3].startsWith("  Код"));
    EXPECT_TRUE(lines.last().isEmpty() && lines[lines.size() - 2].contains("Найдено неполадок: 3"))
        << run.out.toStdString();
}

TEST_F(JournalCheck, MissingTablesAndColumnsAndWrongKindsAreNamed) {
    QStringList schema = JournalSchema();
    for (QString& statement : schema) {
        // Both edits work on the text of the statements and do nothing where the text is absent,
        // so a change in how the schema is written shows up as a failure below.
        statement.replace(QStringLiteral("\"%1\" INTEGER").arg(kQuantityColumn),
                          QStringLiteral("\"%1\" TEXT").arg(kQuantityColumn));
        // The comma before the column goes with it, which keeps the rest of the column list valid
        // SQL.
        statement.remove(QStringLiteral(", \"%1\" TEXT").arg(kSupplierColumn));
    }
    CreateDatabaseFile(Path("db.mdb"), schema);
    const Outcome run = Check();
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains(QStringLiteral("нет столбца «%1»").arg(kSupplierColumn)))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(
        QStringLiteral("столбец «%1» объявлен как «TEXT», а нужен тип «целое число»").arg(kQuantityColumn)))
        << run.out.toStdString();

    // The second file has to start from nothing; it holds just the sales table with a single
    // column.
    QFile::remove(Path("db.mdb"));
    CreateDatabaseFile(Path("db.mdb"), {QStringLiteral("CREATE TABLE \"%1\" (x)").arg(kSalesTable)});
    const Outcome tableless = Check();
    EXPECT_EQ(tableless.code, 1);
    EXPECT_TRUE(tableless.out.contains(QStringLiteral("Таблица «%1»: нет такой таблицы").arg(kReceiptsTable)))
        << tableless.out.toStdString();
}

// Schemas under which the program's recordings go elsewhere, vanish or fail.
TEST_F(JournalCheck, TriggersViewsAndTablesWithoutRowIdsAreNamed) {
    QStringList withoutRowid = JournalSchema();
    // SQLite refuses AUTOINCREMENT in a table WITHOUT ROWID, so the word is taken out before the
    // suffix is added.
    for (QString& statement : withoutRowid)
        if (statement.startsWith(QStringLiteral("CREATE TABLE \"%1\"").arg(kSalesTable)))
            statement = statement.replace(" AUTOINCREMENT", "") + " WITHOUT ROWID";
    const std::vector<std::tuple<const char*, QString, std::vector<const char*>>> cases{
        {"a trigger",
         QStringLiteral(
             "CREATE TRIGGER \"стереть\" AFTER INSERT ON \"%1\" BEGIN DELETE FROM \"%1\"; END; "
             "CREATE TRIGGER \"не_пускать\" BEFORE INSERT ON \"%2\" BEGIN SELECT RAISE(IGNORE); END")
             .arg(kReceiptsTable, kSalesTable),
         {"Таблица «приход»: на таблице есть триггер «стереть»",
          "Таблица «продажа»: на таблице есть триггер «не_пускать»", "Найдено неполадок: 2"}},
        {"a view",
         QStringLiteral(
             "ALTER TABLE \"%1\" RENAME TO \"старый\"; CREATE VIEW \"%1\" AS SELECT * FROM \"старый\"")
             .arg(kReceiptsTable),
         {"Таблица «приход»: под этим именем не таблица, а представление (VIEW)", "Найдено неполадок: 1"}},
        {"a table without row ids",
         QString(),
         {"Таблица «продажа»: таблица создана без номеров строк (WITHOUT ROWID)", "Найдено неполадок: 1"}},
    };
    for (const auto& [name, sql, says] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(kJournalFileName);
        // Empty SQL marks the case that needs a different schema from the start.
        if (sql.isEmpty()) {
            CreateDatabaseFile(Path(kJournalFileName), withoutRowid);
        } else {
            // Rows go in before the triggers exist, because with them in place the inserts of the
            // fill would be deleted or skipped.
            MakeJournal(Path(kJournalFileName), 5, 5);
            RawJournal(Path(kJournalFileName)).Exec(sql);
        }
        const Outcome run = Check();
        EXPECT_EQ(run.code, 1);
        for (const char* line : says)
            EXPECT_TRUE(run.out.contains(QString::fromUtf8(line))) << run.out.toStdString();
    }
}

// A look at a file changes nothing and leaves nothing beside it, whatever its rights, also for a
// backup of a WAL journal and for the restore that checks one first.
TEST_F(JournalCheck, LeavesNothingBesideTheFile) {
    MakeJournal(Path("db.mdb"), 20, 20);
    // WAL mode is stored in the file itself, so later connections use it too and may create -wal
    // and -shm files.
    RawJournal(Path("db.mdb")).Exec("PRAGMA journal_mode=WAL");
    ASSERT_EQ(RunTool({"backup", "db.mdb", "copy.mdb"}, DirPath()).code, 0);
    const QByteArray copy = ReadBytes("copy.mdb");
    // Hidden names are listed as well, so a temporary file starting with a dot would be noticed.
    const auto entries = [] {
        return QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList before = entries();
    for (const mode_t mode : {0644, 0444}) {
        // The trace prints the mode in decimal: 420 is 0644 and 292 is 0444.
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod("copy.mdb", mode), 0);
        for (const char* file : {"copy.mdb", "db.mdb"}) {
            SCOPED_TRACE(file);
            const Outcome run = RunTool({"check", file}, DirPath());
            // The exit code is not compared, since a read-only copy makes the check return 1 even
            // when its content is sound.
            EXPECT_TRUE(run.out.contains("Целостность файла: в порядке")) << run.out.toStdString();
            EXPECT_EQ(entries(), before);
        }
        const Outcome restore = RunTool({"restore", "copy.mdb", "restored.mdb"}, DirPath());
        EXPECT_EQ(restore.code, 0) << restore.err.toStdString();
        // Removing the restored file brings the listing back to `before` and frees the name for
        // the second round.
        QFile::remove("restored.mdb");
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(ReadBytes("copy.mdb"), copy);
    }
}

// A rollback journal left by a writer killed midway must be played back for the file to read
// true; the check does it as the program would, and says the journal is sound.
TEST_F(JournalCheck, AWriteAKilledProgramLeftHalfDoneIsRolledBackFirst) {
    MakeJournal(Path("db.mdb"), 300, 300);
    {
        RawJournal writer(Path("db.mdb"));
        // With a cache of one page SQLite must write changed pages into the file before the
        // commit, which gives the half-done state. The copied journal needs the name of the copied
        // file plus "-journal", or SQLite would not find it.
        writer.Exec(
            QStringLiteral("PRAGMA cache_size=1; BEGIN; UPDATE \"%1\" SET \"%2\" = \"%2\" || ' изменён'")
                .arg(kReceiptsTable, kGoodsColumn));
        // What a kill at this moment leaves: pages written into the file, the old ones in the journal.
        ASSERT_TRUE(QFile::copy("db.mdb", "killed.mdb") &&
                    QFile::copy("db.mdb-journal", "killed.mdb-journal"));
        // The original goes back to its old rows and serves as the model for the comparison below.
        writer.Exec("ROLLBACK");
    }
    const Outcome run = RunTool({"check", "killed.mdb"}, DirPath());
    EXPECT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
    // Playing the journal back ends with its removal; were it still there, the rollback would not
    // have been completed.
    EXPECT_FALSE(QFile::exists("killed.mdb-journal"));
    EXPECT_EQ(RawJournal(Path("killed.mdb")).AllRows(kReceiptsTable),
              RawJournal(Path("db.mdb")).AllRows(kReceiptsTable));
}
