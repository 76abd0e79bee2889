/*
 * A new source, its replaced data set and its end all lead to Follow, which tells the owner.
 */
#include "ui/datalink.h"
#include "data/dataset.h"
#include "data/datasource.h"

#include <utility>

TDataLink::TDataLink(QObject* owner, std::function<void()> dataSetReplaced)
    : owner_(owner), replaced_(std::move(dataSetReplaced)) {}

TDataLink::~TDataLink() {
    // The lambdas capture this, and owner_, their context, may outlive the link.
    QObject::disconnect(sourceReplaced_);
    QObject::disconnect(sourceDestroyed_);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == source_) return;
    QObject::disconnect(sourceReplaced_);
    QObject::disconnect(sourceDestroyed_);
    source_ = source;
    if (source) {
        sourceReplaced_ =
            QObject::connect(source, &TDataSource::dataSetReplaced, owner_, [this] { Follow(); });
        sourceDestroyed_ = QObject::connect(source, &QObject::destroyed, owner_, [this] { Follow(); });
    }
    Follow();
}

void TDataLink::Follow() {
    TDataSet* next = source_ ? source_->DataSet() : nullptr;
    // Drops the owner's own connections too, so replaced_ must connect again even to the same data
    // set.
    if (dataSet_) QObject::disconnect(dataSet_, nullptr, owner_, nullptr);
    dataSet_ = next;
    replaced_();
}
