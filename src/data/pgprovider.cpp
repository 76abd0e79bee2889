#include "data/pgprovider.h"

#include <libpq-fe.h>

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "data/journalconnection.h"
#include "data/keptstatements.h"
#include "rtl/sysfiles.h"

namespace {

using Clock = std::chrono::steady_clock;

// No action waits longer than this for the server: a connection attempt, a statement (the server
// cancels it), and the answer itself, after which the connection is taken for dead.
constexpr const char* kConnectSeconds = "3";
constexpr int kStatementMilliseconds = 5000;
constexpr int kAnswerGraceMilliseconds = 2000;
// Write transactions of all programs on one journal take this lock first, one after another as on
// a journal file: the ids they give out are then committed in their order, so a refresh that looks
// above the highest id it knows misses none of them.
constexpr long long kWriteLock = 0x4f524e56;  // "ORNV"

struct Shared {
    int lockTimeoutMilliseconds = 2000;
    int lockWaits = 0;
};

Shared& Settings() {
    static Shared shared;
    return shared;
}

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
    kNumericOid = 1700,
};

QString TypeName(Oid type) {
    switch (type) {
        case kBoolOid:
            return QStringLiteral("boolean");
        case kByteaOid:
            return QStringLiteral("bytea");
        case kInt8Oid:
            return QStringLiteral("bigint");
        case kInt2Oid:
            return QStringLiteral("smallint");
        case kInt4Oid:
        case kOidOid:
            return QStringLiteral("integer");
        case kTextOid:
            return QStringLiteral("text");
        case kFloat4Oid:
            return QStringLiteral("real");
        case kFloat8Oid:
            return QStringLiteral("double precision");
        case kBpcharOid:
        case kVarcharOid:
            return QStringLiteral("character varying");
        case kDateOid:
            return QStringLiteral("date");
        case kNumericOid:
            return QStringLiteral("numeric");
        default:
            return QString();
    }
}

// The first line of a libpq message, without its trailing newline.
QString FirstLine(const char* message) {
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (end >= 0) text.truncate(end);
    return text.trimmed();
}

bool IsIdentifierChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool StartsWithWord(const QString& text, const char* word) {
    const QString trimmed = text.trimmed();
    const QLatin1StringView w(word);
    return trimmed.startsWith(w, Qt::CaseInsensitive) &&
           (trimmed.size() == w.size() || !IsIdentifierChar(trimmed.at(w.size())));
}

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
    int row_ = -1;
    std::vector<QByteArray> values_;
    std::vector<bool> nulls_;
    std::vector<int> formats_;
    mutable std::vector<QByteArray> decoded_;  // the bytes of a bytea value, held until the next step
    mutable std::unordered_map<QString, bool> aliased_;  // expression column names the text gives as aliases
};

// One component's own session with the server journal.
class PgConnection final : public ProviderConnection {
public:
    static std::unique_ptr<PgConnection> Open(const QString& connectionString, ConnectionUse use);
    ~PgConnection() override;

    ProviderStatement* Acquire(const QString& sql, const QString& action) override;
    void Release(ProviderStatement* statement) override;
    void Begin(const QString& action) override;
    void Commit(const QString& action) override;
    void Rollback() override;
    void ProbeWrite(const QString& action) override;
    [[noreturn]] void Fail(const QString& action) const override;
    bool LastFailureInStatement() const override { return lastState_.startsWith(QLatin1String("42")); }
    qint64 DataVersion() override;
    bool Serves(const QString& connectionString) const override {
        return connectionString == connectionString_ && !broken_;
    }
    bool Replaced() const override { return false; }
    QString FileDescription() const override { return description_; }
    StoredTableShape ReadTableShape(const QString& table, const QString& action) override;

