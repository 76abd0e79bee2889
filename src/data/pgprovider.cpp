/*
 * Drives one libpq session from opening to close: preparing and running statements, write
 * transactions, and errors turned into exceptions. A caller acquires a statement, which checks the
 * session and prepares the text, and then executes it; Await reads the answers for all these
 * steps. generation_ counts reconnections, so statements and the write lock's table check made in
 * an earlier server session are recognised as stale. broken_ marks a session to be reopened before
 * the next action, unless a transaction was open, which fails instead. A write begins at once or
 * with its first statement, and Commit settles whether it was saved when the connection drops
 * midway.
 */
#include "data/pgprovider.h"

#include <QHash>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "data/dataerrors.h"
#include "data/identifiers.h"
#include "data/journalconnection.h"
#include "data/pgconninfo.h"
#include "data/pgsession.h"
#include "rtl/sysfiles.h"

namespace pg {

// One instance for the whole process, made on first use. The lock timeout set here reaches an open
// session at its next EnsureSession, and lockWaits sums the waits of all sessions.
Shared& Settings() {
    static Shared shared;
    return shared;
}

// The session settings of every connection to `dataSource`: ours first, so that the journal's
// string may set them otherwise; the encoding last, since the program reads and writes UTF-8 only.
struct SessionParams {
    // Index 7 pairs with "dbname". The connect calls pass 1 for expand_dbname, so libpq reads this
    // value as a whole connection string. The pointer leads into conninfo, so this object has to
    // live until the connect call returns.
    explicit SessionParams(const QString& dataSource) : conninfo(dataSource.toUtf8()) {
        values[7] = conninfo.constData();
    }
    QByteArray conninfo;
    const char* keywords[10] = {
        "application_name", "connect_timeout",  "keepalives", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",     "client_encoding", nullptr};
    // Matched to keywords by position: an entry added to one array needs its partner at the same
    // index in the other, before the closing nullptr.
    const char* values[10] = {"ornavel", kConnectSeconds, "1",     "5",    "2",
                              "2",       "5000",          nullptr, "UTF8", nullptr};
};

// A deadline already past gives 0, not a negative number, which a poll-style wait could take as no
// limit. Fractions are cut: 0.9 ms left counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A new session to `dataSource` by `deadline`; nullptr when none could be had by then.
PGconn* ConnectWithin(const QString& dataSource, Clock::time_point deadline) {
    const SessionParams params(dataSource);
    // The non-blocking start, unlike PQconnectdbParams in Open, leaves the waiting to the loop
    // below, which can then keep to the deadline.
    PGconn* conn = PQconnectStartParams(params.keywords, params.values, 1);
    if (!conn) return nullptr;
    // libpq asks for the first wait to be for writing, as if PQconnectPoll had just said so.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_FAILED) {
        // Looked at before the time left, so a connection completed right at the deadline is still
        // returned. The caller then owns it.
        if (state == PGRES_POLLING_OK) return conn;
        const int left = MillisecondsLeft(deadline);
        const int ready = left <= 0                        ? 0
                          : state == PGRES_POLLING_READING ? sysfile::WaitForInput(PQsocket(conn), left)
                                                           : sysfile::WaitForOutput(PQsocket(conn), left);
        // 0 means the time ran out, whether before the wait or during it. An interrupted wait goes
        // on to poll again. The socket is asked for anew on each turn, since libpq may change it
        // between polls.
        if (ready == 0 || (ready < 0 && errno != EINTR)) break;
        state = PQconnectPoll(conn);
    }
    // A failed attempt also holds memory and perhaps a socket until PQfinish.
    PQfinish(conn);
    return nullptr;
}

// The sentence starts in lower case to follow "action: "; with no action it stands alone and its
// first letter is raised.
[[noreturn]] void Unreachable(const QString& description, const QString& reason, const QString& action) {
    const QString what = QStringLiteral(
                             "журнал %1 на сервере недоступен: %2. Проверьте, что сервер журнала "
                             "работает и доступен по сети, и повторите.")
                             .arg(description, reason);
    throw EJournalUnavailable(action.isEmpty() ? what.at(0).toUpper() + what.mid(1)
                                               : QStringLiteral("%1: %2").arg(action, what));
}

std::unique_ptr<PgConnection> PgConnection::Open(const QString& connectionString, ConnectionUse use) {
    const ConnectionParams params = ParseConnectionString(connectionString);
    // Masked here once, since the description goes into messages shown to the user.
    const QString description = QStringLiteral("«%1»").arg(MaskedConnInfo(params.dataSource));
    const SessionParams session(params.dataSource);
    PGconn* conn = PQconnectdbParams(session.keywords, session.values, 1);
    // ThrowConnectFailure takes over conn, nullptr included, and frees it, so nothing is left to
    // close here.
    if (!conn || PQstatus(conn) != CONNECTION_OK) ThrowConnectFailure(conn, params.dataSource);
    // From here the object closes the session: if SetUpSession throws, the destructor calls
    // PQfinish.
    std::unique_ptr<PgConnection> connection(new PgConnection(conn, connectionString, description, use));
    connection->dataSource_ = params.dataSource;
    connection->writeLockTable_ = QuoteIdentifier(params.writeLock);
    // SHARE ROW EXCLUSIVE conflicts with itself and with the lock that INSERT, UPDATE and DELETE
    // take, but not with plain SELECT: writers queue while readers go on. Without a table name
    // writeLock_ stays empty and writes take no such lock.
    if (!params.writeLock.isEmpty())
        connection->writeLock_ =
            ("LOCK TABLE " + connection->writeLockTable_ + " IN SHARE ROW EXCLUSIVE MODE").toUtf8();
    connection->SetUpSession();
    return connection;
}

PgConnection::~PgConnection() {
    // The session ends with its statements: none is dropped one by one.
    broken_ = true;
    // With broken_ set, Drop returns at once and sends no DEALLOCATE.
    statements_.Clear();
    PQfinish(conn_);
}

// Runs after the first connect and after each reset, because a new server session starts with the
// server's defaults. The settings travel as one query, in one round trip. The idle limit makes the
// server end a session that stalls inside a transaction, which frees its locks.
void PgConnection::SetUpSession() {
    const QString action = QStringLiteral("Журнал не открыт");
    const int lockTimeout = Settings().lockTimeoutMilliseconds;
    QByteArray setUp = QStringLiteral(
                           "SET statement_timeout = %1; SET lock_timeout = %2; "
                           "SET idle_in_transaction_session_timeout = %3; SET DateStyle = 'ISO, YMD'")
                           .arg(kStatementMilliseconds)
                           .arg(lockTimeout)
                           .arg(3 * kStatementMilliseconds)
                           .toUtf8();
    if (use_ == ConnectionUse::Inspect) setUp += "; SET default_transaction_read_only = on";
    Command(setUp.constData(), action);
    // Noted after the command succeeded, so EnsureSession compares with what the server really
    // has.
    sessionLockTimeout_ = lockTimeout;
}

// Ends in one of three ways: the session is usable, it was reopened with a new generation_, or an
// exception is thrown. Callers must compare generations after this call, not before.
void PgConnection::EnsureSession(const QString& action) {
    // An idle session hears nothing from the server but its farewell (a restart, a terminated
    // session): it is opened again before the action sends anything, and the action goes on.
    // A transaction begun by a statement of the caller's (a backup's snapshot) is never left that way.
    if (!broken_ && !inTransaction_ && PQstatus(conn_) == CONNECTION_OK &&
        PQtransactionStatus(conn_) == PQTRANS_IDLE) {
        // A zero wait only looks. Input that is ready, or an error of the wait, both count as the
        // end of the session.
        if (sysfile::WaitForInput(PQsocket(conn_), 0) != 0) broken_ = true;
    }
    if (!broken_ && PQstatus(conn_) == CONNECTION_OK) {
        // Left for later inside a transaction: a SET there is undone by a rollback, and
        // sessionLockTimeout_ would then no longer match the server.
        if (sessionLockTimeout_ != Settings().lockTimeoutMilliseconds && !inTransaction_) {
            const int lockTimeout = Settings().lockTimeoutMilliseconds;
            Command(QStringLiteral("SET lock_timeout = %1").arg(lockTimeout).toUtf8().constData(), action);
            sessionLockTimeout_ = lockTimeout;
        }
        return;
    }
    // A transaction the server dropped is gone with the session: its action fails whole.
    if (inTransaction_) Lost(action, FirstLine(PQerrorMessage(conn_)));
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) {
        broken_ = true;
        Unreachable(description_, FirstLine(PQerrorMessage(conn_)), action);
    }
    broken_ = false;
    // Prepared statements died with the old server session. The new number makes Acquire and
    // Execute prepare them again, and BeginWrite look for the lock's table again.
    ++generation_;
    SetUpSession();
}

