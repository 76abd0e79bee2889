// Damaged and hostile Access files: the reading never brings the tool down, never runs away with
// memory and never leaves a half journal.

#include <signal.h>
#include <sys/resource.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <random>

#include "access/accessimport.h"
#include "access/accessreader.h"
#include "app/journalschema.h"
#include "common/testing.h"
#include "helpers.h"

namespace {

class DamageTest : public TempDirTest {};

struct Damage {
    QString what;
    QByteArray bytes;
    bool cutInsideAPage = false;  // no whole file of pages: never imported in part
};

// Copies of `bytes` cut at many places (inside the header, on and between page bounds) and
// copies with a few bytes changed at random, always the same ones for the same seed.
std::vector<Damage> DamagedCopies(const QByteArray& bytes, unsigned seed, int truncations, int changes) {
    std::vector<Damage> copies;
    std::mt19937 random(seed);
    const qsizetype size = bytes.size();
    for (int i = 0; i < truncations; ++i) {
        qsizetype at = i < 6
                           ? std::array<qsizetype, 6>{0, 1, 20, 2047, 4096, 8192}[static_cast<std::size_t>(i)]
                           : static_cast<qsizetype>(random() % static_cast<unsigned>(size));
        if (i % 3 == 0 && i >= 6) at -= at % 4096;  // a page bound
        copies.push_back({QStringLiteral("cut at %1").arg(at), bytes.left(at), at % 4096 != 0});
    }
    for (int i = 0; i < changes; ++i) {
        QByteArray changed = bytes;
        const int count = 1 + static_cast<int>(random() % 24);
        QStringList where;
        for (int k = 0; k < count; ++k) {
            // Half of the changes go to the pages that describe the file and its tables.
            const qsizetype at = static_cast<qsizetype>(
                random() % static_cast<unsigned>(k % 2 ? size : std::min<qsizetype>(size, 4096 * 8)));
            changed[at] = static_cast<char>(random() & 0xff);
            where << QString::number(at);
        }
        copies.push_back({QStringLiteral("bytes changed at %1").arg(where.join(',')), changed, false});
    }
    return copies;
}

TEST_F(DamageTest, DamagedCopiesEndInAWholeJournalOrNoneAndNeverBringTheToolDown) {
    int imported = 0;
    int refused = 0;
    for (const char* name : {"journal-small.mdb", "journal.accdb", "text-columns.mdb"}) {
        const QByteArray bytes = DataBytes(QString::fromLatin1(name));
        for (const Damage& d : DamagedCopies(bytes, 20261224, 40, 80)) {
            SCOPED_TRACE(std::string(name) + ": " + d.what.toStdString());
            WriteFile(Path("old.mdb"), d.bytes);
            const QString journal = Path("db.mdb");
            try {
                const AccessImportReport report = ImportAccessJournal(Path("old.mdb"), journal);
                ++imported;
                EXPECT_FALSE(d.cutInsideAPage) << "a file cut short was imported";
                EXPECT_EQ(RawJournal(journal).IntegrityCheck(), QStringLiteral("ok"));
                const QString counts =
                    QStringLiteral("записано %1").arg(RowsCount(RawJournal(journal).Count(kReceiptsTable)));
                EXPECT_TRUE(report.lines.join('\n').contains(counts))
                    << report.lines.join('\n').toStdString();
            } catch (const Exception& e) {
                ++refused;
                EXPECT_FALSE(QFileInfo::exists(journal));
                EXPECT_FALSE(e.Message().isEmpty());
                EXPECT_TRUE(e.Message().contains(Path("old.mdb"))) << e.Message().toStdString();
            }
            EXPECT_TRUE(HiddenFilesBeside(journal).isEmpty());
            EXPECT_EQ(FileBytes(Path("old.mdb")), d.bytes);
            QFile::remove(journal);
        }
    }
    // The copies cut inside the tables are refused, not imported in part.
    EXPECT_GT(refused, 40);
    std::printf("imported %d, refused %d\n", imported, refused);
}

}  // namespace

