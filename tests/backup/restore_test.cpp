// The tool's restore: the backup checked first, the old journal kept, the journal never held by
// another program replaced, and a kill at any moment leaving one whole journal.

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <random>
#include <tuple>

#include "app/journal.h"
#include "common/testing.h"
#include "data/db.h"
#include "helpers.h"

namespace {

const char* const kRole = "ORNAVEL_RESTORE_TEST_ROLE";

// The child's part: holds the journal's write lock until killed.
[[noreturn]] void HoldLocked() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(qgetenv("ORNAVEL_RESTORE_TEST_JOURNAL").constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::_Exit(3);
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    for (;;) ::pause();
}

QStringList Entries() {
    return QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}  // namespace

class JournalRestore : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeJournal(Path("db.mdb"), 40, 20, 1);
        MakeJournal(Path("copy.mdb"), 25, 35, 2);
        old_ = ReadBytes("db.mdb");
        backup_ = ReadBytes("copy.mdb");
    }
    QByteArray old_;
    QByteArray backup_;
};

TEST_F(JournalRestore, PutsTheBackupInPlaceAndKeepsTheOldJournalBesideIt) {
    const Outcome run = RunTool({"restore", "copy.mdb"}, DirPath());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(ReadBytes("db.mdb"), backup_);
    const QStringList entries = Entries();
    ASSERT_EQ(entries.size(), 3) << entries.join(' ').toStdString();
    QString kept = entries[2];
    EXPECT_TRUE(
        QRegularExpression("^db\\.mdb\\.before-restore-\\d{4}-\\d\\d-\\d\\d-\\d{6}$").match(kept).hasMatch())
        << kept.toStdString();
    EXPECT_EQ(ReadBytes(kept), old_);
    EXPECT_EQ(ReadBytes("copy.mdb"), backup_);
    EXPECT_TRUE(run.out.contains(kept) && run.out.contains("25") && run.out.contains("35"))
        << run.out.toStdString();

    // The restored journal keeps the rights of the journal it replaced, not those of the copy.
    ASSERT_EQ(::chmod("db.mdb", 0640), 0);
    ASSERT_EQ(::chmod("copy.mdb", 0444), 0);
    ASSERT_TRUE(QFile::remove(kept));
    ASSERT_EQ(RunTool({"restore", "copy.mdb"}, DirPath()).code, 0);
    struct stat rights {};
    ASSERT_EQ(::stat("db.mdb", &rights), 0);
    EXPECT_EQ(rights.st_mode & 07777, 0640u);
    for (const QString& entry : Entries())
        if (entry.startsWith("db.mdb.before-restore-")) kept = entry;

    // A journal that is gone is simply put back, writable by its owner.
    ASSERT_TRUE(QFile::remove("db.mdb"));
    ASSERT_TRUE(QFile::remove(kept));
    const Outcome again = RunTool({"restore", "copy.mdb", "db.mdb"}, DirPath());
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(ReadBytes("db.mdb"), backup_);
    EXPECT_EQ(Entries(), (QStringList{"copy.mdb", "db.mdb"}));
    ASSERT_EQ(::stat("db.mdb", &rights), 0);
    EXPECT_EQ(rights.st_mode & 0777, 0644u);
}

TEST_F(JournalRestore, RefusesABackupThatIsNotSound) {
    QByteArray access(4096, '\0');
    access.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QByteArray foreign = backup_;
    {
        WriteBytes("foreign.mdb", backup_);
        SqliteFile(Path("foreign.mdb"))
            .Exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = 'полтора' WHERE \"%3\" = 3")
                      .arg(kSalesTable, kQuantityColumn, kKeyColumn));
        foreign = ReadBytes("foreign.mdb");
        QFile::remove("foreign.mdb");
    }
    const std::vector<std::tuple<const char*, QByteArray, const char*>> cases{
        {"Access file", access, "Microsoft Access"},
        {"a quantity that is no whole number", foreign, "Код 3"},
        {"truncated", backup_.left(backup_.size() / 2), "повреждён"},
    };
    for (const auto& [name, bytes, says] : cases) {
        SCOPED_TRACE(name);
        WriteBytes("bad.mdb", bytes);
        const QStringList before = Entries();
        const Outcome run = RunTool({"restore", "bad.mdb"}, DirPath());
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(says)) && run.err.contains("не изменён"))
            << run.err.toStdString();
        EXPECT_EQ(ReadBytes("db.mdb"), old_);
        EXPECT_EQ(Entries(), before);
    }
}

