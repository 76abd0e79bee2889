#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "journalschema.h"

class EngineSql;

// What a look at a journal file found, as lines for the user, in the order they were looked at.
struct JournalCheckReport {
    QStringList lines;
    int problems = 0;
    bool Sound() const { return problems == 0; }
};

// The kind of a journal column as the check's messages name it: "текст", "число", …
QString JournalColumnKindName(JournalColumnKind kind);

// What the check of a journal table asks of it, as its engine answers. CheckJournalTable asks the
// same questions of a file's table and of a server's, and tells what they found in the same words.
class TableInspector {
public:
    virtual ~TableInspector() = default;
    // Whether anything stands under the table's name.
    virtual bool Exists() = 0;
    // Tells what stands under the name when it is not a table the program can write to (true then).
    virtual bool ReportNotATable(const QString& name, JournalCheckReport& report) = 0;
    // The column's declared type ("" for none); nothing when the table lacks the column.
    virtual std::optional<QString> DeclaredType(const QString& column) = 0;
    virtual bool Holds(JournalColumnKind kind, const QString& declared) = 0;
    // The problem of a column that holds its kind all the same; empty for none.
    virtual QString Caveat(const JournalColumn&, const QString&) { return {}; }
    virtual qint64 Rows() = 0;
    // What the program minds in the table's make, told before its triggers.
    virtual QStringList ShapeProblems(const QString&) { return {}; }
    virtual QStringList Triggers() = 0;
    // The engine's own checks, after the triggers.
    virtual void MoreChecks(const QString&, JournalCheckReport&) {}
};
void CheckJournalTable(TableInspector& inspector, const QString& table, JournalCheckReport& report);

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

// The rows whose "Цена" is a text rather than a number, an empty one aside (an SQL condition of
// `engine`, as those of journalqueries.h).
QString PriceIsTextCondition(const EngineSql& engine);

// The word for a whole number of rows: "1 строка", "2 строки", "5 строк".
QString RowsCount(qint64 rows);
