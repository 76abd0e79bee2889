#pragma once

#include <QObject>

class TDataSet;

// Links a data set to the controls that show it.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);

signals:
    void dataSetReplaced();  // a different data set (or none) now stands behind this source

private:
    TDataSet* dataSet_ = nullptr;
};
