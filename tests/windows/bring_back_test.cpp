// The main window's buttons bring their windows to the user, also from the minimised state. Run
// offscreen and again under openbox (area.cmake), where mapping and activation are the window
// manager's.

#include "Unit1.h"
#include "Unit4.h"
#include "Unit5.h"
#include "windows_fixture.h"

namespace {

class BringBackTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        StartShop();
        // The list editor reads the lists by their bare names, in the working directory.
        for (const QString& file : {kGoodsListFile, kArticleListFile, kSupplierListFile})
            WriteBytes(file, ReadBytes("program/" + file));
        app_.CreateForm(Form4);
        app_.CreateForm(Form5);
        app_.CreateForm(Form1);
        Form1->SetVisible(true);
        Form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
        ASSERT_TRUE(Recorder().shown.empty());
    }
};

TEST_F(BringBackTest, AMinimisedWindowComesBackRaisedAndActiveByItsButton) {
    const struct {
        const char* name;
        std::function<TForm*()> press;
    } cases[] = {
        {"Приход", [] { return Click(Form1->Button1), Form2; }},
        {"Продажа", [] { return Click(Form1->Button2), Form3; }},
        {"Расчёты (label)",
         [] { return QTest::mouseClick(Form1->Label1, Qt::LeftButton, {}, QPoint(3, 3)), Form4; }},
        {"Расчёты (circle)",
         [] {
             QTest::mousePress(Form1->Shape1, Qt::LeftButton, {}, QPoint(32, 32));
             QTest::mouseRelease(Form1->Shape1, Qt::LeftButton, {}, QPoint(32, 32));
             return Form4;
         }},
        {"Товары", [] { return Click(Form1->Button3), Form5; }},
        {"Поставщики", [] { return Click(Form1->Button4), Form5; }},
        {"Артикулы", [] { return Click(Form1->Button5), Form5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm* form = c.press();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));

        form->showMinimized();
        Form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
        ASSERT_TRUE(form->isMinimized());
        // A window manager unmaps a minimised window; offscreen nothing does.
        if (QGuiApplication::platformName() == "xcb") {
            ASSERT_TRUE(QTest::qWaitFor([form] { return !form->windowHandle()->isExposed(); }));
        }

        EXPECT_EQ(c.press(), form);
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        EXPECT_FALSE(form->isMinimized());
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->windowHandle()->isExposed()) << "mapped and shown on the screen";
        EXPECT_EQ(QApplication::activeWindow(), form);
        EXPECT_TRUE(Recorder().shown.empty());
    }
}

}  // namespace
