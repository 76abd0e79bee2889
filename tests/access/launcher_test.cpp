// The launcher moves a shop over from the old program by itself: an Access db.mdb in the
// program's folder is kept aside and imported, with a stand-in for the program so that no
// display is needed.

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <functional>
#include <random>

#include "app/journalschema.h"
#include "common/testing.h"
#include "data/dataerrors.h"
#include "data/journalconnection.h"
#include "helpers.h"

namespace {

class LauncherMove : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        // The stand-in notes each start, what journal it was given and what the launcher told it.
        WriteBytes("program",
                   "#!/bin/sh\nhead -c 15 db.mdb >> started.log; echo >> started.log\n"
                   "printf '%s' \"${ORNAVEL_START_NOTICE-}\" > notice.txt\n"
                   "printf '%s' \"${ORNAVEL_ACCESS_ADVICE-}\" > advice.txt\n");
        ASSERT_TRUE(
            QFile::setPermissions(Path("program"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("ORNAVEL_HOME");
        env.remove("ORNAVEL_JOURNAL");
        env.insert("HOME", Path("home"));
        env.insert("ORNAVEL_PROGRAM", Path("program"));
        env.insert("ORNAVEL_JOURNAL_TOOL", QStringLiteral(ORNAVEL_JOURNAL_TOOL));
        env.insert("ORNAVEL_LAUNCH_SYSTEM_CONF", Path("no-journal.conf"));
        // Left over from somewhere else: never shown as this start's.
        env.insert("ORNAVEL_START_NOTICE", "не отсюда");
        env.insert("ORNAVEL_ACCESS_ADVICE", "не отсюда");
        return env;
    }
    Outcome Launch() { return RunProcess(QStringLiteral(ORNAVEL_LAUNCHER), {}, DirPath(), Environment()); }

    QString Folder() const { return Path("home/Ornavel"); }
    QString Journal() const { return Path("home/Ornavel/db.mdb"); }
    QStringList KeptAccessFiles() const { return QDir(Folder()).entryList({"db.mdb.access-*"}, QDir::Files); }
    QString Started() const { return QString::fromUtf8(FileBytes(Path("home/Ornavel/started.log"))); }
    QString Notice() const { return QString::fromUtf8(FileBytes(Path("home/Ornavel/notice.txt"))); }
    QString Advice() const { return QString::fromUtf8(FileBytes(Path("home/Ornavel/advice.txt"))); }

    // What a move may leave in the shop's folder besides the journal, the one kept Access file and
    // its report: anything else is a leftover.
    QStringList Leftovers() const {
        static const QRegularExpression expected(
            "^(db\\.mdb|db\\.mdb\\.access-[0-9-]{17}|import-[0-9-]{17}\\.log|ornavel|ornavel-journal|"
            "cb_(tov|art|prih)\\.txt|backup|started\\.log|notice\\.txt|advice\\.txt)$");
        QStringList left =
            QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.removeIf([](const QString& name) { return expected.match(name).hasMatch(); });
        return left;
    }

    // After a completed move: the journal has the Access file's rows, the Access file is kept
    // unchanged with its report beside it, and nothing else is left.
    void ExpectMoved(const QByteArray& access, qint64 receipts, qint64 sales) const {
        ASSERT_TRUE(QFileInfo(Journal()).isFile());
        RawJournal journal(Journal());
        EXPECT_EQ(journal.IntegrityCheck(), QStringLiteral("ok"));
        EXPECT_EQ(journal.Count(kReceiptsTable), receipts);
        EXPECT_EQ(journal.Count(kSalesTable), sales);
        const QStringList kept = KeptAccessFiles();
        ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
        EXPECT_EQ(FileBytes(Folder() + "/" + kept[0]), access);
        const QString stamp = kept[0].mid(QStringLiteral("db.mdb.access-").size());
        EXPECT_EQ(QDir(Folder()).entryList({"import-*.log"}, QDir::Files),
                  QStringList{QStringLiteral("import-%1.log").arg(stamp)});
        EXPECT_EQ(Leftovers(), QStringList{});
    }
};

TEST_F(LauncherMove, AnAccessJournalIsKeptAsideAndImportedBeforeTheProgramStarts) {
    const QByteArray access = DataBytes(QStringLiteral("journal-small.mdb"));
    WriteFile(Journal(), access);
    const Outcome run = Launch();
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(Started(), QStringLiteral("SQLite format 3\n"));
    EXPECT_EQ(RawJournal(Journal()).Count(kReceiptsTable), 40);
    EXPECT_EQ(RawJournal(Journal()).Count(kSalesTable), 30);
    const QStringList kept = KeptAccessFiles();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^db\\.mdb\\.access-\\d{4}-\\d\\d-\\d\\d-\\d{6}$").match(kept[0]).hasMatch())
        << kept[0].toStdString();
    EXPECT_EQ(FileBytes(Folder() + "/" + kept[0]), access);
    // The program's first start shows what was moved and where the Access file and the report are.
    const QString stamp = kept[0].mid(QStringLiteral("db.mdb.access-").size());
    const QString report = Folder() + QStringLiteral("/import-%1.log").arg(stamp);
    for (const QString& says :
         {QStringLiteral("в таблице «приход» — 40 строк, в таблице «продажа» — 30 строк"),
          Folder() + "/" + kept[0], report})
        EXPECT_TRUE(Notice().contains(says)) << Notice().toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(FileBytes(report)).contains(QStringLiteral("в таблице «приход» — 40 строк")))
        << FileBytes(report).toStdString();
    EXPECT_TRUE(Advice().isEmpty());
    EXPECT_EQ(Leftovers(), QStringList{});
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral("ornavel-launch: журнал старой программы перенесён в %1; прежний файл Access "
                             "сохранён как %2/%3")
                  .arg(Journal(), Folder(), kept[0]));

