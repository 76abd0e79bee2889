#pragma once

#include <map>
#include <string>

// The tests' PostgreSQL server: CTest starts one for the run and names it in ORNAVEL_TEST_SERVER
// (a libpq connection string); each test program works in a database of its own there.

// Whether ORNAVEL_TEST_SERVER names a server.
bool TestServerNamed();

// The connection string of this program's own database, made on first use and dropped when the
// program ends; empty when no test server is named.
std::string TestServerJournal();

// The connection string `conninfo` with some of its settings replaced (a database, a user).
std::string WithSettings(const std::string& conninfo, const std::map<std::string, std::string>& settings);

// Runs SQL commands on the server `conninfo` names; empty when they ran, else the server's message.
std::string ServerExec(const std::string& conninfo, const std::string& sql);

// One value the query returns (first row, first column), or "" with a failed expectation.
std::string ServerValue(const std::string& conninfo, const std::string& sql);

// A server of one test's own, for stopping and restarting it under the program: made in a
// temporary folder, removed at the end. Its script needs POSIX; REQUIRE_PRIVATE_SERVER() skips a
// test elsewhere.
#ifdef _WIN32
#define REQUIRE_PRIVATE_SERVER() GTEST_SKIP() << "a private server is started by a POSIX shell script"
#else
#define REQUIRE_PRIVATE_SERVER() static_cast<void>(0)
#endif
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool Running() const { return running_; }
    const std::string& ConnInfo() const { return conninfo_; }
    bool Stop();
    bool Start();

private:
    bool Run(const char* action);
    std::string dir_;
    std::string conninfo_;
    bool running_ = false;
};

// For a test that needs the server: skipped when no test server is named (the program was run by
// hand, outside CTest).
#define REQUIRE_TEST_SERVER()                                                            \
    do {                                                                                 \
        if (!TestServerNamed()) GTEST_SKIP() << "ORNAVEL_TEST_SERVER is not set";        \
        ASSERT_FALSE(TestServerJournal().empty()) << "the test server gave no database"; \
    } while (0)
