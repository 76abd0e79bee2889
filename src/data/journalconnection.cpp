#include "data/journalconnection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "data/databasefile.h"
#include "data/dataerrors.h"
#include "data/identifiers.h"
#include "data/sqlitesql.h"
#include "rtl/filehold.h"
#include "rtl/regularfile.h"
#include "rtl/syserror.h"
#include "rtl/sysfiles.h"

namespace {

FileAdvice& Advice() {
    static FileAdvice advice{
        QStringLiteral("Укажите обычный файл базы данных SQLite."),
        QStringLiteral("Укажите файл базы данных SQLite."),
        QStringLiteral("Такой файл нужно преобразовать в базу данных SQLite."),
        QStringLiteral("Восстановите файл из резервной копии."),
        QStringLiteral("Проверьте файл: его таблицы изменила другая программа."),
        QStringLiteral("Удалите триггер (DROP TRIGGER), если он не ваш."),
        QStringLiteral("Файл журнала %1 сейчас заменяет другая программа. Дождитесь, пока она закончит, и "
                       "повторите."),
    };
    return advice;
}

// One wait for another program's lock per statement that meets it, and one in all for an action
// of several statements: once a wait has run out, further statements fail at once until the
// journal has been left alone for half a timeout. Waits that ended with the lock released do not
// add up, so a reader that takes the journal often never makes a recording fail.
struct LockWait {
    std::chrono::milliseconds timeout{2000};
    bool exhausted = false;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point lastRefused;
    int episodes = 0;
};

LockWait& Lock() {
    static LockWait wait;
    return wait;
}

int BusyHandler(void*, int count) {
    using std::chrono::steady_clock;
    LockWait& lock = Lock();
    const auto now = steady_clock::now();
    if (count == 0) {
        if (lock.exhausted && now - lock.lastRefused < lock.timeout / 2) {
            lock.lastRefused = now;
            return 0;
        }
        lock.exhausted = false;
        lock.deadline = now + lock.timeout;
        ++lock.episodes;
    }
    if (now >= lock.deadline) {
        lock.exhausted = true;
        lock.lastRefused = now;
        return 0;
    }
    std::this_thread::sleep_for(
        std::min<steady_clock::duration>(std::chrono::milliseconds(10), lock.deadline - now));
    return 1;
}

QString Described(const QString& given, const QString& path) {
    if (given == path) return QStringLiteral("«%1»").arg(given);
    return QStringLiteral("«%1» (%2)").arg(given, QDir::toNativeSeparators(path));
}

std::shared_ptr<FileHold> HoldJournalFile(const QString& given, const QString& path) {
    const QString where = Described(given, path);
    FileHold::Result result = FileHold::Result::Held;
    QString kind;
    std::shared_ptr<FileHold> hold = FileHold::Acquire(path, result, kind);
    switch (result) {
        case FileHold::Result::Held:
            break;
        case FileHold::Result::Missing:
            throw EJournalUnavailable(QStringLiteral("Файл журнала %1 не найден.").arg(where));
        case FileHold::Result::NotRegular:
            throw EDatabaseError(
                QStringLiteral("Файл журнала %1 — это %2, а не обычный файл; журнал из него не читается. "
                               "%3")
                    .arg(where, kind, Advice().notRegular));
        case FileHold::Result::Exclusive:
            throw EJournalUnavailable(Advice().beingReplaced.arg(where));
        case FileHold::Result::Unreadable:
            throw EDatabaseError(QStringLiteral("Файл журнала %1 не удаётся прочитать: %2.")
                                     .arg(where, SystemErrorText(errno)));
    }
    // Read through the hold: a descriptor of our own, opened and closed here, would drop every lock
    // the process holds on the file.
    char bytes[100];
    const qint64 got = sysfile::ReadAt(hold->Descriptor(), bytes, sizeof bytes, 0);
    if (got < 0)
        throw EDatabaseError(
            QStringLiteral("Файл журнала %1 не удаётся прочитать: %2.").arg(where, SystemErrorText(errno)));
    const QByteArray header(bytes, static_cast<qsizetype>(got));
    if (header.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Файл журнала %1 пуст (0 байт) и не является базой данных SQLite. %2")
                .arg(where, Advice().empty));
    const QByteArray product = header.mid(4, 15);
    if (product == "Standard Jet DB" || product == "Standard ACE DB")
        throw EDatabaseError(
            QStringLiteral("Файл журнала %1 — база данных Microsoft Access (Jet), а программа ведёт журнал "
                           "в базе SQLite. %2")
                .arg(where, Advice().otherDatabase));
    if (!header.startsWith(QByteArray("SQLite format 3\0", 16)))
        throw EDatabaseError(QStringLiteral("Файл журнала %1 не является базой данных SQLite. %2")
                                 .arg(where, Advice().damaged));
    if (header.size() < 100)
        throw EDatabaseError(
            QStringLiteral("Файл журнала %1 повреждён: он обрезан. %2").arg(where, Advice().damaged));
    return hold;
}

// A read-only connection to a WAL journal creates its -wal and -shm and leaves them behind; a WAL
// journal without its log (a backup, a journal nobody has open) is read as it stands instead. The
// header is read through the hold, so no lock of this process is dropped.
QByteArray InspectionUri(const FileHold& hold, const QString& path) {
    bool walWithoutLog = false;
    if (!QFileInfo::exists(path + QStringLiteral("-wal"))) {
        char header[20];
        const qint64 got = sysfile::ReadAt(hold.Descriptor(), header, sizeof header, 0);
        walWithoutLog = got == sizeof header && header[18] == 2 && header[19] == 2;
    }
    return QUrl::fromLocalFile(path).toEncoded() +
           (walWithoutLog ? QByteArrayLiteral("?mode=ro&immutable=1") : QByteArrayLiteral("?mode=ro"));
}

// A file moved over a WAL journal that this process still has open finds the old file's log and
// index beside it under the same names: the engine would read the old file's pages from them into
// the new one, so its rows would not show and a write would mix the two files. The engine keeps no
// file open by its name, so the old file's connections go on with its log under another name; the
// last of them writes the log into the old file and deletes it (see the destructor).
void MoveFormerLogsAside(const std::shared_ptr<FileHold>& hold, const QString& path) {
    // Another connection of this process has the new file open already: what lies beside it is
    // the new file's own.
    if (hold.use_count() > 1) return;
    const std::shared_ptr<FileHold> former = FileHold::FormerFile(path, hold->Device(), hold->Inode());
    if (!former) return;
    QString engineName = QFileInfo(path).canonicalFilePath();
    if (engineName.isEmpty()) engineName = path;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString log = engineName + QLatin1String(suffix);
        // A log this process does not have open is not the old file's own: it is left to the engine.
        if (!sysfile::OpenInThisProcess(log)) continue;
        const QString aside = engineName + QStringLiteral(".replaced-") + stamp + QLatin1String(suffix);
        if (QFileInfo::exists(aside) || sysfile::Replace(log, aside) != 0)
            throw EJournalUnavailable(
                QStringLiteral("Файл журнала «%1» заменён другим, пока программа работала с прежним; "
                               "служебный файл прежнего журнала «%2» не удалось убрать в сторону (%3), "
                               "поэтому новый файл не открывается. Закройте программу и запустите её "
                               "снова.")
                    .arg(path, log, SystemErrorText(errno)));
        former->MovedLogs() << aside;
    }
}

}  // namespace

