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
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit) run.code = process.exitCode();
    return run;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}
