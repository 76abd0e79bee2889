// Statement texts come from the program and from whoever writes a query, connection strings from
// the journal's name a user gives. The first byte picks the form; the rest is the text. For every
// form the pieces cover the text in order, none empty, each starting as its kind does; the
// server's translation names each marker once, and a connection string either reads or fails
// with the data layer's own error.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "data/dataerrors.h"
#include "data/pgprovider.h"
#include "data/provider.h"
#include "data/sqltext.h"

namespace {

bool StartsAsItsKind(const SqlPiece& piece) {
    const QStringView t = piece.text;
    switch (piece.kind) {
        case SqlPiece::Text:
            return true;
        case SqlPiece::Quoted:
            return QStringView(u"'\"`[$Ee").contains(t.front());
        case SqlPiece::Comment:
            return t.startsWith(u"--") || t.startsWith(u"/*");
        case SqlPiece::Parameter:
            return QStringView(u":@$?").contains(t.front());
        case SqlPiece::Separator:
            return t == u";";
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const SqlTextForm forms[] = {SqlTextForm::Sqlite, SqlTextForm::Postgres, SqlTextForm::ConnectionString};
    const SqlTextForm form = forms[data[0] % 3];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    qsizetype covered = 0;
    SqlScanner scanner(text, form);
    for (SqlPiece piece; scanner.Next(piece);) {
        if (piece.text.isEmpty() || piece.text.data() != text.constData() + covered) __builtin_trap();
        if (!StartsAsItsKind(piece)) __builtin_trap();
        covered += piece.text.size();
    }
    if (covered != text.size()) __builtin_trap();

    if (form == SqlTextForm::Postgres) {
        const TranslatedSql translated = TranslateParameters(text);
        for (qsizetype i = 0; i < translated.names.size(); ++i)
            if (translated.names[i] != u"?" && translated.names.indexOf(translated.names[i]) != i)
                __builtin_trap();
    } else if (form == SqlTextForm::ConnectionString) {
        try {
            ParseConnectionString(text);
        } catch (const EDatabaseError&) {
        }
    }
    return 0;
}