// Reads the answer to what was just sent, in one of two ways. Without `all` it returns a single
// result that the caller must clear. With `all` it adds each result to the list, which the caller
// clears even when this throws, and returns nullptr. In pipeline mode it reads on to the sync
// mark.
PGresult* PgConnection::Await(const QString& action, std::vector<PGresult*>* all) {
    // Longer than the server's own statement timeout by the grace, so that the server's error can
    // arrive before this side gives up.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(kStatementMilliseconds + kAnswerGraceMilliseconds);
    const bool pipeline = all && PQpipelineStatus(conn_) != PQ_PIPELINE_OFF;
    PGresult* first = nullptr;
    int ends = 0;  // a pipeline's queries end in one null result each; two in a row end nothing
    for (;;) {
        if (!PQconsumeInput(conn_)) break;
        while (!PQisBusy(conn_)) {
            PGresult* next = PQgetResult(conn_);
            if (pipeline) {
                // For two queries the sequence is result, null, result, null, sync: ends goes 1,
                // 0, 1 and the sync returns. A second null in a row means that nothing more will
                // come.
                if (!next && (++ends > 1 || PQstatus(conn_) != CONNECTION_OK)) break;
                if (!next) continue;
                ends = 0;
                if (PQresultStatus(next) == PGRES_PIPELINE_SYNC) {
                    PQclear(next);
                    return nullptr;
                }
                all->push_back(next);
                continue;
            }
            if (all) {
                if (!next) return nullptr;
                all->push_back(next);
                if (PQstatus(conn_) != CONNECTION_OK) break;
                continue;
            }
            if (!next) {
                if (first) return first;
                Lost(action, FirstLine(PQerrorMessage(conn_)));
            }
            // A failure among several results is the one that counts, else the last one with
            // rows, else the last one.
            const ExecStatusType kept = first ? PQresultStatus(first) : PGRES_EMPTY_QUERY;
            // "BEGIN; LOCK …; SELECT …; ROLLBACK" keeps the SELECT's row, since a later plain
            // success does not replace rows. If the LOCK fails, its error replaces the BEGIN's
            // success and stays.
            if (!first || (kept != PGRES_FATAL_ERROR &&
                           (kept != PGRES_TUPLES_OK || PQresultStatus(next) != PGRES_COMMAND_OK))) {
                PQclear(first);
                first = next;
            } else {
                PQclear(next);
            }
            if (PQstatus(conn_) != CONNECTION_OK) break;
        }
        if (PQstatus(conn_) != CONNECTION_OK || ends > 1) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Results already in `all` stay there for the caller to clear; a single one is freed here,
        // as Lost throws.
        if (left <= 0) {
            PQclear(first);
            Lost(action, QStringLiteral("сервер не ответил за %1 с")
                             .arg((kStatementMilliseconds + kAnswerGraceMilliseconds) / 1000));
        }
        // A wait that times out returns 0 and goes round again, where the check above ends it.
        if (sysfile::WaitForInput(PQsocket(conn_), static_cast<int>(left)) < 0 && errno != EINTR) break;
    }
    // The session ended: what the server answered before closing it tells most.
    if (all && !pipeline && !all->empty()) {
        broken_ = true;
        return nullptr;
    }
    // Returned, not thrown, so the caller's Failed reports the server's own words in place of a
    // bare loss of connection.
    if (first && PQresultStatus(first) == PGRES_FATAL_ERROR) {
        broken_ = true;
        return first;
    }
    PQclear(first);
    Lost(action, FirstLine(PQerrorMessage(conn_)));
}

