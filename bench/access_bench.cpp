// The import of an Access journal of 20 000 + 20 000 rows, and of one of a large shop's size
// (10^5 + 10^5), beside what a user would otherwise type: mdb-export of both tables piped into
// sqlite3's .import into an empty journal.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "app/journalschema.h"
#include "bench.h"

namespace {

// Rows of both tables together, the numerator of the printed rows per second. The large figure is
// five times the medium one because LargeAccessFile keeps the original pages and adds four copies,
// so it has to change together with that loop.
constexpr double kMediumRows = 40000;
constexpr double kLargeRows = 200000;

// The environment variable overrides the folder compiled in. Unpacked files, the grown file and
// the journals written by the runs all go here, so the inputs outlive a run and are reused by the
// next.
QString Folder() {
    const QString dir = qEnvironmentVariable("ORNAVEL_BENCH_DATA", QStringLiteral(ORNAVEL_BENCH_DATA)) +
                        QStringLiteral("/access");
    QDir().mkpath(dir);
    return dir;
}

// The Access files unpacked once from the test data.
QString AccessFile(const QString& name) {
    // A file already in the folder is returned as it is, without a look at the packed one. After a
    // change of the test data the unpacked file has to be deleted by hand.
    const QString path = Folder() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path)) return path;
    const QString packed = QStringLiteral(ORNAVEL_ACCESS_DATA "/") + name + QStringLiteral(".gz");
    QProcess gzip;
    if (QFileInfo::exists(packed)) {
        // Unpacked under another name and renamed only after gzip ended with 0, so a half-written
        // file from an interrupted run is not found by the existence check above.
        gzip.setStandardOutputFile(path + QStringLiteral(".part"));
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), packed});
        if (!gzip.waitForFinished(-1) || gzip.exitCode() != 0) return {};
        QFile::rename(path + QStringLiteral(".part"), path);
    } else {
        QFile::copy(QStringLiteral(ORNAVEL_ACCESS_DATA "/") + name, path);
    }
    return path;
}

