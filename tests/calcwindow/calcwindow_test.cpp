/*
 * Drives the calculations window as a user would, with clicks, Tab and typed text, and checks its
 * layout, focus order, accessible names, sums and messages. SetUp lays out a program directory
 * with the two lists and a fixture journal before any form exists, because a form reads its lists
 * while it is created. Most tests then open the window through the main window with Create and
 * calculate through Press, which fills both boxes, clicks a button and returns the result box.
 * Since that box keeps its old text when a calculation fails, failures are checked by an unchanged
 * result together with the box captured in Recorder().shown.
 */
#include <QAccessible>
#include <QDir>
#include <QTest>

#include "Unit1.h"
#include "Unit4.h"
#include "app/connectionstrings.h"
#include "common/testing.h"
#include "data/journal_fixture.h"
#include "journal/journal_fixture.h"
#include "lists.h"
#include "messages.h"
#include "rtl/cp1251.h"
#include "ui/application.h"
#include "ui/combobox.h"

namespace {

class CalcWindowTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        app_.SetTitle(kAppTitle);
        ASSERT_TRUE(QDir().mkdir("program"));
        SetProgramDirForTests(Path("program"));
        // The lists are stored in code page 1251. One ends its lines with CR LF and has a final
        // line end, the other uses a bare LF and has none; both must load as two items.
        WriteBytes("program/cb_tov.txt", cp1251::Encode(kShoes + "\r\n" + kPunctuated + "\r\n"));
        WriteBytes("program/cb_art.txt", cp1251::Encode(kApostrophe + "\n" + kBlanks));
        CreateFixtureJournal(Path(kJournalFileName));
    }
    void TearDown() override {
        // The program directory is set for the whole process, so it is reset before the temporary
        // directory behind it is given up.
        SetProgramDirForTests({});
        TempDirTest::TearDown();
    }

    // Start-up as far as this window needs it: the main window, then the calculations window.
    void Create() {
        app_.CreateForm(Form1);
        app_.CreateForm(Form4);
        Form1->SetVisible(true);
        // The calculations window starts hidden and is opened by this click on the main window,
        // not by SetVisible.
        QTest::mouseClick(Form1->Label1, Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_TRUE(Form4->Visible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4));
    }

    // The from-date picker reached by Tab from the article box, as the user types along.
    static void TabIntoTheFromPicker() {
        // Without an active window QApplication::focusWidget() is null and the Tab below would
        // have no receiver.
        Form4->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form4));
        Form4->ComboBox2->setFocus();
        // The key goes to the widget that really has the focus, which for a drop-down box is its
        // edit field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), Form4->DateTimePicker1);
    }

    // Replaces the box's text through key events, so that the box reacts as it does to a user. An
    // empty text just leaves the box cleared.
    static void Type(TComboBox* box, const QString& text) {
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        // QTest::keyClicks passes characters through Latin-1, which Cyrillic names don't survive.
        // Each event here carries its character as text under an unknown key code.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, box->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        // Also catches a box that completes or changes what was typed, which would make the
        // calculation run on another name.
        ASSERT_EQ(box->Text(), text);
    }
    // The pickers are not touched, so the period is whatever the test set before. The returned
    // text is also the old one if the calculation failed.
    QString Press(TButton* button, const QString& goods, const QString& article) {
        Type(Form4->ComboBox1, goods);
        Type(Form4->ComboBox2, article);
        QTest::mouseClick(button, Qt::LeftButton);
        return Form4->LabeledEdit1->Text();
    }
    QString Sold(const QString& goods, const QString& article) {
        return Press(Form4->Button1, goods, article);
    }
    QString Remaining(const QString& goods, const QString& article) {
        return Press(Form4->Button2, goods, article);
    }

    TApplication app_;
};

