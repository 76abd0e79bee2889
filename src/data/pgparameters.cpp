#include "data/pgprovider.h"
#include "data/sqltext.h"

#include <algorithm>

namespace {

constexpr qsizetype kMaxParameters = 65535;

}  // namespace

TranslatedSql TranslateParameters(const QString& sql) {
    TranslatedSql out;
    QString& text = out.sql;
    text.reserve(sql.size());
    bool statement = false;  // something but blanks and comments seen
    bool ended = false;      // a ';' after it
    SqlScanner scanner(sql, SqlTextForm::Postgres);
    for (SqlPiece piece; scanner.Next(piece);) {
        if (piece.kind == SqlPiece::Separator) {
            // Dropped: the server prepares one statement, without its ';'.
            if (statement) ended = true;
            continue;
        }
        const bool blank = piece.kind == SqlPiece::Comment ||
                           (piece.kind == SqlPiece::Text && std::all_of(piece.text.begin(), piece.text.end(),
                                                                        [](QChar c) { return c.isSpace(); }));
        if (!blank) {
            if (ended) out.severalStatements = true;
            statement = true;
        }
        if (piece.kind != SqlPiece::Parameter) {
            text += piece.text;
            continue;
        }
        qsizetype index = 0;  // from 0
        if (piece.text.front() == u'?') {
            index = piece.text.size() > 1 ? piece.text.sliced(1).toInt() - 1 : out.names.size();
            // The server takes at most 65535 parameters: a number past that (or none, 0) is no
            // marker of ours, and never a list of that many.
            if (index < 0 || index >= kMaxParameters) {
                text += piece.text;
                continue;
            }
            while (out.names.size() <= index) out.names << QStringLiteral("?");
        } else {
            index = out.names.indexOf(piece.text);
            if (index < 0) {
                out.names << piece.text.toString();
                index = out.names.size() - 1;
            }
        }
        text += QLatin1Char('$') + QString::number(index + 1);
    }
    out.blank = !statement;
    return out;
}
