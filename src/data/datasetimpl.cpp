/*
 * Keeps the current row, the edit buffer and the pending row in step with a store whose rows may
 * change beneath them, and emits the signals that views follow. Two numberings meet here: the
 * store counts its own rows, while visible rows also include the pending row of an insert. Finish
 * ends an edit and carries a target row across the renumbering, and MoveTo and MoveBy build on it.
 * In the other direction, the StoredRows methods correct recNo and recBeforeInsert before they
 * emit what the store found.
 */
#include "data/datasetimpl.h"

#include <algorithm>
#include <limits>

#include "data/dataerrors.h"

// The three defaults serve stores that cannot be written: ReadOnlyFails throws, so none of them
// returns a value.
TDataSet::Impl::Placed TDataSet::Impl::InsertStored(const Row&, const std::vector<bool>&) {
    ReadOnlyFails();
}
int TDataSet::Impl::UpdateStored(int, const Row&, const Row&, const std::vector<bool>&) {
    ReadOnlyFails();
}
void TDataSet::Impl::DeleteStored(int, const Row&) {
    ReadOnlyFails();
}

void TDataSet::Impl::ReadOnlyFails() const {
    throw EDatabaseError(QStringLiteral("Изменение невозможно: %1 только для чтения.").arg(Subject()));
}

void TDataSet::Impl::RequireActive() const {
    if (!active) throw EDatabaseError(Capitalized(NotOpen()) + QLatin1Char('.'));
}

void TDataSet::Impl::RequireModifiable() const {
    if (!Modifiable()) ReadOnlyFails();
}

void TDataSet::Impl::UpdateRecord() {
    if (!active || !Editing()) return;
    bool converted = false;
    for (std::size_t f = 0; f < typed.size(); ++f) {
        // An empty text that was typed is still set here and gets converted; only untouched fields
        // are skipped.
        if (!typed[f]) continue;
        QVariant value;
        try {
            value = ValueFromText(fields[f]->DataType(), *typed[f], fields[f]->FieldName());
        } catch (...) {
            // The refused text stays in typed, so it is still shown and can be corrected. Fields
            // converted earlier in the loop keep their new values in buffer.
            emit ds->typedTextRefused(static_cast<int>(f));
            throw;
        }
        buffer[f] = std::move(value);
        assigned[f] = true;
        typed[f].reset();
        converted = true;
    }
    if (converted) emit ds->recordChanged(recNo);
}

// Forgets which fields were changed but leaves buffer alone; callers starting a fresh row reset it
// themselves.
void TDataSet::Impl::ClearChanges() {
    assigned.assign(fields.size(), false);
    typed.assign(fields.size(), std::nullopt);
}

// Ends an edit or insert, posting it when modified and dropping it otherwise, and returns the
// stored number of the row that was shown at target. The result is not clamped; MoveTo does that.
// A refused text or post throws, so the caller's move does not happen.
int TDataSet::Impl::Finish(int target) {
    UpdateRecord();
    if (state == TDataSetState::dsInsert) {
        const int pending = PendingAt();
        // The target is the pending row itself: the answer is where it was stored, or the row
        // current before the insert if it was dropped.
        if (target == pending) {
            if (ds->Modified()) return PostPending().row;
            CancelPending();
            return recNo;
        }
        // Takes the pending row out of the count. With it at 2, visible row 5 is stored row 4; if
        // the post then lands at 1, that row becomes 5, and if it lands at 6, it stays 4.
        int stored = target < pending ? target : target - 1;
        if (ds->Modified()) {
            const Placed placed = PostPending();
            if (placed.added && stored >= placed.row) ++stored;
        } else {
            CancelPending();
        }
        return stored;
    }
    if (state == TDataSetState::dsEdit) {
        const int old = recNo;
        if (!ds->Modified()) {
            CancelEdited();
            return target;
        }
        const int moved = PostEdited();
        if (target == old) return moved;
        if (moved != old) {
            // The edited row leaves its old place, then enters the new one. For old 1 and target
            // 4, the target drops to 3; with moved 2 it goes back to 4, with moved 6 it stays 3.
            if (old < target) --target;
            if (moved <= target) ++target;
        }
    }
    return target;
}

