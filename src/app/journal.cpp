#include "journal.h"

#include <algorithm>
#include <optional>

#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/field.h"
#include "data/fieldvalues.h"
#include "data/identifiers.h"
#include "data/pgprovider.h"
#include "data/provider.h"
#include "journalengine.h"
#include "messages.h"
#include "serverjournal.h"

namespace {

// Every program that keeps the journal links this file, so its connections get the journal's
// functions and advice before any of them opens.
[[maybe_unused]] const bool kJournalEngine = (RegisterJournalEngine(), true);

// Table names reach SQL text only from our own constants; anything else is a programming error.
QString QuotedJournalTable(const QString& table) {
    static const QString receipts = QuoteIdentifier(kReceiptsTable);
    static const QString sales = QuoteIdentifier(kSalesTable);
    if (table == kReceiptsTable) return receipts;
    if (table == kSalesTable) return sales;
    throw Exception(QStringLiteral("Таблица «%1» не является таблицей журнала").arg(table));
}

QString TableStatement(const QString& table) {
    QStringList parts{QuoteIdentifier(kKeyColumn) + QStringLiteral(" INTEGER PRIMARY KEY")};
    for (const JournalColumn& column : JournalColumns(table))
        parts << QuoteIdentifier(column.name) + QLatin1Char(' ') + KindInfo(column.kind).fileType;
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(QuoteIdentifier(table), parts.join(QStringLiteral(", ")));
}

QString IndexStatement(const QString& table, const QString& column) {
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
        .arg(QuoteIdentifier(table + QLatin1Char('_') + column), QuoteIdentifier(table),
             QuoteIdentifier(column));
}

}  // namespace

const JournalColumnKindInfo& KindInfo(JournalColumnKind kind) {
    static const QStringList wholes{QStringLiteral("bigint"), QStringLiteral("integer"),
                                    QStringLiteral("smallint")};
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
    return kinds[static_cast<int>(kind)];
}

QString ProgramConnectionString() {
    // The journal tool's rule: a connection string names a server journal, anything else a file.
    const QString journal = qEnvironmentVariable(kServerJournalVariable).trimmed();
    if (journal.isEmpty()) return kConnectionString;
    return IsServerJournalName(journal) ? ServerConnectionString(journal) : JournalConnectionString(journal);
}

QStringList ServerJournalFunctions() {
    // A day as the search and the sums pass it: "yyyy-mm-dd" or "dd.mm.yyyy", else null; the
    // program reads the user's short format itself and passes the search's day in ISO. Made
    // over whatever an earlier journal of the database left, so that only the tables decide. The
    // server's columns hold only days and whole numbers, so the tests of a stored value are
    // trivial there; the sum adds in 64 bits and fails when the total leaves them, as on a file.
    return {
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION ornavel_date(t text) RETURNS date LANGUAGE plpgsql IMMUTABLE "
            "PARALLEL SAFE AS $$ "
            "DECLARE y int; m int; d int; "
            "BEGIN "
            "IF t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN "
            "y := substr(t, 1, 4); m := substr(t, 6, 2); d := substr(t, 9, 2); "
            "ELSIF t ~ '^[0-9]{2}[.][0-9]{2}[.][0-9]{4}$' THEN "
            "y := substr(t, 7, 4); m := substr(t, 4, 2); d := substr(t, 1, 2); "
            "ELSE RETURN NULL; END IF; "
            "IF y < 1 OR m < 1 OR m > 12 OR d < 1 OR "
            "d > extract(day FROM make_date(y, m, 1) + interval '1 month' - interval '1 day') THEN "
            "RETURN NULL; END IF; "
            "RETURN make_date(y, m, d); "
            "END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_next_day(text) RETURNS date LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1) + 1'"),
        // The server reads only the fixed forms anyway.
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_fixed_date(text) RETURNS date LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1)'"),
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_fixed_next_day(text) RETURNS date LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT ornavel_date($1) + 1'"),
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_is_date(date) RETURNS boolean LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT $1 IS NOT NULL'"),
        // "Дата" keeps the time of day; a journal made before holds days alone.
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_is_date(timestamp) RETURNS boolean LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT $1 IS NOT NULL'"),
        QStringLiteral("CREATE OR REPLACE FUNCTION ornavel_is_whole(bigint) RETURNS boolean LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS 'SELECT true'"),
        QStringLiteral("CREATE OR REPLACE AGGREGATE ornavel_sum(bigint) (SFUNC = int8pl, STYPE = bigint, "
                       "COMBINEFUNC = int8pl, PARALLEL = SAFE)"),
    };
}

QString JournalConnectionString(const QString& path) {
    QString text = kConnectionString;
    return text.replace(QStringLiteral("Data Source=") + kJournalFileName,
                        QStringLiteral("Data Source=\"%1\"").arg(path));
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
    QuotedJournalTable(table);
    return table == kReceiptsTable ? receipts : sales;
}

