// ornavel_bench: Google Benchmark runs of the journal's work beside raw SQLite, then a table of the
// ratios that the targets are stated in.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLocale>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "bench.h"
#include "journals.h"
#include "rtl/formatsettings.h"

namespace {

// Keeps the real time of every run by name, besides printing it as usual: the median of its
// repetitions when it was repeated (--benchmark_repetitions), else its mean.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    // OO_Tabular puts user counters in columns of their own and, given without OO_Color, leaves
    // colour codes out of the output.
    KeepingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A run without iterations would divide by zero below, and a failed one has no
            // meaningful time; neither gets an entry, so the table later shows the figure as not
            // measured.
            if (run.iterations <= 0 || run.error_occurred) continue;
            // The function name excludes what the library appends for its own settings, such as
            // repetitions, so the keys stay equal to the names PrintTable looks up. Arguments
            // given through Arg() are left out too, hence a row count has to be part of the
            // registered name itself.
            const std::string& name = run.run_name.function_name;
            const double time = run.real_accumulated_time / static_cast<double>(run.iterations);
            // The median replaces what the single repetitions stored and marks the name, so that
            // no later plain run overwrites it. Without a median, the last plain run under a name
            // stays.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds[name] = time;
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
                seconds[name] = time;
            }
        }
        // The base class gets every run, including those skipped above, so the console still shows
        // failures.
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration, keyed like "open/ours/1000"; complete only once
    // RunSpecifiedBenchmarks has returned.
    std::map<std::string, double> seconds;
    std::set<std::string> medians;
};

struct Figure {
    const char* label;
    const char* target;
    // Zero means no target: the row is for reference and is never marked as missed.
    double limit;
    std::function<double(std::int64_t)> ratio;  // negative when not measured
    double largestLimit = 0;                    // for the largest journal, when it differs from `limit`
};

// Peak memory in kB of this program and of the minimal one, both showing the two tables without
// scrolling; -1 stands for a failed or absent measurement.
struct ShownMemory {
    long ours = -1;
    long minimal = -1;
};

