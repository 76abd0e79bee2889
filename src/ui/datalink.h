#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

#include "data/dataset.h"
#include "data/datasource.h"

// Follows the data set behind a data source through source switches and the end of either; the
// owner hears of every change and connects to the new data set itself.
class TDataLink {
public:
    TDataLink(QObject* owner, std::function<void()> dataSetReplaced);
    ~TDataLink();
    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return dataSet_; }

private:
    void Follow();
    QObject* owner_;
    std::function<void()> replaced_;
    QPointer<TDataSource> source_;
    QPointer<TDataSet> dataSet_;
    QMetaObject::Connection sourceReplaced_;
    QMetaObject::Connection sourceDestroyed_;
};
