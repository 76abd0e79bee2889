// The journal's own SQL functions and its advice in the messages about a journal file, as every
// connection of the program gets them.

#include <sqlite3.h>

#include <QFile>

#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "common/testing.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/field.h"
#include "journal_fixture.h"
#include "rtl/dates.h"
#include "rtl/filehold.h"
#include "rtl/formatsettings.h"
#include "rtl/sysfiles.h"

namespace {

class JournalEngineTest : public TempDirTest {
protected:
    std::unique_ptr<TADOQuery> Query(const QString& sql,
                                     const std::vector<std::pair<QString, QString>>& params = {}) {
        auto q = std::make_unique<TADOQuery>();
        q->SetConnectionString(kConnectionString);
        q->SQL()->Add(sql);
        for (const auto& [name, value] : params) q->Parameters()->ParamByName(name)->SetValue(value);
        q->Open();
        return q;
    }
    int Count(const QString& where, const std::vector<std::pair<QString, QString>>& params) {
        return Query("SELECT COUNT(*) FROM \"приход\" WHERE " + where, params)
            ->FieldByName("Expr1000")
            ->AsInteger();
    }
    // The message of opening the receipts table from the journal file as it now stands.
    QString OpenFailure() {
        TADOTable table;
        table.SetConnectionString(kConnectionString);
        table.SetTableName(kReceiptsTable);
        try {
            table.Open();
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        ADD_FAILURE() << "opened";
        return {};
    }
    // SQL run on the journal file by another program.
    void RawExec(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(Path(kJournalFileName)).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    void WriteJournal(const QByteArray& bytes) {
        QFile file(Path(kJournalFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

}  // namespace

TEST_F(JournalEngineTest, ShortDateTextAndDdMmYyyyMatchTheSameDay) {
    CreateFixtureJournal(Path(kJournalFileName));
    // The fixture's receipts: two on 5 March, one on each of 6, 7 and 8 March 2016.
    const QString day = DateToStr(DateFromQDate(QDate(2016, 3, 6)));
    EXPECT_EQ(Count("\"Дата\" = ornavel_date(:d)", {{"d", day}}), 1);
    EXPECT_EQ(Count("\"Дата\" = ornavel_date(:d)", {{"d", "05.03.2016"}}), 2);
    EXPECT_EQ(Count("\"Дата\" = ornavel_date(:d)", {{"d", "2016-03-07"}}), 1);
    EXPECT_EQ(Count("\"Дата\" = ornavel_date(:d)", {{"d", "не дата"}}), 0);
    EXPECT_EQ(Count("\"Дата\" = ornavel_date(:d)", {{"d", "31.02.2016"}}), 0);
    EXPECT_EQ(Count("\"Дата\" = ornavel_date(:d)", {{"d", "2016-02-31"}}), 0);
    EXPECT_EQ(Count("\"Дата\" >= ornavel_date(:a) AND \"Дата\" < ornavel_next_day(:b)",
                    {{"a", "06.03.2016"}, {"b", "07.03.2016"}}),
              2);

    TFormatSettings us = FormatSettings();
    us.ShortDateFormat = "M/d/yy";
    SetFormatSettings(us);
    EXPECT_EQ(Count("\"Дата\" = ornavel_date(:d)", {{"d", "3/8/16"}}), 1);
    EXPECT_EQ(Count("\"Дата\" = ornavel_date(:d)", {{"d", "05.03.2016"}}), 2);
}

TEST_F(JournalEngineTest, TheDateComparisonUsesTheDateIndex) {
    CreateFixtureJournal(Path(kJournalFileName));
    auto plan = Query("EXPLAIN QUERY PLAN SELECT * FROM \"приход\" WHERE \"Дата\" = ornavel_date(:d)",
                      {{"d", "05.03.2016"}});
    EXPECT_TRUE(plan->FieldByName("detail")->AsString().contains("USING INDEX"))
        << plan->FieldByName("detail")->AsString().toStdString();
}

TEST_F(JournalEngineTest, SumsCountWholeNumbersInSixtyFourBitsAndRefuseEverythingElse) {
    CreateFixtureJournal(Path(kJournalFileName));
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
        return Query(QStringLiteral("SELECT ornavel_sum(column1) FROM (VALUES %1)").arg(values));
    };
    for (const auto& c : cases) {
        try {
            auto q = sum(c.values);
            TField* total = q->FieldByName("Expr1000");
            EXPECT_EQ(total->IsNull() ? QStringLiteral("null") : QString::number(total->AsLargeInt()), c.sum)
                << c.values;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(c.sum)) << c.values << ": " << e.Message().toStdString();
        }
    }
    // The 32-bit read of a 64-bit sum says so instead of wrapping.
    auto big = sum("(3000000000)");
    EXPECT_THROW(big->FieldByName("Expr1000")->AsInteger(), EConvertError);
    // What the journal check counts as a whole number and as a stored date.
    auto kinds = Query(
        "SELECT ornavel_is_whole(' 7 '), ornavel_is_whole('7a'), ornavel_is_date('2016-03-05T10:00'), "
        "ornavel_is_date('05.03.2016')");
    QStringList flags;
    for (int i = 0; i < kinds->FieldCount(); ++i) flags << kinds->Fields(i)->AsString();
    EXPECT_EQ(flags, QStringList({"1", "0", "1", "0"}));
}

TEST_F(JournalEngineTest, AJournalFileThatCannotBeUsedNamesTheJournalToolsRemedy) {
    WriteJournal({});
    EXPECT_TRUE(
        OpenFailure().contains("пуст (0 байт) и не является базой данных SQLite. Создайте журнал "
                               "командой «ornavel-journal create»."))
        << OpenFailure().toStdString();

    QByteArray access(4096, '\0');
    access.replace(4, 15, "Standard Jet DB");
    WriteJournal(access);
    EXPECT_TRUE(
        OpenFailure().contains("перенесите его строки в новый журнал командой «ornavel-journal import "
                               "db.mdb.access db.mdb» или создайте журнал заново командой «ornavel-journal "
                               "create»."))
        << OpenFailure().toStdString();

    WriteJournal(QByteArray("SQLite format 3\0", 16));
    EXPECT_TRUE(
        OpenFailure().contains("повреждён: он обрезан. Проверьте его командой «ornavel-journal check». "
                               "Если журнал не исправить, закройте программу и восстановите его из самой "
                               "новой копии в папке ~/Ornavel/backup/ командой «ornavel-journal restore "
                               "КОПИЯ»."))
        << OpenFailure().toStdString();

    QFile::remove(Path(kJournalFileName));
    CreateFixtureJournal(Path(kJournalFileName));
    const int restore = sysfile::OpenForReadingAndWriting(Path(kJournalFileName));
    ASSERT_GE(restore, 0);
    ASSERT_TRUE(TakeExclusiveHold(restore));
    EXPECT_TRUE(
        OpenFailure().contains("сейчас заменяется копией из резервной папки (идёт «ornavel-journal "
                               "restore»). Дождитесь конца восстановления и повторите."))
        << OpenFailure().toStdString();
    sysfile::Close(restore);
}

TEST_F(JournalEngineTest, AViewInPlaceOfAJournalTableNamesTheJournalCheck) {
    CreateFixtureJournal(Path(kJournalFileName));
    RawExec(
        "ALTER TABLE \"приход\" RENAME TO \"старый\"; "
        "CREATE VIEW \"приход\" AS SELECT * FROM \"старый\"");
    const QString message = OpenFailure();
    EXPECT_TRUE(message.contains("представление (VIEW)") &&
                message.contains("Проверьте журнал командой «ornavel-journal check»."))
        << message.toStdString();
}

TEST_F(JournalEngineTest, ATriggerThatWouldDeleteOtherRowsNamesTheJournalCheck) {
    CreateFixtureJournal(Path(kJournalFileName));
    RawExec(
        "CREATE TRIGGER \"стереть\" AFTER INSERT ON \"приход\" "
        "BEGIN DELETE FROM \"продажа\"; END");
    TADOTable table;
    table.SetConnectionString(kConnectionString);
    table.SetTableName(kReceiptsTable);
    table.Open();
    table.Append();
    table.FieldByName(kGoodsColumn)->SetAsString("Кеды");
    try {
        table.Post();
        ADD_FAILURE() << "recorded";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(
            e.Message().contains("триггер «стереть»") &&
            e.Message().contains("ничего не записано. Проверьте журнал командой «ornavel-journal check» и "
                                 "удалите триггер (DROP TRIGGER), если он не ваш."))
            << e.Message().toStdString();
    }
}
