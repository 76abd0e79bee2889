/*
 * Reads one column through the data set's current row; writes require an open, modifiable set and
 * change its edit buffer or held typed text.
 */
#include "data/field.h"

#include "data/datasetimpl.h"

bool TField::IsNull() const {
    const QVariant* value = owner_->d_->CurrentValue(index_);
    // No current row counts as null too.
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
    // This leaves the buffer alone, so AsString gives the earlier value until UpdateRecord
    // converts the text.
    d.typed[index_] = text;
}

bool TField::HasTypedText() const {
    const TDataSet::Impl& d = *owner_->d_;
    // The size check keeps an index beyond `typed` from being read.
    return d.Editing() && index_ < static_cast<int>(d.typed.size()) && d.typed[index_].has_value();
}

int TField::AsInteger() const {
    const QVariant* value = owner_->d_->CurrentValue(index_);
    // No current row gives 0, as NULL does.
    return value ? IntegerValue(*value, name_) : 0;
}

qint64 TField::AsLargeInt() const {
    const QVariant* value = owner_->d_->CurrentValue(index_);
    return value ? LargeIntValue(*value, name_) : 0;
}
