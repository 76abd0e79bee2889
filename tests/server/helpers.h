#pragma once

// What the server journal's tests share: the journal tool and the launcher run as processes.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>

#include "common/process.h"

// The journal tool, without ORNAVEL_JOURNAL unless `serverJournal` gives one.
Outcome RunTool(const QStringList& args, const QString& workDir, const QString& serverJournal = {});

// Makes a fresh server journal in `conninfo`'s database (its schema made afresh); empty when it was
// made, else the server's message.
std::string MakeServerJournal(const std::string& conninfo);
