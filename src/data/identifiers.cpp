/*
 * Quotes a name for use in SQL: a"b becomes "a""b".
 */
#include "data/identifiers.h"

QString QuoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
