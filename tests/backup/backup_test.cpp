// The tool's backup: a consistent copy of a journal that another process keeps recording into,
// its default place and name, and what it refuses.

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/connectionstrings.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "common/testing.h"
#include "data/adotable.h"
#include "data/backup.h"
#include "data/journalconnection.h"
#include "helpers.h"

#ifndef _WIN32
// The backup copies the journal's bytes with copy_file_range (falling back to pread after its
// first call fails); this definition in the test program stands before the C library's, so a
// test can look at the journal at the moment its bytes are copied.
namespace {
std::function<void(int)> gAtCopy;
}

extern "C" ssize_t copy_file_range(int in, __off64_t* inOffset, int out, __off64_t* outOffset, size_t length,
                                   unsigned int flags) noexcept {
    if (gAtCopy) gAtCopy(in);
    return syscall(SYS_copy_file_range, in, inOffset, out, outOffset, length, flags);
}
#endif

namespace {

const char* const kRole = "ORNAVEL_BACKUP_TEST_ROLE";

// The child's part: records a receipt and then a sale, again and again, through the program's
// recording path, until the stop file appears. Exits 3 when any recording failed.
[[noreturn]] void RecordUntilStopped(RecordingDialogPresenter& recorder) {
    const QString journal = qEnvironmentVariable("ORNAVEL_BACKUP_TEST_JOURNAL");
    const QString stop = qEnvironmentVariable("ORNAVEL_BACKUP_TEST_STOP");
    TADOTable receipts;
    TADOTable sales;
    for (auto [table, name] : {std::pair{&receipts, kReceiptsTable}, std::pair{&sales, kSalesTable}}) {
        table->SetConnectionString(JournalConnectionString(journal));
        table->SetTableName(name);
        table->Open();
    }
    for (int n = 0; n < 200000 && !QFileInfo::exists(stop); ++n) {
        const QString goods = QStringLiteral("Запись %1").arg(n);
        RecordMovement(&receipts, {{kGoodsColumn, goods},
                                   {kArticleColumn, QStringLiteral("A-1")},
                                   {kPriceColumn, QStringLiteral("10,5")},
                                   {kQuantityColumn, QString::number(n % 9 + 1)},
                                   {kReceiptSizesColumn, QStringLiteral("40")},
                                   {kSupplierColumn, QStringLiteral("Опт")},
                                   {kDateColumn, QStringLiteral("01.02.2024")}});
        RecordMovement(&sales, {{kGoodsColumn, goods},
                                {kArticleColumn, QStringLiteral("A-1")},
                                {kPriceColumn, QStringLiteral("20")},
                                {kQuantityColumn, QStringLiteral("1")},
                                {kSaleSizeColumn, QStringLiteral("40")},
                                {kDateColumn, QStringLiteral("02.02.2024")}});
        if (!recorder.shown.empty()) {
            std::fprintf(stderr, "recording %d failed\n", n);
            std::_Exit(3);
        }
        // Progress goes to the parent through the pipe, so that it need not read the journal.
        std::printf("recorded %d\n", n + 1);
        std::fflush(stdout);
    }
    std::_Exit(0);
}

// What the writer has reported recording, read from its pipe as it goes.
struct Progress {
    QProcess& writer;
    qint64 recorded = 0;
    // Waits (without a limit that matters to the test) for more than `pairs` receipts and sales.
    bool Beyond(qint64 pairs) {
        while (recorded <= pairs) {
            if (!writer.canReadLine() && !writer.waitForReadyRead(120000)) return false;
            while (writer.canReadLine()) {
                const QByteArray line = writer.readLine().trimmed();
                if (line.startsWith("recorded ")) recorded = line.mid(9).toLongLong();
            }
        }
        return true;
    }
};

}  // namespace

class JournalBackup : public TempDirTest {};

