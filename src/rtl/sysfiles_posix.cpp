/*
 * Wraps POSIX calls on files, locks, processes and sockets so that callers pass QString paths and
 * plain descriptors and get failures back through errno or as a returned errno value. Paths pass
 * through one encoding helper and opens through one helper that adds common flags, while stat
 * results are reduced to a kind, an identity or permission bits. That identity, device plus inode,
 * also drives the search of /proc for whoever has a file open. No descriptor is remembered here:
 * the caller owns what an open function returns and must close it.
 */
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rtl/sysfiles.h"

namespace sysfile {
namespace {

// Returns a temporary that lives until the end of the calling expression, so constData() is valid
// inside the system call; a pointer kept longer would dangle.
QByteArray Name(const QString& path) {
    return QFile::encodeName(path);
}

Kind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return Kind::Regular;
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISFIFO(mode)) return Kind::Fifo;
    if (S_ISSOCK(mode)) return Kind::Socket;
    if (S_ISCHR(mode)) return Kind::CharDevice;
    if (S_ISBLK(mode)) return Kind::BlockDevice;
    return Kind::Other;
}

// An inode number is unique only within its device, so both parts are needed. The pair identifies
// a file under all its names, but the number can be reused once the file is gone.
FileId IdOfStat(const struct stat& info) {
    return {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

// O_CLOEXEC keeps the descriptor from leaking into programs started later. Without O_CREAT, which
// none of the callers passes, a missing file fails with ENOENT.
int Open(const QString& path, int flags) {
    return ::open(Name(path).constData(), flags | O_CLOEXEC | O_NOCTTY);
}

#ifdef F_OFD_SETLK
struct flock Range(short type, qint64 offset, qint64 length) {
    // Zeroing matters: open-file-description lock commands require l_pid to be 0 and fail with
    // EINVAL otherwise.
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    return range;
}
#endif

bool Lock(int fd, short type, qint64 offset, qint64 length) {
#ifdef F_OFD_SETLK
    struct flock range = Range(type, offset, length);
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
    // POSIX lets a conflicting lock be reported as either code; folding them into EAGAIN leaves
    // callers one code to test for "held by someone else".
    if (errno == EACCES) errno = EAGAIN;
    return false;
#else
    (void)fd, (void)type, (void)offset, (void)length;
    return true;
#endif
}

}  // namespace

// Uses stat, so a link is judged by its target and a dangling one gives nullopt with ENOENT.
std::optional<Kind> KindOf(const QString& path) {
    struct stat info {};
    if (::stat(Name(path).constData(), &info) != 0) return std::nullopt;
    return KindOfMode(info.st_mode);
}

std::optional<Kind> KindOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return KindOfMode(info.st_mode);
}

std::optional<FileId> IdOf(const QString& path) {
    struct stat info {};
    if (::stat(Name(path).constData(), &info) != 0) return std::nullopt;
    return IdOfStat(info);
}

std::optional<FileId> IdOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return IdOfStat(info);
}

bool Exists(const QString& path) {
    struct stat info {};
    // lstat looks at the link itself, which is why a dangling one counts. A path that cannot be
    // reached, for example through a folder without search permission, also gives false.
    return ::lstat(Name(path).constData(), &info) == 0;
}

qint64 SizeOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return -1;
    return info.st_size;
}

int OpenForReading(const QString& path) {
    const int fd = Open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return fd;
    // Non-blocking only for the open itself: a FIFO put in a file's place cannot hang it.
    const int flags = ::fcntl(fd, F_GETFL);
    // Cleared so that later reads wait for data as usual instead of failing with EAGAIN.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int OpenForReadingAndWriting(const QString& path) {
    return Open(path, O_RDWR | O_NONBLOCK);
}

int OpenForRewriting(const QString& path) {
    // The old contents are gone as soon as this succeeds, whatever happens to the writes that
    // follow.
    return Open(path, O_WRONLY | O_TRUNC);
}

void Close(int fd) {
    // Accepts the -1 of a failed open, so callers can close unconditionally.
    if (fd >= 0) ::close(fd);
}

// May return fewer bytes than asked for before the end is reached; only 0 means the end, so a
// caller wanting everything must loop.
qint64 Read(int fd, void* buffer, qint64 size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(size));
        if (got >= 0 || errno != EINTR) return got;
    }
}