namespace {

// The tool's import of `file` with its address space capped at `megabytes` (RLIM_INFINITY: none).
Outcome ImportCapped(const QString& dir, const QString& file, rlim_t megabytes) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORNAVEL_HOME"), dir + QStringLiteral("/no-shop"));
    return RunProcess(QStringLiteral(ORNAVEL_JOURNAL_TOOL), {"import", file, "db.mdb"}, dir, env,
                      [megabytes] {
                          if (megabytes == RLIM_INFINITY) return;
                          const rlimit cap{megabytes << 20, megabytes << 20};
                          ::setrlimit(RLIMIT_AS, &cap);
                      });
}

// Files whose counts, lengths and chains cannot be: each is refused naming the table and the page,
// with no more memory than a sound import needs and 64 MB, and nothing is written. The looping
// memo chain once took gigabytes before it was refused.
TEST_F(DamageTest, HostileFilesAreRefusedNamingTableAndPageWithinBoundedMemory) {
    // The least address space, in steps of 16 MB, in which the sound file imports. A sanitizer
    // reserves more address space than any cap: there the files are refused without one.
    rlim_t sound = RLIM_INFINITY;
#if !defined(__SANITIZE_ADDRESS__)
    for (rlim_t cap = 32; cap <= 1024 && sound == RLIM_INFINITY; cap += 16) {
        WriteFile(Path("old.mdb"), DataBytes(QStringLiteral("journal-small.mdb")));
        QFile::remove(Path("db.mdb"));
        if (ImportCapped(DirPath(), "old.mdb", cap).code == 0) sound = cap;
    }
    ASSERT_NE(sound, RLIM_INFINITY);
#endif
    QFile::remove(Path("db.mdb"));
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"memo-loop.mdb",
         "Таблица «приход», страница 41: цепочка длинного значения проходит страницу дважды."},
        {"memo-too-long.mdb", "Таблица «приход», страница 30: длинные значения длиннее всего файла."},
        {"memo-past-end.mdb",
         "Таблица «приход», страница 30: длинное значение указывает на страницу 16777200, которой нет."},
        {"memo-chain-ends-early.mdb", "Таблица «приход», страница 41: длинное значение короче своей длины."},
        {"rows-huge.mdb",
         "Таблица «приход», страница 24: определение таблицы называет 2147483647 строк, больше, чем вмещают "
         "страницы файла."},
        {"page-rows-huge.mdb",
         "Таблица «приход», страница 30: на странице 65535 строк, больше, чем она вмещает."},
        {"row-past-page.mdb", "Таблица «приход», страница 30: строка 0 выходит за пределы страницы."},
        {"definition-loop.mdb",
         "Таблица «приход», страница 24: определение таблицы проходит страницу дважды."},
        {"memo-shared.mdb", "Таблица «приход», страница 30: длинные значения длиннее всего файла."},
        {"rows-moved-to-one-place.mdb", "Таблица «приход», страница 30: две строки перенесены в одно место."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(Path("old.mdb"), DataBytes(QStringLiteral("damaged/") + QString::fromLatin1(c.file)));
        const Outcome run = ImportCapped(DirPath(), "old.mdb", sound == RLIM_INFINITY ? sound : sound + 64);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err.trimmed().toStdString(),
                  "Файл «old.mdb» повреждён или не является базой Access; журнал не записан. " +
                      std::string(c.says));
        EXPECT_FALSE(QFileInfo::exists(Path("db.mdb")));
        EXPECT_TRUE(HiddenFilesBeside(Path("db.mdb")).isEmpty());
    }
}

// Damage the rows can be found without: the usage map of «приход» points outside the file, or
// names none of its pages, while its data pages still name their table. Every row as from the
// sound file, and the report says what was damaged.
TEST_F(DamageTest, AUsageMapThatCannotBeUsedIsDoneWithoutAndTold) {
    WriteFile(Path("sound.mdb"), DataBytes(QStringLiteral("journal-small.mdb")));
    ImportAccessJournal(Path("sound.mdb"), Path("sound.journal"));
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"usage-map-outside.mdb", "указывает на страницу 65535 за пределами файла"},
        {"usage-map-cleared.mdb", "называет не все её страницы"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(Path("old.mdb"), DataBytes(QStringLiteral("damaged/") + QString::fromLatin1(c.file)));
        QFile::remove(Path("db.mdb"));
        const AccessImportReport report = ImportAccessJournal(Path("old.mdb"), Path("db.mdb"));
        EXPECT_TRUE(
            report.lines.contains(QStringLiteral("Таблица «приход»: карта её страниц повреждена (%1); "
                                                 "строки найдены по страницам данных.")
                                      .arg(QString::fromUtf8(c.why))))
            << report.lines.join('\n').toStdString();
        for (const QString& table : {kReceiptsTable, kSalesTable}) {
            EXPECT_EQ(RawJournal(Path("db.mdb")).AllRows(table),
                      RawJournal(Path("sound.journal")).AllRows(table));
            EXPECT_GT(RawJournal(Path("db.mdb")).Count(table), 0);
        }
    }
}

