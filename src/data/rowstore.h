#pragma once

#include <QString>
#include <QStringList>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/fieldvalues.h"
#include "data/keyset.h"

#include <optional>

class ProviderConnection;
class StatementRun;

// Every row id of `table` in order; `failure` opens the message when they cannot be read.
Keyset ReadAllIds(ProviderConnection& connection, const QString& rowId, const QString& table,
                  const QString& failure);

// How a table's rows are reached: the SQL names the row store's statements are made of.
struct RowStoreShape {
    QString table;        // quoted
    QString tableName;    // as the user knows it, for messages
    QString rowId;        // the name that means the row id in this table
    QStringList columns;  // every column, quoted, in order
};

// The row ids of a table in key order and a bounded cache of their values, fetched in pages. Its
// set of ids changes only when told so: by Settle and Refresh, and by the program's own writes
// (Add, Remove, Move). A read only reads: a row it finds gone elsewhere reads as missing and a row
// it finds added elsewhere waits, both until the next Settle.
class RowStore {
public:
    struct Change {
        enum Kind { Removed, Inserted, Replaced } kind;
        int at;
        int count;
    };

    // `presumed`: the ids were taken from the table's ends and may include ids the file lacks.
    RowStore(ProviderConnection& connection, RowStoreShape shape, Keyset keys, bool presumed, qint64 version);

    int Count() const { return keys_.Size(); }
    qint64 IdAt(int row) const { return keys_.At(row); }
    // The row at or after `id` (Count() when there is none).
    int RowOf(qint64 id) const { return keys_.LowerBound(id); }
    bool Holds(qint64 id) const { return keys_.Contains(id); }

    // The values of the row at `row`; nullptr past the end or when the file no longer holds it. For
    // immediate use: a later read may evict it. Throws EDatabaseError when the file cannot be read.
    const Row* Read(int row);
    // The whole of column `column` of the row with id `id` (a cut value read again); null when gone.
    QVariant WholeValue(qint64 id, int column);

    // The row with `id` read afresh from the file, past the cache; none when the file lacks it.
    // `failure` opens the message when it cannot be read (inside a write: what was being done).
    std::optional<Row> ReadStored(qint64 id, const QString& failure);
    // Inside a write: steps `insert`, which adds one row and gives its id, into `id`; false when it
    // added none (a trigger dropped it). The row as the file holds it after the write's triggers
    // goes into `stored`, none when they deleted it: read in the insert's own round trip where the
    // engine sends statements together, as the row with the highest id, and by its id when that
    // guess misses.
    bool InsertOwn(StatementRun& insert, qint64& id, std::optional<Row>& stored, const QString& failure);

    // Whether reads found rows gone or added that Settle would take in.
    bool Unsettled() const { return !gone_.empty() || !found_.empty(); }
    // Takes in what reads found, in order: each change is told with the positions as they are once
    // the changes before it are made. A Replaced change renumbers every row.
    std::vector<Change> Settle();
    // The connection's data version now, for the two calls below: read once, it costs one question.
    qint64 CurrentVersion() const;
    // Whether another connection committed since the last refresh, by the data version `version`.
    bool OthersCommitted(qint64 version) const { return version != dataVersion_; }
    // Looks for what others committed since the last look at `version` (nothing when nobody did):
    // rows added outside the ids known, and every page read afresh from then on; then settles.
    // True when others had committed.
    bool Refresh(std::vector<Change>& changes, qint64 version);

    // The program's own writes, done already: the ids follow them.
    // Takes `id` in (when not held yet) with the `values` its write read back; returns its row and
    // whether it was new.
    std::pair<int, bool> Add(qint64 id, Row values);
    void Remove(int row);
    // The row at `row` now has the id `id`; returns its new row.
    int Move(int row, qint64 id);
    // Reads the row with `id` again as the engine stored it; false when the file has it no more.
    bool Reread(qint64 id);

private:
    struct CachedRow {
        Row values;
        int page;
    };
    struct Page {
        std::vector<qint64> ids;
        quint64 used;
    };

    // The statements, each in one spot, in plain SQL over the row id.
    QString SelectPage() const;
    QString SelectOne() const;
    QString SelectHighest() const;
    QString SelectColumn(const QString& column) const;
    QString SelectIdsAbove() const;
    QString SelectIdsBelow() const;

    void FetchPage(int row);
    Row ReadValues(StatementRun& run) const;
    int NewPage();
    void CacheRow(qint64 id, Row values, int page);
    // Caches a row the program wrote, on the page kept for such rows.
    void KeepOwn(qint64 id, Row values);
    void DropCache();
    void Forget(qint64 id);
    QString ReadFailure() const;

    ProviderConnection* connection_;
    RowStoreShape shape_;
    QString selectList_;  // row id, then every column
    Keyset keys_;
    bool presumed_;
    qint64 holesFound_ = 0;
    qint64 dataVersion_;
    qint64 lastKnown_;                 // every row id up to this one, as far as others committed, is in keys_
    std::unordered_set<qint64> gone_;  // held ids that reads found the file lacks
    std::unordered_set<qint64> found_;  // ids that reads found in the file and keys_ lacks
    std::unordered_map<qint64, CachedRow> cache_;
    std::unordered_map<int, Page> pages_;
    int nextPage_ = 1;
    int ownPage_ = 0;
    quint64 tick_ = 0;
};
