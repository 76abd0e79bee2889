/*
 * Serves a table's rows by position while keeping only part of their values in memory. A position
 * is turned into a row id through keys_, and a missing value makes Read fetch the whole page of 64
 * positions around it as one range of ids. Such a fetch leaves what it learns in gone_ and found_
 * without touching keys_, so positions hold still until Settle applies both and tells the changes.
 * Refresh drops the cache and looks beyond the known ids when the data version has moved. The
 * program's own writes change keys_ at once and put their values on a separate page.
 */
#include "data/rowstore.h"

#include <algorithm>
#include <limits>

#include "data/dataerrors.h"
#include "data/provider.h"

namespace {

// A page is the unit of fetching: one range query by row id. The cache holds a bounded number of
// them, so memory and the cost of dropping the cache do not grow with the table.
constexpr int kPageRows = 64;
// With 64 positions to a page this keeps about 4096 rows; a page holds more when its id range also
// contains rows that others added.
constexpr std::size_t kMaxPages = 64;

constexpr qint64 kLowestId = std::numeric_limits<qint64>::min();

}  // namespace

// The initializers read shape_ and keys_, not the parameters, which have been moved from by then.
// This depends on the order the members are declared in: shape_ before selectList_, keys_ before
// lastKnown_.
RowStore::RowStore(ProviderConnection& connection, RowStoreShape shape, Keyset keys, bool presumed,
                   qint64 version)
    : connection_(&connection),
      shape_(std::move(shape)),
      selectList_(QStringList(QStringList{shape_.rowId} + shape_.columns).join(QStringLiteral(", "))),
      keys_(std::move(keys)),
      presumed_(presumed),
      dataVersion_(version),
      lastKnown_(keys_.Empty() ? kLowestId : keys_.Back()) {}

QString RowStore::SelectPage() const {
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ?1 AND %3 <= ?2 ORDER BY %3")
        .arg(selectList_, shape_.table, shape_.rowId);
}

QString RowStore::SelectOne() const {
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1").arg(selectList_, shape_.table, shape_.rowId);
}

QString RowStore::SelectHighest() const {
    // On an empty table max gives null, the comparison matches nothing, and the statement returns
    // no row.
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = (SELECT max(%3) FROM %2)")
        .arg(selectList_, shape_.table, shape_.rowId);
}

QString RowStore::SelectColumn(const QString& column) const {
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1").arg(column, shape_.table, shape_.rowId);
}

QString RowStore::SelectIdsAbove() const {
    return QStringLiteral("SELECT %1 FROM %2 WHERE %1 > ?1 ORDER BY %1").arg(shape_.rowId, shape_.table);
}

QString RowStore::SelectIdsBelow() const {
    return QStringLiteral("SELECT %1 FROM %2 WHERE %1 < ?1 ORDER BY %1").arg(shape_.rowId, shape_.table);
}

QString RowStore::ReadFailure() const {
    return QStringLiteral("Строки таблицы «%1» не прочитаны").arg(shape_.tableName);
}

Keyset ReadAllIds(ProviderConnection& connection, const QString& rowId, const QString& table,
                  const QString& failure) {
    Keyset keys;
    StatementRun all(connection, QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(rowId, table), failure);
    while (all.Step()) {
        // Positions are int, so the table is refused before the append that would take the count
        // past what an int holds.
        if (keys.Size() == std::numeric_limits<int>::max())
            throw EDatabaseError(
                QStringLiteral("%1: в ней больше строк, чем таблица может показать.").arg(failure));
        keys.Append(all->Integer(0));
    }
    return keys;
}

const Row* RowStore::Read(int row) {
    if (row < 0 || row >= keys_.Size()) return nullptr;
    const qint64 id = keys_.At(row);
    // A row already found missing is answered without a query; otherwise each repaint of a hole
    // would read its page again.
    if (gone_.count(id)) return nullptr;
    auto found = cache_.find(id);
    if (found == cache_.end()) {
        FetchPage(row);
        found = cache_.find(id);
        // The page was read and lacks the row. FetchPage has put the id into gone_, so the next
        // Read of it stops at the check above.
        if (found == cache_.end()) return nullptr;
    }
    auto page = pages_.find(found->second.page);
    // Marks the page as the latest used, which keeps it from being the next one NewPage evicts.
    if (page != pages_.end()) page->second.used = ++tick_;
    return &found->second.values;
}

QVariant RowStore::WholeValue(qint64 id, int column) {
    StatementRun one(*connection_, SelectColumn(shape_.columns[column]),
                     QStringLiteral("Значение таблицы «%1» не прочитано").arg(shape_.tableName));
    one->BindInteger(1, id);
    return one.Step() ? one->Value(0) : QVariant();
}

