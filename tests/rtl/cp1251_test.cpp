/*
 * Checks the Windows-1251 conversion in both directions: a round trip over all 256 byte values, a
 * comparison of the upper half with the system's iconv, a fixed Russian text, and the exact error
 * for characters that have no byte.
 */
#include <iconv.h>

#include <QString>

#include "common/testing.h"
#include "rtl/cp1251.h"
#include "rtl/exceptions.h"

namespace {

QByteArray AllBytes() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) bytes.append(static_cast<char>(b));
    return bytes;
}

}  // namespace

// The size is asserted first because the later lines index up to 0x98. Getting the same bytes back
// also shows that no two bytes share a character.
TEST(Cp1251, EveryByteDecodesToOneCharacterAndEncodesBack) {
    const QByteArray bytes = AllBytes();
    const QString text = cp1251::Decode(bytes);
    ASSERT_EQ(text.size(), 256);
    EXPECT_TRUE(cp1251::CanEncode(text));
    EXPECT_EQ(cp1251::Encode(text), bytes);
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(text[b].unicode(), b);
    EXPECT_EQ(text[0x98].unicode(), 0x98);
}

// An independent table: glibc's converter, which leaves 0x98 unassigned.
TEST(Cp1251, AgreesWithTheSystemConverter) {
    // Naming the byte order keeps iconv from writing a byte order mark, which would take the two
    // bytes meant for the character.
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "glibc CP1251 converter missing";
    for (int b = 0x80; b < 0x100; ++b) {
        if (b == 0x98) continue;
        char in = static_cast<char>(b);
        char16_t out = 0;
        // iconv advances both pointers and counts both sizes down, so they are set afresh for each
        // byte.
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(&out);
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << b;
        EXPECT_EQ(cp1251::Decode(QByteArray(1, in))[0].unicode(), out) << "byte 0x" << std::hex << b;
    }
    iconv_close(cd);
}

TEST(Cp1251, RussianTextEncodes) {
    // The literal is split after \xB9 because a hex escape takes in every hex digit that follows,
    // and the "1" would become part of it.
    EXPECT_EQ(cp1251::Encode(QStringLiteral("Ёж №1 «я»")), QByteArray("\xA8\xE6 \xB9"
                                                                      "1 \xAB\xFF\xBB"));
}

TEST(Cp1251, UnencodableCharacterIsNamedWithItsCodeAndFile) {
    struct Case {
        QString text;
        QString where;
        QString message;
    };
    // The first character without a byte is the one reported: "Łódź" names Ł although ó and ź have
    // none either. An emoji is two UTF-16 units but is reported as one code, U+1F600, and an empty
    // `where` drops the file part.
    const std::vector<Case> cases = {
        {QStringLiteral("снег ☃ идёт"), QStringLiteral("cb_tov.txt"),
         QStringLiteral("Символ «☃» (U+2603) нельзя записать в кодировке Windows-1251: файл cb_tov.txt")},
        {QStringLiteral("ok 😀"), QString(),
         QStringLiteral("Символ «😀» (U+1F600) нельзя записать в кодировке Windows-1251")},
        {QStringLiteral("Łódź"), QStringLiteral("x.txt"),
         QStringLiteral("Символ «Ł» (U+0141) нельзя записать в кодировке Windows-1251: файл x.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_FALSE(cp1251::CanEncode(c.text));
        try {
            cp1251::Encode(c.text, c.where);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_STREQ(e.what(), c.message.toUtf8().constData());
        }
    }
}