// The server sent no SQLSTATE, so the standard code for a connection failure stands in for it.
// broken_ makes the next EnsureSession reopen the session or, inside a transaction, fail.
void PgConnection::Lost(const QString& action, const QString& reason) {
    broken_ = true;
    lastState_ = QStringLiteral("08006");
    lastMessage_ = reason;
    Fail(action);
}

void PgConnection::Remember(const PGresult* result) {
    lastState_ = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    lastMessage_ = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    // Errors made by libpq itself carry no separate fields, so the whole message is used.
    if (lastMessage_.isEmpty()) lastMessage_ = FirstLine(PQresultErrorMessage(result));
}

// Takes ownership of the result. Its fields are copied before PQclear, as they point into its
// memory.
void PgConnection::Failed(PGresult* result, const QString& action) {
    Remember(result);
    PQclear(result);
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
    // 55P03 is lock_not_available: a lock timeout, or NOWAIT on a lock that is held.
    if (lastState_ == QLatin1String("55P03")) ++Settings().lockWaits;
    Fail(action);
}

void PgConnection::Command(const char* sql, const QString& action) {
    // A deferred BEGIN must reach the server before this command, or the command would run outside
    // the transaction.
    if (beginPending_) StartPendingWrite(action);
    // Both hold data versions read earlier; the command may change data, so they no longer count.
    versionWithShape_.reset();
    versionAtCommit_.reset();
    if (!PQsendQuery(conn_, sql)) Lost(action, FirstLine(PQerrorMessage(conn_)));
    PGresult* result = Await(action);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Failed(result, action);
    PQclear(result);
}

