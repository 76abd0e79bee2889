// Every number a user types into a journal cell passes this conversion. The first byte picks the
// column kind and the decimal separator; the rest is the text. What converts must be the number
// the text spells, and a stored decimal's own display text must convert back to it; the only
// failure allowed is EConvertError.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "data/field.h"
#include "data/fieldvalues.h"
#include "rtl/exceptions.h"
#include "rtl/formatsettings.h"

namespace {

const QString kColumn = QStringLiteral("Количество");

void CheckInteger(const QString& text) {
    QVariant value;
    try {
        value = ValueFromText(TFieldType::ftInteger, text, kColumn);
    } catch (const EConvertError&) {
        return;
    }
    if (text.isEmpty() != value.isNull()) __builtin_trap();
    if (value.isNull()) return;
    const qlonglong whole = value.toLongLong();
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) __builtin_trap();
    // The digits, without blanks around, sign and leading zeros, are the number's own.
    QString digits = text.trimmed();
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits.remove(0, 1);
    while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
    if (QString::number(whole < 0 ? -whole : whole) != digits) __builtin_trap();
    if (IntegerValue(value, kColumn) != whole) __builtin_trap();
}

void CheckDecimal(const QString& text) {
    QVariant value;
    try {
        value = ValueFromText(TFieldType::ftDecimal, text, kColumn);
    } catch (const EConvertError&) {
        return;
    }
    if (text.isEmpty() != value.isNull()) __builtin_trap();
    if (value.isNull()) return;
    const double number = value.toDouble();
    if (!std::isfinite(number)) __builtin_trap();
    // Plain (not exponent) display text must read back as the value it shows.
    const QString shown = DisplayValue(TFieldType::ftDecimal, value);
    if (shown.contains(u'e')) return;
    const QVariant again = ValueFromText(TFieldType::ftDecimal, shown, kColumn);
    if (DisplayValue(TFieldType::ftDecimal, again) != shown) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = (data[0] & 2) ? QChar(u',') : QChar(u'.');
    SetFormatSettings(settings);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] & 1)
        CheckDecimal(text);
    else
        CheckInteger(text);
    return 0;
}
