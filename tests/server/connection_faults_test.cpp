// The server journal over a network that fails: a commit whose answer is lost is settled before
// anything is reported, a pulled cable fails each action within the time limit, and the action after
// the cable is back goes through. The network is a proxy of the test's own between the program and
// the test server.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/connectionstrings.h"
#include "app/journalqueries.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "common/pgproxy.h"
#include "common/rawjournal.h"
#include "common/testing.h"
#include "common/testserver.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/provider.h"
#include "helpers.h"

namespace {

using Clock = std::chrono::steady_clock;
using Fault = PgProxy::CommitFault;

// Every action reports within 10 s; the bound asserted leaves room for a busy machine.
constexpr auto kReported = std::chrono::seconds(12);

// The texts are as a user types them, with a decimal comma and a dotted date. Only the goods name
// varies, and the tests find their rows on the server by it.
ColumnTexts Sale(const QString& goods) {
    return {{kGoodsColumn, goods},
            {kArticleColumn, QStringLiteral("А-1")},
            {kPriceColumn, QStringLiteral("150,5")},
            {kQuantityColumn, QStringLiteral("1")},
            {kSaleSizeColumn, QStringLiteral("40")},
            {kDateColumn, QStringLiteral("24.12.2026")}};
}

// What a box told: nothing, the recording's "Error", or that the outcome is not known.
enum class Told { Nothing, Error, NotKnown };

// The program's side connects through proxy_, by way of Journal(), and meets the faults. The
// checks use direct_, which goes past the proxy, so they can read what the server really holds
// even while the cable is out.
class ConnectionFaults : public ProxiedJournalTest {
protected:
    QString Journal() const { return QString::fromStdString(proxy_->ConnInfo()); }
    // The table comes back closed, with its field kinds set; the caller opens it.
    std::unique_ptr<TADOTable> Table(const QString& name) const {
        auto table = std::make_unique<TADOTable>();
        table->SetConnectionString(ServerConnectionString(Journal()));
        table->SetTableName(name);
        SetJournalFieldKinds(table.get());
        return table;
    }
    // Rows of sales of `goods`, read past the proxy.
    std::string Sales(const std::string& goods) const {
        // The name goes between the quotes as it stands, so it must hold no apostrophe. The count
        // comes back as text and is compared with strings such as "1".
        return ServerValue(direct_, "SELECT count(*) FROM \"продажа\" WHERE \"Товар\" = '" + goods + "'");
    }
    // Looks at the last box only, so a test clears the recorder before the action it asks about.
    // Any text other than "Error" has to be the message of the unknown outcome with its ↻ hint;
    // another one fails the test here, though NotKnown is still returned.
    Told LastBox() {
        if (Recorder().shown.empty()) return Told::Nothing;
        const QString text = Recorder().shown.back().text;
        if (text == QLatin1String("Error")) return Told::Error;
        EXPECT_TRUE(text.contains(QStringLiteral("не удалось узнать")) && text.contains(QStringLiteral("↻")))
            << text.toStdString();
        return Told::NotKnown;
    }
    // A journal file with `rows` sales of `goods`.
    QString SourceFile(const QString& name, const QString& goods, int rows) {
        CreateJournal(Path(name));
        RawJournal file(Path(name));
        for (int i = 1; i <= rows; ++i)
            file.Exec(QStringLiteral("INSERT INTO \"продажа\" (\"Код\", \"Товар\", \"Количество\", \"Дата\") "
                                     "VALUES (%1, '%2', 1, '2026-12-24')")
                          .arg(i)
                          .arg(goods));
        return Path(name);
    }
};

TEST_F(ConnectionFaults, ARecordingWhoseCommitAnswerIsLostIsSettledBeforeAnythingIsShown) {
    auto sales = Table(kSalesTable);
    sales->Open();
    struct Case {
        Fault fault;
        const char* goods;
        const char* stored;
        Told told;
    };
    // `stored` is what the server holds, `told` what the program could find out. With only the
    // answer lost it can ask again and learns that the row is there. With the commit lost it
    // learns that the row is not. With the cable cut as well it cannot ask, and must not claim
    // either, although the row is stored.
    const Case cases[] = {
        {Fault::LoseAnswer, "ответ потерян", "1", Told::Nothing},
        {Fault::LoseCommit, "запрос потерян", "0", Told::Error},
        {Fault::LoseAnswerAndCut, "ответ потерян, связи нет", "1", Told::NotKnown},
    };
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goods);
        Recorder().shown.clear();
        // The proxy counts a commit it swallows too, so each case has to add exactly one. A second
        // commit would mean that the recording was repeated to settle the matter, which could
        // store the sale twice.
        const int commits = proxy_->Commits();
        proxy_->AtNextCommit(c.fault);
        const auto start = Clock::now();
        RecordMovement(sales.get(), Sale(QString::fromUtf8(c.goods)));
        EXPECT_LT(Clock::now() - start, kReported);
        // Mending comes after the time is taken, so the recording has to report while the fault
        // still lasts. The next case needs a whole connection again.
        proxy_->Mend();
        EXPECT_EQ(proxy_->Commits(), commits + 1);
        EXPECT_EQ(LastBox(), c.told);
        EXPECT_LE(Recorder().shown.size(), 1u);
        EXPECT_EQ(Sales(c.goods), c.stored);
        // A settled success shows its row as any recording does; an unknown one shows it at ↻.
        if (c.told == Told::Nothing) {
            // `shown` follows the rows the open table should hold: 1 after the first case, still 1
            // after the lost commit, and 2 once the last case has been refreshed.
            EXPECT_EQ(sales->RecordCount(), ++shown);
        }
        if (c.told == Told::NotKnown) {
            sales->Refresh();
            EXPECT_EQ(sales->RecordCount(), ++shown);
        }
    }
    Recorder().shown.clear();
    // The same open table must go on recording after all three faults, without being opened anew.
    RecordMovement(sales.get(), Sale(QStringLiteral("после")));
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(Sales("после"), "1");
}

