/*
 * Turns a connection string into a database engine and moves values between QVariant and the
 * engine's typed calls. ParseConnectionString splits the string at unquoted semicolons, matches
 * the keys and accepts only a Provider name that FindProvider knows. EngineSqlFor and
 * OpenConnection both go through it before they touch an engine, so a bad string ends in
 * EDatabaseError rather than a null provider. The lock timeout and the wait count go over the
 * whole engine table instead, whichever engine is in use.
 */
#include "data/provider.h"

#include "data/dataerrors.h"
#include "data/enginesql.h"
#include "data/fieldvalues.h"
#include "data/journalconnection.h"
#include "data/pgprovider.h"
#include "data/sqltext.h"

namespace {

// The engines by the Provider names they answer to. The Jet 4.0 name is the one the program's
// connection strings give; SQLite answers it. A server journal is PostgreSQL's.
struct Registered {
    QLatin1StringView name;
    const Provider& (*provider)();
};
// The order matters: the first entry's name is the one ParseConnectionString offers in its message
// about an unsupported provider.
const Registered kProviders[] = {{QLatin1StringView("Microsoft.Jet.OLEDB.4.0"), SqliteProvider},
                                 {QLatin1StringView("PostgreSQL"), PostgresProvider}};

QStringView Unquoted(QStringView value) {
    value = value.trimmed();
    // Needing two characters keeps a lone quote from counting as both ends. One matching pair is
    // removed, and blanks inside it stay.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}

// Whether `key` is `name` as QString::simplified() would give it: blanks around it dropped, a run of
// blanks inside it read as one space. A key with no run to fold is compared where it stands.
bool KeyIs(QStringView key, QLatin1StringView name) {
    key = key.trimmed();
    bool folds = false;
    for (qsizetype i = 0; i < key.size() && !folds; ++i)
        folds = key[i].isSpace() && (key[i] != u' ' || (i + 1 < key.size() && key[i + 1].isSpace()));
    if (!folds) return key.compare(name, Qt::CaseInsensitive) == 0;
    return key.toString().simplified().compare(name, Qt::CaseInsensitive) == 0;
}

// Calls `part` with each part between the semicolons; a quoted value may hold one (a server's
// connection string). The pieces cover the text in order, so a part is the text between two
// separators.
template <typename Part>
void ForEachPart(QStringView text, Part part) {
    SqlScanner scanner(text, SqlTextForm::ConnectionString);
    qsizetype start = 0;
    for (SqlPiece piece; scanner.Next(piece);) {
        if (piece.kind != SqlPiece::Separator) continue;
        // The piece is a view into `text`, so subtracting the pointers gives its offset. In
        // "A=1;B=2" the separator is at 3: the first part is sliced(0, 3), and the next starts at
        // 4.
        const qsizetype at = piece.text.data() - text.data();
        part(text.sliced(start, at - start));
        start = at + piece.text.size();
    }
    // No separator follows the last part, so it is passed on here; an empty text gives one empty
    // part.
    part(text.sliced(start));
}

}  // namespace

// Matches the exact types ToVariant produces. An integer has to arrive as qlonglong: a plain int
// falls to the default branch and is bound as NULL.
void ProviderStatement::Bind(int index, const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::LongLong:
            BindInteger(index, value.toLongLong());
            break;
        case QMetaType::Double:
            BindReal(index, value.toDouble());
            break;
        case QMetaType::QString:
            BindText(index, value.toString());
            break;
        case QMetaType::QByteArray:
            BindBlob(index, value.toByteArray());
            break;
        default:
            // Checked before BindNull, or a value read only in part would be written back as NULL
            // over the stored one.
            if (value.metaType() == QMetaType::fromType<CutValue>())
                throw EDatabaseError(
                    QStringLiteral("Значение длиной %1 байт прочитано не целиком и не может быть записано.")
                        .arg(value.value<CutValue>().bytes));
            BindNull(index);
            break;
    }
}

void ProviderStatement::Bind(const QString& name, const QVariant& value) {
    const int index = ParameterIndex(name);
    if (index == 0)
        throw EDatabaseError(QStringLiteral("Параметр «%1» не найден в тексте команды.").arg(name));
    Bind(index, value);
}

// Copies the bytes out of the engine's view, so the result stays valid after the next step. Null
// becomes an invalid QVariant, which Bind turns back into NULL.
QVariant ToVariant(const StoredValue& value) {
    switch (value.kind) {
        case ValueKind::Integer:
            return QVariant(static_cast<qlonglong>(value.integer));
        case ValueKind::Real:
            return QVariant(value.real);
        case ValueKind::Text:
            return QVariant(QString::fromUtf8(value.bytes));
        case ValueKind::Blob:
            return QVariant(value.bytes.toByteArray());
        case ValueKind::Null:
            break;
    }
    return QVariant();
}

ConnectionParams ParseConnectionString(const QString& text) {
    ConnectionParams params;
    bool haveProvider = false;
    bool haveSource = false;
    ForEachPart(text, [&](QStringView part) {
        // Only the first "=" splits the part, so a value may contain more of them.
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0) {
            // Blank parts, such as the one after a trailing semicolon, are skipped; the return
            // leaves only the lambda.
            if (part.trimmed().isEmpty()) return;
            throw EDatabaseError(QStringLiteral("Строка подключения «%1»: в части «%2» нет знака «=».")
                                     .arg(text, part.trimmed()));
        }
        const QStringView key = part.first(eq);
        const QStringView value = Unquoted(part.sliced(eq + 1));
        if (KeyIs(key, QLatin1StringView("Provider"))) {
            params.provider = value.toString();
            haveProvider = true;
        } else if (KeyIs(key, QLatin1StringView("Data Source"))) {
            params.dataSource = value.toString();
            haveSource = true;
        } else if (KeyIs(key, QLatin1StringView("Write Lock"))) {
            params.writeLock = value.toString();
        }
        // Persist Security Info and the other keys of the provider change nothing here.
    });
    // The checks wait until all parts are read, so keys may come in any order, and the last of a
    // repeated key wins.
    if (!haveProvider)
        throw EDatabaseError(
            QStringLiteral("Строка подключения «%1» не называет поставщика (Provider).").arg(text));
    if (!FindProvider(params.provider))
        throw EDatabaseError(
            QStringLiteral("Поставщик «%1» не поддерживается: журнал открывается только через «%2».")
                .arg(params.provider, kProviders[0].name));
    if (!haveSource || params.dataSource.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Строка подключения «%1» не называет файл журнала (Data Source).").arg(text));
    return params;
}

const Provider* FindProvider(const QString& name) {
    for (const Registered& registered : kProviders)
        if (name.compare(registered.name, Qt::CaseInsensitive) == 0) return &registered.provider();
    return nullptr;
}

void SetJournalLockTimeout(int milliseconds) {
    for (const Registered& registered : kProviders) registered.provider().SetLockTimeout(milliseconds);
}

int JournalLockWaits() {
    int waits = 0;
    for (const Registered& registered : kProviders) waits += registered.provider().LockWaits();
    return waits;
}

const EngineSql& EngineSqlFor(const QString& connectionString) {
    // The result needs no null check, since ParseConnectionString has already thrown for an
    // unknown provider.
    return FindProvider(ParseConnectionString(connectionString).provider)->Sql();
}

std::unique_ptr<ProviderConnection> OpenConnection(const QString& connectionString, ConnectionUse use) {
    // The engine gets the whole string, not the parsed parameters, so keys ignored above still
    // reach it.
    return FindProvider(ParseConnectionString(connectionString).provider)->Connect(connectionString, use);
}
