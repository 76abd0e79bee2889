// Journal chores outside the program: the program itself never creates its journal file, and
// keeps no copies of it.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "access/accessimport.h"
#include "app/connectionstrings.h"
#include "app/journalcheck.h"
#include "app/journalfill.h"
#include "app/journalschema.h"
#include "app/serverjournal.h"
#include "app/shopfiles.h"
#include "data/backup.h"
#include "data/dataerrors.h"
#include "data/identifiers.h"
#include "data/journalconnection.h"
#include "data/pgconninfo.h"
#include "data/pgprovider.h"
#include "data/provider.h"
#include "data/restore.h"
#include "rtl/exceptions.h"
#include "rtl/terminal.h"
#include "rtl/sysfiles.h"

namespace {

// Writes UTF-8 bytes and adds no line end, so callers put "\n" into their texts. main sets up the
// console for UTF-8 before the first call.
void Print(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

// One row of the command table. main looks a row up by name, and Usage builds the help from the
// same rows, so a new command needs only its function and an entry in Commands().
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    // Gets the arguments after the command name and returns the exit code: 0 done, 1 failed, 2 bad
    // usage, which makes main print the help. It may throw an Exception, which main prints and
    // turns into 1.
    std::function<int(const QStringList& args)> run;
    // At -1 main adds no hint about the shop's journal after an error. restore and import stay at
    // -1 because they give that hint themselves and stop before doing any work.
    int journalArg = -1;  // where JOURNAL stands among the arguments, when the command reads one
};

// JOURNAL where the command leaves it out: the server journal the launcher names, when it does.
QString DefaultJournal() {
    // Trimming makes a variable that holds nothing but blanks count as unset.
    const QString server = qEnvironmentVariable(kServerJournalVariable).trimmed();
    return server.isEmpty() ? kJournalFileName : server;
}

// The shop's journal where the launcher keeps it.
QString ShopJournal() {
    return QDir(ShopFolder()).filePath(kJournalFileName);
}

// Said when JOURNAL was left out, the working folder has no journal and the shop's journal is
// elsewhere; empty otherwise.
QString ShopJournalHint(const char* command) {
    // With the variable set, the journal left out was the server's, so a hint about files would
    // mislead.
    if (!qEnvironmentVariable(kServerJournalVariable).trimmed().isEmpty()) return {};
    // A symbolic link whose target is gone does not "exist" for Qt, yet it still is a journal
    // entry in this folder, so it is asked about separately.
    if (QFileInfo::exists(kJournalFileName) || QFileInfo(kJournalFileName).isSymLink()) return {};
    const QFileInfo shop(ShopJournal());
    if (!shop.isFile() || shop.absoluteFilePath() == QFileInfo(kJournalFileName).absoluteFilePath())
        return {};
    // %5 puts the argument that must come before the journal into the suggested command: "restore
    // BACKUP" or "import ACCESS_FILE", and nothing for backup and check. All values go in through
    // one arg() call, so a "%1" inside a path is not replaced in turn.
    return QStringLiteral(
               "В рабочей папке «%1» нет журнала %2; журнал магазина — «%3». Укажите его: "
               "ornavel-journal %4 %5%3 — или запустите команду в папке «%6».")
        .arg(QDir::currentPath(), kJournalFileName, shop.absoluteFilePath(), QLatin1String(command),
             QLatin1String(qstrcmp(command, "restore") == 0  ? "BACKUP "
                           : qstrcmp(command, "import") == 0 ? "ACCESS_FILE "
                                                             : ""),
             shop.absolutePath());
}

// Connects to the server journal once before the command's work: when the server wants a
// password that nothing gave, asks for it on the terminal as PostgreSQL's own programs do. The
// string returned carries it for this run only; it is never written anywhere or shown.
QString LogIn(const QString& conninfo) {
    try {
        // This connection is dropped at once; it serves to find out whether the string is enough.
        // Callers connect again with the string returned.
        OpenServerJournal(conninfo);
        return conninfo;
    } catch (const EPasswordNeeded&) {
        const std::optional<QString> password =
            ReadHiddenLine(QStringLiteral("Пароль для журнала «%1»: ").arg(MaskedConnInfo(conninfo)));
        // With no line read or an empty password, the server's original complaint goes on to main,
        // which prints it and exits with 1.
        if (!password || password->isEmpty()) throw;
        const QString given = PlainConnInfo(conninfo, *password);
        // Trying the password here makes a wrong one fail before the command has begun its work.
        OpenServerJournal(given);
        return given;
    }
}

// Anything that looks like an option where a path is expected is bad usage, not a file name.
bool TakesPaths(const char* command, const QStringList& args, int least, int most) {
    // Options are looked for before the arguments are counted, so a mistyped option is named as
    // such and not reported as one argument too many. A lone "-" passes as a path, and a file
    // whose name starts with a dash can be given as ./-name.
    for (const QString& arg : args)
        if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            Print(stderr,
                  QStringLiteral("Неизвестный параметр команды %1: %2\n").arg(QLatin1String(command), arg));
            return false;
        }
    if (args.size() < least) {
        Print(stderr, QStringLiteral("Команде %1 не хватает аргументов.\n").arg(QLatin1String(command)));
        return false;
    }
    if (args.size() > most) {
        // Names just the surplus: for create, which takes one path at most, the arguments "a b c"
        // are answered with "b c".
        Print(stderr, QStringLiteral("Лишние аргументы команды %1: %2\n")
                          .arg(QLatin1String(command), args.mid(most).join(QLatin1Char(' '))));
        return false;
    }
    return true;
}

