// The journal windows' grids as the user sees them.

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "data/dataset.h"
#include "journal/journal_fixture.h"
#include "ui/qtdialogs.h"
#include "windows_fixture.h"

namespace {

// Drives the receipts and sales grids by mouse and keyboard and checks what their models, cell
// editors and focus show. One test compares the alignment of the cells, in the table and in a
// search result, with that of an opened editor. The other types a wrong quantity, lets
// AnsweredBoxes close the refusal, and follows the focus back into the editor until a correct
// value is stored. StartShop has to run before Receipts() and Sales() are used, and the recorder
// is cleared after it.
class JournalGridTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        StartShop();
        Recorder().shown.clear();
    }
};

// Numbers line up on their last digit, in the table and in a search result alike; texts and dates
// stay on the left.
TEST_F(JournalGridTest, NumericColumnsAreRightAlignedAndTheOthersLeft) {
    const QStringList right{kKeyColumn, kPriceColumn, kQuantityColumn};
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        Show(w);
        // The table comes first because the search pass leaves its result in the grid; the clear
        // button is pressed after the loop, before any editor is opened.
        for (const bool search : {false, true}) {
            SCOPED_TRACE(w.name.toStdString() + (search ? ", search result" : ", table"));
            if (search) {
                Type(w.searchGoods, kShoes);
                Click(w.searchWithoutDate);
            }
            const QAbstractItemModel* model = w.grid->model();
            ASSERT_GT(model->rowCount(), 0);
            // One column for each field, in keeping with the use of a field's Index() as its
            // column further down.
            ASSERT_EQ(model->columnCount(), w.table->FieldCount());
            for (int c = 0; c < model->columnCount(); ++c) {
                const QString title = model->headerData(c, Qt::Horizontal).toString();
                SCOPED_TRACE(title.toStdString());
                const auto alignment =
                    model->data(model->index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
                // The mask drops the vertical flags, so only left or right is compared.
                EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask,
                          right.contains(title) ? Qt::AlignRight : Qt::AlignLeft);
            }
        }
        Click(w.clear);
        // The cell editor stands where the value stood.
        for (const QString& column : {kPriceColumn, kGoodsColumn}) {
            SCOPED_TRACE(column.toStdString());
            const QModelIndex cell = w.grid->model()->index(0, w.table->FieldByName(column)->Index());
            w.grid->setCurrentIndex(cell);
            w.grid->edit(cell);
            QLineEdit* editor = nullptr;
            // A closed editor can stay a child of the viewport until its deferred deletion runs,
            // so only a visible one counts.
            for (QLineEdit* open : w.grid->viewport()->findChildren<QLineEdit*>())
                if (open->isVisible()) editor = open;
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->alignment() & Qt::AlignHorizontal_Mask,
                      column == kPriceColumn ? Qt::AlignRight : Qt::AlignLeft);
            // Escape leaves the cell without storing anything, so the next column starts afresh.
            QTest::keyClick(editor, Qt::Key_Escape);
        }
    }
}

// Real message boxes for the length of a test, each answered by a click on its OK button once it
// is shown; their texts are kept.
class AnsweredBoxes {
public:
    // SetDialogPresenter hands back the presenter it replaces; it is kept here for the destructor
    // to restore.
    AnsweredBoxes() : old_(SetDialogPresenter(std::make_unique<QtDialogPresenter>())) {
        timer_.setInterval(10);
        // A modal box blocks the code that opened it but runs its own event loop, so a timer can
        // still fire and press the button.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // The text is read before the click, because the click ends the box.
            texts << box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        timer_.start();
    }
    ~AnsweredBoxes() { SetDialogPresenter(std::move(old_)); }
    QStringList texts;

private:
    std::unique_ptr<DialogPresenter> old_;
    // Declared last and so destroyed first: the callback uses this object and must not outlive the
    // other members.
    QTimer timer_;
};

// After the box that refuses a cell's text, the keyboard is in that cell's editor with the refused
// text selected: the next keys replace it, and nothing else moves or asks again.
TEST_F(JournalGridTest, AfterARefusedCellTheKeysGoToItsEditorWithTheTextSelected) {
    const struct {
        const char* name;
        std::function<void(const JournalWindow&)> leave;
    } cases[] = {
        {"Down", [](const JournalWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); }},
        {"Enter", [](const JournalWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
        {"Tab", [](const JournalWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
        {"post ✓",
         [](const JournalWindow& w) { Click(NavigatorButton(w.navigator, "Сохранить изменения")); }},
    };
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        Show(w);
        w.form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.form));
        const int quantity = w.table->FieldByName(kQuantityColumn)->Index();
        for (const auto& c : cases) {
            SCOPED_TRACE(w.name.toStdString() + ", " + c.name);
            const QModelIndex cell = w.grid->model()->index(1, quantity);
            QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.grid->visualRect(cell).center());
            // The focus widget is looked up for each character, so the typing follows the focus if
            // an editor takes it.
            for (QChar ch : QString("abc"))
                QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(ch),
                                    {});
            {
                // Real boxes exist only within this block, which begins after the typing and ends
                // before the final post.
                AnsweredBoxes boxes;
                c.leave(w);
                // Waiting runs the event loop, so a box that opens only after the key or click has
                // returned is caught too.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); })) << "no box";
                ASSERT_EQ(boxes.texts.size(), 1);
                EXPECT_TRUE(boxes.texts[0].startsWith("Значение «abc» не подходит полю «Количество»"))
                    << boxes.texts[0].toStdString();
                // Under a window manager the focus comes back with the window's activation, a
                // moment after the box is gone.
                QApplication::processEvents();
                // The result is dropped on purpose: the check below fails with the name of the
                // widget that has the focus, which says more than a timeout.
                static_cast<void>(QTest::qWaitFor(
                    [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
                auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                ASSERT_NE(editor, nullptr)
                    << "the focus is on "
                    << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                    : "nothing");
                EXPECT_EQ(editor->parentWidget(), w.grid->viewport());
                EXPECT_EQ(editor->text(), "abc");
                EXPECT_EQ(editor->selectedText(), "abc");
                EXPECT_EQ(w.grid->currentIndex(), cell);
                // With "abc" still selected these keys leave "12"; had the selection been lost,
                // the text would be something like "abc12" and be refused again.
                for (QChar ch : QString("12"))
                    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                                        QString(ch), {});
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                QApplication::processEvents();
                // The texts add up over the whole block, so a count still at 1 covers the leaving,
                // the retyping and Return.
                EXPECT_EQ(boxes.texts.size(), 1) << "no second refusal";
            }
            // Return finished the cell, and the row is posted here; only then must the table be
            // back in browse.
            Click(NavigatorButton(w.navigator, "Сохранить изменения"));
            EXPECT_EQ(w.table->State(), TDataSetState::dsBrowse);
            // Row 1 is the clicked grid row and field 3 the quantity, so the corrected value has
            // reached the file.
            EXPECT_EQ(FileRows(w.tableName)[1][3], "12");
        }
    }
}

}  // namespace
