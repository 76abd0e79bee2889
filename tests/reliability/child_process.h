#pragma once

// Helper processes for the fault tests. A test runs this very program again, filtered to itself,
// with its role in the environment; the child part of the test finds the role and does the work
// that is to be killed, starved or refused, reporting over a pipe.

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>

struct ChildOptions {
    QString role;
    std::map<QString, QString> args;  // read back in the child by ChildArg
    QString workDir;                  // the child's working directory
    QString tempDir;                  // the child's TMPDIR, so its test folder is cleaned up with ours
    bool unprivileged = false;        // drop to uid/gid 65534 when started as root
    qint64 fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1: none
};

class ChildProcess {
public:
    // Starts the current test again as a child. Fails the calling test (fatally) when it cannot.
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for the next reported line (without its newline) for at most `waitMs`; false at the
    // end of the reports (the child ended) or when the wait ran out.
    bool NextLine(QByteArray* line, int waitMs = 60000);
    // Every line still to come, until the child's end of the pipe closes.
    QList<QByteArray> RemainingLines();
    void Kill();  // SIGKILL, then reaps it
    int Wait();   // the exit status as waitpid gives it; reaps once
    bool Exited() const { return pid_ < 0; }

private:
    void Start(const ChildOptions& options);
    bool ReadMore(int waitMs);
    pid_t pid_ = -1;
    int status_ = 0;
    int fd_ = -1;
    QByteArray buffer_;
    bool eof_ = false;
};

// The child's side. Returns the role of this process, empty in the test run itself; in a child
// it first moves into the working directory the parent chose (the test fixture has left it).
QString EnterChild();
QString ChildArg(const QString& name);
// One line to the parent; written whole in one call, so a kill never leaves half a line.
void ReportToParent(const QByteArray& line);
// Ends the child at once with `code`, past every test teardown and exit handler.
[[noreturn]] void EndChild(int code);
