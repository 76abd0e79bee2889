/*
 * Runs the current test again in a child process and carries its reports back. The parent side
 * prepares environment and arguments, forks and executes the same binary, then collects the
 * child's lines from a pipe into a buffer. The child side reads its role and arguments from the
 * environment and writes lines to a fixed descriptor. Reports already in the pipe outlast the
 * child, so they can still be read after Kill.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <vector>

namespace {

// Both sides must agree on this number: Start places the pipe here and ReportToParent writes to
// it.
constexpr int kReportFd = 3;
constexpr char kRoleVariable[] = "ORNAVEL_TEST_CHILD_ROLE";
constexpr char kArgPrefix[] = "ORNAVEL_TEST_CHILD_ARG_";
constexpr char kDirVariable[] = "ORNAVEL_TEST_CHILD_DIR";

// The name is upper-cased, so "run" becomes ORNAVEL_TEST_CHILD_ARG_RUN, and names differing only
// in case would collide.
QByteArray ArgVariable(const QString& name) {
    return QByteArray(kArgPrefix) + name.toUpper().toUtf8();
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
    Start(options);
}

// Kept apart from the constructor because the ASSERT macros return from the function, which works
// only in a plain void one.
void ChildProcess::Start(const ChildOptions& options) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QByteArray filter = QByteArray("--gtest_filter=") + test->test_suite_name() + '.' + test->name();

    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    QByteArrayList environment;
    // Leaves out inherited child variables, so an old role or argument can't leak in, and the
    // folder variables that are set anew below.
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const bool replaced = !options.tempDir.isEmpty() &&
                              (entry.startsWith("TMPDIR=") || entry.startsWith("XDG_RUNTIME_DIR="));
        if (!entry.startsWith("ORNAVEL_TEST_CHILD_") && !replaced) environment << entry;
    }
    environment << QByteArray(kRoleVariable) + '=' + options.role.toUtf8();
    environment << QByteArray(kDirVariable) + '=' + QFile::encodeName(options.workDir);
    const bool dropRoot = options.unprivileged && ::geteuid() == 0;
    if (!options.tempDir.isEmpty()) {
        environment << "TMPDIR=" + QFile::encodeName(options.tempDir);
        // Qt wants a private runtime folder of the child's own user.
        const QByteArray runtime =
            QFile::encodeName(options.tempDir) + (dropRoot ? "/runtime-nobody" : "/runtime");
        ::mkdir(runtime.constData(), 0700);
        // The unprivileged child has a runtime folder under its own name, so it doesn't meet one
        // made for root by an earlier child sharing tempDir.
        if (dropRoot) {
            ASSERT_EQ(::chown(runtime.constData(), 65534, 65534), 0);
        }
        environment << "XDG_RUNTIME_DIR=" + runtime;
    }
    for (const auto& [name, value] : options.args) environment << ArgVariable(name) + '=' + value.toUtf8();
    std::vector<char*> envp;
    // envp points into these byte arrays, so `environment` must stay unchanged until execve.
    for (QByteArray& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    QByteArray exe = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    QByteArray filterArg = filter;
    char* argv[] = {exe.data(), filterArg.data(), nullptr};
    const QByteArray dir = QFile::encodeName(options.workDir);

    int fds[2];
    // Both ends close on exec; only the copy at kReportFd survives, so the parent sees the end of
    // the pipe when the child ends.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each step that fails has its own exit code, 120 to 124, which the parent can tell apart
        // through Wait.
        if (::dup2(fds[1], kReportFd) < 0) ::_exit(120);
        // When the pipe already sits on descriptor 3, dup2 changes nothing and close-on-exec stays
        // set, so it is cleared by hand.
        if (fds[1] == kReportFd) ::fcntl(kReportFd, F_SETFD, 0);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);  // the child's own test report is noise
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) ::_exit(121);
        if (options.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                               static_cast<rlim_t>(options.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
        }
        // Groups go first and the user last: after setuid the process no longer has the right to
        // change its groups.
        if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(123);
        ::execve(exe.constData(), argv, envp.data());
        ::_exit(124);
    }
    ::close(fds[1]);
    pid_ = pid;
    fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Kill();
    if (fd_ >= 0) ::close(fd_);
}

// Returns false for a timeout, a poll error or the end of the pipe, but only the last, or a failed
// read, sets eof_ and stops later calls from polling.
bool ChildProcess::ReadMore(int waitMs) {
    if (eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    int rc;
    do rc = ::poll(&p, 1, waitMs);
    while (rc < 0 && errno == EINTR);
    if (rc <= 0) return false;
    char chunk[4096];
    ssize_t n;
    do n = ::read(fd_, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(chunk, n);
    return true;
}

// Takes one line and keeps the rest: from "a\nb" it returns "a" and leaves "b" until its newline
// arrives. The wait starts afresh with every read.
bool ChildProcess::NextLine(QByteArray* line, int waitMs) {
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            *line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            return true;
        }
        if (!ReadMore(waitMs)) return false;
    }
}

QList<QByteArray> ChildProcess::RemainingLines() {
    QList<QByteArray> lines;
    QByteArray line;
    while (NextLine(&line)) lines << line;
    return lines;
}

void ChildProcess::Kill() {
    // Once reaped, the pid may belong to another process, so no signal is sent.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait();
}

int ChildProcess::Wait() {
    // Later calls skip waitpid and return the stored status, so Wait may follow Kill.
    if (pid_ > 0) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    return status_;
}

QString EnterChild() {
    const QString role = QString::fromUtf8(qgetenv(kRoleVariable));
    const QString dir = QFile::decodeName(qgetenv(kDirVariable));
    // Ends the child with 126 instead of letting it work on files in the wrong folder.
    if (!role.isEmpty() && !dir.isEmpty() && !QDir::setCurrent(dir)) EndChild(126);
    return role;
}

QString ChildArg(const QString& name) {
    return QString::fromUtf8(qgetenv(ArgVariable(name).constData()));
}

void ReportToParent(const QByteArray& line) {
    const QByteArray whole = line + '\n';
    // A short or failed write ends the child with 125, so it does not go on working unreported.
    if (::write(kReportFd, whole.constData(), static_cast<size_t>(whole.size())) != whole.size())
        EndChild(125);
}

void EndChild(int code) {
    ::_exit(code);
}
