#pragma once

#include <QString>
#include <QStringList>

class ProviderConnection;

// The journal on a PostgreSQL server: the same two tables, columns and indexes as a journal file,
// in the server's natural kinds, and the role that the tills' logins are members of.

// The role of the tills: it may read and write the two journal tables and nothing else.
inline const QString kTillsRole = QStringLiteral("ornavel_kassa");

// The statements of an empty server journal: both tables (an identity "Код", numeric prices,
// bigint quantities, a date "Дата", texts), their indexes, the tills' role (made when the server
// has none of that name) and its rights. Run in one transaction.
QStringList ServerJournalSchema();

// One row, one column: the journal tables that the connected database already holds, their names
// joined by ", " (empty when it holds neither).
QString ServerJournalTablesQuery();

// Creates the journal through `connection` in one transaction. A database that already holds
// either table is left as it is (EDatabaseError naming the tables and the journal), as a journal
// file that exists is never created over.
void CreateServerJournal(ProviderConnection& connection, const QString& journalName);

// After rows were written with their own "Код" (an import, a restore): moves each table's key
// generator past the highest key, so that the next recording gets a new key.
QStringList ServerKeyGeneratorResync();

// Whether the tool's JOURNAL (or ORNAVEL_JOURNAL) names a server journal, a libpq connection URI
// ("postgresql://…", "postgres://…") or keyword string ("service=shop", "host=… dbname=…"), rather
// than a journal file. A file whose name begins like "word=" is given as "./word=…".
bool IsServerJournalName(const QString& journal);

// The connection string with any password in it replaced by "***", for messages and logs.
QString MaskedServerJournalName(const QString& journal);
