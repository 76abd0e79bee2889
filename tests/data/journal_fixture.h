/*
 * Gives tests a small journal file and data sets that are connected to it. A test calls
 * CreateJournal first, then opens a table or builds a query through the shared connection string.
 * That string names db.mdb, so a journal created under another name needs a connection string of
 * its own.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "common/rawjournal.h"
#include "common/testing.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataset.h"

inline const QString kJetConnection =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False");

// A small journal-like schema; the names are test data for the engine only.
inline QStringList ReceiptsSchema(const QString& goodsConstraint = QString()) {
    // The constraint text goes straight after the type of "Товар", and an empty one leaves the
    // column plain.
    return {QStringLiteral("CREATE TABLE \"приход\" (\"Код\" INTEGER PRIMARY KEY, \"Товар\" TEXT%1, "
                           "\"Артикул\" TEXT, \"Цена\" DECIMAL, \"Количество\" INTEGER, \"Размеры\" TEXT, "
                           "\"Поставщик\" TEXT, \"Дата\" DATE)")
                .arg(goodsConstraint),
            QStringLiteral("CREATE INDEX \"приход_Дата\" ON \"приход\" (\"Дата\")")};
}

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
    // The query is returned unopened, so the caller can still bind parameters or set field kinds
    // before Open.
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
        // The walk moves the data set's current row and leaves it at the end.
        for (ds.First(); !ds.Eof(); ds.Next()) values << ds.FieldByName(column)->AsString();
        return values;
    }
};
