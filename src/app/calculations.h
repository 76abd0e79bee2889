#pragma once

#include <QString>
#include <functional>

#include "data/adoquery.h"
#include "rtl/dates.h"

class TADOQuery;

// Both calculations run their sum queries on the one `query` given, over the goods and article
// filters (each used unchanged when not empty; with both empty they sum over every row).

// Units sold: between `from` and `to`, both days included, when they render to different short
// date texts, otherwise over all dates. The decimal text goes to `showResult`, written last. Any
// Exception on the way shows "Ошибка при поиске" and leaves the result unwritten; when a row's
// "Количество" is no whole number, the message goes on to name the table and the row's key.
void SoldQuantity(TADOQuery* query, const QString& goods, const QString& article, TDateTime from,
                  TDateTime to, const std::function<void(const QString&)>& showResult);

// Units received minus units sold, as decimal text, in 64 bits. Failures propagate to the caller,
// a row whose "Количество" is no whole number with a message naming the table and the row's key.
QString RemainingStock(TADOQuery* query, const QString& goods, const QString& article);
