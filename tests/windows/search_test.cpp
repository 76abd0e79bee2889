#include "journal/journal_fixture.h"
#include "windows_fixture.h"

namespace {

class SearchTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateFixtureJournal(Path(kJournalFileName));
        WriteAllLists();
        CreateWindows();
        ASSERT_TRUE(Recorder().shown.empty());
    }

    // The goods column of the rows the grid shows.
    static QStringList GridGoods(const JournalWindow& w) {
        const QAbstractItemModel* model = w.grid->model();
        int column = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == kGoodsColumn) column = c;
        QStringList goods;
        for (int r = 0; r < model->rowCount(); ++r) goods << model->data(model->index(r, column)).toString();
        return goods;
    }
};

TEST_F(SearchTest, SearchesShowTheirRowsAndClearingReturnsToTheTableResettingOnlyTheSearchInputs) {
    const struct {
        JournalWindow w;
        int tableRows, withoutDate, withDate;  // the fixture's rows of Кеды / A'1, and on 8 March
    } cases[] = {{Receipts(), 5, 2, 1}, {Sales(), 6, 3, 1}};
    for (const auto& c : cases) {
        const JournalWindow& w = c.w;
        SCOPED_TRACE(w.name.toStdString());
        Show(w);
        Type(w.goods, "Туфли");
        Type(w.price, "99");
        w.entryDate->SetDate(Day(2016, 3, 1));
        if (w.supplier) Type(w.supplier, "ИП Иванов");

        Type(w.searchGoods, kShoes);
        Type(w.searchArticle, kApostrophe);
        w.searchDate->SetDate(Day(2016, 3, 8));
        Click(w.searchWithDate);
        EXPECT_EQ(w.grid->DataSource(), w.querySource);
        EXPECT_EQ(GridGoods(w), QStringList(c.withDate, kShoes));

        Click(w.searchWithoutDate);
        EXPECT_EQ(w.grid->DataSource(), w.querySource);
        EXPECT_EQ(GridGoods(w), QStringList(c.withoutDate, kShoes));

        // The navigator goes on working on the table behind the search result.
        EXPECT_EQ(w.navigator->DataSource(), w.tableSource);
        Click(NavigatorButton(w.navigator, "Последняя запись"));
        EXPECT_EQ(w.table->RecNo(), c.tableRows - 1);
        EXPECT_EQ(w.grid->model()->rowCount(), c.withoutDate);

        // Closing only hides the window; shown again it holds what it held.
        w.form->close();
        EXPECT_FALSE(w.form->Visible());
        Show(w);
        EXPECT_EQ(w.grid->DataSource(), w.querySource);
        EXPECT_EQ(w.searchGoods->Text(), kShoes);

        Click(w.clear);
        EXPECT_EQ(w.grid->DataSource(), w.tableSource);
        EXPECT_EQ(w.grid->model()->rowCount(), c.tableRows);
        EXPECT_EQ(w.searchGoods->Text(), "");
        EXPECT_EQ(w.searchArticle->Text(), "");
        EXPECT_EQ(w.searchDate->Date(), Today());
        EXPECT_FALSE(w.searchGoods->Items().isEmpty());
        EXPECT_EQ(w.goods->Text(), "Туфли");
        EXPECT_EQ(w.price->Text(), "99");
        EXPECT_EQ(w.entryDate->Date(), Day(2016, 3, 1));
        if (w.supplier) {
            EXPECT_EQ(w.supplier->Text(), "ИП Иванов");
        }
        EXPECT_TRUE(w.query->Active()) << "the last result stays in the query";
        EXPECT_TRUE(Recorder().shown.empty());
    }
}

TEST_F(SearchTest, ASearchWithoutDateAndWithoutFiltersIsAnErrorAndLeavesTheGridEmpty) {
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        Recorder().shown.clear();
        Show(w);
        Click(w.searchWithoutDate);
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
        EXPECT_EQ(Recorder().shown[0].caption, kAppTitle);
        EXPECT_EQ(w.grid->DataSource(), w.querySource);
        EXPECT_EQ(w.grid->model()->rowCount(), 0);

        // With the date alone every movement of that day is found.
        w.searchDate->SetDate(Day(2016, 3, 5));
        Click(w.searchWithDate);
        EXPECT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(w.grid->model()->rowCount(), w.tableName == kReceiptsTable ? 2 : 1);
    }
}

TEST_F(SearchTest, ARecordingDuringASearchIsStoredWhileTheGridKeepsTheResult) {
    const JournalWindow w = Sales();
    Show(w);
    Type(w.searchGoods, kPunctuated);
    Click(w.searchWithoutDate);
    ASSERT_EQ(GridGoods(w), QStringList{kPunctuated});

    Type(w.goods, kPunctuated);
    Type(w.quantity, "1");
    Click(w.add);
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(FileRows(kSalesTable).size(), 7u);
    EXPECT_EQ(GridGoods(w), QStringList{kPunctuated});

    Click(w.clear);
    EXPECT_EQ(w.grid->model()->rowCount(), 7);
}

}  // namespace
