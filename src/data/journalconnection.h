#pragma once

#include <sqlite3.h>

#include <QString>
#include <memory>
#include <vector>

#include "data/dataerrors.h"
#include "data/keptstatements.h"
#include "data/provider.h"

class FileHold;

// The journal is there but held by another program, or is not there at all: worth trying again
// at the next use, unlike a damaged file.
class EJournalUnavailable : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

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

class JournalConnection;

// A statement of the SQLite engine. Its failures name the action it was last acquired for.
class SqliteStatement final : public ProviderStatement {
public:
    SqliteStatement(const JournalConnection& connection, sqlite3_stmt* stmt)
        : connection_(connection), stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* Handle() const { return stmt_; }
    void SetFailureAction(const QString& action) override { action_ = action; }

    bool ReadOnly() const override { return sqlite3_stmt_readonly(stmt_) != 0; }
    int ParameterCount() const override { return sqlite3_bind_parameter_count(stmt_); }
    QString ParameterName(int index) const override;
    int ParameterIndex(const QString& name) const override;
    void BindText(int index, const QString& text) override;
    void BindInteger(int index, qint64 value) override { sqlite3_bind_int64(stmt_, index, value); }
    void BindReal(int index, double value) override { sqlite3_bind_double(stmt_, index, value); }
    void BindBlob(int index, QByteArrayView bytes) override;
    void BindNull(int index) override { sqlite3_bind_null(stmt_, index); }
    bool Step() override;
    void Reset() override {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        boundTexts_.clear();
    }
    int ColumnCount() const override { return sqlite3_column_count(stmt_); }
    QString ColumnName(int column) const override {
        return QString::fromUtf8(sqlite3_column_name(stmt_, column));
    }
    QString ColumnDeclaredType(int column) const override {
        return QString::fromUtf8(sqlite3_column_decltype(stmt_, column));
    }
    bool ColumnIsExpression(int column) const override { return !sqlite3_column_origin_name(stmt_, column); }
    ValueKind Kind(int column) const override;
    qint64 Integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
    StoredValue Read(int column) const override;

    int uses = 0;  // StatementRuns using it now: it is not finalized under them

private:
    const JournalConnection& connection_;
    sqlite3_stmt* stmt_;
    QString action_;
    std::vector<QByteArray> boundTexts_;  // the texts bound since the last Reset
};

// One component's own connection to a journal file. Opening holds the file for the process (see
// FileHold) and checks it, then opens it read-write (read-only when the file may not be written) and
// never creates it. A journal being replaced by a restore is EJournalUnavailable.
class JournalConnection final : public ProviderConnection {
public:
    using Use = ConnectionUse;
    static std::unique_ptr<JournalConnection> Open(const QString& connectionString, Use use = Use::Program);
    ~JournalConnection() override;
    JournalConnection(const JournalConnection&) = delete;
    JournalConnection& operator=(const JournalConnection&) = delete;

    sqlite3* Handle() const { return db_; }
    // The process's descriptor of the file, for reading its bytes directly (pread); never closed by
    // the caller, since closing any descriptor of the file drops the engine's locks on it.
    int FileDescriptor() const;
    bool Serves(const QString& connectionString) const override;
    bool Replaced() const override;
    QString FileDescription() const override;

    // The connection keeps its most used statements prepared (a sum or a search with other values,
    // a table's reads).
    ProviderStatement* Acquire(const QString& sql, const QString& action) override;
    void Release(ProviderStatement* statement) override;
    [[noreturn]] void Fail(const QString& action) const override;
    bool LastFailureInStatement() const override;

    void Begin(const QString& action) override { Execute("BEGIN IMMEDIATE", action); }
    void Commit(const QString& action) override { Execute("COMMIT", action); }
    void Rollback() override { Execute("ROLLBACK", QString(), true); }
    void ProbeWrite(const QString& action) override;
    qint64 DataVersion() override;
    StoredTableShape ReadTableShape(const QString& table, const QString& action) override;

private:
    JournalConnection(std::shared_ptr<FileHold> hold, sqlite3* db, QString given, QString path);
    // Whether the journal's name still names the file this connection holds.
    bool InPlace() const;
    // The engine's authorizer: refuses every write that a trigger of the journal would make.
    static int Authorize(void* self, int action, const char* table, const char* column, const char* database,
                         const char* trigger);
    void Execute(const char* sql, const QString& action, bool quiet = false);
    // The process's own descriptor of the file, kept open until after the engine closed it: the
    // header is read through it and other programs see the file in use by its lock.
    std::shared_ptr<FileHold> hold_;
    sqlite3* db_;
    QString given_;
    QString path_;
    KeptStatements<SqliteStatement> statements_{32};
    QString deniedTrigger_;  // the trigger whose write the authorizer refused last
};

// The engine's own statement of a run, for the SQLite-only work (backup, check); nullptr for a text
// without a statement.
inline sqlite3_stmt* SqliteHandle(const StatementRun& run) {
    return run.Statement() ? static_cast<SqliteStatement*>(run.Statement())->Handle() : nullptr;
}

// The SQLite engine as a provider.
const Provider& SqliteProvider();
