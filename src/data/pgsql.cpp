#include "data/pgsql.h"

namespace {

// A server's columns are typed: a date column holds days and times only, a whole-number column
// whole numbers only, so no stored value needs testing and the pieces call the server's own
// functions only: a database needs nothing made in it for them.
class Postgres final : public EngineSql {
public:
    QString DayRange(const QString& column, const QString& firstParam,
                     const QString& afterLastParam) const override {
        // The parameters take the column's type: the ISO texts read as that day's midnight.
        return QStringLiteral("%1 >= :%2 AND %1 < :%3").arg(column, firstParam, afterLastParam);
    }
    QString WholeSum(const QString& column) const override {
        // sum(bigint) adds exactly, as numeric; the cast back fails with the server's "bigint out of
        // range" when the total leaves 64 bits, as adding in 64 bits would.
        return QStringLiteral("sum(%1)::bigint").arg(column);
    }
    QString NamesNoDay(const QString&) const override { return QStringLiteral("false"); }
    QString NotWhole(const QString&) const override { return QStringLiteral("false"); }
    QString TextNotNumber(const QString&) const override { return QStringLiteral("false"); }
};

}  // namespace

const EngineSql& PostgresSql() {
    static const Postgres sql;
    return sql;
}
