#include "rtl/processes.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "rtl/syserror.h"

#ifdef _WIN32
#include <QProcess>
#else
#include <unistd.h>
#endif

QString ExecutableName(const QString& base) {
#ifdef _WIN32
    return base + QStringLiteral(".exe");
#else
    return base;
#endif
}

QString RunInstead(const QString& program, const QStringList& args) {
#ifdef _WIN32
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    child.start(program, args);
    if (!child.waitForStarted(-1)) return child.errorString();
    child.waitForFinished(-1);
    std::exit(child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1);
#else
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& arg : args) encoded.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : encoded) argv.push_back(bytes.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return SystemErrorText(errno);
#endif
}
