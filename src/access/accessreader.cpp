#include "accessreader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "rtl/cp1251.h"
#include "rtl/regularfile.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Where the fields lie: Jet 3 has 2 KB pages and one-byte row offsets, Jet 4 and ACE 4 KB pages
// and two-byte ones, and their table definitions differ in size.
struct Layout {
    bool jet3;
    std::uint32_t pageSize;
    std::uint32_t dataRowCount;  // data page: number of rows
    std::uint32_t dataRows;      // data page: first row offset
    std::uint32_t tdefRows;
    std::uint32_t tdefVarCols;
    std::uint32_t tdefCols;
    std::uint32_t tdefRealIndexes;
    std::uint32_t tdefUsedPages;
    std::uint32_t tdefEnd;
    std::uint32_t realIndexSize;
    std::uint32_t columnSize;
    std::uint32_t columnNumber;
    std::uint32_t columnVar;
    std::uint32_t columnMisc;
    std::uint32_t columnFlags;
    std::uint32_t columnFixed;
    std::uint32_t columnLength;
};

constexpr Layout kJet3{true, 2048, 8, 10, 12, 23, 25, 31, 35, 43, 8, 18, 1, 3, 11, 13, 14, 16};
constexpr Layout kJet4{false, 4096, 12, 14, 16, 43, 45, 51, 55, 63, 12, 25, 5, 7, 11, 15, 21, 23};

constexpr std::uint8_t kDataPage = 0x01;
constexpr std::uint8_t kTablePage = 0x02;
constexpr std::uint8_t kUsageMapPage = 0x05;
constexpr std::uint32_t kCatalogPage = 2;

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int64_t I64(const std::uint8_t* p) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(U32(p)) |
                                     static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

double F64(const std::uint8_t* p) {
    const std::int64_t bits = I64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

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
        default:
            return QStringLiteral("Access 2019, .accdb");
    }
}

QString Damaged(const QString& path) {
    return QStringLiteral("Файл «%1» повреждён или не является базой Access; журнал не записан.").arg(path);
}

struct Column {
    QString name;
    int type = 0;
    std::uint16_t number = 0;  // its bit in the null mask, deleted columns counted
    std::uint16_t varIndex = 0;
    std::uint16_t fixedOffset = 0;
    std::uint16_t length = 0;
    bool fixed = false;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
};

struct Table {
    QString name;
    std::uint32_t page = 0;  // of its definition
    std::int64_t declaredRows = 0;
    std::uint16_t varColumns = 0;
    std::uint32_t usageMap = 0;
    std::vector<Column> columns;  // in column number order
};

// Where a row lies on its page.
struct RowSpan {
    const std::uint8_t* data;
    std::uint32_t size;
};

class Reader {
public:
    Reader(QByteArrayView file, const QString& path)
        : file_(reinterpret_cast<const std::uint8_t*>(file.data())),
          size_(static_cast<std::uint64_t>(file.size())),
          path_(path) {}

    // The header: which engine wrote the file and so its page size.
    QString Open() {
        static const char kJet[] = "\x00\x01\x00\x00Standard Jet DB";
        static const char kAce[] = "\x00\x01\x00\x00Standard ACE DB";
        if (size_ < 2048 || (std::memcmp(file_, kJet, sizeof kJet - 1) != 0 &&
                             std::memcmp(file_, kAce, sizeof kAce - 1) != 0))
            Fail(QStringLiteral("это не файл Access (нет его подписи в начале)"));
        const std::uint8_t version = file_[0x14];
        if (version > 6) Fail(QStringLiteral("неизвестная версия формата %1").arg(version));
        layout_ = version == 0 ? &kJet3 : &kJet4;
        // A Jet file is made of whole pages; one that is not was cut short.
        if (size_ % layout_->pageSize != 0)
            Fail(QStringLiteral("длина файла (%1 байт) не кратна странице в %2 байт: файл обрезан")
                     .arg(size_)
                     .arg(layout_->pageSize));
        if (size_ / layout_->pageSize <= kCatalogPage)
            Fail(QStringLiteral("в файле нет страницы каталога таблиц: файл обрезан"));
        pages_ = static_cast<std::uint32_t>(size_ / layout_->pageSize);
        marks_.assign(pages_, 0);
        return FormatName(version);
    }

