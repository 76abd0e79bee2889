#include "helpers.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "app/journal.h"
#include "app/journalfill.h"
#include "data/db.h"

QString JournalTool() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../tools/ornavel-journal"));
}

QString Launcher() {
    return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                           QStringLiteral("/../../packaging/ornavel-launch"));
}

Outcome RunProcess(const QString& program, const QStringList& args, const QString& workDir,
                   const QProcessEnvironment& env, const std::function<void()>& inChild) {
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    if (inChild) process.setChildProcessModifier(inChild);
    process.start(program, args);
    Outcome run;
    if (!process.waitForStarted(30000) || !process.waitForFinished(300000)) {
        ADD_FAILURE() << program.toStdString() << " did not run: " << process.errorString().toStdString();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit) run.code = process.exitCode();
    return run;
}

Outcome RunTool(const QStringList& args, const QString& workDir) {
    return RunProcess(JournalTool(), args, workDir);
}

void BecomeNobody() {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
}

SqliteFile::SqliteFile(const QString& path) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    if (db_) sqlite3_busy_timeout(db_, 10000);
}

SqliteFile::~SqliteFile() {
    sqlite3_close(db_);
}

namespace {

QStringList Texts(sqlite3* db, const QString& sql) {
    QStringList rows;
    if (!db) return rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db);
        return rows;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            cells << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    if (rc != SQLITE_DONE) rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return rows;
}

}  // namespace

QString SqliteFile::IntegrityCheck() {
    return Texts(db_, QStringLiteral("PRAGMA integrity_check")).join(QLatin1Char('\n'));
}

QStringList SqliteFile::Rows(const QString& table) {
    return Texts(db_, QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"%2\"").arg(table, kKeyColumn));
}

qint64 SqliteFile::Count(const QString& table) {
    const QStringList rows = Texts(db_, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
    return rows.isEmpty() ? -1 : rows.first().toLongLong();
}

void SqliteFile::Exec(const QString& sql) {
    char* error = nullptr;
    if (db_ && sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << error;
        sqlite3_free(error);
    }
}

void MakeJournal(const QString& path, int receipts, int sales, unsigned seed) {
    FillJournal(path, receipts, sales, seed);
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString ProgramsMessage() {
    try {
        TADOTable table;
        table.SetConnectionString(kConnectionString);
        table.SetTableName(kReceiptsTable);
        table.Open();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}
