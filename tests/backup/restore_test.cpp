// The tool's restore: the backup checked first, the old journal kept, the journal never held by
// another program replaced, and a kill at any moment leaving one whole journal.

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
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
#include <random>
#include <tuple>

#include "app/journalschema.h"
#include "common/testing.h"
#include "data/restore.h"
#include "helpers.h"
#include "rtl/filehold.h"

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
    for (;;) QThread::sleep(3600);
}

// The child's part: holds the journal as the program does while it runs, until killed.
[[noreturn]] void HoldAsTheProgramDoes() {
    FileHold::Result result{};
    QString kind;
    const std::shared_ptr<FileHold> hold =
        FileHold::Acquire(qEnvironmentVariable("ORNAVEL_RESTORE_TEST_JOURNAL"), result, kind);
    if (!hold) std::_Exit(3);
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (;;) QThread::sleep(3600);
}

// Starts this test program again as a child that plays `role` on `journal`; false when it did
// not get that far.
bool StartChild(QProcess& child, const char* role, const QString& journal, const QString& tmp,
                const char* test, const QByteArray& ready) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRole, role);
    // The child's own test folder lies in ours, so it goes with ours (the child ends without cleanup).
    QDir().mkpath(tmp);
    for (const char* variable : {"TMPDIR", "TMP", "TEMP"}) env.insert(variable, tmp);
    env.insert("ORNAVEL_RESTORE_TEST_JOURNAL", journal);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    QByteArray said;
    // Windows' C library writes a line's end as CR LF.
    const auto saidReady = [&] { return QByteArray(said).replace("\r\n", "\n").contains(ready); };
    while (!saidReady() && child.waitForReadyRead(30000)) said += child.readAllStandardOutput();
    return saidReady();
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

#ifndef _WIN32
    // The restored journal keeps the rights of the journal it replaced, not those of the copy
    // (file modes are POSIX's).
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
#endif
}