    // The next start finds the program's own journal and moves nothing.
    const Outcome again = Launch();
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(KeptAccessFiles().size(), 1);
    EXPECT_FALSE(again.err.contains("перенесён")) << again.err.toStdString();
    EXPECT_EQ(RawJournal(Journal()).Count(kReceiptsTable), 40);
    EXPECT_TRUE(Notice().isEmpty()) << Notice().toStdString();
}

TEST_F(LauncherMove, AFailedImportPutsTheAccessFileBackAndTheProgramNamesTheImport) {
    const QByteArray access = DataBytes(QStringLiteral("other-tables.mdb"));
    WriteFile(Journal(), access);
    const Outcome run = Launch();
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(FileBytes(Journal()), access);
    EXPECT_TRUE(KeptAccessFiles().isEmpty());
    EXPECT_TRUE(HiddenFilesBeside(Journal()).isEmpty());
    EXPECT_EQ(Started().size(), 16);  // started once, with the Access file
    // One line says it all; the Access file is no journal to back up.
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_FALSE(QDir(Folder() + "/backup").exists());
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("ornavel-launch: журнал старой программы %1 не перенесён: В файле Access")
            .arg(Journal())))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("нет таблиц «приход» и «продажа»")) << lines[0].toStdString();
    // The program started by the launcher gives the reason and the report, not the import command
    // that would fail the same way.
    const QStringList reports = QDir(Folder()).entryList({"import-*.log"}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    for (const QString& says :
         {QStringLiteral("нет таблиц «приход» и «продажа»"), Folder() + "/" + reports[0]})
        EXPECT_TRUE(Advice().contains(says)) << Advice().toStdString();
    EXPECT_FALSE(Advice().contains(QStringLiteral("ornavel-journal import"))) << Advice().toStdString();

    try {
        CheckJournalFile(Journal());
        ADD_FAILURE() << "an Access file opened as a journal";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("ornavel-journal import db.mdb.access db.mdb"))
            << e.Message().toStdString();
    }
}

