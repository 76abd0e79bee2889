/*
 * Cuts a text into separators, quoted parts, comments, parameters and the plain text between them;
 * put together in order, the pieces give the whole text again. Next tries position after position,
 * and PieceEnd answers with the same position where no special piece begins. When plain text comes
 * before a special piece, the text is returned first and the piece waits in pendingEnd_ and
 * pendingKind_ for the next call. Connection strings follow rules of their own, which carry state
 * in valueStart_, so positions have to be tried in order and once each.
 */
#include "data/sqltext.h"

namespace {

// ASCII digits only; QChar::isDigit would also take the digits of other scripts.
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// A character of a name, as both engines take it: any that is not ASCII counts.
bool IsNameChar(QChar c) {
    // Both halves of a surrogate pair are above 0x80, so characters outside the basic plane count
    // as name characters too.
    const char16_t u = c.unicode();
    return u >= 0x80 || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || IsDigit(c) || u == u'_' ||
           u == u'$';
}

// A dollar quote's tag holds no '$' and starts with no digit.
bool IsTagChar(QChar c) {
    return IsNameChar(c) && c != u'$';
}
bool IsTagStart(QChar c) {
    return IsTagChar(c) && !IsDigit(c);
}

// The end of the quoted part opened at `open`: after its closing `close`, or the end of the text.
// A doubled closing character, or with `backslash` one after a backslash, stands for itself.
qsizetype QuoteEnd(QStringView text, qsizetype open, QChar close, bool doubled, bool backslash = false) {
    const qsizetype n = text.size();
    for (qsizetype i = open + 1; i < n; ++i) {
        // Tested before the closing character, so that an escaped quote does not end the part.
        if (backslash && text[i] == u'\\') {
            ++i;
            continue;
        }
        if (text[i] != close) continue;
        // In 'a''b' the quote at 2 is followed by another, both are skipped, and the end is 6.
        if (doubled && i + 1 < n && text[i + 1] == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return n;
}

qsizetype BlockCommentEnd(QStringView text, qsizetype open, bool nested) {
    const qsizetype n = text.size();
    int depth = 1;
    for (qsizetype i = open + 2; i + 1 < n; ++i) {
        if (text[i] == u'*' && text[i + 1] == u'/') {
            if (--depth == 0) return i + 2;
            ++i;
        } else if (nested && text[i] == u'/' && text[i + 1] == u'*') {
            ++depth;
            ++i;
        }
    }
    return n;
}

}  // namespace

bool SqlScanner::Next(SqlPiece& piece) {
    // The piece was measured by the call before; measuring it again would run PieceEnd with a
    // valueStart_ that it has already changed.
    if (pendingEnd_ > at_) {
        piece = {pendingKind_, text_.sliced(at_, pendingEnd_ - at_)};
        at_ = pendingEnd_;
        return true;
    }
    const qsizetype start = at_;
    for (; at_ < text_.size(); ++at_) {
        SqlPiece::Kind kind = SqlPiece::Text;
        const qsizetype end = PieceEnd(at_, kind);
        if (end == at_) continue;
        if (at_ == start) {
            piece = {kind, text_.sliced(start, end - start)};
            at_ = end;
            return true;
        }
        // The text before it goes first.
        pendingEnd_ = end;
        pendingKind_ = kind;
        break;
    }
    // Nothing was passed over and no piece began, which happens only at the end of the text.
    if (at_ == start) return false;
    piece = {SqlPiece::Text, text_.sliced(start, at_ - start)};
    return true;
}

qsizetype SqlScanner::PieceEnd(qsizetype at, SqlPiece::Kind& kind) {
    if (form_ != SqlTextForm::ConnectionString) return SqlPieceEnd(at, kind);
    const QChar c = text_[at];
    // A quote opens a quoted part only as the first character after '=' other than spaces. In
    // a="x;y" the semicolon belongs to the value, while the apostrophe in a=it's is plain text.
    if (c == u';' || (valueStart_ && (c == u'"' || c == u'\''))) {
        valueStart_ = false;
        kind = c == u';' ? SqlPiece::Separator : SqlPiece::Quoted;
        return c == u';' ? at + 1 : QuoteEnd(text_, at, c, false);
    }
    if (c == u'=')
        valueStart_ = true;
    else if (!c.isSpace())
        valueStart_ = false;
    return at;
}

qsizetype SqlScanner::SqlPieceEnd(qsizetype at, SqlPiece::Kind& kind) const {
    const bool postgres = form_ == SqlTextForm::Postgres;
    const QChar c = text_[at];
    const QChar next = At(at + 1);
    // A '$' or an E inside a word is part of it: x$1 is a name, DATE'…' no E string.
    const bool wordStart = !IsNameChar(At(at - 1));
    // Preset for the quoted cases; it means nothing when the position itself is returned.
    kind = SqlPiece::Quoted;
    switch (c.unicode()) {
        case u';':
            kind = SqlPiece::Separator;
            return at + 1;
        case u'\'':
        case u'"':
            return QuoteEnd(text_, at, c, true);
        case u'E':
        case u'e':
            // The quote stands one place after the E, so the search opens there, but the piece
            // still begins at the E.
            if (postgres && wordStart && next == u'\'') return QuoteEnd(text_, at + 1, next, true, true);
            return at;
        case u'`':
            return postgres ? at : QuoteEnd(text_, at, c, true);
        case u'[':
            return postgres ? at : QuoteEnd(text_, at, u']', false);
        case u'-':
            if (next != u'-') return at;
            kind = SqlPiece::Comment;
            // The line break is left out of the comment and goes to the text after it.
            if (const qsizetype end = text_.indexOf(u'\n', at); end >= 0) return end;
            return text_.size();
        case u'/':
            if (next != u'*') return at;
            kind = SqlPiece::Comment;
            return BlockCommentEnd(text_, at, postgres);
        case u'$':
            if (!wordStart) return at;
            if (postgres) {
                qsizetype j = at + 1;
                if (IsTagStart(At(j)))
                    while (IsTagChar(At(j))) ++j;
                if (At(j) == u'$') {
                    // The tag includes both dollars, so $f$a;b$f$ is one piece: the tag is found
                    // again at 6 and the end is 9. Without a second dollar, as in $1, the case
                    // goes on to the parameters below.
                    const QStringView tag = text_.sliced(at, j - at + 1);
                    const qsizetype close = text_.indexOf(tag, j + 1);
                    return close < 0 ? text_.size() : close + tag.size();
                }
            }
            [[fallthrough]];
        case u'@':
        case u':': {
            // "::" is a cast, on either side.
            if (!IsNameChar(next) || (c == u':' && At(at - 1) == u':')) return at;
            kind = SqlPiece::Parameter;
            qsizetype j = at + 1;
            while (IsNameChar(At(j))) ++j;
            return j;
        }
        case u'?': {
            kind = SqlPiece::Parameter;
            // A number may follow, as in ?12; a bare ? is a parameter by itself.
            qsizetype j = at + 1;
            while (IsDigit(At(j))) ++j;
            return j;
        }
        default:
            return at;
    }
}