TEST_F(JournalRestore, RefusesABackupThatIsNotSound) {
    QByteArray access(4096, '\0');
    access.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QByteArray foreign = backup_;
    {
        WriteBytes("foreign.mdb", backup_);
        RawJournal(Path("foreign.mdb"))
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

#ifndef _WIN32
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
#endif

    QProcess locker;
    ASSERT_TRUE(StartChild(locker, "lock", Path("db.mdb"), Path("child-tmp"),
                           "JournalRestore.RefusesWhileAnotherProgramHoldsOrLocksTheJournal", "locked\n"));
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
        restore.kill();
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
        EXPECT_EQ(RawJournal(Path("db.mdb")).IntegrityCheck(), "ok");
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

#ifndef _WIN32
// Symbolic links are POSIX's (Windows gives them to administrators only).
TEST_F(JournalRestore, OntoALinkReplacesTheFileItNamesAndKeepsThatFile) {
    ASSERT_TRUE(QDir().mkpath("data"));
    ASSERT_TRUE(QFile::rename("db.mdb", "data/journal.mdb"));
    ASSERT_EQ(::symlink("data/journal.mdb", "db.mdb"), 0);
    const Outcome run = RunTool({"restore", "copy.mdb"}, DirPath());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(QFileInfo("db.mdb").symLinkTarget(), QFileInfo("data/journal.mdb").absoluteFilePath());
    EXPECT_EQ(ReadBytes("data/journal.mdb"), backup_);
    const QStringList kept =
        QDir("data").entryList({"journal.mdb.before-restore-*"}, QDir::AllEntries | QDir::System);
    ASSERT_EQ(kept.size(), 1) << QDir("data").entryList().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo("data/" + kept[0]).isSymLink());
    EXPECT_EQ(ReadBytes("data/" + kept[0]), old_);
    EXPECT_TRUE(run.out.contains("data/" + kept[0])) << run.out.toStdString();
    EXPECT_EQ(Entries(), (QStringList{"copy.mdb", "data", "db.mdb"}));
}
#endif

// A program killed while it kept its journal in WAL mode leaves committed rows in db.mdb-wal; the
// engine would play them onto whatever file next takes the name db.mdb.
TEST_F(JournalRestore, ALogThatAKilledProgramLeftStaysWithTheOldJournal) {
    const QString mark = QStringLiteral("ИЗ ЖУРНАЛА ЗАПИСИ");
    QByteArray journal;
    QByteArray log;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("db.mdb", &db), SQLITE_OK);
        const QString sql = QStringLiteral(
                                "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                                "INSERT INTO \"%1\" (\"%2\") SELECT '%3' FROM \"%1\";")
                                .arg(kSalesTable, kGoodsColumn, mark);
        ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        journal = ReadBytes("db.mdb");
        log = ReadBytes("db.mdb-wal");
        sqlite3_close(db);
    }
    ASSERT_GT(log.size(), 0);
    for (const bool withJournal : {true, false}) {
        SCOPED_TRACE(withJournal ? "the journal and its log" : "the log alone");
        for (const QString& entry : Entries())
            if (entry.startsWith("db.mdb")) QFile::remove(entry);
        if (withJournal) WriteBytes("db.mdb", journal);
        WriteBytes("db.mdb-wal", log);
        const Outcome run = RunTool({"restore", "copy.mdb"}, DirPath());
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists("db.mdb-wal"));
        EXPECT_FALSE(QFile::exists("db.mdb-shm"));
        {
            RawJournal restored(Path("db.mdb"));
            EXPECT_EQ(restored.IntegrityCheck(), "ok");
            EXPECT_EQ(restored.AllRows(kSalesTable), RawJournal(Path("copy.mdb")).AllRows(kSalesTable));
            EXPECT_FALSE(restored.AllRows(kSalesTable).join('\n').contains(mark));
        }
        QString kept;
        for (const QString& entry : Entries())
            if (entry.startsWith("db.mdb.before-restore-") && entry.endsWith("-wal")) kept = entry;
        ASSERT_FALSE(kept.isEmpty()) << Entries().join(' ').toStdString();
        EXPECT_EQ(ReadBytes(kept), log);
        EXPECT_TRUE(run.out.contains(kept)) << run.out.toStdString();
        // Said of the old journal only where there was one.
        EXPECT_EQ(run.out.contains("рядом с ним"), withJournal) << run.out.toStdString();
        EXPECT_EQ(run.out.contains("без самого журнала"), !withJournal) << run.out.toStdString();
        if (withJournal) {
            // The old journal opens as the killed program left it, its logged rows included.
            RawJournal old(Path(kept.chopped(4)));
            EXPECT_TRUE(old.AllRows(kSalesTable).join('\n').contains(mark));
        }
    }
}

TEST_F(JournalRestore, ADamagedOrForeignJournalIsReplacedAndKept) {
    QByteArray access(4096, '\0');
    access.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QByteArray garbage = old_;
    std::mt19937 random(23);
    for (char& b : garbage) b = static_cast<char>(random());
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"truncated", old_.left(old_.size() / 3)},
        {"garbage", garbage},
        {"Access file", access},
        {"empty", QByteArray()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        for (const QString& entry : Entries())
            if (entry.startsWith("db.mdb")) QFile::remove(entry);
        WriteBytes("db.mdb", bytes);
        const Outcome run = RunTool({"restore", "copy.mdb"}, DirPath());
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(ReadBytes("db.mdb"), backup_);
        EXPECT_EQ(RawJournal(Path("db.mdb")).IntegrityCheck(), "ok");
        const QStringList entries = Entries();
        ASSERT_EQ(entries.size(), 3) << entries.join(' ').toStdString();
        EXPECT_TRUE(entries[2].startsWith("db.mdb.before-restore-")) << entries[2].toStdString();
        EXPECT_EQ(ReadBytes(entries[2]), bytes);
    }
}

