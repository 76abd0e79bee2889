/*
 * Writes rows into a journal over one connection, inside a single write transaction that runs from
 * construction to Commit. Each target is a prepared INSERT kept in a list, and the number handed
 * out is its index there. Insert binds and steps that statement for every row, so the SQL is
 * parsed once per target.
 */
#include "data/bulkinsert.h"

#include <sqlite3.h>

#include "data/fieldvalues.h"
#include "data/identifiers.h"
#include "data/journalconnection.h"

struct TBulkInsert::Impl {
    std::unique_ptr<JournalConnection> connection;
    // Declared after the connection, so they are destroyed before it.
    std::vector<std::unique_ptr<SqliteStatement>> statements;
    bool open = false;  // a transaction is running

    void Execute(const char* sql, const QString& action) const {
        if (sqlite3_exec(connection->Handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            connection->Fail(action);
    }
};

TBulkInsert::TBulkInsert(const QString& connectionString) : d_(std::make_unique<Impl>()) {
    d_->connection = JournalConnection::Open(connectionString);
    // A large page cache keeps the indexes in memory while they grow at random places.
    d_->Execute("PRAGMA cache_size = -262144", QStringLiteral("Журнал не подготовлен к записи"));
    // IMMEDIATE takes the write lock here, so another writer is met now and not at the first row.
    d_->Execute("BEGIN IMMEDIATE", QStringLiteral("Запись в журнал не начата"));
    d_->open = true;
}

TBulkInsert::~TBulkInsert() {
    d_->statements.clear();
    if (d_->open) sqlite3_exec(d_->connection->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

int TBulkInsert::AddTarget(const QString& table, const QStringList& columns) {
    QStringList names;
    QStringList marks;
    for (const QString& column : columns) {
        names << QuoteIdentifier(column);
        // The size is read before the append, so the marks run ?1, ?2 and so on, matching the i +
        // 1 bound in Insert.
        marks << QStringLiteral("?%1").arg(marks.size() + 1);
    }
    const QByteArray sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(QuoteIdentifier(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
            .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(d_->connection->Handle(), sql.constData(), static_cast<int>(sql.size()), &stmt,
                           nullptr) != SQLITE_OK)
        d_->connection->Fail(QStringLiteral("Строки не добавляются в таблицу «%1»").arg(table));
    d_->statements.push_back(std::make_unique<SqliteStatement>(*d_->connection, stmt));
    d_->statements.back()->SetFailureAction(QStringLiteral("Строка не добавлена в таблицу «%1»").arg(table));
    return static_cast<int>(d_->statements.size()) - 1;
}

void TBulkInsert::Insert(int target, const std::vector<QVariant>& values) {
    // A number AddTarget never returned throws std::out_of_range.
    SqliteStatement& statement = *d_->statements.at(target);
    try {
        for (int i = 0; i < static_cast<int>(values.size()); ++i) statement.Bind(i + 1, values[i]);
        statement.Step();
    } catch (...) {
        // Reset on failure too, so the target can take another row after the caller handles the
        // error.
        statement.Reset();
        throw;
    }
    statement.Reset();
}

void TBulkInsert::Commit() {
    d_->Execute("COMMIT", QStringLiteral("Строки не записаны в журнал"));
    // If Execute throws, open stays true and the destructor rolls back.
    d_->open = false;
}
