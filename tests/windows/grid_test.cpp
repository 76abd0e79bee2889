// The journal windows' grids as the user sees them.

#include "journal/journal_fixture.h"
#include "windows_fixture.h"

namespace {

class JournalGridTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateFixtureJournal(Path(kJournalFileName));
        WriteAllLists();
        CreateWindows();
        Recorder().shown.clear();
    }
};

// Numbers line up on their last digit, in the table and in a search result alike; texts and dates
// stay on the left.
TEST_F(JournalGridTest, NumericColumnsAreRightAlignedAndTheOthersLeft) {
    const QStringList right{kKeyColumn, kPriceColumn, kQuantityColumn};
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        Show(w);
        for (const bool search : {false, true}) {
            SCOPED_TRACE(w.name.toStdString() + (search ? ", search result" : ", table"));
            if (search) {
                Type(w.searchGoods, kShoes);
                Click(w.searchWithoutDate);
            }
            const QAbstractItemModel* model = w.grid->model();
            ASSERT_GT(model->rowCount(), 0);
            ASSERT_EQ(model->columnCount(), w.table->FieldCount());
            for (int c = 0; c < model->columnCount(); ++c) {
                const QString title = model->headerData(c, Qt::Horizontal).toString();
                SCOPED_TRACE(title.toStdString());
                const auto alignment = model->data(model->index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
                EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask,
                          right.contains(title) ? Qt::AlignRight : Qt::AlignLeft);
            }
        }
        Click(w.clear);
    }
}

}  // namespace
