/*
 * Runs programs as child processes and talks to an X display through raw xcb requests, so that
 * tests can act as both user and window manager. Processes are forked with their arguments
 * prepared beforehand, and each object reaps its own child. An X server must have reported its
 * display name before clients can connect to it or programs can be started on it. Queries wait for
 * the server's reply and treat a missing one as an empty result, while sent events and input are
 * only flushed, so callers poll for their effect with WaitFor.
 */
#include "xsession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <QDir>
#include <QFile>
#include <QRect>
#include <QTemporaryFile>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they are released with free,
// not delete. A null reply is never passed to the deleter.
template <class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
XReply<T> Own(T* reply) {
    return XReply<T>(reply, &std::free);
}

// argv/envp for execve, built before fork so the child only calls async-signal-safe functions.
struct ExecArgs {
    // The pointers lead into these buffers, so the object must live until exec. Get is for one
    // call per object: a second would append behind the first list's terminating null.
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
    char** Get(const QStringList& items) {
        for (const QString& s : items) storage.push_back(s.toLocal8Bit());
        for (QByteArray& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// Inherited entries whose name is in `extra` are dropped, so each overridden name occurs once:
// with "DISPLAY=:0" inherited and "DISPLAY=:5" given, only the latter remains. "DISPLAY=" leaves
// the variable set but empty.
QStringList EnvironmentWith(const QStringList& extra) {
    QStringList env;
    for (char** e = environ; *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        const QString name = entry.section(u'=', 0, 0);
        bool replaced = false;
        for (const QString& x : extra) replaced |= x.section(u'=', 0, 0) == name;
        if (!replaced) env << entry;
    }
    return env + extra;
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the deadline, so even a zero timeout checks once. A slow condition is not
        // interrupted and can overrun the timeout.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

XServer::XServer(QSize size) {
    int fds[2];
    if (pipe(fds) != 0) return;
    ExecArgs args;
    // The child inherits the pipe's write end under the same descriptor number, which is why the
    // number can be passed as an argument.
    char** argv = args.Get({"Xvfb", "-displayfd", QString::number(fds[1]), "-screen", "0",
                            QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), "-nolisten",
                            "tcp", "-noreset"});
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", argv);
        // Reached only when exec failed; _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would never see end of
    // file if Xvfb died without writing a number.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // Xvfb writes the display number once it accepts connections.
    QByteArray number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // "99\n" becomes ":99". With nothing read the name stays empty and Started() is false.
    if (!number.isEmpty()) display_ = u':' + QString::fromLatin1(number);
}

XServer::~XServer() {
    // A pid of -1 must not reach kill, where it would address every process we may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
}

Child::Child(const QString& program, const QStringList& args, const QString& workDir,
             const QStringList& env) {
    QTemporaryFile err(QDir::temp().filePath(QStringLiteral("ornavel-child-XXXXXX.err")));
    // The file has to outlive this local object, since the child writes to it and Stderr() reads
    // it; the destructor removes it.
    err.setAutoRemove(false);
    if (!err.open()) return;
    errFile_ = err.fileName();
    err.close();
    ExecArgs argvArgs, envArgs;
    char** argv = argvArgs.Get(args);
    char** envp = envArgs.Get(EnvironmentWith(env));
    const QByteArray programPath = program.toLocal8Bit();
    const QByteArray dir = workDir.toLocal8Bit();
    const QByteArray errPath = errFile_.toLocal8Bit();
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int errFd = open(errPath.constData(), O_WRONLY | O_TRUNC);
        dup2(null, 0);
        dup2(null, 1);
        dup2(errFd, 2);
        // Changing directory before execve makes a relative program path resolve against
        // `workDir`. Failures here show up in WaitExit as ordinary exit codes, 126 or 127.
        if (chdir(dir.constData()) != 0) _exit(126);
        execve(programPath.constData(), argv, envp);
        _exit(127);
    }
}

Child::~Child() {
    // Once a status is stored the child has been reaped and its pid may belong to another process,
    // so it must not be signalled.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    if (!errFile_.isEmpty()) QFile::remove(errFile_);
}

std::optional<int> Child::WaitExit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so its stored status answers later calls. After a timeout
    // the status is empty, the program still runs, and the call can be repeated.
    if (status_ || pid_ <= 0) return status_;
    WaitFor(
        [&] {
            int status;
            if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
            // An exit code of 3 gives 3; death by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        timeout);
    return status_;
}

QByteArray Child::Stderr() const {
    QFile file(errFile_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

XClient::XClient(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    int screen = 0;
    xcb_connection_t* conn = xcb_connect(name.constData(), &screen);
    // xcb_connect returns an object even on failure, and that too must be disconnected. conn_ then
    // stays null, which Connected() reports.
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return;
    }
    conn_ = conn;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // `screen` comes from the display name: ":5.1" steps once to the second root, ":5" stays at
    // the first.
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
}

XClient::~XClient() {
    if (conn_) xcb_disconnect(conn_);
}

xcb_atom_t XClient::Atom(const char* name) {
    auto reply = Own(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray XClient::Property(xcb_window_t window, const char* name, int* items) {
    // The length limit counts 4-byte units, so up to 16 MiB are read in one request.
    auto reply = Own(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 22),
        nullptr));
    // An unset property has format 0, hence the minimum divisor of 1. For 16 bytes of format 32
    // the count is 16 / 4 = 4.
    if (items)
        *items = reply ? static_cast<int>(xcb_get_property_value_length(reply.get())) /
                             std::max(1, reply->format / 8)
                       : 0;
    if (!reply || reply->type == XCB_ATOM_NONE) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

std::vector<std::uint32_t> XClient::Property32(xcb_window_t window, const char* name) {
    const QByteArray bytes = Property(window, name);
    // The stored format is not checked: bytes are regrouped in fours and a remainder is dropped,
    // so 10 bytes give 2 values.
    std::vector<std::uint32_t> values(static_cast<std::size_t>(bytes.size()) / 4);
    if (!values.empty()) std::memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

std::vector<QString> XClient::Atoms(xcb_window_t window, const char* name) {
    std::vector<QString> names;
    for (std::uint32_t atom : Property32(window, name)) {
        auto reply = Own(xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr));
        if (reply)
            names.push_back(QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                                xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

std::vector<xcb_window_t> XClient::WindowsOf(pid_t pid) {
    std::vector<xcb_window_t> windows;
    // A reparenting window manager puts each window into a frame of its own (or two).
    std::function<void(xcb_window_t, int)> search = [&](xcb_window_t parent, int depth) {
        auto tree = Own(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, parent), nullptr));
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto owner = Property32(children[i], "_NET_WM_PID");
            // A match is not searched further, so windows nested inside it are not listed.
            if (owner.size() == 1 && static_cast<pid_t>(owner[0]) == pid)
                windows.push_back(children[i]);
            else if (depth > 1)
                search(children[i], depth - 1);
        }
    };
    // Depth 3 covers the root's children, grandchildren and great-grandchildren, enough for a
    // window inside two nested frames.
    search(root_, 3);
    return windows;
}

xcb_window_t XClient::TopLevelOf(xcb_window_t window) {
    for (;;) {
        auto tree = Own(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
        // If a query fails, for instance because the window is gone, the last window reached is
        // returned.
        if (!tree || tree->parent == root_ || tree->parent == XCB_NONE) return window;
        window = tree->parent;
    }
}

bool XClient::IsMapped(xcb_window_t window) {
    auto reply =
        Own(xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr));
    // Viewable requires every ancestor to be mapped too, so a window inside an unmapped frame
    // counts as not mapped.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

QString XClient::Title(xcb_window_t window) {
    return QString::fromUtf8(Property(window, "_NET_WM_NAME"));
}

void XClient::SetProperty32(xcb_window_t window, const char* name, const char* type,
                            const std::vector<std::uint32_t>& values) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, Atom(name), Atom(type), 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(conn_);
}

QRect XClient::Geometry(xcb_window_t window) {
    auto geometry = Own(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
    if (!geometry) return {};
    // The geometry reply's position is relative to the parent, so a framed window's origin is
    // translated to the root: at (4, 23) in a borderless frame at (200, 100) it gives (204, 123).
    auto at = Own(xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr));
    if (!at) return {};
    return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
}

void XClient::SendDeleteWindow(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(conn_);
}

void XClient::Click(int x, int y) {
    // The motion comes first because the button events carry no position and act where the pointer
    // is. Detail 0 makes the coordinates absolute.
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(conn_);
}

void XClient::Flush() {
    xcb_flush(conn_);
}