void PrintTable(const std::map<std::string, double>& s, long memoryEmpty, long memoryFull,
                ShownMemory shown) {
    // Gives -1 for a name with no kept time, which happens when a filter left the benchmark out or
    // its run failed. The callers turn that into a negative ratio.
    auto time = [&](const std::string& what, const char* side, std::int64_t rows) {
        auto found = s.find(what + "/" + side + "/" + std::to_string(rows));
        return found == s.end() ? -1.0 : found->second;
    };
    // The returned function outlives this call, so it copies `what`, which may refer to a
    // temporary string; capturing it by reference would leave it dangling. The copied `time` still
    // refers to `s`, which lives until PrintTable returns.
    auto versusRaw = [&](const std::string& what) {
        return [=](std::int64_t rows) {
            const double ours = time(what, "ours", rows);
            const double raw = time(what, "raw", rows);
            return ours < 0 || raw <= 0 ? -1.0 : ours / raw;
        };
    };
    // Compares one side with itself at the smallest size, so the first column is 1.00 whenever it
    // was measured. With 2.0 ms there and 2.5 ms at N rows the ratio is 1.25, within a limit of
    // 1.3.
    auto growth = [&](const std::string& what, const char* side) {
        return [=](std::int64_t rows) {
            const double base = time(what, side, kSizes.front());
            const double at = time(what, side, rows);
            return base <= 0 || at < 0 ? -1.0 : at / base;
        };
    };
    const std::vector<Figure> figures{
        {"open table + first screen, ours/raw", "<= 1.5", 1.5, versusRaw("open")},
        {"recording, one window, ours/raw", "<= 1.5", 1.5, versusRaw("record")},
        {"recording, one window, ours N / ours 10^3", "<= 1.3", 1.3, growth("record", "ours")},
        {"  (raw N / raw 10^3, for reference)", "", 0, growth("record", "raw")},
        {"recording, alternating, ours/raw", "<= 1.5", 1.5, versusRaw("record-alternating")},
        {"recording, alternating, ours N / ours 10^3", "<= 1.3", 1.3, growth("record-alternating", "ours")},
        {"  (raw N / raw 10^3, for reference)", "", 0, growth("record-alternating", "raw")},
        {"sold quantity, period, ours/raw", "<= 2.0, 10^6 <= 1.1", 2.0, versusRaw("sold-period"), 1.1},
        {"sold quantity, all dates, ours/raw", "<= 2.0, 10^6 <= 1.1", 2.0, versusRaw("sold-all"), 1.1},
        {"remaining stock, ours/raw", "<= 2.0, 10^6 <= 1.1", 2.0, versusRaw("stock"), 1.1},
        {"search by goods name, ours/raw", "<= 2.0, 10^6 <= 1.1", 2.0, versusRaw("search-goods"), 1.1},
        {"search by date, ours/raw", "<= 2.0, 10^6 <= 1.1", 2.0, versusRaw("search-date"), 1.1},
        // Stated for the largest journal, where the copy itself is the whole cost.
        {"backup of the journal, ours/file copy", "<= 1.5", 1.5,
         [&](std::int64_t rows) { return rows == kSizes.back() ? versusRaw("backup")(rows) : -1.0; }},
        {"start-up, five windows, N / empty", "<= 2", 2.0,
         [&](std::int64_t rows) {
             // The base is the run with 0 rows, which is not one of the printed columns' own
             // figures but has to be measured for any of them to appear.
             const double empty = time("startup", "ours", 0);
             const double at = time("startup", "ours", rows);
             return empty <= 0 || at < 0 ? -1.0 : at / empty;
         }},
        {"first show of receipts, ours/minimal view", "<= 1.5", 1.5, versusRaw("firstshow")},
        {"start to receipts rows, ours/QSqlTableModel", "<= 1.15", 1.15, versusRaw("start-to-rows")},
    };
    std::printf("\n%-46s", "ratio");
    for (std::int64_t rows : kSizes) std::printf(" %9s", ("N=" + std::to_string(rows)).c_str());
    std::printf("  target\n");
    for (const Figure& f : figures) {
        std::printf("%-46s", f.label);
        bool missed = false;
        for (std::int64_t rows : kSizes) {
            const double r = f.ratio(rows);
            // An unmeasured cell prints a dash and skips the limit check, so it never counts as
            // missed.
            if (r < 0) {
                std::printf(" %9s", "-");
                continue;
            }
            // The last column may have a stricter limit: a sold quantity ratio of 1.50 passes
            // under 2.0 at the smaller sizes but is missed at the largest, where 1.1 applies.
            const double limit = rows == kSizes.back() && f.largestLimit > 0 ? f.largestLimit : f.limit;
            const bool over = limit > 0 && r > limit;
            // Both formats are ten characters wide, so the star takes the place of padding and the
            // columns stay aligned.
            std::printf(over ? " %8.2f*" : " %9.2f", r);
            missed = missed || over;
        }
        std::printf("  %s%s\n", f.target, missed ? "  (* missed)" : "");
    }
    // The keys here carry no row count, since these figures depend on the shape of the list text
    // and not on the journal's size.
    auto memo = [&](const std::string& what, const char* side) {
        const auto one = s.find("memo-" + what + "-one-line/" + side);
        const auto lines = s.find("memo-" + what + "-300-lines/" + side);
        return one == s.end() || lines == s.end() || lines->second <= 0 ? -1.0 : one->second / lines->second;
    };
    const struct {
        const char* label;
        double ratio;
        bool target;
    } memoFigures[] = {
        {"list editor open, one line / 300 lines, ours", memo("open", "ours"), true},
        {"  (the same on a plain QPlainTextEdit)", memo("open", "plain"), false},
        {"list editor save, one line / 300 lines, ours", memo("save", "ours"), true},
    };
    for (const auto& f : memoFigures) {
        // These rows have a single figure, so an unmeasured one is dropped whole instead of
        // showing a dash.
        if (f.ratio < 0) continue;
        const bool over = f.target && f.ratio > 2.0;
        std::printf("%-46s %9.2f%s  %s%s\n", f.label, f.ratio, over ? "*" : " ", f.target ? "<= 2" : "",
                    over ? "  (* missed)" : "");
    }
    {
        const auto huge = s.find("record-window/10mb-cell");
        const auto plain = s.find("record-window/plain");
        if (huge != s.end() && plain != s.end() && plain->second > 0) {
            const double ratio = huge->second / plain->second;
            std::printf("%-46s %9.2f%s  <= 2%s\n", "recording in a window, 10 MB cell / none", ratio,
                        ratio > 2.0 ? "*" : " ", ratio > 2.0 ? "  (* missed)" : "");
        }
    }
    // The only timing here held to an absolute bound: 0.045 s kept by the reporter prints as 45.0
    // and passes, while anything above 100 ms is marked.
    if (const auto key = s.find("memo-key-one-line/ours"); key != s.end()) {
        const double ms = key->second * 1000;
        std::printf("%-46s %9.1f%s  <= 100 ms%s\n", "list editor, a key typed into the long line, ms", ms,
                    ms > 100 ? "*" : " ", ms > 100 ? "  (* missed)" : "");
    }
    // Both values are in kB, so the bound is 32 * 1024. For 120000 kB against 100000 kB the line
    // shows 19.5 MB and passes. PeakMemoryKb returns -1 on failure, which must not enter the
    // subtraction.
    if (memoryEmpty > 0 && memoryFull > 0)
        std::printf("%-46s %9.1f MB above the empty program (%.1f MB vs %.1f MB)  target <= 32 MB%s\n",
                    "peak memory, both tables 10^6 in grids", (memoryFull - memoryEmpty) / 1024.0,
                    memoryFull / 1024.0, memoryEmpty / 1024.0,
                    memoryFull - memoryEmpty > 32 * 1024 ? "  MISSED" : "");
    else
        std::printf("peak memory: not measured\n");
    if (shown.ours > 0 && shown.minimal > 0) {
        const double ratio = double(shown.ours) / double(shown.minimal);
        std::printf("%-46s %9.2f%s  <= 1.2 (%.1f MB vs %.1f MB)%s\n",
                    "peak memory, 10^6 shown, ours/QSqlTableModel", ratio, ratio > 1.2 ? "*" : " ",
                    shown.ours / 1024.0, shown.minimal / 1024.0, ratio > 1.2 ? "  (* missed)" : "");
    } else {
        std::printf("peak memory beside the minimal program: not measured\n");
    }
}

