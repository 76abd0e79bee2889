// The journal's days as its queries bind them, and its advice in the messages about a journal file,
// as every connection of the program gets it.

#include <sqlite3.h>

#include <QFile>
#include <optional>

#include "app/connectionstrings.h"
#include "app/journalqueries.h"
#include "app/journalschema.h"
#include "common/testing.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/enginesql.h"
#include "data/field.h"
#include "journal_fixture.h"
#include "rtl/filehold.h"
#include "rtl/formatsettings.h"
#include "rtl/sysfiles.h"

namespace {

class JournalEngineTest : public TempDirTest {
protected:
    // Counts the receipts that meet the condition. COUNT(*) has no name of its own, so its value
    // is read under the name given to a first unnamed expression.
    int Count(const JournalCondition& condition) {
        TADOQuery query;
        query.SetConnectionString(kConnectionString);
        OpenJournalQuery(&query, QStringLiteral("COUNT(*)"), kReceiptsTable, {condition});
        return query.FieldByName(kFirstExpressionColumn)->AsInteger();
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
        // Reached only when the table opened. The empty text returned then fails the caller's
        // search for a phrase as well.
        ADD_FAILURE() << "opened";
        return {};
    }
    // SQL run on the journal file by another program.
    void RawExec(const char* sql) {
        // Goes straight to SQLite, so none of the program's own checks on a journal stand in the
        // way of the change.
        sqlite3* db = nullptr;
        // ASSERT_EQ leaves this helper only, not the test that called it, which goes on with the
        // journal unchanged.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(Path(kJournalFileName)).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    void WriteJournal(const QByteArray& bytes) {
        // Truncate drops the former content, so each call leaves exactly `bytes`. The file is
        // closed when the helper returns, before the journal is opened again.
        QFile file(Path(kJournalFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

}  // namespace

// The day is read by the program, not by the engine: the short date text typed and the fixed
// forms each name their day, bound as the ISO texts of that day and of the next.
TEST_F(JournalEngineTest, ATypedDayAndAPeriodsEndsAreReadHereAndBoundAsIsoDays) {
    CreateFixtureJournal(Path(kJournalFileName));
    const EngineSql& engine = EngineSqlFor(kConnectionString);
    // The fixture's receipts: two on 5 March, one on each of 6, 7 and 8 March 2016.
    struct Case {
        const char* format;
        QString typed;
        int rows;
        // The range is half open: `first` belongs to it and `after`, the next day, does not. Both
        // are empty when the text names no day.
        std::optional<QString> first, after;
    };
    const std::optional<QString> none;
    // The same text can name different days: 03.07.2016 is 7 March under MM.dd.yyyy, while day
    // first would make it 3 July and find nothing. Under M/d/yy the text 05.03.2016 does not fit
    // the format and is read in the fixed form, as 5 March. 31.02.2016 has the right shape but is
    // no day, so both ends stay empty and no row matches.
    const Case cases[] = {
        {"dd.MM.yyyy", "06.03.2016", 1, "2016-03-06", "2016-03-07"},
        {"dd.MM.yyyy", "05.03.2016", 2, "2016-03-05", "2016-03-06"},
        {"dd.MM.yyyy", "2016-03-07", 1, "2016-03-07", "2016-03-08"},
        {"dd.MM.yyyy", "не дата", 0, none, none},
        {"dd.MM.yyyy", "31.02.2016", 0, none, none},
        {"dd.MM.yyyy", "2016-02-31", 0, none, none},
        {"M/d/yy", "3/8/16", 1, "2016-03-08", "2016-03-09"},
        {"M/d/yy", "05.03.2016", 2, "2016-03-05", "2016-03-06"},
        // Month first with dots: the user's format decides what was typed.
        {"MM.dd.yyyy", "03.07.2016", 1, "2016-03-07", "2016-03-08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.typed.toStdString());
        TFormatSettings settings = FormatSettings();
        settings.ShortDateFormat = QString::fromUtf8(c.format);
        // The settings outlive the loop pass, so each case sets its own format before the
        // condition is built.
        SetFormatSettings(settings);
        const JournalCondition day = DateEquals(engine, c.typed);
        // Stops the test here if the count is wrong, since the next lines index both parameters.
        ASSERT_EQ(day.params.size(), 2u);
        EXPECT_EQ(day.params[0].second, c.first);
        EXPECT_EQ(day.params[1].second, c.after);
        EXPECT_EQ(Count(day), c.rows);
    }
    // A period's ends are "dd.mm.yyyy" whatever the user's format, the last day included.
    const JournalCondition period =
        DateBetween(engine, QStringLiteral("06.03.2016"), QStringLiteral("07.03.2016"));
    // The last case left MM.dd.yyyy in force, under which 06.03.2016 would be 3 June. Getting 6
    // March shows that the user's format plays no part here.
    EXPECT_EQ(period.params[0].second, "2016-03-06");
    // The period ends on 7 March, so the bound is the day after it and the receipt of the 7th
    // still counts.
    EXPECT_EQ(period.params[1].second, "2016-03-08");
    EXPECT_EQ(Count(period), 2);
}

TEST_F(JournalEngineTest, AJournalFileThatCannotBeUsedNamesTheJournalToolsRemedy) {
    WriteJournal({});
    EXPECT_TRUE(
        OpenFailure().contains("пуст (0 байт) и не является базой данных SQLite. Создайте журнал "
                               "командой «ornavel-journal create»."))
        << OpenFailure().toStdString();

    // An Access file carries this 15-byte mark at offset 4. It replaces as many zero bytes, so the
    // file keeps its 4096 bytes.
    QByteArray access(4096, '\0');
    access.replace(4, 15, "Standard Jet DB");
    WriteJournal(access);
    EXPECT_TRUE(
        OpenFailure().contains("перенесите его строки в новый журнал командой «ornavel-journal import "
                               "db.mdb.access db.mdb» или создайте журнал заново командой «ornavel-journal "
                               "create»."))
        << OpenFailure().toStdString();

    // The length is given because the mark ends in a zero byte, which a plain C string would lose.
    // A full SQLite header has 100 bytes, so a file of these 16 is recognised as SQLite and as cut
    // short.
    WriteJournal(QByteArray("SQLite format 3\0", 16));
    EXPECT_TRUE(
        OpenFailure().contains("повреждён: он обрезан. Проверьте его командой «ornavel-journal check». "
                               "Если журнал не исправить, закройте программу и восстановите его из самой "
                               "новой копии в папке ~/Ornavel/backup/ командой «ornavel-journal restore "
                               "КОПИЯ»."))
        << OpenFailure().toStdString();

    QFile::remove(Path(kJournalFileName));
    CreateFixtureJournal(Path(kJournalFileName));
    // Plays the part of a running restore: the hold is taken on a descriptor of its own, which
    // stays open until the message has been read.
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
    // The view has the same columns and rows as the renamed table, so a plain SELECT would
    // succeed. Only the kind of the object tells them apart.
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
    // The trigger runs within the INSERT itself and empties a different table, so the recorded row
    // alone would look right.
    RawExec(
        "CREATE TRIGGER \"стереть\" AFTER INSERT ON \"приход\" "
        "BEGIN DELETE FROM \"продажа\"; END");
    TADOTable table;
    table.SetConnectionString(kConnectionString);
    table.SetTableName(kReceiptsTable);
    // The trigger does not hinder opening or filling in the row; the refusal is expected from
    // Post.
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