    // Runs the statement with its bound values; the result is the caller's.
    PGresult* Execute(PgStatement& statement, const QString& action);
    // Whether the session may serve another component: idle, and the server has not ended it. An
    // idle session hears nothing from the server but its farewell (a shutdown, a terminated session).
    bool Reusable() {
        if (broken_ || inTransaction_ || PQstatus(conn_) != CONNECTION_OK ||
            PQtransactionStatus(conn_) != PQTRANS_IDLE)
            return false;
        return sysfile::WaitForInput(PQsocket(conn_), 0) == 0;
    }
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
    void SetUpSession();
    void Prepare(PgStatement& statement, const QString& action);
    // Waits for the answer to what was sent, within the deadline; nullptr never.
    PGresult* Await(const QString& action);
    // Runs a command of our own; throws with the server's failure.
    void Command(const char* sql, const QString& action);
    // A failed result: its state and message kept for Fail, the connection marked when it is gone.
    [[noreturn]] void Failed(PGresult* result, const QString& action);
    [[noreturn]] void Lost(const QString& action, const QString& reason);

    PGconn* conn_;
    QString connectionString_;
    QString description_;
    ConnectionUse use_;
    bool broken_ = false;
    bool inTransaction_ = false;
    int generation_ = 0;
    int sessionLockTimeout_ = -1;
    // The version the table's shape was read with, good until the session runs anything else: the
    // shape and the version the table opens with come in one round trip.
    std::optional<qint64> versionWithShape_;
    unsigned statementNumber_ = 0;
    QString lastState_;
    QString lastMessage_;
    KeptStatements<PgStatement> statements_{32};
};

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
    const QString description = QStringLiteral("«%1»").arg(MaskedConnInfo(params.dataSource));
    const QByteArray conninfo = params.dataSource.toUtf8();
    // Ours first, so that the journal's string may set them otherwise; the encoding last, since the
    // program reads and writes UTF-8 only.
    const char* keywords[] = {
        "application_name", "connect_timeout",  "keepalives", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",     "client_encoding", nullptr};
    const char* values[] = {"ornavel", kConnectSeconds,      "1",    "5",    "2", "2",
                            "5000",    conninfo.constData(), "UTF8", nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn) Unreachable(description, QStringLiteral("нет памяти"), QString());
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString reason = FirstLine(PQerrorMessage(conn));
        PQfinish(conn);
        Unreachable(description, reason, QString());
    }
    std::unique_ptr<PgConnection> connection(new PgConnection(conn, connectionString, description, use));
    connection->SetUpSession();
    return connection;
}

PgConnection::~PgConnection() {
    // The session ends with its statements: none is dropped one by one.
    broken_ = true;
    statements_.Clear();
    PQfinish(conn_);
}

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
    sessionLockTimeout_ = lockTimeout;
}

void PgConnection::EnsureSession(const QString& action) {
    if (!broken_ && PQstatus(conn_) == CONNECTION_OK) {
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
    ++generation_;
    SetUpSession();
}

PGresult* PgConnection::Await(const QString& action) {
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(kStatementMilliseconds + kAnswerGraceMilliseconds);
    PGresult* first = nullptr;
    for (;;) {
        if (!PQconsumeInput(conn_)) break;
        while (!PQisBusy(conn_)) {
            PGresult* next = PQgetResult(conn_);
            if (!next) {
                if (first) return first;
                Lost(action, FirstLine(PQerrorMessage(conn_)));
            }
            // A failure among several results is the one that counts.
            if (!first ||
                (PQresultStatus(next) == PGRES_FATAL_ERROR && PQresultStatus(first) != PGRES_FATAL_ERROR)) {
                PQclear(first);
                first = next;
            } else {
                PQclear(next);
            }
            if (PQstatus(conn_) != CONNECTION_OK) break;
        }
        if (PQstatus(conn_) != CONNECTION_OK) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            PQclear(first);
            Lost(action, QStringLiteral("сервер не ответил за %1 с")
                             .arg((kStatementMilliseconds + kAnswerGraceMilliseconds) / 1000));
        }
        if (sysfile::WaitForInput(PQsocket(conn_), static_cast<int>(left)) < 0 && errno != EINTR) break;
    }
    // The session ended: a failure the server sent before closing it (its shutdown, say) tells most.
    if (first && PQresultStatus(first) == PGRES_FATAL_ERROR) {
        broken_ = true;
        return first;
    }
    PQclear(first);
    Lost(action, FirstLine(PQerrorMessage(conn_)));
}

