// The server journal's tables as the program meets them: a table's shape, the data version, and
// the server's failures told in the user's words.

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

#include "data/identifiers.h"
#include "data/journalconnection.h"
#include "data/pgsession.h"

namespace pg {

namespace {

// "100:104:100,102" gives xmin 100, xmax 104 and the running ids 100 and 102. Text of any other
// form, an empty one included, gives nothing, and VersionAt takes that as a change.
std::optional<Snapshot> ParseSnapshot(QByteArrayView text) {
    // xmin:xmax:running,running,…
    const QList<QByteArray> parts = text.toByteArray().split(':');
    if (parts.size() != 3) return std::nullopt;
    Snapshot snapshot;
    bool ok = false, okMax = false;
    snapshot.xmin = parts[0].toLongLong(&ok);
    snapshot.xmax = parts[1].toLongLong(&okMax);
    if (!ok || !okMax) return std::nullopt;
    // Splitting an empty list would give one empty id, which is no number and would refuse a good
    // snapshot such as "104:104:".
    if (!parts[2].isEmpty())
        for (const QByteArray& id : parts[2].split(',')) {
            snapshot.running.push_back(id.toLongLong(&ok));
            if (!ok) return std::nullopt;
        }
    // Running searches by halving, which needs the ids in order.
    std::sort(snapshot.running.begin(), snapshot.running.end());
    return snapshot;
}

// Ids from xmax on had not begun at the snapshot and count as not ended. In "100:104:100,102" the
// ids 101 and 103 have ended, while 100, 102 and 104 have not.
bool Running(const Snapshot& snapshot, qint64 id) {
    return id >= snapshot.xmax || std::binary_search(snapshot.running.begin(), snapshot.running.end(), id);
}

}  // namespace

// Compares the snapshot with the last one seen and moves the version at most by one, however many
// transactions ended between them. An unreadable snapshot moves it too and leaves the last one
// seen in place, so doubt costs a reread and not a missed change.
qint64 PgConnection::VersionAt(const QByteArrayView& text) {
    const std::optional<Snapshot> now = ParseSnapshot(text);
    if (!now) return ++version_;
    if (!seen_) {
        // The first look, or one after the own writes were forgotten: then the version moves.
        seen_ = now;
        // The first version comes from the snapshot's text, so two sessions that open on the same
        // snapshot start from the same number.
        version_ = version_ == 0 ? static_cast<qint64>(qHash(text, 0)) : version_ + 1;
        return version_;
    }
    // The transactions that ended since: those running then that run no more, and those begun
    // since that ended already. Any of them not ours may have changed the journal.
    const Snapshot& then = *seen_;
    // Transaction ids only grow on one server, so a smaller xmax means the two snapshots cannot be
    // compared, and that counts as a change.
    bool others = now->xmax < then.xmax;
    const auto ours = [&](qint64 id) {
        return std::find(ownEnded_.begin(), ownEnded_.end(), id) != ownEnded_.end();
    };
    for (qint64 id : then.running)
        if (!others && !Running(*now, id) && !ours(id)) others = true;
    // Each id begun since has either ended or still runs. If there are more of them than own ended
    // and running ones together, another's must have ended. With 1000000 begun, 3 own and 2
    // running, that is settled without the loop below, which therefore stays short.
    const qint64 begun = now->xmax - then.xmax;
    if (!others && begun > static_cast<qint64>(ownEnded_.size() + now->running.size())) others = true;
    for (qint64 id = then.xmax; !others && id < now->xmax; ++id)
        if (!Running(*now, id) && !ours(id)) others = true;
    if (others) ++version_;
    // Own ids seen as ended lie behind the new snapshot and will not be asked about again; one it
    // still counts as running is kept for the next comparison. This comes before seen_ is
    // replaced, and the tests above read the old snapshot through a reference to it.
    std::erase_if(ownEnded_, [&](qint64 id) { return !Running(*now, id); });
    seen_ = now;
    return version_;
}

qint64 PgConnection::DataVersion() {
    if (versionWithShape_) {
        const qint64 version = *versionWithShape_;
        // Good for one call: the next one asks the server again.
        versionWithShape_.reset();
        return version;
    }
    // The server's snapshot changes whenever a transaction that wrote anything begins or ends.
    StatementRun version(*this, QStringLiteral("SELECT pg_current_snapshot()::text"),
                         QStringLiteral("Проверка изменений журнала"));
    version.Step();
    // Should no row come, the bytes are empty and VersionAt counts that as a change.
    return VersionAt(version->Read(0).bytes);
}

// Chooses the message by the SQLSTATE kept from the last failure, so it must be called before
// another failure replaces that state. EJournalUnavailable marks what may succeed when repeated;
// the others are EDatabaseError. It does not return.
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
    // A lock not had in time, a deadlock and a serialization failure all mean that another writer
    // was in the way.
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") || state == QLatin1String("40001"))
        throw EJournalUnavailable(
            QStringLiteral("%1: журнал %2 заблокирован другой программой, которая сейчас пишет в него. "
                           "Дождитесь, пока она закончит, и повторите.")
                .arg(action, where));
    // The server cancelled the statement; the limit of 5000 ms is shown as 5 s.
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
        // The name is the first text in double quotes in the server's message: relation "entries"
        // does not exist gives entries. Without quotes the whole message stands in its place.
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
    // Every other state, an empty one included, is told with the server's own message.
    throw EDatabaseError(QStringLiteral("%1: %2 (журнал %3).").arg(action, reason, where));
}

StoredTableShape PgConnection::ReadTableShape(const QString& table, const QString& action) {
    // One round trip: what stands under the name, then its columns (none for a view's sake).
    StoredTableShape shape;
    // The index of the first whole-number column the server fills by itself, through an identity
    // or a nextval default; -1 while none is found.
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
    // to_regclass reads its text as an SQL name, so an unquoted one would be folded to lower case.
    // For a name that does not exist it gives null, and the query then returns no rows.
    info->BindText(1, QuoteIdentifier(table));
    bool first = true;
    std::optional<qint64> version;
    while (info.Step()) {
        if (first) {
            // Each row carries the same snapshot, as they come from one statement, so the first is
            // enough.
            version = VersionAt(info->Read(5).bytes);
            const QString relkind = info->Value(0).toString();
            // r is an ordinary table and p a partitioned one; anything else under the name is
            // refused.
            if (relkind != QLatin1String("r") && relkind != QLatin1String("p"))
                throw EDatabaseError(
                    QStringLiteral("%1: в журнале %2 «%3» — это представление (VIEW), а не таблица; записи в "
                                   "него ушли бы не в журнал. %4")
                        .arg(action, description_, table, CurrentFileAdvice().checkTables));
            first = false;
        }
        // The outer join gives a table without columns one row with a null name, so its kind is
        // still checked above.
        if (info->Kind(1) == ValueKind::Null) continue;
        // The type comes with its modifiers, as in numeric(10,2), and only the three plain
        // whole-number types can be a key.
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
    // With a key of two columns neither finds a row alone, so the primary key is not used. A
    // single key column of another type has left primary at -1 already.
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
    // Set last, when the query has run and the table is accepted, so that the next DataVersion
    // answers from it without a round trip.
    versionWithShape_ = version;
    return shape;
}

}  // namespace pg
