/*
 * Drives the list editor as a user would, with clicks and keys on the real forms, and compares the
 * bytes of the list files with what the memo showed. A button on Form1 loads a list into the memo
 * of Form5 and sets the global ListSelector, which decides the file that saving writes. The memo
 * holds CR LF breaks whatever the file had, and the files are in Windows-1251. A failed opening or
 * saving must leave a message box in Recorder().shown and change neither file, memo nor
 * ListSelector.
 */
#include <sys/stat.h>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include "Unit1.h"
#include "Unit4.h"
#include "Unit5.h"
#include "common/testing.h"
#include "lists.h"
#include "messages.h"
#include "rtl/cp1251.h"
#include "ui/application.h"

namespace {

struct ListCase {
    const char* button;  // the main window's button that opens the list
    const char* file;
    // The value ListSelector takes once the list is open; 0 means that none has been opened yet.
    int selector;
};

// The order counts: the test that goes through all three lists pairs these entries by index with
// its own arrays of texts.
const ListCase kLists[] = {
    {"Товары", "cb_tov.txt", 1},
    {"Артикулы", "cb_art.txt", 2},
    {"Поставщики", "cb_prih.txt", 3},
};

class ListEditorTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        app_.SetTitle(kAppTitle);
        // ListSelector is a global and would otherwise carry the last test's list into this one.
        ListSelector = 0;
        app_.CreateForm(Form1);
        app_.CreateForm(Form5);
        Form1->SetVisible(true);
        // The clicks below need a window that is really on screen. A fatal failure here keeps the
        // test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }
    void TearDown() override {
        // Undoes the redirection one test makes. It stands in TearDown so that it also happens
        // when that test stops early at an ASSERT.
        SetProgramDirForTests({});
        TempDirTest::TearDown();
    }

    // Finds the button by the caption the user sees. If none matches, the test is marked as failed
    // and still gets a valid button, so the click that follows has no null pointer to deal with.
    TButton* MainButton(const QString& caption) {
        for (TButton* b : {Form1->Button3, Form1->Button4, Form1->Button5})
            if (b->Caption() == caption) return b;
        ADD_FAILURE() << "no button " << caption.toStdString();
        return Form1->Button3;
    }
    void Open(const char* caption) {
        QTest::mouseClick(MainButton(QString::fromUtf8(caption)), Qt::LeftButton);
    }
    void Save() { QTest::mouseClick(Form5->Button1, Qt::LeftButton); }
    void Exit() { QTest::mouseClick(Form5->Button2, Qt::LeftButton); }

