#pragma once

// Gives the messages about a journal file that cannot be used the program's advice: which command
// of the journal tool mends it. Safe to call more than once; the first call does it.
void RegisterJournalEngine();