// Makes an empty journal in a new file or on the server. An existing file is left alone and gives
// 1, not 2, since the call itself was well formed.
int Create(const QStringList& args) {
    if (!TakesPaths("create", args, 0, 1)) return 2;
    const QString path = args.isEmpty() ? DefaultJournal() : args.first();
    if (IsServerJournalName(path)) {
        const QString conninfo = LogIn(path);
        // The connection uses the string that may carry a typed password, while the journal is
        // named by the string the user gave. The temporary connection lasts until the end of this
        // statement and is closed there.
        const QString role = CreateServerJournal(*OpenServerJournal(conninfo), path);
        // The role appears twice: plain in the sentence and quoted as an SQL identifier in the
        // GRANT statement, so that the statement can be copied as it stands.
        Print(stdout, QStringLiteral("Создан пустой журнал на сервере «%1». Роль касс этого журнала — «%2»; "
                                     "дайте её входу каждой кассы: GRANT %3 TO kassa1;\n")
                          .arg(MaskedConnInfo(path), role, QuoteIdentifier(role)));
        return 0;
    }
    if (QFileInfo::exists(path)) {
        Print(stderr, QStringLiteral("Файл «%1» уже существует; журнал не создан.\n").arg(path));
        return 1;
    }
    CreateJournal(path);
    Print(stdout, QStringLiteral("Создан пустой журнал «%1».\n").arg(path));
    return 0;
}