void RowStore::FetchPage(int row) {
    // Integer division rounds down to the page's start: row 130 gives 128, and with 150 rows the
    // page covers positions 128 to 149.
    const int first = row / kPageRows * kPageRows;
    const int next = std::min(first + kPageRows, keys_.Size());
    // The pages split all ids between them, so a row that others added anywhere, below the first id
    // known too, lies in exactly one page and is found when that page is read.
    const qint64 low = first == 0 ? kLowestId : keys_.At(first);
    // The range runs up to just before the next page's first id, gaps included. The last page has
    // no next one and stops at the highest id known; ids above that are for Refresh to find.
    const qint64 high = next < keys_.Size() ? keys_.At(next) - 1 : std::max(keys_.Back(), lastKnown_);
    const int pageId = NewPage();
    {
        StatementRun page(*connection_, SelectPage(), ReadFailure());
        page->BindInteger(1, low);
        page->BindInteger(2, high);
        while (page.Step()) {
            const qint64 id = page->Integer(0);
            CacheRow(id, ReadValues(page), pageId);
            // The values are cached already, so once Settle gives the id a position, Read can find
            // it without another query.
            if (!keys_.Contains(id)) found_.insert(id);
        }
    }
    // Runs only after the whole range was read. A read that throws leaves before this point, so
    // rows it did not reach are not taken for deleted.
    for (int pos = first; pos < next; ++pos) {
        const qint64 id = keys_.At(pos);
        if (!cache_.count(id)) gone_.insert(id);
    }
}

Row RowStore::ReadValues(StatementRun& run) const {
    Row values(shape_.columns.size());
    // Column 0 of the select list is the row id, so the values start at 1.
    for (int c = 0; c < static_cast<int>(shape_.columns.size()); ++c)
        values[c] = ShownColumnValue(*run, c + 1);
    return values;
}

