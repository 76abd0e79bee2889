#include "data/backupfiles.h"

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
#include "rtl/sysfiles.h"

namespace filechores {

QString SystemError(int error) {
    return SystemErrorText(error);
}

QByteArray Encoded(const QString& path) {
    return path.toUtf8();
}

void SyncFolderOf(const QString& path) {
    sysfile::SyncFolderOf(path);
}

void SyncFile(const QString& path, const QString& what) {
    if (const int error = sysfile::SyncFile(path))
        throw EWriteError(QStringLiteral("%1: запись на диск не удалась: %2.").arg(what, SystemError(error)));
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
    const int error = sysfile::RenameWithoutReplacing(from, to);
    if (error == 0) return;
    if (error == EEXIST)
        throw EFCreateError(
            QStringLiteral("%1: файл «%2» уже существует; он не перезаписывается.").arg(what, to));
    throw EFCreateError(
        QStringLiteral("%1: не удалось дать файлу имя «%2»: %3.").arg(what, to, SystemError(error)));
}

int OpenForReading(const QString& path, const QString& what) {
    const int fd = sysfile::OpenForReading(path);
    if (fd < 0)
        throw EFOpenError(
            QStringLiteral("%1: файл «%2» не удаётся прочитать: %3.").arg(what, path, SystemError(errno)));
    return fd;
}

// Copies `length` bytes (all of the file when negative) of the file `from`, open as `in`, into
// the new file `to`; the kernel copies where it can. Reads from offset 0 without moving `in`'s
// own position, so a descriptor shared with others serves. The caller syncs the copy.
void CopyBytes(int in, const QString& from, const QString& to, qint64 length, const QString& what) {
    const Descriptor target(sysfile::OpenForRewriting(to));
    const int out = target.fd;
    if (out < 0)
        throw EFCreateError(
            QStringLiteral("%1: файл «%2» не удаётся записать: %3.").arg(what, to, SystemError(errno)));
    const qint64 size = sysfile::SizeOf(in);
    const std::optional<unsigned> mode = sysfile::ModeOf(in);
    if (size < 0 || !mode)
        throw EFOpenError(
            QStringLiteral("%1: файл «%2» не удаётся прочитать: %3.").arg(what, from, SystemError(errno)));
    if (length < 0) length = size;
    if (size < length)
        throw EDatabaseError(QStringLiteral("%1: файл «%2» повреждён: он короче (%3 байт), чем сказано в его "
                                            "заголовке (%4 байт).")
                                 .arg(what, from)
                                 .arg(size)
                                 .arg(length));
    sysfile::SetMode(to, *mode & 0666);
    for (qint64 offset = 0; offset < length;) {
        const qint64 done = sysfile::CopyRange(in, offset, out, length - offset);
        if (done < 0)
            throw EWriteError(
                QStringLiteral("%1: копирование в «%2» не удалось: %3.").arg(what, to, SystemError(errno)));
        if (done == 0)
            throw EDatabaseError(
                QStringLiteral("%1: файл «%2» кончился раньше, чем ожидалось.").arg(what, from));
        offset += done;
    }
}

void CopyFile(const QString& from, const QString& to, const QString& what) {
    const Descriptor in(OpenForReading(from, what));
    CopyBytes(in.fd, from, to, -1, what);
    SyncFile(to, what);
}

Descriptor::~Descriptor() {
    sysfile::Close(fd);
}

Leftover::~Leftover() {
    if (!path.isEmpty()) QFile::remove(path);
}

}  // namespace filechores
