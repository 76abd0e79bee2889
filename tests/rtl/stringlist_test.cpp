/*
 * Checks how TStringList reads and writes list files: splitting at line breaks, Windows-1251 text,
 * refusals and failed saves. Most tests write raw bytes into a temporary folder, load or save by a
 * relative name, then compare the list, the bytes and often the folder's entries. A failed load
 * must leave the list as it was, and a failed save must leave the old file whole with no stray
 * file beside it. Tests that give up rights or limit file size do so in a forked child, so the
 * test process itself keeps its own.
 */
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <functional>
#include <string_view>

#include "common/testing.h"
#include "rtl/exceptions.h"
#include "rtl/stringlist.h"

using namespace std::literals;

namespace {

// The length comes from the view, so a NUL inside a test case is kept; a conversion from a plain
// char pointer would stop at it.
QByteArray Bytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Runs `body` in a forked child and returns its exit code; gtest assertions do not cross the fork,
// so the child reports through the code alone.
int RunInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            // An exception must not leave this block in the child, or it would unwind into the
            // copied test runner and go on with the tests there.
            code = 98;
        }
        // _exit skips exit handlers and static destructors, and does not write out stream buffers
        // copied from the parent a second time.
        _exit(code);
    }
    int status = 0;
    // A child killed by a signal also gives -1, so a crash cannot pass for one of the body's own
    // codes.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// 0 when saving throws exactly E with `message`; 1 saved, 2 another exception, 3 another message.
template <class E>
int SaveFailsWith(const TStringList& list, const QString& fileName, const QString& message) {
    // The outcome is a small number rather than an assertion, so that it can also serve as the
    // exit code of a child started by RunInChild.
    try {
        list.SaveToFile(fileName);
        return 1;
    } catch (const E& e) {
        return e.Message() == message ? 0 : 3;
    } catch (...) {
        return 2;
    }
}

TStringList ListOf(const QString& text) {
    TStringList list;
    list.SetText(text);
    return list;
}

}  // namespace

