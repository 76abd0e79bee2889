#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// What a look at a journal file found, as lines for the user, in the order they were looked at.
struct JournalCheckReport {
    QStringList lines;
    int problems = 0;
    bool Sound() const { return problems == 0; }
};

enum class JournalColumnKind;
// The kind of a journal column as the check's messages name it: "текст", "число", …
QString JournalColumnKindName(JournalColumnKind kind);

// At most this many rows of each kind are named; their number is always given.
inline constexpr int kListedRowsPerKind = 20;

// Looks at the journal file `path` as the program would use it: the file's integrity, both tables
// and every column the program names with its kind, and the rows whose "Дата" or "Количество" the
// program cannot count. A file the program could not open at all throws EDatabaseError with the
// program's own message. A file the program may not write is a problem when `forRecording`, not
// for a backup that is only to be read.
JournalCheckReport CheckJournal(const QString& path, bool forRecording = true);

// Looks at each of the journal's two tables with `checkTable`, then gives the report its verdict.
// A table that cannot be read (EDatabaseError) is a problem of its own, and the other table is
// still looked at. `toMend` names what the user mends when a problem was found. `afterTables`
// looks at what the tables share, before the verdict.
void CheckJournalTables(JournalCheckReport& report, const std::function<void(const QString&)>& checkTable,
                        const QString& toMend, const std::function<void()>& afterTables = {});

struct JournalRowCounts {
    qint64 receipts = 0;
    qint64 sales = 0;
};
// The rows of both tables of the journal `path`; throws EDatabaseError when a table is missing.
JournalRowCounts CountJournalRows(const QString& path);

// The rows whose "Цена" is a text rather than a number, an empty one aside (an SQL condition, as
// those of journal.h).
QString PriceIsTextCondition();

// The word for a whole number of rows: "1 строка", "2 строки", "5 строк".
QString RowsCount(qint64 rows);
