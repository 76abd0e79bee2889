// Starts Учёт товаров Ornavel from the desktop in its own folder, ~/Ornavel (or $ORNAVEL_HOME),
// outside any build or install tree. The program reads its lists from the folder it runs from, so
// it runs from a copy there, kept in step with the installed one. What is missing in the folder is
// created; nothing the user has there is overwritten.
//
// Before the program starts, the journal is copied once a day into backup/ of that folder
// (backup/db-YYYY-MM-DD-HHMMSS.mdb), and only the newest 30 such copies are kept, with no partial
// copy older than an hour that a killed backup left. Only what the launcher made counts as a copy
// and is ever deleted: regular files of that naming, of a day not after today, that begin as an
// SQLite file does; links are never followed, and a backup/ that is a link gets no copy. A copy
// that cannot be made is reported in one line on stderr; the program starts all the same.
// A journal of the old program (a Microsoft Access file) found as db.mdb is imported first.
//
// Several tills share one journal on a PostgreSQL server: the first line of journal.conf in that
// folder, or else of /etc/ornavel/journal.conf for every user of the machine, names it (a libpq
// connection string, never with a password) and goes to the program as ORNAVEL_JOURNAL. An empty
// first line means db.mdb, as without the file. With a server journal no db.mdb is made, imported
// or copied here: the server journal's backups are made on the server's side.
// ORNAVEL_LAUNCH_TODAY=YYYY-MM-DD stands in for today's date, ORNAVEL_LAUNCH_SYSTEM_CONF for
// /etc/ornavel/journal.conf: for tests only.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdio>
#include <optional>

#include "access/accessimport.h"
#include "access/accessreader.h"
#include "app/connectionstrings.h"
#include "app/journalcheck.h"
#include "app/journalschema.h"
#include "app/shopfiles.h"
#include "rtl/exceptions.h"
#include "rtl/filehold.h"
#include "rtl/processes.h"
#include "rtl/syserror.h"

namespace {

constexpr int kKeepBackups = 30;
const QString kStamp = QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}");
// The first line of a move's report once the new journal is complete.
const QString kMoveDone = QStringLiteral("Перенос выполнен.");
const QString kMoveFailed = QStringLiteral("Перенос не выполнен.");

QString folder;  // the shop's folder, absolute; also the working folder

