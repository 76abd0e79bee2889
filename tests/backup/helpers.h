#pragma once

// What the journal chores tests share: the journal tool and the launcher run as real processes.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

#include "common/process.h"
#include "common/rawjournal.h"

// The journal tool built beside this test program.
QString JournalTool();
// The launcher built beside this test program.
QString Launcher();
Outcome RunTool(const QStringList& args, const QString& workDir);

#ifndef _WIN32
// Another user than the one the tests run as (root, in the build container).
inline constexpr unsigned kNobody = 65534;
// For RunProcess's `inChild`: the child runs as kNobody, or exits 126.
void BecomeNobody();
#endif
// Whether the tests may act as kNobody too: as root on POSIX; never on Windows.
bool CanBeNobody();
// Gives `path` to kNobody (where CanBeNobody()); false when that failed.
bool GiveToNobody(const QString& path);
// RunTool as kNobody, with the tool copied to `copy` (where CanBeNobody()).
Outcome RunToolAsNobody(const QString& copy, const QStringList& args, const QString& workDir);

// A sound journal at `path` with generated rows.
void MakeJournal(const QString& path, int receipts, int sales, unsigned seed = 7);
// What the program says when it opens its table on the journal of the working folder.
QString ProgramsMessage();