// Makes room by evicting the pages used longest ago. The new page carries the highest tick, so it
// is not the one evicted.
int RowStore::NewPage() {
    const int id = nextPage_++;
    pages_[id] = Page{{}, ++tick_};
    while (pages_.size() > kMaxPages) {
        auto oldest = std::min_element(pages_.begin(), pages_.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        for (qint64 rowId : oldest->second.ids) {
            auto cached = cache_.find(rowId);
            // A row may have been cached again under a later page while the old page still lists
            // its id. Only the page the entry names may drop it, or fresh values would go with a
            // stale page.
            if (cached != cache_.end() && cached->second.page == oldest->first) cache_.erase(cached);
        }
        // Page numbers start at 1, so 0 means there is no page for own rows.
        if (oldest->first == ownPage_) ownPage_ = 0;
        pages_.erase(oldest);
    }
    return id;
}

void RowStore::CacheRow(qint64 id, Row values, int page) {
    cache_[id] = CachedRow{std::move(values), page};
    pages_[page].ids.push_back(id);
}

void RowStore::DropCache() {
    cache_.clear();
    pages_.clear();
    ownPage_ = 0;
}

// Clears the pending marks along with the values, so that Settle does not act on what a read saw
// before the program's own write. The id stays in its page's list, which NewPage tolerates.
void RowStore::Forget(qint64 id) {
    cache_.erase(id);
    gone_.erase(id);
    found_.erase(id);
}

std::vector<RowStore::Change> RowStore::Settle() {
    std::vector<Change> changes;
    if (!gone_.empty()) {
        if (presumed_) {
            // Adds up over all calls, so holes found a few at a time also reach the limit.
            holesFound_ += static_cast<qint64>(gone_.size());
            // A few holes are mended page by page; a table with many is better counted once than
            // shown with a row count that shrinks at every page.
            if (holesFound_ > kPageRows) {
                try {
                    // The assignment happens only after the read succeeded; when it throws, keys_
                    // is unchanged and the removal below still works on it.
                    keys_ = ReadAllIds(*connection_, shape_.rowId, shape_.table, ReadFailure());
                    presumed_ = false;
                    gone_.clear();
                    found_.clear();
                    return {{Change::Replaced, 0, keys_.Size()}};
                } catch (const EDatabaseError&) {
                    // The holes known are taken out below; the count is read at the next refresh.
                }
            }
        }
        std::vector<int> rows;
        rows.reserve(gone_.size());
        for (qint64 id : gone_)
            if (keys_.Contains(id)) rows.push_back(keys_.LowerBound(id));
        for (qint64 id : gone_) cache_.erase(id);
        gone_.clear();
        std::sort(rows.begin(), rows.end());
        // Runs of neighbouring rows, each told where it stands once the runs before it are gone.
        int removed = 0;
        // Rows 3, 4 and 9 become two changes: two removed at 3, then one removed at 7, since 9 has
        // moved up by two.
        for (std::size_t i = 0; i < rows.size();) {
            std::size_t j = i + 1;
            while (j < rows.size() && rows[j] == rows[j - 1] + 1) ++j;
            changes.push_back({Change::Removed, rows[i] - removed, static_cast<int>(j - i)});
            removed += static_cast<int>(j - i);
            i = j;
        }
        // Only removals are in the list so far, and their positions already count on the earlier
        // ones being made, so they must be applied in this order.
        for (const Change& change : changes) keys_.EraseRange(change.at, change.count);
    }
    if (!found_.empty()) {
        std::vector<qint64> ids(found_.begin(), found_.end());
        found_.clear();
        std::sort(ids.begin(), ids.end());
        // Ascending order means a later insert does not shift an earlier one. With ids 10 and 20
        // held, found 12 and 15 go to positions 1 and 2 and are told as one change of two rows.
        for (qint64 id : ids) {
            if (keys_.Contains(id)) continue;
            const int pos = keys_.LowerBound(id);
            keys_.Insert(pos, id);
            if (!changes.empty() && changes.back().kind == Change::Inserted &&
                changes.back().at + changes.back().count == pos)
                ++changes.back().count;
            else
                changes.push_back({Change::Inserted, pos, 1});
        }
    }
    return changes;
}

qint64 RowStore::CurrentVersion() const {
    return connection_->DataVersion();
}

bool RowStore::Refresh(std::vector<Change>& changes, qint64 version) {
    if (version == dataVersion_) {
        // Nobody else committed since the last look: every id up to our highest is known.
        if (!keys_.Empty()) lastKnown_ = std::max(lastKnown_, keys_.Back());
        changes = Settle();
        return false;
    }
    // Rows deleted or added among the ids known show up as their pages are read again; those
    // outside them are looked for now.
    DropCache();
    const QString failure = QStringLiteral("Таблица «%1» не перечитана").arg(shape_.tableName);
    std::vector<qint64> added;
    {
        // Starts from lastKnown_ and not from the last id held: that one may be the program's own,
        // with rows of others below it.
        StatementRun above(*connection_, SelectIdsAbove(), failure);
        above->BindInteger(1, lastKnown_);
        while (above.Step()) added.push_back(above->Integer(0));
    }
    if (!keys_.Empty()) {
        StatementRun below(*connection_, SelectIdsBelow(), failure);
        below->BindInteger(1, keys_.At(0));
        while (below.Step()) added.push_back(below->Integer(0));
    }
    for (qint64 id : added)
        if (!keys_.Contains(id)) found_.insert(id);
    // Taken as seen only now: a read that failed (the journal locked meanwhile) is tried again by the
    // next refresh instead of leaving the other program's rows out for good.
    dataVersion_ = version;
    changes = Settle();
    if (!keys_.Empty()) lastKnown_ = std::max(lastKnown_, keys_.Back());
    return true;
}

// Leaves lastKnown_ alone on purpose of the search in Refresh: if 100 is known, another program
// adds 101 and this one adds 102, asking above 100 still finds 101, and 102 is skipped as held.
std::pair<int, bool> RowStore::Add(qint64 id, Row values) {
    const int row = keys_.LowerBound(id);
    const bool added = !keys_.Contains(id);
    if (added) keys_.Insert(row, id);
    KeepOwn(id, std::move(values));
    return {row, added};
}

void RowStore::Remove(int row) {
    Forget(keys_.At(row));
    keys_.Erase(row);
}

int RowStore::Move(int row, qint64 id) {
    Remove(row);
    // Looked up after the removal, so it is a position in the new numbering: moving row 0 of 10,
    // 20, 30 to id 25 gives 1.
    const int moved = keys_.LowerBound(id);
    if (!keys_.Contains(id)) keys_.Insert(moved, id);
    Reread(id);
    return moved;
}

std::optional<Row> RowStore::ReadStored(qint64 id, const QString& failure) {
    StatementRun one(*connection_, SelectOne(), failure);
    one->BindInteger(1, id);
    if (!one.Step()) return std::nullopt;
    return ReadValues(one);
}

bool RowStore::InsertOwn(StatementRun& insert, qint64& id, std::optional<Row>& stored,
                         const QString& failure) {
    StatementRun highest(*connection_, SelectHighest(), failure);
    connection_->SendTogether(*insert, *highest);
    if (!insert.Step()) return false;
    id = insert->Integer(0);
    // The guess holds when the new row got the highest id. With 5 and 9 stored and 7 inserted it
    // reads 9, so the row is read by its id instead.
    if (highest.Step() && highest->Integer(0) == id)
        stored = ReadValues(highest);
    else
        stored = ReadStored(id, failure);
    return true;
}

void RowStore::KeepOwn(qint64 id, Row values) {
    // The page's list grows with each write, also when the same row is written again, so the limit
    // counts writes and not distinct rows.
    if (ownPage_ == 0 || !pages_.count(ownPage_) || pages_[ownPage_].ids.size() >= std::size_t{kPageRows})
        ownPage_ = NewPage();
    Forget(id);
    CacheRow(id, std::move(values), ownPage_);
}

bool RowStore::Reread(qint64 id) {
    // Read before anything is dropped: when this throws, the cached values and marks stay as they
    // were.
    std::optional<Row> values =
        ReadStored(id, QStringLiteral("Строка таблицы «%1» не прочитана").arg(shape_.tableName));
    if (!values) {
        Forget(id);
        return false;
    }
    KeepOwn(id, std::move(*values));
    return true;
}
