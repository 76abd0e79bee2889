/*
 * Inspects a journal file and writes what it finds as report lines for the user, with a running
 * count of problems. CheckJournal opens the file, tests its integrity and hands each table to
 * CheckJournalTable through a FileTable, which answers the engine-neutral questions of
 * TableInspector with SQLite queries. The questions have a fixed order, because ReportNotATable
 * also stores the table's shape that ShapeProblems reads later. CheckJournalTables turns an
 * EDatabaseError from one table into a report line and draws the verdict from the accumulated
 * count. CountJournalRows stands apart: it throws where the check would report.
 */
#include "journalcheck.h"

#include <QStringDecoder>
#include <QVariant>
#include <algorithm>
#include <optional>
#include <vector>

#include "connectionstrings.h"
#include "data/dataerrors.h"
#include "data/enginesql.h"
#include "data/field.h"
#include "data/filelooks.h"
#include "data/identifiers.h"
#include "data/journalconnection.h"
#include "data/provider.h"
#include "journalqueries.h"
#include "journalschema.h"
#include "rtl/regularfile.h"

namespace {

constexpr int kListedFindings = 20;

using Kind = JournalColumnKind;

// An empty list of fitting types means that the kind accepts a column of any declared type.
bool Fits(Kind kind, TFieldType declared) {
    const std::vector<TFieldType>& fits = KindInfo(kind).fileFits;
    return fits.empty() || std::find(fits.begin(), fits.end(), declared) != fits.end();
}

// Rows of one kind that the program cannot count: the first few named, all of them counted.
struct BadRows {
    // Continues the report's sentence after "где", so it is worded as a clause without a full
    // stop.
    QString what;
    qint64 count = 0;
    QStringList listed;
    void Add(const QString& key, const QVariant& value) {
        // The old count is compared, so with a limit of 20 the 21st row is still counted but no
        // longer listed.
        if (count++ < kListedRowsPerKind) {
            QString text = DisplayValue(TFieldType::ftText, value);
            if (text.size() > 40) text = text.left(40) + QStringLiteral("…");
            // Both values go in with one arg() call, so a "%2" inside a stored text is not taken
            // for a placeholder.
            listed << QStringLiteral("  %1: «%2»").arg(key, text);
        }
    }
};

// The texts of the program's columns that a server journal cannot hold as they are: its texts
// are UTF-8 without NUL bytes, and it would cut the text at the byte or refuse the whole move.
BadRows UnstorableTexts(JournalConnection& connection, const QString& table, const QString& key,
                        const QString& keyName, const std::vector<ColumnDeclaration>& declared) {
    BadRows bad{
        QStringLiteral("текст с байтом NUL или не в UTF-8 — журнал на сервере не сохранит его"), 0, {}};
    QStringList columns;
    // Only columns the table really has are selected. A missing one is already reported by
    // CheckJournalTable, and naming it here would spoil the query for the others.
    for (const JournalColumn& column : JournalColumns(table))
        for (const ColumnDeclaration& c : declared)
            if (c.name == column.name) columns << column.name;
    if (columns.isEmpty()) return bad;
    QStringList quoted;
    for (const QString& column : columns) quoted << QuoteIdentifier(column);
    // `key` arrives ready for SQL, either quoted or the bare rowid, so it is inserted as it is
    // while the other names are quoted here.
    StatementRun run(connection,
                     QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY 1")
                         .arg(key, quoted.join(QStringLiteral(", ")), QuoteIdentifier(table)),
                     QStringLiteral("Проверка текстов таблицы «%1»").arg(table));
    while (run.Step()) {
        QStringList faults;
        for (int i = 0; i < columns.size(); ++i) {
            // The key is result column 0, so the i-th checked column is found at i + 1.
            const StoredValue value = run->Read(i + 1);
            // SQLite lets a text or a blob stand in a column of another declared type, so the
            // stored kind of each value decides, not the declaration. Nulls and numbers have no
            // bytes to check.
            if (value.kind != ValueKind::Text && value.kind != ValueKind::Blob) continue;
            // NUL is valid UTF-8 and the decoder would let it pass, so it is looked for first. One
            // fault per column is enough, hence the continue.
            if (value.bytes.contains('\0')) {
                faults << QStringLiteral("«%1» — байт NUL").arg(columns[i]);
                continue;
            }
            // Stateless makes a sequence cut off at the end of the value an error. Otherwise a
            // text ending in the lone byte D0, the first half of a Cyrillic letter, would leave
            // the decoder waiting for more input and pass.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            [[maybe_unused]] const QString text = utf8.decode(value.bytes);
            if (utf8.hasError()) faults << QStringLiteral("«%1» — не UTF-8").arg(columns[i]);
        }
        if (faults.isEmpty()) continue;
        // A row is counted once however many of its columns are at fault; its line names them all.
        if (bad.count++ < kListedRowsPerKind)
            bad.listed << QStringLiteral("  %1 %2: %3")
                              .arg(keyName, run->Value(0).toString(), faults.join(QStringLiteral(", ")));
    }
    return bad;
}

// A journal file's table as the check sees it.
class FileTable final : public TableInspector {
public:
    FileTable(JournalConnection& connection, const EngineSql& engine, const QString& table)
        : connection_(connection),
          engine_(engine),
          table_(table),
          declared_(TableColumns(connection, table)) {}

