/*
 * Builds a new journal from an Access file under a hidden name and gives it the journal's name
 * only once it is complete and counted. The Access reader drives a listener that first checks the
 * catalog, then maps each old table's columns to the journal's, then converts and inserts the
 * rows; the indexes come last. The finished file is read back for row counts and for values that
 * need correcting, and the findings become the report. An exception on the way leaves the target
 * as it was, and the hidden file is removed.
 */
#include "accessimport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTime>
#include <QVariant>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessreader.h"
#include "app/connectionstrings.h"
#include "app/journalcheck.h"
#include "app/journalqueries.h"
#include "app/journalschema.h"
#include "data/backupfiles.h"
#include "data/bulkinsert.h"
#include "data/databasefile.h"
#include "data/enginesql.h"
#include "data/filelooks.h"
#include "data/identifiers.h"
#include "data/journalconnection.h"
#include "rtl/exceptions.h"
#include "rtl/syserror.h"
#include "rtl/sysfiles.h"

namespace {

// How many keys a check prints for one table; the rows beyond are still counted. With 23 bad rows,
// 20 keys are listed, followed by "и ещё 3".
constexpr int kListedRows = 20;

QString Quoted(const QString& name) {
    return QStringLiteral("«%1»").arg(name);
}

QStringList QuotedAll(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names) quoted << Quoted(n);
    return quoted;
}

// The columns the program names in each table, in their order, the key first.
QStringList NamedColumns(int table) {
    // Table 0 is the receipts and 1 the sales, the same numbering as JournalTables and the
    // listener's `w`. The key must stay at position 0, because Table reads present[0] and Row
    // numbers keyless rows through row_[0].
    if (table == 0)
        return {kKeyColumn,      kGoodsColumn,        kArticleColumn,  kPriceColumn,
                kQuantityColumn, kReceiptSizesColumn, kSupplierColumn, kDateColumn};
    return {kKeyColumn,      kGoodsColumn,    kArticleColumn, kPriceColumn,
            kQuantityColumn, kSaleSizeColumn, kDateColumn};
}

const QStringList& JournalTables() {
    static const QStringList tables{kReceiptsTable, kSalesTable};
    return tables;
}

// How a further column of the old table is declared in the journal.
QString DeclaredType(int accessType) {
    // The declared type sets SQLite's affinity. DECIMAL is numeric, so the text that CurrencyText
    // makes is stored as a number; DATE is numeric too, but an ISO date is no number and stays
    // text.
    switch (accessType) {
        case accesstype::Bool:
        case accesstype::Byte:
        case accesstype::Integer:
        case accesstype::Long:
        case accesstype::Complex:
        case accesstype::BigInt:
            return QStringLiteral("INTEGER");
        case accesstype::Money:
        case accesstype::Numeric:
            return QStringLiteral("DECIMAL");
        case accesstype::Float:
        case accesstype::Double:
            return QStringLiteral("REAL");
        case accesstype::DateTime:
            return QStringLiteral("DATE");
        case accesstype::Binary:
        case accesstype::Ole:
        case accesstype::BigBinary:
            return QStringLiteral("BLOB");
        default:
            return QStringLiteral("TEXT");
    }
}

// Currency holds ten-thousandths in 64 bits; written as the decimal it is, never through a double.
QString CurrencyText(std::int64_t units) {
    const bool negative = units < 0;
    // The lowest 64-bit value has no positive counterpart, so negating it as signed would
    // overflow; the complement plus one in unsigned arithmetic gives its magnitude.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(units) + 1 : static_cast<std::uint64_t>(units);
    QString text = QString::number(magnitude / 10000);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        int digits = 4;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        text += QLatin1Char('.') + QString::number(fraction).rightJustified(digits, QLatin1Char('0'));
    }
    return negative ? QLatin1Char('-') + text : text;
}

// Zero seconds gives the date alone, so midnight and a date without a time come out the same;
// 21600 seconds adds " 06:00:00".
QString DateTimeText(const QDate& day, int seconds) {
    // Written by hand: forty thousand dates through QString::arg are a tenth of an import.
    char text[24];
    const int n =
        seconds == 0 ? std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year(), day.month(), day.day())
                     : std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", day.year(),
                                     day.month(), day.day(), seconds / 3600, seconds / 60 % 60, seconds % 60);
    return QString::fromLatin1(text, n);
}

