#pragma once

#include <atomic>
#include <string>
#include <thread>

// A shop's network between the program and the benchmark's server, which listens on a Unix socket:
// it listens on 127.0.0.1 and forwards each connection to the server's socket, holding every chunk
// `delayMs` before passing it on, either way. Each wait for the server then costs twice that.
class DelayedLink {
public:
    DelayedLink(const std::string& socketPath, int delayMs);
    ~DelayedLink();
    DelayedLink(const DelayedLink&) = delete;
    DelayedLink& operator=(const DelayedLink&) = delete;

    // 0 when it does not listen.
    int Port() const { return port_; }

private:
    void Run();

    std::string socketPath_;
    int delayMs_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
