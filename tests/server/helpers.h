#pragma once

// What the server journal's tests share: the journal tool and the launcher run as processes.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "common/pgproxy.h"
#include "common/process.h"
#include "common/testing.h"

// The journal tool, without ORNAVEL_JOURNAL unless `serverJournal` gives one.
Outcome RunTool(const QStringList& args, const QString& workDir, const QString& serverJournal = {});

// Makes a fresh server journal in `conninfo`'s database (its schema made afresh); empty when it was
// made, else the server's message.
std::string MakeServerJournal(const std::string& conninfo);

class TADOTable;

// A fresh server journal on the test server.
class ServerJournalTest : public TempDirTest {
protected:
    void SetUp() override;
    // The journal's table `name`, not opened yet, its columns of the journal's kinds.
    std::unique_ptr<TADOTable> Table(const QString& name) const;

    std::string journal_;
};

// A fresh server journal on the test server, which the test reaches through a proxy of its own.
class ProxiedJournalTest : public TempDirTest {
protected:
    void SetUp() override;

    std::string direct_;  // the server itself, past the proxy
    std::unique_ptr<PgProxy> proxy_;
};