// Access counts days from 1899-12-30; before it the whole part counts back and the fraction is
// still the time of that day (-1.25 is 1899-12-29 06:00).
std::optional<QString> AccessDate(double days) {
    // NaN, infinities and huge numbers must go before the conversion to an integer below. The
    // limit is loose, as 9999-12-31 is day 2958465; the year check at the end draws the exact
    // line.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return std::nullopt;
    const double whole = std::trunc(days);
    // Example: 45000.5 gives day 45000, which is 2023-03-15, and 43200 seconds, so the text is
    // "2023-03-15 12:00:00".
    qint64 seconds = std::llround(std::fabs(days - whole) * 86400.0);
    QDate day = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    // Rounding can fill up the day: a fraction of 0.999999 is 86399.91 seconds and rounds to
    // 86400, which would print as 24:00:00. It becomes midnight of the next day instead.
    if (seconds >= 86400) {
        day = day.addDays(1);
        seconds = 0;
    }
    if (!day.isValid() || day.year() < 1 || day.year() > 9999) return std::nullopt;
    return DateTimeText(day, static_cast<int>(seconds));
}

// A date the old program's users typed as text: dd.mm.yyyy, with or without a time of day.
std::optional<QString> DottedDate(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,2})\.(\d{1,2})\.(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // The pattern checks only the digits' places; QDate turns away days such as 31.02.
    const QDate day(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!day.isValid()) return std::nullopt;
    int seconds = 0;
    if (m.hasCaptured(4)) {
        // Seconds left out are an empty capture, which toInt reads as 0.
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!time.isValid()) return std::nullopt;
        seconds = time.msecsSinceStartOfDay() / 1000;
    }
    return DateTimeText(day, seconds);
}

// A price the old program's users typed as text: a decimal number with a comma or a point and no
// grouping of thousands, as the number's text with a point, which the column's numeric affinity
// stores as a number.
std::optional<QString> TextPrice(const QString& text) {
    // "12,50" becomes "12.50". "1 200,5" and "12," don't match, so they are left as typed instead
    // of being guessed at.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*([+-]?\d+)(?:[.,](\d+))?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.hasCaptured(2) ? m.captured(1) + QLatin1Char('.') + m.captured(2) : m.captured(1);
}

// Turns a value of the reader into what is bound for the journal, by its kind alone. What depends
// on the column, such as a date typed as text, is settled afterwards in Importer::Row.
QVariant StoredValue(const AccessValue& v) {
    switch (v.kind) {
        case AccessValue::Null:
            return {};
        case AccessValue::Integer:
            return QVariant::fromValue<qlonglong>(v.integer);
        case AccessValue::Currency:
            return CurrencyText(v.integer);
        case AccessValue::Real:
            return v.real;
        // The shortest decimal that is this 32-bit value, not its longer double expansion.
        case AccessValue::Single: {
            // The float 0.1 widened to double is 0.10000000149011612. Printed as a float it is
            // "0.1", and strtod then gives the double nearest to that.
            char text[32];
            const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v.real)).ptr;
            return std::strtod(std::string(text, end).c_str(), nullptr);
        }
        case AccessValue::Date:
            // A number outside the years 1 to 9999 is kept as the number it is, so the value isn't
            // lost.
            if (const auto text = AccessDate(v.real)) return *text;
            return v.real;
        case AccessValue::Jet4Text:
            return AccessText(v.bytes);
        case AccessValue::Utf8Text:
            return QString::fromUtf8(v.bytes);
        case AccessValue::Binary:
            return v.bytes;
    }
    return {};
}

// What is known of one journal table during the import. Table fills in the columns, Row counts the
// rows and Begin sets the insert target. `target` runs parallel to `columns`, and its entries
// index `journalColumns`, which is also the order of the values in each inserted row.
struct TableImport {
    QString accessName;
    std::vector<AccessColumn> columns;
    std::int64_t declaredRows = 0;
    std::int64_t rowsRead = 0;
    std::vector<int> target;     // journal column of each Access column
    QStringList journalColumns;  // named ones, then the carried ones
    QStringList added;           // named columns the old table lacked
    QStringList carried;
    bool hasKey = false;
    int insertTarget = -1;
};

// Takes the calls in the order Catalog, Table for both tables, Row for the rows, then Finish. The
// hidden file is created at the first Row, from what Table gathered for both tables, so a Table
// call after that would come too late to add columns.
class Importer : public AccessReadListener {
public:
    Importer(QString access, QString hidden) : access_(std::move(access)), hidden_(std::move(hidden)) {}

