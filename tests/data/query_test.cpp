/*
 * Runs SELECT texts through query components and checks the rows, fields, parameters and error
 * messages they give. In a typical test a separate raw connection writes rows, as another program
 * would; then the parameters are set, the query is opened and its result is read by cell or
 * through the current row. To take a new text or new parameter values a query is closed first and
 * then opened again. The last two tests need no query: one follows the signals of a data source,
 * the other counts the prepared statements a connection keeps.
 */
#include <QSignalSpy>

#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "data/journalconnection.h"
#include "journal_fixture.h"
#include "rtl/dates.h"

namespace {

class QueryTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        CreateJournal();
    }
    // Each call makes a raw connection that is destroyed at the end of the statement, so the
    // change comes from outside the query's own connection.
    void Exec(const QString& sql) { RawJournal(Path("db.mdb")).Exec(sql); }
    // The condition is pasted into the SQL, while the values travel as parameters. COUNT(*) has no
    // alias here, so it is read under the name given to the first unnamed expression.
    int Count(const QString& where, const std::vector<std::pair<QString, QString>>& params) {
        auto q = NewQuery("SELECT COUNT(*) FROM \"приход\" WHERE " + where);
        for (const auto& [name, value] : params) q->Parameters()->ParamByName(name)->SetValue(value);
        q->Open();
        return q->FieldByName(kFirstExpressionColumn)->AsInteger();
    }
};

}  // namespace

TEST_F(QueryTest, ReopeningTheSameTextReadsNewValuesSchemaAndLeavesTheFileFree) {
    Exec("INSERT INTO \"приход\" (\"Товар\", \"Количество\") VALUES ('a', 1), ('b', 2), ('b', 3)");
    auto q = NewQuery("SELECT * FROM \"приход\" WHERE \"Товар\" = :t");
    const auto open = [&](const QString& goods) {
        q->Close();
        q->Parameters()->ParamByName("t")->SetValue(goods);
        q->Open();
    };
    open("b");
    EXPECT_EQ(q->RecordCount(), 2);
    // The same text with another value: getting 1 row after 2 shows that the new value was bound
    // and the earlier rows are gone.
    open("a");
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->FieldByName("Количество")->AsInteger(), 1);

    // Another program writes while the query stays open, then adds a column.
    Exec("INSERT INTO \"приход\" (\"Товар\", \"Количество\") VALUES ('a', 4)");
    // This and the INSERT before it must succeed while q is still active, so an open query may not
    // keep a lock on the file.
    Exec("ALTER TABLE \"приход\" ADD COLUMN \"Примечание\" TEXT DEFAULT 'новый'");
    open("a");
    EXPECT_EQ(q->RecordCount(), 2);
    ASSERT_NE(q->FindField("Примечание"), nullptr);
    EXPECT_EQ(q->FieldByName("Примечание")->AsString(), "новый");
    // Eight columns from before plus the one just added: SELECT * has to be worked out again
    // although the text did not change.
    EXPECT_EQ(q->FieldCount(), 9);
}

TEST_F(QueryTest, TheSameTextAgainTakesNewDeclarationsFixedKindsAndMarkersInAnyCase) {
    Exec("CREATE TABLE t (x INTEGER, y TEXT)");
    Exec("INSERT INTO t VALUES (1, '2016-03-05')");
    auto q = NewQuery("SELECT x, y FROM t WHERE x = :Key");
    const auto open = [&] {
        q->Close();
        // The marker is written :Key and found as KEY. The value is a text, and the numeric
        // affinity of column x makes '1' match the stored 1.
        q->Parameters()->ParamByName("KEY")->SetValue("1");
        q->Open();
    };
    open();
    EXPECT_EQ(q->FieldByName("x")->DataType(), TFieldType::ftInteger);
    EXPECT_EQ(q->FieldByName("y")->DataType(), TFieldType::ftText);

    q->Close();
    // A kind set by hand replaces the one derived from the declaration. It is set while the query
    // is closed and shows at the next open.
    q->SetFieldKind("y", TFieldType::ftDate);
    open();
    EXPECT_EQ(q->FieldByName("y")->DataType(), TFieldType::ftDate);

    // Another program declares the columns anew under the same names.
    Exec("DROP TABLE t");
    Exec("CREATE TABLE t (x DECIMAL, y TEXT)");
    Exec("INSERT INTO t VALUES (1, 'b')");
    open();
    EXPECT_EQ(q->FieldByName("x")->DataType(), TFieldType::ftDecimal);
    // x follows its new declaration, whereas y keeps the kind set by hand, even though the stored
    // 'b' is no date; the row is still counted.
    EXPECT_EQ(q->FieldByName("y")->DataType(), TFieldType::ftDate);
    EXPECT_EQ(q->RecordCount(), 1);
}

