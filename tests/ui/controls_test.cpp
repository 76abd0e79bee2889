/*
 * Tests the button, label, shape and group box on a small form: which input runs their handlers,
 * how they are drawn and sized, and what names and labels they give to screen readers. The fixture
 * creates the form hidden, and tests put their controls on it first and then call Show() where
 * they need it on screen. That order matters, because Qt does not by itself show a child added to
 * a parent that is already visible. Handlers count or store what reaches them, and an exception
 * thrown in one is expected as a box in the dialog recorder.
 */
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "ui/controls.h"
#include "ui/forms.h"
#include "ui/groupbox.h"
#include "ui_fixture.h"

namespace {

class ControlsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        app_.CreateForm(form_);
        // Large enough for the 65-pixel shape placed at (112, 16), which ends at (177, 81), so
        // that its far corners can be pressed too.
        form_->SetClientSize(200, 120);
    }
    void Show() {
        form_->SetVisible(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
    }
    TForm* form_ = nullptr;
};

TEST_F(ControlsTest, ButtonClicksByMouseSpaceAndEnterRunThroughTheGuard) {
    // The form is the parent and deletes the button; the other controls created with new here are
    // owned in the same way.
    auto* button = new TButton(form_);
    button->SetCaption("Приход");
    button->setGeometry(0, 0, 105, 65);
    int clicks = 0;
    QObject* sender = nullptr;
    button->OnClick = [&](QObject* s) {
        ++clicks;
        sender = s;
        // Thrown after the counting, so three clicks and three boxes together show that the
        // handler ran each time and that its exception was caught each time.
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
    // The box adds the full stop that the thrown message lacks.
    EXPECT_EQ(Recorder().shown[0].text, "Нет окна.");
    EXPECT_EQ(button->Caption(), "Приход");
}

TEST_F(ControlsTest, ButtonFontHeightIsInPixels) {
    // A button on the stack may have a parent as long as it is destroyed first: its destructor
    // takes it off the form, which then does not delete it.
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
        // Reset for each row, since the expected number is for that one click.
        clicks = 0;
        QTest::mouseClick(label, c.button, {}, QPoint(5, 5));
        EXPECT_EQ(clicks, c.clicks) << c.button;
    }
    // A press that leaves the label before release is no click.
    clicks = 0;
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    // x = -20 is left of the label's edge. The release is still sent to the label, as Qt does for
    // a widget that took the press, so the label itself has to notice that the pointer has left.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-20, 5));
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(ControlsTest, LabelIsOpaqueAndSizedToItsTextFromItsCorner) {
    auto* label = new TLabel(form_);
    // The size is set before the caption, so the checks below show that the label keeps its corner
    // at (120, 40) and is at least as large as its text, whatever the 43 by 13 would hold.
    label->setGeometry(120, 40, 43, 13);
    label->SetCaption("Расчёты");
    Show();
    EXPECT_TRUE(label->autoFillBackground());
    // Filled with the form's own colour, the label hides what lies beneath it and still looks like
    // part of the form.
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
    // The centre and three corners; the corners are inside the widget's square but outside the
    // circle drawn in it.
    const QPoint points[] = {{32, 32}, {2, 2}, {62, 62}, {2, 62}};
    for (const auto& b : buttons) {
        for (const QPoint& at : points) {
            pressed.clear();
            QTest::mousePress(shape, b.button, {}, at);
            QTest::mouseRelease(shape, b.button, {}, at);
            // Exactly one event for a press and its release: a handler run on the release as well
            // would give 2. The assertion also guards the access to pressed[0].
            ASSERT_EQ(pressed.size(), 1u) << b.button << " at " << at.x() << "," << at.y();
            EXPECT_EQ(pressed[0], b.expected);
        }
    }
}

TEST_F(ControlsTest, ShapeDrawsAWhiteCircleWithABlackOutline) {
    auto* shape = new TShape(form_);
    shape->setGeometry(0, 0, 65, 65);
    // grab() renders the widget without the form being shown.
    const QImage image = shape->grab().toImage();
    // Pixels run from 0 to 64, so 32 is the middle and 64 the last column; the outline has to
    // touch the square's edges.
    EXPECT_EQ(image.pixelColor(32, 32), QColor(Qt::white));                       // inside
    EXPECT_EQ(image.pixelColor(32, 0), QColor(Qt::black));                        // outline at the top
    EXPECT_EQ(image.pixelColor(0, 32), QColor(Qt::black));                        // and at the left
    EXPECT_EQ(image.pixelColor(64, 32), QColor(Qt::black));                       // and at the right
    EXPECT_EQ(image.pixelColor(32, 1), QColor(Qt::white));                        // one pixel wide
    EXPECT_EQ(image.pixelColor(2, 2), form_->palette().color(QPalette::Window));  // a corner
}

// A label names the control it stands for, also when its caption changes, and an editable
// drop-down box's edit field, which holds the focus, carries the same name. A mnemonic's marker
// is not part of the name.
TEST_F(ControlsTest, LabelsNameTheirControlsForScreenReaders) {
    auto* label = new TLabel(form_);
    auto* box = new QComboBox(form_);
    box->setEditable(true);
    auto* plain = new TLabel(form_);
    auto* edit = new QLineEdit(form_);
    label->setText("&Товар");
    label->setBuddy(box);
    // In a label's text && stands for a plain &, so the name keeps one of them, whereas the single
    // & before «Товар» disappears.
    plain->setText("Цена && скидка");
    plain->setBuddy(edit);
    // Called once, after the buddies are set; the caption changed below has to reach the names
    // without a second call.
    NameControlsByTheirLabels(form_);
    EXPECT_EQ(box->accessibleName(), "Товар");
    EXPECT_EQ(box->lineEdit()->accessibleName(), "Товар");
    EXPECT_EQ(edit->accessibleName(), "Цена & скидка");
    label->SetCaption("Артикул");
    EXPECT_EQ(box->accessibleName(), "Артикул");
    EXPECT_EQ(box->lineEdit()->accessibleName(), "Артикул");
}

// The group's caption names the group, but is not the label of every control inside it: that is
// the control's own label.
TEST_F(ControlsTest, AGroupsCaptionLabelsNoControlInside) {
    auto* group = new TGroupBox(form_);
    group->setTitle("Поиск");
    auto* label = new TLabel(group);
    auto* box = new QComboBox(group);
    box->setEditable(true);
    label->SetCaption("Товар");
    label->setBuddy(box);
    // Has no label of its own. Qt can offer a titled QGroupBox as the label of the widgets
    // directly inside it, and this edit shows that the group does not do so here.
    auto* unlabelled = new QLineEdit(group);
    Show();
    EXPECT_EQ(group->Caption(), "Поиск");
    QAccessibleInterface* accessibleGroup = QAccessible::queryAccessibleInterface(group);
    ASSERT_NE(accessibleGroup, nullptr);
    EXPECT_EQ(accessibleGroup->text(QAccessible::Name), "Поиск");
    QAccessibleInterface* accessibleBox = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(accessibleBox, nullptr);
    const auto labels = accessibleBox->relations(QAccessible::Label);
    // A second entry here would be the group's caption beside the box's own label.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->object(), label);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(unlabelled)->relations(QAccessible::Label).empty());
}

}  // namespace
