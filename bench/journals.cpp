/*
 * Supplies the benchmarks with journal files and with a plain SQLite connection to compare
 * against. PristineJournal generates a size once and then returns the stored file; WorkCopy clones
 * it for benchmarks that write, so the stored one stays unchanged. ProbeFor reads search values
 * out of a given journal, so that the queries have something to find. A failed rename, copy or
 * flush, like a failed RawDb open, prepare or exec, prints a message and ends the process.
 */
#include "journals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "app/journalfill.h"
#include "app/journalschema.h"
#include "data/adotable.h"

namespace {

// The environment variable wins over the folder compiled in under the same name.
QString DataDir() {
    const QString dir = qEnvironmentVariable("ORNAVEL_BENCH_DATA", QStringLiteral(ORNAVEL_BENCH_DATA));
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

QString PristineJournal(std::int64_t rows) {
    const QString path = QStringLiteral("%1/journal-%2.mdb").arg(DataDir()).arg(rows);
    // An existing file is returned as it is, so a change to what FillJournal writes shows only
    // after the stored file is deleted.
    if (QFileInfo::exists(path)) return path;
    // Made under another name first, so an interrupted run never leaves a short journal behind.
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    // SQLite would take a leftover rollback journal as belonging to the new file and play it back
    // into it.
    QFile::remove(partial + QStringLiteral("-journal"));
    std::fprintf(stderr, "generating %s ...\n", qPrintable(path));
    FillJournal(partial, rows, rows);
    if (!QFile::rename(partial, path)) {
        std::fprintf(stderr, "cannot rename %s\n", qPrintable(partial));
        std::exit(1);
    }
    return path;
}

QString WorkCopy(std::int64_t rows, const QString& tag) {
    const QString dir = QStringLiteral("%1/work/%2-%3").arg(DataDir(), tag).arg(rows);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/db.mdb");
    // QFile::copy refuses to overwrite, so the previous run's copy has to go first.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    if (!QFile::copy(PristineJournal(rows), path)) {
        std::fprintf(stderr, "cannot copy the journal to %s\n", qPrintable(path));
        std::exit(1);
    }
    // The copy is flushed now, or the first commit measured would write the whole file back.
    QFile copy(path);
    if (!copy.open(QIODevice::ReadWrite) || ::fsync(copy.handle()) != 0) {
        std::fprintf(stderr, "cannot flush %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

Probe ProbeFor(const QString& path) {
    RawDb db(path);
    Probe probe;
    // Sorts names by how far their row count is from 1000: among counts of 400, 990 and 1300 the
    // distances are 600, 10 and 300, so 990 wins. Equal distances fall back to the name, which
    // keeps the choice repeatable.
    sqlite3_stmt* goods = db.Prepare(
        QStringLiteral("SELECT \"%1\" FROM \"%2\" GROUP BY 1 ORDER BY abs(count(*) - 1000), 1 LIMIT 1")
            .arg(kGoodsColumn, kSalesTable));
    if (sqlite3_step(goods) == SQLITE_ROW)
        probe.goods = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(goods, 0)));
    sqlite3_finalize(goods);
    // With 1,000 sales this skips 500 and takes the 501st by rowid.
    sqlite3_stmt* day = db.Prepare(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY rowid LIMIT 1 OFFSET "
                                                  "(SELECT count(*) / 2 FROM \"%2\")")
                                       .arg(kDateColumn, kSalesTable));
    if (sqlite3_step(day) == SQLITE_ROW)
        probe.isoDay = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(day, 0)));
    sqlite3_finalize(day);
    return probe;
}

RawDb::RawDb(const QString& path) {
    // Without the create flag a missing file is an error instead of a new empty database.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        Fail("open");
}

RawDb::~RawDb() {
    // Statements must be finalized by now, or SQLite refuses to close the connection.
    sqlite3_close(db_);
}

sqlite3_stmt* RawDb::Prepare(const QString& sql) const {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        Fail(utf8.constData());
    return stmt;
}

void RawDb::Exec(const char* sql) const {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
}

void RawDb::Fail(const char* what) const {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "out of memory");
    std::exit(1);
}

DialogResult FailOnDialog::Show(const DialogRequest& request) {
    std::fprintf(stderr, "unexpected dialog «%s»: %s\n", qPrintable(request.caption),
                 qPrintable(request.text));
    std::exit(1);
}

qsizetype OpenFirstScreen(const QString& connection) {
    TADOTable table;
    table.SetConnectionString(connection);
    table.SetTableName(kReceiptsTable);
    table.Open();
    qsizetype chars = 0;
    for (int r = 0; r < kScreenRows && r < table.RecordCount(); ++r)
        for (int c = 0; c < table.FieldCount(); ++c) chars += table.DisplayText(r, c).size();
    return chars;
}
