#pragma once

// Moving a shop over from the old program: its journal was a Microsoft Access file.

#include <QString>
#include <QStringList>

#include "app/journalcheck.h"  // RowsCount

struct AccessImportReport {
    QStringList lines;  // for the user, in order
};

// Reads the tables "приход" and "продажа" of the Access file `access` (found whatever the letter
// case of their names) and writes them into a new journal of this program at `journal`. The
// Access file is only read. The journal is written beside `journal` under a hidden name and
// takes that name only when complete and on the disk; any failure removes it. A `journal` that
// exists must be an empty journal (it is replaced; through a link, the file the link names); one
// with rows is refused. Throws Exception
// (EAccessDamaged for a damaged file) with the message for the user; nothing is written then.
AccessImportReport ImportAccessJournal(const QString& access, const QString& journal);