void PgConnection::Prepare(PgStatement& statement, const QString& action) {
    // The number grows with each call, so a statement prepared again does not collide with its
    // earlier name.
    const QByteArray name = "ornavel_" + QByteArray::number(++statementNumber_);
    const QByteArray sql = statement.Sql().toUtf8();
    const int count = statement.ParameterCount();
    // No types are given: the server infers each parameter's type from the text.
    if (!PQsendPrepare(conn_, name.constData(), sql.constData(), count, nullptr))
        Lost(action, FirstLine(PQerrorMessage(conn_)));
    PGresult* prepared = Await(action);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
        // A parameter the text gives no type (`? IS NULL`) is taken as text.
        const bool untyped =
            QLatin1String(PQresultErrorField(prepared, PG_DIAG_SQLSTATE)) == QLatin1String("42P18");
        if (!untyped) Failed(prepared, action);
        PQclear(prepared);
        // The failed attempt left no statement behind, so the same name can be used again, now
        // with text as the type of each parameter.
        const std::vector<Oid> texts(count, kTextOid);
        if (!PQsendPrepare(conn_, name.constData(), sql.constData(), count, texts.data()))
            Lost(action, FirstLine(PQerrorMessage(conn_)));
        prepared = Await(action);
        if (PQresultStatus(prepared) != PGRES_COMMAND_OK) Failed(prepared, action);
    }
    PQclear(prepared);
    if (!PQsendDescribePrepared(conn_, name.constData())) Lost(action, FirstLine(PQerrorMessage(conn_)));
    PGresult* shape = Await(action);
    if (PQresultStatus(shape) != PGRES_COMMAND_OK) Failed(shape, action);
    statement.Prepared(name, generation_, shape);
}

void PgConnection::Drop(const QByteArray& name) {
    // In a failed transaction the server would refuse the DEALLOCATE, and on a broken session
    // there is nothing left to free.
    if (broken_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) == PQTRANS_INERROR) return;
    try {
        Command(("DEALLOCATE " + name).constData(), QStringLiteral("Команда не освобождена"));
    } catch (const EDatabaseError&) {
        // the session goes with it anyway
    }
}

