#include <QtGlobal>
#include <thread>

#include "program_fixture.h"

namespace {

using namespace std::chrono_literals;

// A window manager's close request on the main window, at different moments after the window is
// there and with other windows of the program open or not, must end the program every time.
TEST_F(DesktopTest, EveryCloseOfTheMainWindowEndsTheProgram) {
    const std::chrono::milliseconds delays[] = {0ms, 20ms, 150ms, 500ms};
    // 20 starts in the test command; the long run asks for more (ORNAVEL_CLOSE_STARTS=100).
    bool given = false;
    const int asked = qEnvironmentVariableIntValue("ORNAVEL_CLOSE_STARTS", &given);
    const int cycles = given && asked > 0 ? asked : 20;
    int ignored = 0;
    for (int i = 0; i < cycles; ++i) {
        SCOPED_TRACE(i);
        auto program = Start();
        const xcb_window_t main = WaitWindow(program->Pid(), QStringLiteral("Учёт товаров"), 20s);
        ASSERT_NE(main, 0u) << program->Stderr().toStdString();
        if (i % 3 == 1) {
            // "Приход" and "Продажа" open their windows first.
            const QRect at = x_->Geometry(main);
            x_->Click(at.x() + 50, at.y() + 48);
            x_->Click(at.x() + 234, at.y() + 48);
            ASSERT_NE(WaitWindow(program->Pid(), QStringLiteral("Продажа"), 10s), 0u);
        }
        std::this_thread::sleep_for(delays[i % std::size(delays)]);
        x_->SendDeleteWindow(main);
        std::optional<int> status = program->WaitExit(5s);
        if (!status) {
            ++ignored;
            x_->SendDeleteWindow(main);
            status = program->WaitExit(5s);
        }
        ASSERT_TRUE(status) << "the program ignored two close requests";
        EXPECT_EQ(*status, 0);
    }
    EXPECT_EQ(ignored, 0) << "close requests ignored in " << cycles << " starts";
}

}  // namespace
