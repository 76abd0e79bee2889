#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// A private X server (Xvfb on a display number it picks itself) for the lifetime of the object,
// with one screen of `size` pixels.
class XServer {
public:
    explicit XServer(QSize size = QSize(1280, 1024));
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Started() const { return !display_.isEmpty(); }
    QString Display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};

// A started program with its own stdout and stderr captured into files.
class Child {
public:
    // Starts `program` with argv `args` (args[0] is the name) in `workDir`, `env` added to ours.
    Child(const QString& program, const QStringList& args, const QString& workDir, const QStringList& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once the program ended within `timeout`: the code, or 128 + signal.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    QByteArray Stderr() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    QString errFile_;
};

// A client connection to the X server, with the few requests a window manager or a user makes.
class XClient {
public:
    explicit XClient(const QString& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return conn_ != nullptr; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(const char* name);
    // The program's windows (whose _NET_WM_PID is `pid`): children of the root, or inside the
    // frames a window manager made for them.
    std::vector<xcb_window_t> WindowsOf(pid_t pid);
    // The window's frame, the child of the root that holds it (the window itself without a window
    // manager).
    xcb_window_t TopLevelOf(xcb_window_t window);
    bool IsMapped(xcb_window_t window);
    QString Title(xcb_window_t window);  // _NET_WM_NAME, UTF-8
    // A property's raw value (8-, 16- or 32-bit items as stored) and its item count.
    QByteArray Property(xcb_window_t window, const char* name, int* items = nullptr);
    std::vector<std::uint32_t> Property32(xcb_window_t window, const char* name);
    std::vector<QString> Atoms(xcb_window_t window, const char* name);
    // Replaces a property of 32-bit items of type `type` ("CARDINAL", "WINDOW", …).
    void SetProperty32(xcb_window_t window, const char* name, const char* type,
                       const std::vector<std::uint32_t>& values);
    QRect Geometry(xcb_window_t window);  // in root coordinates

    // What a window manager sends when the user closes a window.
    void SendDeleteWindow(xcb_window_t window);
    // A real pointer click at root coordinates, through the XTEST extension.
    void Click(int x, int y);
    void Flush();

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
};

// Polls `condition` every 10 ms until it holds or `timeout` has passed; returns its last answer.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