void CheckJournalFile(const QString& given, const QString& path) {
    HoldJournalFile(given, path);
}

void CheckJournalFile(const QString& path) {
    CheckJournalFile(path, path);
}

void SetFileAdvice(FileAdvice advice) {
    Advice() = std::move(advice);
}

const FileAdvice& CurrentFileAdvice() {
    return Advice();
}

std::unique_ptr<JournalConnection> JournalConnection::Open(const QString& connectionString, Use use) {
    const ConnectionParams params = ParseConnectionString(connectionString);
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(params.dataSource));
    // A rollback journal that a killed writer left must be played back before the file reads true,
    // which only a writer can do: the look then opens the file as the program would.
    if (use == Use::Inspect && QFileInfo(path + QStringLiteral("-journal")).size() > 0) use = Use::Program;
    // The engine takes UTF-8 names on every system.
    const QByteArray encoded = path.toUtf8();
    std::shared_ptr<FileHold> hold;
    sqlite3* db = nullptr;
    // The engine opens the file by its name again: when another file took the name in between, the
    // hold would guard the wrong one, so both are taken once more.
    for (int attempt = 0;; ++attempt) {
        hold = HoldJournalFile(params.dataSource, path);
        MoveFormerLogsAside(hold, path);
        int flags =
            (use == Use::Program && MayBeWritten(path) ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
            SQLITE_OPEN_NOMUTEX;
        const QByteArray name = use == Use::Program ? encoded : InspectionUri(*hold, path);
        if (use == Use::Inspect) flags |= SQLITE_OPEN_URI;
        const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString reason =
                db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(db);
            throw EDatabaseError(QStringLiteral("Файл журнала %1 не удаётся открыть: %2.")
                                     .arg(Described(params.dataSource, path), reason));
        }
        if (sysfile::IdOf(path) == sysfile::FileId{hold->Device(), hold->Inode()}) break;
        sqlite3_close(db);
        db = nullptr;
        if (attempt == 2)
            throw EJournalUnavailable(
                QStringLiteral("Файл журнала %1 заменяется другой программой прямо сейчас; "
                               "повторите.")
                    .arg(Described(params.dataSource, path)));
    }
    std::unique_ptr<JournalConnection> connection(
        new JournalConnection(std::move(hold), db, params.dataSource, path));
    // A double-quoted name that names no column must fail, not read as the text of the name.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_busy_handler(db, BusyHandler, nullptr);
    sqlite3_set_authorizer(db, JournalConnection::Authorize, connection.get());
    AddSqliteSqlFunctions(db);
    // Reading the schema is where a damaged file first shows; it writes nothing.
    StatementRun schema(*connection, QStringLiteral("SELECT count(*) FROM sqlite_master"),
                        QStringLiteral("Журнал не открыт"));
    schema.Step();
    return connection;
}

