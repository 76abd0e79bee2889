// The import of the old program's Access journal, compared with what each Access file holds.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "access/accessimport.h"
#include "access/accessreader.h"
#include "app/journalfill.h"
#include "app/journalschema.h"
#include "common/testing.h"
#include "helpers.h"

namespace {

// What a date of the file looks like once imported: a day alone when it has no time of day, and
// a "dd.mm.yyyy" text as the same ISO text.
QString ImportedDate(const QString& expected) {
    // "2005-03-01 00:00:00" becomes "2005-03-01"; an ISO date with any other time of day does not
    // match and passes through unchanged.
    static const QRegularExpression midnight(QStringLiteral(R"(^(\d{4}-\d\d-\d\d) 00:00:00$)"));
    static const QRegularExpression dotted(
        QStringLiteral(R"(^(\d\d)\.(\d\d)\.(\d{4})(?: (\d\d:\d\d:\d\d))?$)"));
    if (const auto m = midnight.match(expected); m.hasMatch()) return m.captured(1);
    // "05.03.2001 14:30:00" becomes "2001-03-05 14:30:00", while "05.03.2001" and "05.03.2001
    // 00:00:00" both become "2001-03-05". The pattern checks digits and separators, not whether
    // the day exists.
    if (const auto m = dotted.match(expected); m.hasMatch())
        return QStringLiteral("%1-%2-%3").arg(m.captured(3), m.captured(2), m.captured(1)) +
               (m.hasCaptured(4) && m.captured(4) != QLatin1String("00:00:00")
                    ? QLatin1Char(' ') + m.captured(4)
                    : QString());
    return expected;
}

// A price typed as text in the old program, once imported: a number where it is one.
QString ImportedPrice(const QString& expected) {
    static const QRegularExpression number(QStringLiteral(R"(^\s*([+-]?\d+)(?:[.,](\d+))?\s*$)"));
    if (const auto m = number.match(expected); m.hasMatch())
        return m.captured(1) + (m.hasCaptured(2) ? QLatin1Char('.') + m.captured(2) : QString());
    return expected;
}

// The type name is part of the text because Matches depends on the stored type: a failure may show
// the expected characters held in the wrong type.
QString Shown(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("NULL");
    return QStringLiteral("%1 «%2»").arg(QString::fromLatin1(v.typeName()), v.toString());
}

// A stored value against the text the file was written with: NULL only for NULL, an empty text
// only for an empty text, numbers by value, texts exactly.
bool Matches(const QVariant& stored, const QString& expectedText, const QString& column) {
    if (expectedText == kNull) return stored.isNull();
    if (stored.isNull()) return false;
    const QString expected = column == kDateColumn    ? ImportedDate(expectedText)
                             : column == kPriceColumn ? ImportedPrice(expectedText)
                                                      : expectedText;
    if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Double) {
        bool ok = false;
        const double value = expected.toDouble(&ok);
        return ok && value == stored.toDouble();
    }
    return stored.typeId() == QMetaType::QString && stored.toString() == expected;
}

void ExpectTableAsFile(const QString& journal, const QString& file, const QString& table) {
    const Tsv tsv = ReadTsv(DataBytes(file + QLatin1Char('.') + table + QStringLiteral(".expected.tsv")));
    ASSERT_FALSE(tsv.columns.isEmpty()) << file.toStdString();
    // The header of the expected file chooses the columns and their order, so one index `c` serves
    // both sides. Rows are paired by position, which means the expected file must list them in the
    // order this query returns them.
    const auto rows = RawJournal(journal).Rows(table, tsv.columns);
    // This must stop the function when the counts differ, because the loop below indexes both row
    // lists with the same `r`.
    ASSERT_EQ(rows.size(), tsv.rows.size()) << file.toStdString() << " " << table.toStdString();
    int mismatches = 0;
    // The limit is tested between rows, not between columns: after nine mismatches a row with
    // three more is still reported in full, giving twelve.
    for (std::size_t r = 0; r < rows.size() && mismatches < 10; ++r)
        for (int c = 0; c < tsv.columns.size(); ++c)
            if (!Matches(rows[r][static_cast<std::size_t>(c)], tsv.rows[r].value(c), tsv.columns[c])) {
                ++mismatches;
                ADD_FAILURE() << file.toStdString() << " " << table.toStdString() << " row " << r + 1 << " "
                              << tsv.columns[c].toStdString() << ": expected «"
                              << tsv.rows[r].value(c).toStdString() << "», stored "
                              << Shown(rows[r][static_cast<std::size_t>(c)]).toStdString();
            }
}

