// The launcher's daily backup, with a stand-in for the program so that no display is needed: one
// copy a day, the newest 30 kept, and the program started even when the copy fails.

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>

#include "app/journalschema.h"
#include "common/testing.h"
#include "helpers.h"

class DailyBackup : public TempDirTest {
protected:
    void SetUp() override {
        // Has to come first: the relative names below and those built with Path() must mean the
        // same folder.
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath("home/Ornavel"));
        // The stand-in notes each start and the folder it was started in.
        WriteBytes("program", "#!/bin/sh\necho \"$PWD\" >> started.log\n");
        // The script needs the execute bit to be started at all, and read and execute for others
        // so that it also starts when the launcher runs as nobody.
        ASSERT_TRUE(QFile::setPermissions(Path("program"), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ExeOwner | QFile::ReadOther |
                                                               QFile::ExeOther));
        MakeJournal(Path("home/Ornavel/db.mdb"), 30, 10);
    }

    // `today` sets only the date. The time in a copy's name is not under the test's control, so
    // tests match it as six digits or by prefix.
    Outcome Launch(const QString& today, bool asNobody = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the caller's environment must not lead the launcher away from the
        // test's home; with HOME set below, it works in home/Ornavel.
        env.remove("ORNAVEL_HOME");
        env.insert("HOME", Path("home"));
        env.insert("ORNAVEL_PROGRAM", Path("program"));
        env.insert("ORNAVEL_JOURNAL_TOOL", JournalTool());
        env.insert("ORNAVEL_LAUNCH_TODAY", today);
        QString launcher = Launcher();
        // Left empty, the launcher keeps the rights of the test itself.
        std::function<void()> drop;
        if (asNobody) {
            // The build and source trees may lie where that user cannot go: it gets copies.
            for (const auto& [from, to] : {std::pair{JournalTool(), Path("ornavel-journal")},
                                           std::pair{Launcher(), Path("ornavel-launch")}}) {
                // QFile::copy does not overwrite, so a copy left by an earlier launch in the same
                // test would make the next one fail.
                QFile::remove(to);
                EXPECT_TRUE(QFile::copy(from, to)) << to.toStdString();
                ::chmod(QFile::encodeName(to).constData(), 0755);
            }
            env.insert("ORNAVEL_JOURNAL_TOOL", Path("ornavel-journal"));
            launcher = Path("ornavel-launch");
            drop = BecomeNobody;
        }
        // The launcher starts in DirPath(), not in the journal's folder, so a started.log in
        // home/Ornavel shows that it changed folder before starting the program.
        return RunProcess(launcher, {}, DirPath(), env, drop);
    }

    QString Folder() const { return Path("home/Ornavel"); }
    // Hidden files are listed too, so a leftover partial copy shows up. Sorting by name puts dated
    // copies oldest first, which the tests rely on when they index or slice the list.
    QStringList Backups() const {
        return QDir(Path("home/Ornavel/backup")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Counts only lines that give the journal's folder: a start in another folder would write its
    // log elsewhere and not be counted.
    int Starts() const {
        return static_cast<int>(ReadBytes("home/Ornavel/started.log").count(Folder().toUtf8() + '\n'));
    }
};

TEST_F(DailyBackup, OneCopyADayOfTheJournalAsItWas) {
    // The repeated day must start the program without adding a copy: three launches, three starts,
    // two copies.
    for (const char* day : {"2031-03-04", "2031-03-04", "2031-03-05"}) {
        SCOPED_TRACE(day);
        const Outcome run = Launch(day);
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    EXPECT_EQ(Starts(), 3);
    const QStringList backups = Backups();
    ASSERT_EQ(backups.size(), 2) << backups.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression("^db-2031-03-04-\\d{6}\\.mdb$").match(backups[0]).hasMatch());
    EXPECT_TRUE(QRegularExpression("^db-2031-03-05-\\d{6}\\.mdb$").match(backups[1]).hasMatch());
    RawJournal journal(Folder() + "/db.mdb");
    for (const QString& name : backups) {
        RawJournal copy(Folder() + "/backup/" + name);
        EXPECT_EQ(copy.IntegrityCheck(), "ok");
        EXPECT_EQ(copy.AllRows(kReceiptsTable), journal.AllRows(kReceiptsTable));
        EXPECT_EQ(copy.AllRows(kSalesTable), journal.AllRows(kSalesTable));
    }
}

TEST_F(DailyBackup, KeepsTheNewest30OfItsOwnAndNothingElseIsTouched) {
    ASSERT_TRUE(QDir().mkpath("home/Ornavel/backup"));
    QStringList old;
    // Days stay within 1 to 28, so each date exists in its month: i = 27 gives 01-28, i = 28 gives
    // 02-01 and i = 34 gives db-2030-02-07-093034.mdb. The names come out in sorted order, as
    // Backups() returns them.
    for (int i = 0; i < 35; ++i)
        old << QStringLiteral("db-2030-%1-%2-0930%3.mdb")
                   .arg(1 + i / 28, 2, 10, QLatin1Char('0'))
                   .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                   .arg(i, 2, 10, QLatin1Char('0'));
    // Near misses of the launcher's own pattern: no date, no time, an extra ending. Those dated
    // 2001 would be the first to go if they were taken for copies.
    const QStringList foreign{"db.mdb", "db-2001-01-01.mdb", "db-2001-01-01-120000.mdb.txt", "notes.txt"};
    const QByteArray journal = ReadBytes("home/Ornavel/db.mdb");
    for (const QString& name : old) WriteBytes("home/Ornavel/backup/" + name, journal);
    // Each file holds its own name, so the last check notices a rewritten file as well as a
    // missing one.
    for (const QString& name : foreign) WriteBytes("home/Ornavel/backup/" + name, name.toUtf8());

    const Outcome run = Launch("2031-03-04");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(Starts(), 1);
    QStringList own;
    for (const QString& name : Backups())
        if (!foreign.contains(name)) own << name;
    ASSERT_EQ(own.size(), 30) << own.join(' ').toStdString();
    // 35 old copies and today's make 36, so the six oldest go: old.mid(6) is the 29 that stay, and
    // today's copy sorts after them.
    EXPECT_EQ(own.mid(0, 29), old.mid(6));
    EXPECT_TRUE(own.last().startsWith("db-2031-03-04-")) << own.last().toStdString();
    for (const QString& name : foreign) EXPECT_EQ(ReadBytes("home/Ornavel/backup/" + name), name.toUtf8());
}

// Files and links planted in backup/ (or left by a clock that once ran ahead) neither take the
// place of real copies nor make the launcher delete them, and no link is followed.
TEST_F(DailyBackup, PlantedFilesAndLinksNeverCostACopy) {
    const QString backup = "home/Ornavel/backup/";
    const QByteArray journal = ReadBytes("home/Ornavel/db.mdb");
    const auto name = [](int year, int day) {
        return QStringLiteral("db-%1-01-%2-120000.mdb").arg(year).arg(day, 2, 10, QLatin1Char('0'));
    };
    // `plant` fills both lists and creates the files. Those in `real` must all survive the launch,
    // and those in `planted` must still be there too.
    struct Case {
        const char* name;
        std::function<void(QStringList& real, QStringList& planted)> plant;
    };
    const std::vector<Case> cases{
        {"30 empty files dated in the future",
         [&](QStringList& real, QStringList& planted) {
             // If the empty files counted, they alone would fill the 30 places and push out the
             // five real copies.
             for (int i = 1; i <= 5; ++i) real << name(2030, i);
             for (int i = 1; i <= 30; ++i) planted << name(2040, i);
             for (const QString& f : real) WriteBytes(backup + f, journal);
             for (const QString& f : planted) WriteBytes(backup + f, {});
         }},
        {"30 sound copies dated in the future",
         [&](QStringList& real, QStringList& planted) {
             // 28 real copies and today's make 29, under the limit, so none may go even though the
             // folder ends up with 59 files.
             for (int i = 1; i <= 28; ++i) real << name(2030, i);
             for (int i = 1; i <= 30; ++i) planted << name(2040, i);
             for (const QString& f : real + planted) WriteBytes(backup + f, journal);
         }},
        {"links with today's name and old names",
         [&](QStringList& real, QStringList& planted) {
             // 29 real copies and today's make exactly 30, so counting even one link would cost a
             // real copy.
             for (int i = 1; i <= 29; ++i) real << name(2030, i);
             for (const QString& f : real) WriteBytes(backup + f, journal);
             WriteBytes("elsewhere.mdb", journal);
             // The first link must not pass for today's copy, which would stop the real one from
             // being made. The 2001 names sort oldest, where pruning would reach first.
             planted << "db-2031-03-04-000001.mdb" << name(2001, 1) << name(2001, 2);
             for (const QString& f : planted)
                 ASSERT_EQ(::symlink(QFile::encodeName(Path("elsewhere.mdb")).constData(),
                                     QFile::encodeName(Path(backup + f)).constData()),
                           0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Path(backup)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(backup));
        QStringList real;
        QStringList planted;
        c.plant(real, planted);
        const Outcome run = Launch("2031-03-04");
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(Starts(), 1);
        const QStringList now = Backups();
        QStringList made;
        // Planted names are left out because one of the links carries today's date.
        for (const QString& f : now)
            if (f.startsWith("db-2031-03-04-") && !planted.contains(f)) made << f;
        ASSERT_EQ(made.size(), 1) << now.join(' ').toStdString() << run.err.toStdString();
        EXPECT_FALSE(QFileInfo(Path(backup + made[0])).isSymLink());
        EXPECT_EQ(RawJournal(Path(backup + made[0])).IntegrityCheck(), "ok");
        // Real copies go only when there are more than 30 of them with today's.
        for (const QString& f : real) EXPECT_TRUE(now.contains(f)) << f.toStdString();
        for (const QString& f : planted)
            EXPECT_TRUE(QFileInfo(Path(backup + f)).isSymLink() || now.contains(f)) << f.toStdString();
        // Only the case with links creates this file; unchanged bytes show that nothing was
        // written through a link.
        if (QFile::exists("elsewhere.mdb")) {
            EXPECT_EQ(ReadBytes("elsewhere.mdb"), journal);
        }
        // Starts() counts the whole log, so the next launch must begin without one to be counted
        // as 1.
        QFile::remove(Path("home/Ornavel/started.log"));
    }

    // A backup folder that is a link: nothing is written or deleted where it points.
    QDir(Path(backup)).removeRecursively();
    ASSERT_TRUE(QDir().mkpath("outside"));
    QStringList outside;
    // 35 files are more than the limit on purpose: pruning through the link would leave 30, and a
    // copy written without pruning would make 36. Only an untouched folder still has 35.
    for (int i = 1; i <= 35; ++i) {
        outside << QStringLiteral("db-2030-%1-%2-120000.mdb")
                       .arg(1 + i / 28, 2, 10, QLatin1Char('0'))
                       .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        WriteBytes("outside/" + outside.last(), journal);
    }
    ASSERT_EQ(::symlink(QFile::encodeName(Path("outside")).constData(),
                        QFile::encodeName(Path("home/Ornavel/backup")).constData()),
              0);
    const Outcome run = Launch("2031-03-04");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Starts(), 1);
    EXPECT_EQ(QDir(Path("outside")).entryList(QDir::Files | QDir::Hidden, QDir::Name).size(), 35);
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_TRUE(lines[0].contains("символическая ссылка") && lines[0].contains(Folder() + "/backup"))
        << lines[0].toStdString();
}

// A backup killed midway leaves its partial copy under a hidden name; the next start removes it once
// it is old enough that no backup can still be writing it.
TEST_F(DailyBackup, RemovesPartialCopiesThatKilledBackupsLeft) {
    ASSERT_TRUE(QDir().mkpath("home/Ornavel/backup"));
    const QString stale = ".db-2030-01-01-093000.mdb.Ab12Cd";
    const QString fresh = ".db-2031-03-04-101010.mdb.Xy98Zw";
    // Made as old as the stale file, so only its name, which has no date and time, can spare it.
    const QString foreign = ".db-notes.mdb.Qw12Er";
    for (const QString& name : {stale, fresh, foreign}) {
        WriteBytes("home/Ornavel/backup/" + name, "partial");
        // Keeps the modification time of the write just done, as if a backup were still at work on
        // it.
        if (name == fresh) continue;
        QFile file(Path("home/Ornavel/backup/" + name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Two hours back by the real clock, not by the 2031 date given to the launcher.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600),
                                     QFileDevice::FileModificationTime));
    }
    const Outcome run = Launch("2031-03-04");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList left = Backups();
    EXPECT_FALSE(left.contains(stale)) << left.join(' ').toStdString();
    EXPECT_TRUE(left.contains(fresh));
    EXPECT_TRUE(left.contains(foreign));
}

TEST_F(DailyBackup, AFailedCopyIsOneLineAndTheProgramStartsAllTheSame) {
    // Lacks the header that every SQLite database file begins with.
    const QByteArray notSqlite(4096, 'x');
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool asNobody;
        const char* says;
    };
    // The order matters: the second case overwrites the journal and nothing puts it back, while
    // the first needs a sound one.
    const std::vector<Case> cases{
        {"read-only backup folder",
         [&] {
             ASSERT_TRUE(QDir().mkpath("home/Ornavel/backup"));
             ASSERT_EQ(::chmod(QFile::encodeName(Path("home/Ornavel/backup")).constData(), 0555), 0);
         },
         true, "не удалось создать файл в папке"},
        {"a journal that is not sound", [&] { WriteBytes("home/Ornavel/db.mdb", notSqlite); }, false,
         "не является базой данных SQLite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) c.prepare();
        // Only root has to step down, and only root can; for an ordinary user mode 0555 already
        // bars writing.
        const bool dropRights = c.asNobody && ::geteuid() == 0;
        if (dropRights) {
            // Root writes into any folder: the launcher runs as an ordinary user that owns its home.
            ASSERT_EQ(::chmod(QFile::encodeName(DirPath()).constData(), 0755), 0);
            // Ownership lets nobody write started.log in home/Ornavel, while backup/ stays closed
            // even to its owner because chown leaves the 0555 mode in place.
            for (const char* path : {"home", "home/Ornavel", "home/Ornavel/backup", "home/Ornavel/db.mdb"})
                ASSERT_EQ(::chown(QFile::encodeName(Path(path)).constData(), kNobody, kNobody), 0);
        }
        // Read after prepare(), so the later comparison is with the journal the launcher was
        // actually given, damaged or not.
        const QByteArray journal = ReadBytes("home/Ornavel/db.mdb");
        const Outcome run = Launch("2031-03-04", dropRights);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(Starts(), 1);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith("ornavel-launch: резервная копия журнала") &&
                    lines[0].contains(Folder() + "/db.mdb") && lines[0].contains(QString::fromUtf8(c.says)))
            << lines[0].toStdString();
        // Hidden names count here, so a failed backup may not leave a partial copy either.
        EXPECT_TRUE(Backups().isEmpty()) << Backups().join(' ').toStdString();
        EXPECT_EQ(ReadBytes("home/Ornavel/db.mdb"), journal);

        ::chmod(QFile::encodeName(Path("home/Ornavel/backup")).constData(), 0755);
        QFile::remove(Path("home/Ornavel/started.log"));
        QDir(Path("home/Ornavel/backup")).removeRecursively();
    }
}
