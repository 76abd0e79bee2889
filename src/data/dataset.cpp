#include "data/dataset.h"

#include <algorithm>
#include <limits>

#include "data/dataerrors.h"
#include "data/datasetimpl.h"
#include "data/datasource.h"
#include "data/field.h"

namespace {

QString Capitalized(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

// ---- TField

bool TField::IsNull() const {
    const QVariant* value = owner_->d_->CurrentValue(index_);
    return !value || value->isNull();
}

QString TField::AsString() const {
    const QVariant* value = owner_->d_->CurrentValue(index_);
    return value ? DisplayValue(type_, *value) : QString();
}

void TField::SetAsString(const QString& text) {
    TDataSet::Impl& d = *owner_->d_;
    d.RequireActive();
    d.RequireModifiable();
    // Converted before anything moves, so a text that fails leaves row and state as they were.
    QVariant value = ValueFromText(type_, text, name_);
    if (!d.Editing()) owner_->Edit();
    d.buffer[index_] = std::move(value);
    d.assigned[index_] = true;
    emit owner_->recordChanged(d.recNo);
}

void TField::SetTypedText(const QString& text) {
    TDataSet::Impl& d = *owner_->d_;
    d.RequireActive();
    d.RequireModifiable();
    if (!d.Editing()) owner_->Edit();
    d.typed[index_] = text;
}

bool TField::HasTypedText() const {
    const TDataSet::Impl& d = *owner_->d_;
    return d.Editing() && index_ < static_cast<int>(d.typed.size()) && d.typed[index_].has_value();
}

int TField::AsInteger() const {
    const QVariant* value = owner_->d_->CurrentValue(index_);
    return value ? IntegerValue(*value, name_) : 0;
}

qint64 TField::AsLargeInt() const {
    const QVariant* value = owner_->d_->CurrentValue(index_);
    return value ? LargeIntValue(*value, name_) : 0;
}

// ---- TDataSet::Impl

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
        if (!typed[f]) continue;
        QVariant value;
        try {
            value = ValueFromText(fields[f]->DataType(), *typed[f], fields[f]->FieldName());
        } catch (...) {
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

void TDataSet::Impl::ClearChanges() {
    assigned.assign(fields.size(), false);
    typed.assign(fields.size(), std::nullopt);
}

int TDataSet::Impl::Finish(int target) {
    UpdateRecord();
    if (state == TDataSetState::dsInsert) {
        const int pending = PendingAt();
        if (target == pending) {
            if (ds->Modified()) return PostPending().row;
            CancelPending();
            return recNo;
        }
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
            if (old < target) --target;
            if (moved <= target) ++target;
        }
    }
    return target;
}

int TDataSet::Impl::PendingAt() const {
    const int stored = StoredCount();
    return insertAtEnd ? stored : std::clamp(recBeforeInsert, 0, stored);
}

int TDataSet::Impl::StoredIndex(int row) const {
    if (state != TDataSetState::dsInsert) return row;
    const int pending = PendingAt();
    return row < pending ? row : row == pending ? -1 : row - 1;
}

const QVariant* TDataSet::Impl::CurrentValue(int field) {
    if (!active || field < 0 || field >= static_cast<int>(fields.size())) return nullptr;
    if (Editing()) return &buffer[field];
    if (recNo < 0) return nullptr;
    const Row* row = StoredRow(recNo);
    return row ? &(*row)[field] : nullptr;
}

void TDataSet::Impl::MoveTo(int row, int bofAt, int eofAt, bool announce) {
    if (Editing()) {
        row = Finish(row);
        announce = true;
    }
    int count = StoredCount();
    row = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    // Fetching the target may find rows gone; settle on a row that is really there.
    while (row >= 0 && !StoredRow(row)) {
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
        target = Finish(recNo + distance);
    } else if (distance == 1 || distance == -1) {
        const int next = Neighbour(distance);
        target = next >= 0 ? next : distance > 0 ? StoredCount() : -1;
    } else {
        target = recNo + distance;
    }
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
        if (recNo == from) return row ? target : -1;
    }
}

void TDataSet::Impl::SetState(TDataSetState next) {
    if (state == next) return;
    state = next;
    emit ds->stateChanged();
}

void TDataSet::Impl::BeginPending(int before, bool atEnd) {
    const int stored = StoredCount();
    insertAtEnd = atEnd || before < 0 || before >= stored;
    recBeforeInsert = stored == 0 ? -1 : std::clamp(before, 0, stored - 1);
    buffer.assign(fields.size(), QVariant());
    ClearChanges();
    state = TDataSetState::dsInsert;
    recNo = PendingAt();
    bof = eof = false;
    emit ds->rowsInserted(recNo, 1);
    emit ds->stateChanged();
    emit ds->currentChanged(recNo);
}

TDataSet::Impl::Placed TDataSet::Impl::PostPending() {
    const int pending = PendingAt();
    const Placed placed = InsertStored(buffer, assigned);
    buffer.assign(fields.size(), QVariant());
    ClearChanges();
    state = TDataSetState::dsBrowse;
    insertAtEnd = false;
    recNo = placed.row;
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
    recNo = row;
    if (row != old) emit ds->rowMoved(old, row);
    emit ds->recordChanged(row);
    emit ds->stateChanged();
    emit ds->postEnded();
    return row;
}

void TDataSet::Impl::CancelPending() {
    const int pending = PendingAt();
    state = TDataSetState::dsBrowse;
    insertAtEnd = false;
    buffer.assign(fields.size(), QVariant());
    ClearChanges();
    const int stored = StoredCount();
    recNo = stored == 0 ? -1 : std::clamp(recBeforeInsert, 0, stored - 1);
    emit ds->rowsRemoved(pending, 1);
    emit ds->stateChanged();
}

void TDataSet::Impl::CancelEdited() {
    state = TDataSetState::dsBrowse;
    ClearChanges();
    emit ds->recordChanged(recNo);
    emit ds->stateChanged();
}

void TDataSet::Impl::StoredRowsRemoved(int first, int count) {
    ++storeChanges;
    const int old = recNo;
    if (state == TDataSetState::dsInsert) {
        // The store reports its changes in turn, with its count already final: an append's row is
        // after all of them.
        const int pending = insertAtEnd ? std::numeric_limits<int>::max() : recBeforeInsert;
        if (recBeforeInsert >= first + count)
            recBeforeInsert -= count;
        else if (recBeforeInsert >= first)
            recBeforeInsert = first;
        recNo = PendingAt();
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
            editLost = true;
        }
        const int stored = StoredCount();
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
        if (recBeforeInsert >= first) recBeforeInsert += count;
        recNo = PendingAt();
        emit ds->rowsInserted(first <= pending ? first : first + 1, count);
        if (recNo != old) emit ds->currentChanged(recNo);
        return;
    }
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
    recNo = state == TDataSetState::dsInsert ? PendingAt() : current;
    emit ds->dataSetChanged();
    emit ds->currentChanged(recNo);
}