    bool Catalog(const QString& format, const std::vector<AccessTableName>& tables) override {
        format_ = format;
        QStringList missing;
        QStringList all;
        for (const AccessTableName& t : tables) {
            all << t.name;
            if (t.wanted < 0) skipped_ << t.name;
        }
        // Both tables must be there. One that is absent stops the import here, before the hidden
        // file has been created, and the message lists what the Access file does hold.
        for (int w = 0; w < 2; ++w) {
            bool found = false;
            for (const AccessTableName& t : tables) found = found || t.wanted == w;
            if (!found) missing << JournalTables()[w];
        }
        if (!missing.isEmpty())
            throw Exception(
                QStringLiteral("В файле Access «%1» нет %2 %3; журнал не записан. Таблицы файла: %4.")
                    .arg(access_, missing.size() == 1 ? QStringLiteral("таблицы") : QStringLiteral("таблиц"),
                         QuotedAll(missing).join(QStringLiteral(" и ")),
                         all.isEmpty() ? QStringLiteral("нет ни одной")
                                       : QuotedAll(all).join(QStringLiteral(", "))));
        return true;
    }

    void Table(int w, const QString& name, const std::vector<AccessColumn>& columns,
               std::int64_t declaredRows) override {
        TableImport& t = tables_[w];
        t.accessName = name;
        t.columns = columns;
        t.declaredRows = declaredRows;
        t.journalColumns = NamedColumns(w);
        // One flag for each entry of journalColumns, extended together with it below.
        std::vector<bool> present(static_cast<std::size_t>(t.journalColumns.size()), false);
        for (const AccessColumn& c : columns) {
            // Names are compared without regard to case, and the journal keeps its own spelling.
            // Any column that doesn't take a free named place goes after the named ones. A
            // receipts table with the key, the price and one unknown column gets the targets 0, 3
            // and 8.
            int index = -1;
            for (int j = 0; j < t.journalColumns.size(); ++j)
                if (t.journalColumns[j].compare(c.name, Qt::CaseInsensitive) == 0) index = j;
            if (index >= 0 && !present[static_cast<std::size_t>(index)]) {
                present[static_cast<std::size_t>(index)] = true;
            } else {
                index = static_cast<int>(t.journalColumns.size());
                t.journalColumns << c.name;
                present.push_back(true);
                t.carried << c.name;
                // Only collected here: Begin runs these after the statements that create the
                // tables they alter.
                extraStatements_ << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                        .arg(QuoteIdentifier(JournalTables()[w]), QuoteIdentifier(c.name),
                                             DeclaredType(c.type));
            }
            t.target.push_back(index);
        }
        t.hasKey = present[0];
        // Starts at 1 because a missing key isn't left empty like the other columns; hasKey makes
        // Row number the rows, and the report says so separately.
        for (int j = 1; j < NamedColumns(w).size(); ++j)
            if (!present[static_cast<std::size_t>(j)]) t.added << t.journalColumns[j];
    }

    void Row(int w, const std::vector<AccessValue>& values) override {
        if (!insert_) Begin();
        TableImport& t = tables_[w];
        ++t.rowsRead;
        // Every place starts as null, so a named column that the old table lacked is stored as
        // NULL and nothing stays over from the row before.
        row_.assign(static_cast<std::size_t>(t.journalColumns.size()), QVariant());
        for (std::size_t c = 0; c < values.size(); ++c) {
            const int j = t.target[c];
            QVariant value = StoredValue(values[c]);
            const QString& column = t.journalColumns[j];
            // A real Access date has become ISO text by now. It doesn't match the dotted pattern
            // and passes unchanged, so only dates typed as text are rewritten.
            if (column == kDateColumn && value.typeId() == QMetaType::QString) {
                if (const auto iso = DottedDate(value.toString())) value = *iso;
            } else if (column == kPriceColumn && value.typeId() == QMetaType::QString &&
                       values[c].kind != AccessValue::Currency) {
                // Currency is left out above because CurrencyText has already written it as a
                // plain decimal. Text that is no number stays as typed.
                if (const auto number = TextPrice(value.toString())) value = *number;
            } else if (column == kQuantityColumn && value.typeId() == QMetaType::Double) {
                // Turns 3.0 into the integer 3 and leaves 2.5 alone. The limit lies below 2^53, so
                // each whole double under it converts exactly.
                const double d = value.toDouble();
                if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
                    value = QVariant::fromValue<qlonglong>(static_cast<qlonglong>(d));
            }
            row_[static_cast<std::size_t>(j)] = std::move(value);
        }
        // A table without a key is numbered in the order of the file.
        if (!t.hasKey) row_[0] = QVariant::fromValue<qlonglong>(t.rowsRead);
        insert_->Insert(t.insertTarget, row_);
    }

