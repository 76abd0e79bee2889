/*
 * Fills journals in the test's temporary folder with FillJournal and reads them back to judge what
 * was written. Rows opens a table through TADOTable and turns each record into one text, so a
 * whole table can be counted, compared with another or split into cells again. The check of column
 * kinds goes past those display texts and asks the engine how each value is stored. The remaining
 * cases compare two fills of one seed, a second fill on top of a first, and a file that is no
 * journal.
 */
#include <QFile>
#include <set>

#include "app/connectionstrings.h"
#include "app/journalcheck.h"
#include "app/journalfill.h"
#include "app/journalschema.h"
#include "common/testing.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "rtl/exceptions.h"

namespace {

class FillTest : public TempDirTest {
protected:
    // Every row of `table` as display texts, in order.
    QStringList Rows(const QString& path, const QString& table) {
        TADOTable t;
        t.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1").arg(path));
        t.SetTableName(table);
        t.Open();
        QStringList rows;
        for (int r = 0; r < t.RecordCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t.FieldCount(); ++c) cells << t.DisplayText(r, c);
            // The first test splits rows at this same sign, so a generated text holding '|' would
            // shift the cells after it.
            rows << cells.join(u'|');
        }
        return rows;
    }
};

TEST_F(FillTest, CreatesAJournalWithTheCountsAskedAndEveryColumnFilled) {
    FillJournal(Path("j.mdb"), 300, 200);
    const QStringList receipts = Rows(Path("j.mdb"), kReceiptsTable);
    const QStringList sales = Rows(Path("j.mdb"), kSalesTable);
    ASSERT_EQ(receipts.size(), 300);
    ASSERT_EQ(sales.size(), 200);
    std::set<QString> goods;
    for (const QString& row : receipts + sales) {
        const QStringList cells = row.split(u'|');
        for (const QString& cell : cells) EXPECT_FALSE(cell.isEmpty()) << row.toStdString();
        // Cell 0 is the key, so the goods name is cell 1.
        goods.insert(cells[1]);
    }
    // Many goods, some of them again and again, as in a shop.
    EXPECT_GT(goods.size(), 100u);
    // There are 500 rows in all, so fewer than 500 different names means at least one name came
    // twice.
    EXPECT_LT(goods.size(), 500u);
}

// The generated values are given by position, so each must land in the column of its kind: whole
// quantities, prices as numbers, stored dates, texts elsewhere; and the program's check finds nothing.
TEST_F(FillTest, EveryGeneratedValueStandsInAColumnOfItsKind) {
    FillJournal(Path("j.mdb"), 120, 80);
    // Counts the rows whose stored value breaks the rule of the column's kind; 0 is the good
    // answer. A NULL has the type 'null' and so counts as wrong for the three kinds tested with
    // typeof.
    const auto misplaced = [&](const QString& table, const JournalColumn& column) {
        QString wrong;
        switch (column.kind) {
            case JournalColumnKind::Text:
                wrong = QStringLiteral("typeof(c) <> 'text'");
                break;
            case JournalColumnKind::Number:
                // A NUMERIC column stores 12.0 as the integer 12, so a price may be of either
                // type.
                wrong = QStringLiteral("typeof(c) NOT IN ('real', 'integer')");
                break;
            case JournalColumnKind::Whole:
                wrong = QStringLiteral("typeof(c) <> 'integer'");
                break;
            case JournalColumnKind::Date:
                // GLOB must match the whole text, so a time of day after the day counts as wrong
                // too.
                wrong = QStringLiteral("NOT c GLOB '[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]'");
                break;
        }
        TADOQuery query;
        query.SetConnectionString(JournalConnectionString(Path("j.mdb")));
        // The inner SELECT names the column c, which lets one condition serve every column.
        query.SQL()->Add(QStringLiteral("SELECT count(*) FROM (SELECT \"%1\" AS c FROM \"%2\") WHERE %3")
                             .arg(column.name, table, wrong));
        query.Open();
        return query.Fields(0)->AsInteger();
    };
    for (const QString& table : {kReceiptsTable, kSalesTable})
        for (const JournalColumn& column : JournalColumns(table))
            EXPECT_EQ(misplaced(table, column), 0)
                << table.toStdString() << ", " << column.name.toStdString();
    const JournalCheckReport report = CheckJournal(Path("j.mdb"));
    EXPECT_TRUE(report.Sound()) << report.lines.join(u'\n').toStdString();
}

TEST_F(FillTest, TheSameSeedGivesTheSameRowsAndAnotherSeedOthers) {
    FillJournal(Path("a.mdb"), 50, 50);
    FillJournal(Path("b.mdb"), 50, 50);
    FillJournal(Path("c.mdb"), 50, 50, kFillSeed + 1);
    for (const QString& table : {kReceiptsTable, kSalesTable}) {
        EXPECT_EQ(Rows(Path("a.mdb"), table), Rows(Path("b.mdb"), table));
        EXPECT_NE(Rows(Path("a.mdb"), table), Rows(Path("c.mdb"), table));
    }
}

TEST_F(FillTest, AppendsToAnExistingJournalAndKeepsItsRows) {
    // No sales are asked for here, so the 7 found at the end all come from the second fill.
    FillJournal(Path("j.mdb"), 10, 0);
    const QStringList before = Rows(Path("j.mdb"), kReceiptsTable);
    FillJournal(Path("j.mdb"), 5, 7, 99);
    const QStringList after = Rows(Path("j.mdb"), kReceiptsTable);
    ASSERT_EQ(after.size(), 15);
    EXPECT_EQ(after.mid(0, 10), before);
    EXPECT_EQ(Rows(Path("j.mdb"), kSalesTable).size(), 7);
}

TEST_F(FillTest, AFileThatIsNoJournalIsRefusedAndLeftAsItWas) {
    WriteBytes("notes.mdb", "not a journal at all, just text that is long enough to look like a file");
    // The whole content is kept, so a change that leaves the size alone would show as well.
    const QByteArray before = ReadBytes("notes.mdb");
    EXPECT_THROW(FillJournal(Path("notes.mdb"), 3, 3), Exception);
    EXPECT_EQ(ReadBytes("notes.mdb"), before);
}

}  // namespace
