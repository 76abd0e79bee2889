/*
 * Passes bytes between loopback clients and a server's Unix socket, handing on each piece only
 * after a fixed delay. One thread does all the forwarding: each pass of its loop polls the
 * sockets, stamps what it reads with a due time, sends what is due, drops closed connections and
 * then accepts a new one. The destructor raises a stop flag and joins that thread before it closes
 * the listener.
 */
#include "delayedlink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    // The delay is the same for every chunk, so a queue is in order of due time and its front is
    // the next to send.
    Clock::time_point due;
    std::string bytes;
};

// One direction of a connection: what was read, waiting for its time.
struct Way {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
};

// Owns both sockets. Each is the source of one way and the target of the other, so closing the two
// sources closes each socket once.
struct Connection {
    Way up;    // program -> server
    Way down;  // server -> program
    bool closed = false;
    ~Connection() {
        if (up.from >= 0) ::close(up.from);
        if (down.from >= 0) ::close(down.from);
    }
};

}  // namespace

DelayedLink::DelayedLink(const std::string& socketPath, int delayMs)
    : socketPath_(socketPath), delayMs_(delayMs) {
    listener_ = ListenOnLoopback(16, port_);
    if (listener_ < 0) return;
    thread_ = std::thread([this] { Run(); });
}

DelayedLink::~DelayedLink() {
    stop_ = true;
    // Without a listener no thread was started, hence the test. The join waits for the current
    // pass, whose poll lasts at most about 50 ms.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void DelayedLink::Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    const auto delay = std::chrono::milliseconds(delayMs_);
    while (!stop_) {
        // Wakes for new bytes, for the next chunk due, and at least every 50 ms to see stop_.
        auto wake = Clock::now() + std::chrono::milliseconds(50);
        // Rebuilt on each pass: the listener is entry 0, and connection i has entries 1 + 2i and 2
        // + 2i.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const auto& c : connections) {
            fds.push_back({c->up.from, POLLIN, 0});
            fds.push_back({c->down.from, POLLIN, 0});
            for (const Way* way : {&c->up, &c->down})
                if (!way->held.empty()) wake = std::min(wake, way->held.front().due);
        }
        // Clamped at 0, because a negative timeout would make poll wait without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(left, 0)));
        char buffer[65536];
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            Way* ways[] = {&c.up, &c.down};
            for (int w = 0; w < 2; ++w) {
                // For the second connection's down way this is entry 1 + 2 + 1 = 4. A hang-up or
                // error is let through as well, so that recv reports the end.
                if (!(fds[1 + 2 * i + w].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t got = ::recv(ways[w]->from, buffer, sizeof buffer, 0);
                if (got <= 0)
                    c.closed = true;
                else
                    ways[w]->held.push_back({Clock::now() + delay, std::string(buffer, got)});
            }
            for (Way* way : ways)
                while (!c.closed && !way->held.empty() && way->held.front().due <= Clock::now()) {
                    if (!SendAll(way->to, way->held.front().bytes.data(), way->held.front().bytes.size()))
                        c.closed = true;
                    way->held.pop_front();
                }
        }
        // Only after the loop, since erasing earlier would shift the connections against their
        // poll entries.
        std::erase_if(connections, [](const auto& c) { return c->closed; });
        if (fds[0].revents & POLLIN) {
            const int program = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (program < 0) continue;
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The address is zeroed and its last byte is left alone, so the path stays terminated.
            std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(program);
                if (server >= 0) ::close(server);
                continue;
            }
            auto c = std::make_unique<Connection>();
            c->up = {program, server, {}};
            c->down = {server, program, {}};
            connections.push_back(std::move(c));
        }
    }
}
