// The SQL pieces of a journal file, as the program's queries put them together, and the functions
// they call.

#include <QVariant>

#include "data/dataerrors.h"
#include "data/enginesql.h"
#include "data/field.h"
#include "data/pgsql.h"
#include "data/sqlitesql.h"
#include "journal_fixture.h"

namespace {

class EngineSqlTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        CreateJournal();
    }
    void Exec(const QString& sql) { RawJournal(Path("db.mdb")).Exec(sql); }
    // The keys of the receipts that meet `condition`, with the parameters bound (a null QVariant
    // binds null).
    QStringList Keys(const QString& condition, const std::vector<std::pair<QString, QVariant>>& params = {}) {
        auto q =
            NewQuery(QStringLiteral("SELECT \"Код\" FROM \"приход\" WHERE %1 ORDER BY 1").arg(condition));
        for (const auto& [name, value] : params) {
            TParameter* param = q->Parameters()->ParamByName(name);
            if (value.isNull())
                param->SetNull();
            else
                param->SetValue(value.toString());
        }
        q->Open();
        return ColumnThroughNavigation(*q, QStringLiteral("Код"));
    }
    const EngineSql& sql_ = SqliteSql();
};

}  // namespace

TEST_F(EngineSqlTest, EachProvidersPiecesAreFoundByTheConnectionString) {
    EXPECT_EQ(&EngineSqlFor(kJetConnection), &SqliteSql());
    EXPECT_EQ(&EngineSqlFor(QStringLiteral("provider=postgresql;data source='host=/nowhere dbname=x'")),
              &PostgresSql());
    EXPECT_THROW(EngineSqlFor(QStringLiteral("Provider=SQLOLEDB;Data Source=db.mdb")), EDatabaseError);
}

// What another program may have stored in a file's date column: only a day, alone or with a time of
// day, lies in a range; the rest is told as no day.
TEST_F(EngineSqlTest, ADayRangeTakesStoredDaysWithAnyTimeOfDayAndNothingElse) {
    Exec(QStringLiteral(
        "INSERT INTO \"приход\" (\"Код\", \"Дата\") VALUES (1, '2016-03-08'), (2, '2016-03-08 10:00:00'), "
        "(3, '2016-03-08T23:59:59.5Z'), (4, '2016-03-07 23:59'), (5, '2016-03-09'), (6, '2016-03-08x'), "
        "(7, '08.03.2016'), (8, 20160308), (9, NULL), (10, '2016-02-30')"));
    const QString range = sql_.DayRange(QStringLiteral("\"Дата\""), QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(Keys(range, {{"a", "2016-03-08"}, {"b", "2016-03-09"}}), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Keys(range, {{"a", "2016-03-07"}, {"b", "2016-03-09"}}), QStringList({"1", "2", "3", "4"}));
    // An end that names no day is bound null: nothing matches.
    EXPECT_EQ(Keys(range, {{"a", QVariant()}, {"b", "2016-03-09"}}), QStringList());
    EXPECT_EQ(Keys(range, {{"a", QVariant()}, {"b", QVariant()}}), QStringList());
    EXPECT_EQ(Keys(sql_.NamesNoDay(QStringLiteral("\"Дата\""))), QStringList({"6", "7", "8", "10"}));
}

TEST_F(EngineSqlTest, SumsCountWholeNumbersInSixtyFourBitsAndRefuseEverythingElse) {
    const struct {
        const char* values;
        const char* sum;  // the sum as text, "null", or a part of the error
    } cases[] = {
        {"(2000000000), (2000000000), (1000000000)", "5000000000"},
        {"(3000000000), (-1)", "2999999999"},
        {"(1), ('2'), (' 3 '), ('+4'), (5.0), (NULL)", "15"},
        {"(''), ('  ')", "0"},
        {"(NULL)", "null"},
        {"(9223372036854775807), (-9223372036854775807)", "0"},
        {"('abc')", "не является целым числом"},
        {"(1), ('1 2')", "не является целым числом"},
        {"(2.5)", "не является целым числом"},
        {"(x'05')", "не является целым числом"},
        {"('99999999999999999999')", "не является целым числом"},
        {"(9223372036854775807), (1)", "64-битное"},
    };
    const auto sum = [&](const char* values) {
        auto q = NewQuery(QStringLiteral("SELECT %1 FROM (VALUES %2)")
                              .arg(sql_.WholeSum(QStringLiteral("column1")), QString::fromUtf8(values)));
        q->Open();
        return q;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        try {
            auto q = sum(c.values);
            TField* total = q->FieldByName(kFirstExpressionColumn);
            EXPECT_EQ(total->IsNull() ? QStringLiteral("null") : QString::number(total->AsLargeInt()), c.sum);
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(c.sum)) << e.Message().toStdString();
        }
    }
    // The 32-bit read of a 64-bit sum says so instead of wrapping.
    EXPECT_THROW(sum("(3000000000)")->FieldByName(kFirstExpressionColumn)->AsInteger(), EConvertError);

    // What the sum cannot count, and prices stored as texts, are what the check lists.
    Exec(QStringLiteral(
        "INSERT INTO \"приход\" (\"Код\", \"Количество\", \"Цена\") VALUES (1, ' 7 ', '12,50'), "
        "(2, '7a', 12.5), (3, 2.5, ' '), (4, NULL, NULL), (5, '', ''), (6, x'05', 'двенадцать'), "
        "(7, 5.0, 3)"));
    EXPECT_EQ(Keys(sql_.NotWhole(QStringLiteral("\"Количество\""))), QStringList({"2", "3", "6"}));
    EXPECT_EQ(Keys(sql_.TextNotNumber(QStringLiteral("\"Цена\""))), QStringList({"1", "6"}));
}
