#pragma once

#include <QString>

// `name` as an SQL identifier in double quotes, doubled quotes inside.
QString QuoteIdentifier(const QString& name);
