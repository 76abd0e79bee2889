#pragma once

// Chores on a whole database file outside the program's own work: a consistent copy while others
// write, and the engine's looks at a file for a check (replacing a file is in restore.h).

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "data/fieldvalues.h"

class JournalConnection;

// Copies the database that `source` has open into the new file `dest` as one snapshot of
// committed rows, while other connections and programs may be writing: the copy is made under a
// name of its own in `dest`'s folder, reaches the disk, and only then takes the name `dest`.
// Refuses a `dest` that exists (EFCreateError); any other failure (EWriteError, EDatabaseError)
// leaves no file behind.
void BackupDatabase(JournalConnection& source, const QString& dest);
// Refuses (EFCreateError) a backup's `dest` that is a folder or exists, as BackupDatabase does.
void RefuseBackupTarget(const QString& dest);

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