TEST_F(CalcWindowTest, IsBuiltAsDesignedAndHiddenAtStart) {
    app_.CreateForm(Form4);
    EXPECT_FALSE(Form4->Visible());
    EXPECT_EQ(Form4->Caption(), "Расчёты");
    EXPECT_EQ(Form4->pos(), QPoint(529, 630));
    // Equal minimum and maximum sizes fix the window's size, which goes with the absent maximize
    // button.
    EXPECT_EQ(Form4->minimumSize(), QSize(307, 136));
    EXPECT_EQ(Form4->maximumSize(), QSize(307, 136));
    const Qt::WindowFlags flags = Form4->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Labels fit themselves to their texts when first shown.
    Form4->SetVisible(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4));

    // The rectangles are x, y, width and height inside the window. For a label only the corner is
    // binding, as its size depends on the font.
    const struct {
        QWidget* control;
        QString caption;
        QRect geometry;
    } controls[] = {
        {Form4->Label1, "Товар", {8, 8, 31, 13}},
        {Form4->Label2, "Артикул", {8, 48, 41, 13}},
        {Form4->Label3, "С", {160, 8, 7, 13}},
        {Form4->Label4, "По", {160, 48, 14, 13}},
        {Form4->ComboBox1, "", {8, 24, 145, 21}},
        {Form4->ComboBox2, "", {8, 64, 145, 21}},
        {Form4->DateTimePicker1, "", {160, 24, 138, 21}},
        {Form4->DateTimePicker2, "", {160, 64, 138, 21}},
        {Form4->LabeledEdit1, "", {8, 104, 121, 21}},
        {Form4->Button1, "Продано", {136, 104, 75, 25}},
        {Form4->Button2, "Остаток", {224, 104, 75, 25}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        if (auto* label = qobject_cast<TLabel*>(c.control)) {
            // A label grows to its text from its designed corner.
            EXPECT_EQ(label->Caption(), c.caption);
            EXPECT_EQ(label->pos(), c.geometry.topLeft());
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(c.caption));
        } else {
            EXPECT_EQ(c.control->geometry(), c.geometry);
        }
        if (auto* button = qobject_cast<TButton*>(c.control)) {
            EXPECT_EQ(button->Caption(), c.caption);
            // Leaves more than 4 pixels beside the text: in a button 75 wide the caption must stay
            // under 71, or it would touch the frame.
            EXPECT_LT(button->fontMetrics().horizontalAdvance(c.caption), c.geometry.width() - 4);
        }
    }
    QLabel* result = Form4->LabeledEdit1->EditLabel();
    EXPECT_EQ(Form4->LabeledEdit1->LabelCaption(), "Результат");
    EXPECT_EQ(result->x(), 8);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below the
    // label. A gap of 3 more rows then ends at 104, the top of the result box.
    EXPECT_EQ(result->geometry().bottom() + 1 + 3, 104);
    EXPECT_TRUE(Form4->LabeledEdit1->Text().isEmpty());
    // Creating the window must not open the query; the journal isn't needed until a button is
    // pressed.
    EXPECT_FALSE(Form4->ADOQuery1->Active());
    EXPECT_EQ(Form4->DataSource1->DataSet(), Form4->ADOQuery1);
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalcWindowTest, TabGoesThroughTheControlsInTheDesignedOrder) {
    Create();
    Form4->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form4));
    Form4->ComboBox1->setFocus();
    // The first box stands at the end again, so the loop also checks that Tab wraps round from the
    // last button.
    QWidget* const expected[] = {Form4->ComboBox1,       Form4->ComboBox2,    Form4->DateTimePicker1,
                                 Form4->DateTimePicker2, Form4->LabeledEdit1, Form4->Button1,
                                 Form4->Button2,         Form4->ComboBox1};
    for (QWidget* control : expected) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // A drop-down box's focus sits in its edit field.
        EXPECT_TRUE(focused == control || focused->parentWidget() == control)
            << focused->objectName().toStdString() << " instead of " << control->objectName().toStdString();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
}