void PgConnection::Lost(const QString& action, const QString& reason) {
    broken_ = true;
    lastState_ = QStringLiteral("08006");
    lastMessage_ = reason;
    Fail(action);
}

void PgConnection::Failed(PGresult* result, const QString& action) {
    lastState_ = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    lastMessage_ = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    if (lastMessage_.isEmpty()) lastMessage_ = FirstLine(PQresultErrorMessage(result));
    PQclear(result);
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
    if (lastState_ == QLatin1String("55P03")) ++Settings().lockWaits;
    Fail(action);
}

void PgConnection::Command(const char* sql, const QString& action) {
    versionWithShape_.reset();
    if (!PQsendQuery(conn_, sql)) Lost(action, FirstLine(PQerrorMessage(conn_)));
    PGresult* result = Await(action);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Failed(result, action);
    PQclear(result);
}

void PgConnection::Prepare(PgStatement& statement, const QString& action) {
    const QByteArray name = "ornavel_" + QByteArray::number(++statementNumber_);
    const QByteArray sql = statement.Sql().toUtf8();
    const int count = statement.ParameterCount();
    if (!PQsendPrepare(conn_, name.constData(), sql.constData(), count, nullptr))
        Lost(action, FirstLine(PQerrorMessage(conn_)));
    PGresult* prepared = Await(action);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
        // A parameter the text gives no type (`? IS NULL`) is taken as text.
        const bool untyped =
            QLatin1String(PQresultErrorField(prepared, PG_DIAG_SQLSTATE)) == QLatin1String("42P18");
        if (!untyped) Failed(prepared, action);
        PQclear(prepared);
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
    if (broken_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) == PQTRANS_INERROR) return;
    try {
        Command(("DEALLOCATE " + name).constData(), QStringLiteral("Команда не освобождена"));
    } catch (const EDatabaseError&) {
        // the session goes with it anyway
    }
}

PGresult* PgConnection::Execute(PgStatement& statement, const QString& action) {
    versionWithShape_.reset();
    EnsureSession(action);
    if (statement.Generation() != generation_) Prepare(statement, action);
    const int count = statement.ParameterCount();
    std::vector<const char*> values(count, nullptr);
    std::vector<int> lengths(count, 0);
    for (int i = 0; i < count; ++i) {
        if (i < static_cast<int>(statement.values_.size()) && !statement.nulls_[i]) {
            values[i] = statement.values_[i].constData();
            lengths[i] = static_cast<int>(statement.values_[i].size());
        }
    }
    std::vector<int> formats = statement.formats_;
    formats.resize(count, 0);
    if (!PQsendQueryPrepared(conn_, statement.Name().constData(), count, values.data(), lengths.data(),
                             formats.data(), 0))
        Lost(action, FirstLine(PQerrorMessage(conn_)));
    PGresult* result = Await(action);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Failed(result, action);
    return result;
}

ProviderStatement* PgConnection::Acquire(const QString& sql, const QString& action) {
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
    if (translated.blank) return nullptr;
    auto statement = std::make_unique<PgStatement>(*this, sql, std::move(translated));
    Prepare(*statement, action);
    PgStatement* kept = statements_.Keep(sql, std::move(statement));
    ++kept->uses;
    kept->SetFailureAction(action);
    return kept;
}

void PgConnection::Release(ProviderStatement* statement) {
    if (!statement) return;
    auto* own = static_cast<PgStatement*>(statement);
    --own->uses;
    own->Reset();
}

