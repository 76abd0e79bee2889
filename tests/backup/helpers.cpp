/*
 * Starts the built tool as a child process and supplies the journals and expected messages that
 * the tests compare it with. The paths of the tool and the launcher are derived from the test
 * program's folder, so the Qt application object must exist first. On POSIX, tests running as root
 * can repeat a run as another user; on Windows the counterparts return false or fail the test.
 */
#include "helpers.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/connectionstrings.h"
#include "app/journalfill.h"
#include "app/journalschema.h"
#include "data/adotable.h"
#include "rtl/exceptions.h"

QString JournalTool() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../tools/ornavel-journal"));
}

QString Launcher() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../tools/ornavel-launch"));
}

Outcome RunTool(const QStringList& args, const QString& workDir) {
    // The tool names the shop's journal in its advice: the user's real shop folder stays out of it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), workDir + QStringLiteral("/.no-home"));
    env.remove(QStringLiteral("ORNAVEL_HOME"));
    return RunProcess(JournalTool(), args, workDir, env);
}

#ifndef _WIN32
void BecomeNobody() {
    // The user id goes last, because without root the process could no longer change its groups.
    // `_exit` ends the child without running the exit handlers inherited from the test program.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
}

bool CanBeNobody() {
    return ::geteuid() == 0;
}

bool GiveToNobody(const QString& path) {
    return ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
}

Outcome RunToolAsNobody(const QString& copy, const QStringList& args, const QString& workDir) {
    return RunProcess(copy, args, workDir, QProcessEnvironment::systemEnvironment(), BecomeNobody);
}
#else
bool CanBeNobody() {
    return false;
}

bool GiveToNobody(const QString&) {
    return false;
}

Outcome RunToolAsNobody(const QString&, const QStringList&, const QString&) {
    ADD_FAILURE() << "no other user to run as";
    return {};
}
#endif

void MakeJournal(const QString& path, int receipts, int sales, unsigned seed) {
    FillJournal(path, receipts, sales, seed);
}

QString ProgramsMessage() {
    try {
        TADOTable table;
        table.SetConnectionString(kConnectionString);
        table.SetTableName(kReceiptsTable);
        table.Open();
    } catch (const Exception& e) {
        // The exception's text is the result; an empty string means the table opened.
        return e.Message();
    }
    return {};
}
