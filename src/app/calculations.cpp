#include "calculations.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "data/db.h"
#include "journal.h"
#include "messages.h"
#include "ui/application.h"

namespace {

struct Period {
    QString from;
    QString to;
};

// The sum of "Количество" over the rows of `table` that meet the filters (and the period).
int SumQuantity(TADOQuery* query, const QString& table, const QString& goods, const QString& article,
                const std::optional<Period>& period = std::nullopt) {
    std::vector<JournalCondition> conditions;
    if (!goods.isEmpty()) conditions.push_back(GoodsEquals(goods));
    if (!article.isEmpty()) conditions.push_back(ArticleEquals(article));
    if (period) conditions.push_back(DateBetween(period->from, period->to));
    OpenJournalQuery(query, QStringLiteral("SUM(\"%1\")").arg(kQuantityColumn), table, conditions);
    return query->FieldByName(QStringLiteral("Expr1000"))->AsInteger();
}

}  // namespace

void SoldQuantity(TADOQuery* query, const QString& goods, const QString& article, TDateTime from,
                  TDateTime to, const std::function<void(const QString&)>& showResult) {
    try {
        std::optional<Period> period;
        if (DateToStr(to) != DateToStr(from)) period = Period{FormatDdMmYyyy(from), FormatDdMmYyyy(to)};
        showResult(QString::number(SumQuantity(query, kSalesTable, goods, article, period)));
    } catch (const Exception&) {
        Application->MessageBox(QStringLiteral("Ошибка при поиске"), kAppTitle, 48);
    }
}

QString RemainingStock(TADOQuery* query, const QString& goods, const QString& article) {
    const int sold = SumQuantity(query, kSalesTable, goods, article);
    const int received = SumQuantity(query, kReceiptsTable, goods, article);
    // 32-bit wrap-around, without signed overflow.
    const auto stock =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(received) - static_cast<std::uint32_t>(sold));
    return QString::number(stock);
}
