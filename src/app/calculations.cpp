#include "calculations.h"

#include <optional>
#include <vector>

#include "data/adoquery.h"
#include "data/dataerrors.h"
#include "data/enginesql.h"
#include "data/field.h"
#include "data/identifiers.h"
#include "journalqueries.h"
#include "journalschema.h"
#include "messages.h"
#include "ui/application.h"

namespace {

struct Period {
    QString from;
    QString to;
};

// A sum that cannot be counted, said in words: the table, and the row when one is to blame.
class ESumError : public Exception {
    using Exception::Exception;
};

std::vector<JournalCondition> Conditions(const EngineSql& engine, const QString& goods,
                                         const QString& article, const std::optional<Period>& period) {
    std::vector<JournalCondition> conditions;
    if (!goods.isEmpty()) conditions.push_back(GoodsEquals(goods));
    if (!article.isEmpty()) conditions.push_back(ArticleEquals(article));
    if (period) conditions.push_back(DateBetween(engine, period->from, period->to));
    return conditions;
}

// After a failed sum: the first row of the same selection that the sum could not count, so the
// message can name it. Any failure here leaves the sum's own message standing.
void ThrowForUncountableRow(TADOQuery* query, const EngineSql& engine, const QString& table,
                            const std::vector<JournalCondition>& base) {
    std::vector<JournalCondition> conditions = base;
    conditions.push_back({QuantityIsNotWholeCondition(engine), {}});
    try {
        OpenJournalQuery(query, QStringLiteral("\"%1\", \"%2\"").arg(kKeyColumn, kQuantityColumn), table,
                         conditions);
    } catch (const Exception&) {
        return;
    }
    if (query->RecordCount() == 0) return;
    query->First();
    const QString key = query->FieldByName(kKeyColumn)->AsString();
    QString value = query->FieldByName(kQuantityColumn)->AsString();
    query->Close();
    // A message box lays out its whole text: a huge cell is told by its start.
    constexpr qsizetype kShownCharacters = 80;
    if (value.size() > kShownCharacters) value = value.left(kShownCharacters) + QStringLiteral("…");
    throw ESumError(
        QStringLiteral("Количество в таблице «%1» не подсчитано: в строке с кодом %2 в столбце «%3» "
                       "записано «%4», а не целое число. Исправьте эту строку в окне таблицы.")
            .arg(table, key, kQuantityColumn, value));
}

// The sum of "Количество" over the rows of `table` that meet the filters (and the period).
void RunSum(TADOQuery* query, const EngineSql& engine, const QString& table, const QString& goods,
            const QString& article, const std::optional<Period>& period = std::nullopt) {
    const std::vector<JournalCondition> conditions = Conditions(engine, goods, article, period);
    try {
        OpenJournalQuery(query, engine.WholeSum(QuoteIdentifier(kQuantityColumn)), table, conditions);
    } catch (const EDatabaseError&) {
        ThrowForUncountableRow(query, engine, table, conditions);
        throw;
    }
}

// The result of the last sum the query ran: its column is an expression without alias.
qint64 ReadSum(TADOQuery* query) {
    if (!query->Active())
        throw ESumError(
            QStringLiteral("Нечего показать: сумма ещё не подсчитана (или последний подсчёт не удался). "
                           "Выберите товар или артикул и повторите."));
    const QString& name = kFirstExpressionColumn;
    // The sum's one column, told by name; the usual case costs no search through the fields.
    const TField* sum = query->FieldCount() == 1 && query->Fields(0)->FieldName() == name
                            ? query->Fields(0)
                            : query->FindField(name);
    if (!sum) throw ESumError(QStringLiteral("Нечего показать: последний запрос не подсчитывал сумму."));
    try {
        return sum->AsLargeInt();
    } catch (const EConvertError&) {
        throw ESumError(
            QStringLiteral("Сумма «%1» не является целым числом, её нельзя показать.").arg(sum->AsString()));
    }
}

// Whether the two days render to the same short date text. The same day always does, and under
// most formats different days never do: only other formats need the texts made and compared.
bool SameShortDateText(TDateTime from, TDateTime to) {
    if (QDateFromDateTime(from) == QDateFromDateTime(to)) return true;
    if (ShortDatesTellDaysApart()) return false;
    return DateToStr(to) == DateToStr(from);
}

}  // namespace

void SoldQuantity(TADOQuery* query, const QString& goods, const QString& article, TDateTime from,
                  TDateTime to, const std::function<void(const QString&)>& showResult) {
    try {
        std::optional<Period> period;
        if (!SameShortDateText(from, to)) period = Period{FormatDdMmYyyy(from), FormatDdMmYyyy(to)};
        RunSum(query, JournalSql(query), kSalesTable, goods, article, period);
        showResult(QString::number(ReadSum(query)));
    } catch (const ESumError& e) {
        // Which row or value spoiled the sum is told under the usual message, so it can be mended.
        Application->MessageBox(QStringLiteral("Ошибка при поиске\n\n") + e.Message(), kAppTitle,
                                kMbIconExclamation | kMbOk);
    } catch (const Exception&) {
        Application->MessageBox(QStringLiteral("Ошибка при поиске"), kAppTitle, kMbIconExclamation | kMbOk);
    }
}

QString RemainingStock(TADOQuery* query, const QString& goods, const QString& article) {
    const EngineSql& engine = JournalSql(query);
    RunSum(query, engine, kSalesTable, goods, article);
    const qint64 sold = ReadSum(query);
    RunSum(query, engine, kReceiptsTable, goods, article);
    const qint64 received = ReadSum(query);
    qint64 stock = 0;
    if (__builtin_sub_overflow(received, sold, &stock))
        throw ESumError(
            QStringLiteral("Остаток не подсчитан: разность %1 − %2 не помещается в 64-битное целое число.")
                .arg(received)
                .arg(sold));
    return QString::number(stock);
}
