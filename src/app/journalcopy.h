#pragma once

#include <QString>

#include "journalcheck.h"

class ProviderConnection;

// Copies every row of both journal tables from `source` into `target`, keys included, in the
// transactions the caller holds on them: a journal file or a server journal on either side. Only
// the columns the program names are copied, each value in the kind the journal gives its column
// (a whole quantity of a real or a text as an integer, a day with its time of day in the form the
// server keeps it, an empty text of a number or a date as null). Returns how many rows each table got.
JournalRowCounts CopyJournalRows(ProviderConnection& source, ProviderConnection& target,
                                 const QString& action);
