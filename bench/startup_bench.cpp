// Start-up as the program does it, without the event loop: the five windows created in order,
// the two journal tables opened while their windows are created.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/lists.h"
#include "app/messages.h"
#include "app/startup.h"
#include "bench.h"
#include "journals.h"
#include "rtl/cp1251.h"
#include "ui/application.h"

namespace {

// Joins the items with CR LF in code page 1251, with no break after the last one. A list that
// can't be written ends the whole run, since the benchmark would otherwise time a start-up without
// it.
void WriteList(const QString& path, const QStringList& items) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(cp1251::Encode(items.join(QStringLiteral("\r\n")))) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The goods names and articles that the full journal holds, as the shop's lists would.
QStringList Distinct(const QString& column) {
    RawDb db(PristineJournal(kSizes.back()));
    sqlite3_stmt* stmt = db.Prepare(
        QStringLiteral("SELECT DISTINCT \"%1\" FROM \"%2\" ORDER BY 1").arg(column, kReceiptsTable));
    QStringList items;
    // The text SQLite returns lives only until the next step, so it is copied into a QString at
    // once.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        items << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return items;
}

}  // namespace

// The folder lies beside the pristine journal, "start-0" for 0 rows, and a later run reuses what
// it finds there.
QString StartupFolder(std::int64_t rows) {
    const QString dir =
        QStringLiteral("%1/start-%2").arg(QFileInfo(PristineJournal(rows)).absolutePath()).arg(rows);
    QDir().mkpath(dir);
    const QString journal = dir + u'/' + kJournalFileName;
    // The journal is linked, not copied, so whatever writes through this folder changes the
    // pristine file.
    if (!QFileInfo::exists(journal) && !QFile::link(PristineJournal(rows), journal)) {
        std::fprintf(stderr, "cannot link %s\n", qPrintable(journal));
        std::exit(1);
    }
    // The goods list stands for all three: when it exists, none is written. The lists come from
    // the full journal even for 0 rows, so only the journal differs between the sizes.
    if (!QFileInfo::exists(dir + u'/' + kGoodsListFile)) {
        WriteList(dir + u'/' + kGoodsListFile, Distinct(kGoodsColumn));
        WriteList(dir + u'/' + kArticleListFile, Distinct(kArticleColumn));
        WriteList(dir + u'/' + kSupplierListFile, Distinct(kSupplierColumn));
    }
    return dir;
}

void CreateWindows() {
    Application->SetTitle(kAppTitle);
    CreateForms();
}

namespace {

void Startup(benchmark::State& state, const QString& dir) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir);
    SetProgramDirForTests(dir);
    for (auto _ : state) {
        // CreateWindows reaches the windows through the global Application, so this object comes
        // first.
        auto application = std::make_unique<TApplication>();
        CreateWindows();
        if (!Form2->ADOTable1->Active() || !Form3->ADOTable1->Active())
            state.SkipWithError("a table did not open");
        // Tearing the windows down is left out of the measured time.
        state.PauseTiming();
        application.reset();
        state.ResumeTiming();
    }
    SetProgramDirForTests(QString());
    QDir::setCurrent(before);
}

}  // namespace

void RegisterStartupBenchmarks() {
    for (std::int64_t rows : {std::int64_t{0}, kSizes.back()}) {
        // The folder is prepared at registration, outside the timing; the lambda keeps its own
        // copy of the path.
        const QString dir = StartupFolder(rows);
        const std::string name = "startup/ours/" + std::to_string(rows);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { Startup(s, dir); })
            ->Iterations(rows == 0 ? 30 : 10)
            ->Unit(benchmark::kMillisecond);
    }
}
