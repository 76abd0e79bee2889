// A stored "Дата" cell is whatever another program wrote: the searches and sums read it as UTF-8
// bytes from the engine, the windows as a QString. A day read must be the one its first ten bytes
// spell in ISO form, both readers must agree, and the day's own ISO text must read back as itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/fieldvalues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<QDate> fromBytes = StoredDate(bytes);
    const std::optional<QDate> fromText =
        StoredDate(QVariant(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    if (fromBytes != fromText) __builtin_trap();
    if (IsStoredDate(bytes) != fromBytes.has_value()) __builtin_trap();
    if (!fromBytes) return 0;
    if (!fromBytes->isValid()) __builtin_trap();
    const QByteArray isoBytes = IsoDate(*fromBytes).toLatin1();
    if (bytes.size() < 10 || isoBytes != QByteArray(bytes.data(), 10)) __builtin_trap();
    if (StoredDate(std::string_view(isoBytes.constData(), static_cast<std::size_t>(isoBytes.size()))) != fromBytes)
        __builtin_trap();
    return 0;
}