    // A view has columns too and passes this test, which is why ReportNotATable has to be asked
    // next.
    bool Exists() override { return !declared_.empty(); }
    // Must run before ShapeProblems, since it fills shape_ even when it returns false. For a view
    // it adds one problem for the view itself and one for each trigger on it, and its true result
    // ends the look at this table.
    bool ReportNotATable(const QString& name, JournalCheckReport& report) override {
        // What stands under the table's name decides where the program's recordings go.
        shape_ = DescribeTable(connection_, table_);
        if (!shape_.view) return false;
        report.lines << QStringLiteral(
                            "%1: под этим именем не таблица, а представление (VIEW); записи программы "
                            "ушли бы в другую таблицу или пропали. Удалите представление (DROP VIEW) и "
                            "восстановите таблицу из резервной копии.")
                            .arg(name);
        ++report.problems;
        for (const QString& trigger : TriggersOn(connection_, table_)) {
            report.lines << QStringLiteral("%1: на представлении есть триггер «%2».").arg(name, trigger);
            ++report.problems;
        }
        return true;
    }
    std::optional<QString> DeclaredType(const QString& column) override {
        const ColumnDeclaration* found = Find(column);
        return found ? std::optional<QString>(found->declaredType) : std::nullopt;
    }
    bool Holds(Kind kind, const QString& declared) override {
        return Fits(kind, FieldTypeFromDeclaration(declared));
    }
    // An aggregate without GROUP BY gives exactly one row, so the callback runs once, and an empty
    // table yields 0.
    qint64 Rows() override {
        qint64 rows = 0;
        ForEachRow(connection_, QStringLiteral("SELECT count(*) FROM %1").arg(QuoteIdentifier(table_)),
                   [&](const Row& row) { rows = row[0].toLongLong(); });
        return rows;
    }
    // Relies on the shape_ that ReportNotATable stored; asked earlier, it would answer from a
    // default TableShape.
    QStringList ShapeProblems(const QString& name) override {
        if (!shape_.withoutRowid) return {};
        return {QStringLiteral("%1: таблица создана без номеров строк (WITHOUT ROWID). Программа находит её "
                               "строки по «Код», но многие программы для SQLite ждут обычную таблицу: лучше "
                               "пересоздать её без WITHOUT ROWID.")
                    .arg(name)};
    }
    QStringList Triggers() override { return TriggersOn(connection_, table_); }
    void MoreChecks(const QString& name, JournalCheckReport& report) override;

private:
    // Compares names exactly, letter case included. The pointer leads into declared_, which is not
    // changed after construction, so it stays valid as long as the inspector does.
    const ColumnDeclaration* Find(const QString& column) const {
        for (const ColumnDeclaration& c : declared_)
            if (c.name == column) return &c;
        return nullptr;
    }

