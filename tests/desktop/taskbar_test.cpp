#include <algorithm>

#include "program_fixture.h"

namespace {

using namespace std::chrono_literals;

const QString kMain = QStringLiteral("Учёт товаров");

// Opens the four other windows from the main window, as a user clicks them.
void OpenEveryWindow(XClient& x, xcb_window_t main) {
    const QRect at = x.Geometry(main);
    const QPoint clicks[] = {{50, 48}, {234, 48}, {144, 70}, {56, 108}};  // Приход, Продажа, circle, Товары
    for (const QPoint& p : clicks) x.Click(at.x() + p.x(), at.y() + p.y());
}

// The size of each image in _NET_WM_ICON (width, height, then the pixels, one after another).
std::vector<int> IconSizes(const std::vector<std::uint32_t>& icon) {
    std::vector<int> sizes;
    for (std::size_t i = 0; i + 2 <= icon.size(); i += 2 + std::size_t(icon[i]) * icon[i + 1])
        sizes.push_back(int(icon[i]));
    return sizes;
}

// The window group every window names in WM_HINTS (0 when it names none).
std::uint32_t WindowGroup(XClient& x, xcb_window_t w) {
    const std::vector<std::uint32_t> hints = x.Property32(w, "WM_HINTS");
    constexpr std::uint32_t kWindowGroupHint = 1u << 6;
    return hints.size() >= 9 && (hints[0] & kWindowGroupHint) ? hints[8] : 0;
}

// Every window is a normal window of its own on the taskbar: none is transient for the main window
// or kept off the taskbar, so a minimised one comes back from there. One window class, desktop
// file name, icon and window group let the taskbar group them under the program.
void ExpectNormalWindowOfTheProgram(XClient& x, xcb_window_t w, std::uint32_t leader) {
    SCOPED_TRACE(x.Title(w).toStdString());
    // The class ties every window to the menu entry (StartupWMClass=ornavel).
    EXPECT_EQ(x.Property(w, "WM_CLASS"), QByteArray("ornavel\0ornavel\0", 16));
    EXPECT_EQ(x.Property(w, "_KDE_NET_WM_DESKTOP_FILE"), QByteArray("ornavel"));
    const std::vector<int> sizes = IconSizes(x.Property32(w, "_NET_WM_ICON"));
    for (int size : {16, 32, 48})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << "no icon of " << size;
    EXPECT_TRUE(x.Property32(w, "WM_TRANSIENT_FOR").empty());
    const std::vector<QString> states = x.Atoms(w, "_NET_WM_STATE");
    EXPECT_EQ(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
    EXPECT_EQ(x.Atoms(w, "_NET_WM_WINDOW_TYPE"), std::vector<QString>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    EXPECT_EQ(x.Property32(w, "WM_CLIENT_LEADER"), std::vector<std::uint32_t>{leader});
    EXPECT_EQ(WindowGroup(x, w), leader);
}

TEST_F(DesktopTest, EveryWindowIsANormalTaskbarWindowOfOneGroup) {
    auto program = Start();
    const xcb_window_t main = WaitWindow(program->Pid(), kMain, 20s);
    ASSERT_NE(main, 0u) << program->Stderr().toStdString();
    const std::vector<std::uint32_t> leaders = x_->Property32(main, "WM_CLIENT_LEADER");
    ASSERT_EQ(leaders.size(), 1u);
    const std::uint32_t leader = leaders.front();
    EXPECT_NE(leader, 0u);
    OpenEveryWindow(*x_, main);
    const QString others[] = {"Приход", "Продажа", "Расчёты", "Редактрование"};
    std::vector<xcb_window_t> windows{main};
    for (const QString& title : others) {
        windows.push_back(WaitWindow(program->Pid(), title, 10s));
        ASSERT_NE(windows.back(), 0u) << title.toStdString() << " did not open";
    }
    for (xcb_window_t w : windows) ExpectNormalWindowOfTheProgram(*x_, w, leader);

    // Closed and opened again, a window is the same normal window of the group.
    x_->SendDeleteWindow(windows[1]);
    ASSERT_TRUE(WaitFor([&] { return !x_->IsMapped(windows[1]); }, 10s));
    OpenEveryWindow(*x_, main);
    const xcb_window_t again = WaitWindow(program->Pid(), others[0], 10s);
    ASSERT_NE(again, 0u);
    ExpectNormalWindowOfTheProgram(*x_, again, leader);

    x_->SendDeleteWindow(main);
    EXPECT_EQ(program->WaitExit(10s), std::optional<int>(0));
}

// Qt's own options on the command line (mirrored layout, another style, another window class)
// change nothing: the program takes no command line.
TEST_F(DesktopTest, QtOptionsOnTheCommandLineChangeNothing) {
    const QStringList cases[] = {
        {"ornavel", "-reverse"},
        {"ornavel", "-name", "other", "-title", "other"},
        {"ornavel", "--reverse", "-style", "windows", "-platform", "offscreen"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        auto program = Start(args);
        const xcb_window_t main = WaitWindow(program->Pid(), kMain, 20s);
        ASSERT_NE(main, 0u) << program->Stderr().toStdString();
        EXPECT_EQ(x_->Property(main, "WM_CLASS"), QByteArray("ornavel\0ornavel\0", 16));
        // "Приход" stands at the left, where it was designed, not mirrored to the right.
        const QRect at = x_->Geometry(main);
        x_->Click(at.x() + 50, at.y() + 48);
        EXPECT_NE(WaitWindow(program->Pid(), QStringLiteral("Приход"), 10s), 0u);
        x_->SendDeleteWindow(main);
        EXPECT_EQ(program->WaitExit(10s), std::optional<int>(0));
    }
}

TEST_F(DesktopTest, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithZero) {
    const QStringList environments[] = {
        {"DISPLAY=", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY="},
        {"DISPLAY=:9999", "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY="},
    };
    for (const QStringList& env : environments) {
        SCOPED_TRACE(env.join(u' ').toStdString());
        Child program(ProgramPath(), {"ornavel"}, Folder(), env);
        EXPECT_EQ(program.WaitExit(20s), std::optional<int>(0));
        const QByteArray err = program.Stderr();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("рабочего стола")) << err.toStdString();
    }
}

}  // namespace
