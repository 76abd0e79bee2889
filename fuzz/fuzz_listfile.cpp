// The list file reader takes any bytes a user's disk may hold. Besides not crashing, it must refuse
// every text with a NUL, and the lines it returns for the texts it takes must be the whole text,
// cut at every line break and nothing else.
#include <cstddef>
#include <cstdint>

#include "rtl/cp1251.h"
#include "rtl/stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype nul = -2;
    const listfile::Unreadable unreadable = listfile::Check(bytes, &nul);
    if (nul != bytes.indexOf('\0')) __builtin_trap();
    if (nul >= 0 && unreadable == listfile::Unreadable::None) __builtin_trap();
    if (unreadable != listfile::Unreadable::None) return 0;
    const listfile::Parsed parsed = listfile::Parse(bytes);

    QByteArray expected = bytes.toByteArray();
    expected.replace("\r\n", "\n").replace('\r', '\n');

    QString rebuilt = parsed.lines.join(u'\n');
    if (parsed.endsWithBreak) rebuilt += u'\n';
    for (const QString& line : parsed.lines)
        if (line.contains(u'\n') || line.contains(u'\r') || line.contains(QChar(0))) __builtin_trap();
    if (cp1251::Encode(rebuilt) != expected) __builtin_trap();
    return 0;
}