void PgConnection::Begin(const QString& action) {
    EnsureSession(action);
    Command("BEGIN READ WRITE", action);
    inTransaction_ = true;
    try {
        PGresult* free = nullptr;
        const QByteArray tryLock = "SELECT pg_try_advisory_xact_lock(" + QByteArray::number(kWriteLock) + ")";
        if (!PQsendQuery(conn_, tryLock.constData())) Lost(action, FirstLine(PQerrorMessage(conn_)));
        free = Await(action);
        if (PQresultStatus(free) != PGRES_TUPLES_OK) Failed(free, action);
        const bool taken = PQntuples(free) == 1 && PQgetvalue(free, 0, 0)[0] == 't';
        PQclear(free);
        if (!taken) {
            // Another program writes now: wait for it as long as the lock timeout allows.
            ++Settings().lockWaits;
            Command(("SELECT pg_advisory_xact_lock(" + QByteArray::number(kWriteLock) + ")").constData(),
                    action);
        }
    } catch (...) {
        Rollback();
        throw;
    }
}

void PgConnection::Commit(const QString& action) {
    if (broken_) Lost(action, FirstLine(PQerrorMessage(conn_)));
    if (!PQsendQuery(conn_, "COMMIT")) {
        inTransaction_ = false;
        Lost(action, FirstLine(PQerrorMessage(conn_)));
    }
    PGresult* result = nullptr;
    try {
        result = Await(action);
    } catch (...) {
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) Failed(result, action);
    // A transaction that had failed ends in a rollback, without an error of its own.
    const bool rolledBack = QLatin1String(PQcmdStatus(result)) == QLatin1String("ROLLBACK");
    PQclear(result);
    if (rolledBack) {
        lastState_ = QStringLiteral("25P02");
        lastMessage_ = QStringLiteral("транзакция отменена сервером");
        Fail(action);
    }
}

void PgConnection::Rollback() {
    const bool was = inTransaction_;
    inTransaction_ = false;
    if (!was || broken_ || PQstatus(conn_) != CONNECTION_OK) return;
    try {
        Command("ROLLBACK", QString());
    } catch (...) {
        // the session is marked and the next action connects again
    }
}

void PgConnection::ProbeWrite(const QString& action) {
    Begin(action);
    Rollback();
}

qint64 PgConnection::DataVersion() {
    if (versionWithShape_) {
        const qint64 version = *versionWithShape_;
        versionWithShape_.reset();
        return version;
    }
    // The server's snapshot changes whenever a transaction that wrote anything begins or ends.
    StatementRun version(*this, QStringLiteral("SELECT pg_current_snapshot()::text"),
                         QStringLiteral("Проверка изменений журнала"));
    version.Step();
    const StoredValue value = version->Read(0);
    return static_cast<qint64>(qHash(value.bytes, 0));
}

void PgConnection::Fail(const QString& action) const {
    const QString& state = lastState_;
    const QString& reason = lastMessage_;
    const QString& where = description_;
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        throw EJournalUnavailable(
            QStringLiteral(
                "%1: связь с сервером журнала %2 прервалась (%3); ничего не записано. Проверьте сеть "
                "и сервер и повторите: программа подключится снова.")
                .arg(action, where, reason));
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") || state == QLatin1String("40001"))
        throw EJournalUnavailable(
            QStringLiteral("%1: журнал %2 заблокирован другой программой, которая сейчас пишет в него. "
                           "Дождитесь, пока она закончит, и повторите.")
                .arg(action, where));
    if (state == QLatin1String("57014"))
        throw EJournalUnavailable(
            QStringLiteral("%1: сервер журнала %2 не выполнил команду за %3 с; ничего не записано. Повторите "
                           "позже.")
                .arg(action, where)
                .arg(kStatementMilliseconds / 1000));
    if (state == QLatin1String("42501"))
        throw EDatabaseError(
            QStringLiteral("%1: у пользователя журнала %2 нет прав на это (%3). Попросите администратора "
                           "сервера дать права на таблицы журнала.")
                .arg(action, where, reason));
    if (state == QLatin1String("25006"))
        throw EDatabaseError(
            QStringLiteral("%1: журнал %2 доступен только для чтения (%3).").arg(action, where, reason));
    // A whole number past 64 bits (a sum, an addition), as a journal file's sum tells it.
    if (state == QLatin1String("22003") && reason == QLatin1String("bigint out of range"))
        throw EDatabaseError(QStringLiteral("%1: число не помещается в 64-битное целое число (журнал %2).")
                                 .arg(action, where));
    if (state == QLatin1String("42P01") || state == QLatin1String("42703")) {
        static const QRegularExpression named(QStringLiteral("\"([^\"]+)\""));
        const QRegularExpressionMatch match = named.match(reason);
        const QString name = match.hasMatch() ? match.captured(1) : reason;
        throw EDatabaseError((state == QLatin1String("42P01")
                                  ? QStringLiteral("%1: в журнале %2 нет таблицы «%3»: её удалила или "
                                                   "переименовала другая программа.")
                                  : QStringLiteral("%1: в журнале %2 нет столбца «%3»: его удалила или "
                                                   "переименовала другая программа."))
                                 .arg(action, where, name) +
                             QLatin1Char(' ') + CurrentFileAdvice().checkTables);
    }
    throw EDatabaseError(QStringLiteral("%1: %2 (журнал %3).").arg(action, reason, where));
}

