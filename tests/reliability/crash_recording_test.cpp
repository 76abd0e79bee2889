// A recording that returned has reached the disk, and a kill at any moment leaves the journal whole:
// a child records movements the way "Добавить" does and is killed at random moments.

#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <map>
#include <random>

#include "app/connectionstrings.h"
#include "app/journalrecording.h"
#include "app/journalschema.h"
#include "child_process.h"
#include "common/rawjournal.h"
#include "common/testing.h"
#include "data/adotable.h"
#include "printing.h"
#include "rtl/dates.h"

namespace {

constexpr int kKills = 60;

// Receipts and sales alternate, as when both journal windows are in use; the goods name carries
// the child's run and the movement's number.
[[noreturn]] void RecordUntilKilled(RecordingDialogPresenter& recorder) {
    TADOTable receipts;
    TADOTable sales;
    for (auto [table, name] : {std::pair{&receipts, kReceiptsTable}, std::pair{&sales, kSalesTable}}) {
        table->SetConnectionString(kConnectionString);
        table->SetTableName(name);
        table->Open();
    }
    const QString run = ChildArg("run");
    for (int n = 1;; ++n) {
        const QString goods = run + '-' + QString::number(n);
        const QString date = DateToStr(Today());
        if (n % 2)
            RecordMovement(&receipts, {{kGoodsColumn, goods},
                                       {kArticleColumn, "A-" + QString::number(n)},
                                       {kPriceColumn, "12,5"},
                                       {kQuantityColumn, QString::number(n)},
                                       {kReceiptSizesColumn, "40"},
                                       {kSupplierColumn, QStringLiteral("Обувь-Опт")},
                                       {kDateColumn, date}});
        else
            RecordMovement(&sales, {{kGoodsColumn, goods},
                                    {kArticleColumn, "A-" + QString::number(n)},
                                    {kPriceColumn, "15"},
                                    {kQuantityColumn, QString::number(n)},
                                    {kSaleSizeColumn, "41"},
                                    {kDateColumn, date}});
        if (!recorder.shown.empty()) {
            ReportToParent("failed: " + recorder.shown.back().text.toUtf8());
            EndChild(1);
        }
        ReportToParent(goods.toUtf8());
    }
}

// Run -> numbers of the movements of that run found in the file; fails on any incomplete row.
std::map<int, std::vector<int>> StoredMovements(RawJournal& file) {
    static const QRegularExpression name(QStringLiteral("^(\\d+)-(\\d+)$"));
    std::map<int, std::vector<int>> stored;
    for (const auto& [table, columns] : {std::pair{kReceiptsTable, JournalColumnNames(kReceiptsTable)},
                                         std::pair{kSalesTable, JournalColumnNames(kSalesTable)}}) {
        for (const auto& row : file.Rows(table, columns)) {
            for (int i = 0; i < static_cast<int>(columns.size()); ++i)
                EXPECT_FALSE(row[i].isNull())
                    << "half-filled row in " << table.toStdString() << ": " << columns[i].toStdString()
                    << " is empty in the row of " << row[0].toString().toStdString();
            const auto match = name.match(row[0].toString());
            if (!match.hasMatch()) {
                ADD_FAILURE() << "unexpected goods name " << row[0].toString().toStdString();
                continue;
            }
            stored[match.captured(1).toInt()].push_back(match.captured(2).toInt());
        }
    }
    for (auto& [run, numbers] : stored) std::sort(numbers.begin(), numbers.end());
    return stored;
}

}  // namespace

class CrashDuringRecording : public TempDirTest {};

TEST_F(CrashDuringRecording, KilledRecorderLosesNoReportedMovementAndLeavesTheFileWhole) {
    if (EnterChild() == "record") RecordUntilKilled(Recorder());

    CreateJournal(kJournalFileName);
    ASSERT_TRUE(QDir().mkdir("child-tmp"));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pauseUs(0, 40000);

    std::map<int, int> reported;  // run -> movements it reported recorded
    for (int run = 1; run <= kKills; ++run) {
        {
            ChildProcess child({.role = "record",
                                .args = {{"run", QString::number(run)}},
                                .workDir = DirPath(),
                                .tempDir = Path("child-tmp")});
            QByteArray line;
            // The kill waits for the first report, so it lands inside the recording loop.
            ASSERT_TRUE(child.NextLine(&line))
                << "the recorder ended before recording, status " << child.Wait();
            QList<QByteArray> lines{line};
            ::usleep(static_cast<useconds_t>(pauseUs(random)));
            child.Kill();
            lines += child.RemainingLines();
            for (const QByteArray& l : lines) {
                ASSERT_FALSE(l.startsWith("failed")) << l.toStdString();
                ASSERT_EQ(l, QByteArray::number(run) + '-' + QByteArray::number(reported[run] + 1));
                ++reported[run];
            }
        }

        RawJournal file(Path(kJournalFileName));
        ASSERT_TRUE(file.IsOpen());
        ASSERT_EQ(file.IntegrityCheck(), "ok") << "after kill " << run;
        const auto stored = StoredMovements(file);
        // Each run's movements are 1..k in order, k the reported count, plus at most the one that
        // was committed when the kill came before its report.
        for (const auto& [r, count] : reported) {
            const auto it = stored.find(r);
            const std::vector<int> numbers = it == stored.end() ? std::vector<int>{} : it->second;
            ASSERT_GE(static_cast<int>(numbers.size()), count) << "run " << r << " lost reported movements";
            ASSERT_LE(static_cast<int>(numbers.size()), count + 1) << "run " << r;
            for (int i = 0; i < static_cast<int>(numbers.size()); ++i)
                ASSERT_EQ(numbers[i], i + 1) << "run " << r;
        }
        if (HasFailure()) return;
    }
    int total = 0;
    for (const auto& [r, count] : reported) total += count;
    EXPECT_GT(total, kKills) << "the kills came too early to land inside recordings";
}
