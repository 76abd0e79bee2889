/*
 * Checks the cp1251 conversion against itself, from byte to character and back for all 256 values,
 * and against the converter the system supplies. SystemDecoded and SystemEncoded give both
 * platforms one shape, with nullopt for a value the system cannot convert, so the comparing tests
 * need no platform code. Byte 0x98 stays out of those comparisons, because the system assigns it
 * nothing while Decode gives U+0098. The last tests fix the bytes of a Russian text and the
 * message for a character that cannot be encoded.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <QString>
#include <optional>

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

TEST(Cp1251, EveryByteDecodesToOneCharacterAndEncodesBack) {
    const QByteArray bytes = AllBytes();
    const QString text = cp1251::Decode(bytes);
    ASSERT_EQ(text.size(), 256);
    EXPECT_TRUE(cp1251::CanEncode(text));
    EXPECT_EQ(cp1251::Encode(text), bytes);
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(text[b].unicode(), b);
    EXPECT_EQ(text[0x98].unicode(), 0x98);
}

// An independent table: the system's own converter (glibc's, or Windows' code page 1251), which
// leaves 0x98 unassigned.
#ifdef _WIN32
std::optional<char16_t> SystemDecoded(char byte) {
    wchar_t out = 0;
    // MB_ERR_INVALID_CHARS turns an invalid byte into a failure with result 0; without it the call
    // could succeed with a substitute character.
    if (MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &byte, 1, &out, 1) != 1) return std::nullopt;
    return static_cast<char16_t>(out);
}

std::optional<char> SystemEncoded(char16_t c) {
    const wchar_t in = static_cast<wchar_t>(c);
    char out = 0;
    BOOL lossy = FALSE;
    // The result is 1 even when the default character was written, so `lossy` has to be looked at
    // too. WC_NO_BEST_FIT_CHARS keeps a look-alike from passing as a conversion.
    if (WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, &in, 1, &out, 1, nullptr, &lossy) != 1 || lossy)
        return std::nullopt;
    return out;
}
#else
template <typename From, typename To>
std::optional<To> Converted(const char* to, const char* from, From in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    To out{};
    char* inPtr = reinterpret_cast<char*>(&in);
    char* outPtr = reinterpret_cast<char*>(&out);
    size_t inLeft = sizeof in, outLeft = sizeof out;
    // Success also needs the output filled: two bytes for char16_t, one for char. A character
    // iconv cannot convert gives -1.
    const bool done =
        iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && outLeft == 0;
    iconv_close(cd);
    return done ? std::optional<To>(out) : std::nullopt;
}

// The byte order is spelled out because plain UTF-16 would make iconv put a BOM before the
// character.
std::optional<char16_t> SystemDecoded(char byte) {
    return Converted<char, char16_t>("UTF-16LE", "CP1251", byte);
}

std::optional<char> SystemEncoded(char16_t c) {
    return Converted<char16_t, char>("CP1251", "UTF-16LE", c);
}
#endif

TEST(Cp1251, AgreesWithTheSystemConverter) {
    ASSERT_TRUE(SystemDecoded('\xC0').has_value()) << "the system's CP1251 converter is missing";
    for (int b = 0x80; b < 0x100; ++b) {
        if (b == 0x98) continue;
        const char in = static_cast<char>(b);
        const std::optional<char16_t> out = SystemDecoded(in);
        ASSERT_TRUE(out.has_value()) << "byte 0x" << std::hex << b;
        EXPECT_EQ(cp1251::Decode(QByteArray(1, in))[0].unicode(), *out) << "byte 0x" << std::hex << b;
    }
}

// Every other character is refused, as the system's converter refuses it, never written as a
// look-alike or a '?'.
TEST(Cp1251, EncodesExactlyWhatTheSystemConverterHolds) {
    for (char32_t c = 1; c < 0x10000; ++c) {
        // The units 0xD800 to 0xDFFF are halves of pairs, not characters; one of them is tried
        // after the loop.
        if (c == 0x98 || (c >= 0xD800 && c < 0xE000)) continue;
        const QString text(QChar(static_cast<char16_t>(c)));
        const std::optional<char> expected = SystemEncoded(static_cast<char16_t>(c));
        ASSERT_EQ(cp1251::CanEncode(text), expected.has_value()) << "U+" << std::hex << static_cast<uint>(c);
        if (expected) {
            EXPECT_EQ(cp1251::Encode(text), QByteArray(1, *expected))
                << "U+" << std::hex << static_cast<uint>(c);
        }
    }
    // Half of a surrogate pair is no character at all.
    EXPECT_FALSE(cp1251::CanEncode(QString(QChar(char16_t(0xD83D)))));
}

TEST(Cp1251, RussianTextEncodes) {
    EXPECT_EQ(cp1251::Encode(QStringLiteral("Ёж №1 «я»")), QByteArray("\xA8\xE6 \xB9"
                                                                      "1 \xAB\xFF\xBB"));
}

// Each case is a place where the naming could go wrong: ☃ stands among encodable letters, 😀 is two
// UTF-16 units but must be named by its one code U+1F600, and Łódź has three unencodable letters
// of which the first is named. An empty `where` leaves out the file part of the message.
TEST(Cp1251, UnencodableCharacterIsNamedWithItsCodeAndFile) {
    struct Case {
        QString text;
        QString where;
        QString message;
    };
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
