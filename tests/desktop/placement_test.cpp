#include <QStandardPaths>

#include "program_fixture.h"

namespace {

using namespace std::chrono_literals;

struct Placement {
    QString title;
    QPoint click;  // where on the main window the user clicks to open it; none for the main window
    QRect client;  // where the window's client area stands, in screen pixels
};

// Small shop screens with a panel along the bottom (the work area the panel leaves, as a desktop
// announces it in _NET_WORKAREA), and where each window of the program stands on them. Windows
// that fit stay where they were designed; the others are moved up or left just enough for their
// frame to fit, and the receipts window, wider than a 1024 pixel screen, is narrowed to it. With
// no window manager to tell the frame, the program allows for the frame the windows were designed
// with (4 pixels around, a 23 pixel title bar), so a moved window's client area ends that far
// inside the work area.
class PlacementTest : public DesktopTest {
protected:
    void ExpectPlacedOn(QSize screen, QRect workArea, const std::vector<Placement>& expected) {
        XServer server(screen);
        ASSERT_TRUE(server.Started());
        XClient x(server.Display());
        ASSERT_TRUE(x.Connected());
        x.SetProperty32(x.Root(), "_NET_WORKAREA", "CARDINAL",
                        {std::uint32_t(workArea.x()), std::uint32_t(workArea.y()),
                         std::uint32_t(workArea.width()), std::uint32_t(workArea.height())});

        auto program = Start({QStringLiteral("ornavel")}, server.Display());
        const xcb_window_t main = WaitWindow(program->Pid(), expected.front().title, 20s, &x);
        ASSERT_NE(main, 0u) << program->Stderr().toStdString();
        for (const Placement& p : expected) {
            SCOPED_TRACE(p.title.toStdString());
            xcb_window_t w = main;
            if (!p.click.isNull()) {
                const QRect at = x.Geometry(main);
                x.Click(at.x() + p.click.x(), at.y() + p.click.y());
                w = WaitWindow(program->Pid(), p.title, 10s, &x);
                ASSERT_NE(w, 0u);
            }
            EXPECT_EQ(x.Geometry(w), p.client);
            EXPECT_TRUE(workArea.contains(x.Geometry(w)));
            // Closed again, so that it covers none of the main window's buttons.
            if (w != main) {
                x.SendDeleteWindow(w);
                ASSERT_TRUE(WaitFor([&] { return !x.IsMapped(w); }, 10s));
            }
        }
        x.SendDeleteWindow(main);
        EXPECT_EQ(program->WaitExit(10s), std::optional<int>(0));
    }
};

const QPoint kReceipts(50, 48), kSales(234, 48), kCircle(144, 70), kGoods(56, 108);

TEST_F(PlacementTest, OnA1366By768ScreenOnlyWindowsReachingPastThePanelMoveUp) {
    ExpectPlacedOn({1366, 768}, {0, 0, 1366, 738},
                   {
                       {"Учёт товаров", {}, {202, 576, 290, 135}},
                       {"Приход", kReceipts, {209, 225, 1063, 486}},
                       {"Продажа", kSales, {264, 212, 972, 479}},
                       {"Расчёты", kCircle, {529, 575, 307, 136}},
                       {"Редактрование", kGoods, {192, 127, 286, 291}},
                   });
}

TEST_F(PlacementTest, OnA1024By768ScreenTheWideWindowsComeInFromTheRight) {
    ExpectPlacedOn({1024, 768}, {0, 0, 1024, 736},
                   {
                       {"Учёт товаров", {}, {202, 574, 290, 135}},
                       {"Приход", kReceipts, {0, 223, 1016, 486}},
                       {"Продажа", kSales, {44, 212, 972, 479}},
                       {"Расчёты", kCircle, {529, 573, 307, 136}},
                       {"Редактрование", kGoods, {192, 127, 286, 291}},
                   });
}

// A large screen changes nothing: every window stands where it was designed.
TEST_F(PlacementTest, OnALargeScreenEveryWindowStandsWhereDesigned) {
    ExpectPlacedOn({1600, 1200}, {0, 0, 1600, 1200},
                   {
                       {"Учёт товаров", {}, {202, 621, 290, 135}},
                       {"Приход", kReceipts, {209, 233, 1063, 486}},
                       {"Продажа", kSales, {264, 212, 972, 479}},
                       {"Расчёты", kCircle, {529, 630, 307, 136}},
                       {"Редактрование", kGoods, {192, 127, 286, 291}},
                   });
}

// Under a window manager, which frames the windows and leaves a panel's room at the bottom of the
// work area, each frame fits the work area whole: a window whose frame reaches past it moves up
// no further than that, one that fits stays where it was designed.
TEST_F(PlacementTest, UnderAWindowManagerEveryFrameFitsTheWorkArea) {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) GTEST_SKIP() << "openbox is not installed";
    XServer server({1366, 768});
    ASSERT_TRUE(server.Started());
    XClient x(server.Display());
    ASSERT_TRUE(x.Connected());
    const QString config = QDir(Folder()).filePath(QStringLiteral("openbox-rc.xml"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><margins><bottom>30</bottom></margins></openbox_config>
)");
    }
    Child wm(openbox, {"openbox", "--config-file", config}, Folder(), {"DISPLAY=" + server.Display()});
    const QRect workArea(0, 0, 1366, 738);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto area = x.Property32(x.Root(), "_NET_WORKAREA");
            return area.size() >= 4 &&
                   QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3])) == workArea;
        },
        20s))
        << "openbox did not start";

    const struct {
        QString title;
        QPoint click;
        QPoint designed;  // the frame's corner
        bool movesUp;
    } windows[] = {
        {"Учёт товаров", {}, {202, 621}, true},       {"Приход", kReceipts, {209, 233}, true},
        {"Продажа", kSales, {264, 212}, false},       {"Расчёты", kCircle, {529, 630}, true},
        {"Редактрование", kGoods, {192, 127}, false},
    };
    auto program = Start({QStringLiteral("ornavel")}, server.Display());
    const xcb_window_t main = WaitWindow(program->Pid(), windows[0].title, 20s, &x);
    ASSERT_NE(main, 0u) << program->Stderr().toStdString();
    for (const auto& c : windows) {
        SCOPED_TRACE(c.title.toStdString());
        xcb_window_t w = main;
        if (!c.click.isNull()) {
            const QRect at = x.Geometry(main);
            x.Click(at.x() + c.click.x(), at.y() + c.click.y());
            w = WaitWindow(program->Pid(), c.title, 10s, &x);
            ASSERT_NE(w, 0u);
        }
        ASSERT_NE(x.TopLevelOf(w), w) << "not framed";
        // The window manager frames the window after mapping it; the program may then move it.
        QRect frame;
        WaitFor(
            [&] {
                frame = x.Geometry(x.TopLevelOf(w));
                return workArea.contains(frame);
            },
            5s);
        EXPECT_TRUE(workArea.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_EQ(frame.left(), c.designed.x());
        if (c.movesUp) {
            EXPECT_GE(frame.bottom(), workArea.bottom() - 8);
        } else {
            EXPECT_EQ(frame.top(), c.designed.y());
        }
        if (w != main) {
            x.SendDeleteWindow(w);
            ASSERT_TRUE(WaitFor([&] { return !x.IsMapped(w); }, 10s));
        }
    }
    x.SendDeleteWindow(main);
    EXPECT_EQ(program->WaitExit(10s), std::optional<int>(0));
}

}  // namespace
