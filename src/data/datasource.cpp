/*
 * Keeps a non-owning data set pointer and signals its replacement or destruction.
 */
#include "data/datasource.h"

#include "data/dataset.h"

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // Otherwise the old set's destruction would clear the new link.
    if (dataSet_) disconnect(dataSet_, &QObject::destroyed, this, nullptr);
    dataSet_ = dataSet;
    if (dataSet_)
        connect(dataSet_, &QObject::destroyed, this, [this] {
            dataSet_ = nullptr;
            emit dataSetReplaced();
        });
    emit dataSetReplaced();
}