// A screen reader announces each box and picker by the label above it, the result box by its
// own label.
TEST_F(CalcWindowTest, ScreenReadersNameEveryBoxByItsLabel) {
    Create();
    Form4->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form4));
    const struct {
        QWidget* control;
        QString name;
    } cases[] = {
        {Form4->ComboBox1, "Товар"},    {Form4->ComboBox2, "Артикул"},      {Form4->DateTimePicker1, "С"},
        {Form4->DateTimePicker2, "По"}, {Form4->LabeledEdit1, "Результат"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(accessible, nullptr);
        const auto labels = accessible->relations(QAccessible::Label);
        // Exactly one label may be tied to a control; with a second one the name read out would
        // depend on their order.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), c.name);
        c.control->setFocus();
        // For a drop-down box this is the inner edit field, not the box itself. It is what a
        // reader announces on focus, so it needs the name too.
        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text(QAccessible::Name), c.name);
    }
    EXPECT_EQ(Form4->ComboBox1->accessibleName(), "Товар");
    EXPECT_EQ(Form4->DateTimePicker2->accessibleName(), "По");
}

// The period is typed as the user types along: both pickers take their dates from the keys, and
// Tab goes on from each.
TEST_F(CalcWindowTest, ThePeriodIsTypedIntoBothPickers) {
    Create();
    TabIntoTheFromPicker();
    // A one-digit day without a leading zero, and slashes in the second picker: both have to be
    // accepted. 1.12 must come out as 1 December, not as 12 January.
    QTest::keyClicks(Form4->DateTimePicker1, "1.12.2026");
    QTest::keyClick(Form4->DateTimePicker1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Form4->DateTimePicker2);
    QTest::keyClicks(Form4->DateTimePicker2, "21/12/2026");
    QTest::keyClick(Form4->DateTimePicker2, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Form4->LabeledEdit1);
    EXPECT_EQ(Form4->DateTimePicker1->Date(), DateFromQDate(QDate(2026, 12, 1)));
    EXPECT_EQ(Form4->DateTimePicker2->Date(), DateFromQDate(QDate(2026, 12, 21)));
}

