// A backup of the journal as the tool makes it, beside a plain copy of the same file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

#include "app/connectionstrings.h"
#include "app/journalcheck.h"
#include "app/journalschema.h"
#include "bench.h"
#include "data/backup.h"
#include "data/filelooks.h"
#include "data/journalconnection.h"
#include "journals.h"

namespace {

// For 1000 rows and "ours" the result is work/backup-1000/ours.mdb beside the journal. Size and
// side are both in the path, so no two benchmarks write to the same file.
QString Destination(const QString& journal, std::int64_t rows, const char* side) {
    const QString dir = QStringLiteral("%1/work/backup-%2").arg(QFileInfo(journal).path()).arg(rows);
    QDir().mkpath(dir);
    return QStringLiteral("%1/%2.mdb").arg(dir, QLatin1String(side));
}

// To be called only inside the benchmark loop, as it stops and restarts the clock. Both sides rely
// on it to find no file at the destination in the next round.
void Remove(benchmark::State& state, const QString& path) {
    state.PauseTiming();
    QFile::remove(path);
    state.ResumeTiming();
}

// What `ornavel-journal backup` does: open the journal as the program does, check its tables,
// copy it, and count the copy's rows for its report.
void BackupOurs(benchmark::State& state, const QString& journal, const QString& dest) {
    // The loop deletes only after its own copy, so a file left by an interrupted run has to go
    // before the first round.
    QFile::remove(dest);
    for (auto _ : state) {
        {
            // The inner block ends the life of the source connection before the copy is counted,
            // and keeps that release within the measured time.
            const auto source = JournalConnection::Open(JournalConnectionString(journal));
            for (const QString& table : {kReceiptsTable, kSalesTable})
                if (TableColumns(*source, table).empty()) state.SkipWithError("no journal table");
            BackupDatabase(*source, dest);
        }
        // Counting belongs to the measured work; its result is used nowhere else, so it is handed
        // to the library to keep it from being dropped.
        benchmark::DoNotOptimize(CountJournalRows(dest));
        Remove(state, dest);
    }
}

// A plain copy of the file in 1 MB pieces, synced to the disk as the backup is.
void CopyRaw(benchmark::State& state, const QString& journal, const QString& dest) {
    QFile::remove(dest);
    // Allocated once, outside the loop, so no round pays for it.
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        const int in = ::open(QFile::encodeName(journal).constData(), O_RDONLY);
        // O_EXCL makes the open fail if the file exists, so each round writes a new file and does
        // not overwrite an old one.
        const int out = ::open(QFile::encodeName(dest).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (in < 0 || out < 0) state.SkipWithError("cannot open the copy");
        ssize_t got = 0;
        // A file of 2.5 MB takes pieces of 1, 1 and 0.5 MB, then a read of 0 ends the loop.
        while ((got = ::read(in, buffer.data(), buffer.size())) > 0)
            if (::write(out, buffer.data(), static_cast<size_t>(got)) != got)
                state.SkipWithError("short write");
        // Timed too: without it the data could still be only in the system's cache when the round
        // ends.
        if (::fsync(out) != 0) state.SkipWithError("fsync failed");
        ::close(in);
        ::close(out);
        Remove(state, dest);
    }
}

}  // namespace

void RegisterBackupBenchmarks() {
    for (std::int64_t rows : kSizes) {
        const QString journal = PristineJournal(rows);
        // Fewer rounds for larger journals: 1000000 rows get 3, 100000 get 8 and anything smaller
        // 40.
        const int iterations = rows >= 1000000 ? 3 : rows >= 100000 ? 8 : 40;
        for (const char* side : {"ours", "raw"}) {
            const QString dest = Destination(journal, rows, side);
            const std::string name = "backup/" + std::string(side) + "/" + std::to_string(rows);
            benchmark::RegisterBenchmark(name.c_str(),
                                         [=](benchmark::State& s) {
                                             // The captured pointer refers to a string literal and
                                             // stays valid after registration. Comparing with a
                                             // std::string compares the text, not the addresses.
                                             if (side == std::string("ours"))
                                                 BackupOurs(s, journal, dest);
                                             else
                                                 CopyRaw(s, journal, dest);
                                         })
                ->Iterations(iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}