JournalConnection::JournalConnection(std::shared_ptr<FileHold> hold, sqlite3* db, QString given, QString path)
    : hold_(std::move(hold)), db_(db), given_(std::move(given)), path_(std::move(path)) {}

// Asked before every kept query's run: the numbers are compared as they are.
bool JournalConnection::InPlace() const {
    return sysfile::IdOf(path_) == sysfile::FileId{hold_->Device(), hold_->Inode()};
}

bool JournalConnection::Replaced() const {
    return !InPlace();
}

bool JournalConnection::Serves(const QString& connectionString) const {
    try {
        const ConnectionParams params = ParseConnectionString(connectionString);
        return params.dataSource == given_ &&
               QDir::cleanPath(QDir::current().absoluteFilePath(params.dataSource)) == path_ && InPlace();
    } catch (const EDatabaseError&) {
        return false;
    }
}

JournalConnection::~JournalConnection() {
    statements_.Clear();
    // The last connection of a file whose logs were moved aside: the engine does not write the log
    // of a moved file back on closing, so it is written back here and the moved files go.
    const bool lastOfMovedFile = hold_.use_count() == 1 && !hold_->MovedLogs().isEmpty();
    const bool writtenBack =
        lastOfMovedFile &&
        sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
    if (sqlite3_close(db_) == SQLITE_OK && writtenBack)
        for (const QString& log : hold_->MovedLogs()) QFile::remove(log);
    // hold_ goes only now, after the engine let go of the file.
}

int JournalConnection::FileDescriptor() const {
    return hold_->Descriptor();
}