// ---- TDataSet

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
    const std::vector<ColumnInfo> columns = d_->OpenStore();
    d_->fields.clear();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        d_->fields.push_back(NewField(this, columns[i].name, columns[i].type, i));
    d_->buffer.assign(columns.size(), QVariant());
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
    if (d_->Editing() && row == d_->recNo) return;
    d_->UpdateRecord();
    const bool finished = d_->Editing();
    if (finished) row = d_->Finish(row);
    d_->MoveTo(row, 0, 0, finished);
}

void TDataSet::First() {
    d_->RequireActive();
    d_->Finish(0);
    d_->MoveTo(0, 1, 0, true);
}

void TDataSet::Last() {
    d_->RequireActive();
    d_->Finish(0);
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
    return !d_->active || d_->bof;
}
bool TDataSet::Eof() const {
    return !d_->active || d_->eof;
}

const QVariant* TDataSet::Impl::VisibleValue(int row, int field, bool settle) {
    if (!active || field < 0 || field >= static_cast<int>(fields.size())) return nullptr;
    if (Editing() && row == recNo) return &buffer[field];
    const int stored = StoredIndex(row);
    const Row* values = stored < 0 ? nullptr : settle ? StoredRow(stored) : ShownRow(stored);
    return values ? &(*values)[field] : nullptr;
}

