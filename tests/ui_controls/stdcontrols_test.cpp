#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>

#include "common/testing.h"
#include "rtl/cp1251.h"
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

// Letters that differ from their neighbours, so a letter lost, doubled or moved shows in the text.
QString Letters(int count) {
    QString line;
    for (int i = 0; i < count; ++i) line += QChar(u'а' + i % 32);
    return line;
}

// Every paragraph holds at most the longest piece, and the only empty paragraphs are empty lines:
// the screen shows no blank line inside a long one.
void ExpectSoundPieces(const TMemo& memo) {
    int emptyParagraphs = 0;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) {
        EXPECT_LE(b.length() - 1, TMemo::kLongestPiece) << "paragraph " << b.blockNumber();
        emptyParagraphs += b.length() == 1;
    }
    EXPECT_EQ(emptyParagraphs, memo.Text().split("\r\n").count(QString()));
}

TEST_F(MemoTest, ALongLineIsHeldInPiecesLaidOutOnlyWhenShown) {
    const struct {
        const char* name;
        QString text;
        int paragraphs;
    } cases[] = {
        {"300 000 letters", Letters(300000), 300},
        {"one piece", Letters(TMemo::kPieceLength), 1},
        {"one letter more", Letters(TMemo::kPieceLength + 1), 2},
        {"lines around it", "a\r\n" + Letters(2500) + "\r\n\r\nb\r\n", 7},
        {"words", QString("слово ").repeated(1000), 7},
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
        ExpectSoundPieces(*memo);
        EXPECT_EQ(memo->Text(), c.text);
        memo->Lines()->SaveToFile("out.txt");
        EXPECT_EQ(ReadBytes("out.txt"), cp1251::Encode(c.text));
        // Wrapped on screen, never scrolled sideways, and what is not on screen is not laid out.
        int screenLines = 0;
        for (QTextBlock b = memo->document()->begin(); b.isValid() && b.blockNumber() < 3; b = b.next())
            screenLines = std::max(screenLines, b.layout()->lineCount());
        EXPECT_GT(screenLines, 1);
        EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
        if (c.paragraphs > 30) {
            EXPECT_EQ(memo->document()->findBlockByNumber(c.paragraphs / 2).layout()->lineCount(), 0);
        }
    }
    // A line of words is cut after a blank, where word wrapping breaks it anyway.
    TMemo memo;
    memo.SetText(QString("слово ").repeated(1000));
    for (QTextBlock b = memo.document()->begin(); b.next().isValid(); b = b.next())
        EXPECT_TRUE(b.text().endsWith(u' ')) << b.text().toStdString();
}

// Edits where one piece of a long line ends and the next begins act on the line's letters, as in a
// line held whole.
class LongLineTest : public TempDirTest {
public:
    void SetUp() override {
        TempDirTest::SetUp();
        memo_ = new TMemo(&window_);
        memo_->setGeometry(8, 8, 185, 273);
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        memo_->setFocus();
    }

    // The memo holding "y", kLine and "z", the caret where kLine's first piece ends or its second
    // begins.
    void Start(bool atSecondPieceStart) {
        memo_->SetText(Around(kLine));
        const QTextBlock second = memo_->document()->findBlockByNumber(2);
        ASSERT_EQ(second.position(), 2 + kBoundary + 1) << "the line is not held in pieces";
        Select(atSecondPieceStart ? second.position() : second.position() - 1);
    }
    // Document positions: "y" and its break take 2, each piece's cut 1.
    void Select(int position, int anchor = -1) {
        QTextCursor cursor = memo_->textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        memo_->setTextCursor(cursor);
    }
    void Keys(std::initializer_list<QKeySequence> keys) {
        for (const QKeySequence& k : keys) QTest::keySequence(memo_, k);
    }
    static QString Around(const QString& line) { return "y\r\n" + line + "\r\nz"; }

    const QString kLine = Letters(2500);
    static constexpr int kBoundary = 834;  // 2500 letters in three equal pieces
    static constexpr int kSecondStart = 2 + kBoundary + 1;
    QWidget window_;
    TMemo* memo_ = nullptr;
};