int TDataSet::Impl::PendingAt() const {
    const int stored = StoredCount();
    // An append follows the current count, so it stays last when the store finds more rows. The
    // clamp turns the -1 of an empty store into 0.
    return insertAtEnd ? stored : std::clamp(recBeforeInsert, 0, stored);
}

int TDataSet::Impl::StoredIndex(int row) const {
    if (state != TDataSetState::dsInsert) return row;
    const int pending = PendingAt();
    // With the pending row at 2, visible rows 1, 2 and 3 give 1, -1 and 2.
    return row < pending ? row : row == pending ? -1 : row - 1;
}

// Points into buffer or into the store's row and is not a copy. Null means closed, no such field
// or no row to read.
const QVariant* TDataSet::Impl::CurrentValue(int field) {
    if (!active || field < 0 || field >= static_cast<int>(fields.size())) return nullptr;
    if (Editing()) return &buffer[field];
    if (recNo < 0) return nullptr;
    const Row* row = StoredRow(recNo);
    return row ? &(*row)[field] : nullptr;
}

// A 1 in bofAt or eofAt sets that flag. With announce, currentChanged goes out even if the number
// stays the same, as after a finished edit, when another row may stand there.
void TDataSet::Impl::MoveTo(int row, int bofAt, int eofAt, bool announce) {
    if (Editing()) {
        row = Finish(row);
        announce = true;
    }
    int count = StoredCount();
    row = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    // Fetching the target may find rows gone; settle on a row that is really there.
    while (row >= 0 && !StoredRow(row)) {
        // A later row may have slid into this number; if the end of the rows went, the last one
        // left is tried. An empty store gives -1, which ends the loop.
        count = StoredCount();
        row = std::min(row, count - 1);
    }
    const bool empty = StoredCount() == 0;
    const bool newBof = empty || bofAt == 1;
    const bool newEof = empty || eofAt == 1;
    const bool changed = announce || row != recNo || newBof != bof || newEof != eof;
    recNo = row;
    bof = newBof;
    eof = newEof;
    if (changed) emit ds->currentChanged(recNo);
}

void TDataSet::Impl::MoveBy(int distance) {
    RequireActive();
    UpdateRecord();
    const bool finished = Editing();
    int target;
    if (finished) {
        // recNo still counts the pending row here; Finish turns the sum into a stored number.
        target = Finish(recNo + distance);
    } else if (distance == 1 || distance == -1) {
        const int next = Neighbour(distance);
        // No neighbour becomes a number just outside the rows, so the branches below stop on the
        // end row and set its flag.
        target = next >= 0 ? next : distance > 0 ? StoredCount() : -1;
    } else {
        target = recNo + distance;
    }
    // An empty store also comes this way: MoveTo changes row 0 to -1 and sets both flags.
    if (target < 0)
        MoveTo(0, 1, 0, finished);
    else if (target >= StoredCount())
        MoveTo(StoredCount() - 1, 0, 1, finished);
    else
        MoveTo(target, 0, 0, finished);
}

int TDataSet::Impl::Neighbour(int step) {
    // Fetching the neighbour may find rows gone before the current one, which moves it; the step is
    // then taken again from where it went.
    for (;;) {
        const int from = recNo;
        const int target = from + step;
        if (from < 0 || target < 0 || target >= StoredCount()) return -1;
        const Row* row = StoredRow(target);
        // If the current row is 5 and fetching 6 finds two earlier rows gone, recNo is now 3, and
        // the next pass tries 4.
        if (recNo == from) return row ? target : -1;
    }
}

// For changes of state alone. Methods that also change rows set state directly, so that
// stateChanged follows their row signals.
void TDataSet::Impl::SetState(TDataSetState next) {
    if (state == next) return;
    state = next;
    emit ds->stateChanged();
}

// before is a stored number; one outside the rows makes the insert an append.
void TDataSet::Impl::BeginPending(int before, bool atEnd) {
    const int stored = StoredCount();
    insertAtEnd = atEnd || before < 0 || before >= stored;
    // Kept for an append too, since CancelPending returns to this row.
    recBeforeInsert = stored == 0 ? -1 : std::clamp(before, 0, stored - 1);
    buffer.assign(fields.size(), QVariant());
    ClearChanges();
    state = TDataSetState::dsInsert;
    // PendingAt relies on insertAtEnd and recBeforeInsert, so both are set first.
    recNo = PendingAt();
    bof = eof = false;
    emit ds->rowsInserted(recNo, 1);
    emit ds->stateChanged();
    emit ds->currentChanged(recNo);
}

