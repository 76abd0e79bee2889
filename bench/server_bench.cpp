// A server journal beside the journal file, in one run: `ornavel_bench --server` starts a PostgreSQL
// server of its own in a temporary folder (scripts/pgserver.sh), fills a journal of 10^6 receipts
// and 10^6 sales there, and prints, beside the same work on a journal file of that size:
//   - opening the receipts table and reading its first screen, server / file;
//   - a recording into the receipts table, server / file;
//   - the sold quantity of one goods name, ours / the same SUM query sent through libpq as psql
//     sends it;
//   - the peak memory of the program with both windows shown and scrolled, server - file;
//   - each action of a window over a shop's network (a link of the benchmark's own that holds
//     everything 5 ms each way), in round trip times: a recording, ↻, a search, «Продано»,
//     «Остаток», the first screen of a window.

#include <libpq-fe.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/calculations.h"
#include "app/connectionstrings.h"
#include "app/journalqueries.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "bench.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "delayedlink.h"
#include "journals.h"
#include "rtl/dates.h"

namespace {

constexpr std::int64_t kRows = 1000000;

bool Server(const QString& action, const QString& dir) {
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("bash"), {QStringLiteral(ORNAVEL_PGSERVER_SCRIPT), action, dir});
    return script.waitForFinished(120000) && script.exitCode() == 0;
}

bool Exec(PGconn* conn, const std::string& sql) {
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), PQresultErrorMessage(result));
    PQclear(result);
    return ok;
}

// The medians of `runs` timings of `a` and of `b`, in milliseconds. The two take turns, so that
// the load of the machine meanwhile weighs on both alike.
std::pair<double, double> MedianMs(int runs, const std::function<void()>& a, const std::function<void()>& b) {
    std::vector<double> msA, msB;
    auto time = [](const std::function<void()>& work) {
        QElapsedTimer timer;
        timer.start();
        work();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    };
    for (int i = 0; i < runs; ++i) {
        msA.push_back(time(a));
        msB.push_back(time(b));
    }
    std::sort(msA.begin(), msA.end());
    std::sort(msB.begin(), msB.end());
    return {msA[msA.size() / 2], msB[msB.size() / 2]};
}

void OpenAndCheckFirstScreen(const QString& connection) {
    if (OpenFirstScreen(connection) == 0) std::fprintf(stderr, "the first screen is empty\n");
}

ColumnTexts Receipt() {
    return {{kGoodsColumn, QStringLiteral("Куртка зима")},
            {kArticleColumn, QStringLiteral("А-10001")},
            {kPriceColumn, QStringLiteral("1499,5")},
            {kQuantityColumn, QStringLiteral("3")},
            {kReceiptSizesColumn, QStringLiteral("44-52")},
            {kSupplierColumn, QStringLiteral("ООО «Текстиль-Юг»")},
            {kDateColumn, DateToStr(Today())}};
}

// The mean of `count` recordings into a receipts table already open, in milliseconds.
double RecordingMs(const QString& connection, int count) {
    TADOTable table;
    table.SetConnectionString(connection);
    table.SetTableName(kReceiptsTable);
    table.Open();
    const ColumnTexts texts = Receipt();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) RecordMovement(&table, texts);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / count;
}

void Print(const char* label, double ratio, double limit, const QString& detail);

