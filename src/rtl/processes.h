#pragma once

#include <QString>
#include <QStringList>

// The file name of the program `base` on this system ("ornavel", "ornavel.exe").
QString ExecutableName(const QString& base);

// Sets the environment variable `name` to the text `value` for this process and the programs it
// starts; qEnvironmentVariable reads it back whole on every system (Windows keeps the environment in
// UTF-16, where bytes would pass through the ANSI code page).
void SetEnvironmentText(const char* name, const QString& value);

// Lets copies of installed programs, run from `copyFolder`, find what the installed ones find
// beside them in `installedFolder`: on Windows their DLLs (the search path) and Qt's plugins and
// translations (a qt.conf beside the copies); elsewhere the system finds them and nothing is done.
// False, with the reason in `why`, when the qt.conf cannot be written.
bool LetCopiesFindInstalledFiles(const QString& installedFolder, const QString& copyFolder, QString* why);

// Runs `program` in this process's place with this process's environment and working folder: on
// POSIX the process becomes it (the same process id, so whoever waits for this one waits for
// it); elsewhere it runs as a child and its exit code ends this process. Returns only when the
// program could not be started, with the reason (SystemErrorText).
QString RunInstead(const QString& program, const QStringList& args);
