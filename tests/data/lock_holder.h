#pragma once

// Another program holding the journal: a child process (this test program again, see
// common/lockholder.h) that opens the file with SQLite's C API, takes a lock and keeps it until
// told to commit or roll back. The parent waits until the lock is really held, so every test
// starts from a known state.

#include <QProcess>
#include <QString>

#include "common/lockholder.h"
#include "common/testing.h"

class LockHolder {
public:
    // `statements` run in the child before it reports the lock held, e.g. "BEGIN EXCLUSIVE" or
    // "BEGIN IMMEDIATE; INSERT …".
    LockHolder(const QString& path, const QString& statements) {
        StartLockHolder(child_, path, statements);
        held_ = WaitForLockHolder(child_);
        EXPECT_TRUE(held_) << "the child could not take the lock: " << statements.toStdString();
    }
    ~LockHolder() { Release(false); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the child's transaction (committed or rolled back) and waits for the child to end.
    void Release(bool commit) {
        if (released_) return;
        released_ = true;
        EXPECT_TRUE(EndLockHolder(child_, commit)) << "the child's COMMIT or ROLLBACK failed";
    }
    bool Held() const { return held_; }

private:
    QProcess child_;
    bool held_ = false;
    bool released_ = false;
};
