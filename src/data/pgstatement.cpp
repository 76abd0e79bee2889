/*
 * Keeps a statement's bound values on the client, runs it through the connection and hands its
 * rows out one at a time. The first Step obtains the whole result, either by Execute or from an
 * answer that came with another statement; later steps only move the row index, and Reset frees
 * the result and unbinds the parameters. Read turns the server's text form of a value into a
 * StoredValue by the column's type, and Integer builds on it. Column names and types come from the
 * result when there is one, else from the description kept since preparing.
 */
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <utility>

#include "data/pgsession.h"

namespace pg {

QString TypeName(Oid type) {
    switch (type) {
        case kBoolOid:
            return QStringLiteral("boolean");
        case kByteaOid:
            return QStringLiteral("bytea");
        case kInt8Oid:
            return QStringLiteral("bigint");
        case kInt2Oid:
            return QStringLiteral("smallint");
        case kInt4Oid:
        case kOidOid:
            return QStringLiteral("integer");
        case kTextOid:
            return QStringLiteral("text");
        case kFloat4Oid:
            return QStringLiteral("real");
        case kFloat8Oid:
            return QStringLiteral("double precision");
        case kBpcharOid:
        case kVarcharOid:
            return QStringLiteral("character varying");
        case kDateOid:
            return QStringLiteral("date");
        case kTimestampOid:
            return QStringLiteral("timestamp");
        case kNumericOid:
            return QStringLiteral("numeric");
        default:
            return QString();
    }
}

bool IsIdentifierChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Leading blanks are skipped and the word must end there: "select 1" starts with SELECT,
// "selected" does not. A text that opens with a comment or a parenthesis matches no word.
bool StartsWithWord(const QString& text, const char* word) {
    const QString trimmed = text.trimmed();
    const QLatin1StringView w(word);
    return trimmed.startsWith(w, Qt::CaseInsensitive) &&
           (trimmed.size() == w.size() || !IsIdentifierChar(trimmed.at(w.size())));
}

PgStatement::PgStatement(PgConnection& connection, QString sql, TranslatedSql translated)
    : connection_(connection),
      sql_(std::move(sql)),
      translated_(std::move(translated.sql)),
      names_(std::move(translated.names)) {
    readOnly_ = StartsWithWord(translated_, "SELECT") || StartsWithWord(translated_, "VALUES") ||
                StartsWithWord(translated_, "SHOW") || StartsWithWord(translated_, "TABLE") ||
                StartsWithWord(translated_, "EXPLAIN");
    // A WITH can carry a write in one of its parts, so the whole text is searched. The word counts
    // even inside a quoted text, which errs towards calling the statement a write; a name such as
    // updated_at does not match.
    if (StartsWithWord(translated_, "WITH")) {
        static const QRegularExpression writes(QStringLiteral("\\b(INSERT|UPDATE|DELETE|MERGE)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
        readOnly_ = !writes.match(translated_).hasMatch();
    }
    values_.resize(names_.size());
    // Every parameter starts as null, so one that is never bound is not left undefined.
    nulls_.assign(names_.size(), true);
    formats_.assign(names_.size(), 0);
}

// The connection must still be there, since the server's copy is dropped through it. A statement
// that was never prepared has no name and skips that.
PgStatement::~PgStatement() {
    PQclear(result_);
    PQclear(answer_);
    PQclear(description_);
    if (!name_.isEmpty()) connection_.Drop(name_);
}

void PgStatement::Prepared(QByteArray name, int generation, PGresult* shape) {
    // A name from an earlier session is gone with it.
    if (!name_.isEmpty() && generation_ == generation) connection_.Drop(name_);
    name_ = std::move(name);
    generation_ = generation;
    // The statement owns the shape from here on and frees it at the next preparing or in the
    // destructor.
    PQclear(description_);
    description_ = shape;
}

QString PgStatement::ColumnName(int column) const {
    const QString name = QString::fromUtf8(PQfname(Shape(), column));
    if (!ColumnIsExpression(column)) return name;
    // The server names an expression without alias after its function ("sum"); a journal file
    // names it after its text. Unless the text gives the name as an alias, it is told as a text.
    const QRegularExpression alias(
        QStringLiteral("\\bAS\\s+(\"%1\"|%1\\b)").arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    // The search ignores case because the server folds an unquoted alias: "sum(x) AS Total" comes
    // back as total and is kept, while a bare "sum(x)" comes back as sum and is shown as "sum(…)".
    return alias.match(translated_).hasMatch() ? name : name + QStringLiteral("(…)");
}

// Parameters count from 1. ParameterIndex gives 0 for an unknown name, so binding by such a name
// lands here and changes nothing.
void PgStatement::Set(int index, QByteArray value, int format) {
    if (index < 1 || index > ParameterCount()) return;
    values_[index - 1] = std::move(value);
    nulls_[index - 1] = false;
    formats_[index - 1] = format;
}

void PgStatement::BindReal(int index, double value) {
    if (std::isnan(value)) return Set(index, "NaN", 0);
    if (std::isinf(value)) return Set(index, value > 0 ? "Infinity" : "-Infinity", 0);
    // The shortest text that reads back as the same double: the server's exact numeric then holds
    // the 12.3 that was typed, not its binary neighbour 12.300000000000001.
    Set(index, QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1(), 0);
}

void PgStatement::BindNull(int index) {
    if (index < 1 || index > ParameterCount()) return;
    // Only the flag tells null; the bytes of an earlier value stay in values_.
    nulls_[index - 1] = true;
    formats_[index - 1] = 0;
}

bool PgStatement::Step() {
    if (!result_) {
        // The answer is taken out before Answered can throw, so a failure leaves no pointer behind
        // to be freed twice, and a further Step would execute the statement itself.
        result_ = answer_ ? connection_.Answered(std::exchange(answer_, nullptr), action_)
                          : connection_.Execute(*this, action_);
        row_ = -1;
        decoded_.assign(PQnfields(result_), QByteArray());
    }
    // With two rows the index goes 0, 1, 2 and the third call gives false. Stepping on past the
    // end does not run the statement again; only Reset allows that. A write that returns no rows
    // gives false at once.
    return ++row_ < PQntuples(result_);
}

// Frees the memory that text values from Read point into, so they must be used or copied before.
// The description and the prepared name stay, so the next Step can reuse them. Unlike SQLite's
// reset, this one also sets the parameters back to null.
void PgStatement::Reset() {
    PQclear(result_);
    result_ = nullptr;
    sentWith_ = nullptr;
    PQclear(answer_);
    answer_ = nullptr;
    row_ = -1;
    nulls_.assign(names_.size(), true);
    formats_.assign(names_.size(), 0);
}

StoredValue PgStatement::Read(int column) const {
    StoredValue value;
    // Without a current row, or for a column out of range, the value is the same as for a null in
    // the table.
    if (!result_ || row_ < 0 || row_ >= PQntuples(result_) || column < 0 || column >= PQnfields(result_) ||
        PQgetisnull(result_, row_, column))
        return value;
    const char* text = PQgetvalue(result_, row_, column);
    const int size = PQgetlength(result_, row_, column);
    switch (PQftype(result_, column)) {
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid:
            value.kind = ValueKind::Integer;
            value.integer = QByteArrayView(text, size).toLongLong();
            break;
        case kBoolOid:
            value.kind = ValueKind::Integer;
            value.integer = text[0] == 't' ? 1 : 0;
            break;
        case kFloat4Oid:
        case kFloat8Oid:
        case kNumericOid: {
            // A number without fraction is held as an integer, as a journal file's DECIMAL column does.
            const QByteArrayView number(text, size);
            bool whole = false;
            const qint64 integer = number.toLongLong(&whole);
            if (whole) {
                value.kind = ValueKind::Integer;
                value.integer = integer;
                break;
            }
            bool ok = false;
            const double real = number.toDouble(&ok);
            value.kind = ValueKind::Real;
            // Texts that are no finite double end here: "NaN", and "Infinity" or a numeric too
            // large for a double, whose sign is taken from the text.
            value.real =
                ok ? real
                   : (number == "NaN" ? std::nan("") : (number.startsWith('-') ? -HUGE_VAL : HUGE_VAL));
            // "12.00" fails as an integer text but is whole, so it becomes the integer 12; "12.50"
            // stays real. The bound lies just under 2^63, about 9.223e18, so the cast cannot
            // overflow.
            if (ok && std::trunc(real) == real && std::fabs(real) < 9.2e18) {
                value.kind = ValueKind::Integer;
                value.integer = static_cast<qint64>(real);
            }
            break;
        }
        case kByteaOid: {
            value.kind = ValueKind::Blob;
            // Each column has its own buffer, so blobs of one row can be held side by side;
            // reading the same column in another row replaces its bytes. For example, "\x4869"
            // becomes two bytes.
            QByteArray& bytes = decoded_[column];
            const QByteArrayView shown(text, size);
            bytes = shown.startsWith("\\x") ? QByteArray::fromHex(shown.sliced(2).toByteArray())
                                            : shown.toByteArray();
            value.bytes = QByteArrayView(bytes);
            break;
        }
        case kTimestampOid:
            // A day the program wrote comes back as it wrote it, as a journal file holds it.
            value.kind = ValueKind::Text;
            value.bytes = QByteArrayView(text, size);
            // The nine characters are the blank and the midnight time; any other time of day is
            // kept.
            if (value.bytes.endsWith(" 00:00:00")) value.bytes.chop(9);
            break;
        default:
            value.kind = ValueKind::Text;
            value.bytes = QByteArrayView(text, size);
            break;
    }
    return value;
}

// A fraction is cut towards zero, 2.7 giving 2. Null, a blob and a text that is no whole number
// all give 0, so a caller that must tell null from 0 asks Kind first.
qint64 PgStatement::Integer(int column) const {
    const StoredValue value = Read(column);
    switch (value.kind) {
        case ValueKind::Integer:
            return value.integer;
        case ValueKind::Real:
            return static_cast<qint64>(value.real);
        case ValueKind::Text:
            return value.bytes.toLongLong();
        default:
            return 0;
    }
}

}  // namespace pg
