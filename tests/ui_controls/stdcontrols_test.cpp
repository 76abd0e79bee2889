/*
 * Drives the combo box, labelled edit, date picker and memo as live Qt widgets and checks what a
 * user or a saved file would show. Input goes in through setters, files written byte for byte or
 * synthetic key and mouse events; results are read back through the controls' own getters, Qt's
 * document and layout objects, and the bytes of the saved file. Text inside the controls is
 * Unicode with CR LF breaks, while the files hold Windows-1251. Tests that depend on focus first
 * show and activate the window, then set the focus, then send keys. The format settings and the
 * clipboard outlive a single control, so tests set them before they rely on them.
 */
#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>

#include "common/testing.h"
#include "rtl/cp1251.h"
#include "rtl/exceptions.h"
#include "ui/combobox.h"
#include "ui/datetimepicker.h"
#include "ui/labelededit.h"
#include "ui/memo.h"

namespace {

// "Кеды", "Туфли" in Windows-1251.
const QByteArray kShoesCp1251("\xca\xe5\xe4\xfb", 4);
const QByteArray kSlippersCp1251("\xd2\xf3\xf4\xeb\xe8", 5);

// The temporary directory matters only to the tests that read list files; the others use the same
// fixture so that they all stand in one suite.
class ComboBoxTest : public TempDirTest {};

TEST_F(ComboBoxTest, SettingTheTextSelectsNoItemAndKeepsTheItems) {
    TComboBox box;
    box.SetItems({"Кеды", "Туфли"});
    EXPECT_EQ(box.Text(), "");
    EXPECT_EQ(box.currentIndex(), -1);

    // The text equals item 1, so a box that looked its text up in the list would report index 1
    // here. The expected -1 keeps set text apart from a picked item.
    box.SetText("Туфли");
    EXPECT_EQ(box.Text(), "Туфли");
    EXPECT_EQ(box.currentIndex(), -1);

    box.setCurrentIndex(0);  // as the user picking from the list
    EXPECT_EQ(box.Text(), "Кеды");
    box.SetText("");
    EXPECT_EQ(box.Text(), "");
    EXPECT_EQ(box.Items(), QStringList({"Кеды", "Туфли"}));
}

// The items are given in reverse alphabetical order, so a box that sorted them would fail the last
// check.
TEST_F(ComboBoxTest, IsEditableUnsortedAndTypedTextAddsNoItem) {
    TComboBox box;
    box.SetItems({"Туфли", "Кеды"});
    // A list that reaches a box before it is first shown selects none of its items.
    EXPECT_EQ(box.Text(), "");
    box.show();
    EXPECT_TRUE(box.isEditable());
    EXPECT_EQ(box.Text(), "");
    EXPECT_EQ(box.view()->sizeHintForRow(0), 13);
    QTest::keyClicks(box.lineEdit(), "Sandals");
    // By default Return in an editable QComboBox adds the typed text to the list. The check of
    // Items() below fails if that insertion is left on.
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box.Text(), "Sandals");
    EXPECT_EQ(box.Items(), QStringList({"Туфли", "Кеды"}));
}

// Typing completes from the list but never changes a letter typed: texts compare case and all.
TEST_F(ComboBoxTest, TypingCompletesFromTheListWithoutChangingTheTypedLetters) {
    // Letters arrive one at a time, so completion runs after each. For "Ке" the first letter
    // already brings up "Кеды" with its tail selected, the second types over that tail, and "ды"
    // is filled in again. For "Кеды " the blank ends the match with the item and has to stay in
    // the text.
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
        // A new box for each case keeps the text and completion state of the case before it out of
        // the result.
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
    // The two lines end differently, CR LF and a bare LF. Both count as breaks, and the final one
    // adds no empty third item.
    WriteBytes("list.txt", kShoesCp1251 + "\r\n" + kSlippersCp1251 + "\n");
    box.ItemsLoadFromFile(Path("list.txt"));
    EXPECT_EQ(box.Items(), QStringList({"Кеды", "Туфли"}));
    EXPECT_EQ(box.Text(), "набрано");

    // The file cannot be opened, so the exception must come before the old list is dropped. The
    // two items read above are still there afterwards.
    EXPECT_THROW(box.ItemsLoadFromFile("missing.txt"), EFOpenError);
    EXPECT_EQ(box.Items(), QStringList({"Кеды", "Туфли"}));
}

