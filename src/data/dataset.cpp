#include <algorithm>

#include "data/datasetimpl.h"
#include "data/db.h"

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
int TDataSet::Impl::UpdateStored(int, const Row&, const std::vector<bool>&) {
    ReadOnlyFails();
}
void TDataSet::Impl::DeleteStored(int) {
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

void TDataSet::Impl::FinishRow() {
    if (!Editing()) return;
    if (ds->Modified())
        ds->Post();
    else
        ds->Cancel();
}

const QVariant* TDataSet::Impl::CurrentValue(int field) {
    if (!active || field < 0 || field >= static_cast<int>(fields.size())) return nullptr;
    if (Editing()) return &buffer[field];
    if (recNo < 0) return nullptr;
    const Row* row = StoredRow(recNo);
    return row ? &(*row)[field] : nullptr;
}

void TDataSet::Impl::MoveTo(int row, int bofAt, int eofAt) {
    if (row == recNo && Editing()) return;
    FinishRow();
    int count = StoredCount();
    row = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    // Fetching the target may find rows gone; settle on a row that is really there.
    while (row >= 0 && !StoredRow(row)) {
        count = StoredCount();
        row = std::min(row, count - 1);
    }
    const bool empty = ds->RecordCount() == 0;
    const bool newBof = empty || bofAt == 1;
    const bool newEof = empty || eofAt == 1;
    const bool changed = row != recNo || newBof != bof || newEof != eof;
    recNo = row;
    bof = newBof;
    eof = newEof;
    if (changed) emit ds->currentChanged(recNo);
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

void TDataSet::Impl::StoredRowsRemoved(int first, int count) {
    const int old = recNo;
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
    const int old = recNo;
    if (recNo >= first)
        recNo += count;
    else if (recNo < 0)
        recNo = 0;
    if (recBeforeInsert >= first) recBeforeInsert += count;
    emit ds->rowsInserted(first, count);
    if (recNo != old) emit ds->currentChanged(recNo);
}

void TDataSet::Impl::StoredRowsReplaced(int current, int beforeInsert) {
    recNo = current;
    recBeforeInsert = beforeInsert;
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

void TDataSet::SetActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

void TDataSet::Open() {
    if (d_->active) return;
    const std::vector<ColumnInfo> columns = d_->OpenStore();
    d_->fields.clear();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        d_->fields.push_back(NewField(this, columns[i].name, columns[i].type, i));
    d_->buffer.assign(columns.size(), QVariant());
    d_->assigned.assign(columns.size(), false);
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
    d_->MoveTo(row);
}

void TDataSet::First() {
    d_->RequireActive();
    d_->MoveTo(0, 1);
}

void TDataSet::Last() {
    d_->RequireActive();
    d_->FinishRow();
    d_->MoveTo(d_->StoredCount() - 1, -1, 1);
}

void TDataSet::Next() {
    d_->RequireActive();
    d_->FinishRow();
    const int next = d_->Neighbour(1);
    if (next < 0)
        d_->MoveTo(d_->recNo, d_->bof ? 1 : -1, 1);
    else
        d_->MoveTo(next);
}

void TDataSet::Prior() {
    d_->RequireActive();
    d_->FinishRow();
    const int prior = d_->Neighbour(-1);
    if (prior < 0)
        d_->MoveTo(d_->recNo, 1, d_->eof ? 1 : -1);
    else
        d_->MoveTo(prior);
}

bool TDataSet::Bof() const {
    return !d_->active || d_->bof;
}
bool TDataSet::Eof() const {
    return !d_->active || d_->eof;
}

QString TDataSet::DisplayText(int row, int fieldIndex) const {
    if (!d_->active || fieldIndex < 0 || fieldIndex >= FieldCount()) return QString();
    const TFieldType type = d_->fields[fieldIndex]->DataType();
    if (d_->Editing() && row == d_->recNo) return DisplayValue(type, d_->buffer[fieldIndex]);
    const Row* values = row >= 0 ? d_->StoredRow(row) : nullptr;
    return values ? DisplayValue(type, (*values)[fieldIndex]) : QString();
}

bool TDataSet::IsPendingRow(int row) const {
    return d_->active && d_->state == TDataSetState::dsInsert && row == d_->StoredCount();
}

void TDataSet::Append() {
    d_->RequireActive();
    d_->RequireModifiable();
    d_->FinishRow();
    const int pending = d_->StoredCount();
    d_->recBeforeInsert = d_->recNo;
    d_->buffer.assign(d_->fields.size(), QVariant());
    d_->assigned.assign(d_->fields.size(), false);
    d_->state = TDataSetState::dsInsert;
    d_->recNo = pending;
    d_->bof = d_->eof = false;
    emit rowsInserted(pending, 1);
    emit stateChanged();
    emit currentChanged(pending);
}

void TDataSet::Insert() {
    Append();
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
    d_->assigned.assign(d_->fields.size(), false);
    d_->SetState(TDataSetState::dsEdit);
}

void TDataSet::Post() {
    d_->RequireActive();
    d_->RequireModifiable();
    if (d_->state == TDataSetState::dsInsert) {
        const int pending = d_->StoredCount();
        const Impl::Placed placed = d_->InsertStored(d_->buffer, d_->assigned);
        d_->buffer.assign(d_->fields.size(), QVariant());
        d_->assigned.assign(d_->fields.size(), false);
        d_->state = TDataSetState::dsBrowse;
        d_->recNo = placed.row;
        if (placed.added && placed.row == pending) {
            emit recordChanged(pending);
        } else if (!placed.added) {
            emit rowsRemoved(pending, 1);
            emit recordChanged(placed.row);
        } else {
            emit dataSetChanged();
        }
        emit stateChanged();
        if (placed.row != pending) emit currentChanged(placed.row);
    } else if (d_->state == TDataSetState::dsEdit) {
        const int old = d_->recNo;
        int row = old;
        if (Modified()) row = d_->UpdateStored(old, d_->buffer, d_->assigned);
        d_->assigned.assign(d_->fields.size(), false);
        d_->state = TDataSetState::dsBrowse;
        d_->recNo = row;
        if (row == old) {
            emit recordChanged(row);
        } else {
            emit dataSetChanged();
            emit currentChanged(row);
        }
        emit stateChanged();
    } else {
        throw EDatabaseError(
            QStringLiteral("Записывать нечего: %1 не в режиме правки или добавления.").arg(d_->Subject()));
    }
}

void TDataSet::Cancel() {
    if (!d_->active) return;
    if (d_->state == TDataSetState::dsInsert) {
        const int pending = d_->StoredCount();
        d_->state = TDataSetState::dsBrowse;
        d_->buffer.assign(d_->fields.size(), QVariant());
        d_->assigned.assign(d_->fields.size(), false);
        d_->recNo = pending == 0 ? -1 : std::clamp(d_->recBeforeInsert, 0, pending - 1);
        emit rowsRemoved(pending, 1);
        emit stateChanged();
        emit currentChanged(d_->recNo);
    } else if (d_->state == TDataSetState::dsEdit) {
        d_->state = TDataSetState::dsBrowse;
        d_->assigned.assign(d_->fields.size(), false);
        emit recordChanged(d_->recNo);
        emit stateChanged();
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
    if (d_->recNo < 0)
        throw EDatabaseError(QStringLiteral("Удалять нечего: %1 не содержит строк.").arg(d_->Subject()));
    const int row = d_->recNo;
    d_->DeleteStored(row);
    const int stored = d_->StoredCount();
    d_->recNo = stored == 0 ? -1 : std::min(row, stored - 1);
    d_->bof = d_->eof = stored == 0;
    emit rowsRemoved(row, 1);
    emit currentChanged(d_->recNo);
}

void TDataSet::Refresh() {
    d_->RequireActive();
    d_->FinishRow();
    d_->RefreshStore();
    const int stored = d_->StoredCount();
    const int row = stored == 0 ? -1 : std::clamp(d_->recNo, 0, stored - 1);
    if (row != d_->recNo) {
        d_->recNo = row;
        emit currentChanged(row);
    }
}

bool TDataSet::Modified() const {
    return d_->Editing() && std::find(d_->assigned.begin(), d_->assigned.end(), true) != d_->assigned.end();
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