bool PgConnection::SendPrepared(const PgStatement& statement) {
    const int count = statement.ParameterCount();
    std::vector<const char*> values(count, nullptr);
    std::vector<int> lengths(count, 0);
    for (int i = 0; i < count; ++i) {
        // Parameters not bound, or bound as null, keep the null pointer, which libpq sends as SQL
        // NULL.
        if (i < static_cast<int>(statement.values_.size()) && !statement.nulls_[i]) {
            values[i] = statement.values_[i].constData();
            lengths[i] = static_cast<int>(statement.values_[i].size());
        }
    }
    std::vector<int> formats = statement.formats_;
    // Formats not given become 0, which is text; the last argument of the call asks for text
    // results too.
    formats.resize(count, 0);
    return PQsendQueryPrepared(conn_, statement.Name().constData(), count, values.data(), lengths.data(),
                               formats.data(), 0) != 0;
}

PGresult* PgConnection::Execute(PgStatement& statement, const QString& action) {
    versionWithShape_.reset();
    versionAtCommit_.reset();
    EnsureSession(action);
    if (statement.Generation() != generation_) Prepare(statement, action);
    // The pairing holds for one execution: it is taken off here, so a later run of the same
    // statement goes alone.
    PgStatement* next = std::exchange(statement.sentWith_, nullptr);
    if (next && next->uses == 0) next = nullptr;  // let go before it was sent
    // Both statements are prepared before the pipeline starts, because Prepare waits for its own
    // answers.
    if (next && next->Generation() != generation_) Prepare(*next, action);
    if (beginPending_ || next) return ExecutePipelined(statement, next, action);
    if (!SendPrepared(statement)) Lost(action, FirstLine(PQerrorMessage(conn_)));
    PGresult* result = Await(action);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Failed(result, action);
    return result;
}

PGresult* PgConnection::Answered(PGresult* answer, const QString& action) {
    const ExecStatusType status = PQresultStatus(answer);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Failed(answer, action);
    return answer;
}

void PgConnection::SendTogether(ProviderStatement& first, ProviderStatement& next) {
    auto& own = static_cast<PgStatement&>(first);
    // Nothing is sent yet. The values of `next` are read when `first` executes, so they must be
    // bound by then.
    own.sentWith_ = &static_cast<PgStatement&>(next);
}

ProviderStatement* PgConnection::Acquire(const QString& sql, const QString& action) {
    // Comes before the lookup, since a reconnection changes the generation that cached statements
    // are compared with.
    EnsureSession(action);
    if (PgStatement* statement = statements_.Find(sql)) {
        if (statement->Generation() != generation_) Prepare(*statement, action);
        ++statement->uses;
        statement->SetFailureAction(action);
        return statement;
    }
    TranslatedSql translated = TranslateParameters(sql);
    if (translated.severalStatements)
        throw EDatabaseError(QStringLiteral("%1: в тексте больше одной команды SQL.").arg(action));
    // A text of blanks and comments gives nullptr, which Release accepts.
    if (translated.blank) return nullptr;
    auto statement = std::make_unique<PgStatement>(*this, sql, std::move(translated));
    Prepare(*statement, action);
    // Kept after Prepare succeeded, so a text the server refused is not cached.
    PgStatement* kept = statements_.Keep(sql, std::move(statement));
    ++kept->uses;
    kept->SetFailureAction(action);
    return kept;
}

void PgConnection::Release(ProviderStatement* statement) {
    if (!statement) return;
    auto* own = static_cast<PgStatement*>(statement);
    // The statement stays cached and prepared. At 0 uses, a pairing that still points to it is
    // ignored by Execute.
    --own->uses;
    own->Reset();
}

PGresult* PgConnection::StartWrite(bool waitForLock, bool numbered, const QString& action) {
    // The lock needs the right to change the table, which only the journal's own roles have. The
    // ids the writers give out are then committed in their order, so a refresh that looks above the
    // highest id it knows misses none of them.
    QByteArray sql = "BEGIN READ WRITE; ";
    // The lock is named only if its table was seen in this very session; LOCK on a missing table
    // would fail the whole write.
    if (!writeLock_.isEmpty() && writeLockSeen_ == generation_)
        sql += writeLock_ + (waitForLock ? "; " : " NOWAIT; ");
    // Asking for the id gives the transaction one: a probe that writes nothing goes without, and
    // asks for the data version instead, which the caller's next question is most often.
    sql += numbered ? "SELECT txid_current()" : "SELECT pg_current_snapshot()::text";
    // A probe gives the lock straight back, in the same round trip; one that fails skips this.
    if (!numbered) sql += "; ROLLBACK";
    if (!PQsendQuery(conn_, sql.constData())) Lost(action, FirstLine(PQerrorMessage(conn_)));
    return Await(action);
}