// The memory a huge list costs, as a multiple of the list file's size: the boxes, then the boxes
// and the list editor, each above the same program with a list of three lines.
void PrintListMemory(const char* self) {
    const QString small = ListMemoryFolder(false);
    const QString huge = ListMemoryFolder(true);
    // Each line of the generated list takes 14 bytes, as ListMemoryFolder writes it; keep the two
    // in step. A million lines would give about 13672 kB.
    const double listKb = kHugeListLines * 14 / 1024.0;
    for (bool editor : {false, true}) {
        QStringList tail;
        if (editor) tail << QStringLiteral("editor");
        // The base run gets the same tail, so the difference holds only what the list's length
        // adds. Each measurement needs a process of its own, because the kernel's peak count does
        // not fall when memory is freed.
        const long base = PeakMemoryKb(self, QStringList{QStringLiteral("--list-memory"), small} + tail);
        const long at = PeakMemoryKb(self, QStringList{QStringLiteral("--list-memory"), huge} + tail);
        const char* label = editor ? "peak memory, 14 MB list, boxes + editor / size"
                                   : "peak memory, 14 MB list, boxes / size";
        if (base <= 0 || at <= 0) {
            std::printf("%-46s not measured\n", label);
            continue;
        }
        // For a list of 13672 kB, a peak 68360 kB above the base gives 5.00, that is five times
        // the file's size.
        const double ratio = (at - base) / listKb;
        std::printf("%-46s %9.2f%s  <= 10 (%.1f MB above %.1f MB)%s\n", label, ratio, ratio > 10 ? "*" : " ",
                    (at - base) / 1024.0, base / 1024.0, ratio > 10 ? "  (* missed)" : "");
    }
}

}  // namespace