TEST_F(JournalBackup, CopiesTakenWhileAnotherProcessRecordsAreSoundPrefixesOfTheJournal) {
    if (qEnvironmentVariable(kRole) == QLatin1String("writer")) RecordUntilStopped(Recorder());

    const QString journal = Path("db.mdb");
    constexpr int kBefore = 3000;
    MakeJournal(journal, kBefore, kBefore);
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRole, "writer");
    // The child's own test folder lies in ours, so it goes with ours (the child ends without cleanup).
    EXPECT_TRUE(QDir().mkpath(Path("child-tmp")));
    env.insert("TMPDIR", Path("child-tmp"));
    env.insert("ORNAVEL_BACKUP_TEST_JOURNAL", journal);
    env.insert("ORNAVEL_BACKUP_TEST_STOP", Path("stop"));
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_filter=JournalBackup.CopiesTakenWhileAnotherProcessRecordsAreSoundPrefixesOfTheJournal"});
    ASSERT_TRUE(writer.waitForStarted());

    Progress progress{writer};
    QStringList copies;
    qint64 seen = kBefore;
    QElapsedTimer sinceCopy;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(progress.Beyond(seen - kBefore + 15)) << "the writer does not record";
        // The program takes lock waits less than a second apart for one action's and gives them
        // one timeout in all, so copies close together would make its recordings fail; copies
        // made by hand or by the launcher come much further apart.
        if (sinceCopy.isValid() && sinceCopy.elapsed() < 1500) QThread::msleep(1500 - sinceCopy.elapsed());
        const QString copy = Path(QStringLiteral("copy-%1.mdb").arg(i));
        const Outcome run = RunTool({"backup", journal, copy}, DirPath());
        sinceCopy.start();
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(copy)) << run.out.toStdString();
        copies << copy;
        seen = RawJournal(copy).Count(kReceiptsTable);
    }
    progress.Beyond(seen - kBefore + 15);
    QFile(Path("stop")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(writer.waitForFinished(120000));
    ASSERT_EQ(writer.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(writer.exitCode(), 0) << "a recording failed while the backups ran";

    RawJournal final(journal);
    const QStringList receipts = final.AllRows(kReceiptsTable);
    const QStringList sales = final.AllRows(kSalesTable);
    qint64 previous = 0;
    for (const QString& copy : copies) {
        SCOPED_TRACE(copy.toStdString());
        RawJournal file(copy);
        EXPECT_EQ(file.IntegrityCheck(), "ok");
        const QStringList copiedReceipts = file.AllRows(kReceiptsTable);
        const QStringList copiedSales = file.AllRows(kSalesTable);
        EXPECT_GT(copiedReceipts.size(), previous) << "each copy holds the rows recorded before it";
        EXPECT_LT(copiedReceipts.size(), receipts.size());
        EXPECT_EQ(copiedReceipts, receipts.mid(0, copiedReceipts.size()));
        EXPECT_EQ(copiedSales, sales.mid(0, copiedSales.size()));
        // One moment of the journal: every receipt but the last has its sale already.
        const qint64 gap = copiedReceipts.size() - copiedSales.size();
        EXPECT_TRUE(gap == 0 || gap == 1)
            << copiedReceipts.size() << " receipts, " << copiedSales.size() << " sales";
        previous = copiedReceipts.size();
    }
}

TEST_F(JournalBackup, GoesBesideTheJournalByDefaultAndNeverOverwrites) {
    ASSERT_TRUE(QDir().mkdir("shop"));
    MakeJournal(Path("shop/db.mdb"), 12, 5);
    const Outcome first = RunTool({"backup"}, Path("shop"));
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QStringList made = QDir(Path("shop/backup")).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression("^db-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.mdb$").match(made.first()).hasMatch())
        << made.first().toStdString();
    EXPECT_TRUE(first.out.contains("backup/" + made.first())) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("12") && first.out.contains("5")) << first.out.toStdString();
    EXPECT_EQ(RawJournal(Path("shop/backup/" + made.first())).AllRows(kReceiptsTable),
              RawJournal(Path("shop/db.mdb")).AllRows(kReceiptsTable));

    WriteBytes("taken.mdb", "someone else's file");
    const Outcome again = RunTool({"backup", "shop/db.mdb", "taken.mdb"}, DirPath());
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains("taken.mdb") && again.err.contains("уже существует"))
        << again.err.toStdString();
    EXPECT_EQ(ReadBytes("taken.mdb"), "someone else's file");
    const Outcome folder = RunTool({"backup", "shop/db.mdb", "shop"}, DirPath());
    EXPECT_EQ(folder.code, 1);
    EXPECT_TRUE(folder.err.contains("это папка")) << folder.err.toStdString();
    EXPECT_EQ(QDir(Path("shop")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"backup", "db.mdb"}));
}

