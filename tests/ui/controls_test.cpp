#include <QTest>

#include "ui/controls.h"
#include "ui/forms.h"
#include "ui_fixture.h"

namespace {

class ControlsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        app_.CreateForm(form_);
        form_->SetClientSize(200, 120);
    }
    void Show() {
        form_->SetVisible(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
    }
    TForm* form_ = nullptr;
};

TEST_F(ControlsTest, ButtonClicksByMouseSpaceAndEnterRunThroughTheGuard) {
    auto* button = new TButton(form_);
    button->SetCaption("Приход");
    button->setGeometry(0, 0, 105, 65);
    int clicks = 0;
    QObject* sender = nullptr;
    button->OnClick = [&](QObject* s) {
        ++clicks;
        sender = s;
        throw Exception("Нет окна");
    };
    Show();
    QTest::mouseClick(button, Qt::LeftButton);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(sender, button);
    ASSERT_EQ(Recorder().shown.size(), 3u);
    EXPECT_EQ(Recorder().shown[0].text, "Нет окна.");
    EXPECT_EQ(button->Caption(), "Приход");
}

TEST_F(ControlsTest, ButtonFontHeightIsInPixels) {
    TButton button(form_);
    button.SetFontHeight(19);
    EXPECT_EQ(button.font().pixelSize(), 19);
    EXPECT_EQ(button.FontHeight(), 19);
}

TEST_F(ControlsTest, LabelReactsToALeftButtonClickOnly) {
    auto* label = new TLabel(form_);
    label->SetCaption("Расчёты");
    label->move(120, 40);
    int clicks = 0;
    label->OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, label);
        ++clicks;
    };
    Show();
    const struct {
        Qt::MouseButton button;
        int clicks;
    } cases[] = {{Qt::RightButton, 0}, {Qt::MiddleButton, 0}, {Qt::LeftButton, 1}};
    for (const auto& c : cases) {
        clicks = 0;
        QTest::mouseClick(label, c.button, {}, QPoint(5, 5));
        EXPECT_EQ(clicks, c.clicks) << c.button;
    }
    // A press that leaves the label before release is no click.
    clicks = 0;
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-20, 5));
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(ControlsTest, LabelIsOpaqueAndSizedToItsTextFromItsCorner) {
    auto* label = new TLabel(form_);
    label->setGeometry(120, 40, 43, 13);
    label->SetCaption("Расчёты");
    Show();
    EXPECT_TRUE(label->autoFillBackground());
    EXPECT_EQ(label->palette().color(label->backgroundRole()), form_->palette().color(QPalette::Window));
    EXPECT_EQ(label->pos(), QPoint(120, 40));
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance("Расчёты"));
    EXPECT_GE(label->height(), label->fontMetrics().height());
}

TEST_F(ControlsTest, ShapeFiresOnAnyButtonAnywhereInItsSquare) {
    auto* shape = new TShape(form_);
    shape->setGeometry(112, 16, 65, 65);
    std::vector<TMouseButton> pressed;
    shape->OnMouseDown = [&](QObject* sender, TMouseButton button, TShiftState, int, int) {
        EXPECT_EQ(sender, shape);
        pressed.push_back(button);
    };
    Show();
    const struct {
        Qt::MouseButton button;
        TMouseButton expected;
    } buttons[] = {{Qt::LeftButton, TMouseButton::mbLeft},
                   {Qt::RightButton, TMouseButton::mbRight},
                   {Qt::MiddleButton, TMouseButton::mbMiddle}};
    const QPoint points[] = {{32, 32}, {2, 2}, {62, 62}, {2, 62}};
    for (const auto& b : buttons) {
        for (const QPoint& at : points) {
            pressed.clear();
            QTest::mousePress(shape, b.button, {}, at);
            QTest::mouseRelease(shape, b.button, {}, at);
            ASSERT_EQ(pressed.size(), 1u) << b.button << " at " << at.x() << "," << at.y();
            EXPECT_EQ(pressed[0], b.expected);
        }
    }
}

TEST_F(ControlsTest, ShapeDrawsAWhiteCircleWithABlackOutline) {
    auto* shape = new TShape(form_);
    shape->setGeometry(0, 0, 65, 65);
    const QImage image = shape->grab().toImage();
    EXPECT_EQ(image.pixelColor(32, 32), QColor(Qt::white));                       // inside
    EXPECT_EQ(image.pixelColor(32, 0), QColor(Qt::black));                        // outline at the top
    EXPECT_EQ(image.pixelColor(0, 32), QColor(Qt::black));                        // and at the left
    EXPECT_EQ(image.pixelColor(64, 32), QColor(Qt::black));                       // and at the right
    EXPECT_EQ(image.pixelColor(32, 1), QColor(Qt::white));                        // one pixel wide
    EXPECT_EQ(image.pixelColor(2, 2), form_->palette().color(QPalette::Window));  // a corner
}

}  // namespace
