/*
 * Implements the public side of a data set over Impl: it checks the state, ends a running edit and
 * turns what the store returns into a current row, Bof and Eof flags and signals. Open builds the
 * fields from the store's columns, and Close drops them. Moves, inserts and refreshes go through
 * Impl's Finish, which posts or drops the edited row and tells where the wanted row is afterwards.
 */
#include "data/dataset.h"

#include <algorithm>

#include "data/dataerrors.h"
#include "data/datasetimpl.h"
#include "data/field.h"

TDataSet::TDataSet(QObject* parent, std::unique_ptr<Impl> impl) : QObject(parent), d_(std::move(impl)) {}

TDataSet::~TDataSet() = default;

std::unique_ptr<TField> TDataSet::NewField(TDataSet* owner, const QString& name, TFieldType type, int index) {
    return std::unique_ptr<TField>(new TField(owner, name, type, index));
}

bool TDataSet::Active() const {
    return d_->active;
}

void TDataSet::Open() {
    if (d_->active) return;
    // Called before anything is changed, so a throw leaves the data set closed.
    const std::vector<ColumnInfo> columns = d_->OpenStore();
    d_->fields.clear();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        d_->fields.push_back(NewField(this, columns[i].name, columns[i].type, i));
    d_->buffer.assign(columns.size(), QVariant());
    // Sizes its lists from fields, so it must follow the loop above.
    d_->ClearChanges();
    d_->active = true;
    d_->state = TDataSetState::dsBrowse;
    d_->recNo = d_->StoredCount() > 0 ? 0 : -1;
    d_->bof = true;
    d_->eof = d_->StoredCount() == 0;
    emit activeChanged();
    emit stateChanged();
    emit currentChanged(d_->recNo);
}

void TDataSet::Close() {
    if (!d_->active) return;
    d_->CloseStore();
    d_->active = false;
    d_->state = TDataSetState::dsInactive;
    d_->recNo = -1;
    d_->bof = d_->eof = true;
    d_->buffer.clear();
    d_->assigned.clear();
    d_->typed.clear();
    // Gone before anyone hears of the close, so a view rebuilding on activeChanged finds no fields.
    d_->fields.clear();
    emit activeChanged();
    emit stateChanged();
}

TDataSetState TDataSet::State() const {
    return d_->state;
}
bool TDataSet::CanModify() const {
    return d_->Modifiable();
}

int TDataSet::FieldCount() const {
    return static_cast<int>(d_->fields.size());
}

TField* TDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount()) return nullptr;
    return d_->fields[index].get();
}

TField* TDataSet::FindField(const QString& name) const {
    // When a result has two columns of the same name, the first one is found.
    for (const auto& field : d_->fields)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0) return field.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
    if (!d_->active)
        throw EDatabaseError(QStringLiteral("Поле «%1» недоступно: %2.").arg(name, d_->NotOpen()));
    if (TField* field = FindField(name)) return field;
    throw EDatabaseError(QStringLiteral("%1: нет поля «%2».").arg(Capitalized(d_->Subject()), name));
}

int TDataSet::RecordCount() const {
    return d_->active ? d_->VisibleCount() : 0;
}
int TDataSet::RecNo() const {
    return d_->active ? d_->recNo : -1;
}

void TDataSet::SetRecNo(int row) {
    d_->RequireActive();
    // Pointing at the row being edited keeps the edit open.
    if (d_->Editing() && row == d_->recNo) return;
    d_->UpdateRecord();
    const bool finished = d_->Editing();
    // The finished row may have changed place, so the target is replaced by its number after the
    // post.
    if (finished) row = d_->Finish(row);
    d_->MoveTo(row, 0, 0, finished);
}

void TDataSet::First() {
    d_->RequireActive();
    // The returned row is ignored, since the goal is row 0 wherever the finished row went.
    d_->Finish(0);
    d_->MoveTo(0, 1, 0, true);
}

void TDataSet::Last() {
    d_->RequireActive();
    d_->Finish(0);
    // Counted after Finish, so a row just posted is included.
    d_->MoveTo(d_->StoredCount() - 1, 0, 1, true);
}

void TDataSet::Next() {
    d_->MoveBy(1);
}

void TDataSet::Prior() {
    d_->MoveBy(-1);
}

void TDataSet::MoveBy(int distance) {
    d_->MoveBy(distance);
}

bool TDataSet::Bof() const {
    // A closed data set is at both ends, so a loop running until Eof stops at once.
    return !d_->active || d_->bof;
}
bool TDataSet::Eof() const {
    return !d_->active || d_->eof;
}

QString TDataSet::DisplayText(int row, int fieldIndex) const {
    // The flags are whole and settle. With settle the row is read by StoredRow, without it by
    // ShownRow.
    return d_->Text(row, fieldIndex, false, true);
}

QString TDataSet::EditText(int row, int fieldIndex) const {
    return d_->Text(row, fieldIndex, true, true);
}

QString TDataSet::ViewText(int row, int fieldIndex, bool whole) const {
    return d_->Text(row, fieldIndex, whole, false);
}

bool TDataSet::IsPendingRow(int row) const {
    return d_->active && d_->state == TDataSetState::dsInsert && row == d_->PendingAt();
}