    // Both references are borrowed: the connection and the engine must outlive the inspector.
    JournalConnection& connection_;
    const EngineSql& engine_;
    QString table_;
    std::vector<ColumnDeclaration> declared_;
    TableShape shape_;
};

// The rows the program cannot count or a server journal cannot hold.
void FileTable::MoreChecks(const QString& name, JournalCheckReport& report) {
    // Rows are named by their key as the grids show it; a table without one by its row id.
    const QString key = Find(kKeyColumn) ? QuoteIdentifier(kKeyColumn) : QStringLiteral("rowid");
    const QString keyName = Find(kKeyColumn) ? kKeyColumn : QStringLiteral("rowid");
    BadRows dates{QStringLiteral("«%1» не дата").arg(kDateColumn), 0, {}};
    BadRows quantities{QStringLiteral("«%1» не целое число").arg(kQuantityColumn), 0, {}};
    BadRows prices{QStringLiteral("«%1» — текст, не число").arg(kPriceColumn), 0, {}};
    // The queries' own conditions, so the check finds exactly the rows the program fails on.
    const auto collect = [&](BadRows& bad, const QString& column, const QString& condition) {
        // The key is selected first, so row[0] names the row and row[1] is the offending value.
        // Ordering by the key makes the listed rows those with the lowest keys.
        ForEachRow(connection_,
                   QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 ORDER BY %1")
                       .arg(key, QuoteIdentifier(column), QuoteIdentifier(table_), condition),
                   [&](const Row& row) {
                       bad.Add(QStringLiteral("%1 %2").arg(keyName, DisplayValue(TFieldType::ftText, row[0])),
                               row[1]);
                   });
    };
    // Each query runs only if its column exists; a missing column has already been counted among
    // the column problems.
    if (Find(kDateColumn)) collect(dates, kDateColumn, DateIsNoDateCondition(engine_));
    if (Find(kQuantityColumn)) collect(quantities, kQuantityColumn, QuantityIsNotWholeCondition(engine_));
    if (Find(kPriceColumn)) collect(prices, kPriceColumn, PriceIsTextCondition(engine_));
    BadRows texts = UnstorableTexts(connection_, table_, key, keyName, declared_);
    // Each kind of bad rows is one problem, whatever its number of rows. With 25 bad dates,
    // problems grows by 1, the heading says "25 строк" and notes that the first 20 are shown, and
    // 20 lines follow. A row bad in two ways appears under both kinds.
    for (const BadRows* bad : {&dates, &quantities, &prices, &texts}) {
        if (bad->count == 0) continue;
        ++report.problems;
        report.lines << QStringLiteral("%1: %2, где %3 — программа не может их учесть%4:")
                            .arg(name, RowsCount(bad->count), bad->what,
                                 bad->count > kListedRowsPerKind
                                     ? QStringLiteral(" (показаны первые %1)").arg(kListedRowsPerKind)
                                     : QString());
        report.lines << bad->listed;
    }
}

// With the program's checks of the file and its messages, but read-only and leaving nothing beside it.
std::unique_ptr<JournalConnection> OpenAsTheProgramDoes(const QString& path) {
    return JournalConnection::Open(JournalConnectionString(path), JournalConnection::Use::Inspect);
}

}  // namespace

QString JournalColumnKindName(JournalColumnKind kind) {
    return KindInfo(kind).name;
}

JournalCheckReport CheckJournal(const QString& path, bool forRecording) {
    // Opened outside any try block, so a file that cannot be opened throws to the caller and no
    // report is made.
    const std::unique_ptr<JournalConnection> connection = OpenAsTheProgramDoes(path);
    JournalCheckReport report;
    report.lines << QStringLiteral("Журнал %1").arg(connection->FileDescription());
    // The program opens such a file for reading only, and every recording into it fails.
    if (forRecording && !MayBeWritten(path)) {
        report.lines << QStringLiteral(
            "Файл доступен только для чтения: программа не сможет записывать в журнал. "
            "Разрешите запись в него (chmod u+w).");
        ++report.problems;
    }
    QStringList findings;
    // A failure of the integrity check itself becomes a finding, so the tables are still looked at
    // afterwards.
    try {
        findings = IntegrityFindings(*connection, kListedFindings);
    } catch (const EDatabaseError& e) {
        findings << e.Message();
    }
    if (findings.isEmpty()) {
        report.lines << QStringLiteral("Целостность файла: в порядке.");
    } else {
        report.lines << QStringLiteral("Целостность файла нарушена:");
        for (const QString& finding : findings) report.lines << QStringLiteral("  ") + finding;
        // All integrity findings together count as one problem.
        ++report.problems;
    }
    CheckJournalTables(
        report,
        [&](const QString& table) {
            // The inspector is built inside the callback because its constructor already reads the
            // table's columns; an error there is then caught by CheckJournalTables and charged to
            // this table alone.
            FileTable inspector(*connection, EngineSqlFor(JournalConnectionString(path)), table);
            CheckJournalTable(inspector, table, report);
        },
        QStringLiteral("строки и столбцы"));
    return report;
}