// A list of a million lines in five boxes took 1.4 GB as an item object a line in each box.
TEST_F(ComboBoxTest, BoxesThatReadTheSameListHoldItOnce) {
    // Two files with equal bytes but different names show that sharing goes by content, not by
    // path. The unrelated list is read between them, so sharing must also survive another list
    // being loaded in the meantime.
    QByteArray goods;
    for (int i = 0; i < 1000; ++i) goods += kShoesCp1251 + QByteArray::number(i) + "\r\n";
    WriteBytes("goods.txt", goods);
    WriteBytes("again.txt", goods);
    WriteBytes("other.txt", kSlippersCp1251 + "\n");
    TComboBox first, second, other;
    first.ItemsLoadFromFile(Path("goods.txt"));
    other.ItemsLoadFromFile(Path("other.txt"));
    second.ItemsLoadFromFile(Path("again.txt"));
    EXPECT_EQ(first.count(), 1000);
    EXPECT_EQ(first.itemText(999), "Кеды999");
    EXPECT_EQ(second.Items(), first.Items());
    EXPECT_EQ(other.Items(), QStringList{"Туфли"});
    // Equal addresses, not just equal text, prove that both boxes use one buffer. Comparing
    // Items() alone would also pass with two copies.
    EXPECT_EQ(second.ItemLines().Bytes().constData(), first.ItemLines().Bytes().constData());
    EXPECT_NE(other.ItemLines().Bytes().constData(), first.ItemLines().Bytes().constData());
    // QStandardItemModel keeps an object for each item, which is the cost the shared list avoids,
    // so the box must run on another kind of model.
    EXPECT_EQ(qobject_cast<QStandardItemModel*>(first.model()), nullptr);
    // The list shows and completes as before.
    first.SetText("Кеды99");
    // Line numbers start at 0, so "Кеды998" is at index 998. The lookup has to work through the
    // replaced model while the edit holds a different text.
    EXPECT_EQ(first.findText("Кеды998"), 998);
}

// The label is a sibling of the edit, not its child. Qt therefore does not move, hide or reparent
// it along with the edit, and the control has to pass on each of these changes itself; the test
// goes through them in turn.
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
    // The label's bottom edge stays 3 pixels above the edit. With the edit at 40, a label 13
    // pixels high would stand at 24. The height is read from the label, so the check does not
    // depend on the font.
    EXPECT_EQ(label->y() + label->height() + 3, 40);

    // This move happens before the parent is shown. Qt holds back move events for a widget that is
    // not yet visible, so a label placed only on such an event would still be at its old position
    // here.
    edit->move(20, 90);
    EXPECT_EQ(label->x(), 20);
    EXPECT_EQ(label->y() + label->height() + 3, 90);

    // isVisible() is false while an ancestor is hidden, so the parent has to be shown before the
    // visibility checks mean anything.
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
    // Qt takes an edit's accessible name from the label whose buddy it is. Without this link the
    // name check below would fail even with the caption on screen.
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
        // Each round starts from the full Russian settings and changes just the short date format.
        // The picker is created after the settings are installed, so it can take the format at
        // construction.
        TFormatSettings settings = RussianSettings();
        settings.ShortDateFormat = c.format;
        SetFormatSettings(settings);
        TDateTimePicker picker;
        picker.SetDate(DateFromQDate(QDate(2016, 3, 5)));
        EXPECT_EQ(picker.text(), c.shown) << c.format.toStdString();
        EXPECT_TRUE(picker.calendarPopup());
    }
}

// A TDateTime counts whole days and keeps the time as a fraction, so 0.75 means 18:00. The picker
// must take the day and drop that fraction: its time of day stays what it was before the call.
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

// QTextCursor::selectedText() gives a paragraph break as U+2029. Removing it lets a selection that
// reaches past the end of a line be compared with the line alone. The text is taken by value, so
// the caller's string is unchanged.
QString WithoutParagraphSeparators(QString text) {
    return text.remove(QChar(QChar::ParagraphSeparator));
}

// Each break, whatever its form, becomes one CR LF in Text() and starts a new block, so blocks are
// breaks plus one: "a\rb\r" has two breaks and gives three blocks, and an empty file still has
// one. The no-break space is there because Qt's plain text output turns it into an ordinary blank,
// which would change the file on saving.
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

