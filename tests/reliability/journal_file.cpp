/*
 * Reads a journal through SQLite's C interface for tests to compare with what they entered. One
 * connection, opened by the constructor and closed by the destructor, serves all queries, and each
 * query prepares, steps and finalizes a statement of its own. A failed open leaves the handle
 * null, so a caller checks IsOpen() before it queries. Rows and Count report an SQL error as a
 * test failure and still return, while IntegrityCheck puts the error into its result.
 */
#include "journal_file.h"

#include <gtest/gtest.h>

#include <QFile>

#include "app/journal.h"

namespace {

// Table and column names cannot be bound as parameters, so they are spliced in as quoted
// identifiers with inner quotes doubled: a"b becomes "a""b". The copy is needed because replace()
// changes the string it is called on.
QString Quoted(const QString& name) {
    return '"' + QString(name).replace('"', "\"\"") + '"';
}

}  // namespace

JournalFile::JournalFile(const QString& path) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails. It carries the error text,
        // so it is read first and closed afterwards.
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    // A lock held by another connection is waited for up to 10 seconds before a query fails as
    // busy.
    sqlite3_busy_timeout(db_, 10000);
}

JournalFile::~JournalFile() {
    sqlite3_close(db_);
}

// Each result row is one finding. An error while stepping is appended too, so a check that breaks
// off cannot pass for a plain "ok".
QString JournalFile::IntegrityCheck() {
    QStringList findings;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db_));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        findings << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    if (rc != SQLITE_DONE) findings << QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    return findings.join('\n');
}

std::vector<std::vector<QVariant>> JournalFile::Rows(const QString& table, const QStringList& columns) {
    QStringList quoted;
    for (const QString& c : columns) quoted << Quoted(c);
    const QByteArray sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(quoted.join(", "), Quoted(table), Quoted(kKeyColumn))
                               .toUtf8();
    std::vector<std::vector<QVariant>> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql.constData() << ": " << sqlite3_errmsg(db_);
        return rows;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<QVariant> row;
        for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
            // SQLite types each value, not the column, so the same column may give a number in one
            // row and text in the next.
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_NULL:
                    row.emplace_back();
                    break;
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<qlonglong>(sqlite3_column_int64(stmt, i)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(stmt, i));
                    break;
                default:
                    // Passing the byte count keeps text with an embedded zero character whole.
                    row.emplace_back(
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                          sqlite3_column_bytes(stmt, i)));
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql.constData() << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return rows;
}

// Returns -1 after an error, which keeps a failure apart from an empty table's 0. Finalizing is
// harmless when preparing failed, as the statement is then null.
qint64 JournalFile::Count(const QString& table) {
    const QByteArray sql = QStringLiteral("SELECT count(*) FROM %1").arg(Quoted(table)).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    qint64 count = -1;
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int64(stmt, 0);
    else
        ADD_FAILURE() << sql.constData() << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return count;
}

QStringList ReceiptColumns() {
    return {kGoodsColumn,        kArticleColumn,  kPriceColumn, kQuantityColumn,
            kReceiptSizesColumn, kSupplierColumn, kDateColumn};
}

// Without a supplier the date moves up to index 5; in a receipt it is at 6.
QStringList SaleColumns() {
    return {kGoodsColumn, kArticleColumn, kPriceColumn, kQuantityColumn, kSaleSizeColumn, kDateColumn};
}