    // The user tables of the catalog, in its order: name and definition page.
    std::vector<std::pair<QString, std::uint32_t>> UserTables() {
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
        if (id < 0 || name < 0 || type < 0 || flags < 0)
            Fail(catalog.name, kCatalogPage,
                 QStringLiteral("в каталоге нет столбцов Id, Name, Type и Flags"));
        std::vector<std::pair<QString, std::uint32_t>> tables;
        ReadRows(catalog, std::numeric_limits<std::int64_t>::max(), [&](const std::vector<AccessValue>& row) {
            const AccessValue& t = row[static_cast<std::size_t>(type)];
            const AccessValue& f = row[static_cast<std::size_t>(flags)];
            const AccessValue& i = row[static_cast<std::size_t>(id)];
            // Type 1 is a table; a system table is flagged 0x80000000 or 0x2.
            if (t.kind != AccessValue::Integer || t.integer != 1 || i.kind != AccessValue::Integer) return;
            if (f.kind == AccessValue::Integer && (static_cast<std::uint32_t>(f.integer) & 0x80000002u) != 0)
                return;
            tables.emplace_back(TextOf(row[static_cast<std::size_t>(name)]),
                                static_cast<std::uint32_t>(i.integer));
        });
        return tables;
    }

    Table ReadTable(const QString& name, std::uint32_t page) {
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
            def.insert(def.end(), def.empty() ? p : p + 8, p + l.pageSize);
            at = U32(p + 4);
        }
        const auto need = [&](std::uint64_t end) {
            if (end > def.size())
                Fail(name, page, QStringLiteral("определение таблицы длиннее своих страниц"));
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
        std::stable_sort(table.columns.begin(), table.columns.end(),
                         [](const Column& a, const Column& b) { return a.number < b.number; });
        return table;
    }

    // Every row of the table in the order of its pages; `row` is called with the values in
    // column order. Past `limit` rows the table is damaged.
    template <typename Fn>
    std::int64_t ReadRows(const Table& table, std::int64_t limit, Fn&& row) {
        const Layout& l = *layout_;
        std::vector<std::uint32_t> pages;
        const std::optional<QString> why = UsageMap(table, pages);
        // The map is not needed to find the pages: each data page names its table. Without a
        // sound map, or when the map's pages do not hold the rows the table declares while the
        // pages that name the table do, those are read.
        std::vector<std::uint32_t> all;
        if (why || (limit == table.declaredRows && CountRows(table, pages) != limit)) {
            for (std::uint32_t p = 1; p < pages_; ++p) all.push_back(p);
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
            if (p[0] != kDataPage || U32(p + 4) != table.page) continue;
            const std::uint16_t count = U16(p + l.dataRowCount);
            if (count > mostRows)
                Fail(table.name, page,
                     QStringLiteral("на странице %1 строк, больше, чем она вмещает").arg(count));
            for (std::uint16_t r = 0; r < count; ++r) {
                const std::uint16_t offset = U16(p + l.dataRows + 2u * r);
                if (offset & 0x8000) continue;  // deleted
                RowSpan span = Span(table.name, page, r);
                std::uint32_t where = page;
                if (offset & 0x4000) {
                    // Moved to another page: here only its address.
                    if (span.size < 4)
                        Fail(table.name, page, QStringLiteral("строка %1 короче адреса").arg(r));
                    const std::uint32_t to = U32(span.data);
                    if ((to >> 8) >= pages_ || Page(to >> 8)[0] != kDataPage)
                        Fail(table.name, page,
                             QStringLiteral("строка %1 перенесена на страницу %2, которой нет")
                                 .arg(r)
                                 .arg(to >> 8));
                    // A sound file moves a row to one place only: no two rows share it.
                    if (moved_.empty()) moved_.assign(static_cast<std::size_t>(pages_) * 4, 0);
                    std::uint64_t& bits = moved_[(to >> 8) * 4 + (to & 0xff) / 64];
                    if (bits >> (to & 63) & 1)
                        Fail(table.name, page, QStringLiteral("две строки перенесены в одно место"));
                    bits |= std::uint64_t{1} << (to & 63);
                    where = to >> 8;
                    span = Span(table.name, where, to & 0xff);
                }
                Crack(table, where, span, values);
                if (++rows > limit)
                    Fail(table.name, page,
                         QStringLiteral("строк больше, чем называет определение таблицы (%1)").arg(limit));
                row(values);
            }
        }
        return rows;
    }

