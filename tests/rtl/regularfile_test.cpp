/*
 * Checks MayBeWritten against one file whose mode bits change from case to case, and against a
 * path where nothing exists, which counts as not writable.
 */
#include <sys/stat.h>

#include <QFile>

#include "common/testing.h"
#include "rtl/regularfile.h"

namespace {

class RegularFileTest : public TempDirTest {};

}  // namespace

TEST_F(RegularFileTest, AFileMayBeWrittenOnlyWithAWriteBitThatAppliesToTheProcess) {
    const struct {
        mode_t mode;
        bool writable;
    } cases[] = {
        {0644, true},
        {0600, true},
        // No write bit at all: read-only whoever runs, root included, who could write it anyway.
        {0444, false},
        {0400, false},
        {0000, false},
    };
    WriteBytes("file", "x");
    const QByteArray name = QFile::encodeName(Path("file"));
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        // std::oct prints a failing mode the way the table writes it, 444 rather than 292.
        EXPECT_EQ(MayBeWritten(Path("file")), c.writable) << std::oct << c.mode;
    }
    ::chmod(name.constData(), 0644);
    EXPECT_FALSE(MayBeWritten(Path("missing")));
}
