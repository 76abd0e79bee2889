#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

// The database engine behind tables and queries, seen through a few calls: open, prepare, bind,
// step, read a column, a write transaction, the wait for another program's lock, and the engine's
// failure as an EDatabaseError that names what was being done and the file. The engine is chosen
// by the connection string's Provider.

// How a stored value is held.
enum class ValueKind { Null, Integer, Real, Text, Blob };

// One column of the current row as the engine holds it, read in one call.
struct StoredValue {
    ValueKind kind = ValueKind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes;  // the UTF-8 bytes of a text or the bytes of a blob, valid until the next step
};
// Null, qlonglong, double, QString or QByteArray.
QVariant ToVariant(const StoredValue& value);

// One prepared statement. Indexes of parameters count from 1, of columns from 0.
class ProviderStatement {
public:
    virtual ~ProviderStatement() = default;

    // Whether running it leaves the file unchanged.
    virtual bool ReadOnly() const = 0;
    virtual int ParameterCount() const = 0;
    // The parameter's name with its marker (":name"); "?" for a nameless one.
    virtual QString ParameterName(int index) const = 0;
    // 0 when the statement has no parameter of that name (marker included).
    virtual int ParameterIndex(const QString& name) const = 0;
    // Throws EDatabaseError for a value that can never be written (one read only in part).
    void Bind(int index, const QVariant& value);
    void Bind(const QString& name, const QVariant& value);
    virtual void BindText(int index, const QString& text) = 0;
    virtual void BindInteger(int index, qint64 value) = 0;
    virtual void BindReal(int index, double value) = 0;
    virtual void BindBlob(int index, QByteArrayView bytes) = 0;
    virtual void BindNull(int index) = 0;

    // What was being done, for the message of a failure from now on.
    virtual void SetFailureAction(const QString& action) = 0;
    // True while there is a row; throws EDatabaseError naming the action when the engine fails.
    virtual bool Step() = 0;
    // Back to before the first row, its values unbound.
    virtual void Reset() = 0;

    // Asked after the first step: a statement may be prepared again there, with other columns.
    virtual int ColumnCount() const = 0;
    virtual QString ColumnName(int column) const = 0;
    // The type the column was declared with; empty for an expression or a value without one.
    virtual QString ColumnDeclaredType(int column) const = 0;
    // Whether the column is computed rather than read from a table's column.
    virtual bool ColumnIsExpression(int column) const = 0;
    virtual ValueKind Kind(int column) const = 0;
    virtual qint64 Integer(int column) const = 0;
    virtual StoredValue Read(int column) const = 0;
    QVariant Value(int column) const { return ToVariant(Read(column)); }
};

// How a table stores its rows: its columns, and what finds one row.
struct StoredTableShape {
    struct Column {
        QString name;
        QString declaredType;
    };
    std::vector<Column> columns;
    int keyColumn = -1;         // the integer key that is the row id, if any
    QString rowId;              // the SQL that names a row's id
    bool withoutRowId = false;  // the engine numbers no rows: the key column is numbered inside the write
};

// A component's own connection to one journal file.
class ProviderConnection {
public:
    virtual ~ProviderConnection() = default;

    // The statement of `sql`, kept prepared while its text is asked for again and again, in use
    // until Release; nullptr for a text without one (blanks or comments only). A text of more
    // than one statement fails with `action` in the message.
    virtual ProviderStatement* Acquire(const QString& sql, const QString& action) = 0;
    // Resets the statement, so that no read lock outlives its use.
    virtual void Release(ProviderStatement* statement) = 0;

    // A write transaction: waits for another program's lock as any write does.
    virtual void Begin(const QString& action) = 0;
    virtual void Commit(const QString& action) = 0;
    // Never throws: it runs while a failure is on its way out.
    virtual void Rollback() = 0;
    // Begin, for a write whose work starts with a statement: an engine may send the BEGIN with it,
    // in one round trip, and waits for the lock there.
    virtual void BeginWithFirstStatement(const QString& action) { Begin(action); }
    // Runs `work` in its own write transaction: all of it reaches the file, or none of it.
    template <typename Work>
    void Write(const QString& action, Work&& work) {
        BeginWithFirstStatement(action);
        try {
            work();
            Commit(action);
        } catch (...) {
            Rollback();
            throw;
        }
    }
    // Takes the write lock and gives it straight back: waits for another program's lock as a write
    // would and throws the same EDatabaseError, without writing anything.
    virtual void ProbeWrite(const QString& action) = 0;