TEST_F(ConnectionFaults, AGridEditWhoseCommitAnswerIsLostIsSettledBeforeAnythingIsShown) {
    auto sales = Table(kSalesTable);
    sales->Open();
    RecordMovement(sales.get(), Sale(QStringLiteral("было")));
    ASSERT_TRUE(Recorder().shown.empty());
    struct Case {
        Fault fault;
        const char* goods;
        const char* stored;  // the goods name on the server after the edit
        Told told;
    };
    // The cases build on each other, as they edit one and the same row. The second edit never
    // reaches the server, so "правка 1" from the first stays; the third is stored although the
    // program cannot know it.
    const Case cases[] = {
        {Fault::LoseAnswer, "правка 1", "правка 1", Told::Nothing},
        {Fault::LoseCommit, "правка 2", "правка 1", Told::Error},
        {Fault::LoseAnswerAndCut, "правка 3", "правка 3", Told::NotKnown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goods);
        sales->First();
        sales->Edit();
        sales->FieldByName(kGoodsColumn)->SetAsString(QString::fromUtf8(c.goods));
        proxy_->AtNextCommit(c.fault);
        const auto start = Clock::now();
        Told told = Told::Nothing;
        try {
            sales->Post();
        } catch (const EWriteOutcomeUnknown& e) {
            // An unknown outcome has its own exception, handled ahead of the general one. A plain
            // EDatabaseError says that the edit was not stored, so its text must not speak of an
            // outcome that could not be learned.
            told = Told::NotKnown;
            EXPECT_TRUE(e.Message().contains(QStringLiteral("↻"))) << e.Message().toStdString();
        } catch (const EDatabaseError& e) {
            told = Told::Error;
            EXPECT_FALSE(e.Message().contains(QStringLiteral("не удалось узнать")))
                << e.Message().toStdString();
        }
        EXPECT_LT(Clock::now() - start, kReported);
        proxy_->Mend();
        EXPECT_EQ(told, c.told);
        // string_agg joins the names of all rows, so the comparison also fails if the edit left a
        // second row or none.
        EXPECT_EQ(ServerValue(direct_, "SELECT string_agg(\"Товар\", ',') FROM \"продажа\""), c.stored);
        // A failed Post can leave the table in its editing state. Cancel drops the typed name, so
        // the value compared after the refresh is the server's and not the one still being edited.
        if (sales->State() != TDataSetState::dsBrowse) sales->Cancel();
        sales->Refresh();
        sales->First();
        EXPECT_EQ(sales->FieldByName(kGoodsColumn)->AsString(), QString::fromUtf8(c.stored));
    }
}

