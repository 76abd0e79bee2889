#pragma once

// Another program holding the journal: a child process that opens the file with SQLite's C API,
// takes a lock and keeps it until told to commit or roll back. The parent waits until the lock is
// really held, so every test starts from a known state.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include "common/testing.h"

class LockHolder {
public:
    // `statements` run in the child before it reports the lock held, e.g. "BEGIN EXCLUSIVE" or
    // "BEGIN IMMEDIATE; INSERT …".
    LockHolder(const QString& path, const QString& statements) {
        int ready[2];
        int control[2];
        if (::pipe(ready) != 0 || ::pipe(control) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        const QByteArray file = QFile::encodeName(path);
        const QByteArray sql = statements.toUtf8();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(control[1]);
            sqlite3* db = nullptr;
            char answer = 'x';
            if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
                answer = 'l';
            (void)!::write(ready[1], &answer, 1);
            char order = 'r';
            if (::read(control[0], &order, 1) != 1) order = 'r';
            const int rc = sqlite3_exec(db, order == 'c' ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ::_exit(rc == SQLITE_OK ? 0 : 2);
        }
        ::close(ready[1]);
        ::close(control[0]);
        control_ = control[1];
        char answer = 0;
        held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'l';
        ::close(ready[0]);
        EXPECT_TRUE(held_) << "the child could not take the lock: " << statements.toStdString();
    }
    ~LockHolder() { Release(false); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the child's transaction (committed or rolled back) and waits for the child to end.
    void Release(bool commit) {
        if (pid_ <= 0) return;
        const char order = commit ? 'c' : 'r';
        (void)!::write(control_, &order, 1);
        ::close(control_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's COMMIT or ROLLBACK failed";
        pid_ = -1;
    }
    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    int control_ = -1;
    bool held_ = false;
};