QStringList JournalColumnNames(const QString& table) {
    QStringList names;
    for (const JournalColumn& column : JournalColumns(table)) names << column.name;
    return names;
}

QStringList JournalSchema() {
    QStringList statements{TableStatement(kReceiptsTable), TableStatement(kSalesTable)};
    for (const QString& table : {kReceiptsTable, kSalesTable})
        for (const QString& column : {kGoodsColumn, kArticleColumn, kDateColumn})
            statements << IndexStatement(table, column);
    return statements;
}

void CreateJournal(const QString& path) {
    CreateDatabaseFile(path, JournalSchema());
}

void RecordMovement(TDataSet* table, const ColumnTexts& columnTexts,
                    const std::function<void()>& afterSuccess) {
    bool appended = false;
    try {
        if (auto* journalTable = qobject_cast<TADOTable*>(table)) {
            if (journalTable->OpenFailed()) journalTable->Open();
            journalTable->CheckWritable();
        }
        table->Append();
        appended = true;
        for (const auto& [column, text] : columnTexts) table->FieldByName(column)->SetAsString(text);
        table->Post();
        table->Refresh();
        if (afterSuccess) afterSuccess();
    } catch (...) {
        // Only the row this recording appended is dropped; an edit that Append could not finish
        // stays the user's to complete or cancel in the grid.
        if (appended && table->State() == TDataSetState::dsInsert) {
            try {
                table->Cancel();
            } catch (...) {
            }
        }
        // A row the server may hold is no failure: pressed again, it would be counted twice.
        QString message = QStringLiteral("Error");
        try {
            throw;
        } catch (const EWriteOutcomeUnknown& e) {
            message = e.Message();
        } catch (...) {
        }
        ShowShortMessage(message);
    }
}

// The conditions' texts are made once: every search and sum asks for them.
JournalCondition GoodsEquals(const QString& goods) {
    static const QString sql = QuoteIdentifier(kGoodsColumn) + QStringLiteral(" = :Tovar");
    return {sql, {{QStringLiteral("Tovar"), goods}}};
}

JournalCondition ArticleEquals(const QString& article) {
    static const QString sql = QuoteIdentifier(kArticleColumn) + QStringLiteral(" = :Artikul");
    return {sql, {{QStringLiteral("Artikul"), article}}};
}

namespace {

// From the first day on, up to the day after the last one, excluded: a stored day followed by any
// time of day lies in it. The range alone would also take texts that only begin like a date, so
// the stored value must be a date too; that test runs only on the rows the index found.
// `fixedForm`: the ends are "dd.mm.yyyy" texts, never read in the user's short format (in a
// month-first one, 05.03.2016 would be the 3rd of May).
QString DayRange(const QString& firstParam, const QString& lastParam, bool fixedForm) {
    const QString column = QuoteIdentifier(kDateColumn);
    const QString day = fixedForm ? QStringLiteral("ornavel_fixed_") : QStringLiteral("ornavel_");
    return QStringLiteral("%1 >= %4date(:%2) AND %1 < %4next_day(:%3) AND ornavel_is_date(%1)")
        .arg(column, firstParam, lastParam, day);
}

}  // namespace

JournalCondition DateEquals(const QString& dateText) {
    // A day typed in a fixed form reads the same through the fixed-form functions, whose answers
    // the engine keeps from one search of the day to the next; any other text needs the user's
    // short format.
    static const QString typed = DayRange(QStringLiteral("Data"), QStringLiteral("Data"), false);
    static const QString fixed = DayRange(QStringLiteral("Data"), QStringLiteral("Data"), true);
    return {ReadsAsFixedForm(dateText) ? fixed : typed, {{QStringLiteral("Data"), dateText}}, true};
}

JournalCondition DateBetween(const QString& fromText, const QString& toText) {
    static const QString sql =
        DayRange(QStringLiteral("Data_prodazi1"), QStringLiteral("Data_prodazi2"), true);
    return {sql, {{QStringLiteral("Data_prodazi1"), fromText}, {QStringLiteral("Data_prodazi2"), toText}}};
}

QString DateIsNoDateCondition() {
    return QStringLiteral("%1 IS NOT NULL AND NOT ornavel_is_date(%1)").arg(QuoteIdentifier(kDateColumn));
}

QString QuantityIsNotWholeCondition() {
    return QStringLiteral("NOT ornavel_is_whole(%1)").arg(QuoteIdentifier(kQuantityColumn));
}

void SetJournalFieldKinds(TADOTable* table) {
    table->SetFieldKind(kDateColumn, TFieldType::ftDate);
}

void SetJournalFieldKinds(TADOQuery* query) {
    query->SetFieldKind(kDateColumn, TFieldType::ftDate);
}

