// The server journal's tables as the program meets them: a table's shape, the data version, and
// the server's failures told in the user's words.

#include <QHash>
#include <QRegularExpression>

#include "data/journalconnection.h"
#include "data/pgsession.h"

namespace pg {

qint64 PgConnection::DataVersion() {
    if (versionWithShape_) {
        const qint64 version = *versionWithShape_;
        versionWithShape_.reset();
        return version;
    }
    // The server's snapshot changes whenever a transaction that wrote anything begins or ends.
    StatementRun version(*this, QStringLiteral("SELECT pg_current_snapshot()::text"),
                         QStringLiteral("Проверка изменений журнала"));
    version.Step();
    const StoredValue value = version->Read(0);
    return static_cast<qint64>(qHash(value.bytes, 0));
}

void PgConnection::Fail(const QString& action) const {
    const QString& state = lastState_;
    const QString& reason = lastMessage_;
    const QString& where = description_;
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        throw EJournalUnavailable(
            QStringLiteral(
                "%1: связь с сервером журнала %2 прервалась (%3); ничего не записано. Проверьте сеть "
                "и сервер и повторите: программа подключится снова.")
                .arg(action, where, reason));
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") || state == QLatin1String("40001"))
        throw EJournalUnavailable(
            QStringLiteral("%1: журнал %2 заблокирован другой программой, которая сейчас пишет в него. "
                           "Дождитесь, пока она закончит, и повторите.")
                .arg(action, where));
    if (state == QLatin1String("57014"))
        throw EJournalUnavailable(
            QStringLiteral("%1: сервер журнала %2 не выполнил команду за %3 с; ничего не записано. Повторите "
                           "позже.")
                .arg(action, where)
                .arg(kStatementMilliseconds / 1000));
    if (state == QLatin1String("42501"))
        throw EDatabaseError(
            QStringLiteral("%1: у пользователя журнала %2 нет прав на это (%3). Попросите администратора "
                           "сервера дать права на таблицы журнала.")
                .arg(action, where, reason));
    if (state == QLatin1String("25006"))
        throw EDatabaseError(
            QStringLiteral("%1: журнал %2 доступен только для чтения (%3).").arg(action, where, reason));
    // A whole number past 64 bits (a sum, an addition), as a journal file's sum tells it.
    if (state == QLatin1String("22003") && reason == QLatin1String("bigint out of range"))
        throw EDatabaseError(QStringLiteral("%1: число не помещается в 64-битное целое число (журнал %2).")
                                 .arg(action, where));
    if (state == QLatin1String("42P01") || state == QLatin1String("42703")) {
        static const QRegularExpression named(QStringLiteral("\"([^\"]+)\""));
        const QRegularExpressionMatch match = named.match(reason);
        const QString name = match.hasMatch() ? match.captured(1) : reason;
        throw EDatabaseError((state == QLatin1String("42P01")
                                  ? QStringLiteral("%1: в журнале %2 нет таблицы «%3»: её удалила или "
                                                   "переименовала другая программа.")
                                  : QStringLiteral("%1: в журнале %2 нет столбца «%3»: его удалила или "
                                                   "переименовала другая программа."))
                                 .arg(action, where, name) +
                             QLatin1Char(' ') + CurrentFileAdvice().checkTables);
    }
    throw EDatabaseError(QStringLiteral("%1: %2 (журнал %3).").arg(action, reason, where));
}

StoredTableShape PgConnection::ReadTableShape(const QString& table, const QString& action) {
    // One round trip: what stands under the name, then its columns (none for a view's sake).
    StoredTableShape shape;
    int numbered = -1;
    int primary = -1;
    int primaries = 0;
    StatementRun info(
        *this,
        QStringLiteral(
            "SELECT c.relkind::text, a.attname, format_type(a.atttypid, a.atttypmod), "
            "a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false), "
            "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary "
            "AND a.attnum = ANY (i.indkey)), pg_current_snapshot()::text "
            "FROM pg_class c LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT "
            "a.attisdropped "
            "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
            "WHERE c.oid = to_regclass(?1) ORDER BY a.attnum"),
        action);
    info->BindText(1, QuoteIdentifier(table));
    bool first = true;
    std::optional<qint64> version;
    while (info.Step()) {
        if (first) {
            version = static_cast<qint64>(qHash(info->Read(5).bytes, 0));
            const QString relkind = info->Value(0).toString();
            if (relkind != QLatin1String("r") && relkind != QLatin1String("p"))
                throw EDatabaseError(
                    QStringLiteral("%1: в журнале %2 «%3» — это представление (VIEW), а не таблица; записи в "
                                   "него ушли бы не в журнал. %4")
                        .arg(action, description_, table, CurrentFileAdvice().checkTables));
            first = false;
        }
        if (info->Kind(1) == ValueKind::Null) continue;
        const QString type = info->Value(2).toString();
        const bool whole = type == QLatin1String("bigint") || type == QLatin1String("integer") ||
                           type == QLatin1String("smallint");
        const int index = static_cast<int>(shape.columns.size());
        if (info->Integer(4) != 0) {
            ++primaries;
            if (whole) primary = index;
        }
        if (whole && info->Integer(3) != 0 && numbered < 0) numbered = index;
        shape.columns.push_back({info->Value(1).toString(), type});
    }
    if (shape.columns.empty())
        throw EDatabaseError(QStringLiteral("В журнале %1 нет таблицы «%2».").arg(description_, table));
    if (primaries != 1) primary = -1;
    // The server numbers the rows through the key's identity; a key without one is numbered inside
    // the write, as a journal file's table without row ids is.
    shape.keyColumn = numbered >= 0 ? numbered : primary;
    if (shape.keyColumn < 0)
        throw EDatabaseError(
            QStringLiteral("%1: у неё нет целочисленного ключа (столбца GENERATED BY DEFAULT AS "
                           "IDENTITY или одного первичного ключа), по которому находить её строки. %2")
                .arg(action, CurrentFileAdvice().checkTables));
    shape.withoutRowId = numbered < 0;
    shape.rowId = QuoteIdentifier(shape.columns[shape.keyColumn].name);
    versionWithShape_ = version;
    return shape;
}

}  // namespace pg
