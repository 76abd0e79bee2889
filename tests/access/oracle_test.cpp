// The reader against mdbtools' mdb-export, which reads the same files on its own: every table of
// every Access file of the test data, row by row and value by value, and the list of user tables.

#include <QDate>
#include <QDirIterator>
#include <QProcess>
#include <cmath>

#include "access/accessreader.h"
#include "common/testing.h"
#include "helpers.h"

namespace {

// Each file is read twice with our reader and set against two command-line programs. The first
// pass gathers only the table names, which are checked against mdb-tables; the second asks for all
// those tables and stores their columns and rows by table position. AsExported then turns a stored
// value into the text mdb-export should print, using Escaped for text, and the test compares it
// with the matching field of the lines that Lines returns. Values with no predictable text are
// skipped, and a running count shows that enough were really compared.
struct Collected : AccessReadListener {
    QStringList tables;
    std::vector<std::vector<AccessColumn>> columns;
    std::vector<std::vector<std::vector<AccessValue>>> rows;
    bool Catalog(const QString&, const std::vector<AccessTableName>& all) override {
        for (const AccessTableName& t : all) tables << t.name;
        return false;
    }
    // The index w is the table's position in the list of names given to ReadAccessFile. Neither
    // this nor Row checks it, so columns and rows must be sized before a read that delivers
    // tables.
    void Table(int w, const QString&, const std::vector<AccessColumn>& c, std::int64_t) override {
        columns[static_cast<std::size_t>(w)] = c;
    }
    void Row(int w, const std::vector<AccessValue>& values) override {
        rows[static_cast<std::size_t>(w)].push_back(values);
    }
};

// Works in one pass, so a backslash added for a tab is not itself doubled. Escaping tabs and line
// breaks is also what lets the output be split into rows and fields.
QString Escaped(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// A value as mdb-export prints it with the options below; nullopt where mdb-export is known to
// print something else (dates it cannot place, characters outside the BMP, binary data).
std::optional<QString> AsExported(const AccessValue& v) {
    switch (v.kind) {
        case AccessValue::Null:
            return QStringLiteral("\\N");
        case AccessValue::Integer:
            return QString::number(v.integer);
        case AccessValue::Currency: {
            // The amount is held in ten-thousandths. The magnitude is taken in unsigned arithmetic
            // because negating the lowest 64-bit value would overflow. The sign is written apart,
            // since the whole part may be zero: -5 gives m = 5 and then "-0.0005".
            const std::uint64_t m = v.integer < 0 ? ~static_cast<std::uint64_t>(v.integer) + 1
                                                  : static_cast<std::uint64_t>(v.integer);
            return (v.integer < 0 ? QStringLiteral("-") : QString()) + QString::number(m / 10000) +
                   QLatin1Char('.') + QString::number(m % 10000).rightJustified(4, QLatin1Char('0'));
        }
        case AccessValue::Real:
            return QString::asprintf("%.16g", v.real);
        case AccessValue::Single:
            return std::nullopt;
        case AccessValue::Date: {
            if (v.real < 0 || v.real > 1e6) return std::nullopt;
            const double whole = std::floor(v.real);
            // The whole part counts days from 30 December 1899 and the fraction is the time of
            // day, so 1.5 becomes 1899-12-31 12:00:00. Rounding to the nearest second absorbs the
            // error of the binary fraction; if it reaches 86400, addSecs carries into the next
            // day.
            const qint64 seconds = std::llround((v.real - whole) * 86400.0);
            const QDateTime at =
                QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(whole)), QTime(0, 0))
                    .addSecs(seconds);
            return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        case AccessValue::Jet4Text:
        case AccessValue::Utf8Text: {
            const QString text =
                v.kind == AccessValue::Jet4Text ? AccessText(v.bytes) : QString::fromUtf8(v.bytes);
            for (const QChar c : text)
                if (c.isSurrogate()) return std::nullopt;
            // A zero-length text comes out as null does.
            return text.isEmpty() ? QStringLiteral("\\N") : Escaped(text);
        }
        case AccessValue::Binary:
            return std::nullopt;
    }
    return std::nullopt;
}

// Runs a program to its end and returns its output by lines. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value, so after a failure the caller still gets
// whatever was printed.
QStringList Lines(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // A Russian Access 97 file is in Windows-1251, as the reader takes every Jet 3 file.
    env.insert(QStringLiteral("MDB_JET3_CHARSET"), QStringLiteral("CP1251"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(-1)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString();
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Output ending in a line break splits into one empty string too many, which would count as an
    // extra row.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

class OracleTest : public TempDirTest {};

TEST_F(OracleTest, EveryTableOfEveryFileReadsAsMdbExportReadsIt) {
    QStringList files;
    for (QDirIterator it(DataFile(QString()), {"*.mdb", "*.accdb", "*.mdb.gz"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString name = it.next().mid(DataFile(QString()).size());
        // mdb-export does not follow the address of a row Access moved to another page: that file is
        // compared with the file it was made from instead (ImportTest).
        if (!name.startsWith(QLatin1String("damaged/")) && name != QLatin1String("moved-row.mdb"))
            files << name.chopped(name.endsWith(".gz") ? 3 : 0);
    }
    // QDirIterator promises no order; sorting makes runs and their failure traces repeatable.
    files.sort();
    // Without this, a wrong data folder would leave the loop below with nothing to do.
    ASSERT_GE(files.size(), 15);
    int compared = 0;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Path(QStringLiteral("file.mdb"));
        WriteFile(path, DataBytes(name));
        Collected catalog;
        ReadAccessFile(path, {}, catalog);
        EXPECT_EQ(catalog.tables, Lines(QStringLiteral("mdb-tables"), {"-1", path}));

        // Returns true to go on to the tables, and leaves its own list of names empty, so the
        // names below come from catalog.
        struct All : Collected {
            bool Catalog(const QString&, const std::vector<AccessTableName>&) override { return true; }
        } all;
        all.columns.resize(static_cast<std::size_t>(catalog.tables.size()));
        all.rows.resize(static_cast<std::size_t>(catalog.tables.size()));
        ReadAccessFile(path, catalog.tables, all);
        for (qsizetype t = 0; t < catalog.tables.size(); ++t) {
            const QString& table = catalog.tables[t];
            SCOPED_TRACE(table.toStdString());
            const QStringList lines =
                Lines(QStringLiteral("mdb-export"),
                      {"-d", "\t", "-Q", "-e", "-0", "\\N", "-T", "%Y-%m-%d %H:%M:%S", path, table});
            ASSERT_FALSE(lines.isEmpty());
            const auto& columns = all.columns[static_cast<std::size_t>(t)];
            QStringList names;
            for (const AccessColumn& c : columns) names << c.name;
            EXPECT_EQ(lines[0].split(QLatin1Char('\t')), names);
            const auto& rows = all.rows[static_cast<std::size_t>(t)];
            ASSERT_EQ(static_cast<qsizetype>(rows.size()), lines.size() - 1);
            int mismatches = 0;
            // The limit is per table. The row with the fifth mismatch is still compared to its
            // end, but the condition below keeps further ones from being reported.
            for (std::size_t r = 0; r < rows.size() && mismatches < 5; ++r) {
                const QStringList fields = lines[static_cast<qsizetype>(r) + 1].split(QLatin1Char('\t'));
                ASSERT_EQ(fields.size(), static_cast<qsizetype>(rows[r].size())) << "row " << r + 1;
                for (std::size_t c = 0; c < rows[r].size(); ++c) {
                    const std::optional<QString> ours = AsExported(rows[r][c]);
                    if (!ours) continue;
                    ++compared;
                    if (*ours != fields[static_cast<qsizetype>(c)] && ++mismatches <= 5)
                        ADD_FAILURE()
                            << "row " << r + 1 << " column " << names[static_cast<qsizetype>(c)].toStdString()
                            << ": mdb-export «" << fields[static_cast<qsizetype>(c)].toStdString()
                            << "», read «" << ours->toStdString() << "»";
                }
            }
        }
    }
    // Both big tables of journal-medium and all the small ones.
    EXPECT_GT(compared, 250000);
}

}  // namespace