TEST_F(JournalRestore, RefusesWhileAnotherProgramHoldsOrLocksTheJournal) {
    if (qEnvironmentVariable(kRole) == QLatin1String("lock")) HoldLocked();

    // A program that only has the file open, as the program has between its recordings.
    QProcess holder;
    holder.start("sh", {"-c", "exec 3<db.mdb; echo open; exec sleep 600"});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    const Outcome held = RunTool({"restore", "copy.mdb"}, DirPath());
    EXPECT_EQ(held.code, 1);
    EXPECT_TRUE(held.err.contains("открыт другой программой") && held.err.contains("sleep") &&
                held.err.contains(QString::number(holder.processId())))
        << held.err.toStdString();
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(ReadBytes("db.mdb"), old_);

    QProcess locker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRole, "lock");
    // The child's own test folder lies in ours, so it goes with ours (the child ends without cleanup).
    EXPECT_TRUE(QDir().mkpath(Path("child-tmp")));
    env.insert("TMPDIR", Path("child-tmp"));
    env.insert("ORNAVEL_RESTORE_TEST_JOURNAL", Path("db.mdb"));
    locker.setProcessEnvironment(env);
    locker.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=JournalRestore.RefusesWhileAnotherProgramHoldsOrLocksTheJournal"});
    QByteArray said;
    while (!said.contains("locked\n") && locker.waitForReadyRead(30000))
        said += locker.readAllStandardOutput();
    ASSERT_TRUE(said.contains("locked\n")) << said.constData();
    const Outcome locked = RunTool({"restore", "copy.mdb"}, DirPath());
    EXPECT_EQ(locked.code, 1);
    EXPECT_TRUE(locked.err.contains("заблокирован")) << locked.err.toStdString();
    locker.kill();
    locker.waitForFinished();
    EXPECT_EQ(ReadBytes("db.mdb"), old_);
    EXPECT_EQ(Entries(), (QStringList{"child-tmp", "copy.mdb", "db.mdb"}));
}

TEST_F(JournalRestore, AKillAtAnyMomentLeavesTheOldOrTheRestoredJournalWhole) {
    // Large enough that the copy takes a while, so the kills land inside it as well.
    MakeJournal(Path("big.mdb"), 60000, 60000, 3);
    const QByteArray big = ReadBytes("big.mdb");
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(RunTool({"restore", "big.mdb", "trial.mdb"}, DirPath()).code, 0);
    const qint64 fullRun = std::max<qint64>(timer.nsecsElapsed() / 1000, 1000);
    // Most of a restore is the check of the backup; half the kills aim at what comes after it.
    timer.restart();
    ASSERT_EQ(RunTool({"check", "big.mdb"}, DirPath()).code, 0);
    const qint64 checkRun = std::min<qint64>(timer.nsecsElapsed() / 1000, fullRun);

    std::mt19937 random(20240601);
    int old = 0;
    int restored = 0;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // Each round starts from the old journal alone; kept journals of earlier rounds would
        // take this round's name within the same second.
        for (const QString& entry : Entries())
            if (entry.startsWith("db.mdb.") || entry.startsWith(".db.mdb.")) QFile::remove(entry);
        WriteBytes("db.mdb", old_);
        QProcess restore;
        restore.start(JournalTool(), {"restore", "big.mdb", "db.mdb"});
        ASSERT_TRUE(restore.waitForStarted());
        QThread::usleep(
            i % 2 ? std::uniform_int_distribution<qint64>(checkRun * 4 / 5, fullRun * 11 / 10)(random)
                  : std::uniform_int_distribution<qint64>(0, fullRun * 6 / 5)(random));
        ::kill(static_cast<pid_t>(restore.processId()), SIGKILL);
        restore.waitForFinished();
        if (restore.exitStatus() == QProcess::NormalExit) {
            EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
        }
        const QByteArray now = ReadBytes("db.mdb");
        if (now == old_) {
            ++old;
        } else {
            ASSERT_EQ(now.size(), big.size()) << "neither the old nor the restored journal";
            ASSERT_TRUE(now == big) << "neither the old nor the restored journal";
            ++restored;
        }
        EXPECT_FALSE(QFile::exists("db.mdb-journal"));
        EXPECT_EQ(SqliteFile(Path("db.mdb")).IntegrityCheck(), "ok");
        // What a killed restore leaves besides the journal is a kept old journal or a partial copy
        // under a hidden name of its own.
        for (const QString& entry : Entries()) {
            if (entry == "db.mdb" || entry == "big.mdb" || entry == "copy.mdb" ||
                entry.startsWith("trial.mdb"))
                continue;
            EXPECT_TRUE(entry.startsWith("db.mdb.before-restore-") || entry.startsWith(".db.mdb."))
                << entry.toStdString();
        }
    }
    std::printf("kills: %d left the old journal, %d the restored one\n", old, restored);

    // The next restore that runs to its end takes away what the killed ones left.
    for (const QString& entry : Entries())
        if (entry.startsWith("db.mdb.")) QFile::remove(entry);
    WriteBytes(".db.mdb.Ab12Cd", "left by a killed restore");
    ASSERT_EQ(RunTool({"restore", "big.mdb"}, DirPath()).code, 0);
    EXPECT_EQ(ReadBytes("db.mdb"), big);
    for (const QString& entry : Entries()) EXPECT_FALSE(entry.startsWith(".db.mdb.")) << entry.toStdString();
}
