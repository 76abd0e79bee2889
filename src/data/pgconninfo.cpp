/*
 * Turns a libpq connection string into forms fit to show or to hand on, and a failed connection
 * into an exception whose message says what to do next. Read parses the string once per call and
 * notes which values are secret; MaskedConnInfo, MaskedMessage and PlainConnInfo build their
 * results from what it returns. ThrowConnectFailure gathers what the connection can tell, closes
 * it, then picks the first case that fits. Its wording also draws on the process-wide advice
 * stored by SetServerAdvice, which is to be set before connections are tried.
 */
#include "data/pgconninfo.h"

#include <libpq-fe.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A string libpq cannot read may hold a password anywhere: none of it is shown.
const QString kUnreadable = QStringLiteral("строка подключения, которую libpq не разбирает");

// What Read found. When `read` is false only `error` is filled, so callers test `read` before
// using the rest.
struct ConnInfo {
    bool read = false;
    QString error;                                 // libpq's, when not read
    std::vector<std::pair<QString, QString>> set;  // the keywords given, in libpq's order
    std::vector<QString> secretKeys;               // keywords whose values are never shown
    QStringList secrets;                           // the values never shown, nested ones too
    QString maskedDatabase;                        // a database name that is a string holding a secret
};

// Whether a database name is itself a URI or starts with a keyword and "=": "host=a dbname=b"
// does, "journal" does not.
bool LooksLikeConnInfo(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\s*(postgres(ql)?://|[A-Za-z_]+\\s*=)"),
                                         QRegularExpression::CaseInsensitiveOption);
    return form.match(text).hasMatch();
}

// libpq's reading of `conninfo`; blanks around it are dropped, as the program drops them.
ConnInfo Read(const QString& conninfo) {
    ConnInfo info;
    const QByteArray text = conninfo.trimmed().toUtf8();
    char* error = nullptr;
    // Settings absent from the string come back with a null value, not with their defaults, so
    // `set` ends up holding what the string gives.
    PQconninfoOption* options = PQconninfoParse(text.constData(), &error);
    if (!options) {
        // libpq leaves the error text null when it ran out of memory.
        info.error = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("нет памяти");
        PQfreemem(error);
        return info;
    }
    // libpq looks for a URI's user and password up to the first "/" only: a password holding one
    // is read as a host, a port and a database name, which are then repeated in messages.
    static const QRegularExpression uri(QStringLiteral("^postgres(ql)?://([^/?]*)(/[^?]*)?"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch parts = uri.match(QString::fromUtf8(text));
    if (parts.hasMatch() && !parts.captured(2).contains(QLatin1Char('@')) &&
        parts.captured(3).contains(QLatin1Char('@'))) {
        PQconninfoFree(options);
        info.error = QStringLiteral("знак «/» в пароле URI пишут как %2F");
        return info;
    }
    info.read = true;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) continue;
        const QString key = QString::fromUtf8(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        info.set.emplace_back(key, value);
        // libpq marks its secret settings (password, sslpassword) for a dialog to hide.
        if (o->dispchar && o->dispchar[0] == '*') {
            // The keyword is noted even when its value is empty, so MaskedConnInfo still shows it
            // as ***. The empty value itself stays out of `secrets`, because MaskedMessage would
            // find an empty text at every position.
            info.secretKeys.push_back(key);
            if (!value.isEmpty()) info.secrets << value;
        } else if (key == QLatin1String("dbname") && LooksLikeConnInfo(value)) {
            // libpq reads only the first database name as a string of its own; a later one goes to
            // the server as a name, which the server's messages repeat.
            const ConnInfo nested = Read(value);
            if (!nested.read || !nested.secrets.isEmpty()) {
                // The whole nested string counts as a secret besides the values inside it, since a
                // message may repeat it in one piece as a database name.
                info.secrets << value << nested.secrets;
                info.maskedDatabase = kUnreadable;
                if (nested.read) {
                    QStringList parts;
                    for (const auto& [k, v] : nested.set) {
                        const bool secret = std::find(nested.secretKeys.begin(), nested.secretKeys.end(),
                                                      k) != nested.secretKeys.end();
                        parts << k + QLatin1Char('=') + (secret ? QStringLiteral("***") : v);
                    }
                    // A name of "host=h password=p" becomes "host=h password=***"; MaskedConnInfo
                    // then quotes it, as it holds a blank.
                    info.maskedDatabase = parts.join(QLatin1Char(' '));
                }
            }
        }
    }
    // The strings were copied into `info`, so nothing refers to libpq's array after this.
    PQconninfoFree(options);
    return info;
}

// A keyword value as libpq reads it back: quoted when it is empty or holds blanks or quotes.
QString KeywordValue(const QString& value) {
    static const QRegularExpression plain(QStringLiteral("^[^\\s'\\\\]+$"));
    if (plain.match(value).hasMatch()) return value;
    QString quoted = value;
    // Backslashes are doubled first; the other way round, those added before the quotes would be
    // doubled too. The value it's a becomes 'it\'s a'.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The value in effect for an open or failed connection, libpq's defaults included, unlike Read,
// which sees just the given ones. Empty when the keyword has no value or libpq returns no list.
QString OptionOf(PGconn* conn, const char* keyword) {
    QString value;
    PQconninfoOption* options = PQconninfo(conn);
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val) value = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return value;
}

// Why libpq passed over the password file `path`, as it only warns about on the standard error;
// empty when it read the file or there is none.
QString IgnoredPasswordFile(const QString& path) {
    // The returned text is a clause without a final full stop: ThrowConnectFailure sets it in the
    // middle of its own sentence.
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists()) return {};
    if (!file.isFile())
        return QStringLiteral(
                   "файл паролей «%1» libpq не читает: это не обычный файл. Положите на его место файл со "
                   "строками «сервер:порт:база:пользователь:пароль» и сделайте его доступным только себе: "
                   "chmod 600 %1")
            .arg(path);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // One permission bit for the group or for others is enough: mode 0640 gives the message, 0600
    // does not.
    if (file.permissions() & others)
        return QStringLiteral(
                   "файл паролей «%1» libpq не читает: его могут читать и другие пользователи. Закройте его "
                   "от них и повторите: chmod 600 %1")
            .arg(path);
    return {};
}

