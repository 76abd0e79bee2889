/*
 * Tests entering dates in the picker with the keyboard, after reaching it by Tab or by a click on
 * one part of the date. Digits replace the part they are typed in, a separator moves on to the
 * next part, and parts not typed keep the values shown before. The fixture places the picker
 * between two edits, which show where the focus goes when it leaves. Loops over cases set the date
 * again and move the focus back to the first edit, so that one case's typing does not run into the
 * next.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "ui/datetimepicker.h"
#include "ui_fixture.h"

namespace {

// A picker between two edits, as in a window's group, shown and focused from the edit before it.
class DatePickerTypingTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Tab follows the order of creation unless told otherwise, so the three are created in the
        // order in which the tests go through them.
        before_ = new QLineEdit(&window_);
        picker_ = new TDateTimePicker(&window_);
        after_ = new QLineEdit(&window_);
        before_->setGeometry(0, 0, 100, 21);
        picker_->setGeometry(0, 30, 146, 21);
        after_->setGeometry(0, 60, 100, 21);
        // The starting point for dates typed in part: with only "7" typed, the month and year come
        // from here and the result is 7 March 2024.
        picker_->setDate(QDate(2024, 3, 5));
        window_.show();
        QApplication::setActiveWindow(&window_);
        before_->setFocus();
    }

    // Tab into the picker, as the user reaches it from the box before.
    void EnterByTab() {
        QTest::keyClick(before_, Qt::Key_Tab);
        // The focus belongs to the picker and not to the line edit inside it, so the tests send
        // their keys to the picker.
        ASSERT_EQ(QApplication::focusWidget(), picker_);
    }

    // A click in the middle of the part `text` of the shown date.
    void ClickOn(const QString& text) {
        QLineEdit* edit = picker_->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // The first match is taken: in "05.03.2024", "05" is found at 0, "03" at 3 and "2024" at
        // 6.
        const int at = edit->text().indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString();
        // Moves right until the cursor position under x is past the start of the part. For "03",
        // found at 3, it stops where the position becomes 4, which puts the click on the part's
        // first digit and not on the border with the dot.
        int x = 0;
        while (x < edit->width() && edit->cursorPositionAt(QPoint(x, edit->height() / 2)) <= at) ++x;
        // If no such x exists the loop stops at the edit's width, and a click there would miss the
        // text.
        ASSERT_LT(x, edit->width());
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x, edit->height() / 2));
        QCoreApplication::processEvents();  // what comes after the click, before the next key
    }

    QWidget window_;
    QLineEdit* before_ = nullptr;
    TDateTimePicker* picker_ = nullptr;
    QLineEdit* after_ = nullptr;
};

TEST_F(DatePickerTypingTest, TypedDateReplacesTheShownOneWhateverTheSeparator) {
    struct Case {
        QString keys;
        QDate date;
    };
    // Besides whole dates with several separators, there are dates typed in part: "7.11" changes
    // day and month and keeps 2024, and "..1999" passes over day and month with two separators and
    // changes only the year, giving 5 March 1999.
    const Case cases[] = {
        {"21.12.2026", QDate(2026, 12, 21)}, {"21/12/2026", QDate(2026, 12, 21)},
        {"21,12,2026", QDate(2026, 12, 21)}, {"1.2.2026", QDate(2026, 2, 1)},
        {"01.02.2026", QDate(2026, 2, 1)},   {"7", QDate(2024, 3, 7)},
        {"7.11", QDate(2024, 11, 7)},        {"..1999", QDate(1999, 3, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        // Without this, "7" would be completed from the date left by the case before it, in
        // February 2026.
        picker_->setDate(QDate(2024, 3, 5));
        before_->setFocus();
        EnterByTab();
        QTest::keyClicks(QApplication::focusWidget(), c.keys);
        // Finishing the last part must not move the focus on to the next control.
        EXPECT_EQ(QApplication::focusWidget(), picker_);
        // Compared as ISO text so that a failure prints both dates in readable form.
        EXPECT_EQ(picker_->date().toString(Qt::ISODate).toStdString(),
                  c.date.toString(Qt::ISODate).toStdString());
    }
}

TEST_F(DatePickerTypingTest, OtherShortDateFormatsAreTypedInTheirOrder) {
    struct Case {
        QString format;
        QString keys;
        QDate date;
    };
    // Separators need not match the format, and one typed after the last part is harmless:
    // "2026.7.1-" gives 1 July 2026 under yyyy-MM-dd. With a two-digit year "26" means 2026, and
    // "2/5/" reaches the year without typing it, so 2024 stays.
    const Case cases[] = {
        {"yyyy-MM-dd", "2026-12-21", QDate(2026, 12, 21)},  {"yyyy-MM-dd", "2026.7.1-", QDate(2026, 7, 1)},
        {"MM/dd/yyyy", "12/21/2026/", QDate(2026, 12, 21)}, {"d.M.yyyy", "3.11.2025.", QDate(2025, 11, 3)},
        {"M/d/yy", "12/21/26", QDate(2026, 12, 21)},        {"M/d/yy", "2/5/", QDate(2024, 2, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.format + " " + c.keys).toStdString());
        picker_->setDisplayFormat(c.format);
        picker_->setDate(QDate(2024, 3, 5));
        before_->setFocus();
        EnterByTab();
        QTest::keyClicks(QApplication::focusWidget(), c.keys);
        EXPECT_EQ(QApplication::focusWidget(), picker_);
        EXPECT_EQ(picker_->date().toString(Qt::ISODate).toStdString(),
                  c.date.toString(Qt::ISODate).toStdString());
    }
}

TEST_F(DatePickerTypingTest, TabAndShiftTabLeaveThePickerFromEveryPart) {
    // 0, 1 or 2 separators leave the typing in the day, the month or the year.
    for (int separators = 0; separators < 3; ++separators) {
        SCOPED_TRACE(separators);
        before_->setFocus();
        EnterByTab();
        for (int i = 0; i < separators; ++i) QTest::keyClick(picker_, Qt::Key_Period);
        // A stock QDateTimeEdit uses Tab to step through its sections first; here a single Tab has
        // to leave the picker from whichever part is current.
        QTest::keyClick(picker_, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after_);

        QTest::keyClick(after_, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), picker_);
        for (int i = 0; i < separators; ++i) QTest::keyClick(picker_, Qt::Key_Period);
        QTest::keyClick(picker_, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), before_);
    }
    // Passing through the parts with separators alone changes none of them.
    EXPECT_EQ(picker_->date(), QDate(2024, 3, 5));
}

TEST_F(DatePickerTypingTest, UpAndDownStepThePartLeftAndRightMoveBetweenParts) {
    EnterByTab();
    QTest::keyClick(picker_, Qt::Key_Up);
    EXPECT_EQ(picker_->date(), QDate(2024, 3, 6));
    // The separator moves from the day to the month, so Down takes March to February and leaves
    // the day at 6.
    QTest::keyClick(picker_, Qt::Key_Period);
    QTest::keyClick(picker_, Qt::Key_Down);
    EXPECT_EQ(picker_->date(), QDate(2024, 2, 6));
    QTest::keyClick(picker_, Qt::Key_Right);
    QTest::keyClick(picker_, Qt::Key_Up);
    EXPECT_EQ(picker_->date(), QDate(2025, 2, 6));
    // Right on the last part and left on the first stay in the picker, on that part.
    QTest::keyClick(picker_, Qt::Key_Right);
    // The year was already the last part, so the digits typed after another Right still go into
    // it.
    QTest::keyClicks(picker_, "2030");
    EXPECT_EQ(picker_->date(), QDate(2030, 2, 6));
    QTest::keyClick(picker_, Qt::Key_Left);
    QTest::keyClicks(picker_, "11");
    EXPECT_EQ(picker_->date(), QDate(2030, 11, 6));
    // The first Left goes from the month to the day; the other two have nowhere further to go, and
    // the 9 has to land in the day.
    QTest::keyClick(picker_, Qt::Key_Left);
    QTest::keyClick(picker_, Qt::Key_Left);
    QTest::keyClick(picker_, Qt::Key_Left);
    QTest::keyClicks(picker_, "9");
    EXPECT_EQ(picker_->date(), QDate(2030, 11, 9));
    EXPECT_EQ(QApplication::focusWidget(), picker_);
}

TEST_F(DatePickerTypingTest, DigitsTypedAfterAClickReplaceThePartClicked) {
    struct Case {
        QString part;  // clicked, in "05.03.2024"
        QString keys;
        QDate date;
    };
    // A single digit is enough for a part, as "7" for the month. In "12.2026" the typing starts at
    // the clicked month and the separator carries it on to the year, while the day stays 5.
    const Case cases[] = {
        {"05", "21", QDate(2024, 3, 21)},      {"03", "11", QDate(2024, 11, 5)},
        {"03", "7", QDate(2024, 7, 5)},        {"2024", "2026", QDate(2026, 3, 5)},
        {"03", "12.2026", QDate(2026, 12, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.part + " " + c.keys).toStdString());
        picker_->setDate(QDate(2024, 3, 5));
        // Taking the focus away first ends the typing of the previous case and leaves it to the
        // click to bring the focus back.
        before_->setFocus();
        ClickOn(c.part);
        QTest::keyClicks(QApplication::focusWidget(), c.keys);
        EXPECT_EQ(picker_->date().toString(Qt::ISODate).toStdString(),
                  c.date.toString(Qt::ISODate).toStdString());
    }
}

}  // namespace

namespace {

// Shift alone (the digits of some keyboard layouts) neither types nor ends the date being typed;
// Backspace takes back the last key typed.
TEST_F(DatePickerTypingTest, ShiftAloneAndBackspaceKeepTheDateBeingTyped) {
    EnterByTab();
    // The day is built up as 1, then 15, then 1 again after Backspace, then 16 with the "6" that
    // follows. Had Shift ended the typing, the 5 would have begun a new day instead of joining the
    // 1.
    QTest::keyClick(picker_, Qt::Key_1);
    QTest::keyClick(picker_, Qt::Key_Shift);
    QTest::keyClick(picker_, Qt::Key_5);
    QTest::keyClick(picker_, Qt::Key_Backspace);
    QTest::keyClicks(picker_, "6.12.2026");
    QTest::keyClick(picker_, Qt::Key_Tab);
    EXPECT_EQ(picker_->date(), QDate(2026, 12, 16));
    // The shown text is checked as well as the value, after Tab has left the picker.
    EXPECT_EQ(picker_->findChild<QLineEdit*>()->text(), "16.12.2026");
}

// A date the program sets while the user types replaces the typing: nothing typed comes back
// when the picker is left.
TEST_F(DatePickerTypingTest, ADateSetWhileTypingReplacesWhatWasTyped) {
    EnterByTab();
    // Leaves the typing unfinished in the month, where 1 may be January or the start of 10, 11 or
    // 12, so there is pending input when the program sets its date.
    QTest::keyClicks(picker_, "15.1");
    picker_->SetDate(DateFromQDate(QDate(2030, 1, 2)));
    // Leaving is the moment at which typed parts could still be applied over the new date.
    QTest::keyClick(picker_, Qt::Key_Tab);
    EXPECT_EQ(picker_->date(), QDate(2030, 1, 2));
}

}  // namespace