    // Types at the end of the memo; "\n" presses Enter.
    void TypeAtEnd(const QString& text) {
        Form5->Memo1->setFocus();
        // Ctrl+End goes to the end of the whole text, where End alone would stop at the end of the
        // current line.
        QTest::keyClick(Form5->Memo1, Qt::Key_End, Qt::ControlModifier);
        for (const QChar c : text) {
            // A break goes in as a press of Enter, so it is the memo's own key handling that makes
            // the CR LF.
            if (c == u'\n')
                QTest::keyClick(Form5->Memo1, Qt::Key_Return);
            else  // as a keyboard layout delivers any character
                QTest::sendKeyEvent(QTest::Click, Form5->Memo1, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    TApplication app_;
};

TEST_F(ListEditorTest, IsASmallFixedWindowHiddenAtStart) {
    EXPECT_FALSE(Form5->Visible());
    EXPECT_EQ(ListSelector, 0);
    EXPECT_EQ(Form5->Caption(), "Редактрование");
    EXPECT_EQ(Form5->pos(), QPoint(192, 127));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(Form5->minimumSize(), QSize(286, 291));
    EXPECT_EQ(Form5->maximumSize(), QSize(286, 291));
    const Qt::WindowFlags flags = Form5->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Form5->Memo1->geometry(), QRect(8, 8, 185, 273));
    EXPECT_EQ(Form5->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(Form5->Memo1->Text().isEmpty());
    const struct {
        TButton* button;
        QString caption;
        QRect geometry;
    } buttons[] = {{Form5->Button1, "Сохранить", {200, 8, 75, 25}},
                   {Form5->Button2, "Выход", {200, 40, 75, 25}}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->Caption(), b.caption);
        EXPECT_EQ(b.button->geometry(), b.geometry);
        // The caption must fit with some room to spare: on a button 75 wide it has to take less
        // than 71 pixels.
        EXPECT_LT(b.button->fontMetrics().horizontalAdvance(b.caption), b.geometry.width() - 4);
    }
}

TEST_F(ListEditorTest, EachButtonOpensItsListAndSaveWritesItBack) {
    // Each list in another line break style; only the list opened is written.
    const QByteArray original[] = {"Кеды\nТуфли \"Люкс\";\n", "A'1\r\nB 2 ", "Обувь-Опт\r\rСклад\r"};
    // A lone LF and a lone CR each become CR LF, so the two CRs in a row of the third list give an
    // empty line. The second list has no final break and gets none, and its trailing blank stays.
    const QString memoText[] = {"Кеды\r\nТуфли \"Люкс\";\r\n", "A'1\r\nB 2 ", "Обувь-Опт\r\n\r\nСклад\r\n"};
    const QByteArray saved[] = {"Кеды\r\nТуфли \"Люкс\";\r\n", "A'1\r\nB 2 ", "Обувь-Опт\r\n\r\nСклад\r\n"};
    // The literals are UTF-8 while the list files are Windows-1251, so both the written and the
    // expected bytes go through this.
    auto encoded = [](const QByteArray& utf8) { return cp1251::Encode(QString::fromUtf8(utf8)); };
    for (int i = 0; i < 3; ++i) WriteBytes(kLists[i].file, encoded(original[i]));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kLists[i].file);
        Open(kLists[i].button);
        EXPECT_TRUE(Form5->Visible());
        EXPECT_EQ(ListSelector, kLists[i].selector);
        EXPECT_EQ(Form5->Memo1->Text(), memoText[i]);
        Save();
        // Looks at all three files after each save. After the second one (i = 1) the first two
        // must hold their saved form and the third must still have its lone CRs.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(ReadBytes(kLists[j].file), encoded(j <= i ? saved[j] : original[j])) << kLists[j].file;
        EXPECT_TRUE(Form5->Visible());
        // Saving neither closes the editor nor touches the memo.
        EXPECT_EQ(Form5->Memo1->Text(), memoText[i]);
    }
    EXPECT_TRUE(Recorder().shown.empty());
}