qint64 ReadAt(int fd, void* buffer, qint64 size, qint64 offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

qint64 WriteAll(int fd, const void* buffer, qint64 size) {
    const char* bytes = static_cast<const char*>(buffer);
    // Continues after a partial write: if 4 of 10 bytes are taken, the next call starts at byte 4
    // and asks for 6. On failure, the part already written stays in the file.
    for (qint64 written = 0; written < size;) {
        const ssize_t n = ::write(fd, bytes + written, static_cast<size_t>(size - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return -1;
        }
        written += n;
    }
    return size;
}

// One call may copy less than `size`: at most 1 GiB through the kernel or 1 MiB through the
// buffer. For 3 GiB the caller must repeat, advancing `offset` by each result. The position of
// `in` is left alone, while `out` is written at its current position, which moves on.
qint64 CopyRange(int in, qint64 offset, int out, qint64 size) {
    loff_t from = offset;
    for (;;) {
        const ssize_t done = ::copy_file_range(in, &from, out, nullptr,
                                               static_cast<size_t>(std::min<qint64>(size, 1 << 30)), 0);
        if (done >= 0) return done;
        if (errno == EINTR) continue;
        // These codes mean that this pair of files cannot be copied this way, so the buffer takes
        // over; others, such as ENOSPC, are real failures.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return -1;
        break;
    }
    // The kernel does not copy between these files: through a buffer, as much as it holds.
    QByteArray buffer(static_cast<qsizetype>(std::min<qint64>(size, 1 << 20)), Qt::Uninitialized);
    const qint64 got = ReadAt(in, buffer.data(), buffer.size(), offset);
    if (got <= 0) return got;
    return WriteAll(out, buffer.constData(), got);
}

int Sync(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int SyncFile(const QString& path) {
    const int fd = Open(path, O_RDONLY);
    if (fd < 0) return errno;
    // Kept in a variable because close() may overwrite errno.
    const int error = Sync(fd);
    ::close(fd);
    return error;
}

void SyncFolderOf(const QString& path) {
    // Best effort: the function returns nothing, so a failed open or sync goes unreported.
    const int fd = Open(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int RenameWithoutReplacing(const QString& from, const QString& to) {
    // link() fails with EEXIST if the name is taken, checking and creating in one step, which
    // rename() would not do. Until the unlink, the file has both names.
    if (::link(Name(from).constData(), Name(to).constData()) == 0) {
        ::unlink(Name(from).constData());
        return 0;
    }
    // Saved first, since the lstat inside Exists() can change errno.
    const int error = errno;
    // A file system without hard links: the check and the rename are two steps there.
    if ((error == EPERM || error == EOPNOTSUPP) && !Exists(to)) return Replace(from, to);
    return error;
}

int Replace(const QString& from, const QString& to) {
    return ::rename(Name(from).constData(), Name(to).constData()) == 0 ? 0 : errno;
}

int ReplaceHeld(const QString& from, const QString& to, int&) {
    // A rename leaves open descriptors alone: `held` goes on referring to the old file, which no
    // longer has this name.
    return Replace(from, to);
}

int Link(const QString& from, const QString& to) {
    return ::link(Name(from).constData(), Name(to).constData()) == 0 ? 0 : errno;
}

std::optional<unsigned> ModeOf(const QString& path) {
    struct stat info {};
    if (::stat(Name(path).constData(), &info) != 0) return std::nullopt;
    // Strips the file type bits: 0100644 becomes 0644. The set-user-ID, set-group-ID and sticky
    // bits are kept.
    return info.st_mode & 07777;
}

std::optional<unsigned> ModeOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return info.st_mode & 07777;
}

bool SetMode(const QString& path, unsigned mode) {
    return ::chmod(Name(path).constData(), static_cast<mode_t>(mode)) == 0;
}

unsigned CreationMask() {
    // Read without changing it where the kernel tells it; elsewhere set and put back at once.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            // The value is octal: "Umask:" is cut off as 6 characters, and the remaining "0022" is
            // read as 022, which is 18 in decimal.
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return mask & 0777;
        }
    }
    // umask() can only be read by setting it. The mask belongs to the whole process, so a file
    // another thread creates between the two calls gets 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

void TakeOwnerOf(const QString& path, int like) {
    struct stat info {};
    // Changing the owner needs root, so for other users this quietly does nothing.
    if (::geteuid() != 0 || ::fstat(like, &info) != 0) return;
    (void)!::chown(Name(path).constData(), info.st_uid, info.st_gid);
}

const bool kLocksAreMandatory = false;

bool LockShared(int fd, qint64 offset, qint64 length) {
    return Lock(fd, F_RDLCK, offset, length);
}

bool LockExclusive(int fd, qint64 offset, qint64 length) {
    return Lock(fd, F_WRLCK, offset, length);
}

bool LockedElsewhere(int fd, qint64 offset, qint64 length) {
#ifdef F_OFD_SETLK
    // Asks about a write lock because it conflicts with both shared and exclusive ones, so either
    // kind is found. Locks held through `fd` itself do not conflict and are not reported.
    struct flock range = Range(F_WRLCK, offset, length);
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return false;
    return range.l_type != F_UNLCK;
#else
    (void)fd, (void)offset, (void)length;
    return false;
#endif
}

bool EngineLockedElsewhere(int fd, qint64 offset, qint64 length) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    // The classic query, unlike the open-file-description one above, disregards the classic locks
    // of the calling process. A failed query counts as not locked.
    if (::fcntl(fd, F_GETLK, &range) != 0) return false;
    return range.l_type != F_UNLCK;
}

std::vector<FileUser> UsersOf(const QString& path) {
    std::vector<FileUser> users;
    const std::optional<FileId> wanted = IdOf(path);
    if (!wanted) return users;
    DIR* proc = ::opendir("/proc");
    if (!proc) return users;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps only names that are numbers throughout: "self" parses as 0 and is skipped, as is
        // this process.
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const QByteArray fdDir = QByteArray("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.constData());
        if (!fds) continue;  // another user's process, or gone
        bool holds = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            struct stat info {};
            // stat follows the /proc entry to the open file itself, so the match holds even if the
            // process opened it under another name.
            if (::stat((fdDir + '/' + fd->d_name).constData(), &info) == 0 && IdOfStat(info) == *wanted) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds) continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString program;
        // The file holds the name with a trailing newline, hence the trim. If it cannot be read,
        // the process is still listed, with an empty name.
        if (comm.open(QIODevice::ReadOnly)) program = QString::fromLocal8Bit(comm.readAll()).trimmed();
        users.push_back({pid, program});
    }
    ::closedir(proc);
    return users;
}

// Compares identities, so an open through a hard link or a symbolic link counts as well.
bool OpenInThisProcess(const QString& path) {
    const std::optional<FileId> wanted = IdOf(path);
    if (!wanted) return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return false;
    bool open = false;
    while (const dirent* fd = ::readdir(fds)) {
        struct stat info {};
        if (fd->d_name[0] != '.' &&
            ::stat((QByteArray("/proc/self/fd/") + fd->d_name).constData(), &info) == 0 &&
            IdOfStat(info) == *wanted) {
            open = true;
            break;
        }
    }
    ::closedir(fds);
    return open;
}

namespace {

int WaitForSocket(long long socket, short events, int milliseconds) {
    pollfd fd{static_cast<int>(socket), events, 0};
    // With one descriptor, poll's count of ready entries is already the 1, 0 or -1 promised. An
    // error or hang-up also gives 1, and the next read or write then reports it. A signal ends the
    // wait with -1 and EINTR; it is not resumed.
    return ::poll(&fd, 1, milliseconds);
}

}  // namespace

int WaitForInput(long long socket, int milliseconds) {
    return WaitForSocket(socket, POLLIN, milliseconds);
}

int WaitForOutput(long long socket, int milliseconds) {
    return WaitForSocket(socket, POLLOUT, milliseconds);
}

QStringList ToolArguments(int argc, char** argv) {
    QStringList args;
    // Starts at 1 to skip the program's name; without arguments the list is empty.
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

void UseUtf8Console() {}

QString UserFilesFolder() {
    return QDir::homePath();
}

}  // namespace sysfile

#endif
