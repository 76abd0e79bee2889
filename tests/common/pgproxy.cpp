#include "pgproxy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "loopback.h"
#include "testserver.h"

namespace {

// The start-up requests for TLS and GSS encryption, which the server answers with one byte.
constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssRequest = 80877104;

// The bytes are read as unsigned so that one above 127 does not sign-extend; 00 00 00 0B gives 11.
// Four bytes must exist from `at` on.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// One forwarded connection, used by the proxy's thread alone. A negative client descriptor marks
// it closed, and the loop then removes it from its list.
struct PgProxy::Pair {
    int client = -1;
    int server = -1;
    std::string fromClient;  // the start of a message not yet whole
    bool typed = false;      // past the start-up message, every message begins with its type
    bool losingAnswer = false;
    bool answered = true;                         // the server sent something since the client's last message
    std::map<std::string, std::string> prepared;  // statement texts by name, for the turn log
    std::string fromServer;  // while losing the answer: the start of a message not yet whole
    bool Closed() const { return client < 0; }
    void Close() {
        CloseFd(client);
        CloseFd(server);
    }
};

PgProxy::PgProxy(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        ADD_FAILURE() << "bad connection string " << conninfo << ": " << (error ? error : "");
        PQfreemem(error);
        return;
    }
    std::string host;
    std::string port = "5432";
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) continue;
        if (std::strcmp(o->keyword, "host") == 0) host = o->val;
        if (std::strcmp(o->keyword, "port") == 0) port = o->val;
    }
    PQconninfoFree(options);
    socketPath_ = host + "/.s.PGSQL." + port;

    int listening = 0;
    listener_ = ListenOnLoopback(64, listening);
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "the proxy does not listen: " << std::strerror(errno);
        CloseFd(listener_);
        return;
    }
    // The loop has to read message types and texts, so clients are told not to encrypt.
    conninfo_ = WithSettings(conninfo, {{"host", "127.0.0.1"},
                                        {"port", std::to_string(listening)},
                                        {"sslmode", "disable"},
                                        {"gssencmode", "disable"}});
    // Started last, since Run uses the listener, the pipe and the socket path without a lock.
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before its descriptors are closed, and it is woken after stop_ is set
// because poll waits without a timeout. After a failed constructor there is no thread to join, and
// CloseFd skips the -1 values.
PgProxy::~PgProxy() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    CloseFd(listener_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
}

void PgProxy::Wake() {
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    }
}

void PgProxy::Cut() {
    cut_ = true;
    Wake();
}

void PgProxy::Mend() {
    cut_ = false;
    Wake();
}

int PgProxy::Turns() const {
    const std::lock_guard lock(turnsMutex_);
    return static_cast<int>(turns_.size());
}

std::vector<std::string> PgProxy::TurnLog() const {
    const std::lock_guard lock(turnsMutex_);
    return turns_;
}

void PgProxy::ResetTurns() {
    const std::lock_guard lock(turnsMutex_);
    turns_.clear();
}