class ImportTest : public TempDirTest {
protected:
    // A copy of the data file in the test's folder, so the import never reads the source tree's.
    QString Copy(const QString& name) {
        // The folder part of the name is dropped, so "real/testV1997.mdb" lands directly in the
        // test's folder. Copying the same name again overwrites the earlier copy.
        const QString path = Path(QFileInfo(name).fileName());
        WriteFile(path, DataBytes(name));
        return path;
    }
};

TEST_F(ImportTest, EveryGeneratedFileIsImportedAsItsTablesHoldIt) {
    for (const char* name :
         {"journal-small.mdb", "journal-2003.mdb", "journal.accdb", "renumbered.mdb", "missing-column.mdb",
          "extra-columns.mdb", "edge-values.mdb", "text-columns.mdb", "journal-medium.mdb"}) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name);
#ifdef _WIN32
        // The large file is kept gzip-compressed, and Windows has no gzip to unpack it with.
        if (!QFileInfo::exists(DataFile(file))) continue;
#endif
        const QString journal = Path(file + QStringLiteral(".journal"));
        ImportAccessJournal(Copy(file), journal);
        EXPECT_EQ(RawJournal(journal).IntegrityCheck(), QStringLiteral("ok"));
        for (const QString& table : {kReceiptsTable, kSalesTable}) ExpectTableAsFile(journal, file, table);
        EXPECT_TRUE(HiddenFilesBeside(journal).isEmpty());
    }
}