void PgConnection::Begin(const QString& action) {
    BeginWrite(action, true, false);
}

void PgConnection::BeginWithFirstStatement(const QString& action) {
    BeginWrite(action, true, true);
}

void PgConnection::BeginWrite(const QString& action, bool numbered, bool deferred) {
    EnsureSession(action);
    // Asked once a session: the write that makes the journal has no table to lock yet.
    if (!writeLock_.isEmpty() && writeLockSeen_ != generation_) {
        // to_regclass gives null for a missing table where a cast would raise an error. The query
        // runs before the flags below are set, so it stays outside the write. A "no" is not
        // remembered: the next write asks again, and finds a table made meanwhile.
        StatementRun there(*this, QStringLiteral("SELECT to_regclass(?1) IS NOT NULL"), action);
        there->BindText(1, writeLockTable_);
        if (there.Step() && there->Integer(0) != 0) writeLockSeen_ = generation_;
    }
    versionWithShape_.reset();
    versionAtCommit_.reset();
    transactionId_.reset();
    // Set before anything is sent, so that a failure on the way is rolled back.
    inTransaction_ = true;
    beginPending_ = deferred;
    if (!deferred) StartTransaction(action, numbered);
}

void PgConnection::StartPendingWrite(const QString& action) {
    // Cleared first: WaitForLock sends its ROLLBACK through Command, which would otherwise come
    // back here.
    beginPending_ = false;
    StartTransaction(action, true);
}

// Tries without waiting first, so that a held lock is noticed and counted, and waits in a second
// attempt. Any failure rolls back before it goes on to the caller.
void PgConnection::StartTransaction(const QString& action, bool numbered) {
    try {
        PGresult* started = StartWrite(false, numbered, action);
        if (LockBusy(started)) {
            PQclear(started);
            started = WaitForLock(numbered, action);
        }
        Started(started, numbered, action);
    } catch (...) {
        Rollback();
        throw;
    }
}

bool PgConnection::LockBusy(const PGresult* result) const {
    // An error that came as the session ended is no reason to wait: there is no session left to
    // try again on.
    return PQresultStatus(result) == PGRES_FATAL_ERROR && !broken_ &&
           QLatin1String(PQresultErrorField(result, PG_DIAG_SQLSTATE)) == QLatin1String("55P03");
}

PGresult* PgConnection::WaitForLock(bool numbered, const QString& action) {
    // Another program writes now: wait for it as long as the lock timeout allows.
    Command("ROLLBACK", action);
    ++Settings().lockWaits;
    return StartWrite(true, numbered, action);
}

void PgConnection::Started(PGresult* started, bool numbered, const QString& action) {
    if (PQresultStatus(started) != PGRES_TUPLES_OK || PQntuples(started) != 1) Failed(started, action);
    if (numbered)
        transactionId_ = QByteArray(PQgetvalue(started, 0, 0)).toLongLong();
    else
        versionWithShape_ = VersionAt(PQgetvalue(started, 0, 0));
    // A probe's transaction was already rolled back in the same round trip, so none is open now.
    inTransaction_ = numbered;
    // Kept with the id for SettleCommit, in case the connection breaks during the commit.
    transactionBackend_ = PQbackendPID(conn_);
    PQclear(started);
}

