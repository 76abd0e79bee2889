#pragma once

#include <QString>

// How the program and the journal tool name the journal they connect to.

// Every data-access component of the program connects with this string; "db.mdb" is found in the
// working directory when the component connects.
inline const QString kConnectionString =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False");
inline const QString kJournalFileName = QStringLiteral("db.mdb");
// The environment variable that names a server journal (a libpq connection string or URI).
inline constexpr const char kServerJournalVariable[] = "ORNAVEL_JOURNAL";
// The connection string of the program's components: the journal ORNAVEL_JOURNAL names, a server
// journal for a connection string and a journal file for anything else, as the journal tool reads
// it; kConnectionString when it is unset or blank.
QString ProgramConnectionString();
// The same connection string, pointed at the journal file `path` instead of "db.mdb" (the tool).
QString JournalConnectionString(const QString& path);

// Whether the tool's JOURNAL, or ORNAVEL_JOURNAL for the program and the tool alike, names a server
// journal, a libpq connection URI ("postgresql://…", "postgres://…") or keyword string
// ("service=shop", "host=… dbname=…"), rather than a journal file. A file whose name begins like
// "word=" is given as "./word=…".
bool IsServerJournalName(const QString& journal);

// The data layer's connection string of the server journal `conninfo`.
QString ServerConnectionString(const QString& conninfo);
