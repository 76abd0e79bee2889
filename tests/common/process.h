#pragma once

// Programs run as the user runs them, and files read whole.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

struct Outcome {
    int code = -1;  // -1: did not finish normally
    QString out;
    QString err;
};

// Runs `program` with `args` in `workDir` and waits for its end (a run that does not start or
// end within minutes is the test's failure). `inChild` runs in the child before the program.
Outcome RunProcess(const QString& program, const QStringList& args, const QString& workDir,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                   const std::function<void()>& inChild = {});

// Empty when the file cannot be read.
QByteArray FileBytes(const QString& path);
