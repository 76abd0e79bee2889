/*
 * Hides from callers how Windows and POSIX differ in naming, equipping and starting programs. The
 * environment functions change this process's own environment, so they must run before RunInstead,
 * whose program inherits it. RunInstead comes back only on failure, so code after it is error
 * handling.
 */
#include "rtl/processes.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtl/syserror.h"

#ifdef _WIN32
#include <windows.h>

#include <QDir>
#include <QProcess>
#include <QSaveFile>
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

void SetEnvironmentText(const char* name, const QString& value) {
#ifdef _WIN32
    const std::wstring wideName = QString::fromLatin1(name).toStdWString();
    const std::wstring wideValue = value.toStdWString();
    // An empty value removes the variable from the C runtime's table; the next call still defines
    // it, as empty, in the process's block.
    _wputenv_s(wideName.c_str(), wideValue.c_str());
    SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
#else
    qputenv(name, value.toUtf8());
#endif
}

bool LetCopiesFindInstalledFiles(const QString& installedFolder, const QString& copyFolder, QString* why) {
#ifdef _WIN32
    const QString installed = QDir::toNativeSeparators(QDir(installedFolder).absolutePath());
    const QByteArray path = qgetenv("PATH");
    // The installed folder goes first, so its DLLs win over others on the path; this change stays
    // even if writing qt.conf fails below.
    qputenv("PATH", installed.toLocal8Bit() + (path.isEmpty() ? QByteArray() : ";" + path));
    const QByteArray conf = "[Paths]\r\nPrefix = " + QDir(installedFolder).absolutePath().toUtf8() +
                            "\r\nPlugins = plugins\r\nTranslations = translations\r\n";
    const QString name = QDir(copyFolder).filePath(QStringLiteral("qt.conf"));
    QFile old(name);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == conf) return true;
    // Windows does not replace a file that is still open, so it is closed before commit() renames
    // the new one over it.
    old.close();
    QSaveFile file(name);
    if (file.open(QIODevice::WriteOnly) && file.write(conf) == conf.size() && file.commit()) return true;
    if (why) *why = file.errorString();
    return false;
#else
    Q_UNUSED(installedFolder);
    Q_UNUSED(copyFolder);
    Q_UNUSED(why);
    return true;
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
    // A crashed child has no meaningful exit code, so it is reported as 1.
    std::exit(child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1);
#else
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& arg : args) encoded.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    // These pointers reach into `encoded`, which must stay unchanged until execv.
    for (QByteArray& bytes : encoded) argv.push_back(bytes.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return SystemErrorText(errno);
#endif
}
