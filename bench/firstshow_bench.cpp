// The receipts window's first show: from the main window's "Приход" click until the grid has
// painted its first screen of rows, beside a minimal QTableView window over the same rows shown
// and waited for the same way. The user meets it once per run, so each figure is taken in a fresh
// process: start-up done and the main window painted, then only the click is timed.
//
// Start to rows: from the moment the process is started until those rows are painted (the main
// window shown and "Приход" clicked at once), beside a minimal Qt program as one would write it
// by default: a QSqlTableModel on the receipts table through Qt's SQLite driver, in a QTableView
// of the receipts window's size.

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QTableView>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/lists.h"
#include "app/startup.h"
#include "bench.h"
#include "journals.h"
#include "rtl/formatsettings.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

namespace {

// The clock every process on the machine shares, so that a child can time itself from the moment
// its parent started it.
std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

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

// Where the receipts window has its grid, and the grid's font and cell sizes, so that both sides
// paint the same screen of cells. Handed to the child process as arguments.
struct Layout {
    QSize window;
    QRect grid;
    int rowHeight = 0;
    std::vector<int> columnWidths;
    QFont font;

    QStringList Arguments() const {
        QStringList numbers;
        for (int n :
             {window.width(), window.height(), grid.x(), grid.y(), grid.width(), grid.height(), rowHeight})
            numbers << QString::number(n);
        for (int width : columnWidths) numbers << QString::number(width);
        return {numbers.join(u','), font.toString()};
    }
    static std::optional<Layout> FromArguments(const QString& numbers, const QString& fontText) {
        std::vector<int> n;
        for (const QString& part : numbers.split(u',')) {
            bool ok = false;
            n.push_back(part.toInt(&ok));
            if (!ok) return std::nullopt;
        }
        Layout layout;
        if (n.size() < 7 || !layout.font.fromString(fontText)) return std::nullopt;
        layout.window = {n[0], n[1]};
        layout.grid = {n[2], n[3], n[4], n[5]};
        layout.rowHeight = n[6];
        layout.columnWidths.assign(n.begin() + 7, n.end());
        return layout;
    }
};

Layout ReceiptsLayout() {
    const TDBGrid* grid = Form2->DBGrid1;
    Layout layout{
        Form2->size(), grid->geometry(), grid->verticalHeader()->defaultSectionSize(), {}, grid->font()};
    for (int c = 0; c < grid->horizontalHeader()->count(); ++c)
        layout.columnWidths.push_back(grid->horizontalHeader()->sectionSize(c));
    return layout;
}

// "Приход" clicked; true once the grid has painted rows. A frame of its own for profilers.
[[gnu::noinline]] bool ClickReceipts() {
    PaintWatch grid(Form2->DBGrid1->viewport());
    Form1->Button1->click();
    return grid.Wait() && Form2->DBGrid1->model()->rowCount() > 0;
}

// The program as it starts (Qt as the program starts it, the five windows, the main window shown
// and painted), then the click. `done` is called once the rows are painted, with a clock started
// at the click, and its figure returned; negative when a window did not paint.
template <class Done>
double OursChild(Done done) {
    const std::unique_ptr<QApplication> qt = StartQt();
    TApplication application;
    application.Initialize();
    SetDialogPresenter(std::make_unique<FailOnDialog>());
    // The shop's settings, as everywhere in the benchmarks (and as the layout was measured).
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
    CreateWindows();
    PaintWatch main(Form1);
    Form1->SetVisible(true);
    if (!main.Wait()) return -1;
    QElapsedTimer clock;
    clock.start();
    if (!ClickReceipts()) return -1;
    return done(clock);
}

// The minimal program as written by default, from its start until its view has painted rows;
// milliseconds since `startedNs`, or negative when it failed.
double MinimalStartChild(const QString& journal, QSize size, std::int64_t startedNs) {
    int argc = 1;
    char name[] = "ornavel_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(journal);
    if (!db.open()) return -1;
    QSqlTableModel model(nullptr, db);
    model.setTable(kReceiptsTable);
    if (!model.select()) return -1;
    QTableView view;
    view.setModel(&model);
    view.resize(size);
    PaintWatch paint(view.viewport());
    view.show();
    if (!paint.Wait() || model.rowCount() == 0) return -1;
    return double(MonotonicNs() - startedNs) / 1e6;
}

// A top-level window of the receipts window's size holding only a table view where the grid is,
// with the grid's font and cell sizes.
class MinimalWindow : public QWidget {
public:
    MinimalWindow(const QString& journal, const Layout& layout) : model_(journal), view_(this) {
        resize(layout.window);
        view_.setGeometry(layout.grid);
        // Row height before the rows: set afterwards, a million rows would each be resized.
        view_.setFont(layout.font);
        view_.verticalHeader()->setDefaultSectionSize(layout.rowHeight);
        view_.setModel(&model_);
        for (int c = 0; c < int(layout.columnWidths.size()); ++c)
            view_.horizontalHeader()->resizeSection(c, layout.columnWidths[std::size_t(c)]);
    }
    QTableView& View() { return view_; }

private:
    RawRowsModel model_;
    QTableView view_;
};

// The minimal program's button clicked; true once the view has painted. A frame of its own for
// profilers.
[[gnu::noinline]] bool ClickTable(QPushButton& button, QWidget* viewport) {
    PaintWatch grid(viewport);
    button.click();
    return grid.Wait();
}

// A minimal program of the same shape: its table window made at start, a main window with one
// button in the same font shown and painted, then the button's click shows the table window.
double MinimalChild(const QString& journal, const Layout& layout) {
    int argc = 1;
    char name[] = "ornavel_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    MinimalWindow table(journal, layout);
    QWidget mainWindow;
    mainWindow.setFont(layout.font);
    QPushButton button(QStringLiteral("Приход"), &mainWindow);
    QObject::connect(&button, &QPushButton::clicked, &table, &QWidget::show);
    PaintWatch main(&mainWindow);
    mainWindow.show();
    if (!main.Wait()) return -1;
    QElapsedTimer clock;
    clock.start();
    if (!ClickTable(button, table.View().viewport())) return -1;
    return clock.nsecsElapsed() / 1e6;
}

// One figure in a fresh process, in milliseconds; negative when it failed. A stamped child is
// handed the clock's reading taken just before it is started, as its last argument.
double RunChild(QStringList arguments, bool stamped) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (stamped) arguments << QString::number(MonotonicNs());
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const double ms = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

// The parent's own program, once, in `dir`, only to learn where the grid is.
std::optional<Layout> MeasureLayout(const QString& dir) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir);
    SetProgramDirForTests(dir);
    auto application = std::make_unique<TApplication>();
    CreateWindows();
    Form1->SetVisible(true);
    std::optional<Layout> layout;
    if (ClickReceipts()) layout = ReceiptsLayout();
    application.reset();
    SetProgramDirForTests(QString());
    QDir::setCurrent(before);
    return layout;
}

