#pragma once

// The system's files, locks and processes as the layers above need them, in one form for POSIX
// (sysfiles_posix.cpp) and one for Windows (sysfiles_win.cpp).
//
// Descriptors are the C runtime's int descriptors on both systems. Failures set errno with the
// POSIX codes (ENOENT, EACCES, EEXIST, EAGAIN, ...) on both, so callers tell them apart and word
// their messages once; SystemErrorText() of syserror.h words a code.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace sysfile {

struct FileId {
    unsigned long long device = 0;
    unsigned long long file = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

enum class Kind { Regular, Folder, Fifo, Socket, CharDevice, BlockDevice, Other };

// What `path` names (links followed); nullopt with errno when it cannot be looked at.
std::optional<Kind> KindOf(const QString& path);
std::optional<Kind> KindOf(int fd);
// Which file `path` names (links followed), or the one open as `fd`.
std::optional<FileId> IdOf(const QString& path);
std::optional<FileId> IdOf(int fd);
// Whether `path` names anything, a dangling symbolic link included.
bool Exists(const QString& path);
// The file's size in bytes; -1 with errno.
qint64 SizeOf(int fd);

// Opens an existing file for reading, without blocking on a FIFO and never as the controlling
// terminal. Other programs may go on reading, writing, renaming and deleting it meanwhile.
int OpenForReading(const QString& path);
// Opens an existing file for reading and writing, shared in the same way.
int OpenForReadingAndWriting(const QString& path);
// Opens an existing file for writing from its start, emptied first.
int OpenForRewriting(const QString& path);
void Close(int fd);

// Both retry an interrupted call; -1 with errno on failure, 0 at the end of the file.
qint64 Read(int fd, void* buffer, qint64 size);
qint64 ReadAt(int fd, void* buffer, qint64 size, qint64 offset);
// Writes all of `size` or fails (-1 with errno; ENOSPC for a short write).
qint64 WriteAll(int fd, const void* buffer, qint64 size);
// Copies `size` bytes from `in` at `offset` to the end of `out`, through the kernel where it
// can; the bytes copied, 0 when `in` ended, or -1 with errno.
qint64 CopyRange(int in, qint64 offset, int out, qint64 size);

// 0, or the errno of the failure.
int Sync(int fd);
int SyncFile(const QString& path);
// The folder entry of a new or renamed file reaches the disk with the folder; on Windows the
// rename itself is written through.
void SyncFolderOf(const QString& path);

// Gives the file `from` the name `to`, never replacing a file of that name (EEXIST); 0 or errno.
int RenameWithoutReplacing(const QString& from, const QString& to);
// Gives the file `from` the name `to` in one step, replacing what had that name; 0 or errno.
int Replace(const QString& from, const QString& to);
// Replace() over a file that this process holds open as `held`. Windows renames over no open
// file, so there `held` is closed first and set to -1; elsewhere it stays open.
int ReplaceHeld(const QString& from, const QString& to, int& held);
// A second name `to` for the file `from`; EEXIST when `to` exists, EOPNOTSUPP or EPERM where
// the file system has no hard links; 0 or errno.
int Link(const QString& from, const QString& to);

// The read and write bits of the file (0666 and the like); on Windows a read-only file has no
// write bits.
std::optional<unsigned> ModeOf(const QString& path);
std::optional<unsigned> ModeOf(int fd);
bool SetMode(const QString& path, unsigned mode);
// The process's file creation mask (0 on Windows, where there is none).
unsigned CreationMask();
// Gives `path` the owner of the file open as `like`, where this process may (root on POSIX).
void TakeOwnerOf(const QString& path, int like);

// Whether a lock also keeps other opens of the file, this process's included, from writing the
// locked range (Windows); POSIX locks are advisory.
extern const bool kLocksAreMandatory;
// Byte range locks that every process sees. A lock lives as long as `fd`'s open file (POSIX
// open-file-description locks, LockFileEx on Windows), and two opens of one file in one process
// conflict as two processes do. None of them waits.
bool LockShared(int fd, qint64 offset, qint64 length);
bool LockExclusive(int fd, qint64 offset, qint64 length);
// Whether an open of the file other than `fd` holds a lock of this kind on the range. Nothing is
// left locked. On Windows `fd` must hold no lock on the range itself.
bool LockedElsewhere(int fd, qint64 offset, qint64 length);
// Whether another process holds the database engine's locks on the range (its locks are the
// process's own on POSIX, so this process's are not counted there).
bool EngineLockedElsewhere(int fd, qint64 offset, qint64 length);

struct FileUser {
    long long pid = 0;  // 0 when the system does not tell who
    QString program;
};
// The other processes that have the file at `path` open: on POSIX those of this user that
// /proc shows; on Windows one unnamed user when any other open would stop its replacement.
std::vector<FileUser> UsersOf(const QString& path);
// Whether this process has the file at `path` open. On Windows a file open anywhere cannot be
// renamed over, so the question does not arise there and the answer is false.
bool OpenInThisProcess(const QString& path);

// Waits up to `milliseconds` (0: not at all) until the socket has something to read; 1 when it
// has, 0 when the time ran out, -1 with errno.
int WaitForInput(long long socket, int milliseconds);
// The same until the socket may be written to.
int WaitForOutput(long long socket, int milliseconds);

// A command-line tool's arguments after its name, as the user typed them (Windows hands `argv`
// over in the ANSI code page, where a Cyrillic file name is lost).
QStringList ToolArguments(int argc, char** argv);
// A tool writes UTF-8: the Windows console is told so; elsewhere nothing is done.
void UseUtf8Console();

// Where a program keeps the user's own files: the home folder on POSIX, Documents on Windows.
QString UserFilesFolder();

}  // namespace sysfile
