// Message boxes under a window manager show their whole caption in the frame's title bar. Runs
// under openbox at 1024×768 (area.cmake); elsewhere there is no frame to look at.

#include <xcb/xcb.h>

#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "rtl/exceptions.h"
#include "ui/qtdialogs.h"
#include "windows_fixture.h"

namespace {

template <class T>
std::unique_ptr<T, decltype(&std::free)> Own(T* reply) {
    return {reply, &std::free};
}

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::vector<xcb_window_t> Children(xcb_window_t window) {
    auto tree = Own(xcb_query_tree_reply(Connection(), xcb_query_tree(Connection(), window), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

QRect Geometry(xcb_window_t window) {
    auto g = Own(xcb_get_geometry_reply(Connection(), xcb_get_geometry(Connection(), window), nullptr));
    return g ? QRect(g->x, g->y, g->width, g->height) : QRect();
}

xcb_window_t Parent(xcb_window_t window) {
    auto tree = Own(xcb_query_tree_reply(Connection(), xcb_query_tree(Connection(), window), nullptr));
    return tree ? tree->parent : 0;
}

// The width openbox leaves for a window's caption: its frame holds a title bar across its top,
// and the bar holds the icon, the label and the buttons side by side; the label is the widest.
int CaptionLabelWidth(const QWidget* window) {
    const xcb_window_t client = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = Geometry(client).isValid() ? Parent(client) : 0;
    xcb_window_t frame = client;
    for (xcb_window_t up = Parent(frame); up && Parent(up); up = Parent(up)) frame = up;
    if (!root || frame == client) return -1;
    const int frameWidth = Geometry(frame).width();
    int label = -1;
    for (const xcb_window_t bar : Children(frame)) {
        const QRect barGeometry = Geometry(bar);
        if (bar == client || barGeometry.width() < frameWidth * 3 / 4 || barGeometry.height() > 40) continue;
        for (const xcb_window_t part : Children(bar)) label = std::max(label, Geometry(part).width());
    }
    return label;
}

// openbox's own title font as Debian's configuration sets it: sans, 8 points, bold.
int OpenboxCaptionWidth(const QString& caption) {
    QFont font(QStringLiteral("Sans"));
    font.setPointSizeF(8);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption);
}

class BoxCaptionTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a window manager's frames";
        StartShop();
        old_ = SetDialogPresenter(std::make_unique<QtDialogPresenter>());
    }
    void TearDown() override {
        if (old_) SetDialogPresenter(std::move(old_));
        WindowsTest::TearDown();
    }

    std::unique_ptr<DialogPresenter> old_;
};

TEST_F(BoxCaptionTest, EveryKindOfBoxShowsItsWholeCaption) {
    const struct {
        const char* name;
        std::function<void()> show;
    } kinds[] = {
        {"error", [] { Application->ShowException(Exception(QStringLiteral("Ошибка"))); }},
        {"short box", [] { ShowShortMessage(QStringLiteral("Error")); }},
        {"calculations' warning",
         [] { Application->MessageBox(QStringLiteral("Ошибка при поиске"), kAppTitle, 48); }},
        {"delete question",
         [] {
             const JournalWindow w = Sales();
             w.grid->setFocus();
             QTest::keyClick(w.grid, Qt::Key_Delete, Qt::ControlModifier);
         }},
    };
    Show(Sales());
    Sales().form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Sales().form));
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int label = -2;
        QString caption;
        bool answered = false;
        int tries = 0;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (answered || !box) return;
            // openbox lays out the frame once it has mapped the box and told it its extents. A box
            // never framed is answered all the same, so that the test goes on.
            const bool framed = QTest::qWaitForWindowExposed(box) &&
                                QTest::qWaitFor([box] { return box->frameGeometry() != box->geometry(); });
            if (!framed && ++tries < 3) return;
            caption = box->windowTitle();
            label = framed ? CaptionLabelWidth(box) : -1;
            answered = true;
            QAbstractButton* button = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)
                                                                   : box->button(QMessageBox::Cancel);
            // A click by the pointer could land while openbox still moves the box.
            (button ? button : box->buttons().front())->click();
        });
        watch.start();
        kind.show();
        watch.stop();
        ASSERT_TRUE(answered) << "no box was shown";
        EXPECT_EQ(caption, kAppTitle);
        // The caption's letters and a few pixels on each side fit into the label.
        EXPECT_GE(label, OpenboxCaptionWidth(caption) + 6) << "label " << label << " px";
    }
}

}  // namespace
