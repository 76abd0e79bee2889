#pragma once

#include <QString>
#include <QStringList>

// The file name of the program `base` on this system ("ornavel", "ornavel.exe").
QString ExecutableName(const QString& base);

// Runs `program` in this process's place with this process's environment and working folder: on
// POSIX the process becomes it (the same process id, so whoever waits for this one waits for
// it); elsewhere it runs as a child and its exit code ends this process. Returns only when the
// program could not be started, with the reason (SystemErrorText).
QString RunInstead(const QString& program, const QStringList& args);
