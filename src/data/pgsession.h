#pragma once

// The server journal's session and statement, shared by the files that implement them: the
// session and its writes (pgprovider.cpp), the statement (pgstatement.cpp), the tables' shape,
// the data version and the failures' messages (pgtables.cpp), the settling of a commit whose
// answer was lost (pgsettle.cpp), and the pool of idle sessions (pgpool.cpp).

#include <libpq-fe.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "data/keptstatements.h"
#include "data/pgconninfo.h"
#include "data/pgprovider.h"
#include "data/provider.h"

namespace pg {

using Clock = std::chrono::steady_clock;

// No action waits longer than this for the server: a connection attempt, a statement (the server
// cancels it), and the answer itself, after which the connection is taken for dead.
constexpr const char* kConnectSeconds = "3";
constexpr int kStatementMilliseconds = 5000;
constexpr int kAnswerGraceMilliseconds = 2000;
// A commit whose answer was lost is settled on a new session within this time from its sending,
// so that a write reports within it whatever became of the connection.
constexpr int kCommitSettledMilliseconds = 10000;

struct Shared {
    int lockTimeoutMilliseconds = 2000;
    int lockWaits = 0;
};
Shared& Settings();

// The server's types by the numbers it sends them as.
enum : Oid {
    kBoolOid = 16,
    kByteaOid = 17,
    kInt8Oid = 20,
    kInt2Oid = 21,
    kInt4Oid = 23,
    kTextOid = 25,
    kOidOid = 26,
    kFloat4Oid = 700,
    kFloat8Oid = 701,
    kBpcharOid = 1042,
    kVarcharOid = 1043,
    kDateOid = 1082,
    kTimestampOid = 1114,
    kNumericOid = 1700,
};

int MillisecondsLeft(Clock::time_point deadline);
// A new session to `dataSource` by `deadline`; nullptr when none could be had by then.
PGconn* ConnectWithin(const QString& dataSource, Clock::time_point deadline);

enum class CommitOutcome { Committed, Aborted, Unknown };
// What became of the transaction `txid` of the session `backend`, whose COMMIT was sent but whose
// answer was lost, as a new session learns it by `deadline` (pgsettle.cpp).
CommitOutcome SettleCommit(const QString& dataSource, qint64 txid, int backend, Clock::time_point deadline);

QString TypeName(Oid type);
bool IsIdentifierChar(QChar c);
bool StartsWithWord(const QString& text, const char* word);

class PgConnection;

class PgStatement final : public ProviderStatement {
public:
    PgStatement(PgConnection& connection, QString sql, TranslatedSql translated);
    ~PgStatement() override;
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    bool ReadOnly() const override { return readOnly_; }
    int ParameterCount() const override { return static_cast<int>(names_.size()); }
    QString ParameterName(int index) const override {
        return index >= 1 && index <= ParameterCount() ? names_.at(index - 1) : QString();
    }
    int ParameterIndex(const QString& name) const override {
        return name == QLatin1String("?") ? 0 : static_cast<int>(names_.indexOf(name)) + 1;
    }
    void BindText(int index, const QString& text) override { Set(index, text.toUtf8(), 0); }
    void BindInteger(int index, qint64 value) override { Set(index, QByteArray::number(value), 0); }
    void BindReal(int index, double value) override;
    void BindBlob(int index, QByteArrayView bytes) override { Set(index, bytes.toByteArray(), 1); }
    void BindNull(int index) override;
    void SetFailureAction(const QString& action) override { action_ = action; }
    bool Step() override;
    void Reset() override;

    int ColumnCount() const override { return Shape() ? PQnfields(Shape()) : 0; }
    QString ColumnName(int column) const override;
    QString ColumnDeclaredType(int column) const override {
        return ColumnIsExpression(column) ? QString() : TypeName(PQftype(Shape(), column));
    }
    bool ColumnIsExpression(int column) const override { return PQftable(Shape(), column) == InvalidOid; }
    ValueKind Kind(int column) const override { return Read(column).kind; }
    qint64 Integer(int column) const override;
    StoredValue Read(int column) const override;

    const QString& Sql() const { return translated_; }
    const QByteArray& Name() const { return name_; }
    int Generation() const { return generation_; }
    // Prepared under `name` on the connection's session `generation`, described by `shape`.
    void Prepared(QByteArray name, int generation, PGresult* shape);

    int uses = 0;  // StatementRuns using it now: it is not dropped under them

private:
    friend class PgConnection;
    void Set(int index, QByteArray value, int format);
    const PGresult* Shape() const { return result_ ? result_ : description_; }

    PgConnection& connection_;
    QString sql_;
    QString translated_;
    QStringList names_;
    bool readOnly_ = false;
    QString action_;
    QByteArray name_;
    int generation_ = -1;
    PGresult* description_ = nullptr;
    PGresult* result_ = nullptr;
    // Sent together: the statement that goes out with this one's first step, and the answer a
    // statement got in the round trip of the one it went with, taken by its own first step.
    PgStatement* sentWith_ = nullptr;
    PGresult* answer_ = nullptr;
    int row_ = -1;
    std::vector<QByteArray> values_;
    std::vector<bool> nulls_;
    std::vector<int> formats_;
    mutable std::vector<QByteArray> decoded_;  // the bytes of a bytea value, held until the next step
};

// What the server's pg_current_snapshot() tells: transactions below xmax have ended, but those
// still running (sorted).
struct Snapshot {
    qint64 xmin = 0;
    qint64 xmax = 0;
    std::vector<qint64> running;
};

// One component's own session with the server journal.
class PgConnection final : public ProviderConnection {
public:
    static std::unique_ptr<PgConnection> Open(const QString& connectionString, ConnectionUse use);
    ~PgConnection() override;