void TDataSet::Append() {
    d_->RequireActive();
    d_->RequireModifiable();
    // Gives the stored number of the current row, or of the pending row just posted, to which
    // Cancel returns.
    const int current = d_->Finish(d_->recNo);
    d_->BeginPending(current, true);
}

void TDataSet::Insert() {
    d_->RequireActive();
    d_->RequireModifiable();
    d_->UpdateRecord();
    // From a pending row, the new one goes where that one was shown.
    const int at = d_->state == TDataSetState::dsInsert ? d_->recNo + 1 : d_->recNo;
    // With a pending row shown at 2, at is 3. Finish makes that stored row 2, or 3 when the posted
    // row landed at or before it, so the new row again stands above the same neighbour.
    const int current = d_->Finish(at);
    d_->BeginPending(current, false);
}

void TDataSet::Edit() {
    d_->RequireActive();
    d_->RequireModifiable();
    if (d_->Editing()) return;
    // There is no row to edit, so the edit becomes an append.
    if (d_->StoredCount() == 0) {
        Append();
        return;
    }
    const Row* row = d_->StoredRow(d_->recNo);
    if (!row)
        throw EDatabaseError(QStringLiteral("%1: строка не найдена, её удалила другая программа.")
                                 .arg(Capitalized(d_->Subject())));
    d_->buffer = *row;
    // Stays untouched while buffer takes the edits; PostEdited hands both to UpdateStored.
    d_->original = *row;
    d_->ClearChanges();
    d_->SetState(TDataSetState::dsEdit);
}

void TDataSet::Post() {
    d_->RequireActive();
    d_->RequireModifiable();
    d_->UpdateRecord();
    const int old = d_->recNo;
    // An explicit Post stores a pending row even when nothing was entered, while Finish drops such
    // a row.
    if (d_->state == TDataSetState::dsInsert) {
        d_->PostPending();
    } else if (d_->state == TDataSetState::dsEdit) {
        // An edit without changes ends without a write to the store.
        if (Modified())
            d_->PostEdited();
        else
            d_->CancelEdited();
    } else {
        throw EDatabaseError(
            QStringLiteral("Записывать нечего: %1 не в режиме правки или добавления.").arg(d_->Subject()));
    }
    // The number differs when key order put the row elsewhere.
    if (d_->recNo != old) emit currentChanged(d_->recNo);
}

void TDataSet::Cancel() {
    if (!d_->active) return;
    if (d_->state == TDataSetState::dsInsert) {
        d_->CancelPending();
        d_->bof = d_->eof = d_->StoredCount() == 0;
        emit currentChanged(d_->recNo);
    } else if (d_->state == TDataSetState::dsEdit) {
        d_->CancelEdited();
    }
}

void TDataSet::Delete() {
    d_->RequireActive();
    d_->RequireModifiable();
    // A pending row is not stored yet, so deleting it only drops it.
    if (d_->state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    // Changes made to the row are dropped, not posted, before it is deleted.
    Cancel();
    // Rows that a view found gone go first, so that the row read below is the one the user chose.
    d_->SettleStore();
    if (d_->recNo < 0)
        throw EDatabaseError(QStringLiteral("Удалять нечего: %1 не содержит строк.").arg(d_->Subject()));
    const int row = d_->recNo;
    // What the grid shows is the cached row; reading it anew may find rows deleted elsewhere, and
    // the row at this place may not be the one the user chose then.
    const int changes = d_->storeChanges;
    const Row* shown = d_->StoredRow(row);
    if (!shown || d_->storeChanges != changes)
        throw EDatabaseError(QStringLiteral("Строка не удалена: %1 изменена другой программой, таблица "
                                            "показывает её строки заново. Выберите строку ещё раз.")
                                 .arg(d_->Subject()));
    // A copy, because shown points to a row held by the store, which the deletion changes.
    const Row seen = *shown;
    d_->DeleteStored(row, seen);
    const int stored = d_->StoredCount();
    // The next row slides into the freed number. After the last of 5 rows goes, row is 4 and
    // stored is 4, so recNo becomes 3.
    d_->recNo = stored == 0 ? -1 : std::min(row, stored - 1);
    d_->bof = d_->eof = stored == 0;
    emit rowsRemoved(row, 1);
    emit currentChanged(d_->recNo);
}

void TDataSet::Refresh() {
    d_->RequireActive();
    d_->UpdateRecord();
    const bool finished = d_->Editing();
    const int old = d_->recNo;
    // Finish leaves recNo on the finished row, so its result is not needed.
    d_->Finish(d_->recNo);
    d_->RefreshStore();
    const int stored = d_->StoredCount();
    // The store may have moved recNo during the refresh, so it is read again and kept within the
    // rows left.
    const int row = stored == 0 ? -1 : std::clamp(d_->recNo, 0, stored - 1);
    if (finished || row != old || row != d_->recNo) {
        d_->recNo = row;
        emit currentChanged(row);
    }
}

void TDataSet::UpdateRecord() {
    d_->UpdateRecord();
}

bool TDataSet::Modified() const {
    const auto& typed = d_->typed;
    // Text typed but not yet converted counts as a change as well, so it is not dropped as an
    // empty edit.
    return d_->Editing() &&
           (std::find(d_->assigned.begin(), d_->assigned.end(), true) != d_->assigned.end() ||
            std::any_of(typed.begin(), typed.end(), [](const auto& t) { return t.has_value(); }));
}
