#pragma once

#include <QString>
#include <utility>
#include <vector>

class TADOQuery;

// The journal search over `table` (kReceiptsTable or kSalesTable) into `query`: each non-empty
// filter, used unchanged, is an equality condition. The caller switches its grid to the query first.
// With both filters empty the query is opened without text and the data layer's error propagates.
void SearchWithoutDate(TADOQuery* query, const QString& table, const QString& goods, const QString& article);
// As above, with "Дата" equal to the day of `dateText` (short date text); both filters empty
// searches by the date alone.
void SearchWithDate(TADOQuery* query, const QString& table, const QString& goods, const QString& article,
                    const QString& dateText);

// One condition of a journal query and the values of its parameters, in binding order.
struct JournalCondition {
    QString sql;
    std::vector<std::pair<QString, QString>> params;
    // Its values are days as the user types them. A server cannot read the user's short format:
    // it is given the day in ISO, or the text unchanged when it names no day.
    bool days = false;
};
JournalCondition GoodsEquals(const QString& goods);
JournalCondition ArticleEquals(const QString& article);
// "Дата" on the calendar day of `dateText` (short date text or "dd.mm.yyyy"), whatever time of
// day another program stored after the day. A half-open range on the stored text, so the date
// index serves it.
JournalCondition DateEquals(const QString& dateText);
// "Дата" from the day of `fromText` to the day of `toText` (parameters "Data_prodazi1",
// "Data_prodazi2"), both days included; the bounds are passed as given, never swapped.
JournalCondition DateBetween(const QString& fromText, const QString& toText);

// What the program cannot use in a row of a journal table, as SQL conditions for the WHERE of any
// query of the program (its connections know the functions they call), e.g.
// SELECT "Код" FROM "продажа" WHERE <condition>.
// "Дата" holds something (not null) that names no calendar day as the program stores dates:
// "yyyy-mm-dd", alone or followed by a time of day ("T" or a blank, then hh:mm[:ss[.fff]] and an
// optional zone). Such a row is shown as stored and matches no date.
QString DateIsNoDateCondition();
// "Количество" holds something that the sums cannot count: not an integer, a real without
// fraction or a text of digits (blanks around it allowed). Null and empty text count as 0.
// Such a row makes every sum over it fail, naming the row.
QString QuantityIsNotWholeCondition();

// Closes `query`, gives it "SELECT <what> FROM <table>" with the conditions joined by AND, binds
// their values in order and opens it. `table` must be one of the journal's two tables.
void OpenJournalQuery(TADOQuery* query, const QString& what, const QString& table,
                      const std::vector<JournalCondition>& conditions);