// Setting a text makes its parameters anew, even the same text again: each open binds the values
// of the parameters the query has then.
TEST_F(QueryTest, TheSameTextSetAgainBindsItsNewParameters) {
    Exec("INSERT INTO \"приход\" (\"Товар\", \"Количество\") VALUES ('a', 1), ('b', 2), ('b', 3)");
    const QString text = "SELECT SUM(\"Количество\") FROM \"приход\" WHERE \"Товар\" = :t";
    auto q = NewQuery(text);
    const struct {
        const char* goods;
        int sum;
    } cases[] = {{"b", 5}, {"a", 1}, {"b", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goods);
        q->Close();
        // Clearing and adding makes new parameters, so the value has to be set after the text. The
        // sums for b are 2 + 3 = 5, before and after a round with a.
        q->SQL()->Clear();
        q->SQL()->Add(text);
        q->Parameters()->ParamByName("t")->SetValue(c.goods);
        q->Open();
        EXPECT_EQ(q->FieldByName(kFirstExpressionColumn)->AsInteger(), c.sum);
    }
    // A text set again without its parameter's value binds none.
    q->Close();
    q->SQL()->Clear();
    q->SQL()->Add(text);
    q->Open();
    // A parameter without a value acts as NULL, and a comparison with NULL matches no row, so the
    // sum is NULL. A value left from the last round would give 5.
    EXPECT_TRUE(q->FieldByName(kFirstExpressionColumn)->IsNull());
}

TEST_F(QueryTest, UnnamedExpressionsAreExpr1000Onwards) {
    auto q = NewQuery("SELECT SUM(\"Количество\") FROM \"приход\" WHERE \"Товар\" = :t");
    q->Parameters()->ParamByName("t")->SetValue("шапка");
    q->Open();
    ASSERT_EQ(q->FieldCount(), 1);
    EXPECT_EQ(q->Fields(0)->FieldName(), "Expr1000");
    EXPECT_EQ(q->RecordCount(), 1);
    // An aggregate yields one row even when nothing matches, and its SUM is then NULL. AsInteger
    // turns that into 0, so IsNull is what tells it from a real sum of zero.
    EXPECT_EQ(q->FieldByName(kFirstExpressionColumn)->AsInteger(), 0);
    EXPECT_TRUE(q->FieldByName(kFirstExpressionColumn)->IsNull());

    Exec("INSERT INTO \"приход\" (\"Товар\", \"Количество\") VALUES ('шапка', 3), ('шапка', 4), ('шарф', 9)");
    q->Close();
    q->Open();
    // The parameter keeps its value through Close and Open: 3 + 4 for шапка, without the 9 of
    // шарф.
    EXPECT_EQ(q->FieldByName(kFirstExpressionColumn)->AsInteger(), 7);

    auto names = NewQuery(
        "SELECT \"Товар\", COUNT(*), MAX(\"Количество\") AS top, 1 + 1 FROM \"приход\" GROUP BY \"Товар\"");
    names->Open();
    QStringList fields;
    for (int i = 0; i < names->FieldCount(); ++i) fields << names->Fields(i)->FieldName();
    // The numbers count unnamed expressions, not columns: COUNT(*) gets Expr1000, the aliased MAX
    // takes no number, and 1 + 1 gets Expr1001.
    EXPECT_EQ(fields, QStringList({"Товар", "Expr1000", "top", "Expr1001"}));
    EXPECT_EQ(ColumnThroughNavigation(*names, "Expr1000"), QStringList({"2", "1"}));
}

TEST_F(QueryTest, ParameterTextsMatchLiterallyAndChangeNothing) {
    const QStringList texts{"'",  "\"", ";", "--", "' OR '1'='1", "x'); DELETE FROM \"приход\"; --",
                            ":t", "%"};
    // The rows are written as SQL literals, so quotes are doubled: a lone ' is stored from ''''.
    for (const QString& t : texts)
        Exec(QStringLiteral("INSERT INTO \"приход\" (\"Товар\") VALUES ('%1')")
                 .arg(QString(t).replace("'", "''")));
    // Taken after the inserts, so that the comparison at the end shows any write made by the
    // queries themselves.
    const QByteArray before = ReadBytes("db.mdb");
    for (const QString& t : texts) {
        auto q = NewQuery("SELECT \"Товар\" FROM \"приход\" WHERE \"Товар\" = :t");
        q->Parameters()->ParamByName("t")->SetValue(t);
        q->Open();
        // Each text has to find exactly its own row. Pasted into the SQL, ' OR '1'='1 would match
        // all eight rows, and as a pattern % would too.
        EXPECT_EQ(ColumnThroughNavigation(*q, "Товар"), QStringList({t})) << t.toStdString();
    }
    EXPECT_EQ(Count("\"Товар\" = :t", {{"t", "' OR '1'='1"}}), 1);
    EXPECT_EQ(ReadBytes("db.mdb"), before);
}

