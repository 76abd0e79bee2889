// The import of an Access journal of 20 000 + 20 000 rows, beside what a user would otherwise type:
// mdb-export of both tables piped into sqlite3's .import into an empty journal.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "app/journal.h"
#include "bench.h"

namespace {

// Times two child-process routes for the same Access file and then compares them.
// RegisterAccessBenchmarks unpacks the file and registers both sides, and each iteration of either
// side starts without a journal file. PrintAccessFigures looks the measured seconds up by
// benchmark name, so it has to run after the benchmarks. It also runs the import twice more, on a
// full and a nearly empty file, to compare peak memory.
constexpr double kRows = 40000;

QString Folder() {
    const QString dir = qEnvironmentVariable("ORNAVEL_BENCH_DATA", QStringLiteral(ORNAVEL_BENCH_DATA)) +
                        QStringLiteral("/access");
    QDir().mkpath(dir);
    return dir;
}

// The Access files unpacked once from the test data.
QString AccessFile(const QString& name) {
    const QString path = Folder() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path)) return path;
    const QString packed = QStringLiteral(ORNAVEL_ACCESS_DATA "/") + name + QStringLiteral(".gz");
    QProcess gzip;
    if (QFileInfo::exists(packed)) {
        gzip.setStandardOutputFile(path + QStringLiteral(".part"));
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), packed});
        if (!gzip.waitForFinished(-1) || gzip.exitCode() != 0) return {};
        // The final name appears only after gzip has succeeded. A broken unpack leaves just the
        // .part file, which the exists check above does not take for a finished one.
        QFile::rename(path + QStringLiteral(".part"), path);
    } else {
        QFile::copy(QStringLiteral(ORNAVEL_ACCESS_DATA "/") + name, path);
    }
    return path;
}

// The journal tool's import as the user runs it, a process like each step of the pipeline.
void ImportOurs(benchmark::State& state, const QString& access) {
    const QString journal = Folder() + QStringLiteral("/ours.mdb");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(journal);
        state.ResumeTiming();
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.start(QStringLiteral(ORNAVEL_JOURNAL_TOOL), {QStringLiteral("import"), access, journal});
        if (!tool.waitForFinished(-1) || tool.exitCode() != 0) {
            state.SkipWithError(("the import failed: " + tool.readAllStandardError().toStdString()).c_str());
            break;
        }
    }
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsRate);
}

// The pipeline into a journal as `ornavel-journal create` makes it, both tables one after the other.
void ImportRaw(benchmark::State& state, const QString& access) {
    const QString journal = Folder() + QStringLiteral("/raw.mdb");
    // -H leaves out the header line, which .import into an existing table would take for a row.
    // Tabs separate the fields on both sides of the pipe.
    const QString script = QStringLiteral(
        "set -e; for t in приход продажа; do "
        "mdb-export -d '\\t' -Q -T '%Y-%m-%d %H:%M:%S' -H \"$1\" \"$t\" | "
        "sqlite3 -bail -cmd '.mode tabs' \"$2\" \".import /dev/stdin $t\"; done");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The table names are Cyrillic, so the tools get a UTF-8 locale whatever the caller's own is.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(journal);
        state.ResumeTiming();
        // Timed along with the pipeline, since ImportOurs also begins without a journal file.
        CreateJournal(journal);
        QProcess shell;
        shell.setProcessEnvironment(env);
        // The "sh" after the script fills $0, so access becomes $1 and journal $2.
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), script, QStringLiteral("sh"), access, journal});
        if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
            state.SkipWithError(
                ("the mdb-export pipeline failed: " + shell.readAllStandardError().toStdString()).c_str());
            break;
        }
    }
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsRate);
}

long HighWaterKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // "VmHWM:   5120 kB" loses its six-character label, is trimmed to "5120 kB" and gives 5120.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The peak resident memory of the journal tool's import and of its reading child, in kB, looked
// at while they run (a process's high-water mark goes with it).
long ImportPeakKb(const QString& access) {
    const QString journal = Folder() + QStringLiteral("/memory.mdb");
    QFile::remove(journal);
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(ORNAVEL_JOURNAL_TOOL), {QStringLiteral("import"), access, journal});
    if (!tool.waitForStarted()) return -1;
    long peak = -1;
    const qint64 pid = tool.processId();
    // Takes a sample after each wait of 2 ms that times out. A late sample still holds an earlier
    // peak, so only growth after the last one is missed.
    while (!tool.waitForFinished(2)) {
        peak = std::max(peak, HighWaterKb(pid));
        // The list is separated by spaces, so a trailing one leaves an empty piece to skip. The
        // result is the largest single process, not the sum, and a failed reading of -1 cannot
        // replace a real one.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& child : children.readAll().split(' '))
                if (!child.trimmed().isEmpty())
                    peak = std::max(peak, HighWaterKb(child.trimmed().toLongLong()));
    }
    return tool.exitCode() == 0 ? peak : -1;
}

}  // namespace

void RegisterAccessBenchmarks() {
    const QString medium = AccessFile(QStringLiteral("journal-medium.mdb"));
    // An empty name means the unpacking failed; with nothing registered, PrintAccessFigures
    // reports the import as not measured.
    if (medium.isEmpty()) return;
    // The work happens in child processes, whose CPU time this thread's clock would miss, hence
    // wall time. The path is captured by value because the lambda runs after this function has
    // returned.
    benchmark::RegisterBenchmark("access-import/ours", [=](benchmark::State& s) { ImportOurs(s, medium); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10)
        ->UseRealTime();
    benchmark::RegisterBenchmark("access-import/raw", [=](benchmark::State& s) { ImportRaw(s, medium); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10)
        ->UseRealTime();
}

void PrintAccessFigures(const std::map<std::string, double>& seconds) {
    const auto ours = seconds.find("access-import/ours");
    const auto raw = seconds.find("access-import/raw");
    if (ours == seconds.end() || raw == seconds.end() || raw->second <= 0) {
        std::printf("Access import: not measured\n");
        return;
    }
    // Below 1 the tool is faster: 0.4 s against 0.8 s gives 0.50, with 100000 and 50000 rows/s.
    const double ratio = ours->second / raw->second;
    std::printf("%-46s %9.2f%s  <= 1.0%s   (%.0f rows/s; the pipeline %.0f rows/s)\n",
                "Access import 2x2*10^4, ours/mdb-export pipe", ratio, ratio > 1.0 ? "*" : " ",
                ratio > 1.0 ? "  (* missed)" : "", kRows / ours->second, kRows / raw->second);
    // Rows are streamed: the import of the full file needs little more than that of a nearly empty one.
    const long full = ImportPeakKb(AccessFile(QStringLiteral("journal-medium.mdb")));
    // Subtracting the small file's peak removes what the program needs in any case. Peaks of 51200
    // and 30720 kB differ by 20480, printed as 20.0 MB.
    const long empty = ImportPeakKb(AccessFile(QStringLiteral("edge-values.mdb")));
    if (full > 0 && empty > 0)
        std::printf("%-46s %9.1f MB above a file of 11 rows (%.1f MB vs %.1f MB)  target <= 30 MB%s\n",
                    "peak memory, Access import 2x2*10^4", (full - empty) / 1024.0, full / 1024.0,
                    empty / 1024.0, full - empty > 30 * 1024 ? "  MISSED" : "");
    else
        std::printf("peak memory of the Access import: not measured\n");
}