TEST_F(JournalBackup, AJournalKeptWithAWriteAheadLogIsCopiedWithTheRowsStillInTheLog) {
    MakeJournal(Path("db.mdb"), 40, 40);
    RawJournal writer(Path("db.mdb"));
    writer.Exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
    writer.Exec(QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES ('только в журнале записи')")
                    .arg(kSalesTable, kGoodsColumn));
    const Outcome run = RunTool({"backup", "db.mdb", "copy.mdb"}, DirPath());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    RawJournal copy(Path("copy.mdb"));
    EXPECT_EQ(copy.IntegrityCheck(), "ok");
    EXPECT_EQ(copy.Count(kSalesTable), 41);
    EXPECT_EQ(copy.AllRows(kSalesTable), writer.AllRows(kSalesTable));
}

#ifndef _WIN32
// File modes and the creation mask are POSIX's.
// A copy is a new file of the user's: the creation mask applies, and nobody may read or write it
// who may not read or write the journal.
TEST_F(JournalBackup, ACopyHasTheUsersMaskAndIsNeverWiderThanTheJournal) {
    MakeJournal(Path("db.mdb"), 5, 5);
    struct Case {
        mode_t journal;
        mode_t mask;
        mode_t copy;
    };
    const std::vector<Case> cases{{0666, 022, 0644}, {0666, 077, 0600}, {0600, 0, 0600}, {0640, 002, 0640}};
    for (const bool wal : {false, true}) {
        if (wal) RawJournal(Path("db.mdb")).Exec("PRAGMA journal_mode=WAL");
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, journal %2, umask %3")
                             .arg(wal ? "WAL" : "rollback")
                             .arg(c.journal, 4, 8, QLatin1Char('0'))
                             .arg(c.mask, 3, 8, QLatin1Char('0'))
                             .toStdString());
            QFile::remove("copy.mdb");
            ASSERT_EQ(::chmod("db.mdb", c.journal), 0);
            const mode_t mask = c.mask;
            const Outcome run =
                RunProcess(JournalTool(), {"backup", "db.mdb", "copy.mdb"}, DirPath(),
                           QProcessEnvironment::systemEnvironment(), [mask] { ::umask(mask); });
            ASSERT_EQ(run.code, 0) << run.err.toStdString();
            struct stat info {};
            ASSERT_EQ(::stat("copy.mdb", &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.copy);
        }
    }
}

#endif