// The actions of a window over a link that delays everything 5 ms each way, each as the median of
// its timings in round trip times (a plain SELECT 1 over the same link); the server's own work on
// 10^6 rows counts in too. Only the recording has a bound: at most 4 round trip times.
void DelayedActions(const QString& dir) {
    DelayedLink link((dir + QStringLiteral("/.s.PGSQL.5432")).toStdString(), 5);
    if (link.Port() == 0) {
        std::printf("the delayed link does not listen: actions over a network not measured\n");
        return;
    }
    const QString conninfo = QStringLiteral(
                                 "host=127.0.0.1 port=%1 user=postgres dbname=postgres sslmode=disable "
                                 "gssencmode=disable")
                                 .arg(link.Port());
    const QString journal = ServerConnectionString(conninfo);
    PGconn* conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::printf("no session over the delayed link: %s", PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    const auto [trip, unused] = MedianMs(
        15, [&] { PQclear(PQexec(conn, "SELECT 1")); }, [] {});
    PQfinish(conn);
    std::printf("\n%-46s %9s  target  (round trip %.1f ms)\n", "over a link of 5 ms each way", "trips", trip);

    TADOTable table;
    table.SetConnectionString(journal);
    table.SetTableName(kReceiptsTable);
    table.Open();
    TADOQuery query;
    query.SetConnectionString(journal);
    const QString goods = QStringLiteral("Товар 7");
    QString shown;
    struct Action {
        const char* label;
        double goal;  // in round trip times; 0: none
        std::function<void()> run;
    };
    const Action actions[] = {
        {"recording", 4, [&] { RecordMovement(&table, Receipt()); }},
        {"refresh", 0, [&] { table.Refresh(); }},
        {"search without date", 0, [&] { SearchWithoutDate(&query, kReceiptsTable, goods, QString()); }},
        {"sold quantity", 0,
         [&] {
             SoldQuantity(&query, goods, QString(), Today(), Today(), [&](const QString& t) { shown = t; });
         }},
        {"remaining stock", 0, [&] { shown = RemainingStock(&query, goods, QString()); }},
        {"open table + first screen", 0, [&] { OpenAndCheckFirstScreen(journal); }},
    };
    for (const Action& action : actions) {
        action.run();  // warm: its statements prepared, its session kept
        const auto [ms, none] = MedianMs(9, action.run, [] {});
        if (action.goal > 0)
            Print(action.label, ms / trip, action.goal, QStringLiteral("%1 ms").arg(ms, 0, 'f', 1));
        else
            std::printf("%-46s %9.2f          (%.1f ms)\n", action.label, ms / trip, ms);
    }
}

void Print(const char* label, double ratio, double limit, const QString& detail) {
    const bool over = ratio > limit;
    std::printf("%-46s %9.2f%s  <= %.1f  (%s)%s\n", label, ratio, over ? "*" : " ", limit, qPrintable(detail),
                over ? "  (* missed)" : "");
}

}  // namespace