// The copies on which mdbtools' library looped and crashed hold their damage where the journal's
// rows are not: both are read to the end, the second to exactly the sound file's rows.
TEST_F(DamageTest, FilesTheLibraryFailedOnAreReadToTheirEnd) {
    WriteFile(Path("sound.mdb"), DataBytes(QStringLiteral("journal-small.mdb")));
    ImportAccessJournal(Path("sound.mdb"), Path("sound.journal"));
    for (const char* name : {"endless-loop.mdb", "library-crash.mdb"}) {
        SCOPED_TRACE(name);
        WriteFile(Path("old.mdb"), DataBytes(QStringLiteral("damaged/") + QString::fromLatin1(name)));
        QFile::remove(Path("db.mdb"));
        ImportAccessJournal(Path("old.mdb"), Path("db.mdb"));
        EXPECT_EQ(RawJournal(Path("db.mdb")).Count(kReceiptsTable), 40);
        EXPECT_EQ(RawJournal(Path("db.mdb")).Count(kSalesTable), 30);
    }
    for (const QString& table : {kReceiptsTable, kSalesTable})
        EXPECT_EQ(RawJournal(Path("db.mdb")).AllRows(table),
                  RawJournal(Path("sound.journal")).AllRows(table));
}

}  // namespace

namespace {

// The tool killed at any moment of an import leaves no journal or the whole one; the hidden
// partial file it may leave is removed by a later import once it is an hour old.
TEST_F(DamageTest, AKilledImportLeavesNoJournalOrTheWholeOne) {
    WriteFile(Path("old.mdb"), DataBytes(QStringLiteral("journal-medium.mdb")));
    std::mt19937 random(7);
    int whole = 0;
    int none = 0;
    for (int run = 0; run < 16; ++run) {
        SCOPED_TRACE(run);
        QFile::remove(Path("db.mdb"));
        QProcess tool;
        tool.setWorkingDirectory(DirPath());
        tool.start(QStringLiteral(ORNAVEL_JOURNAL_TOOL), {"import", "old.mdb", "db.mdb"});
        ASSERT_TRUE(tool.waitForStarted());
        // From at once to past the end: every stage of the import is hit in some run.
        QThread::msleep(random() % 1200);
        ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
        tool.waitForFinished(-1);
        if (QFileInfo::exists(Path("db.mdb"))) {
            ++whole;
            EXPECT_EQ(RawJournal(Path("db.mdb")).IntegrityCheck(), QStringLiteral("ok"));
            EXPECT_EQ(RawJournal(Path("db.mdb")).Count(kReceiptsTable), 20000);
            EXPECT_EQ(RawJournal(Path("db.mdb")).Count(kSalesTable), 20000);
        } else {
            ++none;
        }
    }
    EXPECT_GT(none, 0);
    QFile::remove(Path("db.mdb"));

    // What killed imports left: one an hour old goes, one younger may still be written.
    const QStringList left = HiddenFilesBeside(Path("db.mdb"));
    WriteFile(Path(".db.mdb.Old123"), "partial");
    WriteFile(Path(".db.mdb.New123"), "partial");
    QFile old(Path(".db.mdb.Old123"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        old.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600), QFileDevice::FileModificationTime));
    old.close();
    for (const QString& name : left) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600), QFileDevice::FileModificationTime);
    }
    const Outcome done = RunTool({"import", "old.mdb", "db.mdb"}, DirPath());
    EXPECT_EQ(done.code, 0) << done.err.toStdString();
    EXPECT_EQ(HiddenFilesBeside(Path("db.mdb")), QStringList{".db.mdb.New123"});
    std::printf("whole %d, none %d, partial files left %lld\n", whole, none,
                static_cast<long long>(left.size()));
}

}  // namespace
