#include "cp1251.h"

#include <array>

#include "exceptions.h"

namespace cp1251 {
namespace {

// The code page from 0x80 to 0xBF; from 0xC0 on come А to я in their Unicode order. Our own
// table rather than the system's converter: Qt has none without ICU, and the lists must read alike
// on every system. 0x98 has no character in the code page; it maps to U+0098 and back, so every
// byte survives a read and a write.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};
constexpr char16_t kCyrillicA = 0x0410;

constexpr char16_t CharacterOf(unsigned char byte) {
    return byte < 0x80   ? char16_t(byte)
           : byte < 0xC0 ? kUpperHalf[byte - 0x80]
                         : char16_t(kCyrillicA + byte - 0xC0);
}

// Every character of the code page lies below this one.
constexpr char16_t kEnd = 0x2123;

// The byte of each character below kEnd, 0 for none (the character 0 excepted).
const std::array<unsigned char, kEnd>& Bytes() {
    static const std::array<unsigned char, kEnd> bytes = [] {
        std::array<unsigned char, kEnd> table{};
        for (unsigned byte = 0; byte < 0x100; ++byte)
            table[CharacterOf(static_cast<unsigned char>(byte))] = static_cast<unsigned char>(byte);
        return table;
    }();
    return bytes;
}

// The byte of `c`, or -1.
int ByteOf(char16_t c) {
    if (c >= kEnd) return -1;
    const unsigned char byte = Bytes()[c];
    return byte != 0 || c == 0 ? byte : -1;
}

[[noreturn]] void ThrowUnencodable(const QString& text, qsizetype at, const QString& where) {
    // A surrogate pair is one character to the user: name it whole, with its real code point.
    char32_t code = text[at].unicode();
    qsizetype length = 1;
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text[at], text[at + 1]);
        length = 2;
    }
    QString message =
        QStringLiteral("Символ «%1» (U+%2) нельзя записать в кодировке Windows-1251")
            .arg(text.mid(at, length))
            .arg(QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, u'0'));
    if (!where.isEmpty()) message += QStringLiteral(": файл ") + where;
    throw EConvertError(message);
}

}  // namespace

QString Decode(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char b : bytes) *out++ = QChar(CharacterOf(static_cast<unsigned char>(b)));
    return text;
}

QByteArray Encode(const QString& text, const QString& where) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = ByteOf(text[i].unicode());
        if (byte < 0) ThrowUnencodable(text, i, where);
        *out++ = static_cast<char>(byte);
    }
    return bytes;
}

bool CanEncode(const QString& text) {
    for (const QChar c : text)
        if (ByteOf(c.unicode()) < 0) return false;
    return true;
}

}  // namespace cp1251