// Handles the special modes first, each returning its own exit code, and otherwise runs the
// benchmarks and prints the tables. The memory modes run in child processes started by
// PeakMemoryKb. They come before any QApplication is made here, since they make their own and a
// process may hold only one, and before the benchmark library is set up.
int main(int argc, char** argv) {
    // PeakMemoryKb parses the child's whole standard output as one number, so these modes must
    // print nothing else there; progress goes to the error stream.
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return MemoryMode(argv[2], true);
    if (argc == 4 && std::strcmp(argv[1], "--memory") == 0 && std::strcmp(argv[3], "shown") == 0)
        return MemoryMode(argv[2], false);
    // The window size comes from the parent, so the minimal program's views are as large as this
    // program's receipts window.
    if (argc == 5 && std::strcmp(argv[1], "--memory-minimal") == 0)
        return MinimalMemoryMode(argv[2], QSize(std::atoi(argv[3]), std::atoi(argv[4])));
    if (argc > 1 && std::strcmp(argv[1], "--start-to-rows") == 0) return StartToRowsMode(argc, argv);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--list-memory") == 0)
        return ListMemoryMode(argv[2], argc == 4 && std::strcmp(argv[3], "editor") == 0);
    if (argc == 2 && std::strcmp(argv[1], "--list-memory-only") == 0) {
        // The list memory figures alone, without the journals the other figures need.
        QCoreApplication app(argc, argv);
        PrintListMemory(argv[0]);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--firstshow") == 0) return FirstShowMode(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--server") == 0) {
        // The server journal's figures alone, on a server of their own.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
        SetDialogPresenter(std::make_unique<FailOnDialog>());
        return ServerBenchMode(argv[0]);
    }
    // Qt reads the platform when QApplication is constructed, so this has to come first. A value
    // already set is respected, and the child processes inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Removes the library's own flags from argv before Qt sees the rest; argv[0] stays, and the
    // memory runs below need it to start this program again.
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    // A fixed locale keeps number and date texts the same on every machine, with a comma as the
    // decimal separator.
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia)));
    SetDialogPresenter(std::make_unique<FailOnDialog>());

    PristineJournal(0);
    // Registration has to precede RunSpecifiedBenchmarks, which runs only what is registered by
    // then.
    RegisterJournalBenchmarks();
    RegisterBackupBenchmarks();
    RegisterStartupBenchmarks();
    RegisterWindowBenchmarks();
    RegisterFirstShowBenchmarks();
    RegisterHugeCellBenchmarks();
    RegisterAccessBenchmarks();
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const long empty = PeakMemoryKb(argv[0], StartupFolder(0));
    const long full = PeakMemoryKb(argv[0], StartupFolder(kSizes.back()));
    const QString fullFolder = StartupFolder(kSizes.back());
    // Measured once and handed to both runs below, though only the minimal program takes it as an
    // argument.
    const QSize size = ReceiptsWindowSize(fullFolder);
    const ShownMemory shown{ShownMemoryKb(argv[0], fullFolder, false, size),
                            ShownMemoryKb(argv[0], fullFolder, true, size)};
    PrintTable(reporter.seconds, empty, full, shown);
    PrintListMemory(argv[0]);
    PrintAccessFigures(reporter.seconds);
    benchmark::Shutdown();
    return 0;
}
