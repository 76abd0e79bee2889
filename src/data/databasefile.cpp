/*
 * Creates a database file at a free path and fills it by running the given statements in one
 * transaction. The file is first made empty, then opened by SQLite, which takes an empty file for
 * a new database. An error inside the transaction is kept as the failed command and its reason,
 * and is handled once after the loop.
 */
#include "data/databasefile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include "data/dataerrors.h"
#include "rtl/syserror.h"

void CreateDatabaseFile(const QString& path, const QStringList& statements) {
    // exists() follows links, so a link whose target is missing is caught by isSymLink().
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        throw EFCreateError(QStringLiteral("Файл «%1» уже существует; он не перезаписывается.").arg(path));
    {
        // Made exclusively first, so an existing file is never taken over by the engine.
        QFile file(path);
        if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly))
            throw EFCreateError(
                QStringLiteral("Не удалось создать файл «%1»: %2.").arg(path, FileErrorText(file)));
    }
    sqlite3* db = nullptr;
    // Closes before removing, as Windows does not delete an open file. The error text must be
    // copied beforehand, because closing frees it.
    auto removeFile = [&] {
        sqlite3_close(db);
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
    };
    // Without SQLITE_OPEN_CREATE, only the file made above can be opened. A failed open may still
    // leave a handle to close.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        removeFile();
        throw EFCreateError(QStringLiteral("Не удалось создать файл «%1»: %2.").arg(path, reason));
    }
    QString failed;
    QString reason;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failed = QStringLiteral("BEGIN");
        reason = QString::fromUtf8(sqlite3_errmsg(db));
    }
    for (const QString& statement : statements) {
        // failed doubles as the flag: after a failed BEGIN or statement, nothing more runs.
        if (!failed.isEmpty()) break;
        if (sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            failed = statement;
            reason = QString::fromUtf8(sqlite3_errmsg(db));
        }
    }
    if (failed.isEmpty() && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failed = QStringLiteral("COMMIT");
        reason = QString::fromUtf8(sqlite3_errmsg(db));
    }
    if (!failed.isEmpty()) {
        removeFile();
        throw EDatabaseError(QStringLiteral("Журнал «%1» не создан: команда «%2» не выполнена: %3.")
                                 .arg(path, failed, reason));
    }
    if (sqlite3_close(db) != SQLITE_OK) {
        reason = QString::fromUtf8(sqlite3_errmsg(db));
        removeFile();
        throw EFCreateError(QStringLiteral("Не удалось создать файл «%1»: %2.").arg(path, reason));
    }
}