// The advice for a damaged Access file can work: it says the file is damaged, where it is, where the
// report naming the damage is, and that an older copy of the old program's file can still be moved.
TEST_F(LauncherMove, ADamagedAccessFileIsToldAsDamagedWithWhatCanStillBeDone) {
    const QByteArray access = DataBytes(QStringLiteral("damaged/memo-loop.mdb"));
    WriteFile(Journal(), access);
    const Outcome run = Launch();
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(FileBytes(Journal()), access);
    const QStringList reports = QDir(Folder()).entryList({"import-*.log"}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QString report = Folder() + "/" + reports[0];
    EXPECT_TRUE(QString::fromUtf8(FileBytes(report)).contains(QStringLiteral("повреждён")))
        << FileBytes(report).toStdString();
    for (const QString& says :
         {QStringLiteral("повреждён"), QStringLiteral("более старую копию"), Journal(), report})
        EXPECT_TRUE(Advice().contains(says)) << Advice().toStdString();
    EXPECT_FALSE(Advice().contains(QStringLiteral("ornavel-journal import"))) << Advice().toStdString();
    EXPECT_TRUE(Notice().isEmpty()) << Notice().toStdString();
    EXPECT_TRUE(KeptAccessFiles().isEmpty());
    EXPECT_EQ(Leftovers(), QStringList{});
}

// What a move killed before the new journal took its name left is found at the next start: the
// move is done again (or only named, when the journal was complete), the half files go, and the
// program is told.
TEST_F(LauncherMove, WhatAnInterruptedMoveLeftIsTakenBackAtTheNextStart) {
    const QByteArray access = DataBytes(QStringLiteral("journal-small.mdb"));
    const QString stamp = QStringLiteral("2030-01-02-030405");
    const QString kept = Folder() + "/db.mdb.access-" + stamp;
    const QString staged = Folder() + "/.db.mdb.import-" + stamp;
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Case> cases{
        {"the import straight into db.mdb of the launcher before",
         [&] {
             WriteFile(kept, access);
             WriteFile(Folder() + "/.db.mdb.Ab12Cd", "partial");
             WriteFile(Folder() + "/.db.mdb.Ab12Cd-journal", "partial");
         }},
        {"and the empty journal it then made in the move's place",
         [&] {
             WriteFile(kept, access);
             WriteFile(Folder() + "/.db.mdb.Ab12Cd", "partial");
             CreateJournal(Journal());
         }},
        {"killed while importing",
         [&] {
             WriteFile(kept, access);
             WriteFile(staged, "partial");
             WriteFile(Folder() + "/." + QFileInfo(staged).fileName() + ".Xy98Zw", "partial");
             WriteFile(Folder() + "/." + QFileInfo(staged).fileName() + ".Xy98Zw-journal", "partial");
         }},
        {"killed after its report, before the journal was named",
         [&] {
             WriteFile(Journal(), access);
             ASSERT_EQ(Launch().code, 0);
             const QStringList moved = KeptAccessFiles();
             ASSERT_EQ(moved.size(), 1);
             ASSERT_TRUE(QFile::rename(Journal(), Folder() + "/.db.mdb.import-" +
                                                      moved[0].mid(QStringLiteral("db.mdb.access-").size())));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        c.leave();
        const Outcome run = Launch();
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        ExpectMoved(access, 40, 30);
        EXPECT_TRUE(run.err.contains(QStringLiteral("прерван"))) << run.err.toStdString();
        EXPECT_TRUE(Notice().contains(QStringLiteral("был прерван")) &&
                    Notice().contains(QStringLiteral("в таблице «продажа» — 30 строк")))
            << Notice().toStdString();
        EXPECT_TRUE(Started().endsWith(QStringLiteral("SQLite format 3\n"))) << Started().toStdString();
    }

    // A journal somebody has recorded into is theirs: it stays, and so does the Access file.
    QDir(Folder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Folder()));
    WriteFile(kept, access);
    WriteFile(Folder() + "/.db.mdb.Ab12Cd", "partial");
    CreateJournal(Journal());
    RawJournal(Journal()).Exec("INSERT INTO \"приход\" (\"Товар\") VALUES ('Кеды')");
    const Outcome run = Launch();
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(RawJournal(Journal()).Count(kReceiptsTable), 1);
    EXPECT_EQ(FileBytes(kept), access);
    EXPECT_TRUE(Notice().isEmpty()) << Notice().toStdString();
}

// The move killed at random moments, each time followed by a start as the user makes it from the
// menu: every time the journal has all the rows and nothing is left over.
TEST_F(LauncherMove, AMoveKilledAtAnyMomentIsFinishedAtTheNextStart) {
    const QByteArray access = DataBytes(QStringLiteral("journal-medium.mdb"));
    // A whole move, to spread the kills over it: the time only places them, nothing waits on it.
    WriteFile(Journal(), access);
    QElapsedTimer whole;
    whole.start();
    ASSERT_EQ(Launch().code, 0);
    const qint64 span = whole.elapsed() + 50;
    ExpectMoved(access, 20000, 20000);

    std::mt19937 random(29);
    int interrupted = 0;
    for (int kill = 0; kill < 25; ++kill) {
        SCOPED_TRACE(kill);
        QDir(Folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        WriteFile(Journal(), access);
        QProcess launcher;
        launcher.setProcessEnvironment(Environment());
        launcher.setWorkingDirectory(DirPath());
        launcher.start(QStringLiteral(ORNAVEL_LAUNCHER), {});
        ASSERT_TRUE(launcher.waitForStarted());
        QThread::msleep(random() % span);
        ::kill(static_cast<pid_t>(launcher.processId()), SIGKILL);
        launcher.waitForFinished(-1);
        if (!QFileInfo(Journal()).isFile() || !Leftovers().isEmpty()) ++interrupted;

        const Outcome next = Launch();
        ASSERT_EQ(next.code, 0) << next.err.toStdString();
        ExpectMoved(access, 20000, 20000);
        EXPECT_TRUE(Started().endsWith(QStringLiteral("SQLite format 3\n"))) << Started().toStdString();
    }
    // Some kills must have hit the move itself, or the test shows nothing.
    EXPECT_GT(interrupted, 0);
    std::printf("moves interrupted %d of 25\n", interrupted);
}

}  // namespace
