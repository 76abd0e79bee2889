#include "data/sqlitesql.h"

#include <QVariant>
#include <optional>
#include <string_view>

#include "data/fieldvalues.h"

namespace {

constexpr const char* kNotWholeError = "в сумме встретилось значение, которое не является целым числом";
constexpr const char* kSumOverflowError = "сумма не помещается в 64-битное целое число";

std::string_view TextOf(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return {text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// 1 when the stored value names a calendar day as dates are stored, else 0.
void IsDate(sqlite3_context* context, int, sqlite3_value** args) {
    sqlite3_result_int(context, sqlite3_value_type(args[0]) == SQLITE_TEXT && IsStoredDate(TextOf(args[0])));
}

std::optional<qint64> WholeValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return sqlite3_value_int64(value);
        case SQLITE_NULL:
            return 0;
        case SQLITE_FLOAT:
            return WholeNumber(QVariant(sqlite3_value_double(value)));
        case SQLITE_TEXT:
            return WholeNumberFromText(TextOf(value));
        default:
            return std::nullopt;
    }
}

// 1 when the value counts as a whole number in a sum (null and empty text count as 0), else 0.
void IsWhole(sqlite3_context* context, int, sqlite3_value** args) {
    sqlite3_result_int(context, WholeValue(args[0]).has_value());
}

// Unlike SUM it never counts a text or a blob as 0 and never turns into a real.
struct WholeSum {
    qint64 total;
    bool any;
};

void WholeSumStep(sqlite3_context* context, int, sqlite3_value** args) {
    auto* sum = static_cast<WholeSum*>(sqlite3_aggregate_context(context, sizeof(WholeSum)));
    if (!sum) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) return;
    const std::optional<qint64> value = WholeValue(args[0]);
    if (!value) {
        sqlite3_result_error(context, kNotWholeError, -1);
        return;
    }
    if (__builtin_add_overflow(sum->total, *value, &sum->total)) {
        sqlite3_result_error(context, kSumOverflowError, -1);
        return;
    }
    sum->any = true;
}

void WholeSumFinal(sqlite3_context* context) {
    auto* sum = static_cast<WholeSum*>(sqlite3_aggregate_context(context, 0));
    if (sum && sum->any)
        sqlite3_result_int64(context, sum->total);
    else
        sqlite3_result_null(context);
}

// A file's column holds whatever another program wrote into it, so the pieces test the stored
// value themselves.
class Sqlite final : public EngineSql {
public:
    QString DayRange(const QString& column, const QString& firstParam,
                     const QString& afterLastParam) const override {
        // The range alone would also take texts that only begin like a date; the test of the
        // value runs only on the rows the index found.
        return QStringLiteral("%1 >= :%2 AND %1 < :%3 AND ornavel_is_date(%1)")
            .arg(column, firstParam, afterLastParam);
    }
    QString WholeSum(const QString& column) const override {
        return QStringLiteral("ornavel_sum(%1)").arg(column);
    }
    QString NamesNoDay(const QString& column) const override {
        return QStringLiteral("%1 IS NOT NULL AND NOT ornavel_is_date(%1)").arg(column);
    }
    QString NotWhole(const QString& column) const override {
        return QStringLiteral("NOT ornavel_is_whole(%1)").arg(column);
    }
    QString TextNotNumber(const QString& column) const override {
        return QStringLiteral("typeof(%1) = 'text' AND trim(%1) <> ''").arg(column);
    }
};

}  // namespace

const EngineSql& SqliteSql() {
    static const Sqlite sql;
    return sql;
}

void AddSqliteSqlFunctions(sqlite3* db) {
    const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(db, "ornavel_is_date", 1, pure, nullptr, IsDate, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ornavel_is_whole", 1, pure, nullptr, IsWhole, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ornavel_sum", 1, pure, nullptr, nullptr, WholeSumStep, WholeSumFinal,
                               nullptr);
}
