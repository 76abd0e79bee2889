#include "regularfile.h"

#include <QFileInfo>
#include <cerrno>

#include "rtl/sysfiles.h"

namespace {

std::optional<QString> Described(sysfile::Kind kind) {
    switch (kind) {
        case sysfile::Kind::Regular:
            return std::nullopt;
        case sysfile::Kind::Folder:
            return QStringLiteral("папка");
        case sysfile::Kind::Fifo:
            return QStringLiteral("именованный канал (FIFO)");
        case sysfile::Kind::Socket:
            return QStringLiteral("сокет");
        case sysfile::Kind::CharDevice:
            return QStringLiteral("символьное устройство");
        case sysfile::Kind::BlockDevice:
            return QStringLiteral("блочное устройство");
        case sysfile::Kind::Other:
            break;
    }
    return QStringLiteral("не обычный файл");
}

}  // namespace

std::optional<QString> NotRegularFileKind(const QString& path) {
    const std::optional<sysfile::Kind> kind = sysfile::KindOf(path);
    if (!kind) return std::nullopt;
    return Described(*kind);
}

int OpenRegularFile(const QString& path, QString& kind) {
    kind.clear();
    // Judged before opening, since opening a device or a FIFO can already act or block.
    const std::optional<sysfile::Kind> before = sysfile::KindOf(path);
    if (!before) return -1;
    if (auto what = Described(*before)) {
        kind = *what;
        errno = EINVAL;
        return -1;
    }
    // The open does not block, so a FIFO put in its place since the look above cannot hang it; the
    // descriptor is then judged again, as what it really is.
    const int fd = sysfile::OpenForReading(path);
    if (fd < 0) return -1;
    const std::optional<sysfile::Kind> opened = sysfile::KindOf(fd);
    if (!opened) {
        const int error = errno;
        sysfile::Close(fd);
        errno = error;
        return -1;
    }
    if (auto what = Described(*opened)) {
        sysfile::Close(fd);
        kind = *what;
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool MayBeWritten(const QString& path) {
    const QFileInfo info(path);
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return (info.permissions() & writeBits) && info.isWritable();
}