    // Must follow the last row. With no rows at all the file hasn't been created yet, so Begin
    // makes it here and an empty Access journal still gives a valid empty one.
    void Finish() {
        if (!insert_) Begin();
        insert_->Commit();
        // The bulk insert ends before a second connection to the same file is opened.
        insert_.reset();
        // An index built once over all rows costs a fraction of one kept up row by row.
        const std::unique_ptr<JournalConnection> connection =
            JournalConnection::Open(JournalConnectionString(hidden_));
        // One transaction covers all the indexes, so they are committed together instead of one by
        // one.
        const QByteArray sql =
            (QStringLiteral("BEGIN;") + deferredIndexes_.join(QLatin1Char(';')) + QStringLiteral(";COMMIT"))
                .toUtf8();
        if (sqlite3_exec(connection->Handle(), sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            connection->Fail(QStringLiteral("Индексы нового журнала не созданы"));
    }

    const TableImport& Of(int w) const { return tables_[w]; }
    void Damage(const QString& what) override { damage_ << what; }

    const QString& Format() const { return format_; }
    const QStringList& Skipped() const { return skipped_; }
    const QStringList& DamageDone() const { return damage_; }

private:
    // Sorts the schema by how each statement starts: what begins with "CREATE INDEX" waits for
    // Finish, the rest runs now, followed by the added columns. The insert targets come after
    // that, because they name those columns.
    void Begin() {
        QStringList tables;
        for (const QString& statement : JournalSchema())
            (statement.startsWith(QLatin1String("CREATE INDEX")) ? deferredIndexes_ : tables) << statement;
        CreateDatabaseFile(hidden_, tables + extraStatements_);
        insert_ = std::make_unique<TBulkInsert>(JournalConnectionString(hidden_));
        for (int w = 0; w < 2; ++w)
            tables_[w].insertTarget = insert_->AddTarget(JournalTables()[w], tables_[w].journalColumns);
    }

    QString access_;
    // Begin creates the file at this path; removing it after a failure is left to HiddenFile.
    QString hidden_;
    QString format_;
    QStringList skipped_;
    QStringList damage_;
    QStringList extraStatements_;
    QStringList deferredIndexes_;
    TableImport tables_[2];
    std::unique_ptr<TBulkInsert> insert_;
    // Kept between calls of Row so that its memory is used again.
    std::vector<QVariant> row_;
};

// Removes the hidden file and SQLite's rollback file beside it, unless the import got to the end.
struct HiddenFile {
    // Empty once the file has taken its final name, or before a name is chosen; the destructor
    // then removes nothing.
    QString path;
    ~HiddenFile() {
        if (path.isEmpty()) return;
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
    }
};

// A name of its own beside `journal`, of the form the other whole-file chores use
// (.db.mdb.XXXXXX), that no file has yet.
QString HiddenNameBeside(const QString& journal) {
    const QFileInfo info(journal);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    // sizeof counts the closing NUL, hence the minus one; `bounded` leaves out its upper limit, so
    // each of the 62 characters can be drawn.
    for (int i = 0; i < 6; ++i)
        suffix +=
            QLatin1Char(kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))]);
    return QDir(info.absolutePath()).filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.') + suffix);
}

// Hidden files that killed imports (or other killed chores) of this journal left, with the
// engine's rollback files beside them; one that is still being written is younger than an hour.
void RemoveOldLeftovers(const QString& journal) {
    const QFileInfo info(journal);
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('.');
    // The six question marks match exactly the suffix that HiddenNameBeside makes. QDir::Hidden is
    // needed because names with a leading dot are otherwise not listed.
    for (const QFileInfo& leftover :
         QDir(info.absolutePath())
             .entryInfoList({prefix + QStringLiteral("??????"),
                             prefix + QStringLiteral("??????") + QStringLiteral("-journal")},
                            QDir::Files | QDir::Hidden))
        if (leftover.lastModified() < hourAgo) QFile::remove(leftover.absoluteFilePath());
}

