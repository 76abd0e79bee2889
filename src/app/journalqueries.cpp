#include "journalqueries.h"

#include <QDate>

#include "data/adoquery.h"
#include "data/dataerrors.h"
#include "data/enginesql.h"
#include "data/fieldvalues.h"
#include "data/identifiers.h"
#include "journalschema.h"

JournalCondition GoodsEquals(const QString& goods) {
    static const QString sql = QuoteIdentifier(kGoodsColumn) + QStringLiteral(" = :Tovar");
    return {sql, {{QStringLiteral("Tovar"), goods}}};
}

JournalCondition ArticleEquals(const QString& article) {
    static const QString sql = QuoteIdentifier(kArticleColumn) + QStringLiteral(" = :Artikul");
    return {sql, {{QStringLiteral("Artikul"), article}}};
}

namespace {

std::optional<QString> IsoDay(const std::optional<QDate>& day, int daysLater) {
    if (!day) return std::nullopt;
    return IsoDate(day->addDays(daysLater));
}

// From the first day on, up to the day after the last one, excluded: a stored day followed by any
// time of day lies in it.
JournalCondition DayRange(const EngineSql& engine, const QString& firstParam, const QString& afterLastParam,
                          const std::optional<QDate>& first, const std::optional<QDate>& last) {
    return {engine.DayRange(QuoteIdentifier(kDateColumn), firstParam, afterLastParam),
            {{firstParam, IsoDay(first, 0)}, {afterLastParam, IsoDay(last, 1)}}};
}

}  // namespace

JournalCondition DateEquals(const EngineSql& engine, const QString& dateText) {
    const std::optional<QDate> day = DateFromText(dateText);
    return DayRange(engine, QStringLiteral("Data"), QStringLiteral("Data_posle"), day, day);
}

JournalCondition DateBetween(const EngineSql& engine, const QString& fromText, const QString& toText) {
    // Never read in the user's short format: in a month-first one, 05.03.2016 would be the 3rd of May.
    return DayRange(engine, QStringLiteral("Data_prodazi1"), QStringLiteral("Data_prodazi2"),
                    DateFromFixedForm(fromText), DateFromFixedForm(toText));
}

QString DateIsNoDateCondition(const EngineSql& engine) {
    return engine.NamesNoDay(QuoteIdentifier(kDateColumn));
}

QString QuantityIsNotWholeCondition(const EngineSql& engine) {
    return engine.NotWhole(QuoteIdentifier(kQuantityColumn));
}

const EngineSql& JournalSql(TADOQuery* query) {
    try {
        return EngineSqlFor(query->ConnectionString());
    } catch (const EDatabaseError&) {
        query->Close();
        throw;
    }
}

void OpenJournalQuery(TADOQuery* query, const QString& what, const QString& table,
                      const std::vector<JournalCondition>& conditions) {
    QString text = QStringLiteral("SELECT ") + what + QStringLiteral(" FROM ") + QuotedJournalTable(table);
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        text += i == 0 ? QLatin1String(" WHERE ") : QLatin1String(" AND ");
        text += conditions[i].sql;
    }

    query->Close();
    // Every parameter is given its value below, so a text the query holds already stays.
    if (query->SQL()->Text() != text) {
        query->SQL()->Clear();
        query->SQL()->Add(text);
    }
    for (const JournalCondition& condition : conditions)
        for (const auto& [name, value] : condition.params) {
            TParameter* param = query->Parameters()->ParamByName(name);
            if (value)
                param->SetValue(*value);
            else
                param->SetNull();
        }
    query->Open();
}

namespace {

// The conditions in the order of the search's case tables: goods, date, article.
void Search(TADOQuery* query, const QString& table, const QString& goods, const QString& article,
            const QString* dateText) {
    std::vector<JournalCondition> conditions;
    if (!goods.isEmpty()) conditions.push_back(GoodsEquals(goods));
    if (dateText) conditions.push_back(DateEquals(JournalSql(query), *dateText));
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
