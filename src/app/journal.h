#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "data/field.h"

class TDataSet;
class TADOQuery;
class TADOTable;

// Every data-access component of the program connects with this string; "db.mdb" is found in the
// working directory when the component connects.
inline const QString kConnectionString =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False");
inline const QString kJournalFileName = QStringLiteral("db.mdb");
// The environment variable that names a server journal (a libpq connection string or URI).
inline constexpr const char kServerJournalVariable[] = "ORNAVEL_JOURNAL";
// The connection string of the program's components: the journal ORNAVEL_JOURNAL names, a server
// journal for a connection string and a journal file for anything else, as the journal tool reads
// it; kConnectionString when it is unset or blank.
QString ProgramConnectionString();
// The SQL functions the journal's queries call, by the same names on a server journal; made with
// its schema.
QStringList ServerJournalFunctions();
// The same connection string, pointed at the journal file `path` instead of "db.mdb" (the tool).
QString JournalConnectionString(const QString& path);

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

// Each kind in one table (journal.cpp): its name in messages, how a new journal file and a new
// server journal declare it, and which declarations of a journal's existing column hold it.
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

// The statements of an empty journal: both tables with their key, columns and indexes.
QStringList JournalSchema();
// Creates an empty journal file at `path`; refuses a path that exists (EFCreateError).
void CreateJournal(const QString& path);

using ColumnTexts = std::vector<std::pair<QString, QString>>;

// Records one movement: appends a row to `table`, sets each column by name from its text in the
// order given, posts, re-reads the table and runs `afterSuccess`. Any failure on the way shows the
// short message "Error" once and discards the pending row, so no later recording writes it.
// A table whose opening failed (journal locked or missing) is opened first; a journal that another
// program holds ends the recording before the row is appended, after one lock wait at most.
void RecordMovement(TDataSet* table, const ColumnTexts& columnTexts,
                    const std::function<void()>& afterSuccess = {});

// The journal search over `table` (kReceiptsTable or kSalesTable) into `query`: each non-empty
// filter, used unchanged, is an equality condition. The caller switches its grid to the query first.
// With both filters empty the query is opened without text and the data layer's error propagates.
void SearchWithoutDate(TADOQuery* query, const QString& table, const QString& goods, const QString& article);
// As above, with "Дата" equal to the day of `dateText` (short date text); both filters empty
// searches by the date alone.
void SearchWithDate(TADOQuery* query, const QString& table, const QString& goods, const QString& article,
                    const QString& dateText);

// One condition of a journal query and the values of its parameters, in binding order.
struct JournalCondition {
    QString sql;
    std::vector<std::pair<QString, QString>> params;
    // Its values are days as the user types them. A server cannot read the user's short format:
    // it is given the day in ISO, or the text unchanged when it names no day.
    bool days = false;
};
JournalCondition GoodsEquals(const QString& goods);
JournalCondition ArticleEquals(const QString& article);
// "Дата" on the calendar day of `dateText` (short date text or "dd.mm.yyyy"), whatever time of
// day another program stored after the day. A half-open range on the stored text, so the date
// index serves it.
JournalCondition DateEquals(const QString& dateText);
// "Дата" from the day of `fromText` to the day of `toText` (parameters "Data_prodazi1",
// "Data_prodazi2"), both days included; the bounds are passed as given, never swapped.
JournalCondition DateBetween(const QString& fromText, const QString& toText);

// What the program cannot use in a row of a journal table, as SQL conditions for the WHERE of any
// query of the program (its connections know the functions they call), e.g.
// SELECT "Код" FROM "продажа" WHERE <condition>.
// "Дата" holds something (not null) that names no calendar day as the program stores dates:
// "yyyy-mm-dd", alone or followed by a time of day ("T" or a blank, then hh:mm[:ss[.fff]] and an
// optional zone). Such a row is shown as stored and matches no date.
QString DateIsNoDateCondition();
// "Количество" holds something that the sums cannot count: not an integer, a real without
// fraction or a text of digits (blanks around it allowed). Null and empty text count as 0.
// Such a row makes every sum over it fail, naming the row.
QString QuantityIsNotWholeCondition();

// How the journal's windows see their tables and queries: "Дата" is a date column whatever the
// file declares it as, so it is shown and written as a date.
void SetJournalFieldKinds(TADOTable* table);
void SetJournalFieldKinds(TADOQuery* query);

// Closes `query`, gives it "SELECT <what> FROM <table>" with the conditions joined by AND, binds
// their values in order and opens it. `table` must be one of the journal's two tables.
void OpenJournalQuery(TADOQuery* query, const QString& what, const QString& table,
                      const std::vector<JournalCondition>& conditions);
