#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "data/field.h"

class TADOQuery;
class TADOTable;

// The journal's two tables and their columns, as a new journal declares them and as the program
// reads them.

inline const QString kReceiptsTable = QStringLiteral("приход");
inline const QString kSalesTable = QStringLiteral("продажа");

inline const QString kKeyColumn = QStringLiteral("Код");
inline const QString kGoodsColumn = QStringLiteral("Товар");
inline const QString kArticleColumn = QStringLiteral("Артикул");
inline const QString kPriceColumn = QStringLiteral("Цена");
inline const QString kQuantityColumn = QStringLiteral("Количество");
inline const QString kReceiptSizesColumn = QStringLiteral("Размеры");  // receipts only
inline const QString kSaleSizeColumn = QStringLiteral("Размер");       // sales only
inline const QString kSupplierColumn = QStringLiteral("Поставщик");    // receipts only
inline const QString kDateColumn = QStringLiteral("Дата");

// What a journal column holds, as the program reads, sums and checks it.
enum class JournalColumnKind { Text, Number, Whole, Date };

struct JournalColumn {
    QString name;
    JournalColumnKind kind;
};

// Each kind in one table (journalschema.cpp): its name in messages, how a new journal file and a
// new server journal declare it, and which declarations of a journal's existing column hold it.
struct JournalColumnKindInfo {
    QString name;
    QString fileType;
    QString serverType;
    std::vector<TFieldType> fileFits;  // as the program reads a file's declared type; empty: any
    QStringList serverFits;            // as the server's information_schema names its types
};
const JournalColumnKindInfo& KindInfo(JournalColumnKind kind);

// The columns of `table` (kReceiptsTable or kSalesTable) after its key, in the order a new journal
// declares them. The one list that the new journal, the generated rows and the check are made from.
const std::vector<JournalColumn>& JournalColumns(const QString& table);
// Their names, in the same order.
QStringList JournalColumnNames(const QString& table);

// `table` quoted for SQL text; anything but one of the journal's two tables throws Exception.
QString QuotedJournalTable(const QString& table);

// The statements of an empty journal: both tables with their key, columns and indexes.
QStringList JournalSchema();
// Creates an empty journal file at `path`; refuses a path that exists (EFCreateError).
void CreateJournal(const QString& path);

// How the journal's windows see their tables and queries: "Дата" is a date column whatever the
// file declares it as, so it is shown and written as a date.
void SetJournalFieldKinds(TADOTable* table);
void SetJournalFieldKinds(TADOQuery* query);
