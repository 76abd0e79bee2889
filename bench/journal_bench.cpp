// The journal's work measured beside the same work done with SQLite's C API on the same file.

#include <benchmark/benchmark.h>

#include <QDate>
#include <string>
#include <vector>

#include "app/calculations.h"
#include "app/connectionstrings.h"
#include "app/journalfill.h"
#include "app/journalqueries.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "bench.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "journals.h"
#include "rtl/dates.h"

namespace {

// Iterations that keep each figure near a fixed share of the run whatever the size.
int Iterations(std::int64_t rows, int atThousand, int atMillion) {
    // Two sizes are pinned exactly and the ones between take a fraction of the small count, never
    // fewer than the large one's.
    if (rows <= 1000) return atThousand;
    if (rows >= 1000000) return atMillion;
    // With 400 and 8, as the open benchmarks pass, 10,000 rows get max(8, 200) = 200 and 100,000
    // rows get max(8, 50) = 50.
    return rows <= 10000 ? std::max(atMillion, atThousand / 2) : std::max(atMillion, atThousand / 8);
}

// ---- opening a table and reading its first screen

void OpenOurs(benchmark::State& state, const QString& path) {
    // Built once outside the loop, so an iteration pays for opening a table and reading its texts,
    // not for composing the string.
    const QString connection = JournalConnectionString(path);
    for (auto _ : state) benchmark::DoNotOptimize(OpenFirstScreen(connection));
}

// Reads every key first and then fetches one screen by key range. The connection is opened and
// both statements are prepared inside the loop, because opening is what is being measured.
void OpenRaw(benchmark::State& state, const QString& path) {
    const QString keys = QStringLiteral("SELECT rowid FROM \"%1\" ORDER BY rowid").arg(kReceiptsTable);
    const QString rows =
        QStringLiteral("SELECT rowid, * FROM \"%1\" WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
            .arg(kReceiptsTable);
    for (auto _ : state) {
        RawDb db(path);
        std::vector<sqlite3_int64> ids;
        sqlite3_stmt* all = db.Prepare(keys);
        while (sqlite3_step(all) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(all, 0));
        sqlite3_finalize(all);
        std::size_t chars = 0;
        // An empty table has no first key to bind, and the size minus one below would wrap around.
        if (!ids.empty()) {
            sqlite3_stmt* screen = db.Prepare(rows);
            sqlite3_bind_int64(screen, 1, ids.front());
            // Binds the key of the last row on the screen: index 29 when there are 30 rows or
            // more, index 4 when there are five. Taking it from the list keeps the range right
            // even if deleted rows left gaps in the keys.
            sqlite3_bind_int64(screen, 2, ids[std::min<std::size_t>(ids.size(), kScreenRows) - 1]);
            while (sqlite3_step(screen) == SQLITE_ROW)
                for (int c = 1; c < sqlite3_column_count(screen); ++c) {
                    // Asking for the text first makes SQLite convert numbers to text, so the byte
                    // count on the next line is the length of that text. Column 0 is the rowid
                    // added for ordering and is left out.
                    sqlite3_column_text(screen, c);
                    chars += sqlite3_column_bytes(screen, c);
                }
            sqlite3_finalize(screen);
        }
        benchmark::DoNotOptimize(chars);
    }
}

// ---- recording a movement

// The entry controls' texts as a user types them, varied a little from one recording to the next.
ColumnTexts ReceiptTexts(int n) {
    // The remainders make the values repeat: n = 23 gives model 104, article А-10023 and quantity
    // 4. RawInsert::Run uses the same formulas, so a change here has to be made there too.
    return {{kGoodsColumn, QStringLiteral("Куртка зима, мод. %1").arg(101 + n % 10)},
            {kArticleColumn, QStringLiteral("А-%1").arg(10000 + n % 40)},
            {kPriceColumn, QStringLiteral("1499,5")},
            {kQuantityColumn, QString::number(1 + n % 20)},
            {kReceiptSizesColumn, QStringLiteral("44-52")},
            {kSupplierColumn, QStringLiteral("ООО «Текстиль-Юг»")},
            {kDateColumn, DateToStr(Today())}};
}

// The same goods and article as ReceiptTexts gives for the same n, with quantities that stay
// between 1 and 3.
ColumnTexts SaleTexts(int n) {
    return {{kGoodsColumn, QStringLiteral("Куртка зима, мод. %1").arg(101 + n % 10)},
            {kArticleColumn, QStringLiteral("А-%1").arg(10000 + n % 40)},
            {kPriceColumn, QStringLiteral("2099")},
            {kQuantityColumn, QString::number(1 + n % 3)},
            {kSaleSizeColumn, QStringLiteral("48")},
            {kDateColumn, DateToStr(Today())}};
}

// The connection and the table name have to be set before Open. The caller owns the open table and
// closes it by letting the pointer go.
std::unique_ptr<TADOTable> OpenTable(const QString& path, const QString& name) {
    auto table = std::make_unique<TADOTable>();
    table->SetConnectionString(JournalConnectionString(path));
    table->SetTableName(name);
    table->Open();
    return table;
}

// Works on a fresh copy, since every iteration adds rows. The tables are opened before the loop
// and stay open, so only the recordings are timed; an alternating iteration makes two of them, a
// receipt and then a sale.
void RecordOurs(benchmark::State& state, std::int64_t rows, bool alternating) {
    const QString path = WorkCopy(rows, QStringLiteral("record-ours"));
    auto receipts = OpenTable(path, kReceiptsTable);
    auto sales = alternating ? OpenTable(path, kSalesTable) : nullptr;
    int n = 0;
    for (auto _ : state) {
        RecordMovement(receipts.get(), ReceiptTexts(n));
        if (sales) RecordMovement(sales.get(), SaleTexts(n));
        ++n;
    }
}

// The columns of a recording, bound as the engine stores them.
struct RawInsert {
    // Prepares one INSERT that names every column JournalColumnNames returns and gives each a
    // numbered mark, so three columns would end in VALUES (?1,?2,?3). Only a reference to the
    // connection is kept, so the connection must outlive this object.
    RawInsert(const RawDb& db, const QString& table, bool receipt) : db(db), receipt(receipt) {
        // Run binds the values in the order of the journal's columns.
        const QStringList columns = JournalColumnNames(table);
        QStringList marks;
        for (int i = 1; i <= columns.size(); ++i) marks << QStringLiteral("?%1").arg(i);
        stmt = db.Prepare(QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES (%3)")
                              .arg(table, columns.join(QStringLiteral("\", \"")), marks.join(',')));
        // Kept as a member because Run binds its characters without copying them; the string has
        // to live as long as the statement uses it.
        today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    }
    ~RawInsert() { sqlite3_finalize(stmt); }
    // One recording is one transaction, so each call pays for a full commit. BEGIN IMMEDIATE takes
    // the write lock at the start instead of at the INSERT.
    void Run(int n) {
        db.Exec("BEGIN IMMEDIATE");
        const std::string goods = QStringLiteral("Куртка зима, мод. %1").arg(101 + n % 10).toStdString();
        const std::string article = QStringLiteral("А-%1").arg(10000 + n % 40).toStdString();
        // The running index follows the column order. A receipt has a supplier before the date, so
        // its date lands on ?7, while a sale's date lands on ?6.
        int i = 1;
        // The goods and article strings are locals that die when Run returns while the statement
        // keeps its bindings, so SQLite is told to copy them. The literals and the date below
        // outlive the call and are bound without a copy.
        sqlite3_bind_text(stmt, i++, goods.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, i++, article.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, i++, receipt ? 1499.5 : 2099);
        sqlite3_bind_int64(stmt, i++, 1 + n % (receipt ? 20 : 3));
        sqlite3_bind_text(stmt, i++, receipt ? "44-52" : "48", -1, SQLITE_STATIC);
        if (receipt) sqlite3_bind_text(stmt, i++, "ООО «Текстиль-Юг»", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, i++, today.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE) db.Fail("insert");
        // A statement that has been stepped must be reset before it takes new bindings, or the
        // next Run's binds would be refused.
        sqlite3_reset(stmt);
        db.Exec("COMMIT");
    }
    const RawDb& db;
    bool receipt;
    sqlite3_stmt* stmt;
    std::string today;
};

// Each table gets a connection of its own, so an alternating run includes the cost of one
// connection picking up what the other has just committed. The inserts are declared after the
// connections and are therefore destroyed first, which finalizes the statements before the close.
// The sales statement is prepared even when it is not used.
void RecordRaw(benchmark::State& state, std::int64_t rows, bool alternating) {
    const QString path = WorkCopy(rows, QStringLiteral("record-raw"));
    RawDb receiptsDb(path);
    RawDb salesDb(path);
    RawInsert receipts(receiptsDb, kReceiptsTable, true);
    RawInsert sales(salesDb, kSalesTable, false);
    int n = 0;
    for (auto _ : state) {
        receipts.Run(n);
        if (alternating) sales.Run(n);
        ++n;
    }
}

// ---- sums and searches

struct QueryFixture {
    // The probe is looked up here, before the timed loop, so its scans of the sales table are not
    // part of the figures.
    explicit QueryFixture(const QString& path) : probe(ProbeFor(path)) {
        query.SetConnectionString(JournalConnectionString(path));
    }
    Probe probe;
    TADOQuery query;
};

const QDate kPeriodFrom(2018, 1, 1);
const QDate kPeriodTo(2020, 12, 31);

void SoldOurs(benchmark::State& state, const QString& path, bool period) {
    QueryFixture f(path);
    // Without a period both ends are the same day, 2020-12-31; SoldRaw's counterpart for that case
    // sums with no date condition at all.
    const TDateTime from = DateFromQDate(period ? kPeriodFrom : kPeriodTo);
    const TDateTime to = DateFromQDate(kPeriodTo);
    QString result;
    for (auto _ : state)
        SoldQuantity(&f.query, f.probe.goods, QString(), from, to, [&](const QString& r) { result = r; });
    // The callback stores the answer, so an empty string after the loop means no sum came back,
    // and the figure is reported as an error instead of a time.
    if (result.isEmpty()) state.SkipWithError("no result");
}

void StockOurs(benchmark::State& state, const QString& path) {
    QueryFixture f(path);
    for (auto _ : state) benchmark::DoNotOptimize(RemainingStock(&f.query, f.probe.goods, QString()));
}

// A statement prepared once per run and reset after each use, as the journal's query keeps the
// statement of a text it runs again: the raw side pays binding and stepping only.
struct RawStatement {
    RawStatement(const RawDb& db, const QString& sql) : db(db), stmt(db.Prepare(sql)) {}
    // Copying is deleted below because two copies would finalize the same statement twice. The
    // referenced connection must outlive this object.
    ~RawStatement() { sqlite3_finalize(stmt); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    void Done() const {
        // Resetting leaves bound values in place, so the bindings are cleared as well; the texts
        // are bound without a copy and the statement must not go on pointing at them.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    const RawDb& db;
    sqlite3_stmt* stmt;
};

// Binds the texts, steps once and resets: a sum as an application would ask it again.
sqlite3_int64 RawSum(const RawStatement& sum, const std::vector<std::string>& params) {
    // SQLite numbers parameters from 1, so params[0] goes to ?1. The strings stay alive until Done
    // has cleared the bindings.
    for (int i = 0; i < static_cast<int>(params.size()); ++i)
        sqlite3_bind_text(sum.stmt, i + 1, params[i].c_str(), -1, SQLITE_STATIC);
    // A SUM without GROUP BY yields exactly one row even when nothing matches, so anything else is
    // a failure. With no matching rows the sum is NULL, which reads back as 0.
    if (sqlite3_step(sum.stmt) != SQLITE_ROW) sum.db.Fail("sum");
    const sqlite3_int64 value = sqlite3_column_int64(sum.stmt, 0);
    sum.Done();
    return value;
}

// The goods name is ?1 and the period's ends are ?2 and ?3, both inclusive; RawSum's callers must
// list their parameters in that order. ISO dates compare correctly as text, so BETWEEN selects the
// period.
QString SumSql(const QString& table, bool period) {
    QString sql = QStringLiteral("SELECT SUM(\"%1\") FROM \"%2\" WHERE \"%3\" = ?1")
                      .arg(kQuantityColumn, table, kGoodsColumn);
    if (period) sql += QStringLiteral(" AND \"%1\" BETWEEN ?2 AND ?3").arg(kDateColumn);
    return sql;
}

void SoldRaw(benchmark::State& state, const QString& path, bool period) {
    const Probe probe = ProbeFor(path);
    RawDb db(path);
    std::vector<std::string> params{probe.goods.toStdString()};
    if (period) {
        params.push_back(kPeriodFrom.toString(Qt::ISODate).toStdString());
        params.push_back(kPeriodTo.toString(Qt::ISODate).toStdString());
    }
    const RawStatement sum(db, SumSql(kSalesTable, period));
    for (auto _ : state) benchmark::DoNotOptimize(RawSum(sum, params));
}

// Computes the stock as received minus sold, with one prepared sum per table sharing the same
// single parameter.
void StockRaw(benchmark::State& state, const QString& path) {
    const Probe probe = ProbeFor(path);
    RawDb db(path);
    const std::vector<std::string> params{probe.goods.toStdString()};
    const RawStatement sold(db, SumSql(kSalesTable, false));
    const RawStatement received(db, SumSql(kReceiptsTable, false));
    for (auto _ : state) benchmark::DoNotOptimize(RawSum(received, params) - RawSum(sold, params));
}

void SearchOurs(benchmark::State& state, const QString& path, bool byDate) {
    QueryFixture f(path);
    // The probe's day is ISO text, while the search takes the day as DateToStr writes it, so it is
    // converted once before the loop.
    const QString day = DateToStr(DateFromQDate(QDate::fromString(f.probe.isoDay, Qt::ISODate)));
    for (auto _ : state) {
        if (byDate)
            SearchWithDate(&f.query, kSalesTable, QString(), QString(), day);
        else
            SearchWithoutDate(&f.query, kSalesTable, f.probe.goods, QString());
    }
    // Taken from the last search, so it can be compared with the raw side's counter to see that
    // both found the same rows.
    state.counters["rows"] = f.query.RecordCount();
}

// A result cell held as the engine gave it; the bytes of texts live in one buffer per result.
struct RawCell {
    int type;
    sqlite3_int64 integer;
    double real;
    // A position in the shared buffer instead of a pointer, because the buffer may move as later
    // texts are appended.
    std::size_t offset;
    int size;
};

// Steps through the result and keeps every value, the least a program showing the rows must do.
void SearchRaw(benchmark::State& state, const QString& path, bool byDate) {
    const Probe probe = ProbeFor(path);
    RawDb db(path);
    const QString sql = QStringLiteral("SELECT * FROM \"%1\" WHERE \"%2\" = ?1")
                            .arg(kSalesTable, byDate ? kDateColumn : kGoodsColumn);
    const std::string param = (byDate ? probe.isoDay : probe.goods).toStdString();
    const RawStatement search(db, sql);
    sqlite3_stmt* stmt = search.stmt;
    std::size_t count = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, param.c_str(), -1, SQLITE_STATIC);
        // Both containers start empty in each iteration, so the cost of growing them is part of
        // the measured time.
        std::vector<RawCell> cells;
        std::string bytes;
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // The type is read before any value, since SQLite no longer defines it once a
                // value has been converted. For a NULL or a blob only the type is kept.
                RawCell cell{sqlite3_column_type(stmt, c), 0, 0, 0, 0};
                if (cell.type == SQLITE_INTEGER) {
                    cell.integer = sqlite3_column_int64(stmt, c);
                } else if (cell.type == SQLITE_FLOAT) {
                    cell.real = sqlite3_column_double(stmt, c);
                } else if (cell.type == SQLITE_TEXT) {
                    cell.offset = bytes.size();
                    cell.size = sqlite3_column_bytes(stmt, c);
                    bytes.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                 static_cast<std::size_t>(cell.size));
                }
                cells.push_back(cell);
            }
        }
        search.Done();
        // Every row adds one cell per column, so 8,000 cells in 8 columns mean 1,000 rows.
        count = columns == 0 ? 0 : cells.size() / static_cast<std::size_t>(columns);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["rows"] = static_cast<double>(count);
}

