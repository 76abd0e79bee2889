#pragma once

#include <sqlite3.h>

#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

#include "data/db.h"

class FileHold;

// The journal is there but held by another program, or is not there at all: worth trying again
// at the next use, unlike a damaged file.
class EJournalUnavailable : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

// The keys of a connection string that the engine reads.
struct ConnectionParams {
    QString provider;
    QString dataSource;
};
// Throws EDatabaseError for a provider other than the Jet one or a missing data source.
ConnectionParams ParseConnectionString(const QString& text);

// Work every connection opened from now on does before its first statement, in the order added:
// the SQL functions its callers' queries use, for one. Added once per process, before connecting.
using ConnectionSetUp = std::function<void(sqlite3*)>;
void AddConnectionSetUp(ConnectionSetUp setUp);

// What the user can do about a file that cannot be used, in the words of the program that keeps
// the files: each is the sentence that follows the data layer's account of the problem. Until a
// program gives its own, the data layer's plain advice is used.
struct FileAdvice {
    QString notRegular;     // the name is a FIFO, a device, a folder
    QString empty;          // 0 bytes
    QString otherDatabase;  // a Microsoft Access file
    QString damaged;        // not SQLite, truncated, or its content unreadable
    QString checkTables;    // a table or column dropped, a view in a table's place, a trigger that drops rows
    QString changingTrigger;  // a trigger that would change or delete other rows with a write
    // The whole message while a restore holds the file exclusively; %1 is the file.
    QString beingReplaced;
};
void SetFileAdvice(FileAdvice advice);
const FileAdvice& CurrentFileAdvice();

// Everything that can be told from a journal file before the engine touches it, with the message
// the program shows: missing, not a regular file (a FIFO, a device, a folder; nothing is read from
// it), unreadable, empty, an Access file, not SQLite, truncated. `given` is the name as the
// connection string gives it, `path` the absolute path. Throws EDatabaseError.
void CheckJournalFile(const QString& given, const QString& path);
void CheckJournalFile(const QString& path);

// How long a statement waits for another program's lock, shared by every connection of the process
// (see the busy handler): 2 s unless a test shortens it.
void SetJournalLockTimeout(int milliseconds);
// How many waits for another program's lock have begun in this process.
int JournalLockWaits();

// One component's own connection to a journal file. Opening holds the file for the process (see
// FileHold) and checks it, then opens it read-write (read-only when the file may not be written) and
// never creates it. A journal being replaced by a restore is EJournalUnavailable.
class JournalConnection {
public:
    // Inspect: a look by a tool, read-only and leaving no file beside the journal.
    enum class Use { Program, Inspect };
    static std::unique_ptr<JournalConnection> Open(const QString& connectionString, Use use = Use::Program);
    ~JournalConnection();
    JournalConnection(const JournalConnection&) = delete;
    JournalConnection& operator=(const JournalConnection&) = delete;

    sqlite3* Handle() const { return db_; }
    // The process's descriptor of the file, for reading its bytes directly (pread); never closed by
    // the caller, since closing any descriptor of the file drops the engine's locks on it.
    int FileDescriptor() const;
    // Whether `connectionString` names the very file this connection has open, still in its place
    // (not deleted, not replaced), so that a component may keep its connection between uses.
    bool Serves(const QString& connectionString) const;
    // Whether the journal's name now names another file, or none: replaced or deleted since opening.
    bool Replaced() const;
    // «db.mdb» (/abs/path/db.mdb), for messages.
    QString FileDescription() const;

    // The connection's statements, kept prepared while their texts are asked for again and again (a
    // sum or a search with other values, a table's reads); used through StatementRun.
    struct Prepared {
        QString sql;
        sqlite3_stmt* stmt;
        int uses;  // StatementRuns using it now: it is not finalized under them
    };
    // The statement of `sql`, prepared at its first use; nullptr for a text without one (blanks or
    // comments only). A text of more than one statement fails with `action` in the message.
    Prepared& Cached(const QString& sql, const QString& action);
    // The engine's last failure with `action` (what was being done) and the file named.
    [[noreturn]] void Fail(const QString& action) const;

    // Runs `work` in its own write transaction: all of it reaches the file, or none of it.
    template <typename Work>
    void Write(const QString& action, Work&& work) {
        Execute("BEGIN IMMEDIATE", action);
        try {
            work();
        } catch (...) {
            Execute("ROLLBACK", QString(), true);
            throw;
        }
        try {
            Execute("COMMIT", action);
        } catch (...) {
            Execute("ROLLBACK", QString(), true);
            throw;
        }
    }

    qint64 DataVersion();
    // Takes the write lock and gives it straight back: waits for another program's lock as a write
    // would and throws the same EDatabaseError, without writing anything.
    void ProbeWrite(const QString& action);

private:
    JournalConnection(std::shared_ptr<FileHold> hold, sqlite3* db, QString connectionString, QString given,
                      QString path);
    QString FileIdentity() const;
    // The engine's authorizer: refuses every write that a trigger of the journal would make.
    static int Authorize(void* self, int action, const char* table, const char* column, const char* database,
                         const char* trigger);
    void Execute(const char* sql, const QString& action, bool quiet = false);
    // The process's own descriptor of the file, kept open until after the engine closed it: the
    // header is read through it and other programs see the file in use by its lock.
    std::shared_ptr<FileHold> hold_;
    sqlite3* db_;
    QString connectionString_;
    QString given_;
    QString path_;
    QByteArray encodedPath_;
    QString openedIn_;  // the working folder a relative data source was taken from
    QString identity_;
    // Most recently used first; past kKeptStatements the least recently used one not in use goes.
    static constexpr std::size_t kKeptStatements = 32;
    std::list<Prepared> statements_;
    std::unordered_map<QString, std::list<Prepared>::iterator> byText_;
    QString deniedTrigger_;  // the trigger whose write the authorizer refused last
};

// Uses one cached statement: binds, steps and resets it when it goes out of scope, so no read
// lock outlives the use.
class StatementRun {
public:
    StatementRun(JournalConnection& connection, const QString& sql, const QString& action)
        : connection_(connection),
          prepared_(connection.Cached(sql, action)),
          stmt_(prepared_.stmt),
          action_(action) {
        ++prepared_.uses;
    }
    ~StatementRun() {
        --prepared_.uses;
        if (!stmt_) return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementRun(const StatementRun&) = delete;
    StatementRun& operator=(const StatementRun&) = delete;

    // nullptr for a text without a statement.
    sqlite3_stmt* Handle() const { return stmt_; }
    // True while there is a row; throws EDatabaseError when the engine fails.
    bool Step();

private:
    JournalConnection& connection_;
    JournalConnection::Prepared& prepared_;
    sqlite3_stmt* stmt_;
    QString action_;
};