StoredTableShape PgConnection::ReadTableShape(const QString& table, const QString& action) {
    // One round trip: what stands under the name, then its columns (none for a view's sake).
    StoredTableShape shape;
    int numbered = -1;
    int primary = -1;
    int primaries = 0;
    StatementRun info(
        *this,
        QStringLiteral(
            "SELECT c.relkind::text, a.attname, format_type(a.atttypid, a.atttypmod), "
            "a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false), "
            "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary "
            "AND a.attnum = ANY (i.indkey)), pg_current_snapshot()::text "
            "FROM pg_class c LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT "
            "a.attisdropped "
            "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
            "WHERE c.oid = to_regclass(?1) ORDER BY a.attnum"),
        action);
    info->BindText(1, QuoteIdentifier(table));
    bool first = true;
    std::optional<qint64> version;
    while (info.Step()) {
        if (first) {
            version = static_cast<qint64>(qHash(info->Read(5).bytes, 0));
            const QString relkind = info->Value(0).toString();
            if (relkind != QLatin1String("r") && relkind != QLatin1String("p"))
                throw EDatabaseError(
                    QStringLiteral("%1: в журнале %2 «%3» — это представление (VIEW), а не таблица; записи в "
                                   "него ушли бы не в журнал. %4")
                        .arg(action, description_, table, CurrentFileAdvice().checkTables));
            first = false;
        }
        if (info->Kind(1) == ValueKind::Null) continue;
        const QString type = info->Value(2).toString();
        const bool whole = type == QLatin1String("bigint") || type == QLatin1String("integer") ||
                           type == QLatin1String("smallint");
        const int index = static_cast<int>(shape.columns.size());
        if (info->Integer(4) != 0) {
            ++primaries;
            if (whole) primary = index;
        }
        if (whole && info->Integer(3) != 0 && numbered < 0) numbered = index;
        shape.columns.push_back({info->Value(1).toString(), type});
    }
    if (shape.columns.empty())
        throw EDatabaseError(QStringLiteral("В журнале %1 нет таблицы «%2».").arg(description_, table));
    if (primaries != 1) primary = -1;
    // The server numbers the rows through the key's identity; a key without one is numbered inside
    // the write, as a journal file's table without row ids is.
    shape.keyColumn = numbered >= 0 ? numbered : primary;
    if (shape.keyColumn < 0)
        throw EDatabaseError(
            QStringLiteral("%1: у неё нет целочисленного ключа (столбца GENERATED BY DEFAULT AS "
                           "IDENTITY или одного первичного ключа), по которому находить её строки. %2")
                .arg(action, CurrentFileAdvice().checkTables));
    shape.withoutRowId = numbered < 0;
    shape.rowId = QuoteIdentifier(shape.columns[shape.keyColumn].name);
    versionWithShape_ = version;
    return shape;
}

