/*
 * Records movements through RecordMovement into a fresh journal and checks both ends of the work:
 * the rows read back with StoredRows and the boxes caught by Recorder(). A recording that succeeds
 * shows no box; one that fails shows a single "Error" box. RecordingTest prepares the empty
 * journal and the shared checks, and RecordingOnEachJournal repeats its tests for the journal
 * kinds. Recorder() gathers boxes over a whole test, so it is cleared between recordings whose
 * boxes are counted apart.
 */
#include <QFile>
#include <functional>
#include <stdexcept>

#include "app/connectionstrings.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/messages.h"
#include "common/testing.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "journal_test_util.h"

namespace {

// The pairs exactly as the receipts window passes them.
ColumnTexts Receipt(const QString& quantity = QStringLiteral("5")) {
    // The apostrophe in A'1 would end a string literal if the value were pasted into SQL as it
    // stands, so reading it back unchanged matters. Numbers and the date are passed as texts too.
    return {{kGoodsColumn, QStringLiteral("Кеды")},         {kArticleColumn, QStringLiteral("A'1")},
            {kPriceColumn, QStringLiteral("120")},          {kQuantityColumn, quantity},
            {kReceiptSizesColumn, QStringLiteral("40-42")}, {kSupplierColumn, QStringLiteral("Обувь-Опт")},
            {kDateColumn, QStringLiteral("05.03.2016")}};
}

// The pairs exactly as the sales window passes them.
ColumnTexts Sale() {
    // The article ends in a blank that must survive storing, as the row is compared text for text.
    // A sale has no supplier, and its size goes under kSaleSizeColumn.
    return {{kGoodsColumn, QStringLiteral("Туфли")}, {kArticleColumn, QStringLiteral("B 2 ")},
            {kPriceColumn, QStringLiteral("300")},   {kQuantityColumn, QStringLiteral("2")},
            {kSaleSizeColumn, QStringLiteral("38")}, {kDateColumn, QStringLiteral("07.03.2016")}};
}

// Drops the column names but keeps the order of the pairs, so comparing the result with a stored
// row checks the column order as well as the values.
QStringList Texts(const ColumnTexts& pairs) {
    QStringList texts;
    for (const auto& pair : pairs) texts << pair.second;
    return texts;
}

// On an empty journal file; the tests of RecordingOnEachJournal run on a server journal too.
class RecordingTest : public JournalKindTestBase {
protected:
    void SetUp() override {
        JournalKindTestBase::SetUp();
        // A skip in the base set-up returns only from that function; without this check a journal
        // would still be built for a skipped test.
        if (IsSkipped()) return;
        // No rows to begin with, which lets the tests compare whole tables and absolute counts.
        MakeFixtureJournal(Kind(), Path(kJournalFileName), {}, {});
    }

    // A window's table: its own connection, opened as the window's creation opens it.
    static std::unique_ptr<TADOTable> OpenTable(const QString& name) {
        auto table = std::make_unique<TADOTable>();
        table->SetConnectionString(CurrentJournalString());
        table->SetTableName(name);
        table->Open();
        return table;
    }

