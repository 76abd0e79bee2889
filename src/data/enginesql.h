#pragma once

#include <QString>

// The few pieces of SQL in which the engines differ, each engine's own, as a Qt SQL driver supplies
// its own: the callers write one query text for every engine and ask for these pieces inside it.
// Columns are given as SQL (quoted names), parameters by name, written as ":name" markers.
class EngineSql {
public:
    virtual ~EngineSql() = default;
    // `column` holds a day from the one bound to `firstParam` on, up to the one bound to
    // `afterLastParam`, excluded: a stored day followed by any time of day lies in it, and the
    // column's index serves it. Both are bound as ISO "yyyy-mm-dd" texts (IsoDate); null matches
    // nothing.
    virtual QString DayRange(const QString& column, const QString& firstParam,
                             const QString& afterLastParam) const = 0;
    // The sum of `column`'s whole numbers in 64 bits: a value the sum cannot count or a total that
    // leaves 64 bits fails the query; no rows (or only nulls) give null.
    virtual QString WholeSum(const QString& column) const = 0;
    // `column` holds something (not null) that names no day as dates are stored: such a row is shown
    // as stored and matches no date.
    virtual QString NamesNoDay(const QString& column) const = 0;
    // `column` holds something that WholeSum cannot count and fails on.
    virtual QString NotWhole(const QString& column) const = 0;
    // `column`, meant for numbers, holds a text that is not empty or blanks.
    virtual QString TextNotNumber(const QString& column) const = 0;
};

// The pieces of the engine that `connectionString`'s Provider names. Throws EDatabaseError as
// ParseConnectionString does.
const EngineSql& EngineSqlFor(const QString& connectionString);
