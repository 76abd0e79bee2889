// The file's header, its pages, where rows lie on them, and the usage maps that name a table's
// pages.

#include <QString>
#include <cstring>

#include "accessfile.h"

namespace accessfile {

namespace {

// Checks that the bytes are an Access file, chooses the page layout of its format, and locates
// data pages and the rows on them. Open has to run first: it sets layout_ and pages_, from which
// the other methods take their offsets and bounds. UsageMap turns a table's bitmap into page
// numbers, CountRows totals the live rows on such pages, and FindRow gives the bytes of one row.
// Span wraps FindRow for callers that must stop at a bad row.
constexpr Layout kJet3{true, 2048, 8, 10, 12, 23, 25, 31, 35, 43, 8, 18, 1, 3, 11, 13, 14, 16};
// The values are positional, so both constants must follow the field order of Layout.
constexpr Layout kJet4{false, 4096, 12, 14, 16, 43, 45, 51, 55, 63, 12, 25, 5, 7, 11, 15, 21, 23};

QString FormatName(std::uint8_t version) {
    switch (version) {
        case 0:
            return QStringLiteral("Access 97, Jet 3");
        case 1:
            return QStringLiteral("Access 2000-2003, Jet 4");
        case 2:
            return QStringLiteral("Access 2007, .accdb");
        case 3:
            return QStringLiteral("Access 2010, .accdb");
        case 4:
            return QStringLiteral("Access 2013, .accdb");
        case 5:
            return QStringLiteral("Access 2016, .accdb");
        // Open refuses versions above 6 before it asks for a name, so only 6 arrives here.
        default:
            return QStringLiteral("Access 2019, .accdb");
    }
}

QString Damaged(const QString& path) {
    return QStringLiteral("Файл «%1» повреждён или не является базой Access; журнал не записан.").arg(path);
}

}  // namespace

QString Reader::Open() {
    static const char kJet[] = "\x00\x01\x00\x00Standard Jet DB";
    static const char kAce[] = "\x00\x01\x00\x00Standard ACE DB";
    // The size is tested first so that the compare and the version byte at 0x14 stay inside the
    // file. The compare leaves out the literal's closing zero and covers 19 bytes.
    if (size_ < 2048 ||
        (std::memcmp(file_, kJet, sizeof kJet - 1) != 0 && std::memcmp(file_, kAce, sizeof kAce - 1) != 0))
        Fail(QStringLiteral("это не файл Access (нет его подписи в начале)"));
    const std::uint8_t version = file_[0x14];
    if (version > 6) Fail(QStringLiteral("неизвестная версия формата %1").arg(version));
    layout_ = version == 0 ? &kJet3 : &kJet4;
    // A Jet file is made of whole pages; one that is not was cut short.
    if (size_ % layout_->pageSize != 0)
        Fail(QStringLiteral("длина файла (%1 байт) не кратна странице в %2 байт: файл обрезан")
                 .arg(size_)
                 .arg(layout_->pageSize));
    // Pages are numbered from 0, so the catalog page exists only if there are more than
    // kCatalogPage pages.
    if (size_ / layout_->pageSize <= kCatalogPage)
        Fail(QStringLiteral("в файле нет страницы каталога таблиц: файл обрезан"));
    pages_ = static_cast<std::uint32_t>(size_ / layout_->pageSize);
    marks_.assign(pages_, 0);
    return FormatName(version);
}

// Both overloads end by throwing; callers rely on that and use the checked value right after the
// call.
void Reader::Fail(const QString& table, std::uint32_t page, const QString& what) const {
    throw EAccessDamaged(Damaged(path_) +
                         QStringLiteral(" Таблица «%1», страница %2: %3.").arg(table).arg(page).arg(what));
}

void Reader::Fail(const QString& what) const {
    throw EAccessDamaged(Damaged(path_) + QStringLiteral(" Заголовок файла: %1.").arg(what));
}

std::int64_t Reader::CountRows(const Table& table, const std::vector<std::uint32_t>& pages) const {
    const Layout& l = *layout_;
    std::int64_t rows = 0;
    for (const std::uint32_t page : pages) {
        const std::uint8_t* p = Page(page);
        // Pages of another kind or another table are passed over, so a caller may hand in every
        // page of the file.
        if (p[0] != kDataPage || U32(p + 4) != table.page) continue;
        const std::uint16_t count = U16(p + l.dataRowCount);
        // -1 cannot equal a real row count, so a page with an impossible count makes the whole
        // list fail the comparison in ReadRows.
        if (count > (l.pageSize - l.dataRows) / 2) return -1;
        // Bit 0x8000 marks a deleted row. A moved row is counted by the slot that holds its
        // address.
        for (std::uint16_t r = 0; r < count; ++r) rows += (U16(p + l.dataRows + 2u * r) & 0x8000) == 0;
    }
    return rows;
}

RowSpan Reader::Span(const QString& table, std::uint32_t page, std::uint32_t r) const {
    const std::optional<RowSpan> span = FindRow(page, r);
    if (!span) Fail(table, page, QStringLiteral("строка %1 выходит за пределы страницы").arg(r));
    return *span;
}

std::optional<RowSpan> Reader::FindRow(std::uint32_t page, std::uint32_t r) const {
    const Layout& l = *layout_;
    const std::uint8_t* p = Page(page);
    const std::uint16_t count = U16(p + l.dataRowCount);
    // The count is checked against the room for two-byte slots before any slot is read.
    if (r >= count || count > (l.pageSize - l.dataRows) / 2) return std::nullopt;
    const std::uint32_t start = U16(p + l.dataRows + 2 * r) & 0x1fff;
    // Rows fill the page from its end downwards, so a row ends where the one before it starts,
    // even if that one is deleted. On a 4096-byte page with row 0 at 4000 and row 1 at 3900, row 0
    // takes 96 bytes and row 1 takes 100.
    const std::uint32_t end = r == 0 ? l.pageSize : U16(p + l.dataRows + 2 * (r - 1)) & 0x1fff;
    // A row may not overlap the slot table. Empty rows are refused too, so a returned span has at
    // least one byte.
    if (start < l.dataRows + 2u * count || end > l.pageSize || start >= end) return std::nullopt;
    return RowSpan{p + start, end - start};
}

// Returns nullopt on success, otherwise a phrase that ReadRows puts into its damage message. On
// failure `pages` may already hold some numbers and must not be used.
std::optional<QString> Reader::UsageMap(const Table& table, std::vector<std::uint32_t>& pages) const {
    const Layout& l = *layout_;
    // The reference packs a page number above an 8-bit row number: 0x1203 is row 3 of page 18.
    const std::uint32_t mapPage = table.usageMap >> 8;
    const std::uint32_t mapRow = table.usageMap & 0xff;
    if (mapPage == 0 || mapPage >= pages_)
        return QStringLiteral("указывает на страницу %1 за пределами файла").arg(mapPage);
    const std::optional<RowSpan> row = FindRow(mapPage, mapRow);
    if (Page(mapPage)[0] != kDataPage || !row) return QStringLiteral("страница %1 не хранит её").arg(mapPage);
    const std::uint8_t* map = row->data;
    const std::uint32_t size = row->size;
    const auto bits = [&](const std::uint8_t* from, std::uint32_t bytes, std::uint64_t first) -> bool {
        for (std::uint32_t b = 0; b < bytes; ++b) {
            if (from[b] == 0) continue;
            for (int bit = 0; bit < 8; ++bit) {
                if (!(from[b] >> bit & 1)) continue;
                // The sum is 64-bit so that a large first page cannot wrap round to a valid
                // number. With first 100, bit 3 of byte 2 names page 100 + 16 + 3 = 119.
                const std::uint64_t page = first + 8ull * b + static_cast<unsigned>(bit);
                if (page >= pages_) return false;
                pages.push_back(static_cast<std::uint32_t>(page));
            }
        }
        return true;
    };
    // Kind 0 keeps the bitmap in the row itself, after the kind byte and a four-byte first page
    // number.
    if (map[0] == 0) {
        if (size < 5) return QStringLiteral("короче своего заголовка");
        if (!bits(map + 5, size - 5, U32(map + 1)))
            return QStringLiteral("называет страницы за концом файла");
        return std::nullopt;
    }
    if (map[0] != 1) return QStringLiteral("неизвестного вида %1").arg(map[0]);
    // Kind 1 lists bitmap pages, each covering this many page numbers: 32736 for 4096-byte pages,
    // so entry 1 starts at page 32736.
    const std::uint32_t perPage = (l.pageSize - 4) * 8;
    for (std::uint32_t i = 0; 1 + 4 * (i + 1) <= size; ++i) {
        const std::uint32_t at = U32(map + 1 + 4 * i);
        // A zero entry names no pages, but it still uses up its index, so later entries keep their
        // ranges.
        if (at == 0) continue;
        if (at >= pages_) return QStringLiteral("указывает на страницу %1 за пределами файла").arg(at);
        if (Page(at)[0] != kUsageMapPage) return QStringLiteral("страница %1 не карта страниц").arg(at);
        if (!bits(Page(at) + 4, l.pageSize - 4, static_cast<std::uint64_t>(i) * perPage))
            return QStringLiteral("называет страницы за концом файла");
    }
    return std::nullopt;
}

}  // namespace accessfile
