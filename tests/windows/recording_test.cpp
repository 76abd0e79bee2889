/*
 * Records, edits and deletes rows through the journal windows and compares what is stored with
 * what the windows then show. The tests run on an empty journal of each kind, and most steps go
 * through the controls as a user would: fields are typed into, buttons clicked, and FileRows reads
 * the table back. Recorder() stands in for the user at message boxes: it keeps what was shown and
 * gives the answer set beforehand. Its list grows until cleared, so the expected counts depend on
 * where a test last cleared it.
 */
#include "data/dataset.h"
#include "ui/combobox.h"
#include "ui/dbgrid.h"
#include "ui/labelededit.h"
#include "windows_fixture.h"

namespace {

// An empty journal of each kind.
class RecordingTest : public WindowsTest, public ::testing::WithParamInterface<JournalKind> {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        if (GetParam() == JournalKind::Server) {
            REQUIRE_TEST_SERVER();
            UseServerJournal();
        }
        // Comes after the choice of a server journal and before CreateWindows, since the windows
        // open their tables as they are created.
        MakeFixtureJournal(GetParam(), Path(kJournalFileName), {}, {});
        WriteAllLists();
        CreateWindows();
        // A fatal failure in SetUp keeps the test body from running, so the tests can count
        // messages from zero.
        ASSERT_TRUE(Recorder().shown.empty());
    }
    void TearDown() override {
        // Called for both kinds, and before the base class takes down what it set up.
        LeaveServerJournal();
        WindowsTest::TearDown();
    }
};

TEST_P(RecordingTest, AReceiptTypedAndAddedIsStoredWithAllColumnsAndTheEntriesStay) {
    const JournalWindow w = Receipts();
    Show(w);
    Type(w.goods, "Кеды");
    // The apostrophe would end a quoted SQL string early if the value were pasted into a statement
    // as it is.
    Type(w.article, "A'1");
    Type(w.price, "1250,5");
    Type(w.quantity, "3");
    Type(w.size, "40-42");
    Type(w.supplier, "Обувь-Опт");
    w.entryDate->SetDate(Day(2016, 3, 5));

    Click(w.add);
    Click(w.add);  // the entries stay as typed, so the same receipt again

    EXPECT_TRUE(Recorder().shown.empty());
    // The price is typed with a decimal comma but stored with a point, and the date is stored year
    // first.
    const QStringList stored{"Кеды", "A'1", "1250.5", "3", "40-42", "Обувь-Опт", "2016-03-05"};
    EXPECT_EQ(FileRows(kReceiptsTable), std::vector<QStringList>({stored, stored}));
    EXPECT_TRUE(FileRows(kSalesTable).empty());
    EXPECT_EQ(w.grid->model()->rowCount(), 2);
    EXPECT_EQ(w.goods->Text(), "Кеды");
    EXPECT_EQ(w.price->Text(), "1250,5");
    EXPECT_EQ(w.supplier->Text(), "Обувь-Опт");
    EXPECT_EQ(w.entryDate->Date(), Day(2016, 3, 5));
}

TEST_P(RecordingTest, ASaleEmptiesTheEntryGroupAndPutsItsPickerOnToday) {
    const JournalWindow w = Sales();
    Show(w);
    Type(w.goods, "Туфли");
    Type(w.article, "B 2");
    Type(w.price, "300");
    Type(w.quantity, "2");
    Type(w.size, "38");
    w.entryDate->SetDate(Day(2016, 3, 7));
    // Typed into the search group, to show below that a sale empties the entry group alone.
    Type(w.searchGoods, "Кеды");

    Click(w.add);

    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(FileRows(kSalesTable),
              std::vector<QStringList>({{"Туфли", "B 2", "300", "2", "38", "2016-03-07"}}));
    for (TComboBox* box : {w.goods, w.article}) {
        EXPECT_EQ(box->Text(), "") << box->objectName().toStdString();
        EXPECT_FALSE(box->Items().isEmpty()) << "the lists stay";
    }
    for (TLabeledEdit* edit : {w.price, w.quantity, w.size}) EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(w.entryDate->Date(), Today());
    EXPECT_EQ(w.searchGoods->Text(), "Кеды");
    EXPECT_EQ(w.grid->model()->rowCount(), 1);
}