void Say(const QString& line) {
    QString text = line;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fputs(("ornavel-launch: " + text.trimmed() + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

QString InFolder(const QString& name) {
    return folder + QLatin1Char('/') + name;
}

// Whether anything, a dangling link included, has the name.
bool Taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The first `count` bytes of a regular file (a link to one included); empty for anything else.
QByteArray Head(const QString& path, qint64 count) {
    if (!QFileInfo(path).isFile()) return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(count) : QByteArray();
}

bool IsAccessFile(const QString& path) {
    const QByteArray product = Head(path, 19).mid(4);
    return product == "Standard Jet DB" || product == "Standard ACE DB";
}

QString Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

// The folder's copy of `installed` under `name`, replaced as a whole when it differs.
bool KeepCopy(const QString& installed, const QString& name) {
    QFile source(installed);
    if (!source.open(QIODevice::ReadOnly)) {
        Say(QStringLiteral("программа «%1» не читается: %2.").arg(installed, FileErrorText(source)));
        return false;
    }
    const QByteArray bytes = source.readAll();
    if (Head(name, bytes.size() + 1) == bytes) return true;
    QSaveFile copy(name);
    copy.setDirectWriteFallback(false);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit()) {
        Say(QStringLiteral("копию программы «%1» не удалось записать: %2.")
                .arg(InFolder(name), FileErrorText(copy)));
        return false;
    }
    QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return true;
}

// The first line of journal.conf, without blanks around it; nullopt without such a file.
std::optional<QString> ConfiguredJournal(const QString& conf) {
    if (!QFileInfo(conf).isFile()) return std::nullopt;
    QFile file(conf);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QByteArray line = file.readLine();
    line.replace('\r', QByteArray());
    return QString::fromUtf8(line).trimmed();
}

void MakeLists() {
    for (const char* list : {"cb_tov.txt", "cb_art.txt", "cb_prih.txt"}) {
        // NewOnly: a link in the list's place, even a dangling one, is never written through.
        QFile file(QString::fromLatin1(list));
        if (!Taken(file.fileName())) file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
}

bool WriteReport(const QString& path, const QStringList& lines) {
    QSaveFile report(path);
    report.setDirectWriteFallback(false);
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (report.open(QIODevice::WriteOnly) && report.write(bytes) == bytes.size() && report.commit())
        return true;
    Say(QStringLiteral("отчёт о переносе «%1» не удалось записать: %2.").arg(path, FileErrorText(report)));
    return false;
}

QString CountsText(const JournalRowCounts& counts) {
    return QStringLiteral("в таблице «%1» — %2, в таблице «%3» — %4")
        .arg(kReceiptsTable, RowsCount(counts.receipts), kSalesTable, RowsCount(counts.sales));
}

// What the program's box says after a move.
QString MovedNotice(const JournalRowCounts& counts, const QString& kept, const QString& report,
                    bool interrupted) {
    return (interrupted ? QStringLiteral(
                              "Прошлый перенос журнала старой программы был прерван; теперь он доделан.\n\n")
                        : QString()) +
           QStringLiteral(
               "Журнал старой программы перенесён в новый журнал «%1»: %2.\n\nПрежний файл Access "
               "сохранён без изменений как «%3».\nОтчёт о переносе — в файле «%4».")
               .arg(InFolder(kJournalFileName), CountsText(counts), InFolder(kept), InFolder(report));
}

// A move of the old program's journal: db.mdb is kept as db.mdb.access-STAMP, imported into a
// hidden file of the launcher's own, the report written as import-STAMP.log, and only then does
// the new journal take the name db.mdb. So the report tells whether a move was complete, and a
// move killed at any step is found and done again at the next start.
struct Move {
    QString stamp;
    QString Kept() const { return QStringLiteral("db.mdb.access-") + stamp; }
    QString Report() const { return QStringLiteral("import-%1.log").arg(stamp); }
    QString Staged() const { return QStringLiteral(".db.mdb.import-") + stamp; }
};

bool ReportSaysDone(const QString& report) {
    QFile file(report);
    return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readLine()).trimmed() == kMoveDone;
}

// Removes `path` and the engine's log beside it; notes what it removed.
void RemoveLeftover(const QString& path, QStringList& removed) {
    for (const QString& file : {path, path + QStringLiteral("-journal")})
        if (QFileInfo(file).isFile() && !QFileInfo(file).isSymLink() && QFile::remove(file)) removed << file;
}

// The shell launcher before this one made an empty journal where a killed move had left none. While
// that move's half files are still beside it and nothing has been recorded into it, it is nobody's
// journal, and the move can be done again in its place.
bool EmptyJournalOfAKilledMove() {
    if (QFileInfo(kJournalFileName).isSymLink() || Head(kJournalFileName, 15) != "SQLite format 3")
        return false;
    if (QDir().entryList({QStringLiteral(".db.mdb.??????")}, QDir::Files | QDir::Hidden).isEmpty())
        return false;
    try {
        const JournalRowCounts counts = CountJournalRows(kJournalFileName);
        if (counts.receipts != 0 || counts.sales != 0) return false;
    } catch (const Exception&) {
        return false;
    }
    FileHold::Result result{};
    QString kind;
    const std::shared_ptr<FileHold> hold = FileHold::Acquire(kJournalFileName, result, kind);
    return hold && !FileHeldElsewhere(hold->Descriptor());
}

// What the last move left when it was killed before the new journal took its name: the kept
// Access file goes back to db.mdb and the half-written files go; the caller moves it again.
// Returns the files it removed, or nullopt when no move was interrupted.
std::optional<QStringList> TakeBackInterruptedMove(std::optional<Move>& finished) {
    const QRegularExpression keptName(QStringLiteral("^db\\.mdb\\.access-(%1)$").arg(kStamp));
    QStringList kept = QDir().entryList({QStringLiteral("db.mdb.access-*")}, QDir::Files, QDir::Name);
    kept.removeIf([&](const QString& name) {
        return !keptName.match(name).hasMatch() || QFileInfo(name).isSymLink() || !IsAccessFile(name);
    });
    if (kept.isEmpty()) return std::nullopt;
    const Move move{keptName.match(kept.last()).captured(1)};
    QStringList removed;
    if (Taken(kJournalFileName)) {
        if (ReportSaysDone(move.Report()) || !EmptyJournalOfAKilledMove()) return std::nullopt;
        RemoveLeftover(kJournalFileName, removed);
        for (const char* log : {"-wal", "-shm"})
            RemoveLeftover(kJournalFileName + QLatin1String(log), removed);
    }
    if (ReportSaysDone(move.Report())) {
        // Killed after the report: only the name was left to give.
        if (QFileInfo(move.Staged()).isFile() && QFile::rename(move.Staged(), kJournalFileName))
            finished = move;
        // Otherwise that move was complete, and its journal was removed since.
        return std::nullopt;
    }
    RemoveLeftover(move.Staged(), removed);
    // The import's own hidden files beside its target, and those an import straight into db.mdb
    // left (as launchers before this one made).
    for (const QString& pattern :
         {QLatin1Char('.') + move.Staged() + QStringLiteral(".??????"), QStringLiteral(".db.mdb.??????")})
        for (const QString& name : QDir().entryList({pattern}, QDir::Files | QDir::Hidden))
            RemoveLeftover(name, removed);
    if (!QFile::rename(move.Kept(), kJournalFileName)) {
        Say(QStringLiteral(
                "прерванный перенос журнала старой программы не доделан: файл Access %1 не удалось "
                "вернуть на место %2.")
                .arg(InFolder(move.Kept()), InFolder(kJournalFileName)));
        return std::nullopt;
    }
    return removed;
}

struct MoveOutcome {
    bool accessLeft = false;  // db.mdb is still the Access file: no journal to back up
    QString notice;           // for the program's box
    QString advice;           // for the program's message about the Access file
};

MoveOutcome MoveAccessJournal(const std::optional<QStringList>& retaken) {
    MoveOutcome outcome;
    outcome.accessLeft = true;
    const Move move{Now()};
    const QString journal = InFolder(kJournalFileName);
    if (Taken(move.Kept())) {
        Say(QStringLiteral("журнал %1 — файл Access, но %2 уже есть; журнал не перенесён")
                .arg(journal, move.Kept()));
        return outcome;
    }
    if (!QFile::rename(kJournalFileName, move.Kept())) {
        Say(QStringLiteral("журнал %1 — файл Access, и его не удалось переименовать; журнал не перенесён")
                .arg(journal));
        return outcome;
    }
    if (retaken) {
        QString removed = QStringLiteral("оставленных им файлов не было");
        if (!retaken->isEmpty())
            removed = QStringLiteral("удалены оставленные им файлы: ") + retaken->join(QStringLiteral(", "));
        Say(QStringLiteral("прошлый перенос журнала старой программы был прерван и делается заново; %1")
                .arg(removed));
    }
    QStringList report;
    try {
        QFile::remove(move.Staged());
        const AccessImportReport imported =
            ImportAccessJournal(InFolder(move.Kept()), InFolder(move.Staged()));
        const JournalRowCounts counts = CountJournalRows(move.Staged());
        report << kMoveDone
               << QStringLiteral(
                      "Журнал старой программы (файл Access) перенесён в «%1»: %2. Файл Access сохранён "
                      "без изменений как «%3».")
                      .arg(journal, CountsText(counts), InFolder(move.Kept()));
        // The import wrote the journal under the launcher's hidden name; the report names the one it takes.
        for (QString line : imported.lines)
            report << line.replace(QStringLiteral("«%1»").arg(InFolder(move.Staged())),
                                   QStringLiteral("«%1»").arg(journal));
        if (!WriteReport(move.Report(), report))
            throw Exception(QStringLiteral("отчёт о переносе не записан."));
        if (!QFile::rename(move.Staged(), kJournalFileName))
            throw EFCreateError(QStringLiteral("новый журнал не удалось назвать «%1».").arg(journal));
        outcome.accessLeft = false;
        Say(QStringLiteral("журнал старой программы перенесён в %1; прежний файл Access сохранён как %2")
                .arg(journal, InFolder(move.Kept())));
        outcome.notice = MovedNotice(counts, move.Kept(), move.Report(), retaken.has_value());
        return outcome;
    } catch (const Exception& e) {
        QFile::remove(move.Staged());
        const bool damaged = dynamic_cast<const EAccessDamaged*>(&e) != nullptr;
        if (!Taken(kJournalFileName)) QFile::rename(move.Kept(), kJournalFileName);
        const QString where = Taken(move.Kept()) ? InFolder(move.Kept()) : journal;
        if (report.isEmpty())
            WriteReport(move.Report(),
                        {kMoveFailed, e.Message(),
                         QStringLiteral("Файл Access оставлен без изменений как «%1».").arg(where)});
        Say(QStringLiteral("журнал старой программы %1 не перенесён: %2").arg(journal, e.Message()));
        outcome.advice =
            damaged ? QStringLiteral(
                          "Это журнал старой программы, и он повреждён: перенести его строки не удалось. "
                          "Файл оставлен без изменений как «%1»; что в нём повреждено, сказано в отчёте "
                          "о переносе «%2». Повторный перенос этого файла не поможет. Что можно сделать: "
                          "найдите более старую копию файла db.mdb старой программы (её резервную копию "
                          "или копию с другого компьютера), закройте программу, переименуйте "
                          "повреждённый файл и положите копию в папку «%3» под именем db.mdb — при "
                          "следующем запуске её строки будут перенесены.")
                          .arg(where, InFolder(move.Report()), folder)
                    : QStringLiteral(
                          "Это файл Access, и перенести его как журнал старой программы не удалось: %1 "
                          "Файл оставлен без изменений как «%2»; отчёт о переносе — «%3». Если это не "
                          "журнал старой программы, закройте программу, переименуйте файл и положите на "
                          "его место db.mdb из папки старой программы.")
                          .arg(e.Message(), where, InFolder(move.Report()));
        return outcome;
    }
}

QString Today() {
    static const QRegularExpression day(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QString given = qEnvironmentVariable("ORNAVEL_LAUNCH_TODAY");
    return day.match(given).hasMatch() ? given : QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// The daily copies and their rotation, in backup/ of the shop's folder.
class Backups {
public:
    explicit Backups(const QString& today)
        : today_(today), todayNumber_(QString(today).remove('-').toLongLong()) {}

    // Whether `name` in backup/ is one of the copies made here: a regular file, not a link, of
    // the naming and of a day not after today (names planted, or left by a clock that once ran
    // ahead, do not count), that begins as an SQLite file does.
    bool OwnCopy(const QString& name) const {
        const QRegularExpressionMatch m = copyName_.match(name);
        if (!m.hasMatch()) return false;
        const QFileInfo info(Path(name));
        if (info.isSymLink() || !info.isFile()) return false;
        if (m.captured(1).remove('-').toLongLong() > todayNumber_) return false;
        return Head(Path(name), 15) == "SQLite format 3";
    }

    bool BackedUpToday() const {
        for (const QString& name : Names())
            if (name.startsWith(QStringLiteral("db-%1-").arg(today_)) && OwnCopy(name)) return true;
        return false;
    }

    void Make() const {
        BackupJournalFile(kJournalFileName, [&] {
            if (!QDir().mkpath(QStringLiteral("backup")))
                throw EFCreateError(QStringLiteral("не удалось создать папку %1.").arg(InFolder("backup")));
            return Path(QStringLiteral("db-%1-%2.mdb").arg(today_, QTime::currentTime().toString("HHmmss")));
        });
    }

    // Names every link under a copy's name; none of them counts or is ever removed.
    void TellLinks() const {
        for (const QString& name : Names())
            if (copyName_.match(name).hasMatch() && QFileInfo(Path(name)).isSymLink())
                Say(QStringLiteral(
                        "%1 — символическая ссылка, а не резервная копия; она не считается копией и не "
                        "удаляется.")
                        .arg(InFolder(Path(name))));
    }

    // Deletes all but the newest copies made here (their names sort by time; today's is never
    // among them), then the partial copies that killed backups left, once they are an hour old.
    bool Rotate() const {
        QStringList own;
        for (const QString& name : Names())
            if (OwnCopy(name)) own << name;
        bool removed = true;
        for (qsizetype excess = own.size() - kKeepBackups, i = 0; excess > 0 && i < own.size();
             ++i, --excess) {
            if (own[i].startsWith(QStringLiteral("db-%1-").arg(today_))) break;
            removed = QFile::remove(Path(own[i])) && removed;
        }
        static const QRegularExpression partial(QStringLiteral("^\\.db-%1\\.mdb\\..{6}$").arg(kStamp));
        const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
        for (const QString& name : Names()) {
            const QFileInfo info(Path(name));
            if (partial.match(name).hasMatch() && !info.isSymLink() && info.isFile() &&
                info.lastModified() < hourAgo)
                removed = QFile::remove(Path(name)) && removed;
        }
        return removed;
    }

private:
    static QString Path(const QString& name) { return QStringLiteral("backup/") + name; }
    static QStringList Names() {
        return QDir(QStringLiteral("backup"))
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    const QString today_;
    const qint64 todayNumber_;
    const QRegularExpression copyName_{QStringLiteral("^db-([0-9]{4}-[0-9]{2}-[0-9]{2})-[0-9]{6}\\.mdb$")};
};

void BackUp(bool accessLeft) {
    const Backups backups(Today());
    bool failed = false;
    if (QFileInfo(QStringLiteral("backup")).isSymLink()) {
        Say(QStringLiteral(
                "%1 — символическая ссылка, а не папка; резервная копия журнала не сделана и ничего там "
                "не удаляется. Замените ссылку папкой.")
                .arg(InFolder("backup")));
        failed = true;
    } else if (QFileInfo(kJournalFileName).isFile() && !accessLeft && !backups.BackedUpToday()) {
        try {
            backups.Make();
        } catch (const Exception& e) {
            Say(QStringLiteral("резервная копия журнала %1 не сделана: %2")
                    .arg(InFolder(kJournalFileName), e.Message()));
            failed = true;
        }
    }
    if (failed || !QFileInfo(QStringLiteral("backup")).isDir()) return;
    backups.TellLinks();
    if (!backups.Rotate())
        Say(QStringLiteral("старые резервные копии в %1 не удалось удалить").arg(InFolder("backup")));
}

[[noreturn]] void StartProgram(QLockFile& lock) {
    lock.unlock();
    const QString program = QStringLiteral("./") + ExecutableName(QStringLiteral("ornavel"));
    const QString why = RunInstead(program, {});
    Say(QStringLiteral("программу %1 не удалось запустить: %2.").arg(InFolder(program.mid(2)), why));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication launcher(argc, argv);
    // Only what this start found reaches the program.
    qunsetenv(kStartNoticeVariable);
    qunsetenv(kAccessAdviceVariable);
    const QString bindir = QCoreApplication::applicationDirPath();
    // The run command of the source tree points these at the freshly built programs.
    QString program = qEnvironmentVariable("ORNAVEL_PROGRAM");
    if (program.isEmpty()) program = bindir + QLatin1Char('/') + ExecutableName(QStringLiteral("ornavel"));
    QString journalTool = qEnvironmentVariable("ORNAVEL_JOURNAL_TOOL");
    if (journalTool.isEmpty())
        journalTool = bindir + QLatin1Char('/') + ExecutableName(QStringLiteral("ornavel-journal"));

    folder = ShopFolder();
    if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
        Say(QStringLiteral("папку магазина %1 не удалось создать или открыть.").arg(folder));
        return 1;
    }
    // Two starts at once would move or copy the same files: the second waits for the first.
    QLockFile lock(QStringLiteral(".ornavel-launch.lock"));
    lock.lock();
    if (!KeepCopy(program, ExecutableName(QStringLiteral("ornavel"))) ||
        !KeepCopy(journalTool, ExecutableName(QStringLiteral("ornavel-journal"))))
        return 1;
    QString why;
    if (!LetCopiesFindInstalledFiles(QFileInfo(program).absolutePath(), folder, &why)) {
        Say(QStringLiteral("файл qt.conf в папке %1 не удалось записать: %2.").arg(folder, why));
        return 1;
    }

    // The user's own journal.conf decides when it is there, so one till can keep db.mdb on a
    // machine set up for the server.
    QString systemConf = qEnvironmentVariable("ORNAVEL_LAUNCH_SYSTEM_CONF");
    if (systemConf.isEmpty()) systemConf = QStringLiteral("/etc/ornavel/journal.conf");
    for (const QString& conf : {QStringLiteral("journal.conf"), systemConf}) {
        const std::optional<QString> server = ConfiguredJournal(conf);
        if (!server) continue;
        if (server->isEmpty())
            qunsetenv(kServerJournalVariable);
        else
            qputenv(kServerJournalVariable, server->toUtf8());
        break;
    }
    if (!qEnvironmentVariable(kServerJournalVariable).isEmpty()) {
        MakeLists();
        StartProgram(lock);
    }

    std::optional<Move> finished;
    const std::optional<QStringList> retaken = TakeBackInterruptedMove(finished);
    MoveOutcome move;
    if (finished) {
        Say(QStringLiteral(
                "прерванный перенос журнала старой программы доделан: журнал %1, прежний файл Access — %2")
                .arg(InFolder(kJournalFileName), InFolder(finished->Kept())));
        try {
            move.notice =
                MovedNotice(CountJournalRows(kJournalFileName), finished->Kept(), finished->Report(), true);
        } catch (const Exception&) {
            // The program tells what is wrong with the journal itself.
        }
    } else if (IsAccessFile(kJournalFileName)) {
        move = MoveAccessJournal(retaken);
    }

    // A journal that cannot be made here is reported by the program itself when it starts.
    if (!Taken(kJournalFileName)) {
        try {
            CreateJournal(kJournalFileName);
        } catch (const Exception& e) {
            Say(e.Message());
        }
    }
    MakeLists();
    BackUp(move.accessLeft);

    if (!move.notice.isEmpty()) SetEnvironmentText(kStartNoticeVariable, move.notice);
    if (!move.advice.isEmpty()) SetEnvironmentText(kAccessAdviceVariable, move.advice);
    StartProgram(lock);
}