TEST_F(QueryTest, ParametersComeFromMarkersOutsideQuotesAndComments) {
    auto q = NewQuery("SELECT ':no', \":nor\", [:neither] FROM \"приход\" -- :comment");
    // Add begins a new line, which ends the -- comment; otherwise the whole WHERE would belong to
    // it. The two uses of :a make one parameter, listed where it first occurs.
    q->SQL()->Add("WHERE \"Товар\" = :Товар AND \"Артикул\" = :a /* :b */ AND \"Поставщик\" = :a");
    QStringList names;
    for (int i = 0; i < q->Parameters()->Count(); ++i) names << q->Parameters()->Items(i)->Name();
    EXPECT_EQ(names, QStringList({"Товар", "a"}));
    EXPECT_THROW(q->Parameters()->ParamByName("no"), EDatabaseError);
    q->SQL()->Clear();
    EXPECT_EQ(q->Parameters()->Count(), 0);
}

TEST_F(QueryTest, CastsAndOtherKindsOfMarkerTakeNoParameter) {
    // The double colon of a cast starts no marker and also ends the name before it, so :t::text
    // gives t. The forms ?1, @x and $y are other kinds of SQLite marker, and x$z is a plain name.
    // The text is parsed here but not opened.
    auto q = NewQuery("SELECT \"Цена\"::text, ?1, @x, $y, x$z FROM \"приход\" WHERE \"Товар\" = :t::text");
    ASSERT_EQ(q->Parameters()->Count(), 1);
    EXPECT_EQ(q->Parameters()->Items(0)->Name(), "t");
}

TEST_F(QueryTest, OpenFailuresLeaveTheQueryClosed) {
    struct Case {
        QString sql;
        QString expected;
    };
    // Every case gets a new query, so no state carries over. The last two texts are valid SQL and
    // must be refused for what they would do: change the journal, or run a second command.
    for (const Case& c :
         {Case{"", "Запрос не содержит текста"}, Case{"  \n", "Запрос не содержит текста"},
          Case{"SELEC 1", "syntax error"}, Case{"SELECT * FROM \"склад\"", "нет таблицы «склад»"},
          Case{"SELECT \"Нет такого\" FROM \"приход\"", "нет столбца «Нет такого»"},
          Case{"DELETE FROM \"приход\"", "изменяет журнал"},
          Case{"SELECT 1; DROP TABLE \"приход\"", "больше одной команды"}}) {
        auto q = NewQuery(c.sql);
        try {
            q->Open();
            ADD_FAILURE() << "opened: " << c.sql.toStdString();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(c.expected)) << e.Message().toStdString();
        }
        EXPECT_FALSE(q->Active());
        EXPECT_EQ(q->RecordCount(), 0);
    }
    // The count can be read only while the table exists, so this shows that the DROP after the
    // semicolon did not run.
    EXPECT_EQ(RawJournal(Path("db.mdb")).Scalar("SELECT COUNT(*) FROM \"приход\""), "0");
}

TEST_F(QueryTest, ResultsAreReadOnlyWithTheFirstRowCurrentAndCloseReleasesThem) {
    Exec(
        "INSERT INTO \"приход\" (\"Товар\", \"Цена\", \"Дата\") VALUES ('шапка', 12.5, '2016-03-05'), "
        "('шарф', 3, NULL)");
    auto q = NewQuery("SELECT \"Товар\", \"Цена\", \"Дата\" FROM \"приход\" ORDER BY \"Товар\"");
    q->Open();
    EXPECT_FALSE(q->CanModify());
    // Records are numbered from 0, and opening makes the first one current.
    EXPECT_EQ(q->RecNo(), 0);
    EXPECT_EQ(q->FieldByName("Товар")->AsString(), "шапка");
    // Display texts use a decimal comma and day.month.year order, whereas the stored values are
    // 12.5 and 2016-03-05.
    EXPECT_EQ(q->DisplayText(0, 1), "12,5");
    EXPECT_EQ(q->DisplayText(0, 2), "05.03.2016");
    EXPECT_EQ(q->Fields(2)->DataType(), TFieldType::ftDate);
    EXPECT_THROW(q->Append(), EDatabaseError);
    EXPECT_THROW(q->Edit(), EDatabaseError);
    EXPECT_THROW(q->FieldByName("Товар")->SetAsString("x"), EDatabaseError);
    // The refused calls above must not leave the query in an editing state.
    EXPECT_EQ(q->State(), TDataSetState::dsBrowse);
    q->Close();
    EXPECT_EQ(q->RecordCount(), 0);
    EXPECT_EQ(q->FieldCount(), 0);
}