// Asks from the most basic question to the most detailed. A missing table or a view ends the check
// early, because the later answers would mean nothing for it.
void CheckJournalTable(TableInspector& inspector, const QString& table, JournalCheckReport& report) {
    const QString name = QStringLiteral("Таблица «%1»").arg(table);
    if (!inspector.Exists()) {
        report.lines << QStringLiteral("%1: нет такой таблицы.").arg(name);
        ++report.problems;
        return;
    }
    if (inspector.ReportNotATable(name, report)) return;
    QStringList columnProblems;
    // Each column yields at most one problem: missing, else of the wrong type, else its caveat.
    for (const JournalColumn& expected : JournalColumns(table)) {
        const std::optional<QString> declared = inspector.DeclaredType(expected.name);
        if (!declared) {
            columnProblems << QStringLiteral("нет столбца «%1» (%2)")
                                  .arg(expected.name, JournalColumnKindName(expected.kind));
        } else if (!inspector.Holds(expected.kind, *declared)) {
            columnProblems << QStringLiteral("столбец «%1» объявлен как «%2», а нужен тип «%3»")
                                  .arg(expected.name,
                                       declared->isEmpty() ? QStringLiteral("без типа") : *declared,
                                       JournalColumnKindName(expected.kind));
        } else if (const QString caveat = inspector.Caveat(expected, *declared); !caveat.isEmpty()) {
            columnProblems << caveat;
        }
    }
    const QString counted = RowsCount(inspector.Rows());
    if (columnProblems.isEmpty()) {
        report.lines << QStringLiteral("%1: %2, все столбцы программы на месте.").arg(name, counted);
    } else {
        report.lines
            << QStringLiteral("%1: %2; %3.").arg(name, counted, columnProblems.join(QStringLiteral("; ")));
        // The column problems share one report line but count singly: one missing column and one
        // of a wrong type add 2.
        report.problems += static_cast<int>(columnProblems.size());
    }
    QStringList shapeProblems = inspector.ShapeProblems(name);
    // Triggers join the shape problems, so each of them also counts as one problem.
    for (const QString& trigger : inspector.Triggers())
        shapeProblems << QStringLiteral(
                             "%1: на таблице есть триггер «%2»: он меняет или отменяет записи программы "
                             "без её ведома. Удалите его (DROP TRIGGER), если он не ваш.")
                             .arg(name, trigger);
    report.lines << shapeProblems;
    report.problems += static_cast<int>(shapeProblems.size());
    inspector.MoreChecks(name, report);
}

void CheckJournalTables(JournalCheckReport& report, const std::function<void(const QString&)>& checkTable,
                        const QString& toMend, const std::function<void()>& afterTables) {
    for (const QString& table : {kReceiptsTable, kSalesTable}) {
        try {
            checkTable(table);
        } catch (const EDatabaseError& e) {
            // Lines the table added before the error stay in the report; this one follows them.
            report.lines << QStringLiteral("Таблица «%1» не читается: %2").arg(table, e.Message());
            ++report.problems;
        }
    }
    // An empty std::function tests as false, so callers without a shared check can leave the
    // argument out.
    if (afterTables) {
        try {
            afterTables();
        } catch (const EDatabaseError& e) {
            report.lines << e.Message();
            ++report.problems;
        }
    }
    // The verdict covers everything counted in the report so far, including problems the caller
    // added before the tables.
    if (report.Sound())
        report.lines << QStringLiteral("Журнал исправен.");
    else
        report.lines << QStringLiteral(
                            "Найдено неполадок: %1. Восстановите журнал из резервной копии "
                            "(ornavel-journal restore) или исправьте названные %2.")
                            .arg(report.problems)
                            .arg(toMend);
}

// Russian picks the word by the last digit, except that 11 to 14 take the plural: 21 gives "21
// строка", 53 gives "53 строки", while 112 has tens = 12 and gives "112 строк". Zero gives "0
// строк".
QString RowsCount(qint64 rows) {
    const qint64 tens = rows % 100;
    const qint64 ones = rows % 10;
    const char* word = (tens >= 11 && tens <= 14) ? "строк"
                       : ones == 1                ? "строка"
                       : (ones >= 2 && ones <= 4) ? "строки"
                                                  : "строк";
    return QStringLiteral("%1 %2").arg(rows).arg(QString::fromUtf8(word));
}

JournalRowCounts CountJournalRows(const QString& path) {
    const std::unique_ptr<JournalConnection> connection = OpenAsTheProgramDoes(path);
    auto count = [&](const QString& table) {
        // No columns means no such table; testing this first gives the user a message naming the
        // table instead of an SQL error.
        if (TableColumns(*connection, table).empty())
            throw EDatabaseError(
                QStringLiteral("В журнале %1 нет таблицы «%2».").arg(connection->FileDescription(), table));
        qint64 rows = 0;
        ForEachRow(*connection, QStringLiteral("SELECT count(*) FROM %1").arg(QuoteIdentifier(table)),
                   [&](const Row& row) { rows = row[0].toLongLong(); });
        return rows;
    };
    // A braced list is evaluated left to right, so receipts are counted first, and when both
    // tables are missing the error names that one.
    return {count(kReceiptsTable), count(kSalesTable)};
}

QString PriceIsTextCondition(const EngineSql& engine) {
    // An empty text is no price, as null is.
    return engine.TextNotNumber(QuoteIdentifier(kPriceColumn));
}
