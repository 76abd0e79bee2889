#include "data/restore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <optional>

#include "data/backupfiles.h"
#include "data/dataerrors.h"
#include "rtl/exceptions.h"
#include "rtl/filehold.h"
#include "rtl/regularfile.h"

using namespace filechores;

namespace {

// The engine's lock bytes in a database file: the pending and reserved bytes and the shared range.
constexpr off_t kEngineLocksStart = 0x40000000;
constexpr off_t kEngineLocksLength = 2 + 510;

// Whether another process holds any of the engine's locks on the file open as `fd`. Only asks:
// nothing is locked, so no lock of anybody's is dropped when `fd` is closed.
bool EngineLocked(int fd) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kEngineLocksStart;
    range.l_len = kEngineLocksLength;
    if (::fcntl(fd, F_GETLK, &range) != 0) return false;
    return range.l_type != F_UNLCK;
}

// The file a chain of symbolic links ends at (the last link's target, which may not exist yet).
QString FollowedLinks(const QString& path, const QString& what) {
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink()) return current;
        current = QDir::cleanPath(info.symLinkTarget());
    }
    throw EFOpenError(
        QStringLiteral("%1: символические ссылки от «%2» идут по кругу или слишком длинной цепочкой.")
            .arg(what, path));
}

bool Exists(const QString& path) {
    struct stat info {};
    return ::lstat(Encoded(path).constData(), &info) == 0;
}

// Gives the file `from` the new name `to` without replacing anything that has that name.
void MoveAside(const QString& from, const QString& to, const QString& what) {
    if (::link(Encoded(from).constData(), Encoded(to).constData()) == 0) {
        ::unlink(Encoded(from).constData());
        return;
    }
    const int error = errno;
    if ((error == EPERM || error == EOPNOTSUPP) && !Exists(to) &&
        ::rename(Encoded(from).constData(), Encoded(to).constData()) == 0)
        return;
    throw EFCreateError(QStringLiteral("%1: файл «%2» не удалось сохранить как «%3»: %4.")
                            .arg(what, from, to, SystemError(error)));
}

[[noreturn]] void Refuse(const QString& what, const QString& why) {
    throw EDatabaseError(QStringLiteral("%1: %2; закройте её и повторите.").arg(what, why));
}

// `label` names the file in the message: the journal, or one of its logs.
void RefuseIfOpenElsewhere(const QString& path, const QString& label, const QString& what) {
    const std::vector<FileHolder> holders = ProcessesHolding(path);
    if (holders.empty()) return;
    QStringList names;
    for (const FileHolder& h : holders) names << QStringLiteral("«%1», процесс %2").arg(h.program).arg(h.pid);
    Refuse(what,
           QStringLiteral("%1 открыт другой программой (%2)").arg(label, names.join(QStringLiteral("; "))));
}

// The old journal open for the whole replacement: for writing where that is allowed, so that
// the exclusive hold can be taken on it.
struct OldJournal {
    int fd = -1;
    bool writable = false;
    struct stat info {};
};