    ProviderStatement* Acquire(const QString& sql, const QString& action) override;
    void Release(ProviderStatement* statement) override;
    void Begin(const QString& action) override;
    void BeginWithFirstStatement(const QString& action) override;
    void Commit(const QString& action) override;
    void Rollback() override;
    void ProbeWrite(const QString& action) override;
    void SendTogether(ProviderStatement& first, ProviderStatement& next) override;
    [[noreturn]] void Fail(const QString& action) const override;
    bool LastFailureInStatement() const override { return lastState_.startsWith(QLatin1String("42")); }
    qint64 DataVersion() override;
    std::optional<qint64> VersionAtCommit() override { return std::exchange(versionAtCommit_, std::nullopt); }
    bool Serves(const QString& connectionString) const override {
        return connectionString == connectionString_ && !broken_;
    }
    bool Replaced() const override { return false; }
    QString FileDescription() const override { return description_; }
    StoredTableShape ReadTableShape(const QString& table, const QString& action) override;

    // Runs the statement with its bound values; the result is the caller's.
    PGresult* Execute(PgStatement& statement, const QString& action);
    // The answer that came for a statement sent with another one: the result, or its failure thrown.
    PGresult* Answered(PGresult* answer, const QString& action);
    // Whether the session may serve another component: idle, and the server has not ended it. An
    // idle session hears nothing from the server but its farewell (a shutdown, a terminated session).
    bool Reusable();
    ConnectionUse Use() const { return use_; }
    const QString& ConnectionString() const { return connectionString_; }
    void Drop(const QByteArray& name);

private:
    PgConnection(PGconn* conn, QString connectionString, QString description, ConnectionUse use)
        : conn_(conn),
          connectionString_(std::move(connectionString)),
          description_(std::move(description)),
          use_(use) {}
    // Connects again when the server dropped the session, between transactions only.
    void EnsureSession(const QString& action);
    // Sends BEGIN, the write lock and the question for the transaction's id in one round trip (a
    // probe's ROLLBACK too).
    PGresult* StartWrite(bool waitForLock, bool numbered, const QString& action);
    // A write transaction with the lock taken; `numbered`: its id is known for settling its commit.
    // Without one it is a probe, rolled back as soon as the lock was had. `deferred`: begun with
    // the first statement (or before anything else sent).
    void BeginWrite(const QString& action, bool numbered, bool deferred);
    void StartTransaction(const QString& action, bool numbered);
    // Whether the write lock is another program's now.
    bool LockBusy(const PGresult* result) const;
    // After LockBusy: starts the write again, waiting for the lock.
    PGresult* WaitForLock(bool numbered, const QString& action);
    // Takes the answer to StartWrite in: the transaction's id, or the probe's data version.
    void Started(PGresult* started, bool numbered, const QString& action);
    void SetUpSession();
    void Prepare(PgStatement& statement, const QString& action);
    // Waits for the answer to what was sent, within the deadline; nullptr never. With `all`, every
    // result goes there instead and nullptr is returned: up to the pipeline's end in pipeline mode,
    // else up to the last statement's, or as far as the server answered before it ended the session.
    PGresult* Await(const QString& action, std::vector<PGresult*>* all = nullptr);
    // A write's BEGIN, its lock and the question for its id, sent now, alone (see beginPending_).
    void StartPendingWrite(const QString& action);
    // Sends the prepared statement with its bound values; false when it could not be sent.
    bool SendPrepared(const PgStatement& statement);
    // In one pipeline: a pending write's BEGIN, its lock and the question for its id, then the
    // statement, then `next` sent with it; next's answer is kept for its own step.
    PGresult* ExecutePipelined(PgStatement& statement, PgStatement* next, const QString& action);
    // Runs a command of our own; throws with the server's failure.
    void Command(const char* sql, const QString& action);
    // A failed result: its state and message kept for Fail, the connection marked when it is gone.
    [[noreturn]] void Failed(PGresult* result, const QString& action);
    void Remember(const PGresult* result);
    [[noreturn]] void Lost(const QString& action, const QString& reason);

    PGconn* conn_;
    QString connectionString_;
    QString description_;
    QString dataSource_;
    QString writeLockTable_;
    QByteArray writeLock_;    // the statement that makes writers go one after another; none when empty
    int writeLockSeen_ = -1;  // the session generation that found the table there
    ConnectionUse use_;
    bool broken_ = false;
    bool inTransaction_ = false;
    // A write begun whose BEGIN is not sent yet: it goes with the write's first statement, or on
    // its own before anything else the session sends.
    bool beginPending_ = false;
    // The open write transaction's id and the server process that runs it, for settling its commit.
    std::optional<qint64> transactionId_;
    int transactionBackend_ = 0;
    int generation_ = 0;
    int sessionLockTimeout_ = -1;
    // The version the table's shape or a write probe was read with, good until the session runs
    // anything else: the shape and the version the table opens with come in one round trip, and so
    // do a recording's probe and the look whether others changed the table meanwhile.
    std::optional<qint64> versionWithShape_;
    // The version as of the last commit, read in the commit's round trip, till anything else runs.
    std::optional<qint64> versionAtCommit_;
    // The data version, counted from the server's snapshots: it moves when a transaction that is
    // not one of this session's own ended since the last snapshot seen, so that a write of ours
    // costs the row store no search for others' rows, as a journal file's data version does.
    qint64 VersionAt(const QByteArrayView& snapshot);
    std::optional<Snapshot> seen_;
    qint64 version_ = 0;
    std::vector<qint64> ownEnded_;  // this session's transactions that wrote or were undone whole
    void OwnEnded(qint64 id);
    unsigned statementNumber_ = 0;
    QString lastState_;
    QString lastMessage_;
    KeptStatements<PgStatement> statements_{32};
};

}  // namespace pg
