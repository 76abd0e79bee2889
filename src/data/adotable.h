#pragma once

#include <QString>

#include "data/dataset.h"
#include "data/field.h"

// A journal table opened by name as a keyset cursor: opening reads row ids only, rows are
// fetched in pages on demand and cached within a bound.
class TADOTable : public TDataSet {
    Q_OBJECT
public:
    explicit TADOTable(QObject* parent = nullptr);
    const QString& ConnectionString() const;
    void SetConnectionString(const QString& value);
    const QString& TableName() const;
    void SetTableName(const QString& value);
    // The kind of a column whatever the file declares, as the form resource's field definitions fix
    // it: a date column that another program declared TEXT still shows and takes dates.
    void SetFieldKind(const QString& column, TFieldType type);
    // Whether the table was meant to be open but its last opening failed: it opens at its next use.
    bool OpenFailed() const;
    // Waits until the journal may be written (at most the lock timeout) and writes nothing; throws
    // EDatabaseError when another program holds it. A recording asks first, so a locked journal
    // costs it no pending row and the grid no reads.
    void CheckWritable();
    // Post, then Refresh as of the post's commit: an engine that tells the data version with the
    // commit's answer is asked nothing more for the refresh.
    void PostAndRefresh();

private:
    struct Store;
};
