#pragma once

// The engine's looks at a database file for a check or a copy: its integrity, a table's columns,
// shape and triggers as the file declares them, and the rows of a plain query.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "data/fieldvalues.h"

class JournalConnection;

// What `PRAGMA integrity_check` reports (at most `limit` findings); empty for a sound file.
QStringList IntegrityFindings(JournalConnection& connection, int limit);

struct ColumnDeclaration {
    QString name;
    QString declaredType;
    bool primaryKey;
};
// The columns of `table` as declared; empty when the file has no such table.
std::vector<ColumnDeclaration> TableColumns(JournalConnection& connection, const QString& table);

struct TableShape {
    bool exists = false;
    bool view = false;          // a view stands under the name, not a table
    bool withoutRowid = false;  // a table stored without row ids
};
TableShape DescribeTable(JournalConnection& connection, const QString& table);
// The names of the triggers on `table` (a view's included).
QStringList TriggersOn(JournalConnection& connection, const QString& table);

// Runs `sql` (no parameters) and hands every result row to `row` as stored values.
void ForEachRow(JournalConnection& connection, const QString& sql,
                const std::function<void(const Row&)>& row);
