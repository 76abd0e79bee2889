#pragma once

// A child process that holds a database lock for a test: the test program itself, started again
// with kLockHolderArgument, so it works alike wherever the tests run (no fork on Windows).

#include <QProcess>
#include <QString>

constexpr const char* kLockHolderArgument = "--hold-journal-lock";

// The child's side, called by main() when the program was started as a lock holder: opens the
// file, runs the statements, says "l" on stdout (or "x" when they failed), then commits on "c" or
// rolls back on anything else read from stdin. The exit code tells whether that worked.
int RunLockHolder();

// The parent's side.
void StartLockHolder(QProcess& child, const QString& path, const QString& statements);
// True once the child holds its lock; false when it failed or ended.
bool WaitForLockHolder(QProcess& child);
// Tells the child to end its transaction, waits for it, and tells whether that went well.
bool EndLockHolder(QProcess& child, bool commit);
