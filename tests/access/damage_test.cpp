// Damaged and hostile Access files: the reading never brings the tool down and never leaves a
// half journal, whatever the library does with them.

#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <random>

#include "access/accessimport.h"
#include "access/accessreader.h"
#include "app/journal.h"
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

struct Ignore : AccessReadListener {
    bool Catalog(const QString&, const std::vector<AccessTableName>&) override { return true; }
    void Table(int, const QString&, const std::vector<AccessColumn>&, std::int64_t) override {}
    void Row(int, const std::vector<AccessValue>&) override {}
};

// A copy on which the library reads on and on without a row: the time limit ends it. (Where the
// library loops depends on what its damaged reads find in memory; under a sanitizer's allocator
// it may read this copy to the end instead.)
TEST_F(DamageTest, AReadingThatGoesOnWithoutARowIsStoppedAsDamage) {
    WriteFile(Path("old.mdb"), DataBytes(QStringLiteral("damaged/endless-loop.mdb")));
    Ignore ignore;
    try {
        ReadAccessFile(Path("old.mdb"), {kReceiptsTable, kSalesTable}, ignore);
#if !defined(__SANITIZE_ADDRESS__)
        ADD_FAILURE() << "read to the end";
#endif
    } catch (const EAccessDamaged& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("Файл «%1» повреждён или не является базой Access; журнал не записан. "
                           "Чтение остановлено: библиотека читала файл дольше 300 мс без единой строки.")
                .arg(Path("old.mdb")));
    }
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

namespace {

// A copy that crashes the library: the tool says the file is damaged and writes nothing.
TEST_F(DamageTest, ACrashOfTheLibraryIsToldAsDamageAndWritesNothing) {
    WriteFile(Path("old.mdb"), DataBytes(QStringLiteral("damaged/library-crash.mdb")));
    const Outcome run = RunTool({"import", "old.mdb", "db.mdb"}, DirPath());
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(
        run.err.startsWith(QStringLiteral("Файл «old.mdb» повреждён или не является базой Access; журнал не "
                                          "записан.")))
        << run.err.toStdString();
#if !defined(__SANITIZE_ADDRESS__)
    // A sanitizer may catch the crash itself and end the child with its own exit code.
    EXPECT_TRUE(run.err.contains(QStringLiteral("Библиотека чтения Access аварийно завершилась на нём")))
        << run.err.toStdString();
#endif
    EXPECT_FALSE(QFileInfo::exists(Path("db.mdb")));
    EXPECT_TRUE(HiddenFilesBeside(Path("db.mdb")).isEmpty());
    EXPECT_TRUE(QDir(DirPath()).entryList({"core*"}, QDir::Files).isEmpty());
}

}  // namespace
