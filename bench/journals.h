#pragma once

#include <sqlite3.h>

#include <QString>
#include <array>
#include <cstdint>

#include "rtl/dialogs.h"

// Rows of a grid's first screen.
inline constexpr int kScreenRows = 30;

// Opens the receipts table through `connection` as a window does and reads the texts of its first
// screen; returns how many characters they hold.
qsizetype OpenFirstScreen(const QString& connection);

// The journal sizes measured: this many receipts and as many sales.
inline constexpr std::array<std::int64_t, 4> kSizes{1000, 10000, 100000, 1000000};

// The generated journal of `rows` receipts and `rows` sales, made on first use and kept in the
// build folder; benchmarks only read it.
QString PristineJournal(std::int64_t rows);
// A fresh copy of it named db.mdb in a folder of its own, for benchmarks that write.
QString WorkCopy(std::int64_t rows, const QString& tag);

// What the sums and searches ask about: the goods name whose sales come nearest to a thousand rows
// and a day in the middle of the journal (ISO text).
struct Probe {
    QString goods;
    QString isoDay;
};
Probe ProbeFor(const QString& path);

// A raw SQLite connection for the comparisons.
class RawDb {
public:
    explicit RawDb(const QString& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    sqlite3* Handle() const { return db_; }
    sqlite3_stmt* Prepare(const QString& sql) const;  // the caller finalizes it
    void Exec(const char* sql) const;
    [[noreturn]] void Fail(const char* what) const;

private:
    sqlite3* db_ = nullptr;
};

// Any dialog in a benchmark means the measured work failed: it is printed and the run stops.
class FailOnDialog : public DialogPresenter {
public:
    DialogResult Show(const DialogRequest& request) override;
};