TDataSet::Impl::Placed TDataSet::Impl::PostPending() {
    const int pending = PendingAt();
    // If this throws, nothing below runs, and the row stays pending with its values and typed
    // state.
    const Placed placed = InsertStored(buffer, assigned);
    buffer.assign(fields.size(), QVariant());
    ClearChanges();
    state = TDataSetState::dsBrowse;
    insertAtEnd = false;
    recNo = placed.row;
    // When no row was added, the pending row simply disappears from view. Otherwise it moves:
    // shown at 7 and stored at 3, it is told as rowMoved(7, 3).
    if (!placed.added) {
        emit ds->rowsRemoved(pending, 1);
    } else if (placed.row != pending) {
        emit ds->rowMoved(pending, placed.row);
    }
    emit ds->recordChanged(placed.row);
    emit ds->stateChanged();
    emit ds->postEnded();
    return placed;
}

int TDataSet::Impl::PostEdited() {
    const int old = recNo;
    int row = old;
    try {
        // A failure other than ERowChanged passes through with the edit still open and its buffer
        // kept.
        row = UpdateStored(old, original, buffer, assigned);
    } catch (const ERowChanged&) {
        // The user's change was meant for a row that is not there any more: it goes, and the row
        // shows what is stored (the store has dropped a row that is gone, which ended the edit).
        if (state == TDataSetState::dsEdit) CancelEdited();
        emit ds->postEnded();
        throw;
    }
    ClearChanges();
    state = TDataSetState::dsBrowse;
    // A changed key may have given the row another number.
    recNo = row;
    if (row != old) emit ds->rowMoved(old, row);
    emit ds->recordChanged(row);
    emit ds->stateChanged();
    emit ds->postEnded();
    return row;
}

void TDataSet::Impl::CancelPending() {
    // Taken before insertAtEnd is cleared, or a dropped append would be reported at the wrong row.
    const int pending = PendingAt();
    state = TDataSetState::dsBrowse;
    insertAtEnd = false;
    buffer.assign(fields.size(), QVariant());
    ClearChanges();
    const int stored = StoredCount();
    // Neither currentChanged nor the Bof and Eof flags are handled here; that is left to the
    // callers.
    recNo = stored == 0 ? -1 : std::clamp(recBeforeInsert, 0, stored - 1);
    emit ds->rowsRemoved(pending, 1);
    emit ds->stateChanged();
}

// buffer keeps the dropped values, but it is read only while editing, so recordChanged makes views
// show the stored row again.
void TDataSet::Impl::CancelEdited() {
    state = TDataSetState::dsBrowse;
    ClearChanges();
    emit ds->recordChanged(recNo);
    emit ds->stateChanged();
}

void TDataSet::Impl::StoredRowsRemoved(int first, int count) {
    // Delete compares this count around its read to notice that rows changed under it.
    ++storeChanges;
    const int old = recNo;
    if (state == TDataSetState::dsInsert) {
        // The store reports its changes in turn, with its count already final: an append's row is
        // after all of them.
        const int pending = insertAtEnd ? std::numeric_limits<int>::max() : recBeforeInsert;
        // With recBeforeInsert 5, losing rows 1 and 2 makes it 3, and losing rows 4 to 6 makes it
        // 4, the row that slid in there.
        if (recBeforeInsert >= first + count)
            recBeforeInsert -= count;
        else if (recBeforeInsert >= first)
            recBeforeInsert = first;
        recNo = PendingAt();
        // Stored rows before the pending one have the same visible number, those from its place on
        // are shown one lower. With it at 2, stored row 2 is visible row 3.
        if (first + count <= pending)
            emit ds->rowsRemoved(first, count);
        else if (first >= pending)
            emit ds->rowsRemoved(first + 1, count);
        else
            emit ds->dataSetChanged();  // the rows gone lay on both sides of the pending row
        if (recNo != old) emit ds->currentChanged(recNo);
        return;
    }
    bool editLost = false;
    if (recNo >= first + count) {
        recNo -= count;
    } else if (recNo >= first) {
        if (state == TDataSetState::dsEdit) {
            state = TDataSetState::dsBrowse;
            // Remembered so that stateChanged is emitted after rowsRemoved. PostEdited sees the
            // changed state and does not cancel again.
            editLost = true;
        }
        const int stored = StoredCount();
        // The row that slid into the gap becomes current, or the last one when the gap was at the
        // end.
        recNo = stored == 0 ? -1 : std::min(first, stored - 1);
    }
    if (recBeforeInsert >= first + count)
        recBeforeInsert -= count;
    else if (recBeforeInsert >= first)
        recBeforeInsert = first;
    emit ds->rowsRemoved(first, count);
    if (editLost) emit ds->stateChanged();
    if (recNo != old) emit ds->currentChanged(recNo);
}

