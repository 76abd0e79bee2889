#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "common/testing.h"
#include "rtl/exceptions.h"
#include "ui/stdcontrols.h"

namespace {

// "Кеды", "Туфли" in Windows-1251.
const QByteArray kShoesCp1251("\xca\xe5\xe4\xfb", 4);
const QByteArray kSlippersCp1251("\xd2\xf3\xf4\xeb\xe8", 5);

class ComboBoxTest : public TempDirTest {};

TEST_F(ComboBoxTest, SettingTheTextSelectsNoItemAndKeepsTheItems) {
    TComboBox box;
    box.SetItems({"Кеды", "Туфли"});
    EXPECT_EQ(box.Text(), "");
    EXPECT_EQ(box.currentIndex(), -1);

    box.SetText("Туфли");
    EXPECT_EQ(box.Text(), "Туфли");
    EXPECT_EQ(box.currentIndex(), -1);

    box.setCurrentIndex(0);  // as the user picking from the list
    EXPECT_EQ(box.Text(), "Кеды");
    box.SetText("");
    EXPECT_EQ(box.Text(), "");
    EXPECT_EQ(box.Items(), QStringList({"Кеды", "Туфли"}));
}

TEST_F(ComboBoxTest, IsEditableUnsortedAndTypedTextAddsNoItem) {
    TComboBox box;
    box.SetItems({"Туфли", "Кеды"});
    EXPECT_TRUE(box.isEditable());
    EXPECT_EQ(box.view()->sizeHintForRow(0), 13);
    QTest::keyClicks(box.lineEdit(), "Sandals");
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box.Text(), "Sandals");
    EXPECT_EQ(box.Items(), QStringList({"Туфли", "Кеды"}));
}

// Typing completes from the list but never changes a letter typed: texts compare case and all.
TEST_F(ComboBoxTest, TypingCompletesFromTheListWithoutChangingTheTypedLetters) {
    const struct {
        const char* typed;
        const char* text;
    } cases[] = {
        {"Ке", "Кеды"},      // a prefix of an item: completed, as on the desktop
        {"ке", "ке"},        // other case: left as typed
        {"Кеды ", "Кеды "},  // longer than the item: left as typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TComboBox box;
        box.SetItems({"Туфли", "Кеды"});
        box.show();
        QApplication::setActiveWindow(&box);
        box.lineEdit()->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        // QTest types ASCII only; Cyrillic keys go in as key events carrying their text.
        for (const QChar ch : QString::fromUtf8(c.typed)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box.lineEdit(), &press);
        }
        EXPECT_EQ(box.Text(), QString::fromUtf8(c.text));
    }
}

TEST_F(ComboBoxTest, ItemsChangeOnlyAfterASuccessfulRead) {
    TComboBox box;
    box.SetText("набрано");
    WriteBytes("list.txt", kShoesCp1251 + "\r\n" + kSlippersCp1251 + "\n");
    box.ItemsLoadFromFile(Path("list.txt"));
    EXPECT_EQ(box.Items(), QStringList({"Кеды", "Туфли"}));
    EXPECT_EQ(box.Text(), "набрано");

    EXPECT_THROW(box.ItemsLoadFromFile("missing.txt"), EFOpenError);
    EXPECT_EQ(box.Items(), QStringList({"Кеды", "Туфли"}));
}

TEST(LabeledEditTest, LabelStandsAboveTheEditAndFollowsIt) {
    QWidget parent;
    auto* edit = new TLabeledEdit(&parent);
    edit->SetLabelCaption("Цена");
    edit->setGeometry(168, 40, 121, 21);
    QLabel* label = edit->EditLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), &parent);
    EXPECT_EQ(label->text(), "Цена");
    EXPECT_EQ(label->x(), 168);
    EXPECT_EQ(label->y() + label->height() + 3, 40);

    edit->move(20, 90);
    EXPECT_EQ(label->x(), 20);
    EXPECT_EQ(label->y() + label->height() + 3, 90);

    parent.show();
    EXPECT_TRUE(label->isVisible());
    edit->hide();
    EXPECT_FALSE(label->isVisible());
    edit->show();
    EXPECT_TRUE(label->isVisible());

    QWidget other;
    edit->setParent(&other);
    EXPECT_EQ(label->parentWidget(), &other);
    EXPECT_EQ(label->y() + label->height() + 3, 90);
}