// "--name VALUE" pairs; every count must be a whole number not below zero.
int Fill(const QStringList& args) {
    // The path is required, with no fall back to DefaultJournal(), so generated rows do not land
    // in a journal nobody named.
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--"))) {
        Print(stderr, QStringLiteral("Команде fill нужен путь к журналу.\n"));
        return 2;
    }
    const QString path = args.first();
    if (IsServerJournalName(path)) {
        Print(stderr,
              QStringLiteral("Команда fill заполняет только файл журнала, а «%1» — журнал на сервере. "
                             "Заполните файл и перенесите его: ornavel-journal import ФАЙЛ %1\n")
                  .arg(MaskedConnInfo(path)));
        return 2;
    }
    // -1 means "not given", which keeps it apart from 0, a valid count: "--receipts 0 --sales 5"
    // is accepted, "--sales 5" alone is not.
    qint64 receipts = -1;
    qint64 sales = -1;
    qint64 seed = kFillSeed;
    // Steps over name and value together: in "fill db.mdb --receipts 10 --sales 5" the names are
    // at 1 and 3. A name given twice keeps its last value.
    for (int i = 1; i < args.size(); i += 2) {
        const QString& name = args[i];
        qint64* target = name == QLatin1String("--receipts") ? &receipts
                         : name == QLatin1String("--sales")  ? &sales
                         : name == QLatin1String("--seed")   ? &seed
                                                             : nullptr;
        if (!target) {
            Print(stderr, QStringLiteral("Неизвестный параметр команды fill: %1\n").arg(name));
            return 2;
        }
        bool ok = false;
        // When the last name has no value, ok stays false and the range check below rejects it. A
        // number too large for 64 bits also leaves ok false.
        const qint64 value = i + 1 < args.size() ? args[i + 1].toLongLong(&ok) : 0;
        // The seed may go up to 4294967295 and therefore fits the cast to 32 bits below; the
        // counts stop at 2147483647.
        const qint64 limit =
            target == &seed ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<int>::max();
        if (!ok || value < 0 || value > limit) {
            Print(stderr, QStringLiteral("Параметру %1 нужно целое число от 0 до %2, а не «%3».\n")
                              .arg(name)
                              .arg(limit)
                              .arg(i + 1 < args.size() ? args[i + 1] : QString()));
            return 2;
        }
        *target = value;
    }
    if (receipts < 0 || sales < 0) {
        Print(stderr, QStringLiteral("Команде fill нужны оба числа: --receipts N и --sales M.\n"));
        return 2;
    }
    // Has to be asked before FillJournal, which creates a missing file; afterwards the message
    // could not tell a new journal from an old one.
    const bool existed = QFileInfo::exists(path);
    FillJournal(path, receipts, sales, static_cast<std::uint32_t>(seed));
    Print(stdout, QStringLiteral("%1 «%2»: добавлено приходов %3, продаж %4.\n")
                      .arg(existed ? QStringLiteral("Журнал") : QStringLiteral("Создан журнал"), path)
                      .arg(receipts)
                      .arg(sales));
    return 0;
}

// Local time to the second, without colons, which Windows does not allow in file names; half past
// nine in the morning ends in "-093000". Two calls in the same second give the same stamp, and two
// calls in a row may differ, so a name once made has to be kept.
QString Stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

QString CountsLine(const JournalRowCounts& counts) {
    return QStringLiteral("Строк в таблице «%1»: %2, в таблице «%3»: %4.\n")
        .arg(kReceiptsTable)
        .arg(counts.receipts)
        .arg(kSalesTable)
        .arg(counts.sales);
}

// The default copy of db.mdb goes to backup/db-YYYY-MM-DD-HHMMSS.mdb beside it.
QString DefaultBackupPath(const QString& journal) {
    const QFileInfo info(journal);
    const QString folder = QDir(info.path()).filePath(QStringLiteral("backup"));
    // The folder is made here as a side effect, so callers ask for this path as late as they can.
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw EFCreateError(QStringLiteral("Не удалось создать папку резервных копий «%1».").arg(folder));
    // Just the last extension moves behind the stamp: "shop.old.mdb" becomes "shop.old-STAMP.mdb",
    // and a name without an extension gets no dot.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // For a plain "db.mdb" the folder is ".", and cleanPath shortens "./backup/…" to "backup/…"
    // for the message.
    return QDir::cleanPath(
        QDir(folder).filePath(info.completeBaseName() + QLatin1Char('-') + Stamp() + suffix));
}

