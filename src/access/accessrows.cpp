// The rows of a table: found on its pages, followed where they were moved, and cracked into their
// values.

#include <QString>

#include "accessfile.h"

namespace accessfile {

namespace {

// The bytes a value of a fixed-length column takes in its row.
std::uint32_t FixedSize(const Column& column) {
    // The size follows from the type where the type fixes it; the length in the column definition
    // counts only for the remaining types.
    switch (column.type) {
        case accesstype::Byte:
            return 1;
        case accesstype::Integer:
            return 2;
        case accesstype::Long:
        case accesstype::Complex:
        case accesstype::Float:
            return 4;
        case accesstype::Money:
        case accesstype::Double:
        case accesstype::DateTime:
        case accesstype::BigInt:
            return 8;
        case accesstype::Guid:
            return 16;
        case accesstype::Numeric:
            return 17;
        default:
            return column.length;
    }
}

}  // namespace

// Picks the pages to read, then walks their slots and passes each live row to `row`. Returns the
// number passed on; more than `limit` throws, while fewer is left for the caller to judge.
std::int64_t Reader::ReadRows(const Table& table, std::int64_t limit, const RowSink& row) {
    const Layout& l = *layout_;
    std::vector<std::uint32_t> pages;
    const std::optional<QString> why = UsageMap(table, pages);
    // The map is not needed to find the pages: each data page names its table. Without a
    // sound map, or when the map's pages do not hold the rows the table declares while the
    // pages that name the table do, those are read.
    std::vector<std::uint32_t> all;
    // Counts are compared only when the limit is the declared number, since another limit says
    // nothing about what the pages should hold.
    if (why || (limit == table.declaredRows && CountRows(table, pages) != limit)) {
        // Page 0 is the file header and cannot hold rows.
        for (std::uint32_t p = 1; p < pages_; ++p) all.push_back(p);
        // Suppose 10 rows are declared and the map's pages hold 7. If all pages together hold 10,
        // they replace the map's; if they hold 8, the map's pages stay and the caller sees the
        // shortfall.
        if (why || CountRows(table, all) == limit) {
            damage_ << QStringLiteral(
                           "Таблица «%1»: карта её страниц повреждена (%2); строки найдены по "
                           "страницам данных.")
                           .arg(table.name, why ? *why : QStringLiteral("называет не все её страницы"));
            pages.swap(all);
        }
    }
    std::vector<AccessValue> values(table.columns.size());
    std::int64_t rows = 0;
    const std::uint32_t mostRows = (l.pageSize - l.dataRows) / 2;
    for (const std::uint32_t page : pages) {
        const std::uint8_t* p = Page(page);
        // Needed above all when every page is being scanned, as most may belong to other tables.
        if (p[0] != kDataPage || U32(p + 4) != table.page) continue;
        const std::uint16_t count = U16(p + l.dataRowCount);
        if (count > mostRows)
            Fail(table.name, page,
                 QStringLiteral("на странице %1 строк, больше, чем она вмещает").arg(count));
        for (std::uint16_t r = 0; r < count; ++r) {
            // The top bits of a slot are flags, tested here; Span masks them off when it takes the
            // position.
            const std::uint16_t offset = U16(p + l.dataRows + 2u * r);
            if (offset & 0x8000) continue;  // deleted
            RowSpan span = Span(table.name, page, r);
            std::uint32_t where = page;
            if (offset & 0x4000) {
                // Moved to another page: here only its address.
                if (span.size < 4) Fail(table.name, page, QStringLiteral("строка %1 короче адреса").arg(r));
                // The address has the same form as a usage map reference: the page above, the row
                // in the low 8 bits.
                const std::uint32_t to = U32(span.data);
                if ((to >> 8) >= pages_ || Page(to >> 8)[0] != kDataPage)
                    Fail(table.name, page,
                         QStringLiteral("строка %1 перенесена на страницу %2, которой нет")
                             .arg(r)
                             .arg(to >> 8));
                // A sound file moves a row to one place only: no two rows share it.
                if (moved_.empty()) moved_.assign(static_cast<std::size_t>(pages_) * 4, 0);
                // Each page has four 64-bit words, one bit for each of 256 row numbers. Address
                // 0x1246 is page 18, row 70: word 18 * 4 + 1 = 73, bit 6. The bits are not cleared
                // here between tables.
                std::uint64_t& bits = moved_[(to >> 8) * 4 + (to & 0xff) / 64];
                if (bits >> (to & 63) & 1)
                    Fail(table.name, page, QStringLiteral("две строки перенесены в одно место"));
                bits |= std::uint64_t{1} << (to & 63);
                where = to >> 8;
                // Only one step is followed: the flags of the target slot are not looked at, so
                // addresses cannot form a loop.
                span = Span(table.name, where, to & 0xff);
            }
            Crack(table, where, span, values);
            // The check comes before the row is handed on, so the listener never gets a row beyond
            // the limit.
            if (++rows > limit)
                Fail(table.name, page,
                     QStringLiteral("строк больше, чем называет определение таблицы (%1)").arg(limit));
            // The same vector is refilled for the next row, so the sink must copy whatever it
            // wants to keep.
            row(values);
        }
    }
    return rows;
}

// Splits a row from both ends. The column count and the fixed-length values are at the front; the
// presence mask is at the very end, with the variable-length offsets just before it.
void Reader::Crack(const Table& table, std::uint32_t page, const RowSpan& row,
                   std::vector<AccessValue>& values) {
    const Layout& l = *layout_;
    const std::uint8_t* r = row.data;
    const std::uint32_t size = row.size;
    const std::uint32_t head = l.jet3 ? 1 : 2;
    // Fail throws, so the code after each bad() call may rely on the check having passed.
    const auto bad = [&](const char* what) { Fail(table.name, page, QString::fromUtf8(what)); };
    if (size < head) bad("строка короче числа своих столбцов");
    // This is the row's own column count, which can be lower than the table's if columns were
    // added later.
    const std::uint32_t columns = l.jet3 ? r[0] : U16(r);
    const std::uint32_t maskSize = (columns + 7) / 8;
    if (size < head + maskSize) bad("строка короче своей маски пустых значений");
    const std::uint32_t mask = size - maskSize;
    // The variable-length columns: their offsets from the end of the row, the end of their
    // data last.
    std::uint32_t varCount = 0;
    // Without variable-length columns there is no offset table, and the fixed data may reach up to
    // the mask.
    std::uint32_t fixedEnd = mask;
    varOffsets_.clear();
    if (table.varColumns > 0) {
        if (l.jet3) {
            if (mask < head + 1) bad("строка короче своей таблицы смещений");
            varCount = r[mask - 1];
            // Jet 3 offsets are single bytes, so a row longer than 256 bytes carries a jump table,
            // one byte for each further 256. A 600-byte row has (600 - 1) / 256 = 2.
            const std::uint32_t jumps = (size - 1) / 256;
            if (mask < head + 1 + jumps + varCount + 1) bad("строка короче своей таблицы смещений");
            for (std::uint32_t j = 0; j <= varCount; ++j) {
                std::uint32_t offset = r[mask - 1 - jumps - 1 - j];
                // Each jump byte names the first offset that lies another 256 further on. With
                // jumps 1 and 3, a stored 20 means 20 at index 0, 276 at index 2 and 532 at index
                // 3.
                for (std::uint32_t k = 0; k < jumps; ++k)
                    if (r[mask - 2 - k] <= j) offset += 256;
                varOffsets_.push_back(offset);
            }
            fixedEnd = mask - 1 - jumps - varCount - 1;
        } else {
            if (mask < head + 2) bad("строка короче своей таблицы смещений");
            varCount = U16(r + mask - 2);
            // One offset more than there are columns is stored, the last being the end of the
            // data. Three columns take 2 + 2 * 4 = 10 bytes, count included.
            if (mask < head + 2 + 2 * (varCount + 1)) bad("строка короче своей таблицы смещений");
            for (std::uint32_t j = 0; j <= varCount; ++j)
                varOffsets_.push_back(U16(r + mask - 2 - 2 * (j + 1)));
            fixedEnd = mask - 2 - 2 * (varCount + 1);
        }
        // Together with the later test of each value against this last offset, this keeps variable
        // data out of the offset table.
        if (varOffsets_[varCount] > fixedEnd) bad("данные строки выходят за её таблицу смещений");
    }
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const Column& column = table.columns[c];
        AccessValue& v = values[c];
        v.kind = AccessValue::Null;
        // A set bit means the value is present. Column 10 is bit 2 of mask byte 1; a column the
        // row does not know counts as absent.
        const bool present =
            column.number < columns && (r[mask + column.number / 8] >> (column.number % 8) & 1);
        // A boolean has no data in the row: its mask bit is the value, so it is never Null.
        if (column.type == accesstype::Bool) {
            v.kind = AccessValue::Integer;
            v.integer = present ? 1 : 0;
            continue;
        }
        if (!present) continue;
        const std::uint8_t* data;
        std::uint32_t length;
        if (column.fixed) {
            length = FixedSize(column);
            // Fixed offsets count from after the column count, hence the added `head`; variable
            // offsets count from the start of the row.
            if (head + static_cast<std::uint32_t>(column.fixedOffset) + length > fixedEnd)
                bad("значение столбца постоянной длины выходит за пределы строки");
            data = r + head + column.fixedOffset;
        } else {
            if (column.varIndex >= varCount) continue;  // added after the row was written
            const std::uint32_t from = varOffsets_[column.varIndex];
            // The next offset ends this value. The index is valid because varOffsets_ holds
            // varCount + 1 entries.
            const std::uint32_t to = varOffsets_[column.varIndex + 1u];
            if (from < head || from > to || to > varOffsets_[varCount])
                bad("значение столбца переменной длины выходит за пределы строки");
            data = r + from;
            length = to - from;
        }
        Value(table, page, column, data, length, v);
    }
}

}  // namespace accessfile
