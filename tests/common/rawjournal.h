#pragma once

// A journal file seen by another program: plain SQLite on a connection of the test's own, so that
// what a test reads is what reached the disk, independent of the program's data layer.

#include <sqlite3.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class RawJournal {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // Never creates the file. Read-write: a hot journal left by a killed writer is rolled back, as
    // the program's next start would. A failure to open is the test's failure.
    explicit RawJournal(const QString& path, Mode mode = Mode::ReadWrite);
    ~RawJournal();
    RawJournal(const RawJournal&) = delete;
    RawJournal& operator=(const RawJournal&) = delete;

    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }

    void Exec(const QString& sql);
    // Every row of `sql`, typed: NULL stays a null QVariant, integers qlonglong, blobs QByteArray.
    std::vector<std::vector<QVariant>> Values(const QString& sql);
    // Every row of `sql` as text, its columns joined by '|', "NULL" for null.
    QStringList Texts(const QString& sql);
    // The first column of every row, as Texts gives it.
    QStringList Column(const QString& sql);
    QString Scalar(const QString& sql);

    // The named columns of every row of `table` in "Код" order.
    std::vector<std::vector<QVariant>> Rows(const QString& table, const QStringList& columns);
    // Every column of every row of `table` in "Код" order, as Texts gives them.
    QStringList AllRows(const QString& table);
    // -1 when the table cannot be read.
    qint64 Count(const QString& table);
    // "ok" for a sound file, otherwise what SQLite found.
    QString IntegrityCheck();

private:
    template <typename EachRow>
    void Each(const QString& sql, EachRow&& eachRow);
    sqlite3* db_ = nullptr;
};
