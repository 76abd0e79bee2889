#include "data/pgprovider.h"

#include <memory>
#include <vector>

#include "data/pgsession.h"
#include "data/pgsql.h"

namespace pg {
namespace {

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
    void BeginWithFirstStatement(const QString& action) override {
        session_->BeginWithFirstStatement(action);
    }
    void Commit(const QString& action) override { session_->Commit(action); }
    void Rollback() override { session_->Rollback(); }
    void ProbeWrite(const QString& action) override { session_->ProbeWrite(action); }
    [[noreturn]] void Fail(const QString& action) const override { session_->Fail(action); }
    bool LastFailureInStatement() const override { return session_->LastFailureInStatement(); }
    void SendTogether(ProviderStatement& first, ProviderStatement& next) override {
        session_->SendTogether(first, next);
    }
    qint64 DataVersion() override { return session_->DataVersion(); }
    std::optional<qint64> VersionAtCommit() override { return session_->VersionAtCommit(); }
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
    const EngineSql& Sql() const override { return PostgresSql(); }
    void SetLockTimeout(int milliseconds) const override {
        Settings().lockTimeoutMilliseconds = milliseconds;
    }
    int LockWaits() const override { return Settings().lockWaits; }
};

}  // namespace
}  // namespace pg

const Provider& PostgresProvider() {
    static const pg::Postgres provider;
    return provider;
}
