#include "helpers.h"

Outcome RunTool(const QStringList& args, const QString& workDir, const QString& serverJournal) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORNAVEL_JOURNAL"));
    env.remove(QStringLiteral("ORNAVEL_HOME"));
    if (!serverJournal.isEmpty()) env.insert(QStringLiteral("ORNAVEL_JOURNAL"), serverJournal);
    return RunProcess(QStringLiteral(ORNAVEL_JOURNAL_TOOL), args, workDir, env);
}