// Kept inside the function so that it is constructed at first use, whatever the order of static
// initialisation. Nothing locks it.
ServerAdvice& Advice() {
    static ServerAdvice advice;
    return advice;
}

}  // namespace

// Replaces the advice as a whole. An empty askPassword or createJournal leaves its clause out of
// the messages, punctuation included.
void SetServerAdvice(ServerAdvice advice) {
    Advice() = std::move(advice);
}

// Trimming comes before the search, so a leading line break does not give an empty result:
// "\nFATAL: x\r\nDETAIL: y" gives "FATAL: x". Null gives an empty string.
QString FirstLine(const char* message) {
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (end >= 0) text.truncate(end);
    return text.trimmed();
}

// Without secrets the string is returned as written, only trimmed. With one it is rebuilt from the
// parsed settings, so a URI with a password comes out as keyword=value pairs in libpq's order.
QString MaskedConnInfo(const QString& conninfo) {
    const ConnInfo info = Read(conninfo);
    if (!info.read) return kUnreadable;
    if (info.secrets.isEmpty() && info.secretKeys.empty()) return conninfo.trimmed();
    QStringList parts;
    for (const auto& [key, value] : info.set) {
        const bool secret =
            std::find(info.secretKeys.begin(), info.secretKeys.end(), key) != info.secretKeys.end();
        if (secret)
            parts << key + QStringLiteral("=***");
        else if (key == QLatin1String("dbname") && !info.maskedDatabase.isEmpty())
            parts << key + QLatin1Char('=') + KeywordValue(info.maskedDatabase);
        else
            parts << key + QLatin1Char('=') + KeywordValue(value);
    }
    return parts.join(QLatin1Char(' '));
}

// Hides in `text` what `conninfo` keeps secret. The string has to be the one the message is about,
// since the secrets to look for are taken from it.
QString MaskedMessage(const QString& conninfo, const QString& text) {
    QString masked = text;
    const ConnInfo info = Read(conninfo);
    if (!info.read) {
        // libpq quotes the part of the string it stumbled on.
        static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"?"));
        masked.replace(quoted, QStringLiteral("\"…\""));
        const QString whole = conninfo.trimmed();
        if (!whole.isEmpty()) masked.replace(whole, QStringLiteral("…"));
        // Whatever stands between a URI's user and its last "@" may be a password.
        static const QRegularExpression credentials(QStringLiteral("://[^:/?@]*:([^?]*)@"));
        static const QRegularExpression separators(QStringLiteral("[/@]"));
        const QRegularExpressionMatch found = credentials.match(whole);
        if (found.hasMatch())
            for (const QString& piece : found.captured(1).split(separators, Qt::SkipEmptyParts))
                masked.replace(piece, QStringLiteral("***"));
        return masked;
    }
    QStringList secrets = info.secrets;
    // The longest first, so that a secret inside another is not left half shown.
    std::sort(secrets.begin(), secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : secrets) {
        masked.replace(secret, QStringLiteral("***"));
        // A message may repeat the secret as a URI spells it: "p@ss" also appears as "p%40ss".
        masked.replace(QString::fromLatin1(QUrl::toPercentEncoding(secret)), QStringLiteral("***"));
    }
    return masked;
}

