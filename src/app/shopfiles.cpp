/*
 * Finds the shop's folder, and backs up a journal by opening and checking it before a destination
 * is asked for.
 */
#include "shopfiles.h"

#include <QDir>
#include <memory>

#include "connectionstrings.h"
#include "data/backup.h"
#include "data/dataerrors.h"
#include "data/filelooks.h"
#include "data/journalconnection.h"
#include "journalschema.h"
#include "rtl/exceptions.h"
#include "rtl/sysfiles.h"

// An ORNAVEL_HOME set to nothing counts as unset; a relative one is resolved against the current
// directory.
QString ShopFolder() {
    const QString home = qEnvironmentVariable("ORNAVEL_HOME");
    if (!home.isEmpty()) return QDir::cleanPath(QDir(home).absolutePath());
    return QDir::cleanPath(sysfile::UserFilesFolder() + QStringLiteral("/Ornavel"));
}

void BackupJournalFile(const QString& journal, const std::function<QString()>& dest) {
    // The file checks and their messages are the program's own.
    const std::unique_ptr<JournalConnection> source =
        JournalConnection::Open(JournalConnectionString(journal));
    // An empty column list is taken as a missing table.
    for (const QString& table : {kReceiptsTable, kSalesTable})
        if (TableColumns(*source, table).empty())
            throw EDatabaseError(QStringLiteral("В журнале %1 нет таблицы «%2»; резервная копия не записана.")
                                     .arg(source->FileDescription(), table));
    // `dest` runs only here, so a refused journal causes no folder to be made.
    BackupDatabase(*source, dest());
}
