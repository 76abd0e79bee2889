// A recording in the receipts window while its grid holds a cell of ten megabytes that another
// program wrote, beside the same recording without it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Unit2.h"
#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/lists.h"
#include "app/messages.h"
#include "bench.h"
#include "data/databasefile.h"
#include "journals.h"
#include "ui/application.h"

namespace {

constexpr int kFixtureRows = 5;
// Few enough that the grid shows every row, the huge one included, after each recording.
constexpr int kRecordingsShown = 6;

// A folder with a journal of a few receipts, the last one with a goods name of 10 MB when `huge`,
// and empty lists.
QString Folder(bool huge) {
    static QTemporaryDir dir;
    const QString folder = dir.filePath(huge ? QStringLiteral("huge") : QStringLiteral("plain"));
    if (QDir(folder).exists()) return folder;
    QDir().mkpath(folder);
    QStringList statements = JournalSchema();
    for (int i = 1; i <= kFixtureRows; ++i)
        statements << QStringLiteral(
                          "INSERT INTO \"%1\" (\"%2\", \"%3\", \"%4\") VALUES ('Кеды %5', 10, '2016-03-05')")
                          .arg(kReceiptsTable, kGoodsColumn, kQuantityColumn, kDateColumn)
                          .arg(i);
    const QString journal = folder + u'/' + kJournalFileName;
    CreateDatabaseFile(journal, statements);
    if (huge) {
        RawDb db(journal);
        sqlite3_stmt* update = db.Prepare(QStringLiteral("UPDATE \"%1\" SET \"%2\" = ?1 WHERE \"%3\" = %4")
                                              .arg(kReceiptsTable, kGoodsColumn, kKeyColumn)
                                              .arg(kFixtureRows));
        const QByteArray text(10'000'000, 'x');
        sqlite3_bind_text(update, 1, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
        if (sqlite3_step(update) != SQLITE_DONE) db.Fail("huge cell");
        sqlite3_finalize(update);
    }
    for (const QString& list : {kGoodsListFile, kArticleListFile, kSupplierListFile}) {
        QFile file(folder + u'/' + list);
        if (!file.open(QIODevice::WriteOnly) || file.write("Кеды\r\n") < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
    }
    return folder;
}

// "Добавить" pressed in the shown receipts window, until the grid has painted the new row.
void RecordInWindow(benchmark::State& state, bool huge) {
    const QString folder = Folder(huge);
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    SetProgramDirForTests(folder);
    {
        auto application = std::make_unique<TApplication>();
        Application->SetTitle(kAppTitle);
        Application->CreateForm(Form2);
        Form2->show();
        QApplication::processEvents();
        Form2->ComboBox1->SetText(QStringLiteral("Куртка"));
        Form2->LabeledEdit2->SetText(QStringLiteral("3"));
        RawDb other(kJournalFileName);
        int recorded = 0;
        for (auto _ : state) {
            if (recorded == kRecordingsShown) {
                // Back to the few rows, so that the huge one stays on the screen.
                state.PauseTiming();
                other.Exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"%2\" > %3")
                               .arg(kReceiptsTable, kKeyColumn)
                               .arg(kFixtureRows)
                               .toUtf8()
                               .constData());
                Form2->ADOTable1->Close();
                Form2->ADOTable1->Open();
                QApplication::processEvents();
                recorded = 0;
                state.ResumeTiming();
            }
            Form2->Button1->click();
            Form2->DBGrid1->viewport()->repaint();
            QApplication::processEvents();
            ++recorded;
        }
        if (Form2->ADOTable1->RecordCount() <= kFixtureRows) state.SkipWithError("nothing was recorded");
    }
    SetProgramDirForTests(QString());
    QDir::setCurrent(before);
}

}  // namespace

void RegisterHugeCellBenchmarks() {
    for (const bool huge : {false, true})
        benchmark::RegisterBenchmark(huge ? "record-window/10mb-cell" : "record-window/plain",
                                     [=](benchmark::State& s) { RecordInWindow(s, huge); })
            ->Iterations(60)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}
