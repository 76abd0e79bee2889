#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "journalcheck.h"

class ProviderConnection;

// The journal on a PostgreSQL server: the same two tables, columns and indexes as a journal file,
// in the server's natural kinds, and the role that the tills' logins are members of.

// The tills' role of the journals made before each journal had its own: one for the whole server,
// so that its members reach every journal made with it. Such journals keep working; `check` says
// how to move them to a role of their own.
inline const QString kSharedTillsRole = QStringLiteral("ornavel_kassa");

// One row, one column: the name of the tills' role of the journal in the connected database and
// schema, "ornavel_kassa_<database>" or "ornavel_kassa_<database>.<schema>" for a schema other
// than "public" (a name longer than the server keeps is cut, with a digest of the whole).
QString TillsRoleQuery();

// The statements of an empty server journal: both tables (an identity "Код", numeric prices,
// bigint quantities, a timestamp "Дата", texts), their indexes (hash indexes for the texts, which
// take a text of any length), the SQL functions, and the tills' role of this journal (made when the
// server has none of that name) with its rights on this journal's tables and key generators only.
// Run in one transaction.
QStringList ServerJournalSchema();

// One row, one column: the journal tables that the connected database already holds, their names
// joined by ", " (empty when it holds neither).
QString ServerJournalTablesQuery();

// Creates the journal through `connection` in one transaction and returns the name of its tills'
// role. A database that already holds either table is left as it is (EDatabaseError naming the
// tables and the journal), as a journal file that exists is never created over.
QString CreateServerJournal(ProviderConnection& connection, const QString& journalName);

// After rows were written with their own "Код" (an import, a restore): moves each table's key
// generator past the highest key, so that the next recording gets a new key.
QStringList ServerKeyGeneratorResync();

// The server journal `conninfo`, opened with its connection string.
std::unique_ptr<ProviderConnection> OpenServerJournal(const QString& conninfo);

// Looks at the server journal as the program and the tills would use it: both tables and every
// column the program names with its kind, what stands under the tables' names and on them, the
// key generators, and the tills' role and its rights. A server the tool cannot reach throws
// EDatabaseError.
JournalCheckReport CheckServerJournal(const QString& conninfo);

// Writes one consistent snapshot of the server journal `conninfo`, open as `server` (one
// repeatable-read transaction) into the
// new journal file `dest`, made under a hidden name beside it and named only once complete on the
// disk. Refuses a `dest` that exists; any failure leaves no file behind.
JournalRowCounts BackupServerJournal(ProviderConnection& server, const QString& conninfo,
                                     const QString& dest);

// Puts the rows of the journal file `file` onto the server in one transaction, keys included,
// once the file passed the check. `replace`: the server's rows go (a restore); otherwise a server
// journal that holds rows is refused and left as it is (an import).
JournalRowCounts CopyFileOntoServer(const QString& file, const QString& conninfo, bool replace);