QString CountsText(const JournalRowCounts& counts) {
    return QStringLiteral("в таблице «%1» %2, в таблице «%3» %4")
        .arg(kReceiptsTable, RowsCount(counts.receipts), kSalesTable, RowsCount(counts.sales));
}

// The journal at `journal` may be replaced only when it is an empty journal of the program.
void CheckTarget(const QString& journal, const QString& access) {
    const QFileInfo info(journal);
    if (!info.exists()) {
        // SQLite would take such a rollback file as belonging to the new journal and could roll
        // its old pages back into it.
        if (QFileInfo::exists(journal + QStringLiteral("-journal")))
            throw Exception(
                QStringLiteral("Рядом с «%1» лежит незавершённая запись «%1-journal» без самого журнала; "
                               "перенесите её в другую папку и повторите.")
                    .arg(journal));
        return;
    }
    // Canonical paths see through links and relative names, so the same file is recognised however
    // it was given.
    if (info.canonicalFilePath() == QFileInfo(access).canonicalFilePath())
        throw Exception(
            QStringLiteral("Файл Access «%1» и журнал — один и тот же файл. Переименуйте файл Access "
                           "(например, в db.mdb.access) и импортируйте его в «%2».")
                .arg(access, journal));
    JournalRowCounts counts;
    try {
        // A file that can't be counted as a journal is not replaced either: the error is passed on
        // with the advice added.
        counts = CountJournalRows(journal);
    } catch (const Exception& e) {
        throw Exception(e.Message() +
                        QStringLiteral("\nФайл «%1» не пустой журнал программы; он не заменяется, "
                                       "журнал не записан. Укажите другой путь.")
                            .arg(journal));
    }
    if (counts.receipts != 0 || counts.sales != 0)
        throw Exception(
            QStringLiteral("В журнале «%1» уже есть строки: %2. Он не заменяется; импортируйте в новый "
                           "файл или перенесите этот журнал в другое место.")
                .arg(journal, CountsText(counts)));
}

// Adds one line for both tables together, or none when no row meets the condition; the caller
// relies on that to tell that nothing was found. `condition` goes into the statement as it is, so
// it must be ready SQL.
void ListBadRows(JournalConnection& connection, const QString& what, const QString& condition,
                 QStringList& lines) {
    qint64 total = 0;
    QStringList listed;
    for (const QString& table : JournalTables()) {
        QStringList keys;
        qint64 count = 0;
        ForEachRow(connection,
                   QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %1")
                       .arg(QuoteIdentifier(kKeyColumn), QuoteIdentifier(table), condition),
                   [&](const Row& row) {
                       // Each row is counted but only the first keys are kept, so a badly damaged
                       // column doesn't fill the report.
                       if (++count <= kListedRows) keys << row[0].toString();
                   });
        total += count;
        if (count > 0)
            listed << QStringLiteral("«%1» Код %2%3")
                          .arg(table, keys.join(QStringLiteral(", ")),
                               count > kListedRows ? QStringLiteral(" и ещё %1").arg(count - kListedRows)
                                                   : QString());
    }
    if (total > 0)
        lines << QStringLiteral(
                     "%1: %2 (%3). Исправьте их в окнах журнала; ornavel-journal check "
                     "покажет их снова.")
                     .arg(what, RowsCount(total), listed.join(QStringLiteral("; ")));
}

}  // namespace

