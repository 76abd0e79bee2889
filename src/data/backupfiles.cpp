#include "data/backupfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/dataerrors.h"
#include "rtl/exceptions.h"
#include "rtl/syserror.h"

namespace filechores {

QString SystemError(int error) {
    return SystemErrorText(error);
}

QByteArray Encoded(const QString& path) {
    return QFile::encodeName(path);
}

// The folder entry of a new or renamed file reaches the disk with the folder.
void SyncFolderOf(const QString& path) {
    const int fd = ::open(Encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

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
                .arg(what, QDir::toNativeSeparators(info.absolutePath()), FileErrorText(file)));
    return file.fileName();
}

// Gives the complete file `from` the name `to`, never replacing a file that took that name
// meanwhile.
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

int OpenForReading(const QString& path, const QString& what) {
    const int fd = ::open(Encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError(
            QStringLiteral("%1: файл «%2» не удаётся прочитать: %3.").arg(what, path, SystemError(errno)));
    return fd;
}

// Copies `length` bytes (all of the file when negative) of the file `from`, open as `in`, into
// the new file `to`; the kernel copies where it can. Reads from offset 0 without moving `in`'s
// own position, so a descriptor shared with others serves. The caller syncs the copy.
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
    loff_t offset = 0;
    while (left > 0) {
        ssize_t done = -1;
        if (kernelCopies) {
            done = ::copy_file_range(in, &offset, out, nullptr,
                                     static_cast<size_t>(std::min<qint64>(left, 1 << 30)), 0);
            if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopies = false;
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            done = ::pread(in, buffer.data(), static_cast<size_t>(std::min<qint64>(left, buffer.size())),
                           offset);
            if (done > 0) {
                offset += done;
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

Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

Leftover::~Leftover() {
    if (!path.isEmpty()) QFile::remove(path);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

mode_t CurrentUmask() {
    // Read without changing it where the kernel tells it; elsewhere set and put back at once.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return static_cast<mode_t>(mask & 0777);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace filechores