QVariant TDataSet::Impl::WholeValue(int row, int field) {
    const Row* values = ShownRow(row);
    return values ? (*values)[field] : QVariant();
}

QString TDataSet::Impl::Text(int row, int field, bool whole, bool settle) {
    if (active && Editing() && row == recNo && field >= 0 && field < static_cast<int>(typed.size()) &&
        typed[field])
        return *typed[field];
    const QVariant* value = VisibleValue(row, field, settle);
    if (!value) return QString();
    const TFieldType type = fields[field]->DataType();
    if (whole) {
        const int stored = StoredIndex(row);
        if (value->metaType() != QMetaType::fromType<CutValue>() || stored < 0)
            return DisplayValue(type, *value);
        return DisplayValue(type, WholeValue(stored, field));
    }
    QString text = DisplayValue(type, *value);
    if (text.size() > kShownCharacters) {
        text.truncate(kShownCharacters);
        text += QStringLiteral("…");
    }
    return text;
}

QString TDataSet::DisplayText(int row, int fieldIndex) const {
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
    const int current = d_->Finish(d_->recNo);
    d_->BeginPending(current, true);
}

void TDataSet::Insert() {
    d_->RequireActive();
    d_->RequireModifiable();
    d_->UpdateRecord();
    // From a pending row, the new one goes where that one was shown.
    const int at = d_->state == TDataSetState::dsInsert ? d_->recNo + 1 : d_->recNo;
    const int current = d_->Finish(at);
    d_->BeginPending(current, false);
}

void TDataSet::Edit() {
    d_->RequireActive();
    d_->RequireModifiable();
    if (d_->Editing()) return;
    if (d_->StoredCount() == 0) {
        Append();
        return;
    }
    const Row* row = d_->StoredRow(d_->recNo);
    if (!row)
        throw EDatabaseError(QStringLiteral("%1: строка не найдена, её удалила другая программа.")
                                 .arg(Capitalized(d_->Subject())));
    d_->buffer = *row;
    d_->original = *row;
    d_->ClearChanges();
    d_->SetState(TDataSetState::dsEdit);
}

void TDataSet::Post() {
    d_->RequireActive();
    d_->RequireModifiable();
    d_->UpdateRecord();
    const int old = d_->recNo;
    if (d_->state == TDataSetState::dsInsert) {
        d_->PostPending();
    } else if (d_->state == TDataSetState::dsEdit) {
        if (Modified())
            d_->PostEdited();
        else
            d_->CancelEdited();
    } else {
        throw EDatabaseError(
            QStringLiteral("Записывать нечего: %1 не в режиме правки или добавления.").arg(d_->Subject()));
    }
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
    if (d_->state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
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
    const Row seen = *shown;
    d_->DeleteStored(row, seen);
    const int stored = d_->StoredCount();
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
    d_->Finish(d_->recNo);
    d_->RefreshStore();
    const int stored = d_->StoredCount();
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
    return d_->Editing() &&
           (std::find(d_->assigned.begin(), d_->assigned.end(), true) != d_->assigned.end() ||
            std::any_of(typed.begin(), typed.end(), [](const auto& t) { return t.has_value(); }));
}

// ---- TDataSource

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) disconnect(dataSet_, &QObject::destroyed, this, nullptr);
    dataSet_ = dataSet;
    if (dataSet_)
        connect(dataSet_, &QObject::destroyed, this, [this] {
            dataSet_ = nullptr;
            emit dataSetReplaced();
        });
    emit dataSetReplaced();
}
