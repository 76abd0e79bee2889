/*
 * Lets users of one file within the process share an open descriptor and its lock. Acquire looks
 * the file up by device and inode in a mutex-guarded registry; a live entry is shared, otherwise
 * the file is opened, locked and registered. When the last reference goes, the destructor clears
 * the entry and closes the descriptor, which ends the lock. FileHeldElsewhere and
 * TakeExclusiveHold probe or lock the same byte through a caller's own descriptor. Without
 * F_OFD_SETLK descriptors are still shared, but no lock is taken.
 */
#include "rtl/filehold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "rtl/regularfile.h"

namespace {

using Key = std::pair<unsigned long long, unsigned long long>;

std::mutex& HoldsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Weak pointers, so the registry itself keeps no descriptor open. The key is the file's identity,
// so two hard links to one file find the same hold.
std::map<Key, std::weak_ptr<FileHold>>& Holds() {
    static std::map<Key, std::weak_ptr<FileHold>> holds;
    return holds;
}

#ifdef F_OFD_SETLK
struct flock HoldRange(short type) {
    // The zeroing is needed: open-file-description locks require l_pid to be 0.
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kFileHoldLockOffset;
    range.l_len = 1;
    return range;
}
#endif

}  // namespace

FileHold::FileHold(int fd, unsigned long long device, unsigned long long inode, QString path)
    : fd_(fd), device_(device), inode_(inode), path_(std::move(path)) {}

FileHold::~FileHold() {
    {
        std::lock_guard<std::mutex> guard(HoldsMutex());
        auto found = Holds().find({device_, inode_});
        // An entry still alive is a newer hold, registered by Acquire after this one's last
        // reference went but before the mutex was taken here; it must stay.
        if (found != Holds().end() && found->second.expired()) Holds().erase(found);
    }
    // Only the last user of the file in the process lets it go, after the engine closed its own
    // descriptors, so this close drops no lock anybody still relies on.
    ::close(fd_);
}

std::shared_ptr<FileHold> FileHold::Acquire(const QString& path, Result& result, QString& kind) {
    kind.clear();
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        result = errno == ENOENT || errno == ENOTDIR ? Result::Missing : Result::Unreadable;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(HoldsMutex());
    const Key key{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    auto found = Holds().find(key);
    if (found != Holds().end()) {
        if (auto hold = found->second.lock()) {
            // The shared hold keeps the name it was first taken under, which FormerFile compares,
            // even if this caller used another.
            result = Result::Held;
            return hold;
        }
    }
    const int fd = OpenRegularFile(path, kind);
    if (fd < 0) {
        result = !kind.isEmpty() ? Result::NotRegular : errno == ENOENT ? Result::Missing : Result::Unreadable;
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        result = Result::Unreadable;
        return nullptr;
    }
#ifdef F_OFD_SETLK
    struct flock range = HoldRange(F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        // A shared lock conflicts only with an exclusive one, so a conflict here means Exclusive.
        result = error == EAGAIN || error == EACCES ? Result::Exclusive : Result::Unreadable;
        return nullptr;
    }
#endif
    // Keyed by what was opened: the path may have been replaced since the look above.
    const Key openedKey{static_cast<unsigned long long>(opened.st_dev),
                        static_cast<unsigned long long>(opened.st_ino)};
    auto hold = std::make_shared<FileHold>(fd, openedKey.first, openedKey.second, path);
    Holds()[openedKey] = hold;
    result = Result::Held;
    return hold;
}

std::shared_ptr<FileHold> FileHold::FormerFile(const QString& path, unsigned long long device,
                                               unsigned long long inode) {
    // Looked at after the mutex is let go: the last reference to a hold may go here, and its
    // destructor takes the mutex.
    std::vector<std::shared_ptr<FileHold>> others;
    {
        std::lock_guard<std::mutex> guard(HoldsMutex());
        for (const auto& [key, weak] : Holds())
            if (key != Key{device, inode})
                if (auto hold = weak.lock()) others.push_back(std::move(hold));
    }
    for (std::shared_ptr<FileHold>& hold : others)
        if (hold->path_ == path) return std::move(hold);
    return nullptr;
}

bool FileHeldElsewhere(int fd) {
#ifdef F_OFD_SETLK
    // Asking about a write lock makes shared and exclusive holds alike count as conflicts, while a
    // lock on fd's own open file description does not. The kernel sets l_type to F_UNLCK when
    // nothing conflicts.
    struct flock range = HoldRange(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return false;
    return range.l_type != F_UNLCK;
#else
    (void)fd;
    return false;
#endif
}

bool TakeExclusiveHold(int fd) {
#ifdef F_OFD_SETLK
    struct flock range = HoldRange(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
#else
    (void)fd;
    return true;
#endif
}
