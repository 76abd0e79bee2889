#pragma once

// The shop's folder and what the launcher and the program tell each other about it.

#include <QString>
#include <functional>

// Where the shop keeps its journal, lists and backups: $ORNAVEL_HOME, else Ornavel in the user's
// home folder (in Documents on Windows).
QString ShopFolder();

// Copies the journal file `journal` into a new file as the journal tool's backup does: only a
// file the program would open as its journal, with both tables. `dest` names the copy once the
// journal is found sound (making its folder, if need be). Throws Exception with the message for
// the user; no copy is left then.
void BackupJournalFile(const QString& journal, const std::function<QString()>& dest);

// Set by the launcher for the program it starts, and read once by it: a text the program shows
// in one information box as it starts (the journal just moved over from the old program).
inline constexpr const char kStartNoticeVariable[] = "ORNAVEL_START_NOTICE";
// Set by the launcher when the journal is the old program's Access file that could not be moved:
// what the program's message about that file advises instead of the import command.
inline constexpr const char kAccessAdviceVariable[] = "ORNAVEL_ACCESS_ADVICE";