OldJournal OpenOldJournal(const QString& path, const QString& what) {
    OldJournal old;
    if (const std::optional<QString> kind = NotRegularFileKind(path))
        throw EDatabaseError(
            QStringLiteral("%1: «%2» — это %3, а не файл журнала; он не заменяется.").arg(what, path, *kind));
    old.fd = ::open(Encoded(path).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    old.writable = old.fd >= 0;
    if (old.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        old.fd = ::open(Encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (old.fd < 0)
        throw EFOpenError(
            QStringLiteral("%1: журнал «%2» не удаётся открыть: %3.").arg(what, path, SystemError(errno)));
    if (::fstat(old.fd, &old.info) != 0 || !S_ISREG(old.info.st_mode)) {
        const int error = errno;
        ::close(old.fd);
        throw EFOpenError(QStringLiteral("%1: журнал «%2» не удаётся открыть: %3.")
                              .arg(what, path, SystemError(error ? error : EINVAL)));
    }
    return old;
}

const char* const kLogSuffixes[] = {"-wal", "-shm", "-journal"};

// A name for the old journal that neither a file nor any of its logs has yet: restores within one
// second give the same suffix, so a counter follows it then.
QString FreeKeepName(const QString& journal, const QString& keepSuffix) {
    for (int n = 1;; ++n) {
        const QString name = journal + keepSuffix + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        bool free = !Exists(name);
        for (const char* suffix : kLogSuffixes) free = free && !Exists(name + QLatin1String(suffix));
        if (free) return name;
    }
}

}  // namespace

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

RestoredFile ReplaceDatabaseFile(const QString& target, const QString& replacement,
                                 const QString& keepSuffix) {
    const QString what = QStringLiteral("Журнал «%1» не восстановлен из «%2»").arg(target, replacement);
    RestoredFile done;
    done.journal = FollowedLinks(target, what);
    const QString journal = done.journal;
    QString keepAs = FreeKeepName(journal, keepSuffix);
    const bool present = Exists(journal);

    // Kept open to the end of the run: closing a descriptor of the file would drop the hold taken
    // through it, and nothing of ours takes any other lock on the old file.
    OldJournal old;
    std::optional<Descriptor> held;
    if (present) {
        old = OpenOldJournal(journal, what);
        held.emplace(old.fd);
        if (FileHeldElsewhere(old.fd))
            Refuse(what, QStringLiteral("журнал открыт программой «Учёт товаров» или другой, возможно, "
                                        "другого пользователя"));
        if (EngineLocked(old.fd)) Refuse(what, QStringLiteral("журнал заблокирован другой программой"));
        // From here on no program can take the journal up until it is replaced.
        if (old.writable && !TakeExclusiveHold(old.fd))
            Refuse(what, QStringLiteral("журнал открыт программой «Учёт товаров» или другой, возможно, "
                                        "другого пользователя"));
        RefuseIfOpenElsewhere(journal, QStringLiteral("журнал"), what);
    }
    QStringList logs;
    for (const char* suffix : kLogSuffixes) {
        const QString log = journal + QLatin1String(suffix);
        if (!Exists(log)) continue;
        RefuseIfOpenElsewhere(log, QStringLiteral("файл журнала «%1»").arg(log), what);
        logs << QLatin1String(suffix);
    }
    if (present) {
        // Partial copies that killed restores of this journal left: none can be in use while
        // the journal is held for this one.
        const QFileInfo info(journal);
        for (const QFileInfo& leftover :
             QDir(info.absolutePath())
                 .entryInfoList({QLatin1Char('.') + info.fileName() + QStringLiteral(".??????")},
                                QDir::Files | QDir::Hidden))
            QFile::remove(leftover.absoluteFilePath());
    }

    // The slow part first, while nothing is changed yet.
    Leftover partial{NewFileBeside(journal, what)};
    CopyFile(replacement, partial.path, what);
    // The restored journal may be written as the old one could, and by the same owner, whatever
    // rights the copy had.
    struct stat rights {};
    if (present) {
        ::chmod(Encoded(partial.path).constData(), old.info.st_mode & 07777);
        if (::geteuid() == 0)
            (void)!::chown(Encoded(partial.path).constData(), old.info.st_uid, old.info.st_gid);
    } else if (::stat(Encoded(replacement).constData(), &rights) == 0) {
        ::chmod(Encoded(partial.path).constData(), (rights.st_mode & 0666) | S_IWUSR);
    }

    if (present) {
        int linked = ::link(Encoded(journal).constData(), Encoded(keepAs).constData());
        // Another restore may have taken the name since it was chosen.
        for (int tries = 0; linked != 0 && errno == EEXIST && tries < 100; ++tries) {
            keepAs = FreeKeepName(journal, keepSuffix);
            linked = ::link(Encoded(journal).constData(), Encoded(keepAs).constData());
        }
        if (linked != 0) {
            const int error = errno;
            if (error == EEXIST || !(error == EPERM || error == EOPNOTSUPP))
                throw EFCreateError(QStringLiteral("%1: прежний журнал не удалось сохранить как «%2»: %3.")
                                        .arg(what, keepAs, SystemError(error)));
            // No hard links here: the old journal is kept as a copy instead.
            Leftover kept{NewFileBeside(keepAs, what)};
            CopyFile(journal, kept.path, what);
            NameNewFile(kept.path, keepAs, what);
            kept.path.clear();
        }
        done.keptJournal = keepAs;
    }
    // The logs go with the old journal, so that it opens as it was and the new file starts clean.
    for (const QString& suffix : logs) {
        MoveAside(journal + suffix, keepAs + suffix, what);
        done.keptLogs << keepAs + suffix;
    }
    if (present || !logs.isEmpty()) SyncFolderOf(keepAs);
    if (::rename(Encoded(partial.path).constData(), Encoded(journal).constData()) != 0)
        throw EWriteError(QStringLiteral("%1: %2.").arg(what, SystemError(errno)));
    partial.path.clear();
    SyncFolderOf(journal);
    return done;
}