TEST_F(ImportTest, ReportNamesAddedAndCarriedColumnsSkippedTablesAndValuesTheProgramCannotCount) {
    const struct {
        const char* file;
        QStringList lines;
    } cases[] = {
        {"journal-small.mdb",
         {"Таблица «приход»: прочитано 40 строк, записано 40 строк.",
          "Таблица «продажа»: прочитано 30 строк, записано 30 строк.",
          "Все даты, количества и цены программа учитывает."}},
        {"missing-column.mdb", {"  Добавлены пустые столбцы, которых не было в старой таблице: «Артикул»."}},
        {"extra-columns.mdb",
         {"  Перенесены дополнительные столбцы: «Примечание».", "Не перенесены таблицы: «Клиенты»."}},
        {"renumbered.mdb",
         {"Таблица «приход»: прочитано 35 строк, записано 35 строк.",
          "Таблица «продажа»: прочитано 28 строк, записано 28 строк."}},
        {"text-columns.mdb",
         {"«Дата» не дата: 4 строки («приход» Код 7, 8; «продажа» Код 5, 6). Исправьте их в окнах журнала; "
          "ornavel-journal check покажет их снова.",
          "«Количество» не целое число: 1 строка («продажа» Код 3). Исправьте их в окнах журнала; "
          "ornavel-journal check покажет их снова.",
          "«Цена» — текст, не число: 2 строки («приход» Код 6; «продажа» Код 7). Исправьте их в окнах "
          "журнала; ornavel-journal check покажет их снова."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString journal = Path(QString::fromLatin1(c.file) + QStringLiteral(".journal"));
        const AccessImportReport report = ImportAccessJournal(Copy(QString::fromLatin1(c.file)), journal);
        for (const QString& line : c.lines)
            EXPECT_TRUE(report.lines.contains(line)) << line.toStdString() << "\nin:\n"
                                                     << report.lines.join('\n').toStdString();
    }
    // The column the old table lacked is there, empty in every row.
    const QString journal = Path(QStringLiteral("missing-column.mdb.journal"));
    for (const auto& row : RawJournal(journal).Rows(kReceiptsTable, {kArticleColumn}))
        EXPECT_TRUE(row[0].isNull());
    EXPECT_EQ(RawJournal(journal).Rows(kReceiptsTable, {kArticleColumn}).size(), 40u);
}

// Access finds names whatever their letter case, Cyrillic included; so does the import.
TEST_F(ImportTest, TablesAndColumnsAreFoundWhateverTheirLetterCase) {
    QByteArray bytes = DataBytes(QStringLiteral("journal-small.mdb"));
    // Gives the bytes of a name as UTF-16 in the machine's byte order, two per character and
    // without the terminating zero, so that it can be found inside the raw file.
    const auto utf16 = [](const char16_t* text) {
        return QByteArray(reinterpret_cast<const char*>(text),
                          static_cast<qsizetype>(std::char_traits<char16_t>::length(text) * 2));
    };
    // Each replacement has as many letters as the name it replaces, for example six letters or 12
    // bytes here. Nothing in the file moves, and its internal offsets stay valid.
    bytes.replace(utf16(u"приход"), utf16(u"ПрИхОд"));
    bytes.replace(utf16(u"продажа"), utf16(u"ПРОДАЖА"));
    bytes.replace(utf16(u"Товар"), utf16(u"тОВАР"));
    bytes.replace(utf16(u"Код"), utf16(u"КОД"));
    WriteFile(Path("cases.mdb"), bytes);
    const AccessImportReport report = ImportAccessJournal(Path("cases.mdb"), Path("db.mdb"));
    EXPECT_TRUE(report.lines.contains(
        "Таблица «приход» (в файле Access — «ПрИхОд»): прочитано 40 строк, записано 40 строк."))
        << report.lines.join('\n').toStdString();
    // Only the letter case of names was changed, so the expected tables of the untouched file
    // still apply, read under the journal's own table and column names.
    for (const QString& table : {kReceiptsTable, kSalesTable})
        ExpectTableAsFile(Path("db.mdb"), QStringLiteral("journal-small.mdb"), table);
    // A column whose changed case went unrecognised would be reported as an additional one carried
    // over. The search is case-sensitive, so a line beginning "Не перенесены" would not trip it.
    EXPECT_FALSE(report.lines.join('\n').contains("Перенесены")) << report.lines.join('\n').toStdString();
}

// A table whose key column has another name keeps that column as a further one and is numbered
// in the order of the file, gaps or not.
TEST_F(ImportTest, ATableWithoutItsKeyIsNumberedInFileOrder) {
    QByteArray bytes = DataBytes(QStringLiteral("renumbered.mdb"));
    const QByteArray key(reinterpret_cast<const char*>(u"Код"), 6);
    // Two occurrences, one for each table's key column, show that the replacement below touches no
    // other text. The length 6 is three UTF-16 letters, and the new name has the same length.
    ASSERT_EQ(bytes.count(key), 2);
    bytes.replace(key, QByteArray(reinterpret_cast<const char*>(u"Ном"), 6));
    WriteFile(Path("nokey.mdb"), bytes);
    const AccessImportReport report = ImportAccessJournal(Path("nokey.mdb"), Path("db.mdb"));
    const QString text = report.lines.join('\n');
    // The line must appear twice, once for the receipts and once for the sales, since both tables
    // lost their key name.
    EXPECT_EQ(text.count(QStringLiteral(
                  "  Столбца «Код» в старой таблице не было: строки пронумерованы по порядку в файле.")),
              2)
        << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("  Перенесены дополнительные столбцы: «Ном».")), 2)
        << text.toStdString();
    // The expected file was written under the old column name, but its rows are still right: field
    // 0 holds the former key and field 1 the goods, which is how the loop below uses them.
    const Tsv tsv = ReadTsv(DataBytes(QStringLiteral("renumbered.mdb.приход.expected.tsv")));
    const auto rows =
        RawJournal(Path("db.mdb")).Rows(kReceiptsTable, {kKeyColumn, QStringLiteral("Ном"), kGoodsColumn});
    ASSERT_EQ(rows.size(), tsv.rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // New keys run from 1 without gaps, whatever the old numbers were. The old number of the
        // same row must survive in the renamed column, which also proves that the file's order was
        // kept.
        EXPECT_EQ(rows[r][0].toLongLong(), static_cast<qlonglong>(r + 1));
        EXPECT_EQ(rows[r][1].toString(), tsv.rows[r][0]);
        EXPECT_EQ(rows[r][2].toString(), tsv.rows[r][1]);
    }
}

