/*
 * Describes the two journal tables once as data and derives the SQL that creates them from it.
 * JournalColumns gives a table's columns with their kinds, and KindInfo turns a kind into type
 * names. TableStatement and IndexStatement put these into the statements that JournalSchema
 * collects and CreateJournal hands on with the file's path. QuotedJournalTable admits just the two
 * table names, and JournalColumns relies on it for that check.
 */
#include "journalschema.h"

#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/identifiers.h"
#include "rtl/exceptions.h"

namespace {

QString TableStatement(const QString& table) {
    // The key is put in front here because JournalColumns leaves it out.
    QStringList parts{QuoteIdentifier(kKeyColumn) + QStringLiteral(" INTEGER PRIMARY KEY")};
    for (const JournalColumn& column : JournalColumns(table))
        parts << QuoteIdentifier(column.name) + QLatin1Char(' ') + KindInfo(column.kind).fileType;
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(QuoteIdentifier(table), parts.join(QStringLiteral(", ")));
}

// The table's name goes into the index name, as in "приход_Товар", because both tables index
// columns of the same names.
QString IndexStatement(const QString& table, const QString& column) {
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
        .arg(QuoteIdentifier(table + QLatin1Char('_') + column), QuoteIdentifier(table),
             QuoteIdentifier(column));
}

}  // namespace

// Table names reach SQL text only from our own constants; anything else is a programming error.
QString QuotedJournalTable(const QString& table) {
    static const QString receipts = QuoteIdentifier(kReceiptsTable);
    static const QString sales = QuoteIdentifier(kSalesTable);
    if (table == kReceiptsTable) return receipts;
    if (table == kSalesTable) return sales;
    throw Exception(QStringLiteral("Таблица «%1» не является таблицей журнала").arg(table));
}

const JournalColumnKindInfo& KindInfo(JournalColumnKind kind) {
    // Shared by Number and Whole: a server's bigint column can hold either kind, while a numeric
    // one fits Number alone.
    static const QStringList wholes{QStringLiteral("bigint"), QStringLiteral("integer"),
                                    QStringLiteral("smallint")};
    // The rows must stand in the order of JournalColumnKind's enumerators, since the kind's value
    // is the index.
    static const JournalColumnKindInfo kinds[] = {
        {QStringLiteral("текст"),
         QStringLiteral("TEXT"),
         QStringLiteral("text"),
         {TFieldType::ftText},
         {QStringLiteral("text"), QStringLiteral("character varying"), QStringLiteral("character")}},
        {QStringLiteral("число"),
         QStringLiteral("DECIMAL"),
         QStringLiteral("numeric"),
         {TFieldType::ftDecimal, TFieldType::ftInteger},
         QStringList{QStringLiteral("numeric")} + wholes},
        {QStringLiteral("целое число"),
         QStringLiteral("INTEGER"),
         QStringLiteral("bigint"),
         {TFieldType::ftInteger},
         wholes},
        // The program reads "Дата" as a date whatever a file declares it as. Other programs write a
        // time of day after the day; the server journal keeps it.
        {QStringLiteral("дата"),
         QStringLiteral("DATE"),
         QStringLiteral("timestamp"),
         {},
         {QStringLiteral("timestamp without time zone"), QStringLiteral("date")}},
    };
    // There is no range check: Whole, for example, has the value 2 and picks the third row, so a
    // new kind needs its row at the matching position.
    return kinds[static_cast<int>(kind)];
}

const std::vector<JournalColumn>& JournalColumns(const QString& table) {
    using enum JournalColumnKind;
    // Both tables share their columns but for the size column's name and the receipts' supplier.
    static const std::vector<JournalColumn> receipts{{kGoodsColumn, Text},        {kArticleColumn, Text},
                                                     {kPriceColumn, Number},      {kQuantityColumn, Whole},
                                                     {kReceiptSizesColumn, Text}, {kSupplierColumn, Text},
                                                     {kDateColumn, Date}};
    static const std::vector<JournalColumn> sales{{kGoodsColumn, Text},    {kArticleColumn, Text},
                                                  {kPriceColumn, Number},  {kQuantityColumn, Whole},
                                                  {kSaleSizeColumn, Text}, {kDateColumn, Date}};
    // Called just for its exception: without it, an unknown name would get the sales columns from
    // the next line.
    QuotedJournalTable(table);
    return table == kReceiptsTable ? receipts : sales;
}

QStringList JournalColumnNames(const QString& table) {
    QStringList names;
    for (const JournalColumn& column : JournalColumns(table)) names << column.name;
    return names;
}

// Gives eight statements, two tables and then three indexes for each; the tables come first
// because an index needs its table to exist.
QStringList JournalSchema() {
    QStringList statements{TableStatement(kReceiptsTable), TableStatement(kSalesTable)};
    // These are the columns that the search conditions compare.
    for (const QString& table : {kReceiptsTable, kSalesTable})
        for (const QString& column : {kGoodsColumn, kArticleColumn, kDateColumn})
            statements << IndexStatement(table, column);
    return statements;
}

void CreateJournal(const QString& path) {
    CreateDatabaseFile(path, JournalSchema());
}

// The kind is set by column name, so the window can call this before its table is opened or its
// query has a text.
void SetJournalFieldKinds(TADOTable* table) {
    table->SetFieldKind(kDateColumn, TFieldType::ftDate);
}

void SetJournalFieldKinds(TADOQuery* query) {
    query->SetFieldKind(kDateColumn, TFieldType::ftDate);
}
