#pragma once

// File steps that the backup and the restore share: new files made beside their final name,
// copied, synced and named without ever taking over somebody else's file.

#include <QByteArray>
#include <QString>

namespace filechores {

QString SystemError(int error);
// A file name as the database engine takes it: UTF-8 on every system.
QByteArray Encoded(const QString& path);

// The folder entry of a new or renamed file reaches the disk with the folder.
void SyncFolderOf(const QString& path);
// Throws EWriteError naming `what` when the file cannot reach the disk.
void SyncFile(const QString& path, const QString& what);

// A hidden name of its own beside `path` (".NAME.XXXXXX"), made exclusively so nobody else's file
// is ever taken over.
QString NewFileBeside(const QString& path, const QString& what);
// Gives the complete file `from` the name `to`, never replacing a file that took that name
// meanwhile (EFCreateError).
void NameNewFile(const QString& from, const QString& to, const QString& what);

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
};

int OpenForReading(const QString& path, const QString& what);
// Copies `length` bytes (all of the file when negative) of the file `from`, open as `in`, into
// the new file `to`, which gets `from`'s read and write bits; the kernel copies where it can.
// The caller syncs the copy.
void CopyBytes(int in, const QString& from, const QString& to, qint64 length, const QString& what);
// Copies the whole file and syncs the copy.
void CopyFile(const QString& from, const QString& to, const QString& what);

// Removes a file of ours that did not get its final name.
struct Leftover {
    QString path;
    ~Leftover();
};

}  // namespace filechores
