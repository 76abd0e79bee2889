#pragma once

// Chores on a whole database file outside the program's own work: a consistent copy while others
// write, replacing the file by another at once, and the engine's looks at a file for a check.

#include <sys/types.h>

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

struct FileHolder {
    pid_t pid;
    QString program;
};
// The other processes of this user that have the file at `path` open (the program keeps its
// journal open for its whole run, without a lock while it is idle).
std::vector<FileHolder> ProcessesHolding(const QString& path);

// Puts a copy of the file `replacement` in the place of the database file `target`, which is
// kept under the new name `keepAs` (when it exists). While this runs the target is locked
// against every writer; another process that holds it open makes it refuse (EDatabaseError).
// The new file is complete on the disk before one rename puts it in place, so a kill at any
// moment leaves `target` either the old file or the new one, whole.
void ReplaceDatabaseFile(const QString& target, const QString& replacement, const QString& keepAs);

// What `PRAGMA integrity_check` reports (at most `limit` findings); empty for a sound file.
QStringList IntegrityFindings(JournalConnection& connection, int limit);

struct ColumnDeclaration {
    QString name;
    QString declaredType;
    bool primaryKey;
};
// The columns of `table` as declared; empty when the file has no such table.
std::vector<ColumnDeclaration> TableColumns(JournalConnection& connection, const QString& table);

// The folder entry of a new or renamed file at `path` reaches the disk with its folder.
void SyncFolderOf(const QString& path);
// Gives the complete file `from` the name `to`, never replacing a file that took that name
// meanwhile (EFCreateError); `what` begins the message.
void NameNewFile(const QString& from, const QString& to, const QString& what);

// Runs `sql` (no parameters) and hands every result row to `row` as stored values.
void ForEachRow(JournalConnection& connection, const QString& sql,
                const std::function<void(const Row&)>& row);