// Each case loads a file, edits it by keys and compares the saved bytes. In the first one the
// file's lone LF and the typed Enter both come out as CR LF, giving a\r\nb\r\nc. The long line is
// wider than the memo and shows wrapped, but the wrapping must not reach the file.
TEST_F(ListEditorTest, SaveWritesTheEditedTextExactly) {
    const struct {
        const char* name;
        QByteArray file;
        QString typed;  // at the end; "\n" is Enter
        bool clear;     // select all and delete first
        QByteArray expected;
    } cases[] = {
        {"a line added with Enter", "a\nb", "\nc", false, "a\r\nb\r\nc"},
        {"a final break typed", "a\r\nb", "\n", false, "a\r\nb\r\n"},
        {"an empty memo writes an empty file", "a\r\nb\r\n", "", true, ""},
        {"a long line stays one line", "", QString(80, u'x') + " " + QString(80, u'y'), true,
         QByteArray(80, 'x') + " " + QByteArray(80, 'y')},
        {"only a line break", "a", "\n", true, "\r\n"},
    };
    // The same editor serves all cases; each Open loads the file anew and so drops the text of the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("cb_tov.txt", c.file);
        Open("Товары");
        // Deletes with a key press, not by a call that sets the text, so the memo ends up empty
        // the way a user would empty it.
        if (c.clear) {
            Form5->Memo1->selectAll();
            QTest::keyClick(Form5->Memo1, Qt::Key_Delete);
        }
        TypeAtEnd(c.typed);
        Save();
        EXPECT_EQ(ReadBytes("cb_tov.txt"), c.expected);
    }
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(ListEditorTest, TabInTheMemoMovesTheFocusOnAndTypesNothing) {
    WriteBytes("cb_tov.txt", "a");
    Open("Товары");
    Form5->activateWindow();
    // QApplication::focusWidget() gives a widget only while a window of the program is active, so
    // the test has to wait for that before it follows the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    Form5->Memo1->setFocus();
    // The third Tab comes back to the memo, which closes the circle.
    QWidget* const expected[] = {Form5->Button1, Form5->Button2, Form5->Memo1};
    for (QWidget* next : expected) {
        // The key goes to whatever has the focus now, so each step starts from where the one
        // before it ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    EXPECT_EQ(Form5->Memo1->Text(), "a");
}

TEST_F(ListEditorTest, OpeningReplacesUnsavedEditsAndExitKeepsThem) {
    WriteBytes("cb_tov.txt", "tov");
    WriteBytes("cb_art.txt", "art");

    Open("Товары");
    TypeAtEnd("-edit");
    Exit();
    EXPECT_FALSE(Form5->Visible());
    // Exit only hides the window: the edit stays in the memo and the selection stays 1, but
    // nothing is written to the file.
    EXPECT_EQ(Form5->Memo1->Text(), "tov-edit");
    EXPECT_EQ(ListSelector, 1);
    EXPECT_EQ(ReadBytes("cb_tov.txt"), "tov");

    Open("Товары");  // the same list again
    EXPECT_TRUE(Form5->Visible());
    // Opening always reads the file again, so the edit kept in the hidden memo is lost even for
    // the same list.
    EXPECT_EQ(Form5->Memo1->Text(), "tov");

    TypeAtEnd("-edit");
    Open("Артикулы");  // while visible
    // The unsaved edit of the first list is dropped without a question, as the empty list of boxes
    // at the end confirms.
    EXPECT_EQ(Form5->Memo1->Text(), "art");
    EXPECT_EQ(ListSelector, 2);
    TypeAtEnd("+");
    Save();
    EXPECT_EQ(ReadBytes("cb_art.txt"), "art+");
    // The save followed ListSelector to the second list and left the first one alone.
    EXPECT_EQ(ReadBytes("cb_tov.txt"), "tov");

    // The title bar's close button only hides it, like "Выход".
    Form5->close();
    EXPECT_FALSE(Form5->Visible());
    EXPECT_EQ(Form5->Memo1->Text(), "art+");
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(ListEditorTest, AFailedOpeningChangesNothing) {
    // Hidden and never opened: it stays so.
    Open("Артикулы");
    // No list file has been written yet, so this opening fails for want of the file.
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].text, "Cannot open file cb_art.txt.");
    EXPECT_EQ(Recorder().shown[0].caption, "Учёт товаров Ornavel");
    EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
    EXPECT_FALSE(Form5->Visible());
    EXPECT_EQ(ListSelector, 0);
    EXPECT_TRUE(Form5->Memo1->Text().isEmpty());

    // Visible with edits: the edits stay, and saving still writes the list they belong to.
    WriteBytes("cb_tov.txt", "tov");
    Open("Товары");
    TypeAtEnd("-edit");
    Recorder().shown.clear();
    Open("Поставщики");
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].text, "Cannot open file cb_prih.txt.");
    EXPECT_TRUE(Form5->Visible());
    // The selection may move only after a list has loaded. If it became 3 here, the save below
    // would write the edits of the goods list into cb_prih.txt.
    EXPECT_EQ(ListSelector, 1);
    EXPECT_EQ(Form5->Memo1->Text(), "tov-edit");
    Save();
    EXPECT_EQ(ReadBytes("cb_tov.txt"), "tov-edit");
    // Neither failed opening may create the file it did not find.
    EXPECT_FALSE(QFile::exists(Path("cb_prih.txt")));
    EXPECT_FALSE(QFile::exists(Path("cb_art.txt")));
}