// A row Access moved to another page when it outgrew its own is read where its address leads,
// once, in the place of the row it was: the file imports as the one it was made from.
TEST_F(ImportTest, ARowMovedToAnotherPageIsReadWhereItsAddressLeads) {
    ImportAccessJournal(Copy(QStringLiteral("moved-row.mdb")), Path("db.mdb"));
    for (const QString& table : {kReceiptsTable, kSalesTable})
        ExpectTableAsFile(Path("db.mdb"), QStringLiteral("journal-small.mdb"), table);
}

// The first case checks the complete reason, while the others check just the list of tables found,
// including the wording for a file that has none. Each message must also name the file it refuses.
TEST_F(ImportTest, FilesWithoutTheJournalTablesAreRefusedNamingWhatIsMissing) {
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"other-tables.mdb",
         "нет таблиц «приход» и «продажа»; журнал не записан. Таблицы файла: «Customers», «Orders»."},
        {"real/testV1997.mdb", "Таблицы файла: «Table1», «Table2», «Table3», «Table4»."},
        {"real/test2V2000.mdb", "Таблицы файла: «MSP_PROJECTS»."},
        {"real/testUnicodeCompV2003.mdb", "Таблицы файла: «Table»."},
        {"real/testV2007.accdb", "Таблицы файла: «Table1», «Table2», «Table3», «Table4»."},
        {"real/adox_jet4.mdb", "Таблицы файла: нет ни одной."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString access = Copy(QString::fromLatin1(c.file));
        // The exception is caught by hand because its message is examined; reaching the line after
        // the import means that the file was accepted, which is a failure.
        try {
            ImportAccessJournal(access, Path("db.mdb"));
            ADD_FAILURE() << "imported";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.says))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(access)) << e.Message().toStdString();
        }
        // All cases aim at the same journal path, so this also confirms that the next case starts
        // without a journal there.
        EXPECT_FALSE(QFileInfo::exists(Path("db.mdb")));
        EXPECT_TRUE(HiddenFilesBeside(Path("db.mdb")).isEmpty());
    }
}

