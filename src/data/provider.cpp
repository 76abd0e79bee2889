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
const Registered kProviders[] = {{QLatin1StringView("Microsoft.Jet.OLEDB.4.0"), SqliteProvider},
                                 {QLatin1StringView("PostgreSQL"), PostgresProvider}};

QString Unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// The parts between the semicolons; a quoted value may hold one (a server's connection string).
QStringList SplitOutsideQuotes(const QString& text) {
    QStringList parts;
    QString part;
    SqlScanner scanner(text, SqlTextForm::ConnectionString);
    for (SqlPiece piece; scanner.Next(piece);) {
        if (piece.kind != SqlPiece::Separator) {
            part += piece.text;
            continue;
        }
        if (!part.trimmed().isEmpty()) parts << part;
        part.clear();
    }
    if (!part.trimmed().isEmpty()) parts << part;
    return parts;
}

}  // namespace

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
    for (const QString& part : SplitOutsideQuotes(text)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) {
            if (part.trimmed().isEmpty()) continue;
            throw EDatabaseError(QStringLiteral("Строка подключения «%1»: в части «%2» нет знака «=».")
                                     .arg(text, part.trimmed()));
        }
        const QString key = part.left(eq).simplified();
        const QString value = Unquoted(part.mid(eq + 1));
        if (key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0) {
            params.provider = value;
            haveProvider = true;
        } else if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0) {
            params.dataSource = value;
            haveSource = true;
        } else if (key.compare(QLatin1String("Write Lock"), Qt::CaseInsensitive) == 0) {
            params.writeLock = value;
        }
        // Persist Security Info and the other keys of the provider change nothing here.
    }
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
    return FindProvider(ParseConnectionString(connectionString).provider)->Sql();
}

std::unique_ptr<ProviderConnection> OpenConnection(const QString& connectionString, ConnectionUse use) {
    return FindProvider(ParseConnectionString(connectionString).provider)->Connect(connectionString, use);
}
