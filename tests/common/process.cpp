/*
 * Runs a program to its end and returns its exit code and both output streams, or reads a file's
 * bytes whole; a run that cannot start or finish becomes a test failure with the code left at -1.
 */
#include "common/process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

Outcome RunProcess(const QString& program, const QStringList& args, const QString& workDir,
                   const QProcessEnvironment& env, const std::function<void()>& inChild) {
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
#ifdef Q_OS_UNIX
    if (inChild) process.setChildProcessModifier(inChild);
#else
    if (inChild) {
        ADD_FAILURE() << "a step in the child runs on POSIX only";
        return {};
    }
#endif
    process.start(program, args);
    Outcome run;
    if (!process.waitForStarted(30000) || !process.waitForFinished(300000)) {
        ADD_FAILURE() << program.toStdString() << " did not run: " << process.errorString().toStdString();
        // Killed and waited for, so that the QProcess is not destroyed with its child still
        // running.
        process.kill();
        process.waitForFinished();
        return run;
    }
    // Windows' C library ends a written line with CR LF; the tests compare lines.
    run.out = QString::fromUtf8(process.readAllStandardOutput().replace("\r\n", "\n"));
    run.err = QString::fromUtf8(process.readAllStandardError().replace("\r\n", "\n"));
    // A crashed program keeps -1 but adds no failure here; its output is still returned for the
    // test to judge.
    if (process.exitStatus() == QProcess::NormalExit) run.code = process.exitCode();
    return run;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}