// Reads four bytes, lowest first: 20 4E 00 00 gives 0x4E20, which is 20000. The bytes are read as
// unsigned because a plain char of 0x80 or more may be negative and would fill the higher bits
// with ones.
std::uint32_t Le32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of Le32; the cast keeps the low eight bits of each shift. The four bytes must
// already exist in the array.
void SetLe32(QByteArray& b, qsizetype at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// journal-medium grown to five times its rows: every data page of its two tables copied four more
// times at the end of the file, «Код» renumbered in the copies, and the tables' row counts and
// usage maps made to match. The indexes stay as they were: neither reader uses them.
QString LargeAccessFile() {
    const QString path = Folder() + QStringLiteral("/shop-large.mdb");
    if (QFileInfo::exists(path)) return path;
    QFile medium(AccessFile(QStringLiteral("journal-medium.mdb")));
    if (!medium.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = medium.readAll();
    constexpr qsizetype kPage = 4096;
    // Serves three purposes that have to agree: it recognises the tables, is the step between the
    // key ranges of the copies, and gives the new row count.
    constexpr std::uint32_t kTableRows = 20000;
    // Counted before the file grows. The scans below stop here, so pages appended for the first
    // table are not looked at when the second one is handled.
    const auto pages = static_cast<std::uint32_t>(bytes.size() / kPage);
    std::vector<std::uint32_t> tables;
    for (std::uint32_t p = 0; p < pages; ++p)
        if (bytes[p * kPage] == 0x02 && Le32(bytes, p * kPage + 16) == kTableRows) tables.push_back(p);
    // The tables are found by their row count and not by name, so a source file with other counts
    // ends here with an empty path.
    if (tables.size() != 2) return {};
    for (const std::uint32_t table : tables) {
        // A reference map whose first map page covers every page the grown file has.
        const std::uint32_t map = Le32(bytes, table * kPage + 55);
        // The low byte of the pointer is a row number and the rest a page number: 0x0501 means row
        // 1 of page 5. That row's offset stands in bytes 16 and 17 of the page, and the mask keeps
        // its low 13 bits.
        const qsizetype mapPage = (map >> 8) * kPage;
        const qsizetype mapRow =
            mapPage + (static_cast<unsigned char>(bytes[mapPage + 14 + 2 * (map & 0xff)]) |
                       (static_cast<unsigned char>(bytes[mapPage + 15 + 2 * (map & 0xff)]) & 0x1f) << 8);
        if (bytes[mapRow] != 0x01) return {};
        // The page number follows the type byte of the map; the bits themselves begin after the
        // four header bytes of that page.
        const qsizetype bitmap = Le32(bytes, mapRow + 1) * kPage + 4;
        std::vector<std::uint32_t> data;
        for (std::uint32_t p = 0; p < pages; ++p)
            if (bytes[p * kPage] == 0x01 && Le32(bytes, p * kPage + 4) == table) data.push_back(p);
        for (std::uint32_t copy = 1; copy < 5; ++copy)
            for (const std::uint32_t p : data) {
                // A separate copy, so the renumbering does not touch the original page, from which
                // the later copies are made as well.
                QByteArray page = bytes.mid(p * kPage, kPage);
                const int rows = static_cast<unsigned char>(page[12]) | static_cast<unsigned char>(page[13])
                                                                            << 8;
                for (int r = 0; r < rows; ++r) {
                    const int offset = static_cast<unsigned char>(page[14 + 2 * r]) |
                                       static_cast<unsigned char>(page[15 + 2 * r]) << 8;
                    if (offset & 0xc000) return {};  // deleted or moved rows are not in this file
                    const qsizetype key = (offset & 0x1fff) + 2;  // «Код», the first fixed column
                    // The key 1 becomes 20001, 40001, 60001 and 80001 in the four copies. Keys
                    // stay distinct as long as the originals lie within 1 to 20000.
                    SetLe32(page, key, Le32(page, key) + copy * kTableRows);
                }
                // The number the copy will have once appended, so it must be taken before the
                // array grows.
                const auto at = static_cast<std::uint32_t>(bytes.size() / kPage);
                // One bitmap page has 4092 bytes of bits and so covers 32736 pages. A larger file
                // would need a second map page, which is not built here.
                if (at >= (kPage - 4) * 8) return {};
                bytes += page;
                // One bit for each page, lowest bit first: page 1003 is bit 3 of byte 125. A
                // reader that follows the usage map finds the copy only through this bit.
                bytes[bitmap + at / 8] = static_cast<char>(bytes[bitmap + at / 8] | 1 << (at % 8));
            }
        // Done after the copying, once for each table: the definition page now states 100000 rows.
        SetLe32(bytes, table * kPage + 16, 5 * kTableRows);
    }
    QFile out(path + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) return {};
    out.close();
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

// The journal tool's import as the user runs it, a process like each step of the pipeline.
void ImportOurs(benchmark::State& state, const QString& access, double rows) {
    const QString journal = Folder() + QStringLiteral("/ours.mdb");
    for (auto _ : state) {
        state.PauseTiming();
        // Removed with the clock stopped, so each round starts without a journal, the first one
        // also when an earlier run left its file.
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
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
}

// The pipeline into a journal as `ornavel-journal create` makes it, both tables one after the other.
void ImportRaw(benchmark::State& state, const QString& access, double rows) {
    const QString journal = Folder() + QStringLiteral("/raw.mdb");
    // The header row is suppressed because .import into an existing table would take it for data.
    // The doubled backslash reaches mdb-export as \t, the separator that the tabs mode of sqlite3
    // expects.
    const QString script = QStringLiteral(
        "set -e; for t in приход продажа; do "
        "mdb-export -d '\\t' -Q -T '%Y-%m-%d %H:%M:%S' -H \"$1\" \"$t\" | "
        "sqlite3 -bail -cmd '.mode tabs' \"$2\" \".import /dev/stdin $t\"; done");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The table names in the script are Cyrillic, so the tools get a UTF-8 locale whatever the
    // user's own is.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(journal);
        state.ResumeTiming();
        // Inside the timed part, since the tool's import also starts with no journal file in
        // place.
        CreateJournal(journal);
        QProcess shell;
        shell.setProcessEnvironment(env);
        // The argument after the script becomes $0, which makes the Access file $1 and the journal
        // $2.
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), script, QStringLiteral("sh"), access, journal});
        if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
            state.SkipWithError(
                ("the mdb-export pipeline failed: " + shell.readAllStandardError().toStdString()).c_str());
            break;
        }
    }
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
}