void TimeChildren(benchmark::State& state, const QStringList& arguments, bool stamped) {
    for (auto _ : state) {
        const double ms = RunChild(arguments, stamped);
        if (ms < 0) {
            state.SkipWithError("the child process did not show the window");
            break;
        }
        state.SetIterationTime(ms / 1000);
    }
}

void FirstShow(benchmark::State& state, const QString& side, const QString& dir) {
    const std::optional<Layout> layout = MeasureLayout(dir);
    if (!layout) {
        state.SkipWithError("the receipts window did not paint");
        return;
    }
    TimeChildren(state, QStringList{QStringLiteral("--firstshow"), side, dir} + layout->Arguments(), false);
}

void StartToRows(benchmark::State& state, const QString& side, const QString& dir) {
    const std::optional<Layout> layout = MeasureLayout(dir);
    if (!layout) {
        state.SkipWithError("the receipts window did not paint");
        return;
    }
    TimeChildren(state,
                 {QStringLiteral("--start-to-rows"), side, dir, QString::number(layout->window.width()),
                  QString::number(layout->window.height())},
                 true);
}

}  // namespace

int FirstShowMode(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s --firstshow ours|raw FOLDER LAYOUT FONT\n", argv[0]);
        return 2;
    }
    const QString side = QString::fromLocal8Bit(argv[2]);
    const QString dir = QString::fromLocal8Bit(argv[3]);
    const std::optional<Layout> layout =
        Layout::FromArguments(QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    if (!layout) {
        std::fprintf(stderr, "--firstshow: unreadable layout %s or font %s\n", argv[4], argv[5]);
        return 2;
    }
    QDir::setCurrent(dir);
    SetProgramDirForTests(dir);
    const double ms =
        side == QLatin1String("ours")
            ? OursChild([](const QElapsedTimer& click) { return double(click.nsecsElapsed()) / 1e6; })
            : MinimalChild(dir + u'/' + kJournalFileName, *layout);
    if (ms < 0) {
        std::fprintf(stderr, "--firstshow %s: the window did not paint\n", argv[2]);
        return 1;
    }
    std::printf("%.4f\n", ms);
    return 0;
}

int StartToRowsMode(int argc, char** argv) {
    bool ok[3] = {false, false, false};
    const QSize size = argc == 7 ? QSize(QByteArray(argv[4]).toInt(&ok[0]), QByteArray(argv[5]).toInt(&ok[1]))
                                 : QSize();
    const std::int64_t started = argc == 7 ? QByteArray(argv[6]).toLongLong(&ok[2]) : 0;
    if (!ok[0] || !ok[1] || !ok[2]) {
        std::fprintf(stderr, "usage: %s --start-to-rows ours|raw FOLDER WIDTH HEIGHT STARTED-NS\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[3]);
    QDir::setCurrent(dir);
    SetProgramDirForTests(dir);
    const double ms =
        std::strcmp(argv[2], "ours") == 0
            ? OursChild([started](const QElapsedTimer&) { return double(MonotonicNs() - started) / 1e6; })
            : MinimalStartChild(dir + u'/' + kJournalFileName, size, started);
    if (ms < 0) {
        std::fprintf(stderr, "--start-to-rows %s: the window did not paint\n", argv[2]);
        return 1;
    }
    std::printf("%.4f\n", ms);
    return 0;
}

QSize ReceiptsWindowSize(const QString& dir) {
    const std::optional<Layout> layout = MeasureLayout(dir);
    return layout ? layout->window : QSize();
}

void RegisterFirstShowBenchmarks() {
    for (std::int64_t rows : {kSizes.front(), kSizes.back()}) {
        const QString dir = StartupFolder(rows);
        for (const char* side : {"ours", "raw"}) {
            const std::string name = std::string("firstshow/") + side + "/" + std::to_string(rows);
            benchmark::RegisterBenchmark(
                name.c_str(), [=](benchmark::State& s) { FirstShow(s, QString::fromLatin1(side), dir); })
                ->Iterations(15)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            const std::string start = std::string("start-to-rows/") + side + "/" + std::to_string(rows);
            benchmark::RegisterBenchmark(
                start.c_str(), [=](benchmark::State& s) { StartToRows(s, QString::fromLatin1(side), dir); })
                ->Iterations(15)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}
