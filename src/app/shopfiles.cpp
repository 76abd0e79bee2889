#include "shopfiles.h"

#include <QDir>
#include <QStandardPaths>
#include <memory>

#include "connectionstrings.h"
#include "data/backup.h"
#include "data/dataerrors.h"
#include "data/journalconnection.h"
#include "journalschema.h"
#include "rtl/exceptions.h"

QString ShopFolder() {
    const QString home = qEnvironmentVariable("ORNAVEL_HOME");
    if (!home.isEmpty()) return QDir::cleanPath(QDir(home).absolutePath());
#ifdef _WIN32
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                           QStringLiteral("/Ornavel"));
#else
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/Ornavel"));
#endif
}

void BackupJournalFile(const QString& journal, const std::function<QString()>& dest) {
    // The file checks and their messages are the program's own.
    const std::unique_ptr<JournalConnection> source =
        JournalConnection::Open(JournalConnectionString(journal));
    for (const QString& table : {kReceiptsTable, kSalesTable})
        if (TableColumns(*source, table).empty())
            throw EDatabaseError(QStringLiteral("В журнале %1 нет таблицы «%2»; резервная копия не записана.")
                                     .arg(source->FileDescription(), table));
    BackupDatabase(*source, dest());
}
