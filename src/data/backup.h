#pragma once

// A consistent copy of a whole database file while others write (replacing a file is in restore.h;
// the engine's looks at a file for a check are in filelooks.h).

#include <QString>

class JournalConnection;

// Copies the database that `source` has open into the new file `dest` as one snapshot of
// committed rows, while other connections and programs may be writing: the copy is made under a
// name of its own in `dest`'s folder, reaches the disk, and only then takes the name `dest`.
// Refuses a `dest` that exists (EFCreateError); any other failure (EWriteError, EDatabaseError)
// leaves no file behind.
void BackupDatabase(JournalConnection& source, const QString& dest);
// Refuses (EFCreateError) a backup's `dest` that is a folder or exists, as BackupDatabase does.
void RefuseBackupTarget(const QString& dest);
