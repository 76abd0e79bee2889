#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

class EngineSql;
class TADOQuery;

// The journal search over `table` (kReceiptsTable or kSalesTable) into `query`: each non-empty
// filter, used unchanged, is an equality condition. The caller switches its grid to the query first.
// With both filters empty the query is opened without text and the data layer's error propagates.
void SearchWithoutDate(TADOQuery* query, const QString& table, const QString& goods, const QString& article);
// As above, with "Дата" equal to the day of `dateText` (short date text); both filters empty
// searches by the date alone.
void SearchWithDate(TADOQuery* query, const QString& table, const QString& goods, const QString& article,
                    const QString& dateText);

// One condition of a journal query and the values of its parameters, in binding order; a value
// left out binds null.
struct JournalCondition {
    QString sql;
    std::vector<std::pair<QString, std::optional<QString>>> params;
};
JournalCondition GoodsEquals(const QString& goods);
JournalCondition ArticleEquals(const QString& article);
// "Дата" on the calendar day of `dateText` (short date text, "dd.mm.yyyy" or ISO), whatever time
// of day another program stored after the day, in the SQL of `engine`. The day is read here and
// bound as ISO texts of the day and of the next one (parameters "Data", "Data_posle"), so that
// the date index serves the range; a text that names no day binds null and matches nothing.
JournalCondition DateEquals(const EngineSql& engine, const QString& dateText);
// "Дата" from the day of `fromText` to the day of `toText`, both "dd.mm.yyyy" (or ISO) whatever
// the user's short format, both days included: bound as the ISO texts of the first day and of the
// day after the last (parameters "Data_prodazi1", "Data_prodazi2"). The ends are never swapped.
JournalCondition DateBetween(const EngineSql& engine, const QString& fromText, const QString& toText);

// What the program cannot use in a row of a journal table, as SQL conditions of `engine` for the
// WHERE of any query of the program, e.g. SELECT "Код" FROM "продажа" WHERE <condition>.
// "Дата" holds something (not null) that names no calendar day as the program stores dates:
// "yyyy-mm-dd", alone or followed by a time of day ("T" or a blank, then hh:mm[:ss[.fff]] and an
// optional zone). Such a row is shown as stored and matches no date.
QString DateIsNoDateCondition(const EngineSql& engine);
// "Количество" holds something that the sums cannot count: not an integer, a real without
// fraction or a text of digits (blanks around it allowed). Null and empty text count as 0.
// Such a row makes every sum over it fail, naming the row.
QString QuantityIsNotWholeCondition(const EngineSql& engine);

// The SQL pieces of the engine `query`'s journal is on. A connection string that no engine reads
// closes the query and fails as opening it would.
const EngineSql& JournalSql(TADOQuery* query);

// Closes `query`, gives it "SELECT <what> FROM <table>" with the conditions joined by AND, binds
// their values in order and opens it. `table` must be one of the journal's two tables.
void OpenJournalQuery(TADOQuery* query, const QString& what, const QString& table,
                      const std::vector<JournalCondition>& conditions);
