#include "data/filelooks.h"

#include <sqlite3.h>

#include "data/identifiers.h"
#include "data/journalconnection.h"

namespace {

// An SQL string literal.
QString QuotedText(const QString& text) {
    // Doubling keeps a quote inside the text from ending the literal: it's becomes 'it''s'.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

QStringList IntegrityFindings(JournalConnection& connection, int limit) {
    QStringList findings;
    // Read through a mapping the check runs about three times faster on a large journal than
    // through the page cache alone; it ends with the connection.
    sqlite3_exec(connection.Handle(), "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
    StatementRun check(connection, QStringLiteral("PRAGMA integrity_check(%1)").arg(limit),
                       QStringLiteral("Проверка целостности"));
    while (check.Step()) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(SqliteHandle(check), 0));
        const QString finding = QString::fromUtf8(text ? text : "");
        // The engine reports a sound file as one row "ok", dropped here to leave the list empty.
        if (finding != QLatin1String("ok")) findings << finding;
    }
    return findings;
}

std::vector<ColumnDeclaration> TableColumns(JournalConnection& connection, const QString& table) {
    std::vector<ColumnDeclaration> columns;
    StatementRun info(connection, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)),
                      QStringLiteral("Чтение столбцов таблицы «%1»").arg(table));
    while (info.Step()) {
        const auto text = [&](int i) {
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(SqliteHandle(info), i));
            return QString::fromUtf8(value ? value : "");
        };
        // Column 5 is the place in the primary key, counted from 1: in a two-column key both 1 and
        // 2 give true.
        columns.push_back({text(1), text(2), info->Integer(5) != 0});
    }
    return columns;
}

TableShape DescribeTable(JournalConnection& connection, const QString& table) {
    TableShape shape;
    // When no row matches, the callback never runs and exists stays false.
    ForEachRow(connection,
               QStringLiteral("SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = %1")
                   .arg(QuotedText(table)),
               [&](const Row& row) {
                   shape.exists = true;
                   shape.view = row[0].toString() == QLatin1String("view");
                   shape.withoutRowid = row[1].toLongLong() != 0;
               });
    return shape;
}

QStringList TriggersOn(JournalConnection& connection, const QString& table) {
    QStringList names;
    // SQLite ignores ASCII case in table names, so Orders must also find triggers recorded under
    // orders.
    ForEachRow(connection,
               QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = %1 "
                              "COLLATE NOCASE ORDER BY name")
                   .arg(QuotedText(table)),
               [&](const Row& row) { names << row[0].toString(); });
    return names;
}

void ForEachRow(JournalConnection& connection, const QString& sql,
                const std::function<void(const Row&)>& row) {
    StatementRun run(connection, sql, QStringLiteral("Чтение журнала"));
    // One vector is refilled for every row, so a callback must copy what it keeps after returning.
    Row values;
    while (run.Step()) {
        const int count = run->ColumnCount();
        values.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = run->Value(i);
        row(values);
    }
}
