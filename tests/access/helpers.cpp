#include "helpers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

QString DataFile(const QString& name) {
    return QStringLiteral(ORNAVEL_ACCESS_DATA "/") + name;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QByteArray DataBytes(const QString& name) {
    if (QFileInfo::exists(DataFile(name))) return FileBytes(DataFile(name));
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), DataFile(name + QStringLiteral(".gz"))});
    gzip.waitForFinished(-1);
    return gzip.readAllStandardOutput();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

namespace {

QString Unescaped(const QString& field) {
    if (field == kNull) return field;
    QString text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != QLatin1Char('\\') || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        const QChar next = field[++i];
        text += next == QLatin1Char('t')   ? QChar('\t')
                : next == QLatin1Char('n') ? QChar('\n')
                : next == QLatin1Char('r') ? QChar('\r')
                                           : next;
    }
    return text;
}

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Db() { sqlite3_close(db); }
};

}  // namespace

Tsv ReadTsv(const QByteArray& text) {
    Tsv tsv;
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) return tsv;
    tsv.columns = lines.takeFirst().split(QLatin1Char('\t'));
    for (const QString& line : lines) {
        QStringList row;
        for (const QString& field : line.split(QLatin1Char('\t'))) row << Unescaped(field);
        tsv.rows.push_back(row);
    }
    return tsv;
}

std::vector<std::vector<QVariant>> JournalRows(const QString& journal, const QString& table,
                                               const QStringList& columns) {
    Db db(journal);
    QStringList quoted;
    for (const QString& c : columns) quoted << QLatin1Char('"') + c + QLatin1Char('"');
    const QByteArray sql = QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY \"Код\"")
                               .arg(quoted.join(QStringLiteral(", ")), table)
                               .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::vector<QVariant>> rows;
    if (sqlite3_prepare_v2(db.db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db.db);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<QVariant> row;
        for (int i = 0; i < columns.size(); ++i) {
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_NULL:
                    row.emplace_back();
                    break;
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<qlonglong>(sqlite3_column_int64(stmt, i)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_BLOB:
                    row.emplace_back(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                                                sqlite3_column_bytes(stmt, i)));
                    break;
                default:
                    row.emplace_back(
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                          sqlite3_column_bytes(stmt, i)));
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

qint64 JournalCount(const QString& journal, const QString& table) {
    Db db(journal);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table).toUtf8();
    if (sqlite3_prepare_v2(db.db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
    const qint64 n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
}

QString JournalIntegrity(const QString& journal) {
    Db db(journal);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db.db));
    QString result;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        result += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return result;
}

QStringList HiddenFilesBeside(const QString& journal) {
    const QFileInfo info(journal);
    return QDir(info.absolutePath())
        .entryList({QLatin1Char('.') + info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

Outcome Run(const QString& program, const QStringList& args, const QString& workDir,
            const QProcessEnvironment& env) {
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    process.start(program, args);
    Outcome outcome;
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) return outcome;
    outcome.code = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

Outcome RunTool(const QStringList& args, const QString& workDir, const QString& shopFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The shop's own journal of this machine is never looked at.
    env.insert(QStringLiteral("ORNAVEL_HOME"),
               shopFolder.isEmpty() ? workDir + QStringLiteral("/no-shop") : shopFolder);
    return Run(QStringLiteral(ORNAVEL_JOURNAL_TOOL), args, workDir, env);
}