// A list the editor could show only in part is not opened at all, so no save can cut it short.
TEST_F(ListEditorTest, AListWithANulByteOrInUtf16IsRefusedAndNeverSavedOver) {
    // The lengths 9 and 14 are given because QByteArray would otherwise end the data at the first
    // zero byte. The UTF-16 bytes contain zeros too, yet the message for them has to name UTF-16
    // and not the zero byte.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* refusal;
    } cases[] = {
        {"a NUL in the middle", QByteArray("a\r\nb\0c\r\nd", 9), "нулевой байт"},
        {"UTF-16 LE with BOM", QByteArray("\xFF\xFE\x1A\x04\x35\x04\x34\x04\x4B\x04\r\0\n\0", 14), "UTF-16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case ends with the editor visible and the goods list selected, so the hidden
        // starting state has to be restored by hand for the second.
        Form5->SetVisible(false);
        ListSelector = 0;
        Recorder().shown.clear();
        WriteBytes("cb_art.txt", c.bytes);
        WriteBytes("cb_tov.txt", "tov");

        // Hidden: it stays hidden, and the message names the file and what it holds.
        Open("Артикулы");
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_TRUE(Recorder().shown[0].text.contains("cb_art.txt") &&
                    Recorder().shown[0].text.contains(QString::fromUtf8(c.refusal)))
            << Recorder().shown[0].text.toStdString();
        EXPECT_EQ(Recorder().shown[0].caption, kAppTitle);
        EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
        EXPECT_FALSE(Form5->Visible());
        EXPECT_EQ(ListSelector, 0);

        // Visible with another list: "Сохранить" writes that list and leaves the refused one alone.
        Open("Товары");
        Open("Артикулы");
        EXPECT_TRUE(Form5->Visible());
        EXPECT_EQ(ListSelector, 1);
        EXPECT_EQ(Form5->Memo1->Text(), "tov");
        Save();
        EXPECT_EQ(ReadBytes("cb_art.txt"), c.bytes);
        EXPECT_EQ(ReadBytes("cb_tov.txt"), "tov");
        // One box from the refusal while hidden and one from the refusal while visible; opening
        // and saving the goods list adds none.
        EXPECT_EQ(Recorder().shown.size(), 2u);
    }
}

