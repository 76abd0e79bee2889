/*
 * Runs a program to its end and gathers its exit code and both output streams, decoded as UTF-8.
 * The tool's variant first clears the ORNAVEL variables inherited from the environment, so that
 * settings of the machine cannot decide a test.
 */
#include "helpers.h"

#include <QProcess>

Outcome Run(const QString& program, const QStringList& args, const QString& workDir,
            const QProcessEnvironment& env) {
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    process.start(program, args);
    Outcome run;
    // Allows 30 seconds to start and ten minutes to finish. After that the process is killed and
    // waited for, and the result keeps code -1 with empty output.
    if (!process.waitForStarted(30000) || !process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit) run.code = process.exitCode();
    return run;
}

Outcome RunTool(const QStringList& args, const QString& workDir, const QString& serverJournal) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORNAVEL_JOURNAL"));
    env.remove(QStringLiteral("ORNAVEL_HOME"));
    if (!serverJournal.isEmpty()) env.insert(QStringLiteral("ORNAVEL_JOURNAL"), serverJournal);
    return Run(QStringLiteral(ORNAVEL_JOURNAL_TOOL), args, workDir, env);
}
