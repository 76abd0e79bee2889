#pragma once

#include <QStringList>

// Gives every journal connection the program's SQL functions (ornavel_date, ornavel_next_day,
// ornavel_is_date, ornavel_is_whole, ornavel_sum) and the program's advice in the messages about a
// journal file that cannot be used. Safe to call more than once; the first call does it.
void RegisterJournalEngine();

// The same functions on a server journal, by the same names, as the statements that make them;
// run with its schema.
QStringList ServerJournalFunctions();
