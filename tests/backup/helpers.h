#pragma once

// What the journal chores tests share: the journal tool and the launcher run as real processes,
// and a look at a journal file through a plain SQLite connection of the test's own.

#include <sqlite3.h>
#include <sys/types.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

struct Outcome {
    int code = -1;  // -1: did not finish normally
    QString out;
    QString err;
};

// The journal tool built beside this test program.
QString JournalTool();
// The launcher script of the source tree.
QString Launcher();
// Runs `program` with `args` in `workDir` and waits for its end.
Outcome RunProcess(const QString& program, const QStringList& args, const QString& workDir,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                   const std::function<void()>& inChild = {});
Outcome RunTool(const QStringList& args, const QString& workDir);

// Another user than the one the tests run as (root, in the build container).
inline constexpr uid_t kNobody = 65534;
// For RunProcess's `inChild`: the child runs as kNobody, or exits 126.
void BecomeNobody();

class SqliteFile {
public:
    explicit SqliteFile(const QString& path);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    QString IntegrityCheck();
    // Every row of `table` in key order, its columns joined by '|'.
    QStringList Rows(const QString& table);
    qint64 Count(const QString& table);
    void Exec(const QString& sql);

private:
    sqlite3* db_ = nullptr;
};

// A sound journal at `path` with generated rows.
void MakeJournal(const QString& path, int receipts, int sales, unsigned seed = 7);
QByteArray FileBytes(const QString& path);
// What the program says when it opens its table on the journal of the working folder.
QString ProgramsMessage();