TEST_F(ConnectionFaults, ImportAndRestoreWhoseCommitAnswerIsLostTellWhatBecameOfThem) {
    const QString imported = SourceFile(QStringLiteral("import.mdb"), QStringLiteral("перенос"), 3);
    const QString backup = SourceFile(QStringLiteral("backup.mdb"), QStringLiteral("копия"), 2);
    struct Case {
        const char* command;
        QString file;
        Fault fault;
        int code;
        const char* says;
        const char* goods;
        const char* stored;
    };
    // Exit code 0 stands for a commit that was settled as done, 1 for an outcome that stayed
    // unknown. The rows are on the server in all four cases, so even with code 1 the message may
    // only say that the result is not known.
    const Case cases[] = {
        {"import", imported, Fault::LoseAnswer, 0, "перенесён на сервер", "перенос", "3"},
        {"restore", backup, Fault::LoseAnswer, 0, "восстановлен из", "копия", "2"},
        {"import", imported, Fault::LoseAnswerAndCut, 1, "Неизвестно, перенесён ли журнал", "перенос", "3"},
        {"restore", backup, Fault::LoseAnswerAndCut, 1, "Неизвестно, восстановлен ли журнал", "копия", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.code == 0 ? ", answer lost" : ", answer lost and cut"));
        // An import goes into an empty journal only; a restore replaces what is there.
        ASSERT_EQ(ServerExec(direct_, std::string(c.command) == "import"
                                          ? "DELETE FROM \"продажа\""
                                          : "INSERT INTO \"продажа\" (\"Товар\") VALUES ('прежняя')"),
                  "");
        proxy_->AtNextCommit(c.fault);
        const auto start = Clock::now();
        const Outcome run = RunTool({QString::fromLatin1(c.command), c.file, Journal()}, DirPath());
        EXPECT_LT(Clock::now() - start, kReported);
        proxy_->Mend();
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_TRUE((run.out + run.err).contains(QString::fromUtf8(c.says)))
            << (run.out + run.err).toStdString();
        // To say that nothing was written would be false in each case, since the server did
        // commit.
        EXPECT_FALSE(run.err.contains(QStringLiteral("ничего не записано"))) << run.err.toStdString();
        EXPECT_EQ(Sales(c.goods), c.stored);
        // The total must equal the count of the file's own goods. The first restore, for example,
        // meets 3 imported rows and 1 earlier one and has to end with 2, so all 4 old rows must be
        // gone.
        EXPECT_EQ(ServerValue(direct_, "SELECT count(*) FROM \"продажа\""), c.stored);
    }
}