int Backup(const QStringList& args) {
    if (!TakesPaths("backup", args, 0, 2)) return 2;
    const QString journal = args.value(0, DefaultJournal());
    if (IsServerJournalName(journal)) {
        // Reached first, so that a server that does not answer leaves no backup folder behind.
        const std::unique_ptr<ProviderConnection> server = OpenServerJournal(LogIn(journal));
        // A connection string is no path to put a folder beside, so the default copy takes the
        // usual journal name and goes under the working folder.
        const QString dest = args.size() > 1 ? args[1] : DefaultBackupPath(kJournalFileName);
        const JournalRowCounts counts = BackupServerJournal(*server, journal, dest);
        Print(stdout, QStringLiteral("Резервная копия журнала на сервере «%1» записана в «%2».\n")
                          .arg(MaskedConnInfo(journal), dest));
        Print(stdout, CountsLine(counts));
        return 0;
    }
    QString dest;
    // The destination is handed over as a function, so the backup folder is not made until
    // BackupJournalFile asks for it. The function also stores its answer in dest, because working
    // the default out again for the messages could give another stamp.
    BackupJournalFile(journal, [&] { return dest = args.size() > 1 ? args[1] : DefaultBackupPath(journal); });
    Print(stdout, QStringLiteral("Резервная копия журнала «%1» записана в «%2».\n").arg(journal, dest));
    // Counted in the finished copy, not in the journal, which other programs may have changed
    // since.
    Print(stdout, CountsLine(CountJournalRows(dest)));
    return 0;
}

