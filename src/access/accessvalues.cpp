// The values a row holds, by column type: numbers, days, texts, and the long values kept on pages
// of their own.

#include <QString>
#include <algorithm>
#include <cstring>
#include <string>

#include "accessfile.h"
#include "rtl/cp1251.h"

namespace accessfile {

namespace {

// A scaled decimal: a sign byte, then a 128-bit magnitude in four 32-bit words, the most
// significant first.
QByteArray NumericText(const std::uint8_t* p, std::uint8_t scale) {
    // Long division by ten across the four words: each pass divides the whole magnitude once and
    // yields its lowest digit, so the digits come out last first. The loop ends after the pass
    // that leaves all words zero, so a zero value still gets one digit.
    std::uint32_t words[4];
    for (int i = 0; i < 4; ++i) words[i] = U32(p + 1 + 4 * i);
    std::string digits;
    for (;;) {
        bool zero = true;
        std::uint64_t rest = 0;
        for (std::uint32_t& w : words) {
            // The remainder carried from the higher word is at most 9, so the combined value fits
            // 64 bits and its quotient fits back into 32.
            const std::uint64_t cur = rest << 32 | w;
            w = static_cast<std::uint32_t>(cur / 10);
            rest = cur % 10;
            zero = zero && w == 0;
        }
        digits.push_back(static_cast<char>('0' + rest));
        if (zero) break;
    }
    while (digits.size() <= scale) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    // The padding above guarantees a digit before the point. With scale 2, magnitude 12345 becomes
    // 123.45, while magnitude 5 is padded to 005 and becomes 0.05.
    if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
    if (p[0] & 0x80) digits.insert(digits.begin(), '-');
    return QByteArray::fromStdString(digits);
}

// Bytes 00 11 22 and so on up to FF give {33221100-5544-7766-8899-AABBCCDDEEFF}.
QByteArray GuidText(const std::uint8_t* p) {
    static const char kHex[] = "0123456789ABCDEF";
    // The first three groups are little-endian numbers, the last two bytes as they lie.
    static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    QByteArray text("{");
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[p[kOrder[i]] >> 4];
        text += kHex[p[kOrder[i]] & 0xf];
    }
    return text + '}';
}

}  // namespace

// Decodes the two text kinds; for other kinds the result is empty, so callers that need numbers or
// dates must look at the kind themselves.
QString TextOf(const AccessValue& v) {
    if (v.kind == AccessValue::Jet4Text) return AccessText(v.bytes);
    if (v.kind == AccessValue::Utf8Text) return QString::fromUtf8(v.bytes);
    return {};
}

// Turns the raw bytes of one column into a typed value. A case whose size does not match its type
// breaks out of the switch and the bytes are kept as Binary, as for an unknown type: a Long of 2
// bytes ends up as those 2 bytes. The page serves only to name the place in errors.
void Reader::Value(const Table& table, std::uint32_t page, const Column& column, const std::uint8_t* p,
                   std::uint32_t size, AccessValue& v) {
    const auto bytes = [&](const std::uint8_t* from, std::uint32_t n) {
        v.bytes = QByteArray(reinterpret_cast<const char*>(from), static_cast<qsizetype>(n));
    };
    switch (column.type) {
        case accesstype::Byte:
            if (size != 1) break;
            v.kind = AccessValue::Integer;
            v.integer = p[0];
            return;
        case accesstype::Integer:
            if (size != 2) break;
            v.kind = AccessValue::Integer;
            // The cast restores the sign: 0xFFFF becomes -1. A Byte above stays unsigned, 0 to
            // 255.
            v.integer = static_cast<std::int16_t>(U16(p));
            return;
        case accesstype::Long:
        case accesstype::Complex:
            if (size != 4) break;
            v.kind = AccessValue::Integer;
            v.integer = static_cast<std::int32_t>(U32(p));
            return;
        case accesstype::BigInt:
            if (size != 8) break;
            v.kind = AccessValue::Integer;
            v.integer = I64(p);
            return;
        case accesstype::Money:
            if (size != 8) break;
            v.kind = AccessValue::Currency;
            // The stored 64-bit integer is kept unscaled; only the kind tells it from a BigInt.
            v.integer = I64(p);
            return;
        case accesstype::Float: {
            if (size != 4) break;
            const std::uint32_t bits = U32(p);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            v.kind = AccessValue::Single;
            v.real = f;
            return;
        }
        case accesstype::Double:
        case accesstype::DateTime:
            if (size != 8) break;
            v.kind = column.type == accesstype::Double ? AccessValue::Real : AccessValue::Date;
            v.real = F64(p);
            return;
        case accesstype::Text:
            return Text(p, size, v);
        case accesstype::Memo:
            LongValue(table, page, p, size);
            // Jet 3 text is converted to UTF-8 at once by Text, whereas later formats keep the
            // stored bytes and leave decoding to TextOf.
            if (layout_->jet3)
                return Text(reinterpret_cast<const std::uint8_t*>(long_.constData()),
                            static_cast<std::uint32_t>(long_.size()), v);
            // Shared, not copied: a memo may be as long as the file.
            v.kind = AccessValue::Jet4Text;
            v.bytes = long_;
            return;
        case accesstype::Ole:
            LongValue(table, page, p, size);
            v.kind = AccessValue::Binary;
            v.bytes = long_;
            return;
        case accesstype::Numeric:
            if (size != 17) break;
            v.kind = AccessValue::Utf8Text;
            v.bytes = NumericText(p, column.scale);
            return;
        case accesstype::Guid:
            if (size != 16) break;
            v.kind = AccessValue::Utf8Text;
            v.bytes = GuidText(p);
            return;
        default:
            break;
    }
    v.kind = AccessValue::Binary;
    bytes(p, size);
}

