#include "data/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/journalconnection.h"
#include "rtl/exceptions.h"

namespace {

// Other programs may hold a write lock for a while (the program waits two seconds for one);
// the copy waits this long for theirs before giving up.
constexpr int kLockWaitMs = 30000;
constexpr int kLockRetryMs = 25;

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Encoded(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

void SyncFolderOf(const QString& path) {
    const int fd = ::open(Encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

void SyncFile(const QString& path, const QString& what) {
    const int fd = ::open(Encoded(path).constData(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw EWriteError(QStringLiteral("%1: запись на диск не удалась: %2.").arg(what, SystemError(error)));
    }
    ::close(fd);
}

// A name of its own beside `path`, made exclusively so nobody else's file is ever taken over.
QString NewFileBeside(const QString& path, const QString& what) {
    const QFileInfo info(path);
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                        QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open())
        throw EFCreateError(
            QStringLiteral("%1: не удалось создать файл в папке «%2»: %3.")
                .arg(what, QDir::toNativeSeparators(info.absolutePath()), file.errorString()));
    return file.fileName();
}

}  // namespace

void NameNewFile(const QString& from, const QString& to, const QString& what) {
    if (::link(Encoded(from).constData(), Encoded(to).constData()) == 0) {
        ::unlink(Encoded(from).constData());
        return;
    }
    const int error = errno;
    if (error == EEXIST)
        throw EFCreateError(
            QStringLiteral("%1: файл «%2» уже существует; он не перезаписывается.").arg(what, to));
    // A file system without hard links: the check and the rename are two steps there.
    if ((error == EPERM || error == EOPNOTSUPP) && !QFileInfo::exists(to) &&
        ::rename(Encoded(from).constData(), Encoded(to).constData()) == 0)
        return;
    throw EFCreateError(
        QStringLiteral("%1: не удалось дать файлу имя «%2»: %3.").arg(what, to, SystemError(error)));
}

namespace {

struct Database {
    sqlite3* db = nullptr;
    ~Database() { sqlite3_close(db); }
};

QString EngineMessage(sqlite3* db) {
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

struct Descriptor {
    int fd = -1;
    Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

int OpenForReading(const QString& path, const QString& what) {
    const int fd = ::open(Encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError(
            QStringLiteral("%1: файл «%2» не удаётся прочитать: %3.").arg(what, path, SystemError(errno)));
    return fd;
}

// Copies `length` bytes (all of the file when negative) of the file `from`, open as `in`, into
// the new file `to`; the kernel copies where it can. The caller syncs the copy.
void CopyBytes(int in, const QString& from, const QString& to, qint64 length, const QString& what) {
    const Descriptor target(::open(Encoded(to).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    const int out = target.fd;
    if (out < 0)
        throw EFCreateError(
            QStringLiteral("%1: файл «%2» не удаётся записать: %3.").arg(what, to, SystemError(errno)));
    struct stat info {};
    if (::fstat(in, &info) != 0)
        throw EFOpenError(
            QStringLiteral("%1: файл «%2» не удаётся прочитать: %3.").arg(what, from, SystemError(errno)));
    if (length < 0) length = info.st_size;
    if (info.st_size < length)
        throw EDatabaseError(QStringLiteral("%1: файл «%2» повреждён: он короче (%3 байт), чем сказано в его "
                                            "заголовке (%4 байт).")
                                 .arg(what, from)
                                 .arg(info.st_size)
                                 .arg(length));
    ::fchmod(out, info.st_mode & 0666);
    qint64 left = length;
    bool kernelCopies = true;
    QByteArray buffer;
    while (left > 0) {
        ssize_t done = -1;
        if (kernelCopies) {
            done = ::copy_file_range(in, nullptr, out, nullptr,
                                     static_cast<size_t>(std::min<qint64>(left, 1 << 30)), 0);
            if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopies = false;
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            done = ::read(in, buffer.data(), static_cast<size_t>(std::min<qint64>(left, buffer.size())));
            if (done > 0) {
                for (ssize_t written = 0; written < done;) {
                    const ssize_t n =
                        ::write(out, buffer.constData() + written, static_cast<size_t>(done - written));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0)
                        throw EWriteError(QStringLiteral("%1: файл «%2» не удаётся записать: %3.")
                                              .arg(what, to, SystemError(n < 0 ? errno : ENOSPC)));
                    written += n;
                }
            }
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0)
            throw EWriteError(
                QStringLiteral("%1: копирование в «%2» не удалось: %3.").arg(what, to, SystemError(errno)));
        if (done == 0)
            throw EDatabaseError(
                QStringLiteral("%1: файл «%2» кончился раньше, чем ожидалось.").arg(what, from));
        left -= done;
    }
}

void CopyFile(const QString& from, const QString& to, const QString& what) {
    const Descriptor in(OpenForReading(from, what));
    CopyBytes(in.fd, from, to, -1, what);
    SyncFile(to, what);
}

// Removes a file of ours that did not get its final name.
struct Leftover {
    QString path;
    ~Leftover() {
        if (!path.isEmpty()) QFile::remove(path);
    }
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace {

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
    // Closing any descriptor of the file ends every lock this process holds on it, so this one
    // stays open until the read is over.
    const Descriptor in(OpenForReading(path, what));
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
    CopyBytes(in.fd, path, copy, bytes, what);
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

void BackupDatabase(JournalConnection& source, const QString& dest) {
    const QString what =
        QStringLiteral("Резервная копия журнала %1 в «%2» не записана").arg(source.FileDescription(), dest);
    if (QFileInfo(dest).isDir())
        throw EFCreateError(
            QStringLiteral("«%1» — это папка; укажите имя файла новой резервной копии в ней.").arg(dest));
    if (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink())
        throw EFCreateError(QStringLiteral("Файл «%1» уже существует; резервная копия туда не записывается. "
                                           "Укажите другое имя.")
                                .arg(dest));
    Leftover partial{NewFileBeside(dest, what)};
    if (WriteAheadLogged(source.Handle()))
        CopyThroughEngine(source, partial.path, what);
    else
        CopyUnderReadLock(source, partial.path, what);
    NameNewFile(partial.path, dest, what);
    partial.path.clear();
    SyncFolderOf(dest);
}

std::vector<FileHolder> ProcessesHolding(const QString& path) {
    std::vector<FileHolder> holders;
    struct stat wanted {};
    if (::stat(Encoded(path).constData(), &wanted) != 0) return holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const QByteArray fdDir = QByteArray("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.constData());
        if (!fds) continue;  // another user's process, or gone
        bool holds = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            struct stat info {};
            if (::stat((fdDir + '/' + fd->d_name).constData(), &info) == 0 && SameFile(info, wanted)) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds) continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString program;
        if (comm.open(QIODevice::ReadOnly)) program = QString::fromLocal8Bit(comm.readAll()).trimmed();
        holders.push_back({static_cast<pid_t>(pid), program});
    }
    ::closedir(proc);
    return holders;
}

void ReplaceDatabaseFile(const QString& target, const QString& replacement, const QString& keepAs) {
    const QString what = QStringLiteral("Журнал «%1» не восстановлен из «%2»").arg(target, replacement);
    const bool present = QFileInfo::exists(target);
    // A rollback journal beside a missing file would be played onto the new one.
    if (!present && QFileInfo::exists(target + QStringLiteral("-journal")))
        throw EDatabaseError(
            QStringLiteral("%1: рядом лежит незавершённая запись «%2-journal» без самого журнала; "
                           "перенесите её в другую папку и повторите.")
                .arg(what, target));
    Database old;
    if (present) {
        if (sqlite3_open_v2(Encoded(target).constData(), &old.db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            throw EDatabaseError(QStringLiteral("%1: %2.").arg(what, EngineMessage(old.db)));
        sqlite3_busy_timeout(old.db, 2000);
        // Held to the end: no writer can start while the file is being replaced, and a writer
        // killed earlier is rolled back first.
        if (sqlite3_exec(old.db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const int code = sqlite3_errcode(old.db) & 0xff;
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
                throw EDatabaseError(
                    QStringLiteral("%1: журнал заблокирован другой программой; закройте её и повторите.")
                        .arg(what));
            throw EDatabaseError(QStringLiteral("%1: %2.").arg(what, EngineMessage(old.db)));
        }
        const std::vector<FileHolder> holders = ProcessesHolding(target);
        if (!holders.empty()) {
            QStringList names;
            for (const FileHolder& h : holders)
                names << QStringLiteral("«%1», процесс %2").arg(h.program).arg(h.pid);
            throw EDatabaseError(
                QStringLiteral("%1: журнал открыт другой программой (%2); закройте её и повторите.")
                    .arg(what, names.join(QStringLiteral("; "))));
        }
        // Partial copies that killed restores of this journal left: none can be in use while
        // the journal is locked for this one.
        const QFileInfo info(target);
        for (const QFileInfo& leftover :
             QDir(info.absolutePath())
                 .entryInfoList({QLatin1Char('.') + info.fileName() + QStringLiteral(".??????")},
                                QDir::Files | QDir::Hidden))
            QFile::remove(leftover.absoluteFilePath());
    }
    Leftover partial{NewFileBeside(target, what)};
    CopyFile(replacement, partial.path, what);
    // The restored journal may be written as the old one could, whatever rights the copy had.
    struct stat rights {};
    if (present ? ::stat(Encoded(target).constData(), &rights) == 0
                : ::stat(Encoded(replacement).constData(), &rights) == 0) {
        const mode_t mode = present ? rights.st_mode & 07777 : (rights.st_mode & 0666) | S_IWUSR;
        ::chmod(Encoded(partial.path).constData(), mode);
    }
    if (present) {
        if (::link(Encoded(target).constData(), Encoded(keepAs).constData()) != 0) {
            const int error = errno;
            if (error == EEXIST || !(error == EPERM || error == EOPNOTSUPP))
                throw EFCreateError(QStringLiteral("%1: прежний журнал не удалось сохранить как «%2»: %3.")
                                        .arg(what, keepAs, SystemError(error)));
            // No hard links here: the old journal is kept as a copy instead.
            Leftover kept{NewFileBeside(keepAs, what)};
            CopyFile(target, kept.path, what);
            NameNewFile(kept.path, keepAs, what);
            kept.path.clear();
        }
        SyncFolderOf(keepAs);
    }
    if (::rename(Encoded(partial.path).constData(), Encoded(target).constData()) != 0)
        throw EWriteError(QStringLiteral("%1: %2.").arg(what, SystemError(errno)));
    partial.path.clear();
    SyncFolderOf(target);
}

QStringList IntegrityFindings(JournalConnection& connection, int limit) {
    QStringList findings;
    // Read through a mapping the check runs about three times faster on a large journal than
    // through the page cache alone; it ends with the connection.
    sqlite3_exec(connection.Handle(), "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
    StatementRun check(connection, QStringLiteral("PRAGMA integrity_check(%1)").arg(limit),
                       QStringLiteral("Проверка целостности"));
    while (check.Step()) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.Handle(), 0));
        const QString finding = QString::fromUtf8(text ? text : "");
        if (finding != QLatin1String("ok")) findings << finding;
    }
    return findings;
}

std::vector<ColumnDeclaration> TableColumns(JournalConnection& connection, const QString& table) {
    std::vector<ColumnDeclaration> columns;
    StatementRun info(connection, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)),
                      QStringLiteral("Чтение столбцов таблицы «%1»").arg(table));
    while (info.Step()) {
        const auto text = [&](int i) {
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(info.Handle(), i));
            return QString::fromUtf8(value ? value : "");
        };
        columns.push_back({text(1), text(2), sqlite3_column_int(info.Handle(), 5) != 0});
    }
    return columns;
}

void ForEachRow(JournalConnection& connection, const QString& sql,
                const std::function<void(const Row&)>& row) {
    StatementRun run(connection, sql, QStringLiteral("Чтение журнала"));
    Row values;
    while (run.Step()) {
        const int count = sqlite3_column_count(run.Handle());
        values.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = ColumnValue(run.Handle(), i);
        row(values);
    }
}
