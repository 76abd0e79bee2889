#pragma once

#include <cstddef>

// What the tests' proxy and the benchmark's delayed link share: a listener in front of the test
// server, on this machine only.

// A TCP socket listening on 127.0.0.1 at a port the system picks, given in `port`; -1 when none
// could be made (errno says why).
int ListenOnLoopback(int backlog, int& port);
// Sends the `size` bytes whole; false when the peer has gone.
bool SendAll(int fd, const char* data, std::size_t size);
