#pragma once

// What the server journal's tests share: the journal tool and the launcher run as processes.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Outcome {
    int code = -1;  // -1: did not finish normally
    QString out;
    QString err;
};
// Runs `program` with `args` in `workDir` and waits for its end.
Outcome Run(const QString& program, const QStringList& args, const QString& workDir,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
// The journal tool, without ORNAVEL_JOURNAL unless `serverJournal` gives one.
Outcome RunTool(const QStringList& args, const QString& workDir, const QString& serverJournal = {});
