#include "journalqueries.h"

#include <algorithm>
#include <optional>

#include "data/adoquery.h"
#include "data/dataerrors.h"
#include "data/fieldvalues.h"
#include "data/identifiers.h"
#include "data/pgprovider.h"
#include "data/provider.h"
#include "journalschema.h"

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
    query->SQL()->Clear();
    query->SQL()->Add(text);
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
