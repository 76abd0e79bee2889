/*
 * Carries out file, lock and socket operations on Windows behind POSIX-like descriptors, errno
 * codes and mode bits. Opens go through OpenHandle, which wraps a system handle in a descriptor;
 * later calls take the handle back with HandleOf and call the system directly, without the C
 * runtime's text translation. Questions by path look through a short-lived handle and share their
 * answering functions with the questions by descriptor. Failed turns the system's last error into
 * errno, so it has to run before another system call replaces that error.
 */
#ifdef _WIN32

#include <winsock2.h>
// after winsock2.h, which must come first
#include <shellapi.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rtl/sysfiles.h"

namespace sysfile {
namespace {

std::wstring Name(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// The errno codes the callers know, for the system's own.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING:
            return EAGAIN;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return EOPNOTSUPP;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        default:
            return EIO;
    }
}

int Failed() {
    errno = ErrnoOf(GetLastError());
    return errno;
}

// The handle is only borrowed: the descriptor still owns it, so it is closed with _close and not
// with CloseHandle.
HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Every open of ours lets others rename and delete the file, as a POSIX descriptor does: a
// restore replaces a journal that it holds open itself.
int OpenHandle(const QString& path, DWORD access, DWORD disposition) {
    const HANDLE handle = CreateFileW(Name(path).c_str(), access, kShareAll, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return -1;
    }
    // From here the descriptor owns the handle, and closing the one closes the other. Should no
    // descriptor be had, the handle is still ours and is closed below.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   _O_BINARY | _O_NOINHERIT | (access & GENERIC_WRITE ? 0 : _O_RDONLY));
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

// A handle for looking at a file or folder without reading it.
HANDLE LookAt(const QString& path) {
    // Asking for attributes alone succeeds even where another program shares the file with nobody,
    // and the backup flag is what lets a folder be opened.
    return CreateFileW(Name(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<Kind> KindOfHandle(HANDLE handle) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_PIPE:
            return Kind::Fifo;
        case FILE_TYPE_CHAR:
            return Kind::CharDevice;
        case FILE_TYPE_DISK:
            break;
        default:
            return Kind::Other;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        Failed();
        return std::nullopt;
    }
    return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::Folder : Kind::Regular;
}

std::optional<FileId> IdOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        Failed();
        return std::nullopt;
    }
    // The index comes in two halves of 32 bits: high 1 and low 2 make 0x100000002. It tells files
    // apart only within one volume, hence the serial number.
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What `look` tells of the file at `path`, through a handle of its own.
template <typename Look>
auto LookingAt(const QString& path, Look look) -> decltype(look(HANDLE())) {
    const HANDLE handle = LookAt(path);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return std::nullopt;
    }
    auto answer = look(handle);
    CloseHandle(handle);
    return answer;
}

// Splits a 64-bit offset into the two halves the system takes: 0x100000005 gives Offset 5 and
// OffsetHigh 1.
OVERLAPPED At(qint64 offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    return at;
}

// Does not wait: a range held in a conflicting way gives false at once, with errno EAGAIN. The
// length is split like the offset.
bool Lock(int fd, DWORD flags, qint64 offset, qint64 length) {
    OVERLAPPED at = At(offset);
    if (LockFileEx(HandleOf(fd), flags | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length & 0xFFFFFFFF),
                   static_cast<DWORD>(static_cast<unsigned long long>(length) >> 32), &at))
        return true;
    Failed();
    return false;
}

// The range must be the very one that was locked, as the system does not release a part of a lock.
void Unlock(int fd, qint64 offset, qint64 length) {
    OVERLAPPED at = At(offset);
    UnlockFileEx(HandleOf(fd), 0, static_cast<DWORD>(length & 0xFFFFFFFF),
                 static_cast<DWORD>(static_cast<unsigned long long>(length) >> 32), &at);
}

}  // namespace

std::optional<Kind> KindOf(const QString& path) {
    return LookingAt(path, KindOfHandle);
}

std::optional<Kind> KindOf(int fd) {
    return KindOfHandle(HandleOf(fd));
}

std::optional<FileId> IdOf(const QString& path) {
    return LookingAt(path, IdOfHandle);
}

