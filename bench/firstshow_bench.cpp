// The receipts window's first show: from the main window's "Приход" click until the grid has
// painted its first screen of rows, beside a minimal QTableView window over the same rows shown
// and waited for the same way.

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <cstdio>
#include <memory>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "app/journal.h"
#include "app/lists.h"
#include "app/startup.h"
#include "bench.h"
#include "journals.h"
#include "ui/application.h"

namespace {

// Notes the first paint event a widget receives. The event loop run that delivers it returns only
// after the paint itself, so a set flag means the widget's pixels are in the window.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintWatch() override { widget_->removeEventFilter(this); }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    // False when nothing was painted within a generous bound (a broken run, not a slow one).
    bool Wait() {
        QElapsedTimer guard;
        guard.start();
        while (!painted_ && guard.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents);
        return painted_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == widget_ && e->type() == QEvent::Paint) painted_ = true;
        return false;
    }

private:
    QWidget* widget_;
    bool painted_ = false;
};

// What a minimal program would put under a grid: the row count taken when it opens, and pages of
// 64 rows read with the C API when the view first asks for them, all columns as text.
class RawRowsModel : public QAbstractTableModel {
public:
    explicit RawRowsModel(const QString& path) : db_(path) {
        sqlite3_stmt* count = db_.Prepare(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(kReceiptsTable));
        if (sqlite3_step(count) != SQLITE_ROW) db_.Fail("count");
        rows_ = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        page_ = db_.Prepare(
            QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid LIMIT 64 OFFSET ?").arg(kReceiptsTable));
        for (int c = 0; c < sqlite3_column_count(page_); ++c)
            titles_ << QString::fromUtf8(sqlite3_column_name(page_, c));
    }
    ~RawRowsModel() override { sqlite3_finalize(page_); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(titles_.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return orientation == Qt::Horizontal ? QVariant(titles_.value(section)) : QVariant(section + 1);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const int page = index.row() / 64;
        if (page != cachedPage_) Read(page);
        const auto& row = cache_[std::size_t(index.row() % 64)];
        return row.value(index.column());
    }

private:
    void Read(int page) const {
        cache_.assign(64, {});
        sqlite3_bind_int(page_, 1, page * 64);
        for (std::size_t r = 0; sqlite3_step(page_) == SQLITE_ROW; ++r)
            for (int c = 0; c < titles_.size(); ++c)
                cache_[r] << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page_, c)));
        sqlite3_reset(page_);
        cachedPage_ = page;
    }

    RawDb db_;
    sqlite3_stmt* page_ = nullptr;
    int rows_ = 0;
    QStringList titles_;
    mutable int cachedPage_ = -1;
    mutable std::vector<QStringList> cache_;
};

struct Layout {
    QSize window;
    QRect grid;
};

// The program's windows as start-up makes them, the main window shown and painted, in the
// journal's folder.
class ProgramUp {
public:
    explicit ProgramUp(const QString& dir) : before_(QDir::currentPath()) {
        QDir::setCurrent(dir);
        SetProgramDirForTests(dir);
        application_ = std::make_unique<TApplication>();
        CreateWindows();
        PaintWatch main(Form1);
        Form1->SetVisible(true);
        shown_ = main.Wait();
    }
    ~ProgramUp() {
        application_.reset();
        SetProgramDirForTests(QString());
        QDir::setCurrent(before_);
    }
    ProgramUp(const ProgramUp&) = delete;
    ProgramUp& operator=(const ProgramUp&) = delete;
    bool Shown() const { return shown_; }

private:
    QString before_;
    std::unique_ptr<TApplication> application_;
    bool shown_ = false;
};

// "Приход" clicked; true once the grid has painted rows.
bool ClickReceipts() {
    PaintWatch grid(Form2->DBGrid1->viewport());
    Form1->Button1->click();
    return grid.Wait() && Form2->DBGrid1->model()->rowCount() > 0;
}

void Ours(benchmark::State& state, const QString& dir) {
    {
        // The process's first window of this kind loads styles and fonts once; measured runs
        // start after it, on both sides.
        ProgramUp warm(dir);
        if (!warm.Shown() || !ClickReceipts()) state.SkipWithError("the receipts window did not paint");
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<ProgramUp>(dir);
        if (!program->Shown()) state.SkipWithError("the main window did not paint");
        state.ResumeTiming();
        if (!ClickReceipts()) state.SkipWithError("the receipts window did not paint");
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

// A top-level window of the receipts window's size holding only a table view where the grid is.
class MinimalWindow : public QWidget {
public:
    MinimalWindow(const QString& journal, const Layout& layout) : model_(journal), view_(this) {
        resize(layout.window);
        view_.setGeometry(layout.grid);
        view_.setModel(&model_);
    }
    QTableView& View() { return view_; }

private:
    RawRowsModel model_;
    QTableView view_;
};

void Minimal(benchmark::State& state, const QString& dir) {
    Layout layout;
    {
        ProgramUp warm(dir);
        if (!warm.Shown() || !ClickReceipts()) state.SkipWithError("the receipts window did not paint");
        layout = {Form2->size(), Form2->DBGrid1->geometry()};
    }
    const QString journal = dir + u'/' + kJournalFileName;
    {
        MinimalWindow warm(journal, layout);
        PaintWatch grid(warm.View().viewport());
        warm.show();
        if (!grid.Wait()) state.SkipWithError("the minimal window did not paint");
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MinimalWindow>(journal, layout);
        {
            PaintWatch grid(window->View().viewport());
            state.ResumeTiming();
            window->show();
            if (!grid.Wait()) state.SkipWithError("the minimal window did not paint");
            state.PauseTiming();
        }
        window.reset();
        state.ResumeTiming();
    }
}

}  // namespace

void RegisterFirstShowBenchmarks() {
    for (std::int64_t rows : {kSizes.front(), kSizes.back()}) {
        const QString dir = StartupFolder(rows);
        const std::string size = "/" + std::to_string(rows);
        benchmark::RegisterBenchmark(("firstshow/ours" + size).c_str(),
                                     [=](benchmark::State& s) { Ours(s, dir); })
            ->Iterations(20)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("firstshow/raw" + size).c_str(),
                                     [=](benchmark::State& s) { Minimal(s, dir); })
            ->Iterations(20)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}