QString JournalConnection::FileDescription() const {
    return Described(given_, path_);
}

ProviderStatement* JournalConnection::Acquire(const QString& sql, const QString& action) {
    if (SqliteStatement* statement = statements_.Find(sql)) {
        ++statement->uses;
        statement->SetFailureAction(action);
        return statement;
    }
    const QByteArray utf8 = sql.toUtf8();
    const char* end = utf8.constData() + utf8.size();
    const char* tail = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, &tail) != SQLITE_OK)
        Fail(action);
    // Finalized only after a failure's message was taken from the engine.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> kept(stmt, sqlite3_finalize);
    // A second statement after the first would never run; refuse it rather than drop it.
    while (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* rest = nullptr;
        if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, &rest) != SQLITE_OK)
            Fail(action);
        if (next) {
            sqlite3_finalize(next);
            throw EDatabaseError(QStringLiteral("%1: в тексте больше одной команды SQL.").arg(action));
        }
        tail = rest;
    }
    // A text of blanks and comments has nothing to keep.
    if (!stmt) return nullptr;
    SqliteStatement* statement =
        statements_.Keep(sql, std::make_unique<SqliteStatement>(*this, kept.release()));
    ++statement->uses;
    statement->SetFailureAction(action);
    return statement;
}

void JournalConnection::Release(ProviderStatement* statement) {
    if (!statement) return;
    auto* own = static_cast<SqliteStatement*>(statement);
    --own->uses;
    own->Reset();
}

int JournalConnection::Authorize(void* self, int action, const char*, const char*, const char*,
                                 const char* trigger) {
    // A write asks for exactly the rows it names; a trigger another program put on the journal
    // would change or delete others (or the same ones again) without a word. A trigger that only
    // adds rows (a log of changes, say) loses nothing and may stay.
    if (trigger && (action == SQLITE_UPDATE || action == SQLITE_DELETE)) {
        static_cast<JournalConnection*>(self)->deniedTrigger_ = QString::fromUtf8(trigger);
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

void JournalConnection::Fail(const QString& action) const {
    const QString reason = QString::fromUtf8(sqlite3_errmsg(db_));
    const QString where = FileDescription();
    if (!deniedTrigger_.isEmpty() &&
        ((sqlite3_errcode(db_) & 0xff) == SQLITE_AUTH || reason == QLatin1String("not authorized")))
        throw EDatabaseError(
            QStringLiteral("%1: в журнале %2 стоит триггер «%3», который при этой записи менял бы или удалял "
                           "и другие строки; ничего не записано. %4")
                .arg(action, where, deniedTrigger_, Advice().changingTrigger));
    switch (sqlite3_errcode(db_) & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw EJournalUnavailable(
                QStringLiteral("%1: журнал %2 заблокирован другой программой, которая сейчас пишет в него. "
                               "Дождитесь, пока она закончит, и повторите.")
                    .arg(action, where));
        case SQLITE_READONLY:
            throw EDatabaseError(QStringLiteral("%1: файл журнала %2 доступен только для чтения (%3).")
                                     .arg(action, where, reason));
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            throw EDatabaseError(
                QStringLiteral("%1: файл журнала %2 повреждён, его содержимое не читается. %3")
                    .arg(action, where, Advice().damaged));
        case SQLITE_ERROR: {
            // What another program changed in the journal's make, in the shop's words.
            static const QRegularExpression missing(QStringLiteral("^no such (table|column): (.+)$"));
            const QRegularExpressionMatch match = missing.match(reason);
            if (match.hasMatch())
                throw EDatabaseError(
                    (match.captured(1) == QLatin1String("table")
                         ? QStringLiteral("%1: в журнале %2 нет таблицы «%3»: её удалила или переименовала "
                                          "другая программа.")
                         : QStringLiteral("%1: в журнале %2 нет столбца «%3»: его удалила или переименовала "
                                          "другая программа."))
                        .arg(action, where, match.captured(2)) +
                    QLatin1Char(' ') + Advice().checkTables);
            throw EDatabaseError(QStringLiteral("%1: %2 (журнал %3).").arg(action, reason, where));
        }
        default:
            throw EDatabaseError(QStringLiteral("%1: %2 (журнал %3).").arg(action, reason, where));
    }
}

bool JournalConnection::LastFailureInStatement() const {
    return (sqlite3_errcode(db_) & 0xff) == SQLITE_ERROR;
}

void JournalConnection::Execute(const char* sql, const QString& action, bool quiet) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK && !quiet) Fail(action);
}

