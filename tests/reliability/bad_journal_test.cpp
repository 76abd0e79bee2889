// Start-up with a journal file that is missing, damaged, foreign, incomplete, read-only or locked:
// the program starts, says which file and what is wrong, recordings end in "Error", nothing
// crashes and the file keeps its bytes.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <optional>
#include <random>

#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/messages.h"
#include "child_process.h"
#include "common/testing.h"
#include "data/databasefile.h"
#include "printing.h"
#include "program.h"

namespace {

// The child's part: takes the journal's write lock and keeps it until killed.
[[noreturn]] void HoldJournalLocked() {
    // The name is relative, so the child must run in the directory of the parent's test. BEGIN
    // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first access. The
    // connection is never closed, as closing it would give up the lock.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(kJournalFileName.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        ReportToParent(QByteArray("lock failed: ") + sqlite3_errmsg(db));
        EndChild(1);
    }
    // Sent only once the lock is held: the parent waits for this line before it starts the
    // program.
    ReportToParent("locked");
    // pause() returns after a handled signal, so it is called in a loop.
    for (;;) ::pause();
}

// Builds a real database under a name of its own, reads it whole and removes it, so that cases can
// alter the bytes and later compare the journal with them.
QByteArray JournalBytes(const QStringList& statements) {
    const QString path = QDir::current().filePath("model.mdb");
    CreateDatabaseFile(path, statements);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    QFile::remove(path);
    return bytes;
}

QByteArray RandomBytes(int size) {
    // A fixed seed gives the same bytes in each run, so a failing case can be repeated.
    std::mt19937 random(1251);
    QByteArray bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

QByteArray JetHeader() {
    QByteArray bytes(2048, '\0');
    // The length 19 is four leading bytes plus the 15 characters of the name. It must be given, as
    // the text begins with a zero byte and would otherwise count as empty.
    bytes.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    return bytes;
}

// Works only for a column declared INTEGER that is not the first of its table, since the comma and
// the type are part of the removed text. For another column nothing matches and the schema comes
// back whole.
QStringList SchemaWithout(const QString& column) {
    QStringList schema = JournalSchema();
    for (QString& statement : schema) statement.remove(QStringLiteral(", \"%1\" INTEGER").arg(column));
    return schema;
}

struct BadJournal {
    const char* name;
    std::optional<QByteArray> bytes;  // nullopt: no file
    int mode = 0644;
    bool locked = false;
    QString says;          // what each start-up box tells besides the file; empty: start-up is silent
    bool damaged = false;  // the box names the remedy, in Russian only
};

// A sound journal whose schema page is overwritten past the file header.
QByteArray WithGarbledSchemaPage(QByteArray bytes) {
    // An SQLite file begins with a 100-byte header, which is kept so that the file still passes
    // for SQLite. The other 3996 bytes of the 4096-byte first page are replaced, and the file
    // keeps its size.
    const QByteArray garbage = RandomBytes(4096 - 100);
    bytes.replace(100, garbage.size(), garbage);
    return bytes;
}

}  // namespace

class BadJournalAtStartUp : public TempDirTest {};