QString PlainConnInfo(const QString& conninfo, const QString& password) {
    const ConnInfo info = Read(conninfo);
    if (!info.read) return {};
    QStringList parts;
    for (const auto& [key, value] : info.set) {
        if (!password.isEmpty() && key == QLatin1String("password")) continue;
        parts << key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    if (!password.isEmpty())
        parts << QStringLiteral("password=") + QString::fromLatin1(QUrl::toPercentEncoding(password));
    return QStringLiteral("postgresql://?") + parts.join(QLatin1Char('&'));
}

// Takes over `conn` and does not return: past the null check PQfinish runs on both paths before a
// throw, so the caller must not use or close it afterwards. EPasswordNeeded is thrown when the
// server wants a password that was not supplied, EJournalUnavailable otherwise.
void ThrowConnectFailure(pg_conn* conn, const QString& conninfo) {
    const QString journal = QStringLiteral("Журнал «%1»").arg(MaskedConnInfo(conninfo));
    const QString network = QStringLiteral(
        "Проверьте, что сервер журнала работает и доступен по сети (адрес и порт в строке подключения), "
        "и повторите.");
    if (!conn)
        throw EJournalUnavailable(
            QStringLiteral("%1 на сервере недоступен: нет памяти. %2").arg(journal, network));
    // The error text belongs to the connection and has to be copied before PQfinish; the same goes
    // for the user, database and password flags below.
    const QString reason = MaskedMessage(conninfo, FirstLine(PQerrorMessage(conn)));
    if (const ConnInfo info = Read(conninfo); !info.read) {
        PQfinish(conn);
        const QString why = MaskedMessage(conninfo, info.error);
        throw EJournalUnavailable(
            QStringLiteral(
                "%1: libpq не разбирает строку подключения (%2). Исправьте её: ключи «слово=значение» "
                "через пробел, значение с пробелами или кавычками — в одиночных кавычках, или URI "
                "postgresql://пользователь@сервер/база.")
                .arg(journal, why));
    }
    const QString user = MaskedMessage(conninfo, QString::fromUtf8(PQuser(conn)));
    // The database name may itself be a connection string with a password, so it is masked like a
    // message.
    const QString database = MaskedMessage(conninfo, QString::fromUtf8(PQdb(conn)));
    const bool needsPassword = PQconnectionNeedsPassword(conn) != 0;
    const bool usedPassword = PQconnectionUsedPassword(conn) != 0;
    const QString passwordFile = OptionOf(conn, "passfile");
    PQfinish(conn);

    const ServerAdvice& advice = Advice();
    // Tested before the message texts because the flag does not depend on the server's language.
    if (needsPassword) {
        const QString ignored = IgnoredPasswordFile(passwordFile);
        if (!ignored.isEmpty())
            throw EPasswordNeeded(QStringLiteral("%1: сервер просит пароль пользователя «%2», а %3.")
                                      .arg(journal, user, ignored));
        throw EPasswordNeeded(
            QStringLiteral(
                "%1: сервер просит пароль пользователя «%2», а его не дали. Запишите его в ~/.pgpass "
                "(строка «сервер:порт:база:пользователь:пароль», права 600: chmod 600 ~/.pgpass) или "
                "назовите раздел файла служб ~/.pg_service.conf (service=…), где указан файл паролей%3.")
                .arg(journal, user,
                     advice.askPassword.isEmpty() ? QString() : QStringLiteral("; ") + advice.askPassword));
    }
    static const QRegularExpression noDatabase(
        QStringLiteral("database \".*\" does not exist|база данных \".*\" не существует"));
    // This case and the refused password come before the general one below: their texts usually
    // carry "FATAL:" too and would get its less exact advice.
    if (noDatabase.match(reason).hasMatch())
        throw EJournalUnavailable(
            QStringLiteral("%1: на сервере нет базы «%2». Проверьте имя базы в строке подключения "
                           "(dbname=… или часть URI после «/»); новую базу делает администратор сервера "
                           "(createdb)%3.")
                .arg(journal, database,
                     advice.createJournal.isEmpty()
                         ? QString()
                         : QStringLiteral(", журнал в ней — ") + advice.createJournal));
    static const QRegularExpression refused(
        QStringLiteral("password authentication failed|не прошёл проверку подлинности \\(по паролю\\)"));
    if (refused.match(reason).hasMatch())
        throw EJournalUnavailable(
            QStringLiteral("%1: сервер не принял пароль пользователя «%2». Проверьте пароль в ~/.pgpass (или "
                           "тот, что ввели); сменить его администратор может в psql командой "
                           "\\password %2.")
                .arg(journal, user));
    static const QRegularExpression answered(QStringLiteral("FATAL:|ВАЖНО:|ОШИБКА:|ERROR:"));
    // A password that was used shows that the server answered, even if its message is in a
    // language the pattern does not know. What remains, such as a refused connection or an unknown
    // host, gets the network advice.
    if (usedPassword || answered.match(reason).hasMatch())
        throw EJournalUnavailable(
            QStringLiteral("%1: сервер журнала отказал в подключении пользователю «%2»: %3. Попросите "
                           "администратора сервера проверить его вход (pg_hba.conf, права на базу «%4»).")
                .arg(journal, user, reason, database));
    throw EJournalUnavailable(
        QStringLiteral("%1 на сервере недоступен: %2. %3").arg(journal, reason, network));
}