std::optional<FileId> IdOf(int fd) {
    return IdOfHandle(HandleOf(fd));
}

bool Exists(const QString& path) {
    return GetFileAttributesW(Name(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

qint64 SizeOf(int fd) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(fd), &size)) {
        Failed();
        return -1;
    }
    return size.QuadPart;
}

int OpenForReading(const QString& path) {
    return OpenHandle(path, GENERIC_READ, OPEN_EXISTING);
}

int OpenForReadingAndWriting(const QString& path) {
    return OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

int OpenForRewriting(const QString& path) {
    return OpenHandle(path, GENERIC_WRITE, TRUNCATE_EXISTING);
}

void Close(int fd) {
    if (fd >= 0) _close(fd);
}

qint64 Read(int fd, void* buffer, qint64 size) {
    DWORD got = 0;
    // The system's count has 32 bits, so a call asks for at most 1 GiB: with a size of 3 GiB the
    // caller has to call again for the rest.
    if (ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(std::min<qint64>(size, 1 << 30)), &got, nullptr))
        return got;
    if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
    Failed();
    return -1;
}

qint64 ReadAt(int fd, void* buffer, qint64 size, qint64 offset) {
    // The offset goes with the call, so no seek is needed; on a handle from OpenHandle the read
    // still moves the file position, which a later Read would start from.
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    if (ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(std::min<qint64>(size, 1 << 30)), &got, &at))
        return got;
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    Failed();
    return -1;
}

qint64 WriteAll(int fd, const void* buffer, qint64 size) {
    const char* bytes = static_cast<const char*>(buffer);
    // A size of 2.5 GiB goes out as 1, 1 and 0.5 GiB if each call takes all it is given. After a
    // failure the first pieces may already be in the file.
    for (qint64 written = 0; written < size;) {
        DWORD n = 0;
        if (!WriteFile(HandleOf(fd), bytes + written,
                       static_cast<DWORD>(std::min<qint64>(size - written, 1 << 30)), &n, nullptr)) {
            Failed();
            return -1;
        }
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        written += n;
    }
    return size;
}

// Copies one piece of 1 MiB at most and returns its length, so a longer range takes repeated calls
// with `offset` moved on; 0 means the source has ended. The piece lands at the current position of
// `out`.
qint64 CopyRange(int in, qint64 offset, int out, qint64 size) {
    QByteArray buffer(static_cast<qsizetype>(std::min<qint64>(size, 1 << 20)), Qt::Uninitialized);
    const qint64 got = ReadAt(in, buffer.data(), buffer.size(), offset);
    if (got <= 0) return got;
    return WriteAll(out, buffer.constData(), got);
}

int Sync(int fd) {
    return FlushFileBuffers(HandleOf(fd)) ? 0 : Failed();
}

