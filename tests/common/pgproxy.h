#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A network between the program and a test server that listens on a Unix socket only: it listens on
// 127.0.0.1 and forwards each connection to the server's socket, reading the client's messages so
// that it can lose what a COMMIT sends or gets back, and stop forwarding as a pulled cable does.
class PgProxy {
public:
    // `conninfo` names the server (its socket folder as host, and port).
    explicit PgProxy(const std::string& conninfo);
    ~PgProxy();
    PgProxy(const PgProxy&) = delete;
    PgProxy& operator=(const PgProxy&) = delete;

    bool Listening() const { return listener_ >= 0; }
    // `conninfo` with the proxy's address in the server's place.
    const std::string& ConnInfo() const { return conninfo_; }

    enum class CommitFault {
        None,
        LoseAnswer,        // the server commits; its answer is dropped and the connection closed
        LoseAnswerAndCut,  // the server commits; then the cable is pulled (see Cut)
        LoseCommit,        // the COMMIT never reaches the server, whose session stays open
    };
    // What the next COMMIT meets, once.
    void AtNextCommit(CommitFault fault) { fault_ = fault; }
    // Nothing more goes either way on any connection, and new ones get no answer, until Mend.
    void Cut();
    void Mend();
    int Commits() const { return commits_; }

    // A round trip is one turn of the client's: what it sends before the server answers anything.
    // Counted on every connection since the last ResetTurns, with what each turn sent (the types
    // of its messages and the start of each query's text), for a failure to show.
    int Turns() const;
    std::vector<std::string> TurnLog() const;
    void ResetTurns();

private:
    struct Pair;
    void Run();
    void Wake();

    std::string socketPath_;
    std::string conninfo_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<CommitFault> fault_{CommitFault::None};
    std::atomic<bool> cut_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> commits_{0};
    mutable std::mutex turnsMutex_;
    std::vector<std::string> turns_;
    std::thread thread_;
};