// Whole dates typed from the month and from the year part are the period summed.
TEST_F(CalcWindowTest, APeriodTypedFromALaterPartIsThePeriodSummed) {
    Create();
    TabIntoTheFromPicker();
    // One Right moves from the day to the month part; the second picker gets two and starts from
    // the year part.
    QTest::keyClick(Form4->DateTimePicker1, Qt::Key_Right);
    QTest::keyClicks(Form4->DateTimePicker1, "06.03.2016");
    QTest::keyClick(Form4->DateTimePicker1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Form4->DateTimePicker2);
    QTest::keyClick(Form4->DateTimePicker2, Qt::Key_Right);
    QTest::keyClick(Form4->DateTimePicker2, Qt::Key_Right);
    QTest::keyClicks(Form4->DateTimePicker2, "08.03.2016");
    QTest::keyClick(Form4->DateTimePicker2, Qt::Key_Tab);
    EXPECT_EQ(Form4->DateTimePicker1->Date(), FixtureDay(6));
    EXPECT_EQ(Form4->DateTimePicker2->Date(), FixtureDay(8));
    // The 6th to the 8th gives 7, while all dates give 10, so the sum shows that the typed dates
    // were used.
    EXPECT_EQ(Sold(kShoes, ""), "7");
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalcWindowTest, AFreshWindowShowsTodayHoldsTheListsAndSumsAllDates) {
    Create();
    EXPECT_EQ(Form4->DateTimePicker1->Date(), Today());
    EXPECT_EQ(Form4->DateTimePicker2->Date(), Today());
    // The line end that closes cb_tov.txt must not add an empty third item.
    EXPECT_EQ(Form4->ComboBox1->Items(), QStringList({kShoes, kPunctuated}));
    EXPECT_EQ(Form4->ComboBox2->Items(), QStringList({kApostrophe, kBlanks}));
    EXPECT_TRUE(Form4->ComboBox1->Text().isEmpty());
    EXPECT_TRUE(Form4->ComboBox2->Text().isEmpty());

    // The fixture's sales all lie in March 2016, long before today.
    const struct {
        QString goods, article;
        const char* sold;
        const char* remaining;
    } cases[] = {
        {kShoes, "", "10", "14"},
        {"", kApostrophe, "14", "9"},
        {kShoes, kApostrophe, "9", "11"},
        {kPunctuated, "", "5", "-2"},
        {" ", "", "1", "1"},
        {QStringLiteral("Нет такого"), "", "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goods.toStdString() + "|" + c.article.toStdString());
        // Remaining types both names again, so its result doesn't depend on what the sold
        // calculation left in the boxes.
        EXPECT_EQ(Sold(c.goods, c.article), c.sold);
        EXPECT_EQ(Remaining(c.goods, c.article), c.remaining);
    }
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalcWindowTest, TwoDifferentDaysSumThePeriod) {
    Create();
    // For kShoes the sales from the 6th to the 8th are 7 of the 10 in all; the 3 sold on the 5th
    // are left out. The reversed period from the 8th to the 5th gives 0.
    const struct {
        int from, to;
        QString goods, article;
        const char* sold;
    } cases[] = {
        {6, 8, kShoes, "", "7"},
        {5, 6, "", kApostrophe, "10"},
        {8, 5, kShoes, "", "0"},   // nothing is swapped
        {7, 7, kShoes, "", "10"},  // one day on both: all dates
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        Form4->DateTimePicker1->SetDate(FixtureDay(c.from));
        Form4->DateTimePicker2->SetDate(FixtureDay(c.to));
        EXPECT_EQ(Sold(c.goods, c.article), c.sold);
    }
    // The remaining stock counts every date whatever the pickers show.
    EXPECT_EQ(Remaining(kShoes, ""), "14");
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(CalcWindowTest, ClosedAndShownAgainItKeepsWhatItHeld) {
    Create();
    // Only the first picker is moved, so the checks below can tell a kept date from one reset to
    // today.
    Form4->DateTimePicker1->SetDate(FixtureDay(6));
    ASSERT_EQ(Remaining(kPunctuated, kApostrophe), "-2");
    // Closing hides the form without destroying it, so Form4 stays valid and can be shown again
    // with its contents.
    Form4->close();
    EXPECT_FALSE(Form4->Visible());
    // Another control of the main window than the one used in Create opens the calculations as
    // well.
    QTest::mouseClick(Form1->Shape1, Qt::LeftButton, {}, QPoint(1, 1));
    ASSERT_TRUE(Form4->Visible());
    EXPECT_EQ(Form4->LabeledEdit1->Text(), "-2");
    EXPECT_EQ(Form4->ComboBox1->Text(), kPunctuated);
    EXPECT_EQ(Form4->ComboBox2->Text(), kApostrophe);
    EXPECT_EQ(Form4->DateTimePicker1->Date(), FixtureDay(6));
    EXPECT_EQ(Form4->DateTimePicker2->Date(), Today());
    // Still two items: showing the window again must not load the lists a second time and append
    // them.
    EXPECT_EQ(Form4->ComboBox1->Items(), QStringList({kShoes, kPunctuated}));
}

TEST_F(CalcWindowTest, AJournalThatCannotBeOpenedLeavesTheResult) {
    // Removed before Create, so this also shows that the window can be built and opened without a
    // journal.
    ASSERT_TRUE(QFile::remove(Path(kJournalFileName)));
    Create();
    Form4->LabeledEdit1->SetText("прежний");
    // The two buttons fail along different paths. The sold quantity is caught inside the
    // calculation and becomes a warning, while the remaining stock's exception gets out and is
    // shown as an error that names the database file.
    const struct {
        TButton* button;
        DialogIcon icon;
        QString text;  // contained in the message
    } cases[] = {
        {Form4->Button1, DialogIcon::Warning, "Ошибка при поиске"},
        {Form4->Button2, DialogIcon::Error, "db.mdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->Caption().toStdString());
        Recorder().shown.clear();
        EXPECT_EQ(Press(c.button, kShoes, ""), "прежний");
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(Recorder().shown[0].caption, "Учёт товаров Ornavel");
        EXPECT_EQ(Recorder().shown[0].icon, c.icon);
        EXPECT_TRUE(Recorder().shown[0].text.contains(c.text)) << Recorder().shown[0].text.toStdString();
    }
}

TEST_F(CalcWindowTest, AMissingListIsReportedOnceAndThePickersStayOnToday) {
    // The goods list is read first and a failure ends the loading: without it both boxes stay
    // empty, though the articles file is there. Without the articles file the goods are already in
    // place and stay.
    const struct {
        const char* missing;
        QStringList goods, articles;
    } cases[] = {
        {"cb_tov.txt", {}, {}},
        {"cb_art.txt", {kShoes, kPunctuated}, {}},
        {"cb_prih.txt", {kShoes, kPunctuated}, {kApostrophe, kBlanks}},  // never read here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        const QString path = Path(QStringLiteral("program/") + c.missing);
        const QByteArray bytes = ReadBytes(QStringLiteral("program/") + c.missing);
        QFile::remove(path);
        Recorder().shown.clear();
        // Each case builds a form of its own, because the lists are read on creation; the global
        // Form4 plays no part.
        TForm4* form = nullptr;
        app_.CreateForm(form);
        const bool reported = QString(c.missing) != "cb_prih.txt";
        ASSERT_EQ(Recorder().shown.size(), reported ? 1u : 0u);
        if (reported) {
            EXPECT_EQ(Recorder().shown[0].text, "Не удалось загрузить список!");
            EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::None);
            EXPECT_TRUE(Recorder().shown[0].centred);
        }
        EXPECT_EQ(form->ComboBox1->Items(), c.goods);
        EXPECT_EQ(form->ComboBox2->Items(), c.articles);
        EXPECT_EQ(form->DateTimePicker1->Date(), Today());
        EXPECT_EQ(form->DateTimePicker2->Date(), Today());
        // Puts the list back so that the next case misses only its own file. cb_prih.txt was not
        // made by SetUp, so there is nothing to restore for it.
        if (!bytes.isEmpty()) WriteBytes(QStringLiteral("program/") + c.missing, bytes);
    }
}

TEST_F(CalcWindowTest, ASaleWhoseQuantityIsTextIsNamedByBothButtonsAndLeavesTheResult) {
    {
        // The quantity is spoilt before the window opens, and the block closes the raw connection
        // before the form's query reads the file.
        RawJournal raw(Path(kJournalFileName));
        raw.Exec("UPDATE \"продажа\" SET \"Количество\" = 'две' WHERE \"Код\" = 2");
    }
    Create();
    Form4->LabeledEdit1->SetText("прежний");
    // Both sums read the sales table, so the same cell stops both buttons. Only the icon differs:
    // a warning from the guarded calculation, an error for the exception that gets out of the
    // other.
    const struct {
        TButton* button;
        DialogIcon icon;
    } cases[] = {{Form4->Button1, DialogIcon::Warning}, {Form4->Button2, DialogIcon::Error}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->Caption().toStdString());
        Recorder().shown.clear();
        EXPECT_EQ(Press(c.button, kShoes, ""), "прежний");
        ASSERT_EQ(Recorder().shown.size(), 1u);
        const QString text = Recorder().shown[0].text;
        EXPECT_EQ(Recorder().shown[0].icon, c.icon);
        for (const char* part : {"«продажа»", "кодом 2", "«две»"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << text.toStdString();
        // "Expr" begins the generated name of a sum's column, which must not reach the user in
        // place of the table and row.
        EXPECT_FALSE(text.contains("Expr"));
    }
    // Another goods name does not meet the row, and counts as before.
    Recorder().shown.clear();
    EXPECT_EQ(Sold(kPunctuated, ""), "5");
    EXPECT_TRUE(Recorder().shown.empty());
}

}  // namespace