void PgProxy::Run() {
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<int> abandoned;  // server sides whose client was let go: their sessions stay open

    // Forwards the client's whole messages; a COMMIT meets the fault armed for it.
    const auto fromClient = [&](Pair& pair) {
        for (;;) {
            std::size_t total = 0;
            // Taken before pair.typed changes below, so that the start-up message itself is still
            // read as one without a type byte.
            const bool typed = pair.typed;
            if (!typed) {
                if (pair.fromClient.size() < 8) return;
                total = BigEndian(pair.fromClient, 0);
            } else {
                if (pair.fromClient.size() < 5) return;
                // The length counts its own four bytes but not the type byte: a lone COMMIT has
                // length 4 + 6 + 1 = 11 and takes 12 bytes in all.
                total = 1 + BigEndian(pair.fromClient, 1);
            }
            if (pair.fromClient.size() < total) return;
            const std::string message = pair.fromClient.substr(0, total);
            pair.fromClient.erase(0, total);
            if (!typed) {
                const std::uint32_t code = BigEndian(message, 4);
                // After an encryption request the client sends another untyped message, so only a
                // different code turns typed on.
                pair.typed = code != kSslRequest && code != kGssRequest;
            }
            {
                // A query's or a statement's text tells the turn apart (Parse: name, then text;
                // Bind: portal, then the statement's name).
                std::string shown = typed ? std::string(1, message[0]) : std::string("start-up");
                const auto cString = [&](std::size_t at) {
                    return at < message.size() ? std::string(message.c_str() + at) : std::string();
                };
                if (typed && message[0] == 'Q') shown += " " + cString(5).substr(0, 60);
                if (typed && message[0] == 'P') {
                    const std::string name = cString(5);
                    // For a statement named s1 the name starts at 5, its zero is at 7 and the text
                    // at 5 + 2 + 1 = 8. The text is kept because a later Bind carries just the
                    // name.
                    pair.prepared[name] = cString(5 + name.size() + 1).substr(0, 60);
                    shown += " " + pair.prepared[name];
                }
                if (typed && message[0] == 'B') {
                    const std::string portal = cString(5);
                    shown += " " + pair.prepared[cString(5 + portal.size() + 1)];
                }
                // Describe, Execute and Sync go with what they follow.
                if (typed && std::strchr("DESH", message[0]) && message[0] != '\0') shown.clear();
                const std::lock_guard lock(turnsMutex_);
                // The first message after an answer opens a new turn; others join the last one in
                // the log. The test for an empty log matters after ResetTurns in mid-turn, when
                // back() would have no element.
                if (pair.answered || turns_.empty()) turns_.emplace_back();
                if (!shown.empty()) turns_.back() += (turns_.back().empty() ? "" : " | ") + shown;
                pair.answered = false;
            }
            // A COMMIT alone, or first of a query of several statements.
            const bool commit = typed && message[0] == 'Q' && message.size() > 11 &&
                                message.compare(5, 6, "COMMIT") == 0 &&
                                (message[11] == '\0' || message[11] == ';');
            CommitFault fault = CommitFault::None;
            if (commit) {
                ++commits_;
                // Exchanged in one step, so that a fault meets one COMMIT and is disarmed for the
                // next.
                fault = fault_.exchange(CommitFault::None);
            }
            if (fault == CommitFault::LoseCommit) {
                abandoned.push_back(pair.server);
                // Emptied first so that Close ends the client's side alone; the server's session
                // keeps its open transaction until Run ends.
                pair.server = -1;
                pair.Close();
                return;
            }
            if (!SendAll(pair.server, message.data(), message.size())) {
                pair.Close();
                return;
            }
            if (fault == CommitFault::LoseAnswer) pair.losingAnswer = true;
            if (fault == CommitFault::LoseAnswerAndCut) {
                // The COMMIT is already sent, so the server can carry it out, while its answer
                // stays unread until Mend.
                cut_ = true;
                return;
            }
        }
    };
    // Forwards the server's bytes, or drops them up to the end of the answer being lost.
    const auto fromServer = [&](Pair& pair, const char* data, std::size_t size) {
        pair.answered = true;
        if (!pair.losingAnswer) {
            if (!SendAll(pair.client, data, size)) pair.Close();
            return;
        }
        pair.fromServer.append(data, size);
        // An answer may arrive in pieces or as several messages at once, so whole ones are taken
        // off until 'Z' and a partial one waits for more bytes.
        while (pair.fromServer.size() >= 5) {
            const std::size_t total = 1 + BigEndian(pair.fromServer, 1);
            if (pair.fromServer.size() < total) return;
            const char type = pair.fromServer[0];
            pair.fromServer.erase(0, total);
            if (type == 'Z') {  // ready for the next query: the commit's answer is complete
                pair.Close();
                return;
            }
        }
    };

    while (!stop_) {
        const bool cut = cut_;
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
        // While cut, only the pipe is watched. Open connections stay open and their bytes wait in
        // the sockets, to be forwarded after Mend.
        if (!cut) {
            fds.push_back({listener_, POLLIN, 0});
            for (const auto& pair : pairs) {
                fds.push_back({pair->client, POLLIN, 0});
                fds.push_back({pair->server, POLLIN, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            char bytes[64];
            [[maybe_unused]] const ssize_t drained = ::read(wake_[0], bytes, sizeof bytes);
        }
        if (cut) continue;
        const std::size_t known = pairs.size();
        for (std::size_t i = 0; i < known && !cut_; ++i) {
            Pair& pair = *pairs[i];
            char buffer[65536];
            // The descriptors stand in twos after the pipe and the listener: pair 0 at 2 and 3,
            // pair 1 at 4 and 5. Nothing is added to or removed from the list inside this loop,
            // which keeps the indexes right.
            if (!pair.Closed() && fds[2 + 2 * i].revents) {
                const ssize_t got = ::recv(pair.client, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    pair.Close();
                } else {
                    pair.fromClient.append(buffer, static_cast<std::size_t>(got));
                    fromClient(pair);
                }
            }
            // Checked again because the client's message may just have closed the pair or started
            // a cut.
            if (!pair.Closed() && !cut_ && fds[3 + 2 * i].revents) {
                const ssize_t got = ::recv(pair.server, buffer, sizeof buffer, 0);
                if (got <= 0)
                    pair.Close();
                else
                    fromServer(pair, buffer, static_cast<std::size_t>(got));
            }
        }
        std::erase_if(pairs, [](const auto& pair) { return pair->Closed(); });
        if (!cut_ && fds[1].revents) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            auto pair = std::make_unique<Pair>();
            pair->client = client;
            pair->server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
            if (pair->server < 0 ||
                ::connect(pair->server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                pair->Close();
                continue;
            }
            pairs.push_back(std::move(pair));
        }
    }
    for (auto& pair : pairs) pair->Close();
    for (int& fd : abandoned) CloseFd(fd);
}
