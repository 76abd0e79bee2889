// The Access reader takes whatever file a shop hands over. Besides not crashing, it must refuse a
// damaged file only with EAccessDamaged, announce a table before its rows, give each row one value
// a column, and never give a table more rows than it declares.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "accessreader.h"

namespace {

struct Check : AccessReadListener {
    std::vector<std::int64_t> declared = std::vector<std::int64_t>(2, -1);
    std::vector<std::size_t> columns = std::vector<std::size_t>(2, 0);
    std::vector<std::int64_t> rows = std::vector<std::int64_t>(2, 0);
    bool Catalog(const QString&, const std::vector<AccessTableName>& tables) override {
        for (const AccessTableName& t : tables)
            if (t.wanted < -1 || t.wanted > 1) __builtin_trap();
        return true;
    }
    void Table(int w, const QString&, const std::vector<AccessColumn>& c, std::int64_t n) override {
        if (declared[static_cast<std::size_t>(w)] != -1 || n < 0 || c.empty()) __builtin_trap();
        declared[static_cast<std::size_t>(w)] = n;
        columns[static_cast<std::size_t>(w)] = c.size();
    }
    void Row(int w, const std::vector<AccessValue>& values) override {
        const auto i = static_cast<std::size_t>(w);
        if (declared[i] < 0 || values.size() != columns[i] || ++rows[i] > declared[i]) __builtin_trap();
        for (const AccessValue& v : values)
            if (v.kind == AccessValue::Jet4Text && AccessText(v.bytes).size() > v.bytes.size())
                __builtin_trap();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check check;
    try {
        ReadAccessBytes(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                        QStringLiteral("fuzz.mdb"), {QStringLiteral("приход"), QStringLiteral("продажа")},
                        check);
    } catch (const EAccessDamaged& e) {
        if (!e.Message().startsWith(QStringLiteral("Файл «fuzz.mdb» повреждён"))) __builtin_trap();
    }
    return 0;
}