// A line such as "VmHWM:   51200 kB" yields 51200. The result is -1 when the process is gone or
// its status has no such line.
long HighWaterKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The peak resident memory of the journal tool's import, in kB, looked at while it runs (a
// process's high-water mark goes with it).
long ImportPeakKb(const QString& access) {
    const QString journal = Folder() + QStringLiteral("/memory.mdb");
    QFile::remove(journal);
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(ORNAVEL_JOURNAL_TOOL), {QStringLiteral("import"), access, journal});
    // The process id is known only once the child has started.
    if (!tool.waitForStarted()) return -1;
    // The loop below waits 2 ms at a time and samples after each wait that timed out. Taking the
    // maximum keeps the earlier reading when a late sample returns -1.
    long peak = -1;
    const qint64 pid = tool.processId();
    while (!tool.waitForFinished(2)) peak = std::max(peak, HighWaterKb(pid));
    return tool.exitCode() == 0 ? peak : -1;
}

}  // namespace

// The input files are prepared here, during registration, so unpacking and growing them is in no
// measurement. Real time is used because the work happens in child processes, whose CPU time is
// not this process's own.
void RegisterAccessBenchmarks() {
    const QString medium = AccessFile(QStringLiteral("journal-medium.mdb"));
    if (medium.isEmpty()) return;
    benchmark::RegisterBenchmark("access-import/ours",
                                 [=](benchmark::State& s) { ImportOurs(s, medium, kMediumRows); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10)
        ->UseRealTime();
    benchmark::RegisterBenchmark("access-import/raw",
                                 [=](benchmark::State& s) { ImportRaw(s, medium, kMediumRows); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10)
        ->UseRealTime();
    // Built after the medium pair is registered, so a failure here drops only the large pair.
    const QString large = LargeAccessFile();
    if (large.isEmpty()) return;
    benchmark::RegisterBenchmark("access-import-large/ours",
                                 [=](benchmark::State& s) { ImportOurs(s, large, kLargeRows); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
    benchmark::RegisterBenchmark("access-import-large/raw",
                                 [=](benchmark::State& s) { ImportRaw(s, large, kLargeRows); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
}

// Looks the results up by the names registered above, so the two places must change together. The
// values are taken as seconds for one import: 0.5 against 2 for 40000 rows prints a ratio of 0.25,
// with 80000 and 20000 rows/s.
void PrintAccessFigures(const std::map<std::string, double>& seconds) {
    const struct {
        const char* name;
        const char* label;
        double rows;
    } figures[] = {{"access-import", "Access import 2x2*10^4, ours/mdb-export pipe", kMediumRows},
                   {"access-import-large", "Access import 2x10^5, ours/mdb-export pipe", kLargeRows}};
    for (const auto& f : figures) {
        const auto ours = seconds.find(std::string(f.name) + "/ours");
        const auto raw = seconds.find(std::string(f.name) + "/raw");
        // A pair that was filtered out or failed is reported as such; the last test also keeps the
        // division below from a zero divisor.
        if (ours == seconds.end() || raw == seconds.end() || raw->second <= 0) {
            std::printf("%s: not measured\n", f.label);
            continue;
        }
        const double ratio = ours->second / raw->second;
        // The star follows the unrounded ratio, so 1.004 is printed as 1.00 and still marked.
        std::printf("%-46s %9.2f%s  <= 1.0%s   (%.0f rows/s; the pipeline %.0f rows/s)\n", f.label, ratio,
                    ratio > 1.0 ? "*" : " ", ratio > 1.0 ? "  (* missed)" : "", f.rows / ours->second,
                    f.rows / raw->second);
    }
    // Rows are streamed: the import of the full file needs little more than that of a nearly empty one.
    const long full = ImportPeakKb(AccessFile(QStringLiteral("journal-medium.mdb")));
    // The baseline: subtracting it leaves what the number of rows adds to the tool's own needs.
    const long empty = ImportPeakKb(AccessFile(QStringLiteral("edge-values.mdb")));
    // A failed run gives -1 and must not enter the difference. The limit is 30720 kB, and a
    // difference of exactly that still meets it.
    if (full > 0 && empty > 0)
        std::printf("%-46s %9.1f MB above a file of 11 rows (%.1f MB vs %.1f MB)  target <= 30 MB%s\n",
                    "peak memory, Access import 2x2*10^4", (full - empty) / 1024.0, full / 1024.0,
                    empty / 1024.0, full - empty > 30 * 1024 ? "  MISSED" : "");
    else
        std::printf("peak memory of the Access import: not measured\n");
}
