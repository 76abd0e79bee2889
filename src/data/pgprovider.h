#pragma once

#include <QString>

#include "data/pgconninfo.h"
#include "data/provider.h"

// A journal in a PostgreSQL database, through libpq. The connection string's Data Source is a libpq
// connection string or URI; its Write Lock names the table that writers lock first, one after
// another. Every call returns within 10 s: the connection has a connect timeout, TCP keepalives and
// a statement timeout, and each wait for the server has a deadline of its own. A session the server
// ended while it was idle is opened again before the next action; one lost during an action fails
// it and connects again at the next one. A commit whose answer was lost is settled on a new session
// by the transaction's id: done, failed, or EWriteOutcomeUnknown when that cannot be learnt in time.
const Provider& PostgresProvider();

// The Provider name the connection strings of a server journal give.
inline const QString kPostgresProviderName = QStringLiteral("PostgreSQL");


// The statement text with SQLite's parameter markers (?, ?N, :name, @name, $name) turned into
// PostgreSQL's $N, and the name of each parameter by its number (":name", or "?" for a nameless one).
struct TranslatedSql {
    QString sql;
    QStringList names;  // names[i] is parameter i + 1
    bool severalStatements = false;
    bool blank = false;  // blanks and comments only
};
TranslatedSql TranslateParameters(const QString& sql);