// The files Access itself made are read through to their last row, whatever their columns.
TEST_F(ImportTest, TablesOfFilesThatAccessMadeAreReadWhole) {
    struct Counter : AccessReadListener {
        std::vector<qint64> rows = std::vector<qint64>(2, 0);
        std::vector<qint64> declared = std::vector<qint64>(2, -1);
        QStringList texts;
        std::vector<qsizetype> binaries;
        bool Catalog(const QString&, const std::vector<AccessTableName>&) override { return true; }
        void Table(int w, const QString&, const std::vector<AccessColumn>&, std::int64_t n) override {
            declared[w] = n;
        }
        void Row(int w, const std::vector<AccessValue>& values) override {
            ++rows[w];
            for (const AccessValue& v : values)
                if (v.kind == AccessValue::Jet4Text)
                    texts << AccessText(v.bytes);
                else if (v.kind == AccessValue::Utf8Text)
                    texts << QString::fromUtf8(v.bytes);
                else if (v.kind == AccessValue::Binary)
                    binaries.push_back(v.bytes.size());
        }
    };
    const struct {
        const char* file;
        const char* table;
        qint64 rows;
        const char16_t* text;  // a text one of its rows holds
    } cases[] = {
        {"real/testUnicodeCompV2003.mdb", "TABLE", 8, u"ääkkösiä"},
        {"real/testUnicodeCompV2003.mdb", "Table", 8, u"Мир"},
        {"real/testV1997.mdb", "table1", 2, u"abcdefg"},
        {"real/testV2007.accdb", "TABLE1", 2, u"abcdefg"},
        {"real/test2V2000.mdb", "msp_projects", 1, nullptr},
        {"real/testUnicodeCompV2003.mdb", "table", 8, u"漢字仮名交じり文"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Counter counter;
        ReadAccessFile(Copy(QString::fromLatin1(c.file)),
                       {QString::fromLatin1(c.table), QStringLiteral("none")}, counter);
        EXPECT_EQ(counter.rows[0], c.rows);
        EXPECT_EQ(counter.declared[0], c.rows);
        EXPECT_EQ(counter.declared[1], -1);
        if (QString::fromLatin1(c.file).contains("test2V2000")) {
            // A memo of 348 characters and an OLE object of 22 970 bytes, kept outside the row.
            bool memo = false;
            for (const QString& t : counter.texts)
                memo = memo || (t.size() == 348 && t.startsWith("Jon Iles this is"));
            EXPECT_TRUE(memo) << counter.texts.join("|").left(2000).toStdString();
            EXPECT_NE(std::find(counter.binaries.begin(), counter.binaries.end(), 22970),
                      counter.binaries.end());
        }
        if (c.text) {
            EXPECT_TRUE(counter.texts.contains(QString::fromUtf16(c.text)))
                << counter.texts.join('|').toStdString();
        }
    }
}

// The access time is POSIX's to keep.
#ifndef _WIN32
TEST_F(ImportTest, TheAccessFileIsOnlyRead) {
    const QString access = Copy(QStringLiteral("journal-small.mdb"));
    const QByteArray bytes = FileBytes(access);
    // Last read two days before its last change: any ordinary read now would move the access time.
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(access).constData(), &written), 0);
    const timespec times[2] = {{written.st_mtim.tv_sec - 2 * 86400, 0}, {UTIME_OMIT, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(access).constData(), times, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(access).constData(), &before), 0);
    ImportAccessJournal(access, Path("db.mdb"));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(access).constData(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(FileBytes(access), bytes);
}
#endif

TEST_F(ImportTest, AJournalWithRowsIsRefusedAndAnEmptyOneReplaced) {
    const QString access = Copy(QStringLiteral("journal-small.mdb"));
    FillJournal(Path("full.mdb"), 3, 2);
    const QByteArray full = FileBytes(Path("full.mdb"));
    try {
        ImportAccessJournal(access, Path("full.mdb"));
        ADD_FAILURE() << "a journal with rows was replaced";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains("в таблице «приход» 3 строки, в таблице «продажа» 2 строки"))
            << e.Message().toStdString();
    }
    EXPECT_EQ(FileBytes(Path("full.mdb")), full);

    // Something that is not a journal at all is not replaced either.
    WriteFile(Path("notes.txt"), "not a journal\n");
    EXPECT_THROW(ImportAccessJournal(access, Path("notes.txt")), Exception);
    EXPECT_EQ(FileBytes(Path("notes.txt")), QByteArray("not a journal\n"));

    // The Access file cannot be its own journal.
    EXPECT_THROW(ImportAccessJournal(access, access), Exception);

    CreateJournal(Path("empty.mdb"));
    ImportAccessJournal(access, Path("empty.mdb"));
    EXPECT_EQ(RawJournal(Path("empty.mdb")).Count(kReceiptsTable), 40);
    EXPECT_EQ(RawJournal(Path("empty.mdb")).Count(kSalesTable), 30);
    EXPECT_TRUE(HiddenFilesBeside(Path("empty.mdb")).isEmpty());