TEST_F(ListEditorTest, AFailedSaveIsShownAndLeavesFileAndMemo) {
    const struct {
        const char* name;
        QString typed;
        bool readOnly;
        QString message;
    } cases[] = {
        {"read-only file", "-edit", true, "Cannot create file cb_tov.txt."},
        {"a character Windows-1251 cannot hold", QStringLiteral("中"), false, QStringLiteral("中")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder().shown.clear();
        // Each case starts from a newly made file, not from the one the case before it worked on.
        QFile::remove(Path("cb_tov.txt"));
        WriteBytes("cb_tov.txt", "a\nb");
        Open("Товары");
        // Set after the opening, so that it is the save that meets the changed mode. The second
        // case keeps the file writable, which leaves the character as the only reason to fail.
        ASSERT_EQ(::chmod(QFile::encodeName(Path("cb_tov.txt")).constData(), c.readOnly ? 0444 : 0644), 0);
        // Pasted, since no key types a character the list cannot hold.
        Form5->Memo1->setFocus();
        QTest::keyClick(Form5->Memo1, Qt::Key_End, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(c.typed);
        QTest::keyClick(Form5->Memo1, Qt::Key_V, Qt::ControlModifier);
        Save();
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
        // In the second case the message has to contain the character itself, so that the user can
        // find it in the list.
        EXPECT_TRUE(Recorder().shown[0].text.contains(c.message)) << Recorder().shown[0].text.toStdString();
        // The lone LF is still there, so the file was not even rewritten with CR LF. The memo
        // keeps the edit, and the user can correct it and save again.
        EXPECT_EQ(ReadBytes("cb_tov.txt"), "a\nb");
        EXPECT_EQ(Form5->Memo1->Text(), "a\r\nb" + c.typed);
        EXPECT_TRUE(Form5->Visible());
        // Makes the file writable again before the next case replaces it.
        ASSERT_EQ(::chmod(QFile::encodeName(Path("cb_tov.txt")).constData(), 0644), 0);
    }
    // Nothing was left behind beside the list.
    EXPECT_EQ(QDir(DirPath()).entryList(QDir::Files), QStringList{"cb_tov.txt"});
}

// Every Enter breaks the line as CR LF; nothing typed or pasted puts a character into the memo that
// the list file cannot hold.
TEST_F(ListEditorTest, EveryEnterBreaksTheLineAndNoKeyTypesWhatTheListCannotHold) {
    // Qt's text widgets normally turn Shift+Enter into a line separator character inside the
    // paragraph, and other modifiers may do nothing at all. The memo must give the same CR LF for
    // each of these.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } enters[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier},
        {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier},
        {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier},
        {"Alt+Enter", Qt::Key_Return, Qt::AltModifier},
        {"Ctrl+Shift+Enter", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Shift+keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier},
    };
    for (const auto& e : enters) {
        SCOPED_TRACE(e.name);
        WriteBytes("cb_tov.txt", "ab");
        Open("Товары");
        Form5->Memo1->setFocus();
        // Home and one step right put the caret between the letters, so every variant must turn ab
        // into a\r\nb.
        QTest::keyClick(Form5->Memo1, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(Form5->Memo1, Qt::Key_Right);
        QTest::keyClick(Form5->Memo1, e.key, e.modifiers);
        EXPECT_EQ(Form5->Memo1->Text(), "a\r\nb");
        Save();
        EXPECT_EQ(ReadBytes("cb_tov.txt"), "a\r\nb");
    }

    WriteBytes("cb_tov.txt", "");
    Open("Товары");
    TypeAtEnd(QStringLiteral("x中€y"));  // the euro sign is in Windows-1251, the ideograph is not
    // Five kinds of break stand between the digits: line separator, paragraph separator, CR, LF
    // and CR LF. Each must become exactly one CR LF, so the pair must not count as two.
    QGuiApplication::clipboard()->setText(QStringLiteral("1\u20282\u20293\r4\n5\r\n6"));
    QTest::keyClick(Form5->Memo1, Qt::Key_V, Qt::ControlModifier);
    // The typed ideograph is missing here while the euro sign has stayed.
    EXPECT_EQ(Form5->Memo1->Text(), QStringLiteral("x€y1\r\n2\r\n3\r\n4\r\n5\r\n6"));
    Save();
    EXPECT_EQ(ReadBytes("cb_tov.txt"), cp1251::Encode(QStringLiteral("x€y1\r\n2\r\n3\r\n4\r\n5\r\n6")));
    EXPECT_TRUE(Recorder().shown.empty());
}

// Started from elsewhere: the editor reads and writes the working directory's lists, the boxes are
// filled from the program directory.
TEST_F(ListEditorTest, TheEditorUsesTheWorkingDirectoryAndTheBoxesTheProgramDirectory) {
    ASSERT_TRUE(QDir().mkdir("program"));
    // The two directories now differ, and at first only the program directory has lists. An editor
    // that looked there would open one instead of failing.
    SetProgramDirForTests(Path("program"));
    WriteBytes("program/cb_tov.txt", "program goods");
    WriteBytes("program/cb_art.txt", "program articles");

    Open("Товары");
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].text, "Cannot open file cb_tov.txt.");
    EXPECT_FALSE(Form5->Visible());

    WriteBytes("cb_tov.txt", "working goods");
    Open("Товары");
    TypeAtEnd("\nmore");
    Save();
    EXPECT_EQ(ReadBytes("cb_tov.txt"), "working goods\r\nmore");
    // The file of the same name in the program directory must not change when the editor saves.
    EXPECT_EQ(ReadBytes("program/cb_tov.txt"), "program goods");

    // The next start fills the boxes from the program directory.
    app_.CreateForm(Form4);
    // Form4 was created only after the save, and it still shows the program directory's text and
    // not "working goods".
    EXPECT_EQ(Form4->ComboBox1->Items(), QStringList{"program goods"});
    EXPECT_EQ(Form4->ComboBox2->Items(), QStringList{"program articles"});
    // Still the one box from the failed opening; filling the boxes added none.
    EXPECT_EQ(Recorder().shown.size(), 1u);
}

