#pragma once

#include <QString>

#include "data/journalconnection.h"

// libpq connection strings as the program shows and passes them: read by libpq's own parser, so
// that what is masked is exactly what libpq would send.

struct pg_conn;

// The server asked for a password that nothing gave (the string, ~/.pgpass, a service file): a
// program on a terminal may ask for it and connect again.
class EPasswordNeeded : public EJournalUnavailable {
    using EJournalUnavailable::EJournalUnavailable;
};

// The first line of a libpq message, without its trailing newline.
QString FirstLine(const char* message);

// The libpq connection string or URI `conninfo` as messages show it. One that holds no secret is
// shown as written; one that does is written back from libpq's reading of it with each secret
// (a password, a key's pass phrase, a database name that is itself a string holding one) as ***;
// one libpq cannot read is shown without any of its values.
QString MaskedConnInfo(const QString& conninfo);

// `text`, a message of libpq or the server about `conninfo`, with every secret `conninfo` holds
// replaced by ***; for a string libpq cannot read, every quoted part of the message too.
QString MaskedMessage(const QString& conninfo, const QString& text);

// `conninfo` as a URI of percent-encoded values only (no quotes, blanks or semicolons, so any
// connection string of the data layer can carry it); with `password` set when it is not empty.
// Empty for a string libpq cannot read.
QString PlainConnInfo(const QString& conninfo, const QString& password = {});

// What the program that keeps the server journals adds, in its own words, to the advice on a
// failed connection. Until a program gives its own, the advice names no program.
struct ServerAdvice {
    // How else the user can give a password that nothing gave: the clause that ends that advice.
    QString askPassword;
    // The command that makes a journal in a new database, for the advice on a missing database.
    QString createJournal;
};
void SetServerAdvice(ServerAdvice advice);

// Throws the failure of the connection attempt `conn` (nullptr: no memory) to `conninfo` in its
// own words: a password the server wants and nothing gave (EPasswordNeeded; a ~/.pgpass that
// libpq ignores for its mode is named), a refused password, an unknown database, another refusal
// of the server, or a server that cannot be reached. Frees `conn`.
[[noreturn]] void ThrowConnectFailure(pg_conn* conn, const QString& conninfo);