// The line is 239 characters long, too wide for a memo of 185 pixels. Its wraps exist only in the
// layout, so neither Text() nor the saved file may contain a break for them.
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
    // Qt's tab order follows creation, so the button has to be made after the memo for Tab to
    // reach it.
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
    // Position 1 lies between the two letters, so Return has to split "ab" into "a" and "b".
    cursor.setPosition(1);
    memo->setTextCursor(cursor);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->Text(), "a\r\nb");

    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_EQ(memo->Text(), "a\r\nb");
    EXPECT_TRUE(next->hasFocus());
}

// Letters that differ from their neighbours, so a letter lost, doubled or moved shows in the text.
QString Letters(int count) {
    QString line;
    // The 32 letters from а to я are consecutive in Unicode and all exist in Windows-1251, so the
    // line survives saving. Letter 32 is а again. There are no blanks, so the result is a single
    // word of `count` letters.
    for (int i = 0; i < count; ++i) line += QChar(u'а' + i % 32);
    return line;
}

TEST_F(MemoTest, ALongLineIsOneParagraphWrappedOnScreen) {
    // The rows around kLongestWord pin the limit: a word of exactly that length still wraps at
    // words, one letter more switches the whole memo to wrapping anywhere. It is the word that
    // counts, not the line: the last row has 300 000 characters in one paragraph but short words.
    // "lines around it" gives five paragraphs: "a", the long line, an empty one, "b" and the empty
    // one after the final break.
    const struct {
        const char* name;
        QString text;
        int paragraphs;
        bool anywhere;  // a word too long for word wrapping
    } cases[] = {
        {"300 000 letters", Letters(300000), 1, true},
        {"the longest word wrapped at words", Letters(TMemo::kLongestWord), 1, false},
        {"one letter more", Letters(TMemo::kLongestWord + 1), 1, true},
        {"lines around it", "a\r\n" + Letters(2500) + "\r\n\r\nb\r\n", 5, true},
        {"words", QString("слово ").repeated(50000), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* memo = new TMemo(&window);
        memo->setGeometry(8, 8, 185, 273);
        WriteBytes("in.txt", cp1251::Encode(c.text));
        memo->Lines()->LoadFromFile("in.txt");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(memo->document()->blockCount(), c.paragraphs);
        EXPECT_EQ(memo->wordWrapMode(),
                  c.anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
        EXPECT_EQ(memo->Text(), c.text);
        memo->Lines()->SaveToFile("out.txt");
        EXPECT_EQ(ReadBytes("out.txt"), cp1251::Encode(c.text));
        // Wrapped on screen, never scrolled sideways.
        int screenLines = 0;
        // The first three blocks are enough, since the long line is block 0 or 1 in each case.
        for (QTextBlock b = memo->document()->begin(); b.isValid() && b.blockNumber() < 3; b = b.next())
            screenLines = std::max(screenLines, b.layout()->lineCount());
        EXPECT_GT(screenLines, 1);
        EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
    }
}

// Qt gives every paragraph a layout object of its own whenever it lays the whole text out anew at
// another width: for a list of a million lines set while the memo was hidden, hundreds of MB when
// the memo is shown.
TEST_F(MemoTest, TextSetWhileHiddenIsNotLaidOutAnewWhenShown) {
    QWidget window;
    auto* memo = new TMemo(&window);
    memo->setGeometry(8, 8, 185, 273);
    memo->SetText("a\r\nb");
    // Laying the whole text out anew asks for the whole of it to be painted again.
    int whole = 0;
    // Qt's layout signals a repaint of the whole document with a default rectangle 1e9 high, while
    // ordinary updates cover far less, so a height of 1e8 tells them apart. The connection is made
    // after SetText so that only what showing the window causes is counted.
    QObject::connect(memo->document()->documentLayout(), &QAbstractTextDocumentLayout::update,
                     [&](const QRectF& rect) { whole += rect.height() >= 1e8; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(memo->Text(), "a\r\nb");
}

// The editor's own interface sees a long line as the user does: one line, one word.
class MemoLongLineTest : public TempDirTest {
public:
    // The window is shown and active before the memo gets the focus and the text, so each test
    // starts with a laid out memo that receives keys. The window owns the memo.
    void SetUp() override {
        TempDirTest::SetUp();
        memo_ = new TMemo(&window_);
        memo_->setGeometry(8, 8, 185, 273);
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        memo_->setFocus();
        memo_->SetText(Around(kLine));
    }

    // Document positions: "y" and its break take 2.
    void Select(int position, int anchor = -1) {
        // The anchor is set first and the cursor then moved away from it, so the order of the
        // arguments decides which end moves. Without an anchor both ends fall on `position` and
        // nothing is selected.
        QTextCursor cursor = memo_->textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        memo_->setTextCursor(cursor);
    }
    void Keys(std::initializer_list<QKeySequence> keys) {
        for (const QKeySequence& k : keys) QTest::keySequence(memo_, k);
    }
    // Where the letter at `position` stands on screen.
    QPoint PointOf(int position) const {
        QTextCursor cursor(memo_->document());
        cursor.setPosition(position);
        // cursorRect() is the thin caret in front of the letter. Two pixels to the right puts the
        // click on the letter itself instead of on the border with the one before.
        return memo_->cursorRect(cursor).center() + QPoint(2, 0);
    }
    static QString Around(const QString& line) { return "y\r\n" + line + "\r\nz"; }

    const QString kLine = Letters(2500);
    static constexpr int kLineStart = 2;
    // Cutting at k and 2 * k leaves pieces of 834, 834 and 832 letters.
    static constexpr int k = 834;  // a third of the line
    QWidget window_;
    TMemo* memo_ = nullptr;
};

TEST_F(MemoLongLineTest, PlainTextFindAndClicksTakeTheWholeLine) {
    EXPECT_EQ(memo_->toPlainText(), "y\n" + kLine + "\nz");
    EXPECT_EQ(memo_->document()->blockCount(), 3);

    // The letters repeat every 32: the search starts where the text looked for does.
    for (const int at : {k - 5, 2 * k - 5, 2490}) {
        SCOPED_TRACE(at);
        // The ten letters looked for straddle letter k, straddle letter 2 * k, or end exactly at
        // the line's end. Starting any earlier could find the same letters 32 positions before.
        Select(kLineStart + at);
        EXPECT_TRUE(memo_->find(kLine.mid(at, 10)));
        EXPECT_EQ(memo_->textCursor().selectionStart(), kLineStart + at);
        EXPECT_EQ(memo_->textCursor().selectedText(), kLine.mid(at, 10));
    }

    // A double click takes the whole word, a triple click the whole line.
    QWidget* const viewport = memo_->viewport();
    // Drops the selection left by the search and brings the top of the text back into view, so the
    // points computed next lie inside the viewport.
    Select(0);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(kLineStart + 5));
    EXPECT_EQ(memo_->textCursor().selectedText(), kLine);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(kLineStart + 5));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(kLineStart + 5));
    // Qt takes a press as a triple click when it follows a double click quickly and at the same
    // place, so these events must stay together and in this order. The selection includes the
    // break after the line, which the helper removes.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(kLineStart + 5));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(kLineStart + 5));
    EXPECT_EQ(WithoutParagraphSeparators(memo_->textCursor().selectedText()), kLine);
}

TEST_F(MemoLongLineTest, WrapsAnywhereOnlyWhileALongWordIsThere) {
    EXPECT_EQ(memo_->wordWrapMode(), QTextOption::WrapAnywhere);
    memo_->SetText(Around(kLine));
    EXPECT_EQ(memo_->wordWrapMode(), QTextOption::WrapAnywhere);
    // The long word cut into words by blanks.
    Select(kLineStart + 2 * k);
    // The later cut comes first, so that the blank does not shift the position of the earlier one.
    // It leaves words of 1668 and 832 letters, the first still too long; the cut at k splits that
    // into two of 834 and word wrapping returns.
    QTest::keyClick(memo_, Qt::Key_Space);
    EXPECT_EQ(memo_->wordWrapMode(), QTextOption::WrapAnywhere);
    Select(kLineStart + k);
    QTest::keyClick(memo_, Qt::Key_Space);
    EXPECT_EQ(memo_->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A long word pasted in another line, then undone.
    Select(0);
    QGuiApplication::clipboard()->setText(Letters(TMemo::kLongestWord + 1));
    Keys({QKeySequence::Paste});
    EXPECT_EQ(memo_->wordWrapMode(), QTextOption::WrapAnywhere);
    // Undo changes the text without SetText, so the wrap mode has to follow the document's own
    // changes. The two blanks typed before the paste must remain.
    Keys({QKeySequence::Undo});
    EXPECT_EQ(memo_->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_EQ(memo_->Text(), Around(kLine.left(k) + " " + kLine.mid(k, k) + " " + kLine.mid(2 * k)));
}

TEST_F(MemoLongLineTest, EditsInALongLineChangeTheLineAsTheUserSeesIt) {
    const QString l = kLine;
    const QString pasted = "1\n" + QString(5000, u'п') + "\r\n2";
    const int at = kLineStart + k;
    // Each row starts with the cursor k letters into the long line and names the whole text
    // expected afterwards. In "Ctrl+Backspace" all k letters before the cursor go, because the
    // line is one word.
    const struct {
        const char* name;
        std::function<void(MemoLongLineTest*)> edit;
        QString expected;
        QString clipboard = {};  // when the edit copies: the letters on the clipboard
    } cases[] = {
        {"Backspace", [](auto* t) { t->Keys({Qt::Key_Backspace}); }, Around(l.left(k - 1) + l.mid(k))},
        {"Delete", [](auto* t) { t->Keys({QKeySequence::Delete}); }, Around(l.left(k) + l.mid(k + 1))},
        {"Ctrl+Backspace", [](auto* t) { t->Keys({QKeySequence::DeleteStartOfWord}); }, Around(l.mid(k))},
        {"Enter", [](auto* t) { t->Keys({Qt::Key_Return}); }, Around(l.left(k) + "\r\n" + l.mid(k))},
        {"Left passes one letter",
         [](auto* t) {
             // The x shows where the cursor went: one step left puts it before letter k - 1, so a
             // larger jump would show in the text.
             t->Keys({Qt::Key_Left, Qt::Key_X});
         },
         Around(l.left(k - 1) + "x" + l.mid(k - 1))},
        {"Shift+Right selects one letter",
         [](auto* t) {
             t->Keys({QKeySequence::SelectNextChar, Qt::Key_X});
         },
         Around(l.left(k) + "x" + l.mid(k + 1))},
        {"typing", [](auto* t) { QTest::keyClicks(t->memo_, QString(1300, u'x')); },
         Around(l.left(k) + QString(1300, u'x') + l.mid(k))},
        {"pasting a long line between two lines",
         [&](auto* t) {
             QGuiApplication::clipboard()->setText(pasted);
             t->Keys({QKeySequence::Paste});
         },
         Around(l.left(k) + "1\r\n" + QString(5000, u'п') + "\r\n2" + l.mid(k))},
        {"copying",
         [=](auto* t) {
             // The anchor is three letters before the cursor's place and the end two after it, so
             // five letters starting at k - 3 are copied.
             t->Select(at + 2, at - 3);
             t->Keys({QKeySequence::Copy});
         },
         Around(l), l.mid(k - 3, 5)},
        {"cutting, as the context menu does",
         [=](auto* t) {
             t->Select(at + 1, at - 2);
             t->memo_->cut();
         },
         Around(l.left(k - 2) + l.mid(k + 1)), l.mid(k - 2, 3)},
        {"deleting from the line's start into the next line",
         [=](auto* t) {
             // Selects from letter k through the break to the start of the last line. Deleting
             // joins "z" directly to the k letters that remain.
             t->Select(t->memo_->document()->lastBlock().position(), at);
             t->Keys({QKeySequence::Delete});
         },
         "y\r\n" + l.left(k) + "z"},
        {"typing over the break before the line",
         [=](auto* t) {
             // Position 1 is just after "y", so the selection takes the first break and the first
             // k letters, and the typed x replaces them all.
             t->Select(at, 1);
             t->Keys({Qt::Key_X});
         },
         "yx" + l.mid(k) + "\r\nz"},
        {"undone and redone",
         [](auto* t) {
             // The break and the x are separate undo steps: two undos restore the line, and one
             // redo brings back the break without the x.
             t->Keys({Qt::Key_Return, Qt::Key_X, QKeySequence::Undo, QKeySequence::Undo, QKeySequence::Redo});
         },
         Around(l.left(k) + "\r\n" + l.mid(k))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The memo and the clipboard are shared by all rows, so both are reset here; otherwise a
        // copy that did nothing could pass on text left by an earlier row.
        QGuiApplication::clipboard()->clear();
        memo_->SetText(Around(kLine));
        Select(at);
        c.edit(this);
        EXPECT_EQ(memo_->Text(), c.expected);
        if (!c.clipboard.isEmpty()) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        }
        memo_->Lines()->SaveToFile("out.txt");
        EXPECT_EQ(ReadBytes("out.txt"), cp1251::Encode(c.expected));
    }
}

}  // namespace