TEST_F(ConnectionFaults, APulledCableFailsEachActionInTimeAndTheNextActionAfterItGoesThrough) {
    auto sales = Table(kSalesTable);
    sales->Open();
    TADOQuery query;
    query.SetConnectionString(ServerConnectionString(Journal()));
    SetJournalFieldKinds(&query);
    auto writer = OpenServerJournal(Journal());
    int recorded = 0;
    // Shared with the actions by reference. It is true only for the first run of an action that
    // pulls the cable itself; the loop resets it, so that the same code runs undisturbed the
    // second time.
    bool cutInside = false;
    const QString file = SourceFile(QStringLiteral("import.mdb"), QStringLiteral("перенос"), 2);
    struct Action {
        const char* name;
        bool cutInside;  // the cable is pulled while the action is under way, else before it
        // Throws, or shows a box, when it fails.
        std::function<void()> run;
    };
    const Action actions[] = {
        {"recording", false,
         [&] {
             Recorder().shown.clear();
             RecordMovement(sales.get(), Sale(QStringLiteral("продажа")));
             // A recording reports its failure in a box and does not throw, so the box is turned
             // into the exception the loop expects. The recorder is cleared first, or the box of
             // the failed run would fail the second one too.
             if (!Recorder().shown.empty()) throw EDatabaseError(Recorder().shown.back().text);
             ++recorded;
         }},
        {"search", false,
         [&] { SearchWithoutDate(&query, kSalesTable, QStringLiteral("продажа"), QString()); }},
        {"re-read", false, [&] { sales->Refresh(); }},
        {"write", true,
         [&] {
             writer->Write(QStringLiteral("Строки не записаны"), [&] {
                 for (int i = 0; i < 2; ++i) {
                     StatementRun insert(
                         *writer, QStringLiteral("INSERT INTO \"продажа\" (\"Товар\") VALUES ('пачка')"),
                         QStringLiteral("Строки не записаны"));
                     insert.Step();
                     // The cable goes after the first of two rows, so the second insert meets the
                     // dead connection inside a transaction that is already open.
                     if (i == 0 && cutInside) proxy_->Cut();
                 }
             });
         }},
        // Its BEGIN goes with its first statement, in one pipeline that meets the pulled cable.
        {"write begun", false,
         [&] {
             writer->Write(QStringLiteral("Строка не записана"), [&] {
                 StatementRun insert(*writer,
                                     QStringLiteral("INSERT INTO \"продажа\" (\"Товар\") VALUES ('начата')"),
                                     QStringLiteral("Строка не записана"));
                 insert.Step();
             });
         }},
        {"commit", true,
         [&] {
             // The insert still passes and the connection breaks at the commit. The row can be
             // stored by then, yet Write has to throw, because the program cannot confirm it.
             if (cutInside) proxy_->AtNextCommit(Fault::LoseAnswerAndCut);
             writer->Write(QStringLiteral("Строка не записана"), [&] {
                 StatementRun insert(*writer,
                                     QStringLiteral("INSERT INTO \"продажа\" (\"Товар\") VALUES ('одна')"),
                                     QStringLiteral("Строка не записана"));
                 insert.Step();
             });
         }},
        {"import", false,
         [&] {
             // An import needs an empty journal, and the actions before it have left rows. The
             // deletion goes past the proxy, so it works while the cable is out, and it runs again
             // before the second attempt.
             ServerExec(direct_, "DELETE FROM \"продажа\"");
             const Outcome run = RunTool({QStringLiteral("import"), file, Journal()}, DirPath());
             if (run.code != 0) throw EDatabaseError(run.err);
         }},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        cutInside = action.cutInside;
        // An action that does not cut the connection itself starts on a dead one, which it still
        // takes for open from the action before.
        if (!action.cutInside) proxy_->Cut();
        const auto start = Clock::now();
        EXPECT_THROW(action.run(), EDatabaseError);
        EXPECT_LT(Clock::now() - start, kReported);
        proxy_->Mend();
        cutInside = false;
        // The second run uses the same table, query and writer objects, so each of them has to
        // find its way to a new connection by itself.
        EXPECT_NO_THROW(action.run());
    }
    EXPECT_EQ(ServerValue(direct_, "SELECT count(*) FROM \"продажа\""), "2") << "the import's rows";
    // Counted only when no box was shown: the first run throws before the increment, the second
    // reaches it.
    EXPECT_EQ(recorded, 1);
}

TEST_F(ConnectionFaults, ASnapshotWhoseSessionEndedFailsInsteadOfGoingOnInANewSession) {
    auto server = OpenServerJournal(QString::fromStdString(direct_));
    const QString action = QStringLiteral("Резервная копия не записана");
    const auto value = [&](const QString& sql) {
        StatementRun run(*server, sql, action);
        run.Step();
        return run->Integer(0);
    };
    // At this isolation level the snapshot is taken by the first query after BEGIN, here the one
    // for the backend's number. Later reads of the transaction all see that moment.
    StatementRun(*server, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), action).Step();
    const qint64 backend = value(QStringLiteral("SELECT pg_backend_pid()"));
    // The session is ended from a second connection. The 5000 lets the call wait up to five
    // seconds for the backend to be gone, so that the next query does not slip through while it is
    // still closing.
    ASSERT_EQ(ServerExec(direct_, "SELECT pg_terminate_backend(" + std::to_string(backend) + ", 5000)"), "");
    // A new session would count rows outside the snapshot: the copy would be of no one moment.
    EXPECT_THROW(value(QStringLiteral("SELECT count(*) FROM \"продажа\"")), EDatabaseError);
}

}  // namespace
