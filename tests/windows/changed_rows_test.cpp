// Rows of the grid that another program changed, replaced or deleted after the grid read them: a
// delete or an edit in the grid must never reach the other program's row.

#include <QLineEdit>

#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "journal/journal_fixture.h"
#include "windows_fixture.h"

namespace {

class ChangedRowsTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        StartShop();
        Recorder().shown.clear();
    }

    static int Column(const JournalWindow& w, const QString& name) {
        return w.table->FieldByName(name)->Index();
    }
    static QString Cell(const JournalWindow& w, int row, const QString& column) {
        const QAbstractItemModel* model = w.grid->model();
        return model->data(model->index(row, Column(w, column))).toString();
    }
    static void ClickCell(const JournalWindow& w, int row, const QString& column) {
        const QModelIndex cell = w.grid->model()->index(row, Column(w, column));
        w.grid->scrollTo(cell);
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.grid->visualRect(cell).center());
    }
    // Types over the cell's value in its editor, then posts the row with ✓ (or by leaving it with
    // the Down key).
    static void EditCell(const JournalWindow& w, int row, const QString& column, const QString& text,
                         bool byDown = false) {
        ClickCell(w, row, column);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        for (QChar c : text) QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(c), {});
        ASSERT_EQ(w.table->State(), TDataSetState::dsEdit);
        if (byDown)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        else
            Click(NavigatorButton(w.navigator, "Сохранить изменения"));
    }
    static void DeleteRow(const JournalWindow& w, int row) {
        ClickCell(w, row, kGoodsColumn);
        ASSERT_EQ(w.table->RecNo(), row);
        Click(NavigatorButton(w.navigator, "Удалить запись"));
    }
    // The one box the refusal showed after the delete's question (when there was one).
    void ExpectOneRefusal(const QString& about) {
        std::vector<DialogRequest> errors;
        for (const DialogRequest& box : Recorder().shown)
            if (box.icon == DialogIcon::Error) errors.push_back(box);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].text.contains(about)) << errors[0].text.toStdString();
        EXPECT_TRUE(errors[0].text.contains("другая программа")) << errors[0].text.toStdString();
    }
    QStringList FileGoods(const QString& table) const {
        QStringList goods;
        for (const QStringList& row : FileRows(table)) goods << row[0];
        return goods;
    }
    QStringList FileQuantities(const QString& table) const {
        QStringList quantities;
        for (const QStringList& row : FileRows(table)) quantities << row[3];
        return quantities;
    }
};

// The other program deletes the grid's last row and adds one of its own, which takes the same key.
TEST_F(ChangedRowsTest, ARowReplacedUnderTheSameKeyIsNeitherDeletedNorEdited) {
    const struct {
        const char* name;
        bool remove;
    } cases[] = {{"delete", true}, {"edit", false}};
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(w.name.toStdString() + " " + c.name);
            Show(w);
            const int last = w.table->RecordCount() - 1;
            ASSERT_NE(Cell(w, last, kGoodsColumn), "ЧУЖАЯ");
            OtherProgram(
                QStringLiteral("DELETE FROM \"%1\" WHERE \"Код\" = (SELECT max(\"Код\") FROM \"%1\"); "
                               "INSERT INTO \"%1\" (\"Товар\", \"Количество\") VALUES ('ЧУЖАЯ', 555)")
                    .arg(w.tableName));
            const QStringList stored = FileGoods(w.tableName);
            ASSERT_EQ(stored.last(), "ЧУЖАЯ");
            ASSERT_EQ(stored.size(), last + 1) << "the new row took the old one's key";
            Recorder().shown.clear();

            if (c.remove)
                DeleteRow(w, last);
            else
                EditCell(w, last, kQuantityColumn, "99");
            ExpectOneRefusal(c.remove ? "не удалена" : "не изменена");
            EXPECT_EQ(FileGoods(w.tableName), stored);
            EXPECT_EQ(FileQuantities(w.tableName).last(), "555");
            // The grid shows the row as it is stored now, no longer in edit.
            EXPECT_EQ(w.table->State(), TDataSetState::dsBrowse);
            EXPECT_EQ(Cell(w, last, kGoodsColumn), "ЧУЖАЯ");
            EXPECT_EQ(Cell(w, last, kQuantityColumn), "555");

            // Now that the user has seen it, the same action does what it says.
            Recorder().shown.clear();
            if (c.remove) {
                DeleteRow(w, last);
                EXPECT_EQ(FileGoods(w.tableName).size(), stored.size() - 1);
            } else {
                EditCell(w, last, kQuantityColumn, "99");
                EXPECT_EQ(FileQuantities(w.tableName).last(), "99");
            }
            for (const DialogRequest& box : Recorder().shown) EXPECT_NE(box.icon, DialogIcon::Error);
        }
    }
}

