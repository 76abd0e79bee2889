#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// A descriptor of a file that this process keeps open for as long as any user of the file in the
// process needs it, carrying a shared lock that every process of every user can see.
//
// Why it exists: on POSIX, closing any descriptor of a file drops every lock the process holds on
// it, the database engine's included. So nothing may open and close a file beside the engine's
// own descriptors of it; whoever needs to read the file directly reads it through this one.
//
// The lock is taken on one byte far past the engine's lock bytes, so it never meets them, lives
// exactly as long as this descriptor (an open-file-description lock on POSIX, LockFileEx on
// Windows), and is seen across users (a program of another user cannot read our open files in
// /proc, but it sees this lock).
class FileHold {
public:
    enum class Result { Held, Missing, NotRegular, Unreadable, Exclusive };

    // Opens `path` (a regular file only, judged without blocking, as OpenRegularFile does), or
    // shares this process's hold on the same file, and takes the shared lock. On failure returns
    // null with `result` saying why: Missing, NotRegular (`kind` says what it is), Unreadable
    // (errno), or Exclusive when another process holds the file exclusively (see TakeExclusive).
    static std::shared_ptr<FileHold> Acquire(const QString& path, Result& result, QString& kind);

    // The hold this process still has, taken under the name `path`, on a file other than the one with
    // `device` and `inode`: the file once under that name, since moved away or replaced; else null.
    static std::shared_ptr<FileHold> FormerFile(const QString& path, unsigned long long device,
                                                unsigned long long inode);

    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    // For reading the file (sysfile::ReadAt); never close it.
    int Descriptor() const { return fd_; }
    unsigned long long Device() const { return device_; }
    unsigned long long Inode() const { return inode_; }
    // Where the engine's logs of this file were moved once another file took its name.
    QStringList& MovedLogs() { return movedLogs_; }

    FileHold(int fd, unsigned long long device, unsigned long long inode, QString path);

private:
    int fd_;
    unsigned long long device_;
    unsigned long long inode_;
    QString path_;  // the name it was taken under
    QStringList movedLogs_;
};

// Whether any process but the caller's own descriptor `fd` holds the file open through a FileHold
// (or exclusively). Works for files of other users as long as `fd` is open for reading.
bool FileHeldElsewhere(int fd);

// Takes the exclusive form of the hold lock on `fd` (open for writing), so that no FileHold can be
// acquired on the file while it lasts; false when somebody holds it. The lock ends when `fd`'s
// open file description is closed.
bool TakeExclusiveHold(int fd);
