// Another program that opens and closes the journal while this one records (a check, a backup, the
// sqlite3 shell, a second till) must find the journal in use and leave its log alone: every
// recording that returned is in the file after a kill.

#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/messages.h"
#include "child_process.h"
#include "common/rawjournal.h"
#include "common/testing.h"
#include "printing.h"
#include "program.h"

namespace {

constexpr int kRowsEachSide = 6;

QString Goods(char side, int n) {
    return QStringLiteral("%1-%2").arg(QLatin1Char(side)).arg(n);
}

// The child's part: the program's five windows record receipts and sales; halfway it waits for the
// parent's other program to have opened and closed the journal, then it records the rest and waits
// to be killed.
[[noreturn]] void RecordAroundAnotherProgram(RecordingDialogPresenter& recorder) {
    StartedProgram program(QDir::current().filePath("program"));
    for (int n = 1; n <= kRowsEachSide; ++n) {
        if (n == kRowsEachSide / 2 + 1) {
            ReportToParent("halfway");
            while (!QFile::exists("go")) ::usleep(2000);
        }
        EnterReceipt({Goods('R', n), "A1", "10", "1", "40", QStringLiteral("Обувь-Опт")});
        Form2->Button1->click();
        EnterSale({Goods('S', n), "A1", "15", "1", "40", {}});
        Form3->Button1->click();
        if (!recorder.shown.empty()) {
            ReportToParent("failed: " + recorder.shown.front().text.toUtf8());
            EndChild(1);
        }
    }
    ReportToParent("done");
    for (;;) ::pause();
}

// Reads, writes a receipt of its own and closes, as another till would.
bool OpenAndCloseAsAnotherProgram(const QString& path) {
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
                SQLITE_OK;
    sqlite3_busy_timeout(db, 10000);
    for (const char* sql : {"SELECT count(*) FROM \"приход\"",
                            "INSERT INTO \"приход\" (\"Товар\", \"Количество\") VALUES ('ЧУЖОЙ', 1)"})
        done = done && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(db) == SQLITE_OK && done;
}

}  // namespace

class JournalInUse : public TempDirTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(JournalInUse, AnotherProgramOpeningAndClosingItLosesNoRecordingOnAKill) {
    if (EnterChild() == "record") RecordAroundAnotherProgram(Recorder());

    CreateJournal(kJournalFileName);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(kJournalFileName.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, (QByteArray("PRAGMA journal_mode=") + GetParam()).constData(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const bool wal = QByteArray(GetParam()) == "WAL";
    ASSERT_TRUE(QDir().mkdir("child-tmp"));
    {
        ChildProcess child(
            {.role = "record", .args = {}, .workDir = DirPath(), .tempDir = Path("child-tmp")});
        QByteArray line;
        ASSERT_TRUE(child.NextLine(&line)) << "status " << child.Wait();
        ASSERT_EQ(line, "halfway");
        EXPECT_TRUE(OpenAndCloseAsAnotherProgram(Path(kJournalFileName)));
        if (wal) {
            EXPECT_TRUE(QFile::exists(kJournalFileName + "-wal")) << "the log was deleted under the program";
        }
        WriteBytes("go", {});
        ASSERT_TRUE(child.NextLine(&line)) << "status " << child.Wait();
        ASSERT_EQ(line, "done");
        child.Kill();
    }
    RawJournal file(Path(kJournalFileName));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.IntegrityCheck(), "ok");
    for (const auto& [table, side] : {std::pair{kReceiptsTable, 'R'}, std::pair{kSalesTable, 'S'}}) {
        QStringList stored;
        for (const auto& row : file.Rows(table, {kGoodsColumn})) stored << row[0].toString();
        QStringList recorded;
        for (int n = 1; n <= kRowsEachSide; ++n) {
            recorded << Goods(side, n);
            if (side == 'R' && n == kRowsEachSide / 2) recorded << QStringLiteral("ЧУЖОЙ");
        }
        EXPECT_EQ(stored, recorded) << table.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, JournalInUse, ::testing::Values("WAL", "DELETE"));
