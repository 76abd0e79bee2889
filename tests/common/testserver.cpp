/*
 * Gives tests a PostgreSQL database to work in: either one made on the shared server named in the
 * environment, or a whole server driven through a shell script. The shared case creates its
 * database once, remembers the connection string and drops the database at exit. Each SQL helper
 * opens a connection of its own and closes it again, so no session state passes from call to call.
 */
#include "testserver.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Quotes let a value hold spaces or be empty; a quote or backslash inside gets a backslash, so
// it's becomes 'it\'s'.
std::string Quoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string& OwnDatabase() {
    static std::string name;
    return name;
}

// Connects with the server's own string, because a database cannot be dropped from a session
// inside it. FORCE ends sessions that tests left open.
void DropOwnDatabase() {
    const char* server = std::getenv("ORNAVEL_TEST_SERVER");
    if (!server || OwnDatabase().empty()) return;
    ServerExec(server, "DROP DATABASE IF EXISTS \"" + OwnDatabase() + "\" WITH (FORCE)");
}

}  // namespace

std::string WithSettings(const std::string& conninfo, const std::map<std::string, std::string>& settings) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        std::string message = error ? error : "out of memory";
        PQfreemem(error);
        ADD_FAILURE() << "bad connection string " << conninfo << ": " << message;
        return conninfo;
    }
    std::map<std::string, std::string> values;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val) values[o->keyword] = o->val;
    PQconninfoFree(options);
    for (const auto& [key, value] : settings) values[key] = value;
    std::string out;
    for (const auto& [key, value] : values) out += (out.empty() ? "" : " ") + key + "=" + Quoted(value);
    return out;
}

std::string ServerExec(const std::string& conninfo, const std::string& sql) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    std::string message;
    if (PQstatus(conn) != CONNECTION_OK) {
        message = PQerrorMessage(conn);
    } else {
        PGresult* res = PQexec(conn, sql.c_str());
        ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) message = PQresultErrorMessage(res);
        PQclear(res);
    }
    PQfinish(conn);
    return message;
}

// A NULL also comes back as "", but without a failure.
std::string ServerValue(const std::string& conninfo, const std::string& sql) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    std::string value;
    if (PQstatus(conn) != CONNECTION_OK) {
        ADD_FAILURE() << PQerrorMessage(conn);
    } else {
        PGresult* res = PQexec(conn, sql.c_str());
        if (PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) < 1)
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(res);
        else
            value = PQgetvalue(res, 0, 0);
        PQclear(res);
    }
    PQfinish(conn);
    return value;
}

bool TestServerNamed() {
    const char* server = std::getenv("ORNAVEL_TEST_SERVER");
    return server && *server;
}

// Only success is remembered; after a failure the next call tries again.
std::string TestServerJournal() {
    static std::string journal;
    if (!journal.empty()) return journal;
    const char* server = std::getenv("ORNAVEL_TEST_SERVER");
    if (!server || !*server) return {};
    // The program's name and process: CTest runs each case in a process of its own, side by side.
    std::string name = "t_";
    for (const char c : QCoreApplication::applicationName().toStdString())
        name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    // A program Journal-Tests with process 4711 gets t_journal_tests_4711. Process numbers are
    // reused, so a database left under the same name is dropped first.
    name += "_" + std::to_string(QCoreApplication::applicationPid());
    // One command per call: neither may run inside a transaction.
    std::string error = ServerExec(server, "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
    if (error.empty()) error = ServerExec(server, "CREATE DATABASE \"" + name + "\"");
    if (!error.empty()) {
        ADD_FAILURE() << "the test server " << server << " made no database: " << error;
        return {};
    }
    // Set before atexit is called: exit undoes things in reverse order, so the stored name still
    // exists when the handler reads it.
    OwnDatabase() = name;
    std::atexit(DropOwnDatabase);
    journal = WithSettings(server, {{"dbname", name}});
    return journal;
}

PrivateServer::PrivateServer() {
    // Short, for the socket's path; the server script removes it.
    QTemporaryDir dir(QStringLiteral("/tmp/ornavel-pgt-XXXXXX"));
    if (!dir.isValid()) {
        ADD_FAILURE() << "no temporary folder: " << dir.errorString().toStdString();
        return;
    }
    // The QTemporaryDir is local, and would otherwise delete the folder as the constructor
    // returns.
    dir.setAutoRemove(false);
    dir_ = dir.path().toStdString();
    running_ = Run("start");
    // The folder serves as host, so the fixed port only names a socket in it and does not clash
    // with other servers. The string is set even when the start failed; Running() tells.
    conninfo_ = "host=" + dir_ + " port=5432 user=postgres dbname=postgres";
}

PrivateServer::~PrivateServer() {
    if (!dir_.empty()) Run("stop");
}

bool PrivateServer::Stop() {
    // A different action from the destructor's "stop", as Start must be able to bring the server
    // back. If it fails, running_ keeps its value.
    bool ok = Run("pause");
    if (ok) running_ = false;
    return ok;
}

bool PrivateServer::Start() {
    running_ = Run("restart");
    return running_;
}

bool PrivateServer::Run(const char* action) {
    std::string command = std::string("bash ") + ORNAVEL_PGSERVER_SCRIPT + " " + action + " " + dir_ + " >/dev/null";
    int rc = std::system(command.c_str());
    if (rc != 0) ADD_FAILURE() << command << " failed with " << rc;
    return rc == 0;
}