// A list pasted without its line breaks: one line of 300 000 letters opens, shows wrapped and saves
// as it came, and keys inside it edit the line the user sees.
TEST_F(ListEditorTest, AVeryLongLineOpensEditsAndSavesAsOneLine) {
    QByteArray line;
    // The bytes 0xE0 to 0xFF are the 32 lower-case letters from а to я in Windows-1251. There is
    // no blank among them, so the line offers no place to break between words.
    for (int i = 0; i < 300000; ++i) line += char(0xE0 + i % 32);
    const struct {
        const char* name;
        QByteArray file;
    } files[] = {
        {"one line", line},
        {"between short lines, with a final break", "a\r\n" + line + "\nb\r\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        WriteBytes("cb_art.txt", f.file);
        Open("Артикулы");
        ASSERT_TRUE(Form5->Visible());
        QByteArray crlf = f.file;
        // First every CR LF becomes LF, then every LF becomes CR LF. With the second step alone,
        // the break after a would turn into CR CR LF.
        crlf.replace("\r\n", "\n").replace("\n", "\r\n");
        EXPECT_EQ(Form5->Memo1->Text(), cp1251::Decode(crlf));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form5));
        // Lets the pending layout work finish, since the state of the scroll bar is known only
        // after it.
        QApplication::processEvents();
        EXPECT_FALSE(Form5->Memo1->horizontalScrollBar()->isVisible())
            << Form5->Memo1->horizontalScrollBar()->maximum();
        // Wrapping at words would take seconds to lay such a line out.
        EXPECT_EQ(Form5->Memo1->wordWrapMode(), QTextOption::WrapAnywhere);
        Save();
        EXPECT_EQ(ReadBytes("cb_art.txt"), crlf);
    }

    // The caret after the first 1 000 letters: Backspace, then Enter, then a typed letter.
    WriteBytes("cb_art.txt", line);
    Open("Артикулы");
    Form5->Memo1->setFocus();
    QTest::keyClick(Form5->Memo1, Qt::Key_Home, Qt::ControlModifier);
    // textCursor() returns a copy, so the moved caret takes effect only when it is set back on the
    // memo.
    QTextCursor caret = Form5->Memo1->textCursor();
    caret.setPosition(1000);
    Form5->Memo1->setTextCursor(caret);
    QTest::keyClick(Form5->Memo1, Qt::Key_Backspace);
    QTest::keyClick(Form5->Memo1, Qt::Key_Return);
    QTest::keyClick(Form5->Memo1, Qt::Key_X);
    Save();
    // Backspace at position 1000 removes the letter with index 999. The first 999 letters stay
    // before the break, the x starts the new line, and the rest goes on from index 1000.
    EXPECT_EQ(ReadBytes("cb_art.txt"), line.left(999) + "\r\nx" + line.mid(1000));
    EXPECT_TRUE(Recorder().shown.empty());
}

}  // namespace
