// The journal windows beside another program that writes the journal and holds its lock, and
// beside a journal that appears only after start-up.

#include "data/journalconnection.h"
#include "data/lock_holder.h"
#include "windows_fixture.h"

namespace {

class OtherProgramsTest : public WindowsTest {
protected:
    void TearDown() override {
        SetJournalLockTimeout(2000);
        WindowsTest::TearDown();
    }
    // Rows written by another program: goods "их 1" … "их n".
    void OtherProgramAdds(const QString& table, int rows) {
        OtherProgram(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                           "INSERT INTO \"%1\" (\"Товар\", \"Количество\", \"Дата\") "
                           "SELECT 'их ' || i, 1, '2016-03-08 10:00:00' FROM n")
                .arg(table)
                .arg(rows));
    }
    static void Hide(const JournalWindow& w) { w.form->SetVisible(false); }
    // What the grid shows once it has been through every row: rows another program deleted drop out
    // as their pages are read, and the grid hears of it after the read. The model tells its rows in
    // pieces, each fetched as a view scrolled down to it.
    static QStringList GridColumn(const JournalWindow& w, const QString& column) {
        const int c = w.table->FieldByName(column)->Index();
        QStringList values;
        for (int pass = 0; pass < 2; ++pass) {
            while (w.grid->model()->canFetchMore({})) w.grid->model()->fetchMore({});
            values.clear();
            for (int row = 0; row < w.grid->model()->rowCount(); ++row)
                values << w.grid->model()->index(row, c).data().toString();
            QCoreApplication::processEvents();
        }
        return values;
    }
};

// The same beside another till on a server journal.
class OtherProgramsOnEachJournal : public OtherProgramsTest, public ::testing::WithParamInterface<JournalKind> {
protected:
    void SetUp() override {
        OtherProgramsTest::SetUp();
        if (GetParam() == JournalKind::Server) {
            REQUIRE_TEST_SERVER();
            UseServerJournal();
        }
    }
    void TearDown() override {
        LeaveServerJournal();
        OtherProgramsTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Kinds, OtherProgramsOnEachJournal, kJournalKinds, JournalKindName);

}  // namespace

TEST_F(OtherProgramsTest, ATableClosedAtStartUpOpensAtItsNextUse) {
    WriteAllLists();
    CreateWindows();
    ASSERT_EQ(Recorder().shown.size(), 2u);
    CreateJournal(Path(kJournalFileName));
    OtherProgramAdds(kReceiptsTable, 3);
    OtherProgramAdds(kSalesTable, 2);
    Recorder().shown.clear();

    // The receipts window: by being shown.
    const JournalWindow receipts = Receipts();
    Show(receipts);
    EXPECT_TRUE(receipts.table->Active());
    EXPECT_EQ(GridColumn(receipts, kGoodsColumn), QStringList({"их 1", "их 2", "их 3"}));
    EXPECT_EQ(GridColumn(receipts, kDateColumn), QStringList({"08.03.2016", "08.03.2016", "08.03.2016"}));

    // The sales window, already shown while the journal was missing: by ↻, then by a recording.
    QFile::rename(Path(kJournalFileName), Path("away.mdb"));
    const JournalWindow sales = Sales();
    Show(sales);
    // Silent: start-up told it, ↻ and a recording tell it again.
    ASSERT_EQ(Recorder().shown.size(), 0u);
    QFile::rename(Path("away.mdb"), Path(kJournalFileName));
    QToolButton* refresh = NavigatorButton(sales.navigator, "Обновить данные");
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(refresh->isEnabled());
    Click(refresh);
    EXPECT_TRUE(sales.table->Active());
    EXPECT_EQ(sales.grid->model()->rowCount(), 2);
    EXPECT_EQ(Recorder().shown.size(), 0u);

    sales.table->Close();  // as if it had never opened: a recording finds it closed for good
    Recorder().shown.clear();
    Type(sales.goods, "Кеды");
    Type(sales.quantity, " 5");
    Click(sales.add);
    ExpectShortMessages("Error", 1);
}

TEST_P(OtherProgramsOnEachJournal, ShowingTheWindowAgainTakesInTheOtherProgramsRowsAndDropsItsDeletions) {
    WriteAllLists();
    MakeFixtureJournal(GetParam(), Path(kJournalFileName), {}, {});
    OtherProgramAdds(kReceiptsTable, 100);
    CreateWindows();
    const JournalWindow w = Receipts();
    Show(w);
    EXPECT_EQ(w.grid->model()->rowCount(), 100);
    Hide(w);
    OtherProgramAdds(kReceiptsTable, 5);
    OtherProgram("DELETE FROM \"приход\" WHERE \"Код\" <= 10");
    Show(w);
    const QStringList goods = GridColumn(w, kGoodsColumn);
    EXPECT_EQ(goods.first(), "их 11");
    EXPECT_EQ(goods.size(), 95);
    EXPECT_EQ(w.grid->model()->rowCount(), 95);
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(OtherProgramsTest, WhileAnotherProgramHoldsTheJournalEachActionWaitsOnceAndSaysSoOnce) {
    SetJournalLockTimeout(300);
    WriteAllLists();
    CreateJournal(Path(kJournalFileName));
    OtherProgramAdds(kSalesTable, 500);
    CreateWindows();
    const JournalWindow w = Sales();
    Show(w);
    for (const char* hold :
         {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE; DELETE FROM \"продажа\" WHERE \"Код\" = 1"}) {
        SCOPED_TRACE(hold);
        LockHolder other(Path(kJournalFileName), hold);
        ASSERT_TRUE(other.Held());

        Recorder().shown.clear();
        SetJournalLockTimeout(300);
        int waits = JournalLockWaits();
        Type(w.goods, "Кеды");
        Type(w.quantity, "1");
        Click(w.add);
        QCoreApplication::processEvents();
        ExpectShortMessages("Error", 1);
        EXPECT_EQ(JournalLockWaits() - waits, 1);
        EXPECT_EQ(w.table->RecordCount(), 500);

        Recorder().shown.clear();
        SetJournalLockTimeout(300);
        waits = JournalLockWaits();
        Type(w.searchGoods, "их 7");
        Click(w.searchWithoutDate);
        QCoreApplication::processEvents();
        const bool exclusive = QString(hold).contains("EXCLUSIVE");
        if (exclusive) {
            ASSERT_EQ(Recorder().shown.size(), 1u);
            EXPECT_TRUE(Recorder().shown[0].text.contains("заблокирован другой программой"))
                << Recorder().shown[0].text.toStdString();
            EXPECT_EQ(JournalLockWaits() - waits, 1);
        } else {
            EXPECT_TRUE(Recorder().shown.empty());  // a write lock lets reads through
            EXPECT_EQ(w.grid->model()->rowCount(), 1);
        }
        Click(w.clear);
        other.Release(true);
    }
    // Once it is done, the next refresh shows what it did.
    Recorder().shown.clear();
    Click(NavigatorButton(w.navigator, "Обновить данные"));
    EXPECT_EQ(GridColumn(w, kGoodsColumn).size(), 499);
    EXPECT_TRUE(Recorder().shown.empty());
}
