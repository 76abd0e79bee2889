/*
 * Runs the same program as a second process that keeps an SQLite transaction open while a test
 * works. The parent passes the path and the SQL through environment variables, then must start,
 * wait and end in that order; one byte each way over the pipes keeps the two in step.
 */
#include "common/lockholder.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdio>

namespace {

constexpr const char* kPathVariable = "ORNAVEL_LOCK_HOLDER_FILE";
constexpr const char* kStatementsVariable = "ORNAVEL_LOCK_HOLDER_SQL";
// A child that hangs fails its test instead of the whole run.
constexpr int kWaitMs = 120000;

}  // namespace

int RunLockHolder() {
    const QByteArray file = qEnvironmentVariable(kPathVariable).toUtf8();
    const QByteArray sql = qEnvironmentVariable(kStatementsVariable).toUtf8();
    sqlite3* db = nullptr;
    const bool held = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    std::fputs(held ? "l" : "x", stdout);
    // A pipe is buffered in full, so without the flush the parent would wait for this byte while
    // the child waits for its order.
    std::fflush(stdout);
    // Blocks with the transaction open. If the parent closes the pipe without an order, end of
    // file counts as a rollback.
    const int order = std::fgetc(stdin);
    const int rc = sqlite3_exec(db, order == 'c' ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 2;
}

void StartLockHolder(QProcess& child, const QString& path, const QString& statements) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPathVariable), path);
    env.insert(QString::fromLatin1(kStatementsVariable), statements);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kLockHolderArgument)});
}

bool WaitForLockHolder(QProcess& child) {
    if (!child.waitForStarted(kWaitMs)) return false;
    // The byte may already be buffered, and waitForReadyRead reports new data only.
    while (child.bytesAvailable() == 0)
        if (!child.waitForReadyRead(kWaitMs)) return false;
    return child.read(1) == "l";
}

bool EndLockHolder(QProcess& child, bool commit) {
    if (child.state() == QProcess::NotRunning) return false;
    child.write(commit ? "c" : "r");
    child.closeWriteChannel();
    if (!child.waitForFinished(kWaitMs)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}