void Reader::Text(const std::uint8_t* p, std::uint32_t size, AccessValue& v) const {
    if (layout_->jet3) {
        v.kind = AccessValue::Utf8Text;
        v.bytes = cp1251::Decode(QByteArrayView(reinterpret_cast<const char*>(p), size)).toUtf8();
    } else {
        v.kind = AccessValue::Jet4Text;
        v.bytes = QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size));
    }
}

// Collects a long value into long_, which the next call overwrites. The field holds a 12-byte
// header, followed by the data itself when the value is inline; otherwise the header points to a
// row on another page, possibly the first of a chain.
void Reader::LongValue(const Table& table, std::uint32_t page, const std::uint8_t* p, std::uint32_t size) {
    // Values that already share this buffer keep their data, because Qt's implicit sharing
    // separates them here.
    long_.clear();
    if (size == 0) return;
    if (size < 12) Fail(table.name, page, QStringLiteral("заголовок длинного значения обрезан"));
    // The top two bits are the kind and the lower 30 the length: 0x80000005 is kind 2, an inline
    // value of 5 bytes.
    const std::uint32_t head = U32(p);
    const std::uint32_t length = head & 0x3fffffffu;
    const std::uint32_t kind = head >> 30;
    if (kind == 2) {
        if (length > size - 12) Fail(table.name, page, QStringLiteral("длинное значение длиннее строки"));
        long_.append(reinterpret_cast<const char*>(p + 12), static_cast<qsizetype>(length));
        return;
    }
    if (kind == 3) Fail(table.name, page, QStringLiteral("неизвестный вид длинного значения"));
    const bool chained = kind == 0;
    // The total runs on from call to call, and it is checked before the reserve so that a false
    // length cannot ask for more memory than the file's size.
    if (longBytes_ + length > size_)
        Fail(table.name, page, QStringLiteral("длинные значения длиннее всего файла"));
    longBytes_ += length;
    long_.reserve(static_cast<qsizetype>(length));
    // Marks left by the previous value are dropped here rather than at the end, so a call that
    // stopped in Fail leaves nothing behind for this one.
    Clear();
    std::uint32_t at = U32(p + 4);
    while (static_cast<std::uint32_t>(long_.size()) < length) {
        // A pointer holds the page in its upper 24 bits and the row in the low 8: 0x00012A03 is
        // row 3 of page 298.
        const std::uint32_t lvalPage = at >> 8;
        if (lvalPage == 0 || lvalPage >= pages_ || Page(lvalPage)[0] != kDataPage)
            Fail(table.name, page,
                 QStringLiteral("длинное значение указывает на страницу %1, которой нет").arg(lvalPage));
        // One value may use a page only once, which also ends a chain that loops back on itself,
        // even if its links carry no data.
        if (marks_[lvalPage])
            Fail(table.name, lvalPage, QStringLiteral("цепочка длинного значения проходит страницу дважды"));
        marks_[lvalPage] = 1;
        touched_.push_back(lvalPage);
        RowSpan span = Span(table.name, lvalPage, at & 0xff);
        if (chained) {
            if (span.size < 4) Fail(table.name, lvalPage, QStringLiteral("звено цепочки обрезано"));
            // In a chain, the first four bytes of a row point to the next link and are not part of
            // the value; a zero pointer marks the last link.
            at = U32(span.data);
            span.data += 4;
            span.size -= 4;
        }
        // Bytes beyond the declared length are cut off.
        const std::uint32_t take =
            std::min<std::uint32_t>(span.size, length - static_cast<std::uint32_t>(long_.size()));
        long_.append(reinterpret_cast<const char*>(span.data), static_cast<qsizetype>(take));
        // An unchained value must fit in its single row, so running short there is an error at
        // once.
        if (static_cast<std::uint32_t>(long_.size()) < length && (!chained || at == 0))
            Fail(table.name, lvalPage, QStringLiteral("длинное значение короче своей длины"));
    }
}

// Resets only the pages that were marked, so the cost follows the length of the chain and not the
// size of the file.
void Reader::Clear() {
    for (const std::uint32_t page : touched_) marks_[page] = 0;
    touched_.clear();
}

}  // namespace accessfile

QString AccessText(const QByteArray& jet4) {
    const auto* data = reinterpret_cast<const unsigned char*>(jet4.constData());
    const qsizetype size = jet4.size();
    QString text;
    // Without the FF FE mark the bytes are plain little-endian UTF-16, and an odd last byte is
    // dropped.
    if (size < 2 || data[0] != 0xff || data[1] != 0xfe) {
        text.resize(size / 2);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i + 1 < size; i += 2)
            *out++ = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        return text;
    }
    // Compressed: one byte per character, and a zero byte switches to and from two bytes each.
    text.reserve(size);
    // After the mark, 41 00 10 04 00 42 reads as U+0041, a switch, U+0410 from two bytes, a switch
    // back, and U+0042. The switch bytes add no character.
    bool compressed = true;
    qsizetype i = 2;
    while (i < size) {
        if (data[i] == 0) {
            compressed = !compressed;
            ++i;
            continue;
        }
        if (compressed) {
            text += QChar(static_cast<char16_t>(data[i]));
            ++i;
        } else {
            if (i + 1 >= size) break;
            text += QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
            i += 2;
        }
    }
    return text;
}
