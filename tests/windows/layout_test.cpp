/*
 * Compares the two journal windows, as built, with tables of literal values: place and size,
 * captions, Tab order, typed dates and the names given to screen readers. The tests reach the
 * windows through the shared Form2 and Form3 and look up many controls by object name, so renaming
 * a control fails them even if nothing moved. Tests that depend on focus first show and activate
 * the window, then send keys to whichever widget has the focus. FocusedControl turns that widget,
 * often an inner edit, back into the name of the box or picker around it.
 */
#include <QAccessible>
#include <QGroupBox>

#include "ui/combobox.h"
#include "ui/datetimepicker.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/groupbox.h"
#include "ui/labelededit.h"
#include "windows_fixture.h"

namespace {

class LayoutTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        // The journal has to exist before the windows do: windows created without one report it in
        // messages at start-up and leave their tables closed.
        CreateJournal(Path(kJournalFileName));
        WriteAllLists();
        CreateWindows();
    }
};

TEST_F(LayoutTest, WindowsAreSizeableAtTheirDesignedPlaceAndSize) {
    const struct {
        TForm* form;
        QString caption;
        QPoint position;
        QSize clientSize;
        QRect grid, navigator;
    } cases[] = {
        {Form2, "Приход", {209, 233}, {1063, 486}, {8, 8, 1041, 281}, {8, 296, 1030, 25}},
        {Form3, "Продажа", {264, 212}, {972, 479}, {2, 8, 959, 281}, {5, 296, 950, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // Has to come before SetVisible below: creating a window must not show it.
        EXPECT_FALSE(c.form->Visible());
        EXPECT_EQ(c.form->Caption(), c.caption);
        EXPECT_EQ(c.form->pos(), c.position);
        // In Qt size() leaves out the window frame, so it can be compared with a client size.
        EXPECT_EQ(c.form->size(), c.clientSize);
        EXPECT_EQ(c.form->font().pixelSize(), 11);
        const Qt::WindowFlags flags = c.form->windowFlags();
        for (Qt::WindowType hint :
             {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
            EXPECT_TRUE(flags.testFlag(hint)) << hint;
        EXPECT_EQ(c.form->findChild<TDBGrid*>("DBGrid1")->geometry(), c.grid);
        EXPECT_EQ(c.form->findChild<TDBNavigator*>("DBNavigator1")->geometry(), c.navigator);

        // Nothing is anchored: a resized window leaves every control where it was.
        QGroupBox* entry = c.form->findChild<QGroupBox*>("GroupBox2");
        c.form->SetVisible(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.form));
        // Smaller than the design both ways: the entry group starts at y 328, below the new bottom
        // edge at 300, and both grids are over 900 wide. An anchor or a layout would move or
        // shrink them; fixed controls are just cut off.
        c.form->resize(500, 300);
        QCoreApplication::processEvents();
        EXPECT_EQ(c.form->size(), QSize(500, 300));
        EXPECT_EQ(entry->geometry(), QRect(328, 328, 625, 137));
        EXPECT_EQ(c.form->findChild<TDBGrid*>("DBGrid1")->geometry(), c.grid);
    }
}

TEST_F(LayoutTest, ControlsStandWhereDesignedWithTheirCaptions) {
    // The receipts window has the Cyrillic letter here and the sales window the Latin one. They
    // look the same in an editor, so the code point keeps the two apart in the table.
    const QString cyrillicEs = QString(QChar(0x0441));
    // Geometry is relative to the named parent: ComboBox5 at 16, 72 inside GroupBox1 at 8, 328
    // stands at 24, 400 outside the group. Moving a group therefore changes one row, not the rows
    // of its controls.
    const struct {
        QWidget* control;
        QString parent;
        QString caption;
        QRect geometry;
    } cases[] = {
        {Form2->GroupBox1, "TForm2", "Поиск", {8, 328, 313, 137}},
        {Form2->Button2, "GroupBox1", "Поиск без даты", {192, 32, 97, 25}},
        {Form2->Button3, "GroupBox1", "Очистить", {192, 64, 97, 25}},
        {Form2->Button4, "GroupBox1", "Поиск " + cyrillicEs + " датой", {192, 96, 97, 25}},
        {Form2->ComboBox5, "GroupBox1", "", {16, 72, 145, 21}},
        {Form2->GroupBox2, "TForm2", "Добавить", {328, 328, 625, 137}},
        {Form2->ComboBox3, "GroupBox2", "", {304, 88, 145, 21}},
        {Form2->Label3, "GroupBox2", "Поставщик", {304, 72, -1, -1}},
        {Form2->LabeledEdit3, "GroupBox2", "Размеры", {304, 40, 121, 21}},
        {Form2->DateTimePicker1, "GroupBox2", "", {448, 40, 146, 21}},
        {Form2->Label4, "GroupBox2", "Дата", {448, 24, -1, -1}},
        {Form2->Button1, "GroupBox2", "Добавить", {520, 88, 75, 25}},
        {Form3->Button2, "GroupBox1", "Поиск без даты", {208, 24, 97, 25}},
        {Form3->Button3, "GroupBox1", "Очистить", {208, 64, 97, 25}},
        {Form3->Button4, "GroupBox1", "Поиск c датой", {208, 104, 97, 25}},
        {Form3->ComboBox3, "GroupBox1", "", {16, 72, 145, 21}},
        {Form3->Label3, "GroupBox1", "Артикул", {16, 56, -1, -1}},
        {Form3->LabeledEdit3, "GroupBox2", "Размер", {304, 40, 137, 21}},
        {Form3->DateTimePicker1, "GroupBox2", "", {304, 88, 146, 21}},
        {Form3->Label4, "GroupBox2", "Дата", {304, 72, -1, -1}},
        {Form3->Button1, "GroupBox2", "Добавить", {496, 32, 75, 25}},
    };
    // "Поиск" takes indexes 0 to 4 and the space 5, so 6 is the letter in question.
    EXPECT_EQ(Form3->Button4->Caption().at(6), QChar('c'));  // Latin in the sales window
    for (const auto& c : cases) {
        // Both windows have a Button2, so the message needs the window's name too.
        const std::string name =
            (c.control->window()->objectName() + "." + c.control->objectName()).toStdString();
        EXPECT_EQ(c.control->parentWidget()->objectName(), c.parent) << name;
        // A width of -1 marks a label for which the table fixes only the top left corner.
        if (c.geometry.width() < 0) {
            EXPECT_EQ(c.control->pos(), c.geometry.topLeft()) << name;
        } else {
            EXPECT_EQ(c.control->geometry(), c.geometry) << name;
        }
        // Stays empty for a control that none of the casts below match, such as a combo box or a
        // date picker; their rows expect "".
        QString caption;
        if (auto* button = qobject_cast<TButton*>(c.control)) caption = button->Caption();
        if (auto* label = qobject_cast<TLabel*>(c.control)) caption = label->Caption();
        if (auto* group = qobject_cast<TGroupBox*>(c.control)) caption = group->Caption();
        if (auto* edit = qobject_cast<TLabeledEdit*>(c.control)) caption = edit->LabelCaption();
        EXPECT_EQ(caption, c.caption) << name;
        if (auto* button = qobject_cast<TButton*>(c.control)) {
            // The text needs room to spare inside the button: at a width of 97 it must measure
            // less than 93 pixels in the button's own font.
            EXPECT_LT(button->fontMetrics().horizontalAdvance(caption), c.geometry.width() - 4) << name;
        }
    }
    EXPECT_EQ(Form3->findChild<TComboBox*>("ComboBox5"), nullptr);
    Form2->show();
    for (TComboBox* box : Form2->findChildren<TComboBox*>()) EXPECT_TRUE(box->isEditable());
}

// The control of `form` that holds the keyboard focus: a box's or picker's inner edit counts as
// the box or picker.
QString FocusedControl(TForm* form) {
    // Null when nothing in the application has the focus; the name returned is then empty and
    // matches no row of the tables.
    QWidget* w = QApplication::focusWidget();
    // Climbs until the parent is the form or a group box. From the edit inside DateTimePicker1 it
    // goes up to the picker, whose parent is GroupBox2, and stops there. The grid, directly on the
    // form, is reached in the same way.
    while (w && w->parentWidget() && w->parentWidget() != form &&
           !qobject_cast<TGroupBox*>(w->parentWidget()))
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

TEST_F(LayoutTest, TabGoesThroughTheSearchGroupAndThenTheEntryGroupInTheDesignedOrder) {
    // The order does not follow the numbers in the names, and the windows differ: ComboBox5 comes
    // before Button4 in the first, ComboBox3 after it in the second. The navigator is no stop on
    // the way to the grid.
    const struct {
        TForm* form;
        QStringList order;
    } cases[] = {
        {Form2,
         {"ComboBox4", "DateTimePicker2", "Button2", "Button3", "ComboBox5", "Button4", "ComboBox1",
          "ComboBox2", "LabeledEdit1", "LabeledEdit2", "LabeledEdit3", "ComboBox3", "DateTimePicker1",
          "Button1", "DBGrid1"}},
        {Form3,
         {"ComboBox4", "DateTimePicker2", "Button2", "Button3", "Button4", "ComboBox3", "ComboBox1",
          "ComboBox2", "LabeledEdit1", "LabeledEdit2", "LabeledEdit3", "DateTimePicker1", "Button1",
          "DBGrid1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form->Caption().toStdString());
        c.form->SetVisible(true);
        c.form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.form));
        c.form->findChild<QWidget*>("ComboBox4")->setFocus();
        QStringList visited;
        // The name is noted before Tab is pressed, so the list begins with ComboBox4 itself, and
        // the last Tab, pressed in the grid, has no effect on the result.
        for (int i = 0; i < c.order.size(); ++i) {
            visited << FocusedControl(c.form);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(visited, c.order);
        c.form->SetVisible(false);
    }
}

}  // namespace

namespace {

// A date typed into each date box, reached by Tab from the control before it as the user types
// along; Tab then goes on to the control after it.
TEST_F(LayoutTest, DatesAreTypedIntoEveryDatePicker) {
    // `before` and `after` must be the picker's direct neighbours in the Tab order tested above; a
    // change to that order has to be made here too.
    const struct {
        TForm* form;
        QString before, picker, after;
    } cases[] = {
        {Form2, "ComboBox4", "DateTimePicker2", "Button2"},
        {Form2, "ComboBox3", "DateTimePicker1", "Button1"},
        {Form3, "ComboBox4", "DateTimePicker2", "Button2"},
        {Form3, "LabeledEdit3", "DateTimePicker1", "Button1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.form->Caption() + " " + c.picker).toStdString());
        c.form->SetVisible(true);
        c.form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.form));
        auto* picker = c.form->findChild<TDateTimePicker*>(c.picker);
        ASSERT_NE(picker, nullptr);
        c.form->findChild<QWidget*>(c.before)->setFocus();
        // A real Tab, because setFocus() gives Qt a different focus reason, and a date field may
        // select its text differently for it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(FocusedControl(c.form), c.picker);
        QTest::keyClicks(QApplication::focusWidget(), "21.12.2026");
        // Finishing the year must not move the focus on by itself, or the Tab below would skip a
        // control.
        EXPECT_EQ(FocusedControl(c.form), c.picker);
        // Read while the picker still has the focus: the date must be taken over as it is typed,
        // not on leaving. As 21 cannot be a month, day and month cannot be swapped unnoticed.
        EXPECT_EQ(picker->Date(), Day(2026, 12, 21));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(FocusedControl(c.form), c.after);
    }
}

}  // namespace

namespace {

// What a screen reader announces for a control: the name of the focused object and the label it
// is labelled by. Boxes are named by the label above them, not by their group ("Поиск",
// "Добавить"); the labelled edits by their own label.
TEST_F(LayoutTest, ScreenReadersNameEveryBoxByItsLabel) {
    // The same object name can mean different things: ComboBox3 is the supplier in the receipts
    // window but the article of the search in the sales window, which has no supplier box.
    const struct {
        TForm* form;
        QString control, name;
    } cases[] = {
        {Form2, "ComboBox4", "Товар"},         {Form2, "ComboBox5", "Артикул"},
        {Form2, "DateTimePicker2", "Дата"},    {Form2, "ComboBox1", "Товар"},
        {Form2, "ComboBox2", "Артикул"},       {Form2, "LabeledEdit1", "Цена"},
        {Form2, "LabeledEdit2", "Количество"}, {Form2, "LabeledEdit3", "Размеры"},
        {Form2, "ComboBox3", "Поставщик"},     {Form2, "DateTimePicker1", "Дата"},
        {Form3, "ComboBox4", "Товар"},         {Form3, "ComboBox3", "Артикул"},
        {Form3, "DateTimePicker2", "Дата"},    {Form3, "ComboBox1", "Товар"},
        {Form3, "ComboBox2", "Артикул"},       {Form3, "LabeledEdit1", "Цена"},
        {Form3, "LabeledEdit2", "Количество"}, {Form3, "LabeledEdit3", "Размер"},
        {Form3, "DateTimePicker1", "Дата"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.form->Caption() + " " + c.control).toStdString());
        // The rows are grouped by window, so showing and waiting is needed only when the window
        // changes.
        if (!c.form->isActiveWindow()) {
            c.form->SetVisible(true);
            c.form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(c.form));
        }
        auto* control = c.form->findChild<QWidget*>(c.control);
        ASSERT_NE(control, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        const auto labels = accessible->relations(QAccessible::Label);
        // Exactly one label: with none, front() below would read an empty list, and with two a
        // reader could announce the wrong one.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), c.name);
        // A labelled edit is exempt from having an accessible name of its own; the label relation
        // above and the focused name below still have to be right.
        if (!qobject_cast<TLabeledEdit*>(control)) {
            EXPECT_EQ(control->accessibleName(), c.name);
        }

        // The focus may land on an inner edit, a separate object for a screen reader, so its name
        // is checked apart from that of the box.
        control->setFocus();
        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text(QAccessible::Name), c.name);
    }
}

}  // namespace
