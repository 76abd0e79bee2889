#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "app/journalschema.h"
#include "data/adoquery.h"
#include "data/dataset.h"
#include "journal_kind.h"

// Every column of `table` except the key, row by row in key order, read through a connection of
// its own, so what it sees is what reached the journal.
inline std::vector<QStringList> StoredRows(const QString& table) {
    TADOQuery query;
    query.SetConnectionString(CurrentJournalString());
    query.SQL()->Add(QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"Код\"").arg(table));
    query.Open();
    std::vector<QStringList> rows;
    for (query.First(); !query.Eof(); query.Next()) {
        QStringList row;
        for (int i = 0; i < query.FieldCount(); ++i)
            if (query.Fields(i)->FieldName() != kKeyColumn) row << query.Fields(i)->AsString();
        rows.push_back(row);
    }
    return rows;
}

// The keys of the rows a data set holds, sorted: the engine's order is not the search's business.
inline std::vector<int> Keys(TDataSet& dataSet) {
    std::vector<int> keys;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        keys.push_back(dataSet.FieldByName(kKeyColumn)->AsInteger());
    std::sort(keys.begin(), keys.end());
    return keys;
}
