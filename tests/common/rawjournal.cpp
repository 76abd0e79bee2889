/*
 * Gives tests direct access to an SQLite file through the C API. Queries pass through Each, which
 * prepares, steps and finalizes the statement and hands each row to a collector: Values keeps
 * types, while Texts and Column keep SQLite's text. Rows, AllRows and Count build their SQL on top
 * of these. SQL errors become non-fatal test failures, except in IntegrityCheck, which returns
 * them as text. After a failed open db_ is null and queries give empty results.
 */
#include "common/rawjournal.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QString Quoted(const QString& name) {
    // A quote inside an identifier is doubled, so a"b becomes "a""b". The replacement works on a
    // copy because replace() edits in place.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// Already quoted, so it goes into ORDER BY as it stands and must not pass through Quoted again.
const QString kKey = QStringLiteral("\"Код\"");

QVariant CellValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return static_cast<qlonglong>(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, column);
        case SQLITE_BLOB:
            // The explicit length keeps zero bytes inside the blob.
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                              sqlite3_column_bytes(stmt, column));
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                     sqlite3_column_bytes(stmt, column));
    }
}

// SQLite's own text of a value, so that a real reads as SQLite writes it ("100.0"); "NULL" for null.
QString Text(sqlite3_stmt* stmt, int column) {
    // SQLite returns a null pointer for SQL NULL, which tells it from an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QStringLiteral("NULL");
}

}  // namespace

RawJournal::RawJournal(const QString& path, Mode mode) {
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(db_);
        // SQLite usually hands out a handle even when opening fails, so it must be closed, and
        // only after its message has been read.
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    // Waits up to 10 seconds for a lock held by another connection instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
}

RawJournal::~RawJournal() {
    sqlite3_close(db_);
}

void RawJournal::Exec(const QString& sql) {
    if (!db_) return;
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << (error ? error : "");
        sqlite3_free(error);
    }
}

template <typename EachRow>
void RawJournal::Each(const QString& sql, EachRow&& eachRow) {
    if (!db_) return;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db_);
        return;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) eachRow(stmt);
    // The loop ends on completion or on an error, so rows gathered before an error are still
    // returned. The message is read before finalizing, while it still belongs to this step.
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
}

std::vector<std::vector<QVariant>> RawJournal::Values(const QString& sql) {
    std::vector<std::vector<QVariant>> rows;
    Each(sql, [&](sqlite3_stmt* stmt) {
        std::vector<QVariant> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) row.push_back(CellValue(stmt, i));
        rows.push_back(std::move(row));
    });
    return rows;
}

QStringList RawJournal::Texts(const QString& sql) {
    QStringList rows;
    Each(sql, [&](sqlite3_stmt* stmt) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) cells << Text(stmt, i);
        rows << cells.join(QLatin1Char('|'));
    });
    return rows;
}

QStringList RawJournal::Column(const QString& sql) {
    QStringList values;
    Each(sql, [&](sqlite3_stmt* stmt) { values << Text(stmt, 0); });
    return values;
}

QString RawJournal::Scalar(const QString& sql) {
    const QStringList values = Column(sql);
    return values.isEmpty() ? QString() : values.first();
}

std::vector<std::vector<QVariant>> RawJournal::Rows(const QString& table, const QStringList& columns) {
    QStringList quoted;
    for (const QString& c : columns) quoted << Quoted(c);
    // The three-argument arg() substitutes in one pass, so a "%1" inside a column name is not
    // taken for a placeholder.
    return Values(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                      .arg(quoted.join(QStringLiteral(", ")), Quoted(table), kKey));
}

QStringList RawJournal::AllRows(const QString& table) {
    return Texts(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(Quoted(table), kKey));
}

qint64 RawJournal::Count(const QString& table) {
    const QString count = Scalar(QStringLiteral("SELECT count(*) FROM %1").arg(Quoted(table)));
    // count(*) yields one row even for an empty table, so an empty text means the query failed and
    // 0 stays a real count.
    return count.isEmpty() ? -1 : count.toLongLong();
}

QString RawJournal::IntegrityCheck() {
    if (!db_) return QStringLiteral("not open");
    QStringList findings;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db_));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        findings << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // An error midway is added to the findings, so a broken-off check cannot read as plain "ok".
    if (rc != SQLITE_DONE) findings << QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    return findings.join(QLatin1Char('\n'));
}