// The program holds its journal through a lock that every user sees, also one who cannot look
// at the program's open files.
TEST_F(JournalRestore, RefusedWhileAProgramOfAnyUserHoldsTheJournalSoundOrNot) {
    if (qEnvironmentVariable(kRole) == QLatin1String("hold")) HoldAsTheProgramDoes();
    QByteArray garbage(8192, 'x');
    const bool root = CanBeNobody();
    if (root) {
        // The other user works in this folder on these files with a tool of its own.
        ASSERT_TRUE(QFile::copy(JournalTool(), Path("ornavel-journal")));
        ASSERT_TRUE(QFile::setPermissions(DirPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                         QFileDevice::ExeOther));
        ASSERT_TRUE(GiveToNobody(DirPath()));
    }
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "a sound journal" : "a damaged journal");
        if (!sound) WriteBytes("db.mdb", garbage);
        const QByteArray before = ReadBytes("db.mdb");
        if (root) {
            for (const char* name : {"db.mdb", "copy.mdb"}) ASSERT_TRUE(GiveToNobody(Path(name)));
        }
        QProcess holder;
        ASSERT_TRUE(StartChild(holder, "hold", Path("db.mdb"), Path("child-tmp"),
                               "JournalRestore.RefusedWhileAProgramOfAnyUserHoldsTheJournalSoundOrNot",
                               "held\n"));
        const auto refused = [&](const char* who, const Outcome& run) {
            SCOPED_TRACE(who);
            EXPECT_EQ(run.code, 1) << run.out.toStdString();
            EXPECT_TRUE(run.err.contains("открыт программой «Учёт товаров»") &&
                        run.err.contains("не восстановлен"))
                << run.err.toStdString();
            EXPECT_EQ(ReadBytes("db.mdb"), before);
        };
        refused("same user", RunTool({"restore", "copy.mdb"}, DirPath()));
        if (root)
            refused("another user",
                    RunToolAsNobody(Path("ornavel-journal"), {"restore", "copy.mdb"}, DirPath()));
        holder.kill();
        holder.waitForFinished();
        for (const QString& entry : Entries())
            EXPECT_FALSE(entry.startsWith("db.mdb.") || entry.startsWith(".db.mdb.")) << entry.toStdString();
    }
    // Once the program is gone, the other user restores.
    if (root) {
        const Outcome run = RunToolAsNobody(Path("ornavel-journal"), {"restore", "copy.mdb"}, DirPath());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(ReadBytes("db.mdb"), backup_);
    }
}

// Restores within one second: each old journal is kept under a name of its own, whatever file or
// log already has the name, and nothing is written over.
TEST_F(JournalRestore, RestoresWithinOneSecondKeepEachOldJournalUnderANameOfItsOwn) {
    const QString suffix = QStringLiteral(".before-restore-2027-01-04-062901");
    const QString base = QStringLiteral("db.mdb") + suffix;
    // A log left without its journal takes its name as well.
    WriteBytes(base + "-3-wal", "not ours");
    ASSERT_TRUE(QFile::copy(Path("db.mdb"), Path("db.mdb.first")));
    QStringList kept;
    QList<QByteArray> replaced;
    for (const char* backup : {"copy.mdb", "db.mdb.first", "copy.mdb", "db.mdb.first"}) {
        SCOPED_TRACE(backup);
        replaced << ReadBytes("db.mdb");
        const RestoredFile done = ReplaceDatabaseFile(Path("db.mdb"), Path(backup), suffix);
        kept << QFileInfo(done.keptJournal).fileName();
        EXPECT_EQ(ReadBytes("db.mdb"), ReadBytes(backup));
    }
    EXPECT_EQ(kept, (QStringList{base, base + "-2", base + "-4", base + "-5"}));
    for (qsizetype i = 0; i < kept.size(); ++i)
        EXPECT_EQ(ReadBytes(kept[i]), replaced[i]) << kept[i].toStdString();
    EXPECT_EQ(ReadBytes(base + "-3-wal"), QByteArray("not ours"));
}

// A failure the system reports ends in words the shop reads: Russian, the system's own words
// (English here) at most in parentheses after them.
TEST_F(JournalRestore, ASystemsReasonIsGivenInRussian) {
    const auto endsInRussian = [](const QString& message) {
        QString text = message.trimmed();
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
        text.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)$")));
        return !text.isEmpty() && text.back().script() == QChar::Script_Cyrillic;
    };
    QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
    english.insert("LC_ALL", "C");
    const std::vector<QStringList> runs{
        {"backup", "db.mdb", "missing/copy.mdb"},
        {"create", "missing/db.mdb"},
        {"restore", "copy.mdb", "copy.mdb/db.mdb"},
    };
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome run = RunProcess(JournalTool(), args, DirPath(), english);
        EXPECT_EQ(run.code, 1);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(endsInRussian(lines[0])) << lines[0].toStdString();
    }
}
