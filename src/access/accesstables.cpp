// The catalog of the file's tables and the definition of each: its columns and where its rows are.

#include <QString>
#include <algorithm>
#include <limits>

#include "accessfile.h"
#include "rtl/cp1251.h"

namespace accessfile {

// Reads the catalog like an ordinary table, finds the four columns it needs by name, and filters
// the rows as ReadRows hands them over. The column positions double as indexes into each row, so
// rows must follow the order of catalog.columns.
std::vector<std::pair<QString, std::uint32_t>> Reader::UserTables() {
    const Table catalog = ReadTable(QStringLiteral("MSysObjects"), kCatalogPage);
    int id = -1, name = -1, type = -1, flags = -1;
    for (std::size_t c = 0; c < catalog.columns.size(); ++c) {
        const QString& n = catalog.columns[c].name;
        const int index = static_cast<int>(c);
        if (n.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0) id = index;
        if (n.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) name = index;
        if (n.compare(QLatin1String("Type"), Qt::CaseInsensitive) == 0) type = index;
        if (n.compare(QLatin1String("Flags"), Qt::CaseInsensitive) == 0) flags = index;
    }
    // An index still at -1 means the column was not found. This has to stop here, because the
    // casts to size_t below would turn -1 into a huge row index.
    if (id < 0 || name < 0 || type < 0 || flags < 0)
        Fail(catalog.name, kCatalogPage, QStringLiteral("в каталоге нет столбцов Id, Name, Type и Flags"));
    std::vector<std::pair<QString, std::uint32_t>> tables;
    ReadRows(catalog, std::numeric_limits<std::int64_t>::max(), [&](const std::vector<AccessValue>& row) {
        const AccessValue& t = row[static_cast<std::size_t>(type)];
        const AccessValue& f = row[static_cast<std::size_t>(flags)];
        const AccessValue& i = row[static_cast<std::size_t>(id)];
        // Type 1 is a table; a system table is flagged 0x80000000 or 0x2.
        if (t.kind != AccessValue::Integer || t.integer != 1 || i.kind != AccessValue::Integer) return;
        // The flags arrive as a signed number: a 32-bit 0x80000000 reads as -2147483648, and the
        // cast to unsigned restores the bit for the mask. A row whose flags are not an integer is
        // kept.
        if (f.kind == AccessValue::Integer && (static_cast<std::uint32_t>(f.integer) & 0x80000002u) != 0)
            return;
        // TextOf gives an empty string for a value that is not text, so such a row is still
        // listed, without a name.
        tables.emplace_back(TextOf(row[static_cast<std::size_t>(name)]),
                            static_cast<std::uint32_t>(i.integer));
    });
    return tables;
}

// Joins the pages of the definition into one buffer, then reads it front to back: counts, index
// entries (skipped), column records, column names. The code after each check relies on Fail not
// returning.
Table Reader::ReadTable(const QString& name, std::uint32_t page) {
    const Layout& l = *layout_;
    Table table;
    table.name = name;
    table.page = page;
    // A definition may go on over further pages, each after its own 8-byte header.
    std::vector<std::uint8_t> def;
    std::vector<bool> seen(pages_, false);
    for (std::uint32_t at = page; at != 0;) {
        if (at >= pages_) Fail(name, at, QStringLiteral("определение таблицы указывает за конец файла"));
        if (seen[at]) Fail(name, at, QStringLiteral("определение таблицы проходит страницу дважды"));
        seen[at] = true;
        const std::uint8_t* p = Page(at);
        if (p[0] != kTablePage) Fail(name, at, QStringLiteral("это не страница определения таблицы"));
        // The first page keeps its header, so the layout's offsets can be counted from the page
        // start. Two pages of 4096 bytes give 4096 + 4088 = 8184 bytes.
        def.insert(def.end(), def.empty() ? p : p + 8, p + l.pageSize);
        at = U32(p + 4);
    }
    const auto need = [&](std::uint64_t end) {
        if (end > def.size()) Fail(name, page, QStringLiteral("определение таблицы длиннее своих страниц"));
    };
    table.declaredRows = U32(&def[l.tdefRows]);
    table.varColumns = U16(&def[l.tdefVarCols]);
    const std::uint16_t count = U16(&def[l.tdefCols]);
    const std::uint32_t realIndexes = U32(&def[l.tdefRealIndexes]);
    table.usageMap = U32(&def[l.tdefUsedPages]);
    if (count == 0 || count > 256)
        Fail(name, page, QStringLiteral("в определении таблицы %1 столбцов").arg(count));
    // No page can hold more rows than offsets fit on it.
    const std::uint64_t mostRows = static_cast<std::uint64_t>(pages_) * ((l.pageSize - l.dataRows) / 2);
    if (static_cast<std::uint64_t>(table.declaredRows) > mostRows)
        Fail(name, page,
             QStringLiteral("определение таблицы называет %1 строк, больше, чем вмещают страницы файла")
                 .arg(table.declaredRows));
    // The column records start after the index entries: 3 entries of 12 bytes would put them 36
    // bytes past tdefEnd. The sum is 64-bit so that a large count cannot wrap around and pass the
    // check.
    need(l.tdefEnd + static_cast<std::uint64_t>(realIndexes) * l.realIndexSize);
    std::uint64_t at = l.tdefEnd + static_cast<std::uint64_t>(realIndexes) * l.realIndexSize;
    need(at + static_cast<std::uint64_t>(count) * l.columnSize);
    for (std::uint16_t c = 0; c < count; ++c, at += l.columnSize) {
        const std::uint8_t* p = def.data() + at;
        Column column;
        column.type = p[0];
        column.number = U16(p + l.columnNumber);
        column.varIndex = U16(p + l.columnVar);
        column.precision = p[l.columnMisc];
        column.scale = p[l.columnMisc + 1];
        column.fixed = (p[l.columnFlags] & 0x01) != 0;
        column.fixedOffset = U16(p + l.columnFixed);
        column.length = U16(p + l.columnLength);
        table.columns.push_back(column);
    }
    // The names follow the last column record, where the loop above left the offset, and lie in
    // the same order as the records. Each is a length (one byte in Jet 3, two otherwise) and then
    // that many bytes.
    for (Column& column : table.columns) {
        const std::uint32_t lengthSize = l.jet3 ? 1 : 2;
        need(at + lengthSize);
        const std::uint32_t length = l.jet3 ? def[at] : U16(&def[at]);
        at += lengthSize;
        need(at + length);
        const QByteArrayView bytes(reinterpret_cast<const char*>(def.data() + at), length);
        column.name = l.jet3 ? cp1251::Decode(bytes) : AccessText(bytes.toByteArray());
        at += length;
    }
    // Sorting must wait until the names are attached, since they are matched by definition order.
    // Columns with equal numbers keep that order.
    std::stable_sort(table.columns.begin(), table.columns.end(),
                     [](const Column& a, const Column& b) { return a.number < b.number; });
    return table;
}

}  // namespace accessfile
