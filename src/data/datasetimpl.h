#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "data/db.h"
#include "data/fieldvalues.h"

struct ColumnInfo {
    QString name;
    TFieldType type;
};

// The state every data set shares (current row, edit buffer, fields), over a store of rows that a
// table or a query provides through the hooks below.
struct TDataSet::Impl {
    explicit Impl(TDataSet* owner) : ds(owner) {}
    virtual ~Impl() = default;

    // Connects and reads what is needed to show rows; on failure the store stays closed.
    virtual std::vector<ColumnInfo> OpenStore() = 0;
    virtual void CloseStore() = 0;
    virtual int StoredCount() const = 0;
    // The row at `row`, or nullptr past the end. A table may find, while fetching, that rows were
    // deleted elsewhere and drop them (reported through StoredRowsRemoved), so the pointer is for
    // immediate use only.
    virtual const Row* StoredRow(int row) = 0;
    virtual bool Modifiable() const = 0;
    // "таблица «приход» журнала «db.mdb»" and the like, for messages.
    virtual QString Subject() const = 0;
    // "таблица «приход» не открыта" and the like.
    virtual QString NotOpen() const = 0;

    struct Placed {
        int row;
        bool added;  // false when the row id was already in the keyset
    };
    virtual Placed InsertStored(const Row& values, const std::vector<bool>& assigned);
    virtual int UpdateStored(int row, const Row& values, const std::vector<bool>& assigned);
    virtual void DeleteStored(int row);
    // Re-reads what changed and reports it through the notifications below.
    virtual void RefreshStore() = 0;

    // Notifications from the store about rows it found added or gone by itself.
    void StoredRowsRemoved(int first, int count);
    void StoredRowsInserted(int first, int count);
    // The store renumbered all its rows; the current row and the one before a pending row are now at
    // these positions.
    void StoredRowsReplaced(int current, int beforeInsert);

    [[noreturn]] void ReadOnlyFails() const;
    void RequireActive() const;
    void RequireModifiable() const;
    // Leaves an edited or pending row: posted when modified, dropped otherwise.
    void FinishRow();
    int VisibleCount() const { return StoredCount() + (state == TDataSetState::dsInsert ? 1 : 0); }
    bool Editing() const { return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert; }
    // The values the fields read: the buffer while editing, else the current stored row.
    const QVariant* CurrentValue(int field);
    // Moves to `row` (clamped), then sets the ends; views hear of it only once both are in step.
    // `bofAt`/`eofAt`: -1 computes the flag from an empty set, 0/1 forces it.
    void MoveTo(int row, int bofAt = -1, int eofAt = -1);
    // The row `step` away from the current one, -1 when there is none.
    int Neighbour(int step);
    void SetState(TDataSetState next);

    TDataSet* ds;
    bool active = false;
    TDataSetState state = TDataSetState::dsInactive;
    int recNo = -1;
    int recBeforeInsert = -1;
    bool bof = true;
    bool eof = true;
    Row buffer;
    std::vector<bool> assigned;
    std::vector<std::unique_ptr<TField>> fields;
};
