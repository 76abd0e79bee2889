#pragma once

#include <sqlite3.h>

#include "data/enginesql.h"

// The SQL pieces of a journal file.
const EngineSql& SqliteSql();

// Gives a connection the functions the pieces call: ornavel_is_date, ornavel_is_whole and the
// aggregate ornavel_sum. Every connection of the engine gets them before its first statement.
void AddSqliteSqlFunctions(sqlite3* db);
