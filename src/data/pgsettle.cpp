// A commit whose answer was lost, settled on a new session by the transaction's id.

#include <QByteArray>

#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include "data/pgsession.h"
#include "rtl/sysfiles.h"

namespace pg {

// The first value of what `sql` gives on `conn` ("" for none or null); nothing when no answer came
// by `deadline` or the server refused.
std::optional<QByteArray> AskWithin(PGconn* conn, const char* sql, const std::vector<QByteArray>& params,
                                    Clock::time_point deadline) {
    std::vector<const char*> values;
    for (const QByteArray& param : params) values.push_back(param.constData());
    if (!PQsendQueryParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0))
        return std::nullopt;
    PGresult* kept = nullptr;
    for (;;) {
        if (!PQconsumeInput(conn)) break;
        bool done = false;
        while (!PQisBusy(conn)) {
            PGresult* next = PQgetResult(conn);
            if (!next) {
                done = true;
                break;
            }
            PQclear(kept);
            kept = next;
        }
        if (done) break;
        const int left = MillisecondsLeft(deadline);
        const int ready = left > 0 ? sysfile::WaitForInput(PQsocket(conn), left) : 0;
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            PQclear(kept);
            return std::nullopt;
        }
    }
    std::optional<QByteArray> value;
    if (kept && PQresultStatus(kept) == PGRES_TUPLES_OK)
        value = PQntuples(kept) > 0 ? QByteArray(PQgetvalue(kept, 0, 0)) : QByteArray();
    PQclear(kept);
    return value;
}

// What became of the transaction `txid` of the session `backend`, whose COMMIT was sent but whose
// answer was lost, as a new session learns it by `deadline`.
CommitOutcome SettleCommit(const QString& dataSource, qint64 txid, int backend, Clock::time_point deadline) {
    PGconn* conn = nullptr;
    // A server that is starting again refuses for a moment; a cut network lets the time run out.
    while (!(conn = ConnectWithin(dataSource, deadline))) {
        if (MillisecondsLeft(deadline) < 300) return CommitOutcome::Unknown;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::vector<QByteArray> params{QByteArray::number(txid), QByteArray::number(backend)};
    CommitOutcome outcome = CommitOutcome::Unknown;
    bool ended = false;
    for (;;) {
        const std::optional<QByteArray> status =
            AskWithin(conn, "SELECT txid_status($1::bigint)", {params[0]}, deadline);
        if (!status) break;
        if (*status == "committed") {
            outcome = CommitOutcome::Committed;
            break;
        }
        if (*status == "aborted") {
            outcome = CommitOutcome::Aborted;
            break;
        }
        if (*status != "in progress") break;
        // The lost session still holds it open: the COMMIT has not reached it, or is being done.
        // Ending that session settles it either way, and it is of no use to anyone any more.
        if (!ended) {
            AskWithin(conn,
                      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = $2::integer "
                      "AND backend_xid::text = ($1::bigint % 4294967296)::text",
                      params, deadline);
            ended = true;
        }
        if (MillisecondsLeft(deadline) < 100) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    PQfinish(conn);
    return outcome;
}

}  // namespace pg