    const QStringList& DamageDone() const { return damage_; }

    [[noreturn]] void Fail(const QString& table, std::uint32_t page, const QString& what) const {
        throw EAccessDamaged(
            Damaged(path_) +
            QStringLiteral(" Таблица «%1», страница %2: %3.").arg(table).arg(page).arg(what));
    }

    [[noreturn]] void Fail(const QString& what) const {
        throw EAccessDamaged(Damaged(path_) + QStringLiteral(" Заголовок файла: %1.").arg(what));
    }

private:
    const std::uint8_t* Page(std::uint32_t page) const {
        return file_ + static_cast<std::uint64_t>(page) * layout_->pageSize;
    }

    // The rows that `pages` hold of the table, as far as their pages can say without reading them.
    std::int64_t CountRows(const Table& table, const std::vector<std::uint32_t>& pages) const {
        const Layout& l = *layout_;
        std::int64_t rows = 0;
        for (const std::uint32_t page : pages) {
            const std::uint8_t* p = Page(page);
            if (p[0] != kDataPage || U32(p + 4) != table.page) continue;
            const std::uint16_t count = U16(p + l.dataRowCount);
            if (count > (l.pageSize - l.dataRows) / 2) return -1;
            for (std::uint16_t r = 0; r < count; ++r) rows += (U16(p + l.dataRows + 2u * r) & 0x8000) == 0;
        }
        return rows;
    }

    // Row `r` of data page `page`: from its offset to the offset of the row before it.
    RowSpan Span(const QString& table, std::uint32_t page, std::uint32_t r) const {
        const std::optional<RowSpan> span = FindRow(page, r);
        if (!span) Fail(table, page, QStringLiteral("строка %1 выходит за пределы страницы").arg(r));
        return *span;
    }

    // The same, or nullopt when the page has no such row or the row leaves the page.
    std::optional<RowSpan> FindRow(std::uint32_t page, std::uint32_t r) const {
        const Layout& l = *layout_;
        const std::uint8_t* p = Page(page);
        const std::uint16_t count = U16(p + l.dataRowCount);
        if (r >= count || count > (l.pageSize - l.dataRows) / 2) return std::nullopt;
        const std::uint32_t start = U16(p + l.dataRows + 2 * r) & 0x1fff;
        const std::uint32_t end = r == 0 ? l.pageSize : U16(p + l.dataRows + 2 * (r - 1)) & 0x1fff;
        if (start < l.dataRows + 2u * count || end > l.pageSize || start >= end) return std::nullopt;
        return RowSpan{p + start, end - start};
    }

    // The pages the table's usage map names, in ascending order; why the map cannot be used.
    std::optional<QString> UsageMap(const Table& table, std::vector<std::uint32_t>& pages) const {
        const Layout& l = *layout_;
        const std::uint32_t mapPage = table.usageMap >> 8;
        const std::uint32_t mapRow = table.usageMap & 0xff;
        if (mapPage == 0 || mapPage >= pages_)
            return QStringLiteral("указывает на страницу %1 за пределами файла").arg(mapPage);
        const std::optional<RowSpan> row = FindRow(mapPage, mapRow);
        if (Page(mapPage)[0] != kDataPage || !row)
            return QStringLiteral("страница %1 не хранит её").arg(mapPage);
        const std::uint8_t* map = row->data;
        const std::uint32_t size = row->size;
        const auto bits = [&](const std::uint8_t* from, std::uint32_t bytes, std::uint64_t first) -> bool {
            for (std::uint32_t b = 0; b < bytes; ++b) {
                if (from[b] == 0) continue;
                for (int bit = 0; bit < 8; ++bit) {
                    if (!(from[b] >> bit & 1)) continue;
                    const std::uint64_t page = first + 8ull * b + static_cast<unsigned>(bit);
                    if (page >= pages_) return false;
                    pages.push_back(static_cast<std::uint32_t>(page));
                }
            }
            return true;
        };
        if (map[0] == 0) {
            if (size < 5) return QStringLiteral("короче своего заголовка");
            if (!bits(map + 5, size - 5, U32(map + 1)))
                return QStringLiteral("называет страницы за концом файла");
            return std::nullopt;
        }
        if (map[0] != 1) return QStringLiteral("неизвестного вида %1").arg(map[0]);
        const std::uint32_t perPage = (l.pageSize - 4) * 8;
        for (std::uint32_t i = 0; 1 + 4 * (i + 1) <= size; ++i) {
            const std::uint32_t at = U32(map + 1 + 4 * i);
            if (at == 0) continue;
            if (at >= pages_) return QStringLiteral("указывает на страницу %1 за пределами файла").arg(at);
            if (Page(at)[0] != kUsageMapPage) return QStringLiteral("страница %1 не карта страниц").arg(at);
            if (!bits(Page(at) + 4, l.pageSize - 4, static_cast<std::uint64_t>(i) * perPage))
                return QStringLiteral("называет страницы за концом файла");
        }
        return std::nullopt;
    }