void JournalConnection::ProbeWrite(const QString& action) {
    Execute("BEGIN IMMEDIATE", action);
    Execute("ROLLBACK", action);
}

qint64 JournalConnection::DataVersion() {
    StatementRun version(*this, QStringLiteral("PRAGMA data_version"),
                         QStringLiteral("Проверка изменений журнала"));
    version.Step();
    return version->Integer(0);
}

StoredTableShape JournalConnection::ReadTableShape(const QString& table, const QString& opening) {
    StoredTableShape shape;
    {
        // A view under the table's name would pass recordings on to wherever its triggers send them.
        StatementRun kind(*this, QStringLiteral("SELECT type, wr FROM pragma_table_list(?1)"), opening);
        kind->BindText(1, table);
        if (kind.Step()) {
            if (kind->Value(0).toString() != QLatin1String("table"))
                throw EDatabaseError(
                    QStringLiteral("%1: в журнале %2 «%3» — это представление (VIEW), а не таблица; "
                                   "записи в него ушли бы не в журнал. %4")
                        .arg(opening, FileDescription(), table, Advice().checkTables));
            shape.withoutRowId = kind->Integer(1) != 0;
        }
    }

    int primaryKeys = 0;
    {
        StatementRun info(*this, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"), opening);
        info->BindText(1, table);
        while (info.Step()) {
            const QString name = info->Value(0).toString();
            const QString type = info->Value(1).toString();
            if (info->Integer(2) > 0) {
                ++primaryKeys;
                if (type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                    shape.keyColumn = static_cast<int>(shape.columns.size());
            }
            shape.columns.push_back({name, type});
        }
    }
    if (shape.columns.empty())
        throw EDatabaseError(QStringLiteral("В журнале %1 нет таблицы «%2».").arg(FileDescription(), table));
    if (primaryKeys != 1) shape.keyColumn = -1;

    if (shape.withoutRowId) {
        // Such a table has no row id; its one integer key serves as one.
        if (shape.keyColumn < 0)
            throw EDatabaseError(QStringLiteral("%1: у неё нет номера строки (WITHOUT ROWID) и нет одного "
                                                "целочисленного ключа, по которому находить её строки.")
                                     .arg(opening));
        shape.rowId = QuoteIdentifier(shape.columns[shape.keyColumn].name);
    }
    for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
        if (!shape.rowId.isEmpty()) break;
        const QString name = QString::fromLatin1(candidate);
        if (std::none_of(shape.columns.begin(), shape.columns.end(), [&](const StoredTableShape::Column& c) {
                return c.name.compare(name, Qt::CaseInsensitive) == 0;
            })) {
            shape.rowId = name;
            break;
        }
    }
    if (shape.rowId.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: её столбцы закрывают номер строки (rowid).").arg(opening));
    return shape;
}

namespace {

class Sqlite final : public Provider {
public:
    std::unique_ptr<ProviderConnection> Connect(const QString& connectionString,
                                                ConnectionUse use) const override {
        return JournalConnection::Open(connectionString, use);
    }
    const EngineSql& Sql() const override { return SqliteSql(); }
    void SetLockTimeout(int milliseconds) const override {
        Lock().timeout = std::chrono::milliseconds(milliseconds);
        Lock().exhausted = false;
    }
    int LockWaits() const override { return Lock().episodes; }
};

}  // namespace

const Provider& SqliteProvider() {
    static const Sqlite provider;
    return provider;
}