PgStatement::PgStatement(PgConnection& connection, QString sql, TranslatedSql translated)
    : connection_(connection),
      sql_(std::move(sql)),
      translated_(std::move(translated.sql)),
      names_(std::move(translated.names)) {
    readOnly_ = StartsWithWord(translated_, "SELECT") || StartsWithWord(translated_, "VALUES") ||
                StartsWithWord(translated_, "SHOW") || StartsWithWord(translated_, "TABLE") ||
                StartsWithWord(translated_, "EXPLAIN");
    if (StartsWithWord(translated_, "WITH")) {
        static const QRegularExpression writes(QStringLiteral("\\b(INSERT|UPDATE|DELETE|MERGE)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
        readOnly_ = !writes.match(translated_).hasMatch();
    }
    values_.resize(names_.size());
    nulls_.assign(names_.size(), true);
    formats_.assign(names_.size(), 0);
}

PgStatement::~PgStatement() {
    PQclear(result_);
    PQclear(description_);
    if (!name_.isEmpty()) connection_.Drop(name_);
}

void PgStatement::Prepared(QByteArray name, int generation, PGresult* shape) {
    // A name from an earlier session is gone with it.
    if (!name_.isEmpty() && generation_ == generation) connection_.Drop(name_);
    name_ = std::move(name);
    generation_ = generation;
    PQclear(description_);
    description_ = shape;
}

QString PgStatement::ColumnName(int column) const {
    const QString name = QString::fromUtf8(PQfname(Shape(), column));
    if (!ColumnIsExpression(column)) return name;
    // The server names an expression without alias after its function ("sum"); a journal file
    // names it after its text. Unless the text gives the name as an alias, it is told as a text.
    // Asked for every open of a query: the answer is kept with the statement.
    if (const auto known = aliased_.find(name); known != aliased_.end())
        return known->second ? name : name + QStringLiteral("(…)");
    const QRegularExpression alias(
        QStringLiteral("\\bAS\\s+(\"%1\"|%1\\b)").arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    const bool given = alias.match(translated_).hasMatch();
    aliased_.emplace(name, given);
    return given ? name : name + QStringLiteral("(…)");
}

void PgStatement::Set(int index, QByteArray value, int format) {
    if (index < 1 || index > ParameterCount()) return;
    values_[index - 1] = std::move(value);
    nulls_[index - 1] = false;
    formats_[index - 1] = format;
}

void PgStatement::BindReal(int index, double value) {
    if (std::isnan(value)) return Set(index, "NaN", 0);
    if (std::isinf(value)) return Set(index, value > 0 ? "Infinity" : "-Infinity", 0);
    // The shortest text that reads back as the same double: the server's exact numeric then holds
    // the 12.3 that was typed, not its binary neighbour 12.300000000000001.
    Set(index, QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1(), 0);
}

void PgStatement::BindNull(int index) {
    if (index < 1 || index > ParameterCount()) return;
    nulls_[index - 1] = true;
    formats_[index - 1] = 0;
}

bool PgStatement::Step() {
    if (!result_) {
        result_ = connection_.Execute(*this, action_);
        row_ = -1;
        decoded_.assign(PQnfields(result_), QByteArray());
    }
    return ++row_ < PQntuples(result_);
}

void PgStatement::Reset() {
    PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    nulls_.assign(names_.size(), true);
    formats_.assign(names_.size(), 0);
}

StoredValue PgStatement::Read(int column) const {
    StoredValue value;
    if (!result_ || row_ < 0 || row_ >= PQntuples(result_) || column < 0 || column >= PQnfields(result_) ||
        PQgetisnull(result_, row_, column))
        return value;
    const char* text = PQgetvalue(result_, row_, column);
    const int size = PQgetlength(result_, row_, column);
    switch (PQftype(result_, column)) {
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid:
            value.kind = ValueKind::Integer;
            value.integer = QByteArrayView(text, size).toLongLong();
            break;
        case kBoolOid:
            value.kind = ValueKind::Integer;
            value.integer = text[0] == 't' ? 1 : 0;
            break;
        case kFloat4Oid:
        case kFloat8Oid:
        case kNumericOid: {
            // A number without fraction is held as an integer, as a journal file's DECIMAL column does.
            const QByteArrayView number(text, size);
            bool whole = false;
            const qint64 integer = number.toLongLong(&whole);
            if (whole) {
                value.kind = ValueKind::Integer;
                value.integer = integer;
                break;
            }
            bool ok = false;
            const double real = number.toDouble(&ok);
            value.kind = ValueKind::Real;
            value.real =
                ok ? real
                   : (number == "NaN" ? std::nan("") : (number.startsWith('-') ? -HUGE_VAL : HUGE_VAL));
            if (ok && std::trunc(real) == real && std::fabs(real) < 9.2e18) {
                value.kind = ValueKind::Integer;
                value.integer = static_cast<qint64>(real);
            }
            break;
        }
        case kByteaOid: {
            value.kind = ValueKind::Blob;
            QByteArray& bytes = decoded_[column];
            const QByteArrayView shown(text, size);
            bytes = shown.startsWith("\\x") ? QByteArray::fromHex(shown.sliced(2).toByteArray())
                                            : shown.toByteArray();
            value.bytes = QByteArrayView(bytes);
            break;
        }
        default:
            value.kind = ValueKind::Text;
            value.bytes = QByteArrayView(text, size);
            break;
    }
    return value;
}

qint64 PgStatement::Integer(int column) const {
    const StoredValue value = Read(column);
    switch (value.kind) {
        case ValueKind::Integer:
            return value.integer;
        case ValueKind::Real:
            return static_cast<qint64>(value.real);
        case ValueKind::Text:
            return value.bytes.toLongLong();
        default:
            return 0;
    }
}

// Sessions that components let go of, kept for the next component of the same journal: a server
// session costs a process on the server and several round trips to start, where a journal file
// costs an open. A kept session keeps its prepared statements.
class SessionPool {
public:
    std::unique_ptr<PgConnection> Take(const QString& connectionString, ConnectionUse use) {
        for (auto it = idle_.begin(); it != idle_.end();) {
            if ((*it)->ConnectionString() != connectionString || (*it)->Use() != use) {
                ++it;
                continue;
            }
            std::unique_ptr<PgConnection> session = std::move(*it);
            it = idle_.erase(it);
            // One the server ended meanwhile (a restart) goes; a new one is made instead.
            if (session->Reusable()) return session;
        }
        return PgConnection::Open(connectionString, use);
    }
    void Give(std::unique_ptr<PgConnection> session) {
        if (!session->Reusable()) return;
        if (idle_.size() >= kKept) idle_.erase(idle_.begin());
        idle_.push_back(std::move(session));
    }

private:
    static constexpr std::size_t kKept = 4;
    std::vector<std::unique_ptr<PgConnection>> idle_;
};

SessionPool& Pool() {
    static SessionPool pool;
    return pool;
}

// A component's connection: a session of its own while it lives, given back to the pool after.
class PooledConnection final : public ProviderConnection {
public:
    explicit PooledConnection(std::unique_ptr<PgConnection> session) : session_(std::move(session)) {}
    ~PooledConnection() override { Pool().Give(std::move(session_)); }

    ProviderStatement* Acquire(const QString& sql, const QString& action) override {
        return session_->Acquire(sql, action);
    }
    void Release(ProviderStatement* statement) override { session_->Release(statement); }
    void Begin(const QString& action) override { session_->Begin(action); }
    void Commit(const QString& action) override { session_->Commit(action); }
    void Rollback() override { session_->Rollback(); }
    void ProbeWrite(const QString& action) override { session_->ProbeWrite(action); }
    [[noreturn]] void Fail(const QString& action) const override { session_->Fail(action); }
    bool LastFailureInStatement() const override { return session_->LastFailureInStatement(); }
    qint64 DataVersion() override { return session_->DataVersion(); }
    bool Serves(const QString& connectionString) const override { return session_->Serves(connectionString); }
    bool Replaced() const override { return session_->Replaced(); }
    QString FileDescription() const override { return session_->FileDescription(); }
    StoredTableShape ReadTableShape(const QString& table, const QString& action) override {
        return session_->ReadTableShape(table, action);
    }

private:
    std::unique_ptr<PgConnection> session_;
};

class Postgres final : public Provider {
public:
    std::unique_ptr<ProviderConnection> Connect(const QString& connectionString,
                                                ConnectionUse use) const override {
        return std::make_unique<PooledConnection>(Pool().Take(connectionString, use));
    }
    void SetLockTimeout(int milliseconds) const override {
        Settings().lockTimeoutMilliseconds = milliseconds;
    }
    int LockWaits() const override { return Settings().lockWaits; }
};

}  // namespace

const Provider& PostgresProvider() {
    static const Postgres provider;
    return provider;
}

QString MaskedConnInfo(const QString& conninfo) {
    QString masked = conninfo.trimmed();
    // A URI's user:password@ and its password= parameter.
    static const QRegularExpression uriPassword(QStringLiteral("^(postgres(?:ql)?://[^:/@?]*):[^@/?]*@"),
                                                QRegularExpression::CaseInsensitiveOption);
    masked.replace(uriPassword, QStringLiteral("\\1:***@"));
    static const QRegularExpression uriParameter(QStringLiteral("([?&]password=)[^&]*"),
                                                 QRegularExpression::CaseInsensitiveOption);
    masked.replace(uriParameter, QStringLiteral("\\1***"));
    // A keyword string's password = value, quoted or not.
    static const QRegularExpression keyword(
        QStringLiteral("(^|\\s)(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|[^\\s']\\S*)"),
        QRegularExpression::CaseInsensitiveOption);
    masked.replace(keyword, QStringLiteral("\\1\\2***"));
    return masked;
}

TranslatedSql TranslateParameters(const QString& sql) {
    TranslatedSql out;
    QString& text = out.sql;
    text.reserve(sql.size());
    bool statement = false;  // something but blanks and comments seen
    bool ended = false;      // a ';' after it
    const qsizetype n = sql.size();
    auto seen = [&] {
        if (ended) out.severalStatements = true;
        statement = true;
    };
    auto number = [&](int index) {
        while (out.names.size() < index) out.names << QStringLiteral("?");
        text += QLatin1Char('$') + QString::number(index);
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            seen();
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            text += sql.mid(i, std::min(j, n - 1) - i + 1);
            i = j + 1;
            continue;
        }
        // A dollar-quoted string ($$…$$, $tag$…$tag$), as function bodies are written: its
        // semicolons and markers are text.
        if (c == QLatin1Char('$')) {
            qsizetype j = i + 1;
            if (j < n && (sql.at(j).isLetter() || sql.at(j) == QLatin1Char('_')))
                while (j < n && IsIdentifierChar(sql.at(j))) ++j;
            if (j < n && sql.at(j) == QLatin1Char('$')) {
                seen();
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype close = sql.indexOf(tag, j + 1);
                const qsizetype end = close < 0 ? n : close + tag.size();
                text += sql.mid(i, end - i);
                i = end;
                continue;
            }
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            text += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            text += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char(';')) {
            if (statement) ended = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            seen();
            text += QLatin1String("::");
            i += 2;
            continue;
        }
        if (c == QLatin1Char('?')) {
            seen();
            qsizetype j = i + 1;
            while (j < n && sql.at(j).isDigit()) ++j;
            const int index =
                j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : static_cast<int>(out.names.size()) + 1;
            number(index);
            i = j;
            continue;
        }
        if ((c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('$')) && i + 1 < n &&
            IsIdentifierChar(sql.at(i + 1))) {
            seen();
            qsizetype j = i + 1;
            while (j < n && IsIdentifierChar(sql.at(j))) ++j;
            const QString name = sql.mid(i, j - i);
            qsizetype index = out.names.indexOf(name);
            if (index < 0) {
                out.names << name;
                index = out.names.size() - 1;
            }
            text += QLatin1Char('$') + QString::number(index + 1);
            i = j;
            continue;
        }
        if (!c.isSpace()) seen();
        text += c;
        ++i;
    }
    out.blank = !statement;
    return out;
}