void TDataSet::Impl::StoredRowsInserted(int first, int count) {
    ++storeChanges;
    const int old = recNo;
    if (state == TDataSetState::dsInsert) {
        // Rows found at the pending row's place are shown above it, so it stays on the row it was
        // inserted before.
        const int pending = insertAtEnd ? std::numeric_limits<int>::max() : recBeforeInsert;
        // Moves along for an append as well, so that a cancel still returns to the same row.
        if (recBeforeInsert >= first) recBeforeInsert += count;
        recNo = PendingAt();
        emit ds->rowsInserted(first <= pending ? first : first + 1, count);
        if (recNo != old) emit ds->currentChanged(recNo);
        return;
    }
    // The same row stays current under its new number; an empty data set that gains rows starts at
    // row 0.
    if (recNo >= first)
        recNo += count;
    else if (recNo < 0)
        recNo = 0;
    if (recBeforeInsert >= first) recBeforeInsert += count;
    emit ds->rowsInserted(first, count);
    if (recNo != old) emit ds->currentChanged(recNo);
}

void TDataSet::Impl::StoredRowsReplaced(int current, int beforeInsert) {
    ++storeChanges;
    recBeforeInsert = beforeInsert;
    // The store supplies both numbers. During an insert the pending row stays current and current
    // is not used.
    recNo = state == TDataSetState::dsInsert ? PendingAt() : current;
    emit ds->dataSetChanged();
    emit ds->currentChanged(recNo);
}

// The edited row comes from buffer, others from the store. Reading with settle may drop rows and
// emit signals, which a painting view must not cause.
const QVariant* TDataSet::Impl::VisibleValue(int row, int field, bool settle) {
    if (!active || field < 0 || field >= static_cast<int>(fields.size())) return nullptr;
    if (Editing() && row == recNo) return &buffer[field];
    const int stored = StoredIndex(row);
    const Row* values = stored < 0 ? nullptr : settle ? StoredRow(stored) : ShownRow(stored);
    return values ? &(*values)[field] : nullptr;
}

// row is a stored number here, without the pending row; a row that is gone gives an invalid
// QVariant, not an error.
QVariant TDataSet::Impl::WholeValue(int row, int field) {
    const Row* values = ShownRow(row);
    return values ? (*values)[field] : QVariant();
}

QString TDataSet::Impl::Text(int row, int field, bool whole, bool settle) {
    // Text still being typed is returned in full, even where a stored value would be cut.
    if (active && Editing() && row == recNo && field >= 0 && field < static_cast<int>(typed.size()) &&
        typed[field])
        return *typed[field];
    const QVariant* value = VisibleValue(row, field, settle);
    if (!value) return QString();
    const TFieldType type = fields[field]->DataType();
    if (whole) {
        const int stored = StoredIndex(row);
        // Only a CutValue in a stored row needs the second read through WholeValue.
        if (value->metaType() != QMetaType::fromType<CutValue>() || stored < 0)
            return DisplayValue(type, *value);
        return DisplayValue(type, WholeValue(stored, field));
    }
    QString text = DisplayValue(type, *value);
    // A text of exactly kShownCharacters stays as it is; a longer one ends up one character over
    // that, with the ellipsis.
    if (text.size() > kShownCharacters) {
        text.truncate(kShownCharacters);
        text += QStringLiteral("…");
    }
    return text;
}