namespace {

// Whether `connectionString` names a server journal. A string no engine reads is left to the
// opening, which says what is wrong with it. A query searches again and again on the same string,
// and reading it costs more than the search: the last answer is kept.
bool OnServerJournal(const QString& connectionString) {
    struct Last {
        QString connectionString;
        bool known = false;
        bool server = false;
    };
    thread_local Last last;
    if (last.known && last.connectionString == connectionString) return last.server;
    bool server = false;
    try {
        server = ParseConnectionString(connectionString)
                     .provider.compare(kPostgresProviderName, Qt::CaseInsensitive) == 0;
    } catch (const EDatabaseError&) {
        server = false;
    }
    last = {connectionString, true, server};
    return server;
}

// A typed day as a server journal's query takes it: read as a file's query reads it.
QString ServerDay(const QString& dateText) {
    const std::optional<QDate> day = DateFromText(dateText);
    return day ? IsoDate(*day) : dateText;
}

}  // namespace

namespace {

// "SELECT <what> FROM <table>" with the conditions joined by AND. A search or a sum asks for the
// same pieces again and again (a stock for two such texts in turn): the last two texts are kept
// with their pieces, which are the program's own constants and compare in a few steps.
const QString& JournalQueryText(const QString& what, const QString& table,
                                const std::vector<JournalCondition>& conditions) {
    struct Kept {
        QString what;
        QString table;
        std::vector<QString> conditions;
        QString text;
        bool Holds(const QString& w, const QString& t, const std::vector<JournalCondition>& c) const {
            if (what != w || table != t || conditions.size() != c.size() || text.isNull()) return false;
            for (std::size_t i = 0; i < c.size(); ++i)
                if (conditions[i] != c[i].sql) return false;
            return true;
        }
    };
    thread_local Kept kept[2];
    thread_local int next = 0;
    for (const Kept& k : kept)
        if (k.Holds(what, table, conditions)) return k.text;

    QString text;
    text.reserve(512);
    text += QLatin1String("SELECT ");
    text += what;
    text += QLatin1String(" FROM ");
    text += QuotedJournalTable(table);
    std::vector<QString> sql;
    sql.reserve(conditions.size());
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        text += i == 0 ? QLatin1String(" WHERE ") : QLatin1String(" AND ");
        text += conditions[i].sql;
        sql.push_back(conditions[i].sql);
    }
    text.squeeze();
    Kept& slot = kept[next];
    next = 1 - next;
    slot = {what, table, std::move(sql), std::move(text)};
    return slot.text;
}

}  // namespace

void OpenJournalQuery(TADOQuery* query, const QString& what, const QString& table,
                      const std::vector<JournalCondition>& conditions) {
    const QString text = JournalQueryText(what, table, conditions);

    query->Close();
    // The same text again keeps its parameters; each of them is given its value below.
    if (query->SQL()->Text() != text) {
        query->SQL()->Clear();
        query->SQL()->Add(text);
    }
    const bool server =
        std::any_of(conditions.begin(), conditions.end(), [](const JournalCondition& c) { return c.days; }) &&
        OnServerJournal(query->ConnectionString());
    for (const JournalCondition& condition : conditions)
        for (const auto& [name, value] : condition.params)
            query->Parameters()->ParamByName(name)->SetValue(server && condition.days ? ServerDay(value)
                                                                                      : value);
    query->Open();
}

namespace {

// The conditions in the order of the search's case tables: goods, date, article.
void Search(TADOQuery* query, const QString& table, const QString& goods, const QString& article,
            const QString* dateText) {
    std::vector<JournalCondition> conditions;
    if (!goods.isEmpty()) conditions.push_back(GoodsEquals(goods));
    if (dateText) conditions.push_back(DateEquals(*dateText));
    if (!article.isEmpty()) conditions.push_back(ArticleEquals(article));
    if (!conditions.empty()) {
        OpenJournalQuery(query, QStringLiteral("*"), table, conditions);
        return;
    }
    // No case applies: the query opens without text and the data layer refuses it, in words
    // meant for a programmer; the shop is told what it left out.
    query->Close();
    query->SQL()->Clear();
    try {
        query->Open();
    } catch (const EDatabaseError&) {
        throw EDatabaseError(QStringLiteral(
            "Не задан ни товар, ни артикул: для поиска без даты выберите или введите товар или "
            "артикул в группе «Поиск». Чтобы найти все записи одного дня, нажмите «Поиск с датой»."));
    }
}

}  // namespace

void SearchWithoutDate(TADOQuery* query, const QString& table, const QString& goods, const QString& article) {
    Search(query, table, goods, article, nullptr);
}

void SearchWithDate(TADOQuery* query, const QString& table, const QString& goods, const QString& article,
                    const QString& dateText) {
    Search(query, table, goods, article, &dateText);
}
