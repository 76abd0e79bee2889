#pragma once

#include "data/enginesql.h"

// The SQL pieces of a server journal.
const EngineSql& PostgresSql();
