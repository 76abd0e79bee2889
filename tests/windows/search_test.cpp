#include <QLineEdit>

#include "data/dataset.h"
#include "journal/journal_fixture.h"
#include "ui/dbnavigator.h"
#include "windows_fixture.h"

namespace {

// The shop at start-up on each kind of journal.
class SearchTest : public WindowsTest, public ::testing::WithParamInterface<JournalKind> {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        if (GetParam() == JournalKind::Server) {
            REQUIRE_TEST_SERVER();
            UseServerJournal();
        }
        MakeFixtureJournal(GetParam(), Path(kJournalFileName));
        WriteAllLists();
        CreateWindows();
        ASSERT_TRUE(Recorder().shown.empty());
    }
    void TearDown() override {
        LeaveServerJournal();
        WindowsTest::TearDown();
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

TEST_P(SearchTest, SearchesShowTheirRowsAndClearingReturnsToTheTableResettingOnlyTheSearchInputs) {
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

TEST_P(SearchTest, ASearchWithoutDateAndWithoutFiltersIsAnErrorAndLeavesTheGridEmpty) {
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        Recorder().shown.clear();
        Show(w);
        Click(w.searchWithoutDate);
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
        EXPECT_EQ(Recorder().shown[0].caption, kAppTitle);
        // The shop's words: what was left out, and no word of queries or SQL.
        const QString text = Recorder().shown[0].text;
        EXPECT_TRUE(text.contains("товар") && text.contains("артикул")) << text.toStdString();
        EXPECT_FALSE(text.contains("SQL") || text.contains("Запрос")) << text.toStdString();
        EXPECT_EQ(w.grid->DataSource(), w.querySource);
        EXPECT_EQ(w.grid->model()->rowCount(), 0);

        // With the date alone every movement of that day is found.
        w.searchDate->SetDate(Day(2016, 3, 5));
        Click(w.searchWithDate);
        EXPECT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(w.grid->model()->rowCount(), w.tableName == kReceiptsTable ? 2 : 1);
    }
}

TEST_P(SearchTest, ARecordingDuringASearchIsStoredWhileTheGridKeepsTheResult) {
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

// Which of the navigator's buttons are enabled, in their order on the bar: 1 for enabled.
QString EnabledButtons(const TDBNavigator* navigator) {
    QString marks;
    for (const char* name : {"Первая запись", "Предыдущая запись", "Следующая запись", "Последняя запись",
                             "Вставить запись", "Удалить запись", "Изменить запись", "Сохранить изменения",
                             "Отменить изменения", "Обновить данные"})
        marks += NavigatorButton(navigator, name)->isEnabled() ? '1' : '0';
    return marks;
}

// The user sees the search result; the navigator's table row is another one. Nothing may change
// that row unseen: not "−" (which deleted it after "Удалить запись?"), not "+" or "▲", and the
// result itself takes no edit and no Ctrl+Del.
TEST_P(SearchTest, WhileTheGridShowsASearchResultNoRowOfTheTableIsChangedUnseen) {
    const struct {
        const char* name;
        QString goods;  // the search goods filter; "нет такого" finds nothing
        int found;
    } cases[] = {{"a result", kPunctuated, 1}, {"an empty result", "нет такого", 0}};
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(w.name.toStdString() + ", " + c.name);
            Show(w);
            const std::vector<QStringList> stored = FileRows(w.tableName);
            const QString onTable = EnabledButtons(w.navigator);
            EXPECT_EQ(onTable.mid(4, 3), "111") << "insert, delete and edit on the table";
            EXPECT_EQ(w.grid->viewport()->backgroundRole(), QPalette::Base);

            Type(w.searchGoods, c.goods);
            Click(w.searchWithoutDate);
            ASSERT_EQ(w.grid->model()->rowCount(), c.found);
            EXPECT_EQ(EnabledButtons(w.navigator).mid(4, 5), "00000")
                << "insert, delete, edit; post and cancel have no row to settle";
            EXPECT_TRUE(NavigatorButton(w.navigator, "Обновить данные")->isEnabled());
            for (const char* button : {"Удалить запись", "Вставить запись", "Изменить запись"})
                Click(NavigatorButton(w.navigator, button));
            w.grid->setFocus();
            QTest::keyClick(w.grid, Qt::Key_Delete, Qt::ControlModifier);
            QTest::keyClick(w.grid, Qt::Key_Insert);
            if (c.found > 0) {
                // The result looks and acts read-only: no editor opens on a double click or a key.
                EXPECT_EQ(w.grid->viewport()->backgroundRole(), QPalette::Window);
                const QRect cell = w.grid->visualRect(w.grid->model()->index(0, 1));
                QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::keyClick(w.grid, Qt::Key_X);
                EXPECT_EQ(w.grid->findChild<QLineEdit*>(), nullptr);
            }
            EXPECT_TRUE(Recorder().shown.empty()) << "not even the question «Удалить запись?»";
            EXPECT_EQ(w.table->State(), TDataSetState::dsBrowse);
            EXPECT_EQ(FileRows(w.tableName), stored);

            Click(w.clear);
            EXPECT_EQ(EnabledButtons(w.navigator), onTable);
            EXPECT_EQ(w.grid->viewport()->backgroundRole(), QPalette::Base);
        }
    }
}

// A row of the table left in edit when the search began can still be posted or cancelled.
TEST_P(SearchTest, ARowLeftInEditBeforeASearchIsStillSettledByPostAndCancel) {
    for (const bool post : {true, false}) {
        SCOPED_TRACE(post ? "post" : "cancel");
        const JournalWindow w = Sales();
        Show(w);
        w.table->Last();
        w.table->FieldByName(kQuantityColumn)->SetAsString(post ? "77" : "88");
        Type(w.searchGoods, kPunctuated);
        Click(w.searchWithoutDate);
        EXPECT_EQ(EnabledButtons(w.navigator).mid(4, 5), "00011");
        Click(NavigatorButton(w.navigator, post ? "Сохранить изменения" : "Отменить изменения"));
        EXPECT_EQ(w.table->State(), TDataSetState::dsBrowse);
        // The posted 77 is stored; the cancelled 88 never reaches the file.
        EXPECT_EQ(FileRows(kSalesTable).back()[3], "77");
        EXPECT_TRUE(Recorder().shown.empty());
        Click(w.clear);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SearchTest, kJournalKinds, JournalKindName);

}  // namespace
