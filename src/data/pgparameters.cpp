#include "data/pgprovider.h"

#include "data/pgsession.h"

using pg::IsIdentifierChar;

TranslatedSql TranslateParameters(const QString& sql) {
    TranslatedSql out;
    QString& text = out.sql;
    text.reserve(sql.size());
    bool statement = false;  // something but blanks and comments seen
    bool ended = false;      // a ';' after it
    const qsizetype n = sql.size();
    auto seen = [&] {
        if (ended) out.severalStatements = true;
        statement = true;
    };
    auto number = [&](int index) {
        while (out.names.size() < index) out.names << QStringLiteral("?");
        text += QLatin1Char('$') + QString::number(index);
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            seen();
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            text += sql.mid(i, std::min(j, n - 1) - i + 1);
            i = j + 1;
            continue;
        }
        // A dollar-quoted string ($$…$$, $tag$…$tag$), as function bodies are written: its
        // semicolons and markers are text.
        if (c == QLatin1Char('$')) {
            qsizetype j = i + 1;
            if (j < n && (sql.at(j).isLetter() || sql.at(j) == QLatin1Char('_')))
                while (j < n && IsIdentifierChar(sql.at(j))) ++j;
            if (j < n && sql.at(j) == QLatin1Char('$')) {
                seen();
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype close = sql.indexOf(tag, j + 1);
                const qsizetype end = close < 0 ? n : close + tag.size();
                text += sql.mid(i, end - i);
                i = end;
                continue;
            }
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            text += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            text += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char(';')) {
            if (statement) ended = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            seen();
            text += QLatin1String("::");
            i += 2;
            continue;
        }
        if (c == QLatin1Char('?')) {
            seen();
            qsizetype j = i + 1;
            while (j < n && sql.at(j).isDigit()) ++j;
            const int index =
                j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : static_cast<int>(out.names.size()) + 1;
            number(index);
            i = j;
            continue;
        }
        if ((c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('$')) && i + 1 < n &&
            IsIdentifierChar(sql.at(i + 1))) {
            seen();
            qsizetype j = i + 1;
            while (j < n && IsIdentifierChar(sql.at(j))) ++j;
            const QString name = sql.mid(i, j - i);
            qsizetype index = out.names.indexOf(name);
            if (index < 0) {
                out.names << name;
                index = out.names.size() - 1;
            }
            text += QLatin1Char('$') + QString::number(index + 1);
            i = j;
            continue;
        }
        if (!c.isSpace()) seen();
        text += c;
        ++i;
    }
    out.blank = !statement;
    return out;
}