// Composes names such as open/raw/1000, which puts the two sides next to each other for one size.
// The fixed iteration count makes both sides repeat the work equally often, so in the recording
// benchmarks their tables also grow by the same number of rows.
template <typename F>
void Register(const QString& what, const char* side, std::int64_t rows, int iterations, F body) {
    const std::string name =
        QStringLiteral("%1/%2/%3").arg(what, QLatin1String(side)).arg(rows).toStdString();
    benchmark::RegisterBenchmark(name.c_str(), body)->Iterations(iterations)->Unit(benchmark::kMicrosecond);
}

}  // namespace

// Journals are generated here, at registration, so a first run spends that time before any
// benchmark starts. The lambdas run after this function has returned and therefore capture by
// value. The recording ones take the row count instead of the path, because they write and must
// make their own copy.
void RegisterJournalBenchmarks() {
    for (std::int64_t rows : kSizes) {
        const QString path = PristineJournal(rows);
        const int opens = Iterations(rows, 400, 8);
        Register("open", "ours", rows, opens, [=](benchmark::State& s) { OpenOurs(s, path); });
        Register("open", "raw", rows, opens, [=](benchmark::State& s) { OpenRaw(s, path); });
        for (bool alternating : {false, true}) {
            const QString what =
                alternating ? QStringLiteral("record-alternating") : QStringLiteral("record");
            Register(what, "ours", rows, 150, [=](benchmark::State& s) { RecordOurs(s, rows, alternating); });
            Register(what, "raw", rows, 150, [=](benchmark::State& s) { RecordRaw(s, rows, alternating); });
        }
        const int sums = 400;
        Register("sold-period", "ours", rows, sums, [=](benchmark::State& s) { SoldOurs(s, path, true); });
        Register("sold-period", "raw", rows, sums, [=](benchmark::State& s) { SoldRaw(s, path, true); });
        Register("sold-all", "ours", rows, sums, [=](benchmark::State& s) { SoldOurs(s, path, false); });
        Register("sold-all", "raw", rows, sums, [=](benchmark::State& s) { SoldRaw(s, path, false); });
        Register("stock", "ours", rows, sums, [=](benchmark::State& s) { StockOurs(s, path); });
        Register("stock", "raw", rows, sums, [=](benchmark::State& s) { StockRaw(s, path); });
        Register("search-goods", "ours", rows, sums,
                 [=](benchmark::State& s) { SearchOurs(s, path, false); });
        Register("search-goods", "raw", rows, sums, [=](benchmark::State& s) { SearchRaw(s, path, false); });
        Register("search-date", "ours", rows, sums, [=](benchmark::State& s) { SearchOurs(s, path, true); });
        Register("search-date", "raw", rows, sums, [=](benchmark::State& s) { SearchRaw(s, path, true); });
    }
}
