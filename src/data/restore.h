#pragma once

// Putting a whole database file in the place of another while nobody uses it.

#include <QString>
#include <QStringList>

struct RestoredFile {
    QString journal;       // the file that was replaced: the one a symbolic link names, if it was one
    QString keptJournal;   // the old journal's new name; empty when there was none
    QStringList keptLogs;  // the old journal's logs, moved beside keptJournal
};

// Puts a copy of the file `replacement` in the place of the database file `target`; a symbolic
// link is followed and stays as it is. The old file is kept as its own name + `keepSuffix`, and
// the logs a killed program left beside it (-wal, -shm, -journal) go with it under that name,
// so they are never played onto the new file.
//
// The old file is never opened through the engine: a damaged or foreign file is replaced like
// a sound one. Refuses (EDatabaseError) while another process holds the file: through the hold
// lock every user can see, through the engine's locks on it, or by having it open. While this
// runs the file is held exclusively, so no program can take it up meanwhile. The new file is
// complete on the disk before one rename puts it in place, so a kill at any moment leaves
// `target` either the old file or the new one, whole.
RestoredFile ReplaceDatabaseFile(const QString& target, const QString& replacement,
                                 const QString& keepSuffix);
