#include "rtl/filehold.h"
#include "common/testing.h"
#include "rtl/regularfile.h"
#include "rtl/sysfiles.h"

namespace {

class FileHoldTest : public TempDirTest {};

}  // namespace

// The engine writes a journal through its own opens while the program holds it. Where a locked byte
// cannot be written through another open, the hold's lock must lie outside every page the engine
// may write: below its lock page at 1 GiB, and from there up to the largest file it can make.
TEST_F(FileHoldTest, TheHoldLocksNoPageTheEngineMayWrite) {
    if (!sysfile::kLocksAreMandatory) GTEST_SKIP() << "locks here keep no write out";
    WriteBytes("journal", "x");
    FileHold::Result result{};
    QString kind;
    const std::shared_ptr<FileHold> hold = FileHold::Acquire(Path("journal"), result, kind);
    ASSERT_TRUE(hold) << int(result);
    const int other = OpenRegularFile(Path("journal"), kind);
    ASSERT_GE(other, 0);
    constexpr qint64 kLockPage = 0x40000000LL;
    constexpr qint64 kLargestPage = 65536;
    constexpr qint64 kLargestFile = 1LL << 48;
    EXPECT_FALSE(sysfile::LockedElsewhere(other, 0, kLockPage));
    EXPECT_FALSE(
        sysfile::LockedElsewhere(other, kLockPage + kLargestPage, kLargestFile - kLockPage - kLargestPage));
    // The hold is seen at all: the look finds a lock where there is one.
    EXPECT_TRUE(sysfile::LockedElsewhere(other, 0, (1LL << 62) + 1));
    sysfile::Close(other);
}