TEST_F(LongLineTest, EditsAtAPieceBoundaryChangeTheLineAsTheUserSeesIt) {
    constexpr int k = kBoundary;
    const QString l = kLine;
    const QString pasted = "1\n" + QString(5000, u'п') + "\r\n2";
    const struct {
        const char* name;
        bool atSecondPieceStart;
        std::function<void(LongLineTest*)> edit;
        QString expected;
        QString clipboard = {};  // when the edit copies: the letters on the clipboard
    } cases[] = {
        {"Backspace at a piece's start", true, [](auto* t) { t->Keys({Qt::Key_Backspace}); },
         Around(l.left(k - 1) + l.mid(k))},
        {"Backspace at a piece's end", false, [](auto* t) { t->Keys({Qt::Key_Backspace}); },
         Around(l.left(k - 1) + l.mid(k))},
        {"Delete at a piece's end", false, [](auto* t) { t->Keys({QKeySequence::Delete}); },
         Around(l.left(k) + l.mid(k + 1))},
        {"Delete at a piece's start", true, [](auto* t) { t->Keys({QKeySequence::Delete}); },
         Around(l.left(k) + l.mid(k + 1))},
        {"Ctrl+Backspace at a piece's start", true,
         [](auto* t) { t->Keys({QKeySequence::DeleteStartOfWord}); }, Around(l.mid(k))},
        {"Enter at a piece's start", true, [](auto* t) { t->Keys({Qt::Key_Return}); },
         Around(l.left(k) + "\r\n" + l.mid(k))},
        {"Enter at a piece's end", false, [](auto* t) { t->Keys({Qt::Key_Return}); },
         Around(l.left(k) + "\r\n" + l.mid(k))},
        {"Left from a piece's start passes one letter", true,
         [](auto* t) {
             t->Keys({Qt::Key_Left, Qt::Key_X});
         },
         Around(l.left(k - 1) + "x" + l.mid(k - 1))},
        {"Right from a piece's end passes one letter", false,
         [](auto* t) {
             t->Keys({Qt::Key_Right, Qt::Key_X});
         },
         Around(l.left(k + 1) + "x" + l.mid(k + 1))},
        {"Shift+Left from a piece's start selects one letter", true,
         [](auto* t) {
             t->Keys({QKeySequence::SelectPreviousChar, Qt::Key_X});
         },
         Around(l.left(k - 1) + "x" + l.mid(k))},
        {"Shift+Right from a piece's end selects one letter", false,
         [](auto* t) {
             t->Keys({QKeySequence::SelectNextChar, Qt::Key_X});
         },
         Around(l.left(k) + "x" + l.mid(k + 1))},
        {"typing at a piece's start", true,
         [](auto* t) {
             t->Keys({Qt::Key_X, Qt::Key_Y});
         },
         Around(l.left(k) + "xy" + l.mid(k))},
        {"typing a piece past its longest", true,
         [](auto* t) { QTest::keyClicks(t->memo_, QString(1300, u'x')); },
         Around(l.left(k) + QString(1300, u'x') + l.mid(k))},
        {"pasting a long line between two lines", true,
         [&](auto* t) {
             QGuiApplication::clipboard()->setText(pasted);
             t->Keys({QKeySequence::Paste});
         },
         Around(l.left(k) + "1\r\n" + QString(5000, u'п') + "\r\n2" + l.mid(k))},
        {"copying across the boundary", true,
         [](auto* t) {
             t->Select(kSecondStart + 2, kSecondStart - 3);
             t->Keys({QKeySequence::Copy});
         },
         Around(l), l.mid(k - 2, 4)},
        {"cutting across the boundary, as the context menu does", false,
         [](auto* t) {
             t->Select(kSecondStart + 1, kSecondStart - 2);
             t->memo_->cut();
             QApplication::processEvents();
         },
         Around(l.left(k - 1) + l.mid(k + 1)), l.mid(k - 1, 2)},
        {"deleting a whole piece", true,
         [](auto* t) {
             t->Select(kSecondStart + k, kSecondStart);
             t->Keys({QKeySequence::Delete});
         },
         Around(l.left(k) + l.mid(2 * k))},
        {"deleting from the line's start into its second piece", true,
         [](auto* t) {
             t->Select(kSecondStart + 2, 2);
             t->Keys({Qt::Key_Backspace});
         },
         Around(l.mid(k + 2))},
        {"deleting from a piece's start into the next line", true,
         [](auto* t) {
             t->Select(t->memo_->document()->lastBlock().position(), kSecondStart);
             t->Keys({QKeySequence::Delete});
         },
         "y\r\n" + l.left(k) + "z"},
        {"typing over the break before the line", true,
         [](auto* t) {
             t->Select(kSecondStart - 2, 1);
             t->Keys({Qt::Key_X});
         },
         "yx" + l.mid(k - 1) + "\r\nz"},
        {"selecting all and typing", true,
         [](auto* t) {
             t->Keys({QKeySequence::SelectAll, Qt::Key_X});
         },
         "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        Start(c.atSecondPieceStart);
        c.edit(this);
        EXPECT_EQ(memo_->Text(), c.expected);
        if (!c.clipboard.isEmpty()) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        }
        ExpectSoundPieces(*memo_);
        memo_->Lines()->SaveToFile("out.txt");
        EXPECT_EQ(ReadBytes("out.txt"), cp1251::Encode(c.expected));
    }
}

TEST_F(LongLineTest, UndoAndRedoKeepTheLine) {
    const struct {
        const char* name;
        std::function<void(LongLineTest*)> edit;
    } cases[] = {
        {"Backspace at a piece's start", [](auto* t) { t->Keys({Qt::Key_Backspace}); }},
        {"Enter at a piece's start", [](auto* t) { t->Keys({Qt::Key_Return}); }},
        {"pasting a piece past its longest",
         [](auto* t) {
             QGuiApplication::clipboard()->setText(QString(2500, u'x'));
             t->Keys({QKeySequence::Paste});
         }},
        {"deleting from the line's start into its second piece",
         [](auto* t) {
             t->Select(kSecondStart + 2, 2);
             t->Keys({QKeySequence::Delete});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(true);
        c.edit(this);
        const QString edited = memo_->Text();
        ASSERT_NE(edited, Around(kLine));
        Keys({QKeySequence::Undo});
        EXPECT_EQ(memo_->Text(), Around(kLine));
        ExpectSoundPieces(*memo_);
        Keys({QKeySequence::Redo});
        EXPECT_EQ(memo_->Text(), edited);
        ExpectSoundPieces(*memo_);
    }
}

}  // namespace