TEST(LabeledEditTest, ScreenReadersNameTheEditByItsCaption) {
    QWidget parent;
    auto* edit = new TLabeledEdit(&parent);
    edit->SetLabelCaption("Количество");
    edit->SetText("12");
    EXPECT_EQ(edit->EditLabel()->buddy(), edit);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Количество");
    EXPECT_EQ(accessible->text(QAccessible::Value), "12");
}

class DateTimePickerTest : public TempDirTest {};

TEST_F(DateTimePickerTest, ShowsTheShortDateFormatOfTheSettings) {
    struct Case {
        QString format;
        QString shown;
    };
    for (const Case& c :
         {Case{"dd.MM.yyyy", "05.03.2016"}, Case{"M/d/yy", "3/5/16"}, Case{"yyyy-MM-dd", "2016-03-05"}}) {
        TFormatSettings settings = RussianSettings();
        settings.ShortDateFormat = c.format;
        SetFormatSettings(settings);
        TDateTimePicker picker;
        picker.SetDate(DateFromQDate(QDate(2016, 3, 5)));
        EXPECT_EQ(picker.text(), c.shown) << c.format.toStdString();
        EXPECT_TRUE(picker.calendarPopup());
    }
}

TEST_F(DateTimePickerTest, SettingTheDateIgnoresTheFractionAndKeepsTheTimeOfDay) {
    TDateTimePicker picker;
    const double timeOfDay = picker.DateTime() - picker.Date();
    const TDateTime day = DateFromQDate(QDate(2016, 3, 5));
    picker.SetDate(day + 0.75);
    EXPECT_EQ(picker.Date(), day);
    EXPECT_EQ(picker.date(), QDate(2016, 3, 5));
    EXPECT_DOUBLE_EQ(picker.DateTime() - picker.Date(), timeOfDay);
}

class MemoTest : public TempDirTest {};

TEST_F(MemoTest, OpensEveryKindOfLineBreakAndSavesCrLf) {
    struct Case {
        QByteArray file;
        QString text;  // as the memo gives it
        int blocks;    // lines on screen, an empty one after a final break
        QByteArray saved;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n", 3, "a\r\nb\r\n"},
        {"a\nb", "a\r\nb", 2, "a\r\nb"},
        {"a\rb\r", "a\r\nb\r\n", 3, "a\r\nb\r\n"},
        {"a\r\n\r\nb", "a\r\n\r\nb", 3, "a\r\n\r\nb"},
        {"\r\n", "\r\n", 2, "\r\n"},
        {"", "", 1, ""},
        {kShoesCp1251 + "\xa0" + kSlippersCp1251, "Кеды\u00a0Туфли", 1,
         kShoesCp1251 + "\xa0" + kSlippersCp1251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        WriteBytes("in.txt", c.file);
        TMemo memo;
        memo.Lines()->LoadFromFile("in.txt");
        EXPECT_EQ(memo.Text(), c.text);
        EXPECT_EQ(memo.Lines()->Text(), c.text);
        EXPECT_EQ(memo.document()->blockCount(), c.blocks);
        memo.Lines()->SaveToFile("out.txt");
        EXPECT_EQ(ReadBytes("out.txt"), c.saved);
    }
}

TEST_F(MemoTest, AFailedOpeningKeepsTheText) {
    TMemo memo;
    memo.SetText("раз\r\nдва");
    EXPECT_THROW(memo.Lines()->LoadFromFile("missing.txt"), EFOpenError);
    EXPECT_EQ(memo.Text(), "раз\r\nдва");
}

TEST_F(MemoTest, WrapsALongLineOnScreenOnly) {
    QWidget window;
    auto* memo = new TMemo(&window);
    memo->setGeometry(8, 8, 185, 273);
    const QString line = QString("слово ").repeated(40).trimmed();
    memo->SetText(line);
    window.show();
    memo->document()->documentLayout()->documentSize();  // lays the text out
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_GT(memo->document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_EQ(memo->Text(), line);
    memo->Lines()->SaveToFile("out.txt");
    EXPECT_EQ(ReadBytes("out.txt").count('\n'), 0);
}

TEST_F(MemoTest, EnterBreaksTheLineAndTabMovesTheFocusOn) {
    QWidget window;
    auto* memo = new TMemo(&window);
    auto* next = new QPushButton("next", &window);
    memo->setGeometry(8, 8, 185, 273);
    next->setGeometry(200, 8, 75, 25);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    memo->setFocus();
    ASSERT_TRUE(memo->hasFocus());

    memo->SetText("ab");
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(1);
    memo->setTextCursor(cursor);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->Text(), "a\r\nb");

    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_EQ(memo->Text(), "a\r\nb");
    EXPECT_TRUE(next->hasFocus());
}

}  // namespace