// Sends up to five queries in one round trip: BEGIN, the lock, the id, the statement and `next`.
// After a failure the server skips the rest up to the sync, so the statement does not run without
// its transaction or lock.
PGresult* PgConnection::ExecutePipelined(PgStatement& statement, PgStatement* next, const QString& action) {
    const bool begin = std::exchange(beginPending_, false);
    const bool locked = begin && !writeLock_.isEmpty() && writeLockSeen_ == generation_;
    const QByteArray lock = writeLock_ + " NOWAIT";
    const auto send = [&](const char* sql) {
        // PQsendQuery is not allowed in pipeline mode, so plain commands go this way with no
        // parameters.
        return PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
    };
    std::vector<PGresult*> answers;
    const bool sent = PQenterPipelineMode(conn_) &&
                      (!begin || (send("BEGIN READ WRITE") && (!locked || send(lock.constData())) &&
                                  send("SELECT txid_current()"))) &&
                      SendPrepared(statement) && (!next || SendPrepared(*next)) && PQpipelineSync(conn_);
    try {
        if (!sent) Lost(action, FirstLine(PQerrorMessage(conn_)));
        Await(action, &answers);
    } catch (...) {
        for (PGresult* answer : answers) PQclear(answer);
        PQexitPipelineMode(conn_);
        throw;
    }
    PQexitPipelineMode(conn_);
    // One answer a query, in order; those after a failure tell that they were skipped.
    using Answer = std::unique_ptr<PGresult, void (*)(PGresult*)>;
    std::vector<Answer> results;
    for (PGresult* answer : answers) results.emplace_back(answer, PQclear);
    // With BEGIN and the lock there are 3 starting answers, so the statement's is results[3] and
    // next's results[4]. Without the lock it is 2, and with no BEGIN 0.
    const std::size_t starts = begin ? (locked ? 3 : 2) : 0;
    if (results.size() != starts + (next ? 2 : 1)) Lost(action, QStringLiteral("неполный ответ сервера"));
    // Covers BEGIN and the lock; the last starting answer, the id, is checked by Started.
    for (std::size_t i = 0; i + 1 < starts; ++i) {
        const ExecStatusType status = PQresultStatus(results[i].get());
        if (status == PGRES_COMMAND_OK) continue;
        if (!LockBusy(results[i].get())) Failed(results[i].release(), action);
        // The statements were skipped, so sending them again does not run them twice. The
        // transaction is open by then and beginPending_ is false, so the repeated Execute adds no
        // second BEGIN.
        Started(WaitForLock(true, action), true, action);
        statement.sentWith_ = next;  // sent again together
        return Execute(statement, action);
    }
    if (begin) Started(results[starts - 1].release(), true, action);
    PGresult* result = results[starts].release();
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Failed(result, action);
    if (next) {
        PQclear(next->answer_);
        // Kept without a check of its status, so a failure of `next` does not fail this statement.
        next->answer_ = results[starts + 1].release();
    }
    return result;
}

