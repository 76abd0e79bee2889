// A stored quantity is whatever another program wrote: the sums read it as UTF-8 bytes from the
// engine, the windows as a value of any kind. The first byte picks the kind (text, real, integer);
// the rest is the text or the value's bytes. A text is a whole number exactly when, blanks around
// it left off, it is an optional sign and digits within 64 bits, and then it is that number; a real
// is one exactly when it has no fraction and fits; both readers agree on every text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "data/fieldvalues.h"

namespace {

// Sign and digits only, the sign left off and the leading zeros too ("-000" is "0").
QByteArray PlainDigits(const QByteArray& trimmed, bool& negative) {
    QByteArray digits = trimmed;
    negative = digits.startsWith('-');
    if (digits.startsWith('+') || negative) digits.remove(0, 1);
    if (digits.isEmpty()) return {};
    for (const char c : digits)
        if (c < '0' || c > '9') return {};
    while (digits.size() > 1 && digits.startsWith('0')) digits.remove(0, 1);
    if (digits == "0") negative = false;
    return digits;
}

void CheckText(std::string_view bytes) {
    const std::optional<qint64> whole = WholeNumberFromText(bytes);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (WholeNumber(QVariant(text)) != whole) __builtin_trap();

    const QByteArray trimmed = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).trimmed();
    if (trimmed.isEmpty()) {
        // An empty cell counts as nothing.
        if (whole != 0) __builtin_trap();
        return;
    }
    bool negative = false;
    const QByteArray digits = PlainDigits(trimmed, negative);
    bool fits = false;
    if (!digits.isEmpty()) (negative ? "-" + digits : digits).toLongLong(&fits);
    if (whole.has_value() != fits) __builtin_trap();
    if (!whole) return;
    // It prints back as the same digits with the same sign.
    if (QByteArray::number(*whole) != (negative ? "-" + digits : digits)) __builtin_trap();
}

void CheckReal(double number) {
    const std::optional<qint64> whole = WholeNumber(QVariant(number));
    // -2^63 is the one whole real at the edge: either answer, but a number read must be it.
    const bool edge = number == -9223372036854775808.0;
    const bool fits = std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9223372036854775808.0;
    if (whole.has_value() != fits && !edge) __builtin_trap();
    if (whole && static_cast<double>(*whole) != number) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0:
            CheckText(rest);
            break;
        case 1: {
            if (rest.size() < sizeof(double)) return 0;
            double number = 0;
            std::memcpy(&number, rest.data(), sizeof number);
            CheckReal(number);
            break;
        }
        default: {
            if (rest.size() < sizeof(qint64)) return 0;
            qint64 value = 0;
            std::memcpy(&value, rest.data(), sizeof value);
            if (WholeNumber(QVariant(static_cast<qlonglong>(value))) != value) __builtin_trap();
            break;
        }
    }
    return 0;
}
