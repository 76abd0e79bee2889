#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

std::optional<QString> KindOf(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return QStringLiteral("папка");
    if (S_ISFIFO(mode)) return QStringLiteral("именованный канал (FIFO)");
    if (S_ISSOCK(mode)) return QStringLiteral("сокет");
    if (S_ISCHR(mode)) return QStringLiteral("символьное устройство");
    if (S_ISBLK(mode)) return QStringLiteral("блочное устройство");
    return QStringLiteral("не обычный файл");
}

}  // namespace

std::optional<QString> NotRegularFileKind(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return KindOf(info.st_mode);
}

int OpenRegularFile(const QString& path, QString& kind) {
    kind.clear();
    const QByteArray name = QFile::encodeName(path);
    // Judged before opening, since opening a device or a FIFO can already act or block.
    struct stat before {};
    if (::stat(name.constData(), &before) != 0) return -1;
    if (auto what = KindOf(before.st_mode)) {
        kind = *what;
        errno = EINVAL;
        return -1;
    }
    // Non-blocking, so a FIFO put in its place since the look above cannot hang the open; the
    // descriptor is then judged again, as what it really is.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (auto what = KindOf(opened.st_mode)) {
        ::close(fd);
        kind = *what;
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool MayBeWritten(const QString& path) {
    const QFileInfo info(path);
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return (info.permissions() & writeBits) && info.isWritable();
}