void PgConnection::Commit(const QString& action) {
    // A write that ran no statement still gets its transaction, so that COMMIT has one to end.
    if (beginPending_) StartPendingWrite(action);
    // The session was lost before COMMIT went out, so nothing was saved and this is a plain
    // failure, not an unknown outcome.
    if (broken_) {
        inTransaction_ = false;
        Lost(action, FirstLine(PQerrorMessage(conn_)));
    }
    versionWithShape_.reset();
    versionAtCommit_.reset();
    const auto sent = Clock::now();
    std::vector<PGresult*> answers;
    // The snapshot just after the commit comes back with its answer: a refresh that follows the
    // write looks there. The COMMIT stays a query of its own, its answer the first one.
    bool answered = PQsendQuery(conn_, "COMMIT; SELECT pg_current_snapshot()::text") != 0;
    if (!answered) {
        // Part of it may have gone out all the same.
        lastState_ = QStringLiteral("08006");
        lastMessage_ = FirstLine(PQerrorMessage(conn_));
    } else {
        try {
            Await(action, &answers);
        } catch (const EJournalUnavailable&) {
            answered = false;
        }
    }
    using Answer = std::unique_ptr<PGresult, void (*)(PGresult*)>;
    std::vector<Answer> results;
    for (PGresult* answer : answers) results.emplace_back(answer, PQclear);
    // Whatever the outcome, this session no longer has the transaction; left set, the flag would
    // keep EnsureSession from reconnecting.
    inTransaction_ = false;
    if (answered && results.empty()) answered = false;
    // A failure the server sent as it ended the session (a shutdown) may follow a commit it made.
    if (answered && broken_ && PQresultStatus(results[0].get()) != PGRES_COMMAND_OK) {
        Remember(results[0].get());
        answered = false;
    }
    if (!answered) {
        broken_ = true;
        // The transaction's id and backend are used to find out what became of it, with the time
        // counted from the sending. Committed returns as a normal success, aborted fails with the
        // remembered error, and unknown gets an exception of its own, as a blind repeat could save
        // the write twice.
        const CommitOutcome outcome =
            transactionId_ ? SettleCommit(dataSource_, *transactionId_, transactionBackend_,
                                          sent + std::chrono::milliseconds(kCommitSettledMilliseconds))
                           : CommitOutcome::Unknown;
        if (outcome == CommitOutcome::Committed) {
            OwnEnded(*transactionId_);
            return;
        }
        if (outcome == CommitOutcome::Aborted) Fail(action);
        throw EWriteOutcomeUnknown(
            QStringLiteral("Связь с сервером журнала %1 прервалась, когда запись уже была отправлена ему на "
                           "сохранение (%2), и за %3 с не удалось узнать, сохранил ли он её. Возможно, она "
                           "уже в журнале: прежде чем повторять её, посмотрите, есть ли она там (в окне "
                           "программы — кнопкой ↻ «Обновить данные»), иначе она может попасть в журнал "
                           "дважды.")
                .arg(description_, lastMessage_)
                .arg(kCommitSettledMilliseconds / 1000));
    }
    PGresult* commit = results[0].get();
    // COMMIT itself can be refused, for instance by a deferred constraint.
    if (PQresultStatus(commit) != PGRES_COMMAND_OK) Failed(results[0].release(), action);
    // A transaction that had failed ends in a rollback, without an error of its own.
    if (QLatin1String(PQcmdStatus(commit)) == QLatin1String("ROLLBACK")) {
        lastState_ = QStringLiteral("25P02");
        lastMessage_ = QStringLiteral("транзакция отменена сервером");
        Fail(action);
    }
    if (transactionId_) OwnEnded(*transactionId_);
    const PGresult* snapshot = results.size() > 1 ? results[1].get() : nullptr;
    // If the session ended right after the commit, the snapshot may be missing: the commit still
    // counts, and versionAtCommit_ stays empty.
    if (snapshot && PQresultStatus(snapshot) == PGRES_TUPLES_OK && PQntuples(snapshot) == 1)
        versionAtCommit_ = VersionAt(PQgetvalue(snapshot, 0, 0));
}

void PgConnection::Rollback() {
    // A deferred BEGIN that was not sent leaves nothing to undo on the server.
    const bool was = inTransaction_ && !beginPending_;
    inTransaction_ = false;
    // Cleared before Command, which would otherwise start the pending write just to roll it back.
    beginPending_ = false;
    // Undone whole, it changed nothing another program could see.
    if (was && transactionId_) OwnEnded(*transactionId_);
    if (!was || broken_ || PQstatus(conn_) != CONNECTION_OK) return;
    try {
        Command("ROLLBACK", QString());
    } catch (...) {
        // the session is marked and the next action connects again
    }
}

void PgConnection::ProbeWrite(const QString& action) {
    // Begins a real write, lock included, and throws if the server refuses it. On success the
    // server has already rolled back, so the Rollback below sends nothing.
    BeginWrite(action, false, false);
    Rollback();
}

void PgConnection::OwnEnded(qint64 id) {
    // Writes no look at the version followed: forgotten, the version moves once for them all.
    if (ownEnded_.size() >= 4096) {
        ownEnded_.clear();
        seen_.reset();
    }
    ownEnded_.push_back(id);
}

// The pool asks this both when a session is given back and when it is taken, as the server may end
// it in between. An open transaction or unread input rules it out.
bool PgConnection::Reusable() {
    if (broken_ || inTransaction_ || PQstatus(conn_) != CONNECTION_OK ||
        PQtransactionStatus(conn_) != PQTRANS_IDLE)
        return false;
    return sysfile::WaitForInput(PQsocket(conn_), 0) == 0;
}

}  // namespace pg