    // The engine's last failure with `action` (what was being done) and the file named.
    [[noreturn]] virtual void Fail(const QString& action) const = 0;
    // Whether the last failure was the statement's own (a table or column it names is not there),
    // not the file's or another program's lock.
    virtual bool LastFailureInStatement() const = 0;

    // Sends `next`, with the values bound to it now, in the round trip of `first`'s first step, where
    // the engine can send several statements at once; next's own first step then reads what came back.
    // `next` takes nothing from what `first` returns, and both run in the write already begun.
    virtual void SendTogether(ProviderStatement& first, ProviderStatement& next) {
        (void)first;
        (void)next;
    }

    // A number that changes whenever another connection committed a change to the file.
    virtual qint64 DataVersion() = 0;
    // The data version as of the last commit, once, when the engine told it with the commit's answer
    // and nothing ran since: what a refresh right after a write looks at, without a question more.
    virtual std::optional<qint64> VersionAtCommit() { return std::nullopt; }
    // Whether `connectionString` names the very file this connection has open, still in its place
    // (not deleted, not replaced), so that a component may keep its connection between uses.
    virtual bool Serves(const QString& connectionString) const = 0;
    // Whether the journal's name now names another file, or none: replaced or deleted since opening.
    virtual bool Replaced() const = 0;
    // «db.mdb» (/abs/path/db.mdb), for messages.
    virtual QString FileDescription() const = 0;

    // The shape of `table`. Throws EDatabaseError naming `action` for a view in the table's place, a
    // table that is not there, or one whose rows cannot be told apart.
    virtual StoredTableShape ReadTableShape(const QString& table, const QString& action) = 0;
};

// Uses one kept statement and releases it when it goes out of scope.
class StatementRun {
public:
    StatementRun(ProviderConnection& connection, const QString& sql, const QString& action)
        : connection_(connection), statement_(connection.Acquire(sql, action)) {}
    ~StatementRun() { connection_.Release(statement_); }
    StatementRun(const StatementRun&) = delete;
    StatementRun& operator=(const StatementRun&) = delete;

    // nullptr for a text without a statement.
    ProviderStatement* Statement() const { return statement_; }
    ProviderStatement& operator*() const { return *statement_; }
    ProviderStatement* operator->() const { return statement_; }
    bool Step() { return statement_->Step(); }

private:
    ProviderConnection& connection_;
    ProviderStatement* statement_;
};

// Inspect: a look by a tool, read-only and leaving no file beside the journal.
enum class ConnectionUse { Program, Inspect };

class EngineSql;

// One engine.
class Provider {
public:
    virtual ~Provider() = default;
    // The pieces of SQL that are this engine's own.
    virtual const EngineSql& Sql() const = 0;
    virtual std::unique_ptr<ProviderConnection> Connect(const QString& connectionString,
                                                        ConnectionUse use) const = 0;
    // The wait for another program's lock, shared by every connection of the engine in the process.
    virtual void SetLockTimeout(int milliseconds) const = 0;
    // How many such waits have begun.
    virtual int LockWaits() const = 0;
};

// The keys of a connection string that the engine reads.
struct ConnectionParams {
    QString provider;
    QString dataSource;
    // Write Lock: the table a server journal's writers lock first, one after another; only a role
    // that may write it can take that lock.
    QString writeLock;
};
// Throws EDatabaseError for a provider no engine answers to or a missing data source.
ConnectionParams ParseConnectionString(const QString& text);
// The engine that answers to a Provider name; nullptr for none.
const Provider* FindProvider(const QString& name);
// A connection through the engine the string's Provider names.
std::unique_ptr<ProviderConnection> OpenConnection(const QString& connectionString,
                                                   ConnectionUse use = ConnectionUse::Program);

// How long a statement of any engine waits for another program's lock: 2 s unless a test shortens it.
void SetJournalLockTimeout(int milliseconds);
// How many waits for another program's lock have begun in this process.
int JournalLockWaits();
