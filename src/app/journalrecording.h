#pragma once

#include <QString>
#include <functional>
#include <utility>
#include <vector>

class TDataSet;

using ColumnTexts = std::vector<std::pair<QString, QString>>;

// Records one movement: appends a row to `table`, sets each column by name from its text in the
// order given, posts, re-reads the table and runs `afterSuccess`. Any failure on the way shows the
// short message "Error" once and discards the pending row, so no later recording writes it.
// A table whose opening failed (journal locked or missing) is opened first; a journal that another
// program holds ends the recording before the row is appended, after one lock wait at most.
void RecordMovement(TDataSet* table, const ColumnTexts& columnTexts,
                    const std::function<void()>& afterSuccess = {});
