#include "data/restore.h"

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
#include "rtl/sysfiles.h"

using namespace filechores;

namespace {

// The engine's lock bytes in a database file: the pending and reserved bytes and the shared range.
constexpr qint64 kEngineLocksStart = 0x40000000;
constexpr qint64 kEngineLocksLength = 2 + 510;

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

// Gives the file `from` the new name `to` without replacing anything that has that name.
void MoveAside(const QString& from, const QString& to, const QString& what) {
    if (const int error = sysfile::RenameWithoutReplacing(from, to))
        throw EFCreateError(QStringLiteral("%1: файл «%2» не удалось сохранить как «%3»: %4.")
                                .arg(what, from, to, SystemError(error)));
}

[[noreturn]] void Refuse(const QString& what, const QString& why) {
    throw EDatabaseError(QStringLiteral("%1: %2; закройте её и повторите.").arg(what, why));
}

// `label` names the file in the message: the journal, or one of its logs.
void RefuseIfOpenElsewhere(const QString& path, const QString& label, const QString& what) {
    const std::vector<sysfile::FileUser> users = sysfile::UsersOf(path);
    if (users.empty()) return;
    QStringList names;
    for (const sysfile::FileUser& u : users)
        if (u.pid != 0) names << QStringLiteral("«%1», процесс %2").arg(u.program).arg(u.pid);
    if (names.isEmpty()) Refuse(what, QStringLiteral("%1 открыт другой программой").arg(label));
    Refuse(what,
           QStringLiteral("%1 открыт другой программой (%2)").arg(label, names.join(QStringLiteral("; "))));
}

// The old journal open for the whole replacement: for writing where that is allowed, so that
// the exclusive hold can be taken on it.
struct OldJournal {
    int fd = -1;
    bool writable = false;
    unsigned mode = 0;
};

OldJournal OpenOldJournal(const QString& path, const QString& what) {
    OldJournal old;
    if (const std::optional<QString> kind = NotRegularFileKind(path))
        throw EDatabaseError(
            QStringLiteral("%1: «%2» — это %3, а не файл журнала; он не заменяется.").arg(what, path, *kind));
    old.fd = sysfile::OpenForReadingAndWriting(path);
    old.writable = old.fd >= 0;
    if (old.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        old.fd = sysfile::OpenForReading(path);
    if (old.fd < 0)
        throw EFOpenError(
            QStringLiteral("%1: журнал «%2» не удаётся открыть: %3.").arg(what, path, SystemError(errno)));
    const std::optional<sysfile::Kind> kind = sysfile::KindOf(old.fd);
    const std::optional<unsigned> mode = sysfile::ModeOf(old.fd);
    if (kind != sysfile::Kind::Regular || !mode) {
        const int error = kind ? EINVAL : errno;
        sysfile::Close(old.fd);
        throw EFOpenError(
            QStringLiteral("%1: журнал «%2» не удаётся открыть: %3.").arg(what, path, SystemError(error)));
    }
    old.mode = *mode;
    return old;
}

const char* const kLogSuffixes[] = {"-wal", "-shm", "-journal"};

// A name for the old journal that neither a file nor any of its logs has yet: restores within one
// second give the same suffix, so a counter follows it then.
QString FreeKeepName(const QString& journal, const QString& keepSuffix) {
    for (int n = 1;; ++n) {
        const QString name = journal + keepSuffix + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        bool free = !sysfile::Exists(name);
        for (const char* suffix : kLogSuffixes) free = free && !sysfile::Exists(name + QLatin1String(suffix));
        if (free) return name;
    }
}

}  // namespace

RestoredFile ReplaceDatabaseFile(const QString& target, const QString& replacement,
                                 const QString& keepSuffix) {
    const QString what = QStringLiteral("Журнал «%1» не восстановлен из «%2»").arg(target, replacement);
    RestoredFile done;
    done.journal = FollowedLinks(target, what);
    const QString journal = done.journal;
    QString keepAs = FreeKeepName(journal, keepSuffix);
    const bool present = sysfile::Exists(journal);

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
        if (sysfile::EngineLockedElsewhere(old.fd, kEngineLocksStart, kEngineLocksLength))
            Refuse(what, QStringLiteral("журнал заблокирован другой программой"));
        // From here on no program can take the journal up until it is replaced.
        if (old.writable && !TakeExclusiveHold(old.fd))
            Refuse(what, QStringLiteral("журнал открыт программой «Учёт товаров» или другой, возможно, "
                                        "другого пользователя"));
        RefuseIfOpenElsewhere(journal, QStringLiteral("журнал"), what);
    }
    QStringList logs;
    for (const char* suffix : kLogSuffixes) {
        const QString log = journal + QLatin1String(suffix);
        if (!sysfile::Exists(log)) continue;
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
    if (present) {
        sysfile::SetMode(partial.path, old.mode);
        sysfile::TakeOwnerOf(partial.path, old.fd);
    } else if (const std::optional<unsigned> rights = sysfile::ModeOf(replacement)) {
        sysfile::SetMode(partial.path, (*rights & 0666) | 0200);
    }

    if (present) {
        int error = sysfile::Link(journal, keepAs);
        // Another restore may have taken the name since it was chosen.
        for (int tries = 0; error == EEXIST && tries < 100; ++tries) {
            keepAs = FreeKeepName(journal, keepSuffix);
            error = sysfile::Link(journal, keepAs);
        }
        if (error != 0) {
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
    int notHeld = -1;
    if (const int error = sysfile::ReplaceHeld(partial.path, journal, held ? held->fd : notHeld))
        throw EWriteError(QStringLiteral("%1: %2.").arg(what, SystemError(error)));
    partial.path.clear();
    SyncFolderOf(journal);
    return done;
}