int ServerBenchMode(const char* self) {
    // The script makes the folder anew for the server's user and removes it at the end.
    QTemporaryDir tmp(QStringLiteral("/tmp/ornavel-pgb-XXXXXX"));
    tmp.setAutoRemove(false);
    const QString dir = tmp.path();
    if (!tmp.isValid() || !Server(QStringLiteral("start"), dir)) {
        std::fprintf(stderr, "the benchmark's server did not start\n");
        return 1;
    }
    const QString conninfo = QStringLiteral("host=%1 port=5432 user=postgres dbname=postgres").arg(dir);
    const QString serverJournal = ServerConnectionString(conninfo);
    PGconn* conn = PQconnectdb(conninfo.toUtf8().constData());
    int rc = 0;
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        rc = 1;
    }
    const QString schema = ServerJournalSchema().join(QStringLiteral(";\n"));
    const std::string rows = std::to_string(kRows);
    // 1000 goods names, so that one of them has some 1000 sales, as the file journal's probe has.
    const std::string fill =
        "INSERT INTO \"приход\" (\"Товар\", \"Артикул\", \"Цена\", \"Количество\", \"Размеры\", "
        "\"Поставщик\", "
        "\"Дата\") SELECT 'Товар ' || (i % 1000), 'А-' || (10000 + i % 5000), 100 + i % 50, 1 + i % 20, "
        "'44-52', "
        "'Поставщик ' || (i % 30), DATE '2020-01-01' + (i / 1000) FROM generate_series(1, " +
        rows +
        ") i;"
        "INSERT INTO \"продажа\" (\"Товар\", \"Артикул\", \"Цена\", \"Количество\", \"Размер\", \"Дата\") "
        "SELECT 'Товар ' || (i % 1000), 'А-' || (10000 + i % 5000), 150 + i % 50, 1 + i % 3, '48', "
        "DATE '2020-01-01' + (i / 1000) FROM generate_series(1, " +
        rows +
        ") i;"
        "ANALYZE";
    if (rc == 0 && !(Exec(conn, schema.toStdString()) && Exec(conn, fill))) rc = 1;

    if (rc == 0) {
        const QString file = WorkCopy(kRows, QStringLiteral("server-bench"));
        const QString fileJournal = JournalConnectionString(file);
        std::printf("\n%-46s %9s  target\n", "server journal, 10^6 rows", "ratio");

        OpenAndCheckFirstScreen(serverJournal);  // the server's caches warm, as the file's are
        OpenAndCheckFirstScreen(fileJournal);
        const auto [openServer, openFile] = MedianMs(
            31, [&] { OpenAndCheckFirstScreen(serverJournal); },
            [&] { OpenAndCheckFirstScreen(fileJournal); });
        Print("open table + first screen, server/file", openServer / openFile, 2.0,
              QStringLiteral("%1 ms vs %2 ms").arg(openServer, 0, 'f', 2).arg(openFile, 0, 'f', 2));

        const double recordServer = RecordingMs(serverJournal, 200);
        const double recordFile = RecordingMs(fileJournal, 200);
        Print("recording, server/file", recordServer / recordFile, 2.0,
              QStringLiteral("%1 ms vs %2 ms").arg(recordServer, 0, 'f', 2).arg(recordFile, 0, 'f', 2));

        // The sold quantity as the window asks it, beside its SUM query sent as psql sends it.
        const QString goods = QStringLiteral("Товар 7");
        TADOQuery query;
        query.SetConnectionString(serverJournal);
        QString shown;
        auto ours = [&] {
            SoldQuantity(&query, goods, QString(), Today(), Today(),
                         [&](const QString& text) { shown = text; });
        };
        const std::string sql = "SELECT sum(\"Количество\") FROM \"продажа\" WHERE \"Товар\" = 'Товар 7'";
        std::string raw;
        auto plain = [&] {
            PGresult* result = PQexec(conn, sql.c_str());
            raw = PQntuples(result) == 1 ? PQgetvalue(result, 0, 0) : "";
            PQclear(result);
        };
        ours();
        plain();
        const auto [sumOurs, sumPlain] = MedianMs(51, ours, plain);
        if (shown.toStdString() != raw)
            std::fprintf(stderr, "the sums differ: %s vs %s\n", qPrintable(shown), raw.c_str());
        Print("sold quantity, server, ours/psql's query", sumOurs / sumPlain, 1.2,
              QStringLiteral("%1 ms vs %2 ms").arg(sumOurs, 0, 'f', 2).arg(sumPlain, 0, 'f', 2));

        // Both windows shown and scrolled end to end, in a process of their own each.
        const long memoryFile = PeakMemoryKb(self, StartupFolder(kRows));
        qputenv(kServerJournalVariable, conninfo.toUtf8());
        const long memoryServer = PeakMemoryKb(self, StartupFolder(0));
        qunsetenv(kServerJournalVariable);
        if (memoryFile > 0 && memoryServer > 0) {
            const double above = (memoryServer - memoryFile) / 1024.0;
            std::printf("%-46s %9.1f MB  <= 16 MB  (%.1f MB vs %.1f MB)%s\n",
                        "peak memory, 10^6 shown, server - file", above, memoryServer / 1024.0,
                        memoryFile / 1024.0, above > 16 ? "  (* missed)" : "");
        } else {
            std::printf("peak memory on the server: not measured\n");
        }
    }
    if (rc == 0) DelayedActions(dir);
    PQfinish(conn);
    Server(QStringLiteral("stop"), dir);
    return rc;
}
