// The journal windows worked by the keyboard alone: Tab moves from cell to cell in the grid, Ctrl+Tab
// and Ctrl+Shift+Tab leave it, and the search is done by keys.

#include <QLineEdit>

#include "data/dataset.h"
#include "journal/journal_fixture.h"
#include "windows_fixture.h"

namespace {

class KeyboardTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        StartShop();
        Recorder().shown.clear();
    }

    static QWidget* Focused() { return QApplication::focusWidget(); }
    // The control that has the keys: a box's edit field stands for the box.
    static bool HasKeys(const QWidget* control) {
        const QWidget* focused = Focused();
        return focused && (focused == control || control->isAncestorOf(focused));
    }
    static void Keys(const QString& text) {
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, Focused(), Qt::Key_unknown, QString(ch), {});
    }
};

TEST_F(KeyboardTest, CtrlTabLeavesTheGridForTheSearchWhichIsDoneByKeys) {
    const struct {
        const char* name;
        bool editorOpen;  // Ctrl+Tab from an open cell editor rather than from the grid
    } starts[] = {{"grid", false}, {"cell editor", true}};
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        Show(w);
        w.form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.form));
        for (const auto& start : starts) {
            SCOPED_TRACE(w.name.toStdString() + ", from the " + start.name);
            w.grid->setFocus();
            w.grid->setCurrentIndex(w.grid->model()->index(0, 1));
            // Tab stays in the grid, a cell on.
            QTest::keyClick(Focused(), Qt::Key_Tab);
            EXPECT_TRUE(HasKeys(w.grid));
            EXPECT_EQ(w.grid->currentIndex().column(), 2);
            if (start.editorOpen) {
                QTest::keyClick(Focused(), Qt::Key_F2);
                ASSERT_NE(qobject_cast<QLineEdit*>(Focused()), nullptr);
                ASSERT_TRUE(w.grid->isAncestorOf(Focused()));
            }

            // Ctrl+Shift+Tab goes to the control before the grid: the last of the window.
            QTest::keyClick(Focused(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(Focused(), w.add);
            QTest::keyClick(Focused(), Qt::Key_Tab);
            ASSERT_TRUE(HasKeys(w.grid));
            if (start.editorOpen) QTest::keyClick(Focused(), Qt::Key_F2);

            QTest::keyClick(Focused(), Qt::Key_Tab, Qt::ControlModifier);
            ASSERT_TRUE(HasKeys(w.searchGoods));
            EXPECT_EQ(w.table->State(), TDataSetState::dsBrowse) << "leaving changed no row";

            // The search by keys: the goods, Tab to the date, Tab to "Поиск без даты", Space.
            Keys(kShoes);
            QTest::keyClick(Focused(), Qt::Key_Tab);
            EXPECT_EQ(Focused(), w.searchDate);
            QTest::keyClick(Focused(), Qt::Key_Tab);
            ASSERT_EQ(Focused(), w.searchWithoutDate);
            QTest::keyClick(Focused(), Qt::Key_Space);
            EXPECT_EQ(w.grid->DataSource(), w.querySource);
            EXPECT_GT(w.grid->model()->rowCount(), 0);
            EXPECT_EQ(w.query->RecordCount(), w.grid->model()->rowCount());
            // Shift+Tab back to the date, and "Очистить" reached by Tab, Tab.
            QTest::keyClick(Focused(), Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(Focused(), w.searchDate);
            QTest::keyClick(Focused(), Qt::Key_Tab);
            QTest::keyClick(Focused(), Qt::Key_Tab);
            ASSERT_EQ(Focused(), w.clear);
            QTest::keyClick(Focused(), Qt::Key_Space);
            EXPECT_EQ(w.grid->DataSource(), w.tableSource);
            EXPECT_EQ(w.searchGoods->Text(), "");
        }
    }
    EXPECT_TRUE(Recorder().shown.empty());
}

}  // namespace