// Runs the steps in order: check the target, import into a hidden file, compare the counts, list
// the doubtful values, and only then give the file the journal's name. Until that last step an
// exception leaves the target untouched.
AccessImportReport ImportAccessJournal(const QString& access, const QString& given) {
    // A link to the journal stays a link: the new journal takes the place of the file it names.
    const QFileInfo givenInfo(given);
    // A link that points to nothing can't be resolved, so the path is then used as given.
    const QString journal =
        givenInfo.isSymLink() && givenInfo.exists() ? givenInfo.canonicalFilePath() : given;
    // Checked before the Access file is read, so an unsuitable target is refused before the long
    // work.
    CheckTarget(journal, access);
    RemoveOldLeftovers(journal);
    // Declared before the importer, so on an exception the importer is destroyed first and its
    // insert is gone before the file is removed.
    HiddenFile hidden;
    for (int attempt = 0; hidden.path.isEmpty(); ++attempt) {
        const QString name = HiddenNameBeside(journal);
        if (!QFileInfo::exists(name) || attempt > 100) hidden.path = name;
    }
    Importer importer(access, hidden.path);
    ReadAccessFile(access, JournalTables(), importer);
    // The engine syncs each commit, so the file is on the disk before it takes its name.
    importer.Finish();

    AccessImportReport report;
    report.lines << QStringLiteral("Файл Access «%1» (%2) перенесён в журнал «%3».")
                        .arg(access, importer.Format(), journal);
    // Counted from the finished file, not taken from the importer, so that the comparison with
    // rowsRead below means something.
    const JournalRowCounts written = CountJournalRows(hidden.path);
    for (int w = 0; w < 2; ++w) {
        const TableImport& t = importer.Of(w);
        const qint64 rows = w == 0 ? written.receipts : written.sales;
        const QString source = t.accessName == JournalTables()[w]
                                   ? QString()
                                   : QStringLiteral(" (в файле Access — «%1»)").arg(t.accessName);
        report.lines << QStringLiteral("Таблица «%1»%2: прочитано %3, записано %4.")
                            .arg(JournalTables()[w], source, RowsCount(t.rowsRead), RowsCount(rows));
        // The exception carries the report so far, so the user sees both numbers.
        if (rows != t.rowsRead)
            throw Exception(report.lines.join(QLatin1Char('\n')) +
                            QStringLiteral("\nЧисла строк таблицы «%1» не сходятся; журнал не записан.")
                                .arg(JournalTables()[w]));
        if (!t.added.isEmpty())
            report.lines << QStringLiteral(
                                "  Добавлены пустые столбцы, которых не было в старой таблице: %1.")
                                .arg(QuotedAll(t.added).join(QStringLiteral(", ")));
        if (!t.carried.isEmpty())
            report.lines << QStringLiteral("  Перенесены дополнительные столбцы: %1.")
                                .arg(QuotedAll(t.carried).join(QStringLiteral(", ")));
        if (!t.hasKey)
            report.lines << QStringLiteral(
                "  Столбца «Код» в старой таблице не было: строки пронумерованы по порядку в файле.");
    }
    if (!importer.Skipped().isEmpty())
        report.lines << QStringLiteral("Не перенесены таблицы: %1.")
                            .arg(QuotedAll(importer.Skipped()).join(QStringLiteral(", ")));
    report.lines << importer.DamageDone();
    {
        // The block closes this connection before the file is renamed.
        const QString target = JournalConnectionString(hidden.path);
        const std::unique_ptr<JournalConnection> connection = JournalConnection::Open(target);
        const EngineSql& engine = EngineSqlFor(target);
        // The report already has lines, so whether the three checks found anything shows only in
        // its growth.
        const int before = static_cast<int>(report.lines.size());
        ListBadRows(*connection, QStringLiteral("«Дата» не дата"), DateIsNoDateCondition(engine),
                    report.lines);
        ListBadRows(*connection, QStringLiteral("«Количество» не целое число"),
                    QuantityIsNotWholeCondition(engine), report.lines);
        ListBadRows(*connection, QStringLiteral("«Цена» — текст, не число"), PriceIsTextCondition(engine),
                    report.lines);
        if (report.lines.size() == before)
            report.lines << QStringLiteral("Все даты, количества и цены программа учитывает.");
    }

    // The target is looked at again: it may have been given rows meanwhile.
    const bool replace = QFileInfo::exists(journal);
    if (replace) {
        CheckTarget(journal, access);
        // Replace returns 0 when it succeeds; any other value is the system's error and goes into
        // the message.
        if (const int error = sysfile::Replace(hidden.path, journal))
            throw EWriteError(
                QStringLiteral("Журнал «%1» не записан: %2.").arg(journal, SystemErrorText(error)));
    } else {
        filechores::NameNewFile(hidden.path, journal, QStringLiteral("Журнал «%1» не записан").arg(journal));
    }
    // The file now bears the journal's name, so there is nothing left to remove under the hidden
    // one.
    hidden.path.clear();
    // The new name is an entry in the folder, not part of the file, so syncing the file alone
    // doesn't put it on the disk.
    filechores::SyncFolderOf(journal);
    return report;
}