    void ExpectOneError() {
        // Guards the [0] below when no box was shown. A failed ASSERT leaves only this helper, and
        // the calling test goes on.
        ASSERT_EQ(Recorder().shown.size(), 1u);
        const DialogRequest& box = Recorder().shown[0];
        EXPECT_EQ(box.text, "Error");
        EXPECT_EQ(box.caption, kAppTitle);
        EXPECT_EQ(box.icon, DialogIcon::None);
        EXPECT_EQ(box.buttons, DialogButtons::Ok);
        EXPECT_TRUE(box.centred);
    }
};

class RecordingOnEachJournal : public RecordingTest, public ::testing::WithParamInterface<JournalKind> {
protected:
    // The inherited SetUp asks Kind() which journal to build, so this override is what moves the
    // whole test to the kind of its parameter.
    JournalKind Kind() const override { return GetParam(); }
};

TEST_P(RecordingOnEachJournal, EachWindowsColumnsReachTheJournalInItsOrder) {
    auto receipts = OpenTable(kReceiptsTable);
    auto sales = OpenTable(kSalesTable);
    int afterSuccessCalls = 0;
    // -1 cannot be a row count: it tells a callback that never ran from one that ran before the
    // row was stored, which would leave 0.
    int rowsSeenAfterSuccess = -1;

    RecordMovement(receipts.get(), Receipt());
    RecordMovement(sales.get(), Sale(), [&] {
        ++afterSuccessCalls;
        rowsSeenAfterSuccess = static_cast<int>(StoredRows(kSalesTable).size());
    });

    EXPECT_TRUE(Recorder().shown.empty());
    // The expected list holds one row, so an extra row fails here just as a swapped column or an
    // altered text does.
    EXPECT_EQ(StoredRows(kReceiptsTable), std::vector<QStringList>{Texts(Receipt())});
    EXPECT_EQ(StoredRows(kSalesTable), std::vector<QStringList>{Texts(Sale())});
    // The reset runs once, after the row is stored.
    EXPECT_EQ(afterSuccessCalls, 1);
    EXPECT_EQ(rowsSeenAfterSuccess, 1);
    for (TADOTable* table : {receipts.get(), sales.get()}) {
        EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(table->RecordCount(), 1);
    }
}

// "abc" is no quantity, so the recording must fail as a whole: one box, no stored row, no
// callback, and a table back in browse state.
TEST_P(RecordingOnEachJournal, BadQuantityFailsOnceAndLeavesNoRowBehind) {
    auto receipts = OpenTable(kReceiptsTable);
    bool afterSuccessRan = false;

    RecordMovement(receipts.get(), Receipt(QStringLiteral("abc")), [&] { afterSuccessRan = true; });

    ExpectOneError();
    EXPECT_FALSE(afterSuccessRan);
    EXPECT_TRUE(StoredRows(kReceiptsTable).empty());
    EXPECT_EQ(receipts->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(receipts->RecordCount(), 0);

    // The failed row was discarded, so the next recording writes its own row only.
    Recorder().shown.clear();
    // The same table object is used again on purpose of the check: a row still pending from the
    // failure would turn up beside the one with quantity 7.
    RecordMovement(receipts.get(), Receipt(QStringLiteral("7")));
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(StoredRows(kReceiptsTable), std::vector<QStringList>{Texts(Receipt(QStringLiteral("7")))});
}

TEST_F(RecordingTest, SalesTableWithReceiptsSizeColumnFailsEverySale) {
    // SetUp has already put a journal at this path; it must go before one with the altered schema
    // is created there.
    QFile::remove(Path(kJournalFileName));
    // Renames the size column in the sales table's CREATE statement alone. The quotes belong to
    // the searched text, so a longer name containing the same word is left as it is. The receipts
    // statement is untouched, which is why a receipt can still be recorded at the end.
    QStringList schema = JournalSchema();
    for (QString& statement : schema)
        if (statement.startsWith(QStringLiteral("CREATE TABLE \"%1\"").arg(kSalesTable)))
            statement.replace(QStringLiteral("\"%1\"").arg(kSaleSizeColumn),
                              QStringLiteral("\"%1\"").arg(kReceiptSizesColumn));
    CreateDatabaseFile(Path(kJournalFileName), schema);
    auto receipts = OpenTable(kReceiptsTable);
    auto sales = OpenTable(kSalesTable);
    // replace() does nothing when its text is not found, so this makes sure that the altered
    // column is really there.
    ASSERT_NE(sales->FindField(kReceiptSizesColumn), nullptr);

    RecordMovement(sales.get(), Sale());
    ExpectOneError();
    Recorder().shown.clear();
    // The second attempt must fail just like the first, showing that a failed sale leaves nothing
    // behind that changes the next one.
    RecordMovement(sales.get(), Sale());
    ExpectOneError();
    EXPECT_TRUE(StoredRows(kSalesTable).empty());
    EXPECT_EQ(sales->State(), TDataSetState::dsBrowse);

    Recorder().shown.clear();
    RecordMovement(receipts.get(), Receipt());
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(StoredRows(kReceiptsTable).size(), 1u);
}

TEST_F(RecordingTest, TableThatNeverOpenedFails) {
    struct Case {
        const char* name;
        bool fileMissing;
    };
    for (const Case& c : {Case{"not opened", false}, Case{"open failed: no db.mdb", true}}) {
        SCOPED_TRACE(c.name);
        Recorder().shown.clear();
        // Nothing puts the file back, so this case has to be the last one.
        if (c.fileMissing) QFile::remove(Path(kJournalFileName));
        TADOTable table;
        table.SetConnectionString(kConnectionString);
        table.SetTableName(kReceiptsTable);
        if (c.fileMissing) {
            EXPECT_THROW(table.Open(), EDatabaseError);
        }
        ASSERT_FALSE(table.Active());

        // RecordMovement does not open the table for the caller; it reports the closed table with
        // a box and lets no exception out.
        RecordMovement(&table, Receipt());

        ExpectOneError();
        EXPECT_FALSE(table.Active());
    }
}

// The callbacks throw one exception from the platform's family and one from the standard library.
// Both must be caught inside RecordMovement, since an escaping one would fail the test.
TEST_P(RecordingOnEachJournal, FailureInsideAfterSuccessShowsErrorOnce) {
    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    const std::vector<Case> cases{
        {"platform exception", [] { throw EConvertError(QStringLiteral("дата не читается")); }},
        {"other exception", [] { throw std::runtime_error("reset failed"); }},
    };
    auto sales = OpenTable(kSalesTable);
    // Rows add up over the cases on the one table: 1 is expected after the first, 2 after the
    // second.
    size_t stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder().shown.clear();
        RecordMovement(sales.get(), Sale(), c.fail);
        ExpectOneError();
        // The step after the post failed: the row is stored, the table browses.
        EXPECT_EQ(StoredRows(kSalesTable).size(), ++stored);
        EXPECT_EQ(sales->State(), TDataSetState::dsBrowse);
    }
}

// Equal receipts are separate entries, and nothing merges or refuses the second. The rows compare
// equal because StoredRows gives only the recorded columns, without a key.
TEST_P(RecordingOnEachJournal, ReceiptRecordedTwiceGivesTwoEqualRows) {
    auto receipts = OpenTable(kReceiptsTable);
    RecordMovement(receipts.get(), Receipt());
    RecordMovement(receipts.get(), Receipt());

    EXPECT_TRUE(Recorder().shown.empty());
    const auto rows = StoredRows(kReceiptsTable);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(rows[0], Texts(Receipt()));
    EXPECT_EQ(receipts->RecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordingOnEachJournal, kJournalKinds, JournalKindName);

}  // namespace
