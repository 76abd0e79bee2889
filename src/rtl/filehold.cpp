#include "rtl/filehold.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "rtl/regularfile.h"
#include "rtl/sysfiles.h"

namespace {

using Key = std::pair<unsigned long long, unsigned long long>;

std::mutex& HoldsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<Key, std::weak_ptr<FileHold>>& Holds() {
    static std::map<Key, std::weak_ptr<FileHold>> holds;
    return holds;
}

// The byte the hold lock is taken on: far above the engine's lock range at 1 GiB. Where locks are
// mandatory, a locked byte cannot be written through another open of the file, the engine's own
// included: there it lies past the largest file the engine can make (2^48 bytes).
qint64 HoldLockOffset() {
    return sysfile::kLocksAreMandatory ? 0x4000000000000000LL : 0x40100000LL;
}

}  // namespace

FileHold::FileHold(int fd, unsigned long long device, unsigned long long inode, QString path)
    : fd_(fd), device_(device), inode_(inode), path_(std::move(path)) {}

FileHold::~FileHold() {
    {
        std::lock_guard<std::mutex> guard(HoldsMutex());
        auto found = Holds().find({device_, inode_});
        if (found != Holds().end() && found->second.expired()) Holds().erase(found);
    }
    // Only the last user of the file in the process lets it go, after the engine closed its own
    // descriptors, so this close drops no lock anybody still relies on.
    sysfile::Close(fd_);
}

std::shared_ptr<FileHold> FileHold::Acquire(const QString& path, Result& result, QString& kind) {
    kind.clear();
    const std::optional<sysfile::FileId> named = sysfile::IdOf(path);
    if (!named) {
        const int error = errno;
        // A device has no file id on Windows: it is no regular file, and said so.
        if (const std::optional<QString> what = NotRegularFileKind(path)) {
            kind = *what;
            result = Result::NotRegular;
            return nullptr;
        }
        errno = error;
        result = error == ENOENT || error == ENOTDIR ? Result::Missing : Result::Unreadable;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(HoldsMutex());
    const Key key{named->device, named->file};
    auto found = Holds().find(key);
    if (found != Holds().end()) {
        if (auto hold = found->second.lock()) {
            result = Result::Held;
            return hold;
        }
    }
    const int fd = OpenRegularFile(path, kind);
    if (fd < 0) {
        result = !kind.isEmpty()   ? Result::NotRegular
                 : errno == ENOENT ? Result::Missing
                                   : Result::Unreadable;
        return nullptr;
    }
    const std::optional<sysfile::FileId> opened = sysfile::IdOf(fd);
    if (!opened || !sysfile::LockShared(fd, HoldLockOffset(), 1)) {
        const int error = errno;
        sysfile::Close(fd);
        errno = error;
        result = opened && error == EAGAIN ? Result::Exclusive : Result::Unreadable;
        return nullptr;
    }
    // Keyed by what was opened: the path may have been replaced since the look above.
    const Key openedKey{opened->device, opened->file};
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
    return sysfile::LockedElsewhere(fd, HoldLockOffset(), 1);
}

bool TakeExclusiveHold(int fd) {
    return sysfile::LockExclusive(fd, HoldLockOffset(), 1);
}
