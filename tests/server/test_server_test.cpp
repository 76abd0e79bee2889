/*
 * Checks the helpers for a PostgreSQL test server: a shared one, reached through a journal
 * connection string, and a private one that a test can stop and start again. ServerExec gives an
 * empty string when the SQL ran and some text when it failed, so comparing with "" tells success,
 * while ServerValue brings a single value back as text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/testserver.h"

// The server the tests share, and the servers of their own that some tests stop and restart.

TEST(TestServer, EachProgramWorksInADatabaseOfItsOwn) {
    REQUIRE_TEST_SERVER();
    const std::string journal = TestServerJournal();
    EXPECT_EQ(TestServerJournal(), journal) << "one database for the whole program";
    const std::string name = ServerValue(journal, "SELECT current_database()");
    EXPECT_NE(name, "postgres");
    EXPECT_NE(name.find(std::to_string(getpid())), std::string::npos) << name;
    ASSERT_EQ(ServerExec(journal, "DROP TABLE IF EXISTS own; CREATE TABLE own(x int); INSERT INTO own VALUES (7)"),
              "");
    EXPECT_EQ(ServerValue(journal, "SELECT sum(x) FROM own"), "7");
}

TEST(TestServer, ListensOnItsFolderOnly) {
    REQUIRE_TEST_SERVER();
    const std::string journal = TestServerJournal();
    EXPECT_EQ(ServerValue(journal, "SHOW listen_addresses"), "");
    EXPECT_EQ(ServerValue(journal, "SELECT inet_server_addr() IS NULL"), "t") << "reached over a Unix socket";
}

TEST(TestServer, APrivateServerStopsAndStartsOnItsData) {
    PrivateServer server;
    ASSERT_TRUE(server.Running());
    ASSERT_EQ(ServerExec(server.ConnInfo(), "CREATE TABLE kept(x int); INSERT INTO kept VALUES (3)"), "");
    ASSERT_TRUE(server.Stop());
    EXPECT_NE(ServerExec(server.ConnInfo(), "SELECT 1"), "") << "a stopped server answers nothing";
    ASSERT_TRUE(server.Start());
    // The 3 was written before the stop, so reading it back shows that Start() comes up on the old
    // data, not on an empty server.
    EXPECT_EQ(ServerValue(server.ConnInfo(), "SELECT x FROM kept"), "3");
}