TEST_P(RecordingTest, AFailedRecordingShowsErrorStoresNothingAndResetsNothing) {
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        Recorder().shown.clear();
        Show(w);
        Type(w.goods, "Кеды");
        Type(w.article, "A'1");
        Type(w.price, "100");
        Type(w.quantity, "много");
        Type(w.size, "40");
        w.entryDate->SetDate(Day(2016, 3, 5));

        Click(w.add);

        ExpectShortMessages("Error", 1);
        // Goods, article and price were valid, so this also rules out a row stored in part.
        EXPECT_TRUE(FileRows(w.tableName).empty());
        EXPECT_EQ(w.goods->Text(), "Кеды");
        EXPECT_EQ(w.quantity->Text(), "много");
        EXPECT_EQ(w.size->Text(), "40");
        EXPECT_EQ(w.entryDate->Date(), Day(2016, 3, 5));
        // Back in browse, so no half-filled new row stays open to be posted by a later move.
        EXPECT_EQ(w.table->State(), TDataSetState::dsBrowse);

        // Mended, the same entries record one row: nothing of the failed attempt is left over.
        Type(w.quantity, "4");
        Click(w.add);
        // Still the one message from the failed attempt; the list was not cleared in between, so
        // the second click added none.
        EXPECT_EQ(Recorder().shown.size(), 1u);
        ASSERT_EQ(FileRows(w.tableName).size(), 1u);
        // Only the first four columns, which both tables share; after them receipts also have a
        // supplier.
        EXPECT_EQ(FileRows(w.tableName)[0].mid(0, 4), QStringList({"Кеды", "A'1", "100", "4"}));
    }
}

TEST_P(RecordingTest, AnEditedCellIsWrittenWhenTheGridMovesToAnotherRow) {
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        Show(w);
        for (const char* goods : {"Кеды", "Туфли", "Сапоги"}) {
            Type(w.goods, goods);
            Type(w.quantity, "1");
            Click(w.add);
        }
        ASSERT_TRUE(Recorder().shown.empty());

        TDBGrid* grid = w.grid;
        const int goodsColumn = w.table->FieldByName(kGoodsColumn)->Index();
        const QModelIndex cell = grid->model()->index(0, goodsColumn);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        // Qt item views make a cell editor a child of the viewport, so it is looked for there.
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        for (QChar c : QStringLiteral("Кроссовки")) {  // typed, as the user does
            // A line edit inserts the event's text, not its key code, so Key_A serves for any
            // Cyrillic letter.
            QTest::sendKeyEvent(QTest::Press, editor, Qt::Key_A, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, editor, Qt::Key_A, QString(c), Qt::NoModifier);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets anything Return has queued finish first; otherwise the check below could pass only
        // because the edit had not yet reached the table.
        QCoreApplication::processEvents();
        EXPECT_EQ(FileRows(w.tableName)[0][0], "Кеды") << "not written before the row is left";

        // Going from row 0 to row 2 is what posts the edit; no button is pressed.
        grid->setCurrentIndex(grid->model()->index(2, goodsColumn));
        EXPECT_EQ(FileRows(w.tableName)[0][0], "Кроссовки");
        EXPECT_EQ(w.table->State(), TDataSetState::dsBrowse);
        EXPECT_TRUE(Recorder().shown.empty());
    }
}

TEST_P(RecordingTest, TheNavigatorDeletesTheCurrentRowOnlyWhenTheUserAgrees) {
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        Recorder().shown.clear();
        Show(w);
        for (const char* goods : {"Кеды", "Туфли"}) {
            Type(w.goods, goods);
            Type(w.quantity, "1");
            Click(w.add);
        }
        // Makes "Кеды" the current row, so that "Туфли" being left at the end proves the right one
        // was deleted.
        w.table->First();
        QToolButton* remove = NavigatorButton(w.navigator, "Удалить запись");
        ASSERT_NE(remove, nullptr);

        // Has to be set before the click, and again for the second window, as the first leaves it
        // on Ok.
        Recorder().answer = DialogResult::Cancel;
        Click(remove);
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(Recorder().shown[0].text, "Удалить запись?");
        EXPECT_EQ(Recorder().shown[0].buttons, DialogButtons::OkCancel);
        EXPECT_EQ(FileRows(w.tableName).size(), 2u);

        Recorder().answer = DialogResult::Ok;
        Click(remove);
        // Two questions, one for each click, and no error message among them.
        EXPECT_EQ(Recorder().shown.size(), 2u);
        ASSERT_EQ(FileRows(w.tableName).size(), 1u);
        EXPECT_EQ(FileRows(w.tableName)[0][0], "Туфли");
        EXPECT_EQ(w.grid->model()->rowCount(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordingTest, kJournalKinds, JournalKindName);

}  // namespace
