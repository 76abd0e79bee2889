#pragma once

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "common/testing.h"
#include "data/db.h"

inline const QString kJetConnection =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False");

// A small journal-like schema; the names are test data for the engine only.
inline QStringList ReceiptsSchema(const QString& goodsConstraint = QString()) {
    return {QStringLiteral("CREATE TABLE \"приход\" (\"Код\" INTEGER PRIMARY KEY, \"Товар\" TEXT%1, "
                           "\"Артикул\" TEXT, \"Цена\" DECIMAL, \"Количество\" INTEGER, \"Размеры\" TEXT, "
                           "\"Поставщик\" TEXT, \"Дата\" DATE)")
                .arg(goodsConstraint),
            QStringLiteral("CREATE INDEX \"приход_Дата\" ON \"приход\" (\"Дата\")")};
}

// The journal's file seen by a second program: raw SQLite on its own connection.
class RawJournal {
public:
    explicit RawJournal(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path.toStdString();
    }
    ~RawJournal() { sqlite3_close(db_); }
    RawJournal(const RawJournal&) = delete;
    RawJournal& operator=(const RawJournal&) = delete;

    void Exec(const QString& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }
    // The first column of every row, as text ("NULL" for null).
    QStringList Column(const QString& sql) {
        QStringList values;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db_);
            return values;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            values << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        sqlite3_finalize(stmt);
        return values;
    }
    QString Scalar(const QString& sql) {
        const QStringList values = Column(sql);
        return values.isEmpty() ? QString() : values.first();
    }
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class JournalTest : public TempDirTest {
protected:
    void CreateJournal(const QStringList& schema = ReceiptsSchema(),
                       const QString& name = QStringLiteral("db.mdb")) {
        CreateDatabaseFile(Path(name), schema);
    }
    std::unique_ptr<TADOTable> OpenTable(const QString& table = QStringLiteral("приход")) {
        auto t = std::make_unique<TADOTable>();
        t->SetConnectionString(kJetConnection);
        t->SetTableName(table);
        t->Open();
        return t;
    }
    std::unique_ptr<TADOQuery> NewQuery(const QString& sql) {
        auto q = std::make_unique<TADOQuery>();
        q->SetConnectionString(kJetConnection);
        q->SQL()->Clear();
        q->SQL()->Add(sql);
        return q;
    }
    // Values of one column over every row, read through the data set's own navigation.
    static QStringList ColumnThroughNavigation(TDataSet& ds, const QString& column) {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next()) values << ds.FieldByName(column)->AsString();
        return values;
    }
};
