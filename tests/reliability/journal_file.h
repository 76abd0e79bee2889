#pragma once

// A look at a journal file through a connection of the test's own, so that what it sees is what
// reached the disk, independent of the program's data layer.

#include <sqlite3.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class JournalFile {
public:
    // Opens read-write without creating: a hot journal left by a killed writer is rolled back,
    // as the program's next start would.
    explicit JournalFile(const QString& path);
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    bool IsOpen() const { return db_ != nullptr; }
    // "ok" for a sound file, otherwise what SQLite found.
    QString IntegrityCheck();
    // The named columns of every row of `table`, in key order; NULL stays a null QVariant.
    std::vector<std::vector<QVariant>> Rows(const QString& table, const QStringList& columns);
    qint64 Count(const QString& table);

private:
    sqlite3* db_ = nullptr;
};

// The columns the program writes, in the order it writes them.
QStringList ReceiptColumns();
QStringList SaleColumns();