// Run outside the shop's folder without JOURNAL, the tool finds no db.mdb and names the shop's
// journal where the launcher keeps it.
TEST_F(JournalBackup, OutsideTheShopsFolderTheShopsJournalIsNamed) {
    ASSERT_TRUE(QDir().mkpath("home/Ornavel") && QDir().mkpath("elsewhere") && QDir().mkpath("shop"));
    MakeJournal(Path("home/Ornavel/db.mdb"), 3, 3);
    MakeJournal(Path("copy.mdb"), 2, 2);
    const auto run = [&](const QStringList& args, const QString& ornavelHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", Path("home"));
        env.remove("ORNAVEL_HOME");
        if (!ornavelHome.isEmpty()) env.insert("ORNAVEL_HOME", ornavelHome);
        return RunProcess(JournalTool(), args, Path("elsewhere"), env);
    };
    for (const QStringList& args :
         {QStringList{"check"}, QStringList{"backup"}, QStringList{"restore", "../copy.mdb"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
#ifndef _WIN32
        // (Windows' Documents folder follows no environment variable: this part is POSIX's.)
        const Outcome home = run(args, {});
        EXPECT_EQ(home.code, 1);
        EXPECT_EQ(QDir(Path("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{});
        EXPECT_TRUE(
            home.err.contains(QStringLiteral("журнал магазина — «%1»").arg(Path("home/Ornavel/db.mdb"))))
            << home.err.toStdString();
#endif
        // ORNAVEL_HOME names the shop's folder, as for the launcher; a folder without a journal is not named.
        const Outcome none = run(args, Path("shop"));
        EXPECT_FALSE(none.err.contains("журнал магазина")) << none.err.toStdString();
        // (where no shop's journal is named, a restore puts the journal back in the working folder)
        QFile::remove(Path("elsewhere/db.mdb"));
        MakeJournal(Path("shop/db.mdb"), 1, 1);
        const Outcome shop = run(args, Path("shop"));
        EXPECT_EQ(shop.code, 1);
        EXPECT_TRUE(shop.err.contains(QStringLiteral("журнал магазина — «%1»").arg(Path("shop/db.mdb"))))
            << shop.err.toStdString();
        QFile::remove(Path("shop/db.mdb"));
        // Nothing was made where the program never looks.
        EXPECT_EQ(QDir(Path("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{});
    }
}

TEST_F(JournalBackup, AFileThatIsNoJournalGetsNoCopyAndTheProgramsMessage) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray access(2048, '\0');
    access.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    const std::vector<Case> cases{{"empty", QByteArray()},
                                  {"Access", access},
                                  {"text", QByteArray("just some notes, not a journal at all").repeated(40)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kJournalFileName, c.bytes);
        const QString program = ProgramsMessage();
        ASSERT_FALSE(program.isEmpty());
        const Outcome run = RunTool({"backup"}, DirPath());
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err.trimmed(), program);
        EXPECT_TRUE(QDir(Path("backup")).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(ReadBytes(kJournalFileName), c.bytes);
    }
}

TEST_F(JournalBackup, UsageMistakesExitWithTwoAndHelpListsEveryCommand) {
    MakeJournal(Path("db.mdb"), 1, 1);
    const std::vector<QStringList> misuse{{},
                                          {"copy"},
                                          {"backup", "db.mdb", "a.mdb", "b.mdb"},
                                          {"backup", "--force"},
                                          {"check", "db.mdb", "db.mdb"},
                                          {"check", "-v"},
                                          {"restore"},
                                          {"restore", "a.mdb", "db.mdb", "c.mdb"},
                                          {"create", "a.mdb", "b.mdb"},
                                          {"fill", "x.mdb", "--receipts", "1"}};
    for (const QStringList& args : misuse) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome run = RunTool(args, DirPath());
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains("ornavel-journal restore BACKUP [JOURNAL]")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"db.mdb"});
    for (const char* flag : {"--help", "-h"}) {
        const Outcome help = RunTool({flag}, DirPath());
        EXPECT_EQ(help.code, 0);
        for (const char* line :
             {"create [JOURNAL]", "fill JOURNAL --receipts N --sales M [--seed S]", "backup [JOURNAL] [DEST]",
              "check [JOURNAL]", "restore BACKUP [JOURNAL]", "--help | -h", "--seed S", "0 ", "1 ", "2 "})
            EXPECT_TRUE(help.out.contains(QLatin1String(line))) << line;
    }
}

#ifndef _WIN32
// The copy is watched through the kernel's copy call, which only Linux has.
// While the journal's bytes are copied no writer may commit: another connection that tries to
// take the file for writing at that moment is refused, at every copy. Had it been let in, its row
// would land in the file between the page count read and the bytes copied.
TEST_F(JournalBackup, NoWriterGetsInWhileTheBytesAreCopied) {
    const QString journal = Path("db.mdb");
    MakeJournal(journal, 500, 400);
    const QStringList receipts = RawJournal(journal).AllRows(kReceiptsTable);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int checks = 0;
        int refused = 0;
        gAtCopy = [&](int) {
            if (checks++ > 0) return;  // the first call of a copy
            sqlite3* writer = nullptr;
            ASSERT_EQ(sqlite3_open_v2(journal.toUtf8().constData(), &writer, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            const int rc = sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
            if (rc == SQLITE_BUSY) {
                ++refused;
            } else if (rc == SQLITE_OK) {
                sqlite3_exec(
                    writer,
                    QStringLiteral("DELETE FROM \"%1\" WHERE rowid = (SELECT max(rowid) FROM \"%1\"); "
                                   "COMMIT")
                        .arg(kReceiptsTable)
                        .toUtf8()
                        .constData(),
                    nullptr, nullptr, nullptr);
            }
            sqlite3_close(writer);
        };
        const QString copy = Path(QStringLiteral("copy-%1.mdb").arg(round));
        {
            const auto source = JournalConnection::Open(JournalConnectionString(journal));
            BackupDatabase(*source, copy);
        }
        gAtCopy = nullptr;
        ASSERT_GT(checks, 0) << "the copy did not go through copy_file_range";
        EXPECT_EQ(refused, 1) << "a writer got in while the bytes were copied";
        RawJournal file(copy);
        EXPECT_EQ(file.IntegrityCheck(), "ok");
        EXPECT_EQ(file.AllRows(kReceiptsTable), receipts);
        EXPECT_EQ(RawJournal(journal).AllRows(kReceiptsTable), receipts);
    }
}
#endif
