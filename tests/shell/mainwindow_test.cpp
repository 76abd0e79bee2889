/*
 * Checks the main window's look, layout and tab order, and how its buttons, label and circle open
 * other windows. The first fixture creates and exposes Form1 alone, and the second adds a hidden
 * Form4, so the same clicks are tried with their target absent and present. The tests reach the
 * windows through the global pointers Form1 and Form4, and an empty dialog recorder stands for a
 * click that raised no box. Form1 is created before Form4, and the waits for exposure or
 * activation come before steps that depend on the window being on screen or active.
 */
#include <QTest>
#include <algorithm>
#include <functional>

#include "Unit1.h"
#include "Unit4.h"
#include "shell_fixture.h"

namespace {

class MainWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        app_.CreateForm(Form1);
        Form1->SetVisible(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }
};

TEST_F(MainWindowTest, IsASmallFixedPanelWithoutMaximise) {
    EXPECT_EQ(Form1->Caption(), "Учёт товаров");
    EXPECT_EQ(Form1->pos(), QPoint(202, 621));
    EXPECT_EQ(Form1->size(), QSize(290, 135));
    // Equal minimum and maximum sizes are what make the window fixed; its present size alone would
    // not show that.
    EXPECT_EQ(Form1->minimumSize(), QSize(290, 135));
    EXPECT_EQ(Form1->maximumSize(), QSize(290, 135));
    const Qt::WindowFlags flags = Form1->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Form1->font().pixelSize(), 11);
}

TEST_F(MainWindowTest, ButtonsStandWhereDesignedWithTheirTextsAndFonts) {
    const struct {
        TButton* button;
        QString caption;
        QRect geometry;
        int fontHeight;
    } cases[] = {
        {Form1->Button1, "Приход", {0, 16, 105, 65}, 19},
        {Form1->Button2, "Продажа", {184, 16, 105, 65}, 19},
        {Form1->Button3, "Товары", {8, 96, 97, 25}, 11},
        {Form1->Button4, "Поставщики", {192, 96, 89, 25}, 11},
        {Form1->Button5, "Артикулы", {112, 96, 75, 25}, 11},
    };
    // The text must leave at least a few pixels free: «Товары» on its 97-pixel button has to be
    // narrower than 97 - 4 = 93.
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->Caption(), c.caption);
        EXPECT_EQ(c.button->geometry(), c.geometry) << c.caption.toStdString();
        EXPECT_EQ(c.button->font().pixelSize(), c.fontHeight) << c.caption.toStdString();
        // The caption fits between the button's edges.
        EXPECT_LT(c.button->fontMetrics().horizontalAdvance(c.caption), c.geometry.width() - 4)
            << c.caption.toStdString();
    }
}

TEST_F(MainWindowTest, TheLabelLiesOverTheCircle) {
    EXPECT_EQ(Form1->Shape1->geometry(), QRect(112, 16, 65, 65));
    EXPECT_EQ(Form1->Shape1->accessibleName(), "Расчёты");
    EXPECT_EQ(Form1->Label1->Caption(), "Расчёты");
    EXPECT_EQ(Form1->Label1->pos(), QPoint(120, 40));
    // The point (125, 45) is 5 pixels inside the label's corner and also within the circle's
    // square, so getting the label back shows that it lies on top and takes the clicks there.
    EXPECT_EQ(Form1->childAt(125, 45), Form1->Label1);
    EXPECT_EQ(Form1->childAt(113, 17), Form1->Shape1);  // the square's corner, outside the circle
    EXPECT_GE(Form1->Label1->width(), Form1->Label1->fontMetrics().horizontalAdvance("Расчёты"));
}

TEST_F(MainWindowTest, TabGoesThroughTheButtonsInTheDesignedOrder) {
    // Without an active window focusWidget() may give null, and the loop below relies on it.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->Button1->setFocus();
    // «Артикулы» comes last although it stands between the other two in the lower row; the
    // repeated «Приход» checks that Tab wraps round to the start.
    const QString expected[] = {"Приход", "Продажа", "Товары", "Поставщики", "Артикулы", "Приход"};
    for (const QString& caption : expected) {
        auto* focused = qobject_cast<TButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->Caption(), caption);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
}

TEST_F(MainWindowTest, NavigationToAWindowNotCreatedDoesNothing) {
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    QTest::mouseClick(Form1->Label1, Qt::LeftButton, {}, QPoint(3, 3));
    // The circle answers to the press itself, so no release is needed, while the label above needs
    // a whole click.
    QTest::mousePress(Form1->Shape1, Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_TRUE(Form1->Visible());
    const QWidgetList windows = QApplication::topLevelWidgets();
    // topLevelWidgets() lists hidden windows as well, hence the test for visibility.
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWidget* w) { return w->isVisible() && w != Form1; }),
              0);
}

class CalculationsNavigationTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        app_.CreateForm(Form4);
        Recorder().shown.clear();  // the lists are not there; that is the lists' own concern
        ASSERT_FALSE(Form4->Visible());
    }
};

TEST_F(CalculationsNavigationTest, AnyButtonOnTheCircleOpensTheWindowCornersIncluded) {
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    // The centre and three corners of the 65-pixel square. From the centre, (2, 2) is 30 pixels
    // away in both directions, about 42 in a straight line, so it lies outside the circle's radius
    // of about 32.
    const QPoint points[] = {{32, 32}, {2, 2}, {62, 2}, {62, 62}};
    for (Qt::MouseButton button : buttons) {
        for (const QPoint& at : points) {
            // Hidden again before each press, so that every pairing of button and point has to
            // open the window by itself.
            Form4->SetVisible(false);
            QTest::mousePress(Form1->Shape1, button, {}, at);
            QTest::mouseRelease(Form1->Shape1, button, {}, at);
            EXPECT_TRUE(Form4->Visible()) << button << " at " << at.x() << "," << at.y();
        }
    }
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalculationsNavigationTest, TheLabelOpensTheWindowOnALeftClickOnly) {
    // The right click goes first, while Form4 is still hidden; after the left click a wrong
    // opening could not be seen.
    QTest::mouseClick(Form1->Label1, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_FALSE(Form4->Visible());
    QTest::mouseClick(Form1->Label1, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(Form4->Visible());
}

// Opening a window that is already open brings it back to the user, from the minimised state too.
TEST_F(CalculationsNavigationTest, OpeningItAgainRestoresAndActivatesIt) {
    QTest::mouseClick(Form1->Label1, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4));
    const std::function<void()> opens[] = {
        [] { QTest::mouseClick(Form1->Label1, Qt::LeftButton, {}, QPoint(3, 3)); },
        [] { QTest::mousePress(Form1->Shape1, Qt::LeftButton, {}, QPoint(32, 32)); },
    };
    for (const auto& open : opens) {
        Form4->showMinimized();
        // Form1 takes the activation first, so that Form4 can become active again only through the
        // call to open().
        QApplication::setActiveWindow(Form1);
        open();
        EXPECT_FALSE(Form4->isMinimized());
        // The window system may activate a window with a delay, so this is waited for, while the
        // minimised state is checked at once.
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form4));
    }
}

}  // namespace
