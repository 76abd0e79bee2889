// The launcher names the server journal from journal.conf, with a stand-in for the program that
// notes what it was given, so that no display and no server are needed.

#include <QDir>
#include <QFile>

#include "common/testing.h"
#include "helpers.h"

namespace {

class LauncherJournal : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        WriteBytes("program", "#!/bin/sh\nprintf '%s' \"${ORNAVEL_JOURNAL-(unset)}\" > given.txt\n");
        ASSERT_TRUE(
            QFile::setPermissions(Path("program"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    Outcome Launch(const QString& inherited = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("ORNAVEL_HOME");
        env.remove("ORNAVEL_JOURNAL");
        if (!inherited.isEmpty()) env.insert("ORNAVEL_JOURNAL", inherited);
        env.insert("HOME", Path("home"));
        env.insert("ORNAVEL_PROGRAM", Path("program"));
        env.insert("ORNAVEL_JOURNAL_TOOL", QStringLiteral(ORNAVEL_JOURNAL_TOOL));
        env.insert("ORNAVEL_LAUNCH_SYSTEM_CONF", Path("etc/journal.conf"));
        return RunProcess(QStringLiteral(ORNAVEL_LAUNCHER), {}, DirPath(), env);
    }

    QString Folder() const { return Path("home/Ornavel"); }
    QString Given() const { return QString::fromUtf8(ReadBytes("home/Ornavel/given.txt")); }
};

struct ConfCase {
    const char* name;
    const char* user;    // ~/Ornavel/journal.conf; nullptr: no such file
    const char* system;  // /etc/ornavel/journal.conf; nullptr: no such file
    const char* given;   // ORNAVEL_JOURNAL as the program gets it
};

TEST_F(LauncherJournal, TheFirstLineOfJournalConfNamesTheServerJournal) {
    const ConfCase cases[] = {
        {"no file", nullptr, nullptr, "(unset)"},
        {"the user's", "service=shop\n", nullptr, "service=shop"},
        {"the machine's", nullptr, "host=shop-server dbname=shop\n", "host=shop-server dbname=shop"},
        {"the user's before the machine's", "service=mine\n", "service=shop\n", "service=mine"},
        {"the user's empty line keeps db.mdb", "\nservice=second\n", "service=shop\n", "(unset)"},
        {"blanks, CR LF and the lines after", "  postgresql://kassa1@shop-server/shop \r\nservice=x\r\n",
         nullptr, "postgresql://kassa1@shop-server/shop"},
        {"no final line break", "service=shop", nullptr, "service=shop"},
        {"an empty file", "", "service=shop\n", "(unset)"},
    };
    for (const ConfCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Path("home/Ornavel/journal.conf"));
        QFile::remove(Path("etc/journal.conf"));
        QFile::remove(Path("home/Ornavel/given.txt"));
        if (c.user) WriteBytes("home/Ornavel/journal.conf", c.user);
        if (c.system) {
            ASSERT_TRUE(QDir().mkpath(Path("etc")));
            WriteBytes("etc/journal.conf", c.system);
        }
        const Outcome run = Launch();
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(Given(), QString::fromUtf8(c.given));
    }
}

TEST_F(LauncherJournal, AServerJournalGetsNoJournalFileNoImportAndNoDailyCopy) {
    // The old program's Access file lying there as db.mdb is neither imported nor moved.
    QByteArray access(2048, '\0');
    access.replace(0, 19, QByteArray("\0\1\0\0Standard Jet DB", 19));
    WriteBytes("home/Ornavel/db.mdb", access);
    WriteBytes("home/Ornavel/journal.conf", "service=shop\n");
    Outcome run = Launch();
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(Given(), QStringLiteral("service=shop"));
    EXPECT_EQ(ReadBytes("home/Ornavel/db.mdb"), access);
    EXPECT_EQ(QDir(Folder()).entryList({"db.mdb*"}, QDir::Files), QStringList{"db.mdb"});
    EXPECT_FALSE(QFileInfo::exists(Folder() + "/backup"));
    for (const char* list : {"cb_tov.txt", "cb_art.txt", "cb_prih.txt"})
        EXPECT_TRUE(QFileInfo(Folder() + "/" + list).isFile()) << list;

    // Without a db.mdb none is made either; the environment's own setting serves as the file's.
    QFile::remove(Folder() + "/db.mdb");
    QFile::remove(Folder() + "/journal.conf");
    run = Launch(QStringLiteral("service=inherited"));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(Given(), QStringLiteral("service=inherited"));
    EXPECT_FALSE(QFileInfo::exists(Folder() + "/db.mdb"));
    EXPECT_FALSE(QFileInfo::exists(Folder() + "/backup"));

    // An empty first line is db.mdb as without the file: made, and copied once that day.
    WriteBytes("home/Ornavel/journal.conf", "\n");
    run = Launch(QStringLiteral("service=inherited"));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(Given(), QStringLiteral("(unset)"));
    EXPECT_TRUE(QFileInfo(Folder() + "/db.mdb").isFile());
    EXPECT_EQ(QDir(Folder() + "/backup").entryList({"db-*.mdb"}, QDir::Files).size(), 1);
}

}  // namespace