int Check(const QStringList& args) {
    if (!TakesPaths("check", args, 0, 1)) return 2;
    const QString journal = args.value(0, DefaultJournal());
    const JournalCheckReport report =
        IsServerJournalName(journal) ? CheckServerJournal(LogIn(journal)) : CheckJournal(journal);
    Print(stdout, report.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // A journal that was read but has faults gives 1 after its report. One that could not be read
    // at all throws, and main gives 1 with the error.
    return report.Sound() ? 0 : 1;
}

// A move onto the server whose commit was sent and whose answer never came: it may be done.
QString OutcomeUnknown(const QString& whether, const QString& journal) {
    // The caller adds its own advice after this text, because the two cases differ: a restore can
    // simply be repeated, an import only makes sense while the tables are empty. The connection
    // string is masked, even in the suggested command.
    return QStringLiteral(
               "Неизвестно, %1: связь с сервером прервалась, когда всё уже было отправлено ему на "
               "сохранение, и узнать, сохранил ли он это, не удалось. Посмотрите, сколько строк в журнале "
               "на сервере: ornavel-journal check \"%2\".\n")
        .arg(whether, MaskedConnInfo(journal));
}

// On the server the rows are replaced by those of the copy. For a file, the copy is checked first
// and then put in the journal's place, so each refusal before ReplaceDatabaseFile leaves the
// journal as it was.
int Restore(const QStringList& args) {
    if (!TakesPaths("restore", args, 1, 2)) return 2;
    // A restore would put a new journal here, where the program never looks.
    if (args.size() < 2) {
        const QString hint = ShopJournalHint("restore");
        if (!hint.isEmpty()) {
            Print(stderr, hint + QStringLiteral("\nВосстановление отменено.\n"));
            return 1;
        }
    }
    const QString backup = args[0];
    const QString journal = args.value(1, DefaultJournal());
    if (IsServerJournalName(journal)) {
        JournalRowCounts counts;
        try {
            // The last argument is true here and false in Import: a restore replaces the rows
            // already on the server, an import leaves a journal with rows alone.
            counts = CopyFileOntoServer(backup, LogIn(journal), true);
        } catch (const EWriteOutcomeUnknown&) {
            Print(stderr, OutcomeUnknown(QStringLiteral("восстановлен ли журнал на сервере «%1» из «%2»")
                                             .arg(MaskedConnInfo(journal), backup),
                                         journal) +
                              QStringLiteral("Если строки не те, что в копии, повторите восстановление: оно "
                                             "снова заменит строки журнала строками копии.\n"));
            return 1;
        }
        Print(stdout, QStringLiteral("Журнал на сервере «%1» восстановлен из «%2».\n")
                          .arg(MaskedConnInfo(journal), backup));
        Print(stdout, CountsLine(counts));
        return 0;
    }
    // Canonical paths see through symbolic links, so a link to the journal counts as the journal.
    // They are empty for a missing file, and without the exists() test a missing backup and a
    // missing journal would compare as equal.
    if (QFileInfo::exists(backup) &&
        QFileInfo(backup).canonicalFilePath() == QFileInfo(journal).canonicalFilePath()) {
        Print(stderr,
              QStringLiteral("Резервная копия «%1» — это сам журнал; восстанавливать нечего.\n").arg(backup));
        return 1;
    }
    JournalCheckReport report;
    try {
        // Caught here and not left to main, so that the message can add that the journal has not
        // been changed.
        report = CheckJournal(backup, false);
    } catch (const Exception& e) {
        Print(stderr,
              e.Message() +
                  QStringLiteral("\nВосстановление отменено; журнал «%1» не изменён.\n").arg(journal));
        return 1;
    }
    if (!report.Sound()) {
        Print(stderr,
              report.lines.join(QLatin1Char('\n')) +
                  QStringLiteral("\nРезервная копия «%1» неисправна; восстановление отменено, журнал «%2» "
                                 "не изменён.\n")
                      .arg(backup, journal));
        return 1;
    }
    // The previous journal is kept under its own name plus this suffix. The result tells which
    // file was really replaced and what was set aside, and the messages below depend on it.
    const RestoredFile done =
        ReplaceDatabaseFile(journal, backup, QStringLiteral(".before-restore-") + Stamp());
    Print(stdout, QStringLiteral("Журнал «%1» восстановлен из «%2».\n").arg(journal, backup));
    // absoluteFilePath does not follow links, so a difference means that the journal was named
    // through one.
    if (done.journal != QFileInfo(journal).absoluteFilePath())
        Print(stdout, QStringLiteral("«%1» — символическая ссылка: заменён файл «%2», ссылка оставлена.\n")
                          .arg(journal, done.journal));
    if (!done.keptJournal.isEmpty())
        Print(stdout, QStringLiteral("Прежний журнал сохранён как «%1».\n")
                          .arg(QDir::toNativeSeparators(done.keptJournal)));
    // Log files can be kept without a journal, when the journal itself was gone but its logs were
    // still lying there; the wording follows keptJournal.
    if (!done.keptLogs.isEmpty())
        Print(stdout,
              (done.keptJournal.isEmpty()
                   ? QStringLiteral("Файлы журнала, оставшиеся без самого журнала, сохранены под другими "
                                    "именами (%1); в восстановленный журнал они не попали.\n")
                   : QStringLiteral("Незавершённые записи прежнего журнала сохранены рядом с ним (%1); "
                                    "в восстановленный журнал они не попали.\n"))
                  .arg(done.keptLogs.join(QStringLiteral(", "))));
    // Counted through the name the user gave, so the figures come from the journal now in place.
    Print(stdout, CountsLine(CountJournalRows(journal)));
    return 0;
}

// A journal file of this program rather than the old program's Access file: an SQLite database.
bool IsJournalFile(const QString& path) {
    // The signature is 15 characters and a closing zero byte, so the length 16 is given
    // explicitly. A shorter or unreadable file yields false, and Import then hands it to
    // ImportAccessJournal.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

int Import(const QStringList& args) {
    if (!TakesPaths("import", args, 1, 2)) return 2;
    // As a restore, an import would put a new journal here, where the program never looks.
    if (args.size() < 2) {
        const QString hint = ShopJournalHint("import");
        if (!hint.isEmpty()) {
            Print(stderr, hint + QStringLiteral("\nПеренос отменён.\n"));
            return 1;
        }
    }
    const QString journal = args.value(1, DefaultJournal());
    if (IsServerJournalName(journal)) {
        // The old program's Access file goes through a journal file of this program first.
        QTemporaryDir folder;
        // Either the user's own file or the converted one in the temporary folder. The folder is
        // deleted when this block ends, so the copy onto the server has to happen inside it.
        QString file = args[0];
        if (!IsJournalFile(file)) {
            if (!folder.isValid())
                throw EFCreateError(QStringLiteral("Не удалось создать временную папку для переноса (%1).")
                                        .arg(folder.errorString()));
            file = folder.filePath(kJournalFileName);
            // The conversion comes before LogIn, so a file that cannot be converted fails before
            // any password is asked for.
            const AccessImportReport report = ImportAccessJournal(args[0], file);
            Print(stdout, report.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        }
        JournalRowCounts counts;
        try {
            counts = CopyFileOntoServer(file, LogIn(journal), false);
        } catch (const EWriteOutcomeUnknown&) {
            Print(stderr,
                  OutcomeUnknown(QStringLiteral("перенесён ли журнал «%1» на сервер «%2»")
                                     .arg(args[0], MaskedConnInfo(journal)),
                                 journal) +
                      QStringLiteral("Если таблицы пусты, повторите перенос; если строки там, перенос "
                                     "сделан (повторный перенос в журнал со строками ничего не "
                                     "изменит).\n"));
            // Not confirmed counts as not done, so a script does not take the move for a success.
            return 1;
        }
        Print(
            stdout,
            QStringLiteral("Журнал «%1» перенесён на сервер «%2».\n").arg(args[0], MaskedConnInfo(journal)));
        Print(stdout, CountsLine(counts));
        return 0;
    }
    // For a file the Access tables go straight into the journal; there is no step in between and
    // no unknown outcome to handle.
    const AccessImportReport report = ImportAccessJournal(args[0], journal);
    Print(stdout, report.lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}

// Built on the first call and kept for the whole run, so references to its entries stay valid. The
// order here is the order in the help.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands{
        {"create", "create [JOURNAL]",
         "создаёт пустой журнал (обе таблицы, их столбцы и индексы; на сервере — и роль касс этого "
         "журнала ornavel_kassa_БАЗА); существующий файл или журнал на сервере не трогает",
         Create},
        {"fill", "fill JOURNAL --receipts N --sales M [--seed S]",
         "добавляет в журнал (создаёт его, если файла нет) N приходов и M продаж с правдоподобными данными",
         Fill},
        {"backup", "backup [JOURNAL] [DEST]",
         "копирует журнал, даже пока в него пишут, в новый файл DEST (по умолчанию "
         "backup/db-ГГГГ-ММ-ДД-ЧЧММСС.mdb); журнал на сервере — одним снимком в обычный файл журнала",
         Backup, 0},
        {"check", "check [JOURNAL]",
         "проверяет, только читая файл, его целостность, таблицы и столбцы программы, триггеры, "
         "представления и таблицы WITHOUT ROWID на их месте и строки, которые программа не может учесть; "
         "на сервере — таблицы, столбцы, триггеры, счётчики «Код» и права роли касс",
         Check, 0},
        {"restore", "restore BACKUP [JOURNAL]",
         "ставит исправную копию BACKUP на место журнала (и повреждённого; при ссылке — на место файла, "
         "на который она указывает), прежний вместе с его -wal и -shm сохраняя как "
         "JOURNAL.before-restore-…; пока журнал держит программа, отказывается; на сервере заменяет строки "
         "журнала строками копии одной транзакцией",
         Restore},
        {"import", "import ACCESS_FILE [JOURNAL]",
         "переносит таблицы «приход» и «продажа» журнала старой программы (файла Microsoft Access) в новый "
         "журнал JOURNAL; пустой журнал заменяет, журнал со строками не трогает; на сервер переносит одной "
         "транзакцией",
         Import},
    };
    return commands;
}

QString Usage() {
    QString text = QStringLiteral(
        "ornavel-journal: обслуживание файла журнала программы «Учёт товаров Ornavel».\n\n"
        "Использование:\n");
    for (const Command& c : Commands())
        text += QStringLiteral("  ornavel-journal %1\n      %2\n")
                    .arg(QString::fromUtf8(c.synopsis), QString::fromUtf8(c.help));
    text += QStringLiteral(
        "  ornavel-journal --help | -h\n"
        "      выводит эту справку\n\n"
        "Параметры:\n"
        "  JOURNAL         файл журнала; по умолчанию db.mdb в рабочей папке (журнал магазина —\n"
        "                  ~/Ornavel/db.mdb или $ORNAVEL_HOME/db.mdb), а при заданной ORNAVEL_JOURNAL —\n"
        "                  журнал, который она называет. Журнал на сервере PostgreSQL называют строкой\n"
        "                  подключения libpq: postgresql://kassa1@shop-server/shop, service=shop или\n"
        "                  host=shop-server dbname=shop (пароль — в ~/.pgpass или файле служб, не в\n"
        "                  строке; если его там нет, а сервер его просит, команда в терминале\n"
        "                  спрашивает его, не показывая). Файл, чьё имя начинается как «слово=»,\n"
        "                  пишут как ./слово=…\n"
        "  DEST            файл новой резервной копии (backup); журнал на сервере копируется\n"
        "                  обычным файлом db.mdb, по умолчанию backup/db-ГГГГ-ММ-ДД-ЧЧММСС.mdb в рабочей "
        "папке\n"
        "  BACKUP          резервная копия, из которой восстановить журнал (restore)\n"
        "  ACCESS_FILE     журнал старой программы, файл Access .mdb или .accdb (import); только читается;\n"
        "                  для журнала на сервере — и файл журнала db.mdb этой программы\n"
        "  --receipts N    сколько приходов добавить (fill)\n"
        "  --sales M       сколько продаж добавить (fill)\n"
        "  --seed S        зерно случайных данных (fill); одно зерно даёт одни и те же строки\n\n"
        "Коды завершения:\n"
        "  0  сделано (check: журнал исправен)\n"
        "  1  не удалось (check: в журнале есть неполадки)\n"
        "  2  неверный вызов: неизвестная команда или параметр, нет нужного или лишний аргумент\n");
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    sysfile::UseUtf8Console();
    const QStringList args = sysfile::ToolArguments(argc, argv);
    // Accepted as the sole argument. "check --help" goes to the command, is refused there as an
    // unknown option and still ends in the help, but on stderr and with code 2.
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        Print(stdout, Usage());
        return 0;
    }
    for (const Command& c : Commands()) {
        // With no arguments every entry is passed over, and the call ends below with the help and
        // code 2.
        if (args.isEmpty() || args[0] != QLatin1String(c.name)) continue;
        try {
            const int code = c.run(args.mid(1));
            // Bad usage is answered with the usage itself, after the line that says what was wrong.
            if (code == 2) Print(stderr, Usage());
            return code;
        } catch (const Exception& e) {
            Print(stderr, e.Message() + QLatin1Char('\n'));
            // args still holds the command name, hence the -1. "backup" alone gives 0 <= 0, so the
            // journal was left out and a hint may help; "backup my.mdb" gives 1, and the named
            // journal gets no hint.
            if (c.journalArg >= 0 && args.size() - 1 <= c.journalArg) {
                const QString hint = ShopJournalHint(c.name);
                if (!hint.isEmpty()) Print(stderr, hint + QLatin1Char('\n'));
            }
            return 1;
        }
    }
    // Reached when no name matched, since a matching command returns from inside the loop. Empty
    // arguments get the help without this line.
    if (!args.isEmpty()) Print(stderr, QStringLiteral("Неизвестная команда: %1\n").arg(args[0]));
    Print(stderr, Usage());
    return 2;
}
