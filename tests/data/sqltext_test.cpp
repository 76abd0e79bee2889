#include <gtest/gtest.h>

#include <QString>

#include "data/sqltext.h"

namespace {

// The pieces of `text`, plain text as it is and every other piece as Kind⟨…⟩: Q quoted, C comment,
// P parameter, S separator. Checks on the way that the pieces cover the text, none empty and no
// two of plain text in a row.
QString Pieces(const QString& text, SqlTextForm form) {
    QString shown;
    QString joined;
    bool lastWasText = false;
    SqlScanner scanner(text, form);
    for (SqlPiece piece; scanner.Next(piece);) {
        EXPECT_FALSE(piece.text.isEmpty());
        joined += piece.text;
        if (piece.kind == SqlPiece::Text) {
            EXPECT_FALSE(lastWasText) << "plain text split at " << joined.size();
            shown += piece.text;
        } else {
            const char kind[] = {'?', 'Q', 'C', 'P', 'S'};
            shown += QLatin1Char(kind[piece.kind]) + QStringLiteral("⟨") + piece.text.toString() +
                     QStringLiteral("⟩");
        }
        lastWasText = piece.kind == SqlPiece::Text;
    }
    EXPECT_EQ(joined, text);
    return shown;
}

}  // namespace

TEST(SqlText, EveryQuoteCommentAndMarkerIsOnePieceByTheRulesOfItsForm) {
    constexpr SqlTextForm S = SqlTextForm::Sqlite;
    constexpr SqlTextForm P = SqlTextForm::Postgres;
    constexpr SqlTextForm C = SqlTextForm::ConnectionString;
    struct Case {
        SqlTextForm form;
        const char* text;
        const char* pieces;
    };
    const Case cases[] = {
        {S, "", ""},
        // Quotes, a doubled closing one standing for itself.
        {S, "SELECT 'it''s :a', :b", "SELECT Q⟨'it''s :a'⟩, P⟨:b⟩"},
        {P, "SELECT 'it''s :a', :b", "SELECT Q⟨'it''s :a'⟩, P⟨:b⟩"},
        {S, "\"x\"\":y\" = :z", "Q⟨\"x\"\":y\"⟩ = P⟨:z⟩"},
        {S, "`a``:b` :c", "Q⟨`a``:b`⟩ P⟨:c⟩"},
        {S, "[a]]:b]", "Q⟨[a]⟩]P⟨:b⟩]"},
        {S, "'--' /* ' */ :a", "Q⟨'--'⟩ C⟨/* ' */⟩ P⟨:a⟩"},
        // Brackets and backticks are SQLite's; on the server [ ] are subscripts.
        {P, "a[:i] `:j`", "a[P⟨:i⟩] `P⟨:j⟩`"},
        // Dollar quotes are the server's; SQLite reads $name as a parameter.
        {P, "DO $$ x := :a; $$; :b", "DO Q⟨$$ x := :a; $$⟩S⟨;⟩ P⟨:b⟩"},
        {P, "$t$ ;?1 $$ $t$, :b", "Q⟨$t$ ;?1 $$ $t$⟩, P⟨:b⟩"},
        {P, "x$y$ :b $y$", "x$y$ P⟨:b⟩ Q⟨$y$⟩"},
        {S, "$a$ :b $a$", "P⟨$a$⟩ P⟨:b⟩ P⟨$a$⟩"},
        // E strings take backslash escapes on the server, not after a word, and not in SQLite.
        {P, "E'\\':a', :b", "Q⟨E'\\':a'⟩, P⟨:b⟩"},
        {P, "DATE'\\' :b", "DATEQ⟨'\\'⟩ P⟨:b⟩"},
        {S, "E'\\':a'", "EQ⟨'\\'⟩P⟨:a⟩Q⟨'⟩"},
        // Nothing closes: the piece runs to the end.
        {S, "'abc :x", "Q⟨'abc :x⟩"},
        {S, "[ :x", "Q⟨[ :x⟩"},
        {P, "$q$ :x $$", "Q⟨$q$ :x $$⟩"},
        {S, "/* :x", "C⟨/* :x⟩"},
        {S, "/*/ :x */", "C⟨/*/ :x */⟩"},
        // Comments: a line's ends before its line break; the server's nest.
        {S, "SELECT 1 -- :a ?\n, :b", "SELECT 1 C⟨-- :a ?⟩\n, P⟨:b⟩"},
        {S, "1 - -:a --", "1 - -P⟨:a⟩ C⟨--⟩"},
        {S, "/* /* */ :a */", "C⟨/* /* */⟩ P⟨:a⟩ */"},
        {P, "/* /* */ :a */ :b", "C⟨/* /* */ :a */⟩ P⟨:b⟩"},
        // Markers of every engine's kind; "::" is a cast, and a '$' inside a word is part of it.
        {S, "?, ?12, @x, $y, :ж1, :a$b,:c", "P⟨?⟩, P⟨?12⟩, P⟨@x⟩, P⟨$y⟩, P⟨:ж1⟩, P⟨:a$b⟩,P⟨:c⟩"},
        {P, "x::text, :y::int, a:b, x$y, $1", "x::text, P⟨:y⟩::int, aP⟨:b⟩, x$y, P⟨$1⟩"},
        {S, "x := : a", "x := : a"},
        {S, "SELECT 1; SELECT ';'", "SELECT 1S⟨;⟩ SELECT Q⟨';'⟩"},
        // A connection string: a quote opens only a value; no comments, no markers.
        {C, "Provider=PostgreSQL;Data Source=\"host=a password='x;y'\";Write Lock=\"t\"",
         "Provider=PostgreSQLS⟨;⟩Data Source=Q⟨\"host=a password='x;y'\"⟩S⟨;⟩Write Lock=Q⟨\"t\"⟩"},
        {C, "Data Source=host=a password='x;y'", "Data Source=host=a password=Q⟨'x;y'⟩"},
        {C, "Data Source=O'Brien.mdb;X=1", "Data Source=O'Brien.mdbS⟨;⟩X=1"},
        {C, "Data Source= 'a;b' ;X= x'", "Data Source= Q⟨'a;b'⟩ S⟨;⟩X= x'"},
        {C, "Data Source=/a--b/*c*/:d?.mdb;;", "Data Source=/a--b/*c*/:d?.mdbS⟨;⟩S⟨;⟩"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Pieces(QString::fromUtf8(c.text), c.form), QString::fromUtf8(c.pieces));
    }
}
