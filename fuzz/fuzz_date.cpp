// Short date text comes from the user's typing and from journal cells. The first byte picks one of
// the format settings users have; the rest is the text. A date read must be a valid day that reads
// back the same from its own short date text; the only failure allowed is EConvertError.
#include <cstddef>
#include <cstdint>

#include "rtl/dates.h"
#include "rtl/exceptions.h"
#include "rtl/formatsettings.h"

namespace {

const TFormatSettings& Settings(uint8_t pick) {
    static const TFormatSettings all[] = {
        TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)),
        TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)),
        TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany)),
        [] {
            TFormatSettings s = TFormatSettings::FromLocale(QLocale::c());
            s.ShortDateFormat = QStringLiteral("d MMM yy");
            return s;
        }(),
    };
    return all[pick % std::size(all)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SetFormatSettings(Settings(data[0]));
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    TDateTime value = 0;
    try {
        value = StrToDate(text);
    } catch (const EConvertError&) {
        return 0;
    }
    const QDate date = QDateFromDateTime(value);
    if (!date.isValid() || value != static_cast<double>(static_cast<long long>(value))) __builtin_trap();
    if (StrToDate(DateToStr(value)) != value) __builtin_trap();
    return 0;
}