#ifndef _WIN32
    // Through a link, the empty journal it names is replaced and the link stays (Windows' links of
    // Qt are shortcut files).
    ASSERT_TRUE(QDir().mkpath(Path("data")));
    CreateJournal(Path("data/real.mdb"));
    ASSERT_TRUE(QFile::link(Path("data/real.mdb"), Path("link.mdb")));
    ImportAccessJournal(access, Path("link.mdb"));
    EXPECT_TRUE(QFileInfo(Path("link.mdb")).isSymLink());
    EXPECT_EQ(RawJournal(Path("data/real.mdb")).Count(kReceiptsTable), 40);
    EXPECT_TRUE(HiddenFilesBeside(Path("data/real.mdb")).isEmpty());
#endif
}

// Through the tool as the user runs it: the report on stdout and the exit codes.
TEST_F(ImportTest, TheToolReportsAndAnswersWithItsExitCodes) {
    const QString access = Copy(QStringLiteral("extra-columns.mdb"));
    // No journal is named, so the tool writes db.mdb in its working folder. RunTool points the
    // shop's folder at a path that does not exist there, so no shop journal gets in the way.
    Outcome done = RunTool({"import", access}, DirPath());
    EXPECT_EQ(done.code, 0) << done.err.toStdString();
    EXPECT_TRUE(done.out.contains("Не перенесены таблицы: «Клиенты».")) << done.out.toStdString();
    EXPECT_EQ(RawJournal(Path("db.mdb")).Count(kReceiptsTable), 40);

    // The same command now meets the 40 receipts written by the first run and must refuse to
    // replace them.
    const Outcome refused = RunTool({"import", access}, DirPath());
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("уже есть строки")) << refused.err.toStdString();

    const Outcome foreign =
        RunTool({"import", Copy(QStringLiteral("other-tables.mdb")), "other.mdb"}, DirPath());
    EXPECT_EQ(foreign.code, 1);
    EXPECT_FALSE(QFileInfo::exists(Path("other.mdb")));

    // These are a missing file name, too many arguments and an unknown option. Misuse answers with
    // code 2 and the usage line on stderr, whereas an import that was understood but could not be
    // done answers with 1.
    for (const QStringList& bad : {QStringList{"import"}, QStringList{"import", "a", "b", "c"},
                                   QStringList{"import", "--fast", "a"}}) {
        const Outcome usage = RunTool(bad, DirPath());
        EXPECT_EQ(usage.code, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(usage.err.contains("import ACCESS_FILE [JOURNAL]"));
    }
    const Outcome missing = RunTool({"import", "nothing.mdb", "new.mdb"}, DirPath());
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("nothing.mdb")) << missing.err.toStdString();

    // Without JOURNAL, in a folder without a journal while the shop's journal is elsewhere, the
    // import would make a journal the program never reads.
    ASSERT_TRUE(QDir().mkpath(Path("shop")));
    // The shop's journal is left empty on purpose: the refusal below then cannot come from rows
    // already in it.
    CreateJournal(Path("shop/db.mdb"));
    ASSERT_TRUE(QDir().mkpath(Path("elsewhere")));
    const Outcome elsewhere = RunTool({"import", access}, Path("elsewhere"), Path("shop"));
    EXPECT_EQ(elsewhere.code, 1);
    // The message must offer the command with the shop journal's full path, ready for the user to
    // repeat.
    EXPECT_TRUE(elsewhere.err.contains(
        QStringLiteral("ornavel-journal import ACCESS_FILE %1").arg(Path("shop/db.mdb"))))
        << elsewhere.err.toStdString();
    EXPECT_TRUE(QDir(Path("elsewhere")).isEmpty());
    // The tool may suggest the shop's journal but not fill it unasked, so it still has no
    // receipts.
    EXPECT_EQ(RawJournal(Path("shop/db.mdb")).Count(kReceiptsTable), 0);
}

}  // namespace