    // The values of one row, checked against the row's bounds.
    void Crack(const Table& table, std::uint32_t page, const RowSpan& row, std::vector<AccessValue>& values) {
        const Layout& l = *layout_;
        const std::uint8_t* r = row.data;
        const std::uint32_t size = row.size;
        const std::uint32_t head = l.jet3 ? 1 : 2;
        const auto bad = [&](const char* what) { Fail(table.name, page, QString::fromUtf8(what)); };
        if (size < head) bad("строка короче числа своих столбцов");
        const std::uint32_t columns = l.jet3 ? r[0] : U16(r);
        const std::uint32_t maskSize = (columns + 7) / 8;
        if (size < head + maskSize) bad("строка короче своей маски пустых значений");
        const std::uint32_t mask = size - maskSize;
        // The variable-length columns: their offsets from the end of the row, the end of their
        // data last.
        std::uint32_t varCount = 0;
        std::uint32_t fixedEnd = mask;
        varOffsets_.clear();
        if (table.varColumns > 0) {
            if (l.jet3) {
                if (mask < head + 1) bad("строка короче своей таблицы смещений");
                varCount = r[mask - 1];
                const std::uint32_t jumps = (size - 1) / 256;
                if (mask < head + 1 + jumps + varCount + 1) bad("строка короче своей таблицы смещений");
                for (std::uint32_t j = 0; j <= varCount; ++j) {
                    std::uint32_t offset = r[mask - 1 - jumps - 1 - j];
                    for (std::uint32_t k = 0; k < jumps; ++k)
                        if (r[mask - 2 - k] <= j) offset += 256;
                    varOffsets_.push_back(offset);
                }
                fixedEnd = mask - 1 - jumps - varCount - 1;
            } else {
                if (mask < head + 2) bad("строка короче своей таблицы смещений");
                varCount = U16(r + mask - 2);
                if (mask < head + 2 + 2 * (varCount + 1)) bad("строка короче своей таблицы смещений");
                for (std::uint32_t j = 0; j <= varCount; ++j)
                    varOffsets_.push_back(U16(r + mask - 2 - 2 * (j + 1)));
                fixedEnd = mask - 2 - 2 * (varCount + 1);
            }
            if (varOffsets_[varCount] > fixedEnd) bad("данные строки выходят за её таблицу смещений");
        }
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const Column& column = table.columns[c];
            AccessValue& v = values[c];
            v.kind = AccessValue::Null;
            const bool present =
                column.number < columns && (r[mask + column.number / 8] >> (column.number % 8) & 1);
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
                if (head + static_cast<std::uint32_t>(column.fixedOffset) + length > fixedEnd)
                    bad("значение столбца постоянной длины выходит за пределы строки");
                data = r + head + column.fixedOffset;
            } else {
                if (column.varIndex >= varCount) continue;  // added after the row was written
                const std::uint32_t from = varOffsets_[column.varIndex];
                const std::uint32_t to = varOffsets_[column.varIndex + 1u];
                if (from < head || from > to || to > varOffsets_[varCount])
                    bad("значение столбца переменной длины выходит за пределы строки");
                data = r + from;
                length = to - from;
            }
            Value(table, page, column, data, length, v);
        }
    }

    static std::uint32_t FixedSize(const Column& column) {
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

    void Value(const Table& table, std::uint32_t page, const Column& column, const std::uint8_t* p,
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

    void Text(const std::uint8_t* p, std::uint32_t size, AccessValue& v) const {
        if (layout_->jet3) {
            v.kind = AccessValue::Utf8Text;
            v.bytes = cp1251::Decode(QByteArrayView(reinterpret_cast<const char*>(p), size)).toUtf8();
        } else {
            v.kind = AccessValue::Jet4Text;
            v.bytes = QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size));
        }
    }

    // A memo or OLE value into long_: inline in the row, in one row of a page of its own, or in a
    // chain of such rows, each starting with the address of the next. A chain never visits a page
    // twice, and all the long values of the file together are never longer than the file (each
    // lies on pages of its own), so neither memory nor time can run away on a damaged file.
    void LongValue(const Table& table, std::uint32_t page, const std::uint8_t* p, std::uint32_t size) {
        long_.clear();
        if (size == 0) return;
        if (size < 12) Fail(table.name, page, QStringLiteral("заголовок длинного значения обрезан"));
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
        if (longBytes_ + length > size_)
            Fail(table.name, page, QStringLiteral("длинные значения длиннее всего файла"));
        longBytes_ += length;
        long_.reserve(static_cast<qsizetype>(length));
        Clear();
        std::uint32_t at = U32(p + 4);
        while (static_cast<std::uint32_t>(long_.size()) < length) {
            const std::uint32_t lvalPage = at >> 8;
            if (lvalPage == 0 || lvalPage >= pages_ || Page(lvalPage)[0] != kDataPage)
                Fail(table.name, page,
                     QStringLiteral("длинное значение указывает на страницу %1, которой нет").arg(lvalPage));
            if (marks_[lvalPage])
                Fail(table.name, lvalPage,
                     QStringLiteral("цепочка длинного значения проходит страницу дважды"));
            marks_[lvalPage] = 1;
            touched_.push_back(lvalPage);
            RowSpan span = Span(table.name, lvalPage, at & 0xff);
            if (chained) {
                if (span.size < 4) Fail(table.name, lvalPage, QStringLiteral("звено цепочки обрезано"));
                at = U32(span.data);
                span.data += 4;
                span.size -= 4;
            }
            const std::uint32_t take =
                std::min<std::uint32_t>(span.size, length - static_cast<std::uint32_t>(long_.size()));
            long_.append(reinterpret_cast<const char*>(span.data), static_cast<qsizetype>(take));
            if (static_cast<std::uint32_t>(long_.size()) < length && (!chained || at == 0))
                Fail(table.name, lvalPage, QStringLiteral("длинное значение короче своей длины"));
        }
    }

    void Clear() {
        for (const std::uint32_t page : touched_) marks_[page] = 0;
        touched_.clear();
    }

    // A scaled decimal: a sign byte, then a 128-bit magnitude in four 32-bit words, the most
    // significant first.
    static QByteArray NumericText(const std::uint8_t* p, std::uint8_t scale) {
        std::uint32_t words[4];
        for (int i = 0; i < 4; ++i) words[i] = U32(p + 1 + 4 * i);
        std::string digits;
        for (;;) {
            bool zero = true;
            std::uint64_t rest = 0;
            for (std::uint32_t& w : words) {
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
        if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
        if (p[0] & 0x80) digits.insert(digits.begin(), '-');
        return QByteArray::fromStdString(digits);
    }

    static QByteArray GuidText(const std::uint8_t* p) {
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

    QString TextOf(const AccessValue& v) const {
        if (v.kind == AccessValue::Jet4Text) return AccessText(v.bytes);
        if (v.kind == AccessValue::Utf8Text) return QString::fromUtf8(v.bytes);
        return {};
    }

    const std::uint8_t* file_;
    std::uint64_t size_;
    QString path_;
    const Layout* layout_ = nullptr;
    std::uint32_t pages_ = 0;
    std::vector<std::uint8_t> marks_;  // pages of the long value being read
    std::vector<std::uint32_t> touched_;
    std::vector<std::uint32_t> varOffsets_;
    std::uint64_t longBytes_ = 0;       // of the values outside their rows, read so far
    std::vector<std::uint64_t> moved_;  // a bit for each place a row was moved to
    QByteArray long_;
    QStringList damage_;
};

}  // namespace

QString AccessText(const QByteArray& jet4) {
    const auto* data = reinterpret_cast<const unsigned char*>(jet4.constData());
    const qsizetype size = jet4.size();
    QString text;
    if (size < 2 || data[0] != 0xff || data[1] != 0xfe) {
        text.resize(size / 2);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i + 1 < size; i += 2)
            *out++ = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        return text;
    }
    // Compressed: one byte per character, and a zero byte switches to and from two bytes each.
    text.reserve(size);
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

void ReadAccessBytes(QByteArrayView file, const QString& path, const QStringList& wanted,
                     AccessReadListener& listener) {
    Reader reader(file, path);
    const QString format = reader.Open();
    const auto catalog = reader.UserTables();

    std::vector<AccessTableName> tables;
    std::vector<std::optional<std::uint32_t>> found(static_cast<std::size_t>(wanted.size()));
    std::vector<QString> foundNames(found.size());
    QStringList folded;
    for (const QString& name : wanted) folded << name.toCaseFolded();
    for (const auto& [name, page] : catalog) {
        const QString key = name.toCaseFolded();
        int index = -1;
        for (qsizetype w = 0; w < folded.size(); ++w)
            if (key == folded[w] && !found[static_cast<std::size_t>(w)]) {
                index = static_cast<int>(w);
                found[static_cast<std::size_t>(w)] = page;
                foundNames[static_cast<std::size_t>(w)] = name;
                break;
            }
        tables.push_back({name, index});
    }
    for (const QString& what : reader.DamageDone()) listener.Damage(what);
    if (!listener.Catalog(format, tables)) return;

    std::vector<std::optional<Table>> defs(found.size());
    for (std::size_t w = 0; w < found.size(); ++w) {
        if (!found[w]) continue;
        defs[w] = reader.ReadTable(foundNames[w], *found[w]);
        std::vector<AccessColumn> columns;
        for (const Column& c : defs[w]->columns) columns.push_back({c.name, c.type});
        listener.Table(static_cast<int>(w), foundNames[w], columns, defs[w]->declaredRows);
    }
    const qsizetype before = reader.DamageDone().size();
    for (std::size_t w = 0; w < defs.size(); ++w) {
        if (!defs[w]) continue;
        const Table& table = *defs[w];
        const std::int64_t rows = reader.ReadRows(
            table, table.declaredRows,
            [&](const std::vector<AccessValue>& values) { listener.Row(static_cast<int>(w), values); });
        if (rows != table.declaredRows)
            reader.Fail(table.name, table.page,
                        QStringLiteral("на страницах данных %1 строк, а определение таблицы называет %2")
                            .arg(rows)
                            .arg(table.declaredRows));
    }
    for (qsizetype i = before; i < reader.DamageDone().size(); ++i) listener.Damage(reader.DamageDone()[i]);
}

void ReadAccessFile(const QString& path, const QStringList& wanted, AccessReadListener& listener) {
    const QFileInfo info(path);
    if (!info.exists())
        throw EFOpenError(QStringLiteral("Файл «%1» не удаётся прочитать: его нет.").arg(path));
    if (const auto kind = NotRegularFileKind(path))
        throw EFOpenError(QStringLiteral("«%1» — не обычный файл (%2); журнал не записан.").arg(path, *kind));
    QFile file(path);
    bool opened = false;
#if defined(__linux__)
    // Reading the old file leaves even its access time as it was, where the system allows it.
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0) fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        opened = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        if (!opened) ::close(fd);
    }
#else
    opened = file.open(QIODevice::ReadOnly);
#endif
    if (!opened)
        throw EFOpenError(
            QStringLiteral("Файл «%1» не удаётся прочитать (%2).").arg(path, file.errorString()));
    const qint64 size = file.size();
    if (const uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        ReadAccessBytes(QByteArrayView(reinterpret_cast<const char*>(mapped), size), path, wanted, listener);
        return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        throw EFOpenError(
            QStringLiteral("Файл «%1» не удаётся прочитать (%2).").arg(path, file.errorString()));
    ReadAccessBytes(bytes, path, wanted, listener);
}
