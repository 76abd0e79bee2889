#include "data/backup.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "data/backupfiles.h"
#include "data/dataerrors.h"
#include "data/journalconnection.h"
#include "rtl/exceptions.h"
#include "rtl/sysfiles.h"

using namespace filechores;

namespace {

// Other programs may hold a write lock for a while (the program waits two seconds for one);
// the copy waits this long for theirs before giving up.
constexpr int kLockWaitMs = 30000;
constexpr int kLockRetryMs = 25;

struct Database {
    sqlite3* db = nullptr;
    ~Database() { sqlite3_close(db); }
};

QString EngineMessage(sqlite3* db) {
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

// Runs `step` until the engine gets the lock it needs, waiting out other programs' writes.
template <typename Step>
int WaitingForLocks(Step step) {
    int rc = SQLITE_OK;
    for (int waited = 0;; waited += kLockRetryMs) {
        rc = step();
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= kLockWaitMs) return rc;
        sqlite3_sleep(kLockRetryMs);
    }
}

[[noreturn]] void StillLocked(const QString& what) {
    throw EDatabaseError(
        QStringLiteral("%1: журнал занят записью другой программы дольше %2 с; повторите позже.")
            .arg(what)
            .arg(kLockWaitMs / 1000));
}

qint64 PragmaNumber(sqlite3* db, const char* sql, const QString& what) {
    sqlite3_stmt* stmt = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    if (value < 0) throw EDatabaseError(QStringLiteral("%1: %2.").arg(what, EngineMessage(db)));
    return value;
}

bool WriteAheadLogged(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        wal = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))).toLower() == "wal";
    sqlite3_finalize(stmt);
    return wal;
}

// With a rollback journal no writer may touch the file while anyone reads it, so the file's
// bytes under a read transaction are one committed state: copied at the speed of a file copy.
void CopyUnderReadLock(JournalConnection& source, const QString& copy, const QString& what) {
    sqlite3* db = source.Handle();
    const QString path = QString::fromUtf8(sqlite3_db_filename(db, "main"));
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("%1: %2.").arg(what, EngineMessage(db)));
    struct EndRead {
        sqlite3* db;
        ~EndRead() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
    } endRead{db};
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &read, nullptr) != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("%1: %2.").arg(what, EngineMessage(db)));
    const int rc = WaitingForLocks([&] {
        sqlite3_reset(read);
        return sqlite3_step(read);
    });
    sqlite3_finalize(read);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) StillLocked(what);
    if (rc != SQLITE_ROW) throw EDatabaseError(QStringLiteral("%1: %2.").arg(what, EngineMessage(db)));
    const qint64 bytes =
        PragmaNumber(db, "PRAGMA page_count", what) * PragmaNumber(db, "PRAGMA page_size", what);
    // Through the connection's own descriptor: opening and closing another would drop the read lock.
    CopyBytes(source.FileDescriptor(), path, copy, bytes, what);
    // The writers wait for this read to end; the copy reaches the disk after it.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    SyncFile(copy, what);
}

// A journal kept with a write-ahead log has committed pages outside the file: the engine's online
// backup gathers them.
void CopyThroughEngine(JournalConnection& source, const QString& copyPath, const QString& what) {
    Database copy;
    if (sqlite3_open_v2(Encoded(copyPath).constData(), &copy.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw EFCreateError(QStringLiteral("%1: %2.").arg(what, EngineMessage(copy.db)));
    // The unnamed copy needs no journal of its own: a failure throws it away, and it is synced
    // whole before it is named.
    sqlite3_exec(copy.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(copy.db, "main", source.Handle(), "main");
    if (!backup) throw EWriteError(QStringLiteral("%1: %2.").arg(what, EngineMessage(copy.db)));
    // All pages in one step: one read transaction, however busy the writers are.
    const int rc = WaitingForLocks([&] { return sqlite3_backup_step(backup, -1); });
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) StillLocked(what);
    if (rc != SQLITE_DONE) {
        const int code = sqlite3_errcode(copy.db) & 0xff;
        const QString reason =
            code != SQLITE_OK ? EngineMessage(copy.db) : QString::fromUtf8(sqlite3_errstr(rc));
        if (code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY || code == SQLITE_CANTOPEN)
            throw EWriteError(QStringLiteral("%1: %2.").arg(what, reason));
        throw EDatabaseError(QStringLiteral("%1: %2.").arg(what, reason));
    }
    if (sqlite3_close(copy.db) != SQLITE_OK)
        throw EWriteError(QStringLiteral("%1: %2.").arg(what, EngineMessage(copy.db)));
    copy.db = nullptr;
    SyncFile(copyPath, what);
}

}  // namespace

void RefuseBackupTarget(const QString& dest) {
    if (QFileInfo(dest).isDir())
        throw EFCreateError(
            QStringLiteral("«%1» — это папка; укажите имя файла новой резервной копии в ней.").arg(dest));
    if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink())
        throw EFCreateError(QStringLiteral("Файл «%1» уже существует; резервная копия туда не записывается. "
                                           "Укажите другое имя.")
                                .arg(dest));
}

void BackupDatabase(JournalConnection& source, const QString& dest) {
    const QString what =
        QStringLiteral("Резервная копия журнала %1 в «%2» не записана").arg(source.FileDescription(), dest);
    RefuseBackupTarget(dest);
    Leftover partial{NewFileBeside(dest, what)};
    if (WriteAheadLogged(source.Handle()))
        CopyThroughEngine(source, partial.path, what);
    else
        CopyUnderReadLock(source, partial.path, what);
    // A copy is a new file of the user's: the creation mask applies, and it is never readable or
    // writable by more people than the journal itself.
    const unsigned widest =
        sysfile::ModeOf(QString::fromUtf8(sqlite3_db_filename(source.Handle(), "main"))).value_or(0600) &
        0666;
    if (!sysfile::SetMode(partial.path, widest & ~sysfile::CreationMask()))
        throw EWriteError(QStringLiteral("%1: %2.").arg(what, SystemError(errno)));
    NameNewFile(partial.path, dest, what);
    partial.path.clear();
    SyncFolderOf(dest);
}
