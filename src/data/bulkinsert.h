#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

// Many rows written through prepared INSERTs on one connection in one write transaction, for
// loading a journal in bulk, where a transaction per row would take hours. Nothing reaches the
// file unless Commit returns.
class TBulkInsert {
public:
    explicit TBulkInsert(const QString& connectionString);  // connects and begins the transaction
    ~TBulkInsert();                                         // rolls back what was not committed
    TBulkInsert(const TBulkInsert&) = delete;
    TBulkInsert& operator=(const TBulkInsert&) = delete;

    // Prepares the INSERT of `columns` into `table`; returns the target for Insert.
    int AddTarget(const QString& table, const QStringList& columns);
    // One row, its values (null, qlonglong, double or QString) in the order of the target's columns.
    void Insert(int target, const std::vector<QVariant>& values);
    void Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
