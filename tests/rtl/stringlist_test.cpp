/*
 * Puts chosen bytes into a temporary folder, loads them through TStringList and compares the
 * lines, the text and the bytes a save writes. The list gets bare file names while WriteBytes and
 * Path address the fixture's folder, so the tests need that folder to be the current one. A load
 * that fails must leave the list as it was, and a save that fails must leave the old file and the
 * folder's entries as they were.
 */
#include <QFile>
#include <vector>

#include "stringlist_helpers.h"

using namespace std::literals;

TEST_F(StringListTest, LoadFromFileFollowsTheListFileFormat) {
    struct Case {
        const char* name;
        std::string_view bytes;
        QStringList lines;
        QString text;  // Text() afterwards: CR LF breaks, the final one only if the file had one
    };
    // CR directly followed by LF is one break, and any other CR or LF is a break of its own. So
    // the bytes LF CR CR LF LF of "breaks only" split into LF, CR, CR LF and LF: four breaks, four
    // empty lines. A final break closes the last line and opens no new one, which is why
    // "a\r\n\r\n" gives "a" and one empty line.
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
        // The old content has both a line and a final break, so the empty file case shows that a
        // load replaces the two: no lines left, and Text() empty.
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
    const struct {
        const char* name;
        // A string_view made with the sv suffix keeps its length, so the NUL bytes stay part of
        // the case; a plain char pointer would end at the first one.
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
    // The position in the message counts from 1: in "a\r\nb\0" the NUL has offset 4 and is named
    // as the 5th byte. A file with a UTF-16 BOM is named as UTF-16 even when it holds NULs too.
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
    // The first two bytes alone cannot decide: FF FE 1A 04 35 04 is refused above without holding
    // a NUL, yet FF FE EB FC followed by a line break has to load as the letters "яюль".
    for (const auto& c : letters) {
        WriteBytes("cb_tov.txt", Bytes(c.bytes));
        TStringList list;
        list.LoadFromFile(QStringLiteral("cb_tov.txt"));
        EXPECT_EQ(list.Lines(), c.lines);
    }
}

TEST_F(StringListTest, SetTextSplitsLikeTheReader) {
    // LF CR leaves an empty line between a and b, the doubled CR LF another between b and c, and
    // the last CR comes back from Text() as a final CR LF.
    const TStringList list = ListOf(QStringLiteral("a\n\rb\r\n\r\nc\r"));
    EXPECT_EQ(list.Lines(), QStringList({"a", "", "b", "", "c"}));
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\n\r\nb\r\n\r\nc\r\n"));
}

TEST_F(StringListTest, EveryByteSurvivesLoadAndSave) {
    QByteArray bytes;
    // NUL is left out because a load refuses it, CR and LF because they would split the line. That
    // leaves 253 of the 256 values, the size checked below.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') bytes.append(static_cast<char>(b));
    // The second line repeats the last 40 values, 0xD8 to 0xFF, so a break and a final break are
    // part of the round trip as well.
    bytes = bytes + "\r\n" + bytes.right(40) + "\r\n";
    WriteBytes("in.txt", bytes);
    TStringList list;
    list.LoadFromFile(QStringLiteral("in.txt"));
    ASSERT_EQ(list.Count(), 2);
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
    // The file starts longer than any text saved below, so a save that only overwrote its
    // beginning would leave a tail of z. The empty text must leave an empty file, not remove it.
    WriteBytes("cb_art.txt", QByteArray(5000, 'z'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ListOf(c.text).SaveToFile(QStringLiteral("cb_art.txt"));
        EXPECT_TRUE(QFile::exists(Path("cb_art.txt")));
        EXPECT_EQ(ReadBytes("cb_art.txt"), c.bytes);
        // A temporary file left behind by the save would show up as a second entry.
        EXPECT_EQ(FolderEntries(), QStringList{"cb_art.txt"});
    }
}

TEST_F(StringListTest, LinesAddedOneByOneKeepAnEmptyLastLine) {
    TStringList list;
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\nb"));
    // An empty last line needs a break of its own. The bytes "a\r\nb\r\n" would load as two lines,
    // so for three lines to come back the saved file has to end in two CR LF pairs.
    list.Add(QString());
    list.SaveToFile(QStringLiteral("out.txt"));
    TStringList back;
    back.LoadFromFile(QStringLiteral("out.txt"));
    EXPECT_EQ(back.Lines(), QStringList({"a", "b", ""}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), QString());
}

TEST_F(StringListTest, LoadOfMissingOrUnreadableFileNamesItAsGiven) {
    ASSERT_TRUE(QDir(DirPath()).mkdir("folder"));
    // A missing file, a missing folder and a folder in place of a file fail alike, and the message
    // repeats the name as passed, "./" included, not a resolved path.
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
    using P = QFileDevice;
    // On Windows each of them is the read-only attribute, and a file has no mode without bits.
    std::vector<QFileDevice::Permissions> modes{P::ReadOwner | P::ReadGroup | P::ReadOther,
                                                QFileDevice::Permissions(P::ReadOwner),
                                                P::ReadOwner | P::ReadGroup};
#ifndef _WIN32
    // With no bits set, not even the owner may read the file; the save must still fail with the
    // same error.
    modes.push_back(QFileDevice::Permissions());
#endif
    for (const QFileDevice::Permissions mode : modes) {
        SCOPED_TRACE(mode.toInt());
        WriteBytes("cb_tov.txt", old);
        ASSERT_TRUE(QFile::setPermissions(Path("cb_tov.txt"), mode));
        // Replacing a file by renaming another over it takes write right on the folder, not on the
        // file. The folder is writable here, so the save has to respect the file's own mode for
        // this to fail.
        EXPECT_EQ(SaveFailsWith<EFCreateError>(ListOf(QStringLiteral("new")), QStringLiteral("cb_tov.txt"),
                                               QStringLiteral("Cannot create file cb_tov.txt")),
                  0);
        EXPECT_EQ(ReadBytes("cb_tov.txt"), old);
        EXPECT_EQ(FolderEntries(), QStringList{"cb_tov.txt"});
        // Write right comes back before the removal because DeleteFile on Windows refuses a
        // read-only file. Each mode then starts from a newly written file.
        ASSERT_TRUE(QFile::setPermissions(Path("cb_tov.txt"),
                                          P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther));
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
    // The missing folder must not have been made on the way, and no temporary file may remain
    // beside or inside the existing one.
    EXPECT_EQ(FolderEntries(), QStringList{"folder"});
    EXPECT_TRUE(QDir(Path("folder")).isEmpty());
}

TEST_F(StringListTest, CharacterOutsideTheCodePageLeavesTheFileUntouched) {
    const QByteArray old = "old\r\n";
    WriteBytes("cb_tov.txt", old);
    const QString message =
        QStringLiteral("Символ «☃» (U+2603) нельзя записать в кодировке Windows-1251: файл cb_tov.txt");
    // The first line can be encoded and only the second cannot, so a save that wrote line by line
    // would already have changed the file when it failed.
    EXPECT_EQ(SaveFailsWith<EConvertError>(ListOf(QStringLiteral("снег\r\n☃\r\n")),
                                           QStringLiteral("cb_tov.txt"), message),
              0);
    EXPECT_EQ(ReadBytes("cb_tov.txt"), old);
    // With no old file to keep, the failed save must not leave an empty new.txt; the folder check
    // below would find it.
    EXPECT_EQ(SaveFailsWith<EConvertError>(ListOf(QStringLiteral("☃")), QStringLiteral("new.txt"),
                                           QStringLiteral("Символ «☃» (U+2603) нельзя записать в кодировке "
                                                          "Windows-1251: файл new.txt")),
              0);
    EXPECT_EQ(FolderEntries(), QStringList{"cb_tov.txt"});
}
