/*
 * Copies both journal tables from one connection to another, converting values on the way.
 * CopyTable walks a table in key order, reading a block of rows, passing each value through
 * JournalValue and writing the block with multi-row INSERTs. The last key of a block is where the
 * next read starts. Nothing here begins or commits a transaction, so after an exception it is for
 * the caller to undo the rows already written.
 */
#include "journalcopy.h"

#include <QRegularExpression>
#include <limits>
#include <vector>

#include "data/fieldvalues.h"
#include "data/identifiers.h"
#include "data/provider.h"
#include "journalschema.h"

namespace {

// Rows read from the source at a time, by key, so that a journal of millions of rows is never
// held whole; and rows written by one INSERT.
constexpr int kRowsPerRead = 5000;
// A full read of 5000 rows is thus written by 50 statements.
constexpr int kRowsPerInsert = 100;

// A stored day as the server's timestamp takes it and gives it back: the day, then the time of
// day another program wrote after it, without its zone (the day is the one that was written) and
// with a point before a fraction; midnight, as the program writes a day, is the day alone.
QString DayWithTimeOfDay(const QString& stored) {
    // Takes the first ten characters as the day, so it must only get texts that StoredDate has
    // accepted. For "2020-05-03T14:30:15,250+03:00" the scan starts after the "T" and stops at
    // "+", giving "2020-05-03 14:30:15.250". With "00:00:00" or no time at all, only the day is
    // returned.
    const QString text = stored.trimmed();
    const QString day = text.left(10);
    qsizetype end = 11;
    while (end < text.size() && (text.at(end).isDigit() || text.at(end) == QLatin1Char(':') ||
                                 text.at(end) == QLatin1Char('.') || text.at(end) == QLatin1Char(',')))
        ++end;
    QString time = text.mid(11, end - 11);
    time.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression midnight(QStringLiteral("^(00:00(:00([.]0*)?)?)?$"));
    return midnight.match(time).hasMatch() ? day : day + QLatin1Char(' ') + time;
}

// Blank text becomes null for numbers and dates but stays as it is in a text column. A value that
// cannot be converted is passed on unchanged, not dropped, so it is left to the target to take or
// refuse it.
QVariant JournalValue(JournalColumnKind kind, const QVariant& value) {
    if (value.isNull()) return value;
    const bool emptyText = value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty();
    switch (kind) {
        case JournalColumnKind::Text:
            return value;
        case JournalColumnKind::Number:
            return emptyText ? QVariant() : value;
        case JournalColumnKind::Whole: {
            if (emptyText) return QVariant();
            const std::optional<qint64> whole = WholeNumber(value);
            return whole ? QVariant(static_cast<qlonglong>(*whole)) : value;
        }
        case JournalColumnKind::Date: {
            if (emptyText) return QVariant();
            return StoredDate(value) ? QVariant(DayWithTimeOfDay(value.toString())) : value;
        }
    }
    return value;
}

// Builds one placeholder group per row: two columns and two rows give "VALUES (?,?),(?,?)". Values
// must then be bound row by row, in the order of `columns`.
QString InsertStatement(const QString& table, const QStringList& columns, int rows) {
    QStringList quoted;
    for (const QString& column : columns) quoted << QuoteIdentifier(column);
    const QString row = QLatin1Char('(') +
                        QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                        QLatin1Char(')');
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(QuoteIdentifier(table), quoted.join(QStringLiteral(", ")),
             QStringList(rows, row).join(QLatin1Char(',')));
}

qint64 CopyTable(ProviderConnection& source, ProviderConnection& target, const QString& table,
                 const QString& action) {
    // The key is put first here because JournalColumns does not supply it; `columns` and `kinds`
    // must stay parallel, as both are indexed by the same position.
    QStringList columns{kKeyColumn};
    std::vector<JournalColumnKind> kinds{JournalColumnKind::Whole};
    for (const JournalColumn& column : JournalColumns(table)) {
        columns << column.name;
        kinds.push_back(column.kind);
    }
    QStringList quoted;
    for (const QString& column : columns) quoted << QuoteIdentifier(column);
    const QString read =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4")
            .arg(quoted.join(QStringLiteral(", ")), QuoteIdentifier(table), QuoteIdentifier(kKeyColumn))
            .arg(kRowsPerRead);
    const auto width = static_cast<std::size_t>(columns.size());
    qint64 copied = 0;
    // Reading on from the last key, not by OFFSET, spares the source from stepping over the rows
    // already copied.
    qint64 lastKey = std::numeric_limits<qint64>::min();
    std::vector<QVariant> values;
    for (;;) {
        values.clear();
        {
            // The inner block ends the read statement before the inserts begin.
            StatementRun run(source, read, action);
            run->Bind(1, QVariant(static_cast<qlonglong>(lastKey)));
            while (run.Step())
                for (std::size_t i = 0; i < width; ++i)
                    values.push_back(JournalValue(kinds[i], run->Value(static_cast<int>(i))));
        }
        const std::size_t rows = values.size() / width;
        if (rows == 0) break;
        // The key is the first value of each row, so this is the key of the block's last and
        // highest row.
        lastKey = values[(rows - 1) * width].toLongLong();
        for (std::size_t first = 0; first < rows; first += kRowsPerInsert) {
            // The last statement may be shorter: 230 rows go out as 100, 100 and 30.
            const std::size_t count = std::min<std::size_t>(kRowsPerInsert, rows - first);
            StatementRun insert(target, InsertStatement(table, columns, static_cast<int>(count)), action);
            // Parameters count from 1, while the flat `values` array counts from 0.
            for (std::size_t i = 0; i < count * width; ++i)
                insert->Bind(static_cast<int>(i + 1), values[first * width + i]);
            insert.Step();
        }
        copied += static_cast<qint64>(rows);
        // A short block is the last one, which saves a final empty read. A table of exactly 5000
        // rows needs that second read and ends at the rows == 0 test.
        if (rows < static_cast<std::size_t>(kRowsPerRead)) break;
    }
    return copied;
}

}  // namespace

JournalRowCounts CopyJournalRows(ProviderConnection& source, ProviderConnection& target,
                                 const QString& action) {
    JournalRowCounts counts;
    counts.receipts = CopyTable(source, target, kReceiptsTable, action);
    counts.sales = CopyTable(source, target, kSalesTable, action);
    return counts;
}
