// The launcher moves a shop over from the old program by itself: an Access db.mdb in the
// program's folder is kept aside and imported, with a stand-in for the program so that no
// display is needed.

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "app/journal.h"
#include "common/testing.h"
#include "data/journalconnection.h"
#include "helpers.h"

namespace {

class LauncherMove : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        // The stand-in notes each start and what journal it was given.
        WriteBytes("program", "#!/bin/sh\nhead -c 15 db.mdb >> started.log; echo >> started.log\n");
        ASSERT_TRUE(
            QFile::setPermissions(Path("program"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    Outcome Launch() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("ORNAVEL_HOME");
        env.insert("HOME", Path("home"));
        env.insert("ORNAVEL_PROGRAM", Path("program"));
        env.insert("ORNAVEL_JOURNAL_TOOL", QStringLiteral(ORNAVEL_JOURNAL_TOOL));
        return RunProcess(QStringLiteral(ORNAVEL_LAUNCHER), {}, DirPath(), env);
    }

    QString Folder() const { return Path("home/Ornavel"); }
    QString Journal() const { return Path("home/Ornavel/db.mdb"); }
    QStringList KeptAccessFiles() const { return QDir(Folder()).entryList({"db.mdb.access-*"}, QDir::Files); }
    QString Started() const { return QString::fromUtf8(FileBytes(Path("home/Ornavel/started.log"))); }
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

    try {
        CheckJournalFile(Journal());
        ADD_FAILURE() << "an Access file opened as a journal";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("ornavel-journal import db.mdb.access db.mdb"))
            << e.Message().toStdString();
    }
}

}  // namespace
