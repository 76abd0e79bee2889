#pragma once

#include <QStringView>

// The one reader of statement texts and of the program's own connection strings: it tells the
// quoted parts, comments, parameter markers and ';' separators apart, so that whatever looks for
// markers or splits on semicolons passes over the same quotes as the engine does. A libpq
// connection string is libpq's to read; here only where a Data Source holding one ends.

// The rules a text is read by.
enum class SqlTextForm {
    // SQLite's: [names] and `names` are quoted, as "names" are; a $ opens no string.
    Sqlite,
    // PostgreSQL's: $tag$…$tag$ and E'…' (backslash escapes) strings, nested /* */ comments;
    // [ ] are subscripts, whose markers are markers.
    Postgres,
    // Key=value parts between ';': a quote opens a value only right after '=' (O'Brien.mdb is a
    // plain name), and closes at the next like quote; no comments, no markers.
    ConnectionString,
};

struct SqlPiece {
    enum Kind {
        Text,       // anything else, blanks included
        Quoted,     // a string or a quoted name, its quotes included; to the end when not closed
        Comment,    // -- to the end of the line (the line break is text) or /* */
        Parameter,  // :name, @name, $name, ? or ?N; "::" is a cast, plain text
        Separator,  // ;
    };
    Kind kind = Text;
    QStringView text;
};

// Reads `text` piece by piece; the pieces cover it in order, with nothing left out. The text
// must outlive the scanner and its pieces.
class SqlScanner {
public:
    SqlScanner(QStringView text, SqlTextForm form) : text_(text), form_(form) {}
    // The next piece; false after the last one.
    bool Next(SqlPiece& piece);

private:
    // The end of the piece other than text that begins at `at`, and its kind; `at` when none does.
    qsizetype PieceEnd(qsizetype at, SqlPiece::Kind& kind);
    qsizetype SqlPieceEnd(qsizetype at, SqlPiece::Kind& kind) const;
    QChar At(qsizetype at) const { return at >= 0 && at < text_.size() ? text_[at] : QChar(); }

    QStringView text_;
    SqlTextForm form_;
    qsizetype at_ = 0;
    // A piece found while reading text, to be given next.
    qsizetype pendingEnd_ = 0;
    SqlPiece::Kind pendingKind_ = SqlPiece::Text;
    bool valueStart_ = false;  // a connection string's: after '=', blanks aside
};
