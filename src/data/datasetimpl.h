#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/field.h"
#include "data/fieldvalues.h"

// The stored row is no longer the one that was read: another program changed, replaced or deleted
// it. Nothing was written, and the store shows what the file holds now.
class ERowChanged : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

// A message's subject ("таблица «приход» …") at the start of its sentence.
inline QString Capitalized(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

struct ColumnInfo {
    QString name;
    TFieldType type;
};

// Column kinds the program fixes whatever the file declares, found by name (letter case ignored).
class FixedKinds {
public:
    void Set(const QString& column, TFieldType type) {
        for (ColumnInfo& fixed : kinds_)
            if (Same(fixed.name, column)) {
                fixed.type = type;
                return;
            }
        kinds_.push_back({column, type});
    }
    const TFieldType* Find(const QString& column) const {
        for (const ColumnInfo& fixed : kinds_)
            if (Same(fixed.name, column)) return &fixed.type;
        return nullptr;
    }

private:
    static bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
    std::vector<ColumnInfo> kinds_;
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
    // deleted or added elsewhere and take that in at once (reported through StoredRowsRemoved and
    // StoredRowsInserted), so the pointer is for immediate use only.
    virtual const Row* StoredRow(int row) = 0;
    // As StoredRow, for a view's paint: the rows never change during it. A row found gone reads as
    // nullptr; what the read found is taken in at the next turn of the event loop, or at the next
    // operation if that comes first.
    virtual const Row* ShownRow(int row) { return StoredRow(row); }
    // Takes in what earlier reads found gone or added (see ShownRow).
    virtual void SettleStore() {}
    // The whole of a value that the store holds cut (a CutValue); others as it has them. Reads as
    // ShownRow does.
    virtual QVariant WholeValue(int row, int field);
    // The value shown at visible row `row`: the buffer's for the edited or pending row; nullptr when
    // there is none. `settle`: read as StoredRow (else as ShownRow).
    const QVariant* VisibleValue(int row, int field, bool settle);
    // A value as text: shown (cut after kShownCharacters) or `whole`, for an editor.
    QString Text(int row, int field, bool whole, bool settle);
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
    // Both write only while the stored row still holds `seen`, the values it was read with, and
    // throw ERowChanged otherwise.
    virtual int UpdateStored(int row, const Row& seen, const Row& values, const std::vector<bool>& assigned);
    virtual void DeleteStored(int row, const Row& seen);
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
    // Converts the text typed for the fields of the edited row (TField::SetTypedText) into them; a
    // text a field refuses is told (typedTextRefused) and throws, which stops the operation that asked.
    void UpdateRecord();
    // No field assigned or typed.
    void ClearChanges();
    // Leaves an edited or pending row: posted when modified, dropped otherwise, after the typed text
    // has been converted. `target` is a visible row; it is returned as the stored row it is
    // afterwards (-1 above the first, StoredCount() past the last). Views hear of the rows and the
    // state here and of the new current row from the caller.
    int Finish(int target);
    int VisibleCount() const { return StoredCount() + (state == TDataSetState::dsInsert ? 1 : 0); }
    bool Editing() const { return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert; }
    // Where the pending row is shown: before the row that was current when it began, or after the
    // last row for an append.
    int PendingAt() const;
    // The stored row shown at visible row `row`; -1 for the pending row.
    int StoredIndex(int row) const;
    // The values the fields read: the buffer while editing, else the current stored row.
    const QVariant* CurrentValue(int field);
    // Moves to stored row `row` (clamped) from browsing, then sets the ends; views hear of it only
    // once both are in step. `bofAt`/`eofAt`: 1 sets the flag, 0 clears it (an empty set has both).
    // `announce`: tell the views even when row and ends look unchanged (after finishing a row).
    void MoveTo(int row, int bofAt, int eofAt, bool announce);
    // Moves `distance` rows from the current one, finishing its edit first; beyond either end it
    // stops on the first or last row with Bof or Eof set.
    void MoveBy(int distance);
    // The row `step` away from the current one, -1 when there is none.
    int Neighbour(int step);
    void SetState(TDataSetState next);
    void BeginPending(int before, bool atEnd);
    Placed PostPending();
    int PostEdited();
    void CancelPending();
    void CancelEdited();

    TDataSet* ds;
    bool active = false;
    TDataSetState state = TDataSetState::dsInactive;
    int recNo = -1;
    int recBeforeInsert = -1;  // stored row current when the pending row began
    bool insertAtEnd = false;  // the pending row is an append, shown after the last row
    bool bof = true;
    bool eof = true;
    int storeChanges = 0;  // counts the store's notifications, so that a caller can tell rows moved
    Row buffer;
    Row original;  // the edited row as it was read, which the file must still hold when it is posted
    std::vector<bool> assigned;
    // Text typed for a field of the edited row, converted when the row is posted or left.
    std::vector<std::optional<QString>> typed;
    std::vector<std::unique_ptr<TField>> fields;
};
