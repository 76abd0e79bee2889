#include "helpers.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

void BecomeNobody() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
}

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
        return e.Message();
    }
    return {};
}
