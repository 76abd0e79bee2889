// Dates typed by real keys into every date box of the journal windows and of "Расчёты": a whole
// date gives that date however the box was entered, a part typed alone edits that part, and a day
// that does not exist is refused.

#include <QLineEdit>

#include "Unit4.h"
#include "ui/datetimepicker.h"
#include "windows_fixture.h"

namespace {

// Types dates key by key into the date boxes of Form2, Form3 and Form4 and compares what each box
// holds afterwards. SetUp creates Form4 after StartShop, and AllPickers reads the form pointers,
// so it may be called only once SetUp has run. In the first two tests each case resets a box to
// kShown, places the cursor with ClickOnPart, types, and leaves by Tab before comparing. The last
// test goes through the add button instead and looks at the stored row.
struct Picker {
    std::string name;
    TForm* form;
    TDateTimePicker* picker;
};

class DateTypingTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        StartShop();
        app_.CreateForm(Form4);
        ASSERT_TRUE(Recorder().shown.empty());
    }

    static std::vector<Picker> AllPickers() {
        return {{"receipts entry", Form2, Form2->DateTimePicker1},
                {"receipts search", Form2, Form2->DateTimePicker2},
                {"sales entry", Form3, Form3->DateTimePicker1},
                {"sales search", Form3, Form3->DateTimePicker2},
                {"calculations from", Form4, Form4->DateTimePicker1},
                {"calculations to", Form4, Form4->DateTimePicker2}};
    }

    // A click in the middle of the part `part` (0 day, 1 month, 2 year of dd.MM.yyyy).
    static void ClickOnPart(TDateTimePicker* picker, int part) {
        QLineEdit* edit = picker->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // Text positions in dd.MM.yyyy: 1 lies between the day's digits, 4 between the month's, 8
        // in the middle of the year.
        const int at = QList<int>{1, 4, 8}[part];
        ASSERT_EQ(edit->text().size(), 10) << edit->text().toStdString();
        // Scans for the first pixel whose cursor position is past `at`. For the month that is
        // position 5, the end of its digits and still before the dot, so the click hits the month
        // in any font.
        int x = 0;
        while (x < edit->width() && edit->cursorPositionAt(QPoint(x, edit->height() / 2)) <= at) ++x;
        ASSERT_LT(x, edit->width());
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x, edit->height() / 2));
        QCoreApplication::processEvents();  // what comes after the click, before the next key
        // The picker, not its inner line edit, holds the focus, which is why the tests send their
        // keys to the picker.
        ASSERT_EQ(QApplication::focusWidget(), picker);
    }
};

// No accepted date in the first test equals this one, so a box that ignored the keys would fail
// there.
const QDate kShown(2027, 1, 4);