class StringListTest : public TempDirTest {
protected:
    // Hidden and system entries are included so that a temporary file left by a save shows up.
    // Sorting by name gives the comparison a fixed order.
    QStringList FolderEntries() const {
        return QDir(DirPath()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(StringListTest, LoadFromFileFollowsTheListFileFormat) {
    struct Case {
        const char* name;
        std::string_view bytes;
        QStringList lines;
        QString text;  // Text() afterwards: CR LF breaks, the final one only if the file had one
    };
    // CR LF counts as one break, and a CR or LF outside such a pair as one each. In "\n\r\r\n\n"
    // the breaks are LF, CR, CR LF and LF, which gives four empty lines. A final break ends the
    // last line and does not start another: "a\r\n" would be one line, "a\r\n\r\n" is two.
    const std::vector<Case> cases = {
        {"CR LF", "a\r\nb\r\nc"sv, {"a", "b", "c"}, "a\r\nb\r\nc"},
        {"LF", "a\nb\nc"sv, {"a", "b", "c"}, "a\r\nb\r\nc"},
        {"CR", "a\rb\rc"sv, {"a", "b", "c"}, "a\r\nb\r\nc"},
        {"LF CR is two breaks", "a\n\rb"sv, {"a", "", "b"}, "a\r\n\r\nb"},
        {"CR CR LF is two breaks", "a\r\r\nb"sv, {"a", "", "b"}, "a\r\n\r\nb"},
        {"breaks only", "\n\r\r\n\n"sv, {"", "", "", ""}, "\r\n\r\n\r\n\r\n"},
        {"mixed breaks", "a\r\nb\nc\rd"sv, {"a", "b", "c", "d"}, "a\r\nb\r\nc\r\nd"},
        {"final CR LF", "a\r\nb\r\n"sv, {"a", "b"}, "a\r\nb\r\n"},
        {"final LF", "a\nb\n"sv, {"a", "b"}, "a\r\nb\r\n"},
        {"final CR", "a\rb\r"sv, {"a", "b"}, "a\r\nb\r\n"},
        {"blank middle line", "a\r\n\r\nb"sv, {"a", "", "b"}, "a\r\n\r\nb"},
        {"blank last line", "a\r\n\r\n"sv, {"a", ""}, "a\r\n\r\n"},
        {"only a break", "\r\n"sv, {""}, "\r\n"},
        {"spaces kept", "  a \r\n b  \r\n   "sv, {"  a ", " b  ", "   "}, "  a \r\n b  \r\n   "},
        {"duplicates kept in order", "x\r\ny\r\nx\r\nx"sv, {"x", "y", "x", "x"}, "x\r\ny\r\nx\r\nx"},
        {"BOM is part of the first item",
         "\xEF\xBB\xBF"
         "a\r\nb"sv,
         {"п»їa", "b"},
         "п»їa\r\nb"},
        {"Windows-1251", "\xD2\xEE\xE2\xE0\xF0\r\n\xA8\xEB\xEA\xE0"sv, {"Товар", "Ёлка"}, "Товар\r\nЁлка"},
        {"empty file", ""sv, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("cb_tov.txt", Bytes(c.bytes));
        TStringList list;
        // The old text ends with a break, so a load that kept this from the earlier content would
        // give a wrong Text() for files without a final break.
        list.SetText(QStringLiteral("stale\r\n"));
        list.LoadFromFile(QStringLiteral("cb_tov.txt"));
        EXPECT_EQ(list.Lines(), c.lines);
        EXPECT_EQ(list.Count(), c.lines.size());
        EXPECT_EQ(list.Text(), c.text);
        // The boxes' store of the same file splits it the same way.
        const TListLines shown = TListLines::FromFile(QStringLiteral("cb_tov.txt"));
        EXPECT_EQ(shown.ToStringList(), c.lines);
        EXPECT_EQ(shown.Count(), c.lines.size());
    }
}

// A reader that stopped at a NUL would show part of the file, and a save would then cut it off.
TEST_F(StringListTest, AFileWithANulByteOrInUtf16IsRefusedWhole) {
    // Positions in the messages count from 1: in "a\r\nb\0c" the NUL follows four bytes and is the
    // 5th. The sv suffix matters here, since it keeps the bytes after a NUL. The Cyrillic-only
    // case has no zero byte at all, so only its UTF-16 form can give it away.
    const struct {
        const char* name;
        std::string_view bytes;
        const char* refusal;
    } cases[] = {
        {"NUL in the middle", "a\r\nb\0c\r\nd"sv, "нулевой байт (5-й байт от начала файла)"},
        {"NUL first", "\0a\r\nb"sv, "нулевой байт (1-й байт"},
        {"NUL last", "a\r\nb\r\n\0"sv, "нулевой байт (7-й байт"},
        {"UTF-16 LE with BOM", "\xFF\xFE\x1A\x04\x35\x04\r\0\n\0a\0"sv, "в кодировке UTF-16"},
        {"UTF-16 BE with BOM", "\xFE\xFF\x04\x1A\x04\x35"sv, "в кодировке UTF-16"},
        {"UTF-16 LE Cyrillic only, no NUL", "\xFF\xFE\x1A\x04\x35\x04"sv, "в кодировке UTF-16"},
        {"UTF-16 LE without BOM", "a\0b\0\r\0\n\0"sv, "нулевой байт (2-й байт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("cb_tov.txt", Bytes(c.bytes));
        TStringList list;
        list.SetText(QStringLiteral("kept\r\n"));
        try {
            list.LoadFromFile(QStringLiteral("cb_tov.txt"));
            ADD_FAILURE() << "read as " << list.Text().toStdString();
        } catch (const EListFileRefused& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.refusal)) &&
                        e.Message().contains("cb_tov.txt"))
                << e.Message().toStdString();
        }
        // The refusal must come before the list is changed, and the file must keep its bytes.
        EXPECT_EQ(list.Text(), QStringLiteral("kept\r\n"));
        EXPECT_EQ(ReadBytes("cb_tov.txt"), Bytes(c.bytes));
    }
    // "яю" and "юя" are letters as any other: elsewhere, and at the start of a Windows-1251 word.
    const struct {
        std::string_view bytes;
        QStringList lines;
    } letters[] = {
        {"a\xFF\xFE\r\n\xFE\xFF"sv, {"aяю", "юя"}},
        {"\xFF\xFE\xEB\xFC\r\n\xE1"sv, {"яюль", "б"}},
        {"\xFE\xFF\xF0\xE0"sv, {"юяра"}},
    };
    // The second and third cases begin with the same two bytes as a UTF-16 byte order mark and
    // must still be read, so those two bytes alone cannot decide a refusal.
    for (const auto& c : letters) {
        WriteBytes("cb_tov.txt", Bytes(c.bytes));
        TStringList list;
        list.LoadFromFile(QStringLiteral("cb_tov.txt"));
        EXPECT_EQ(list.Lines(), c.lines);
    }
}

TEST_F(StringListTest, SetTextSplitsLikeTheReader) {
    // LF CR makes two breaks and each CR LF one, so the five lines are a, empty, b, empty and c.
    // The final CR comes back from Text() as CR LF.
    const TStringList list = ListOf(QStringLiteral("a\n\rb\r\n\r\nc\r"));
    EXPECT_EQ(list.Lines(), QStringList({"a", "", "b", "", "c"}));
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\n\r\nb\r\n\r\nc\r\n"));
}

TEST_F(StringListTest, EveryByteSurvivesLoadAndSave) {
    QByteArray bytes;
    // Zero is left out because a NUL is refused, and CR and LF because they would split the line.
    // That leaves 253 of the 255 other values.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') bytes.append(static_cast<char>(b));
    bytes = bytes + "\r\n" + bytes.right(40) + "\r\n";
    WriteBytes("in.txt", bytes);
    TStringList list;
    list.LoadFromFile(QStringLiteral("in.txt"));
    ASSERT_EQ(list.Count(), 2);
    // One character for each byte, including 0x98, to which Windows-1251 assigns no character. If
    // that byte were dropped or replaced, the saved file would differ from the one loaded.
    EXPECT_EQ(list[0].size(), 253);
    list.SaveToFile(QStringLiteral("out.txt"));
    EXPECT_EQ(ReadBytes("out.txt"), bytes);
}

TEST_F(StringListTest, SaveToFileWritesTheExactText) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"a\nb", "a\r\nb"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb\r\n", "a\r\nb\r\n"},
        {"a\n\nb", "a\r\n\r\nb"},
        {"\n", "\r\n"},
        {" x ", " x "},
        {"Ёж №1\r\n",
         "\xA8\xE6 \xB9"
         "1\r\n"},
        {"", ""},
    };
    // The first content is longer than what any case writes, so a save that did not cut the file
    // to its new length would leave z's at the end.
    WriteBytes("cb_art.txt", QByteArray(5000, 'z'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ListOf(c.text).SaveToFile(QStringLiteral("cb_art.txt"));
        EXPECT_TRUE(QFile::exists(Path("cb_art.txt")));
        EXPECT_EQ(ReadBytes("cb_art.txt"), c.bytes);
        // The save must leave nothing else in the folder, such as a temporary file it wrote first.
        EXPECT_EQ(FolderEntries(), QStringList{"cb_art.txt"});
    }
}

TEST_F(StringListTest, LinesAddedOneByOneKeepAnEmptyLastLine) {
    TStringList list;
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\nb"));
    // An empty last line needs a break of its own in the file. "a\r\nb\r\n" would read back as two
    // lines, so the text saved here has to end in two breaks for the third to return.
    list.Add(QString());
    list.SaveToFile(QStringLiteral("out.txt"));
    TStringList back;
    back.LoadFromFile(QStringLiteral("out.txt"));
    EXPECT_EQ(back.Lines(), QStringList({"a", "b", ""}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), QString());
}

TEST_F(StringListTest, SaveCreatesAMissingFileAndKeepsAnOldFilesPermissions) {
    ListOf(QStringLiteral("new")).SaveToFile(QStringLiteral("fresh.txt"));
    EXPECT_EQ(ReadBytes("fresh.txt"), QByteArray("new"));

    WriteBytes("kept.txt", "old");
    ASSERT_EQ(chmod(QFile::encodeName(Path("kept.txt")).constData(), 0640), 0);
    ListOf(QStringLiteral("new")).SaveToFile(QStringLiteral("kept.txt"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Path("kept.txt")).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
    // bits. Replacing a file by a new one would lose its mode unless the save carries it over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes("kept.txt"), QByteArray("new"));
}

TEST_F(StringListTest, LoadOfMissingOrUnreadableFileNamesItAsGiven) {
    ASSERT_TRUE(QDir(DirPath()).mkdir("folder"));
    // A missing file, a file in a missing folder and a folder in place of a file all give the same
    // error. The message repeats the name as the caller wrote it, with its leading "./", not a
    // resolved path.
    for (const QString& name :
         {QStringLiteral("cb_prih.txt"), QStringLiteral("./нет/cb_tov.txt"), QStringLiteral("folder")}) {
        SCOPED_TRACE(name.toStdString());
        TStringList list;
        list.SetText(QStringLiteral("kept"));
        try {
            list.LoadFromFile(name);
            ADD_FAILURE() << "no exception";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file ") + name);
        }
        EXPECT_EQ(list.Lines(), QStringList{"kept"});
    }
}

TEST_F(StringListTest, ReadOnlyTargetIsNotReplaced) {
    const QByteArray old = "old one\r\nold two\r\n";
    // Replacing a file by renaming another over it needs rights on the folder, not on the file, so
    // the system would allow it for each of these modes. The save has to look at the file's own
    // mode and refuse.
    for (mode_t mode : {0444, 0400, 0440, 0}) {
        SCOPED_TRACE(mode);
        WriteBytes("cb_tov.txt", old);
        ASSERT_EQ(chmod(QFile::encodeName(Path("cb_tov.txt")).constData(), mode), 0);
        EXPECT_EQ(SaveFailsWith<EFCreateError>(ListOf(QStringLiteral("new")), QStringLiteral("cb_tov.txt"),
                                               QStringLiteral("Cannot create file cb_tov.txt")),
                  0);
        EXPECT_EQ(ReadBytes("cb_tov.txt"), old);
        EXPECT_EQ(FolderEntries(), QStringList{"cb_tov.txt"});
        ASSERT_EQ(chmod(QFile::encodeName(Path("cb_tov.txt")).constData(), 0644), 0);
        QFile::remove(Path("cb_tov.txt"));
    }
}

TEST_F(StringListTest, TargetThatCannotBeCreatedFails) {
    ASSERT_TRUE(QDir(DirPath()).mkdir("folder"));
    for (const QString& name : {QStringLiteral("нет/cb_art.txt"), QStringLiteral("folder")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(SaveFailsWith<EFCreateError>(ListOf(QStringLiteral("x")), name,
                                               QStringLiteral("Cannot create file ") + name),
                  0);
    }
    EXPECT_EQ(FolderEntries(), QStringList{"folder"});
    // A folder given as the target must not receive a file inside it either.
    EXPECT_TRUE(QDir(Path("folder")).isEmpty());
}

// The file itself may be written, its folder may not: a replace in place would pass, the
// atomic replace cannot, and the old file must stay whole.
TEST_F(StringListTest, FolderWithoutWriteRightKeepsTheOldFile) {
    const QByteArray old = "old\r\n";
    ASSERT_TRUE(QDir(DirPath()).mkdir("locked"));
    WriteBytes("locked/cb_prih.txt", old);
    // The child may run as another user, who needs the search right on the temporary folder to
    // reach the file at all. Without it the save would fail for a different reason than the one
    // tested.
    ASSERT_EQ(chmod(QFile::encodeName(DirPath()).constData(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(Path("locked/cb_prih.txt")).constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(Path("locked")).constData(), 0555), 0);

    const int code = RunInChild([] {
        // Root is not bound by permission bits, so the child gives up its rights first. Groups go
        // before the user id, because after setuid the process may no longer change them. Doing
        // this in the child leaves the test process able to clean up.
        if (geteuid() == 0) {
            const gid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) return 90;
        }
        return SaveFailsWith<EFCreateError>(ListOf(QStringLiteral("new\r\n")),
                                            QStringLiteral("locked/cb_prih.txt"),
                                            QStringLiteral("Cannot create file locked/cb_prih.txt"));
    });
    // The write right comes back before the results are checked, so that the folder's entries can
    // be deleted whatever the outcome.
    ASSERT_EQ(chmod(QFile::encodeName(Path("locked")).constData(), 0755), 0);
    EXPECT_EQ(code, 0) << "1 saved, 2 other exception, 3 other message, 90 could not drop to nobody";
    EXPECT_EQ(ReadBytes("locked/cb_prih.txt"), old);
    EXPECT_EQ(QDir(Path("locked")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"cb_prih.txt"});
}

// Small texts fail when the buffer is flushed on commit, large ones in the write itself.
TEST_F(StringListTest, SizeLimitHitMidWriteKeepsTheOldFile) {
    const QByteArray old = "old\r\n";
    // In Windows-1251 each character takes one byte, so 400 lines make 6690 bytes and 4000 lines
    // make 70890. Both are over the limit of 1024 bytes set in the child.
    for (int lines : {400, 4000}) {
        SCOPED_TRACE(lines);
        WriteBytes("cb_tov.txt", old);
        QString text;
        for (int i = 0; i < lines; ++i) text += QStringLiteral("Товар номер %1\r\n").arg(i);
        const TStringList list = ListOf(text);

        const int code = RunInChild([&list] {
            // By default SIGXFSZ ends the process. With the signal ignored, the write past the
            // limit fails with an error that the save can turn into an exception.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1024, 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
            return SaveFailsWith<EWriteError>(list, QStringLiteral("cb_tov.txt"),
                                              QStringLiteral("Stream write error"));
        });
        EXPECT_EQ(code, 0) << "1 saved, 2 other exception, 3 other message";
        EXPECT_EQ(ReadBytes("cb_tov.txt"), old);
        EXPECT_EQ(FolderEntries(), QStringList{"cb_tov.txt"});
    }
}

TEST_F(StringListTest, CharacterOutsideTheCodePageLeavesTheFileUntouched) {
    const QByteArray old = "old\r\n";
    WriteBytes("cb_tov.txt", old);
    const QString message =
        QStringLiteral("Символ «☃» (U+2603) нельзя записать в кодировке Windows-1251: файл cb_tov.txt");
    EXPECT_EQ(SaveFailsWith<EConvertError>(ListOf(QStringLiteral("снег\r\n☃\r\n")),
                                           QStringLiteral("cb_tov.txt"), message),
              0);
    EXPECT_EQ(ReadBytes("cb_tov.txt"), old);
    EXPECT_EQ(SaveFailsWith<EConvertError>(ListOf(QStringLiteral("☃")), QStringLiteral("new.txt"),
                                           QStringLiteral("Символ «☃» (U+2603) нельзя записать в кодировке "
                                                          "Windows-1251: файл new.txt")),
              0);
    // The failed save to new.txt must not have created that file, so the text has to be converted
    // before a target appears.
    EXPECT_EQ(FolderEntries(), QStringList{"cb_tov.txt"});
}

// If a load blocks, SIGALRM ends the test process after a minute instead of leaving it hanging.
// The alarm is cleared at the end so that it does not strike a later test.
TEST_F(StringListTest, OnlyARegularFileOfAtMostSixteenMegabytesIsRead) {
    // A FIFO opened the ordinary way waits for a writer for ever, /dev/zero never ends.
    ::alarm(60);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.txt")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", Path("zero.txt")));
    ASSERT_TRUE(QFile::link("/dev/urandom", Path("random.txt")));
    // "first\r\n" takes 7 bytes, so size - 7 further bytes make the file exactly the size asked
    // for. limit.txt has 16777216 bytes and is read; over.txt has one more and is refused.
    const auto sized = [&](const char* name, qint64 size) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write("first\r\n" + QByteArray(size - 7, 'x')), size);
    };
    sized("limit.txt", kMaxListFileBytes);
    sized("over.txt", kMaxListFileBytes + 1);
    ASSERT_TRUE(QFile::link(Path("limit.txt"), Path("link.txt")));
    const struct {
        const char* name;
        const char* refusal;  // part of the message; empty: read
    } cases[] = {
        {"fifo.txt", "именованный канал (FIFO)"},
        {"zero.txt", "символьное устройство"},
        {"random.txt", "символьное устройство"},
        {"over.txt", "слишком велик (16777217 байт): список может занимать не больше 16 МБ"},
        {"limit.txt", ""},
        {"link.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        list.SetText(QStringLiteral("kept"));
        try {
            list.LoadFromFile(QString::fromUtf8(c.name));
            EXPECT_STREQ(c.refusal, "");
            EXPECT_EQ(list.Lines(), QStringList({"first", QString(kMaxListFileBytes - 7, u'x')}));
        } catch (const EListFileRefused& e) {
            // The test for a non-empty refusal is needed because contains("") is true: without it,
            // a refusal of a file that should be read would pass.
            EXPECT_TRUE(*c.refusal && e.Message().contains(c.refusal) && e.Message().contains(c.name))
                << e.Message().toStdString();
            EXPECT_EQ(list.Lines(), QStringList{"kept"});
        }
    }
    ::alarm(0);
}