// Rows read in any order, cell by cell and through the current row, give back every kind of value
// the engine held, also after Refresh re-reads a changed result.
TEST_F(QueryTest, EveryValueReadsBackWhateverOrderRowsAreAskedIn) {
    Exec(
        "INSERT INTO \"приход\" (\"Товар\", \"Цена\", \"Количество\", \"Размеры\") VALUES "
        "('шапка зимняя с помпоном', 12.5, 3, NULL), ('', NULL, -7, x'00ff'), ('шарф', 0.25, NULL, 'S')");
    auto q =
        NewQuery("SELECT \"Товар\", \"Цена\", \"Количество\", \"Размеры\" FROM \"приход\" ORDER BY \"Код\"");
    q->Open();
    // One entry per row, in the column order of the SELECT. NULL and an empty text both display as
    // nothing, and a blob shows as a fixed word instead of its bytes.
    const QStringList expected[] = {
        {"шапка зимняя с помпоном", "12,5", "3", ""}, {"", "", "-7", "(BLOB)"}, {"шарф", "0,25", "", "S"}};
    // The rows are asked for backwards, forwards and twice running, with the columns from right to
    // left, so a reader that can only move ahead would fail.
    for (int row : {2, 0, 1, 0, 2, 2, 1}) {
        for (int column = 3; column >= 0; --column)
            EXPECT_EQ(q->DisplayText(row, column), expected[row][column]) << row << ", " << column;
        // Asking for the text of another row must not move the current one: it stays on the first
        // row until Next is called.
        EXPECT_EQ(q->FieldByName("Товар")->AsString(), expected[0][0]) << "current row, after " << row;
    }
    EXPECT_TRUE(q->FieldByName("Размеры")->IsNull());
    q->Next();
    EXPECT_EQ(q->FieldByName("Количество")->AsInteger(), -7);
    // The new text is longer than the old, so Refresh has to deliver a value of another size while
    // the other rows stay as they were.
    Exec("UPDATE \"приход\" SET \"Товар\" = 'шарф длинный' WHERE \"Товар\" = 'шарф'");
    q->Refresh();
    EXPECT_EQ(q->DisplayText(2, 0), "шарф длинный");
    EXPECT_EQ(q->DisplayText(1, 2), "-7");
}

TEST_F(JournalTest, DataSourceTellsWhenItsDataSetIsReplaced) {
    CreateJournal();
    TDataSource source;
    auto table = OpenTable();
    QSignalSpy replaced(&source, &TDataSource::dataSetReplaced);
    source.SetDataSet(table.get());
    // Setting the same data set again is no replacement and sends no second signal.
    source.SetDataSet(table.get());
    EXPECT_EQ(replaced.count(), 1);
    // Destroying the data set clears the source's pointer and counts as a replacement, which
    // brings the signals to 2.
    table.reset();
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(replaced.count(), 2);
}

TEST_F(JournalTest, AConnectionKeepsAFewStatementsAndNeverDropsOneInUse) {
    CreateJournal();
    auto connection = JournalConnection::Open(kJetConnection);
    const auto kept = [&] {
        int count = 0;
        // sqlite3_next_stmt starts from null and walks all statements of the connection that are
        // not yet finalized, including the one outer is using.
        for (sqlite3_stmt* s = sqlite3_next_stmt(connection->Handle(), nullptr); s;
             s = sqlite3_next_stmt(connection->Handle(), s))
            ++count;
        return count;
    };
    StatementRun outer(*connection, "SELECT 1 UNION ALL SELECT 2", "внешний");
    ASSERT_TRUE(outer.Step());
    // A hundred different texts, so none can reuse another's statement. If nothing were dropped,
    // 101 would remain with outer's.
    for (int i = 0; i < 100; ++i) {
        StatementRun other(*connection, QStringLiteral("SELECT %1").arg(i), "другой");
        ASSERT_TRUE(other.Step());
        EXPECT_EQ(other->Integer(0), i);
    }
    EXPECT_LE(kept(), 40);
    // The statement in use through all of it still reads its next row.
    ASSERT_TRUE(outer.Step());
    // The value 2 comes from the second half of the UNION ALL; a statement dropped or restarted in
    // the meantime could not give it here.
    EXPECT_EQ(outer->Integer(0), 2);
    EXPECT_FALSE(outer.Step());

    try {
        StatementRun two(*connection, "SELECT 1; SELECT 2", "Запрос отклонён");
        ADD_FAILURE() << "two statements taken";
    } catch (const EDatabaseError& e) {
        // The whole message is compared: the text passed to StatementRun, a colon and the reason.
        EXPECT_EQ(e.Message(), "Запрос отклонён: в тексте больше одной команды SQL.");
    }
}