TEST_F(DateTypingTest, AWholeDateGivesThatDateHoweverTheBoxWasEntered) {
    const struct {
        const char* name;
        std::function<void(TDateTimePicker*)> enter;
    } entries[] = {
        {"click on the day", [](TDateTimePicker* p) { ClickOnPart(p, 0); }},
        {"click on the month", [](TDateTimePicker* p) { ClickOnPart(p, 1); }},
        {"click on the year", [](TDateTimePicker* p) { ClickOnPart(p, 2); }},
        {"Ctrl+A",
         [](TDateTimePicker* p) {
             // The cursor starts in the month, so Ctrl+A has to make the typed date replace the
             // day before it as well.
             ClickOnPart(p, 1);
             QTest::keyClick(p, Qt::Key_A, Qt::ControlModifier);
         }},
        {"Home",
         [](TDateTimePicker* p) {
             ClickOnPart(p, 2);
             QTest::keyClick(p, Qt::Key_Home);
         }},
    };
    // Slashes, single digits and a two-digit year also make a whole date: 1/2/2027 is 1 February,
    // 15.12.26 is in 2026. Both 2024 and 2028 are leap years, yet only 29 February exists, so
    // 30.02.2028 is refused.
    const struct {
        QString keys;
        QDate date;  // invalid: refused, the box keeps the date it showed
    } typed[] = {
        {"15.12.2026", QDate(2026, 12, 15)},
        {"1/2/2027", QDate(2027, 2, 1)},
        {"29.02.2024", QDate(2024, 2, 29)},
        {"15.12.26", QDate(2026, 12, 15)},
        {"31.02.2026", QDate()},
        {"30.02.2028", QDate()},
        {"00.05.2026", QDate()},
    };
    for (const Picker& p : AllPickers()) {
        p.form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(p.form));
        for (const auto& entry : entries) {
            for (const auto& t : typed) {
                SCOPED_TRACE(p.name + ", " + entry.name + ", " + t.keys.toStdString());
                // Undoes the previous case, and gives a refused date something known to fall back
                // to.
                p.picker->SetDate(DateFromQDate(kShown));
                entry.enter(p.picker);
                QTest::keyClicks(p.picker, t.keys);
                QTest::keyClick(p.picker, Qt::Key_Tab);
                EXPECT_NE(QApplication::focusWidget(), p.picker);
                const QDate expected = t.date.isValid() ? t.date : kShown;
                EXPECT_EQ(QDateFromDateTime(p.picker->Date()).toString(Qt::ISODate).toStdString(),
                          expected.toString(Qt::ISODate).toStdString());
                // The text is checked besides the value, since a refused entry could stay visible
                // over the old date.
                EXPECT_EQ(p.picker->findChild<QLineEdit*>()->text(), DateToStr(DateFromQDate(expected)));
            }
        }
    }
    // Refused dates are dropped silently: none of the cases above may raise a message box.
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(DateTypingTest, APartTypedAloneAfterSelectingItEditsThatPart) {
    // Parts not typed keep their value from kShown: "11" in the month gives 4 November 2027. In
    // "12.2026" the dot moves on from month to year, and the day stays 4.
    const struct {
        int part;
        QString keys;
        QDate date;
    } cases[] = {
        {0, "7", QDate(2027, 1, 7)},  {0, "25", QDate(2027, 1, 25)},      {1, "11", QDate(2027, 11, 4)},
        {1, "3", QDate(2027, 3, 4)},  {1, "12.2026", QDate(2026, 12, 4)}, {2, "2030", QDate(2030, 1, 4)},
        {2, "26", QDate(2026, 1, 4)}, {1, "13", QDate(2027, 1, 4)},  // 13 is no month: "1", then "3" as the
                                                                     // year
    };
    for (const Picker& p : AllPickers()) {
        p.form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(p.form));
        for (const auto& c : cases) {
            SCOPED_TRACE(p.name + ", part " + std::to_string(c.part) + ", " + c.keys.toStdString());
            p.picker->SetDate(DateFromQDate(kShown));
            ClickOnPart(p.picker, c.part);
            QTest::keyClicks(p.picker, c.keys);
            QTest::keyClick(p.picker, Qt::Key_Tab);
            EXPECT_EQ(QDateFromDateTime(p.picker->Date()).toString(Qt::ISODate).toStdString(),
                      c.date.toString(Qt::ISODate).toStdString());
        }
    }
}

// The recorded day is the typed one, typed from the month as a shop worker clicks it.
TEST_F(DateTypingTest, ADateTypedFromTheMonthIsTheOneRecorded) {
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        Show(w);
        w.form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.form));
        Type(w.goods, "Туфли");
        Type(w.quantity, "1");
        w.entryDate->SetDate(DateFromQDate(kShown));
        ClickOnPart(w.entryDate, 1);
        // No Tab follows here, so the add button must take the date straight after the last key.
        QTest::keyClicks(w.entryDate, "15.12.2026");
        Click(w.add);
        ASSERT_TRUE(Recorder().shown.empty());
        // The list's contains matches a whole field, so the date must be stored exactly in this
        // form, with nothing after it.
        EXPECT_TRUE(FileRows(w.tableName).back().contains("2026-12-15"))
            << FileRows(w.tableName).back().join(", ").toStdString();
    }
}

}  // namespace