TEST_F(BadJournalAtStartUp, EachIsReportedWithoutCrashAndLeavesTheFileUnchanged) {
    // The child process enters this same test, and in the "lock" role it never gets past this
    // line. It must stay first, before the directories are made.
    if (EnterChild() == "lock") HoldJournalLocked();

    ASSERT_TRUE(QDir().mkdir("child-tmp"));
    ASSERT_TRUE(QDir().mkdir("program"));
    const QByteArray sound = JournalBytes(JournalSchema());
    // The truncated case keeps two pages, 8192 bytes; with more than three in the sound file, the
    // cut surely loses data.
    ASSERT_GT(sound.size(), 3 * 4096);
    // Two cases have nothing to say at start-up, the missing column and the read-only file: they
    // open without complaint and fail only when a movement is recorded.
    const std::vector<BadJournal> cases{
        {"no file", std::nullopt, 0644, false, QStringLiteral("не найден")},
        {"empty file", QByteArray(), 0644, false, QStringLiteral("пуст")},
        {"random bytes", RandomBytes(8192), 0644, false, QStringLiteral("не является базой данных SQLite"),
         true},
        {"truncated SQLite file", sound.left(2 * 4096), 0644, false, QStringLiteral("повреждён"), true},
        {"garbled schema page", WithGarbledSchemaPage(sound), 0644, false, QStringLiteral("повреждён"), true},
        {"Access (Jet) header", JetHeader(), 0644, false, QStringLiteral("Microsoft Access")},
        {"SQLite file without the tables", JournalBytes({"CREATE TABLE \"другое\" (x)"}), 0644, false,
         QStringLiteral("нет таблицы")},
        {"tables without a column the program names",
         JournalBytes(SchemaWithout(kQuantityColumn)),
         0644,
         false,
         {}},
        {"read-only file", sound, 0444, false, {}},
        {"journal locked by another process", sound, 0644, true, QStringLiteral("заблокирован")},
    };
    const Movement receipt{QStringLiteral("Кеды"), "A1", "100", "3", "40", QStringLiteral("Обувь-Опт")};
    const Movement sale{QStringLiteral("Кеды"), "A1", "150", "1", "40", {}};

    for (const BadJournal& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the previous case's journal, which also sets up the case without a file.
        QFile::remove(kJournalFileName);
        if (c.bytes) {
            WriteBytes(kJournalFileName, *c.bytes);
            ASSERT_EQ(::chmod(kJournalFileName.toUtf8().constData(), static_cast<mode_t>(c.mode)), 0);
        }
        // Taken once the journal is in place and before the program runs, so the later comparison
        // finds any side file left behind, or a journal created where there was none.
        const QStringList entriesBefore =
            QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        std::optional<ChildProcess> lock;
        if (c.locked) {
            lock.emplace(
                ChildOptions{.role = "lock", .args = {}, .workDir = DirPath(), .tempDir = Path("child-tmp")});
            QByteArray line;
            // Waits until the child holds the lock. If it could not take it, the line carries the
            // error text and the next check shows it.
            ASSERT_TRUE(lock->NextLine(&line));
            ASSERT_EQ(line, "locked");
        }
        Recorder().shown.clear();
        {
            // The inner block ends the program before the files are compared, so changes made
            // while closing down are caught too.
            StartedProgram program(Path("program"));
            const auto startUp = Recorder().shown;
            if (c.says.isEmpty()) {
                // front() is reached only when the check fails, that is, when there is a box to
                // show.
                EXPECT_TRUE(startUp.empty()) << startUp.front().text.toStdString();
            } else {
                QStringList texts;
                for (const DialogRequest& box : startUp) texts << box.text;
                ASSERT_EQ(startUp.size(), 2u)
                    << "one box for each journal window: " << texts.join(" | ").toStdString();
                for (const DialogRequest& box : startUp) {
                    EXPECT_EQ(box.caption, kAppTitle);
                    EXPECT_EQ(box.icon, DialogIcon::Error);
                    EXPECT_TRUE(box.text.contains(kJournalFileName) && box.text.contains(c.says))
                        << box.text.toStdString();
                    if (c.damaged) {
                        for (const char* remedy :
                             {"ornavel-journal check", "ornavel-journal restore", "~/Ornavel/backup/"})
                            EXPECT_TRUE(box.text.contains(remedy)) << box.text.toStdString();
                        // The database library's own English wording must not leak into the box.
                        EXPECT_FALSE(box.text.contains(QRegularExpression("malformed|database|disk image")))
                            << box.text.toStdString();
                    }
                }
            }
            // Drops the start-up boxes, so the two counted below come from the two clicks, one for
            // each window.
            Recorder().shown.clear();
            EnterReceipt(receipt);
            Form2->Button1->click();
            EnterSale(sale);
            Form3->Button1->click();
            ASSERT_EQ(Recorder().shown.size(), 2u);
            for (const DialogRequest& box : Recorder().shown) {
                EXPECT_EQ(box.text, "Error");
                EXPECT_EQ(box.caption, kAppTitle);
                EXPECT_EQ(box.icon, DialogIcon::None);
            }
        }
        // The child never ends by itself; killing it also frees the lock before the next case
        // replaces the file.
        if (lock) lock->Kill();
        EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entriesBefore);
        if (c.bytes) {
            // Holds for the damaged files too: the program must not repair or rewrite them in
            // place.
            EXPECT_EQ(ReadBytes(kJournalFileName), *c.bytes) << "the file was changed";
        }
        if (c.mode != 0644) ::chmod(kJournalFileName.toUtf8().constData(), 0644);
    }
}
