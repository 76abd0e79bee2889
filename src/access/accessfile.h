#pragma once

// Private to the reader: the walk over an Access file's bytes that its pieces share. The file's
// header, pages and usage maps are in accesspages.cpp, the catalog and the table definitions in
// accesstables.cpp, the rows in accessrows.cpp, the values they hold in accessvalues.cpp.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "accessreader.h"

namespace accessfile {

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

inline constexpr std::uint8_t kDataPage = 0x01;
inline constexpr std::uint8_t kTablePage = 0x02;
inline constexpr std::uint8_t kUsageMapPage = 0x05;
inline constexpr std::uint32_t kCatalogPage = 2;

inline std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::int64_t I64(const std::uint8_t* p) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(U32(p)) |
                                     static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

inline double F64(const std::uint8_t* p) {
    const std::int64_t bits = I64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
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

using RowSink = std::function<void(const std::vector<AccessValue>&)>;

// A text value of the file as a string; empty for any other value.
QString TextOf(const AccessValue& v);

class Reader {
public:
    Reader(QByteArrayView file, const QString& path)
        : file_(reinterpret_cast<const std::uint8_t*>(file.data())),
          size_(static_cast<std::uint64_t>(file.size())),
          path_(path) {}

    // The header: which engine wrote the file and so its page size.
    QString Open();

    // The user tables of the catalog, in its order: name and definition page.
    std::vector<std::pair<QString, std::uint32_t>> UserTables();

    Table ReadTable(const QString& name, std::uint32_t page);

    // Every row of the table in the order of its pages; `row` is called with the values in
    // column order. Past `limit` rows the table is damaged.
    std::int64_t ReadRows(const Table& table, std::int64_t limit, const RowSink& row);

    const QStringList& DamageDone() const { return damage_; }

    [[noreturn]] void Fail(const QString& table, std::uint32_t page, const QString& what) const;
    [[noreturn]] void Fail(const QString& what) const;

private:
    const std::uint8_t* Page(std::uint32_t page) const {
        return file_ + static_cast<std::uint64_t>(page) * layout_->pageSize;
    }

    // The rows that `pages` hold of the table, as far as their pages can say without reading them.
    std::int64_t CountRows(const Table& table, const std::vector<std::uint32_t>& pages) const;

    // Row `r` of data page `page`: from its offset to the offset of the row before it.
    RowSpan Span(const QString& table, std::uint32_t page, std::uint32_t r) const;

    // The same, or nullopt when the page has no such row or the row leaves the page.
    std::optional<RowSpan> FindRow(std::uint32_t page, std::uint32_t r) const;

    // The pages the table's usage map names, in ascending order; why the map cannot be used.
    std::optional<QString> UsageMap(const Table& table, std::vector<std::uint32_t>& pages) const;

    // The values of one row, checked against the row's bounds.
    void Crack(const Table& table, std::uint32_t page, const RowSpan& row, std::vector<AccessValue>& values);

    void Value(const Table& table, std::uint32_t page, const Column& column, const std::uint8_t* p,
               std::uint32_t size, AccessValue& v);

    void Text(const std::uint8_t* p, std::uint32_t size, AccessValue& v) const;

    // A memo or OLE value into long_: inline in the row, in one row of a page of its own, or in a
    // chain of such rows, each starting with the address of the next. A chain never visits a page
    // twice, and all the long values of the file together are never longer than the file (each
    // lies on pages of its own), so neither memory nor time can run away on a damaged file.
    void LongValue(const Table& table, std::uint32_t page, const std::uint8_t* p, std::uint32_t size);

    void Clear();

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

}  // namespace accessfile