TEST_F(ChangedRowsTest, ARowChangedOrDeletedElsewhereIsLeftAsTheOtherProgramLeftIt) {
    const struct {
        const char* name;
        const char* other;  // on the row with key 2, the grid's row 1
        bool remove;
        const char* about;
        int rowsAfter;  // of the receipts' 5
        bool byDown = false;
    } cases[] = {
        {"changed, then edited and left by Down",
         "UPDATE \"приход\" SET \"Количество\" = 555 WHERE \"Код\" = 2", false, "не изменена", 5, true},
        {"changed, then deleted in the grid", "UPDATE \"приход\" SET \"Количество\" = 555 WHERE \"Код\" = 2",
         true, "не удалена", 5},
        {"changed, then edited in the grid", "UPDATE \"приход\" SET \"Количество\" = 555 WHERE \"Код\" = 2",
         false, "не изменена", 5},
        {"only its supplier changed, then edited",
         "UPDATE \"приход\" SET \"Поставщик\" = 'Другой' WHERE \"Код\" = 2", false, "не изменена", 5},
        {"deleted, then edited in the grid", "DELETE FROM \"приход\" WHERE \"Код\" = 2", false, "удалила", 4},
        {"deleted, then deleted in the grid", "DELETE FROM \"приход\" WHERE \"Код\" = 2", true, "удалила", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (QFileInfo::exists(Path(kJournalFileName)))
            RefillFixtureJournal(Path(kJournalFileName), FixtureReceipts(), FixtureSales());
        else
            CreateFixtureJournal(Path(kJournalFileName));
        const JournalWindow w = Receipts();
        w.table->Close();
        w.table->Open();
        Show(w);
        ASSERT_EQ(Cell(w, 1, kQuantityColumn), "4");
        OtherProgram(c.other);
        const std::vector<QStringList> stored = FileRows(kReceiptsTable);
        Recorder().shown.clear();

        if (c.remove)
            DeleteRow(w, 1);
        else
            EditCell(w, 1, kQuantityColumn, "99", c.byDown);
        ExpectOneRefusal(c.about);
        EXPECT_EQ(FileRows(kReceiptsTable), stored);
        EXPECT_EQ(w.table->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(w.grid->model()->rowCount(), c.rowsAfter);
        if (c.rowsAfter == 5) {
            EXPECT_EQ(Cell(w, 1, kQuantityColumn), QString(stored[1][3]));
        }
        EXPECT_FALSE(w.grid->findChild<QLineEdit*>() && w.grid->findChild<QLineEdit*>()->isVisible())
            << "no editor left open on the refused row";
    }
}

// A table that no grid shows, re-read after another program's deletion: its rows come back only as
// they are asked for, so the row at the current place may turn out to be another one, which a
// delete must not take for the chosen one.
TEST_F(ChangedRowsTest, ADeleteThatFindsTheRowsMovedDeletesNothing) {
    TADOTable table;
    table.SetConnectionString(kConnectionString);
    table.SetTableName(kReceiptsTable);
    table.Open();
    table.SetRecNo(1);
    OtherProgram("DELETE FROM \"приход\" WHERE \"Код\" = 2");
    table.Refresh();
    const std::vector<QStringList> stored = FileRows(kReceiptsTable);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_THROW(table.Delete(), EDatabaseError);
    EXPECT_EQ(FileRows(kReceiptsTable), stored);
    EXPECT_EQ(table.RecordCount(), 4);
}

}  // namespace