int SyncFile(const QString& path) {
    // Only a handle open for writing can be flushed: a read-only file is made writable for it.
    const std::wstring name = Name(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesW(name.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    const int fd = OpenHandle(path, GENERIC_WRITE, OPEN_EXISTING);
    // The code is kept before the descriptor is closed and the attributes are restored, as either
    // may change errno.
    const int error = fd < 0 ? errno : Sync(fd);
    if (fd >= 0) _close(fd);
    if (readOnly) SetFileAttributesW(name.c_str(), attributes);
    return error;
}

void SyncFolderOf(const QString&) {
    // Folders cannot be flushed here; the renames of ours are written through instead.
}

// A taken name gives EEXIST and another volume EXDEV, since the flags do not allow a copy instead.
// The call returns once the move is on the disk.
int RenameWithoutReplacing(const QString& from, const QString& to) {
    if (MoveFileExW(Name(from).c_str(), Name(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
    return Failed();
}

int Replace(const QString& from, const QString& to) {
    if (MoveFileExW(Name(from).c_str(), Name(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return Failed();
}

// `held` is -1 afterwards even if the replacement fails, so the caller must open the file again to
// go on using it.
int ReplaceHeld(const QString& from, const QString& to, int& held) {
    Close(held);
    held = -1;
    return Replace(from, to);
}

int Link(const QString& from, const QString& to) {
    if (CreateHardLinkW(Name(to).c_str(), Name(from).c_str(), nullptr)) return 0;
    return Failed();
}

std::optional<unsigned> ModeOf(const QString& path) {
    const DWORD attributes = GetFileAttributesW(Name(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        Failed();
        return std::nullopt;
    }
    // The read-only attribute is all there is to go by: it answers for owner, group and others
    // alike, and no execute bit is ever reported.
    return attributes & FILE_ATTRIBUTE_READONLY ? 0444u : 0666u;
}

std::optional<unsigned> ModeOf(int fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(HandleOf(fd), &info)) {
        Failed();
        return std::nullopt;
    }
    return info.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? 0444u : 0666u;
}

bool SetMode(const QString& path, unsigned mode) {
    const std::wstring name = Name(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        Failed();
        return false;
    }
    // Only the owner's write bit has a meaning here: the read-only attribute.
    const DWORD wanted =
        mode & 0200 ? attributes & ~DWORD(FILE_ATTRIBUTE_READONLY) : attributes | FILE_ATTRIBUTE_READONLY;
    // Mode 0644 has the 0200 bit and clears the attribute, 0444 lacks it and sets it. An attribute
    // already as wanted costs no write.
    if (wanted == attributes || SetFileAttributesW(name.c_str(), wanted)) return true;
    Failed();
    return false;
}

unsigned CreationMask() {
    return 0;
}

void TakeOwnerOf(const QString&, int) {}

// An exclusively locked range also stops reads and writes through other handles, which then fail
// with EAGAIN, not just other attempts to lock.
const bool kLocksAreMandatory = true;

bool LockShared(int fd, qint64 offset, qint64 length) {
    return Lock(fd, 0, offset, length);
}

bool LockExclusive(int fd, qint64 offset, qint64 length) {
    return Lock(fd, LOCKFILE_EXCLUSIVE_LOCK, offset, length);
}

bool LockedElsewhere(int fd, qint64 offset, qint64 length) {
    // The system has no question for it: the range is tried and let go at once.
    if (!LockExclusive(fd, offset, length)) return true;
    Unlock(fd, offset, length);
    return false;
}

bool EngineLockedElsewhere(int fd, qint64 offset, qint64 length) {
    return LockedElsewhere(fd, offset, length);
}

std::vector<FileUser> UsersOf(const QString& path) {
    // The database engine opens its files without letting others delete or rename them, as
    // most programs do; every open of ours lets them. So an open for deleting fails exactly while
    // somebody else has the file open in a way that stops its replacement.
    const HANDLE handle = CreateFileW(Name(path).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return {};
    }
    // Other failures, such as a missing file, do not show that anybody uses it. The one entry
    // returned is blank: it does not say who.
    if (GetLastError() != ERROR_SHARING_VIOLATION) return {};
    return {FileUser{}};
}

bool OpenInThisProcess(const QString&) {
    return false;
}

namespace {

int WaitForSocket(long long socket, SHORT events, int milliseconds) {
    WSAPOLLFD fd{static_cast<SOCKET>(socket), events, 0};
    // Gives 1 when ready, 0 when the time ran out and -1 on failure. A broken connection also
    // counts as ready, so the caller's next read or write has to find that out.
    const int ready = WSAPoll(&fd, 1, milliseconds);
    if (ready < 0) errno = EIO;
    return ready;
}

}  // namespace

int WaitForInput(long long socket, int milliseconds) {
    return WaitForSocket(socket, POLLRDNORM, milliseconds);
}

int WaitForOutput(long long socket, int milliseconds) {
    return WaitForSocket(socket, POLLWRNORM, milliseconds);
}

QStringList ToolArguments(int argc, char** argv) {
    int count = 0;
    // `argv` is in a narrow code page and can lose letters outside it, so the wide command line is
    // split anew. Both loops start at 1 to leave out the program's name.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        return args;
    }
    QStringList args;
    for (int i = 1; i < count; ++i) args << QString::fromWCharArray(wide[i]);
    LocalFree(wide);
    return args;
}

void UseUtf8Console() {
    // Only output is switched; the setting belongs to the console and stays after the program
    // ends.
    SetConsoleOutputCP(CP_UTF8);
}

QString UserFilesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace sysfile

#endif
