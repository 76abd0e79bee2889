// The journal tool on files whose names are not ASCII: each command reaches the very file it was
// given, also where the system hands a program its arguments in a code page (Windows-1251 has
// no «ü»).

#include <QDir>
#include <QFile>

#include "common/testing.h"
#include "helpers.h"

namespace {

class JournalToolNames : public TempDirTest {};

TEST_F(JournalToolNames, EachCommandWorksOnTheFileNamedAndMakesNoOther) {
    const QString folder = QStringLiteral("Магазин «Ёлка» №1");
    ASSERT_TRUE(QDir(DirPath()).mkdir(folder));
    const QString work = Path(folder);
    const QString journal = QStringLiteral("журнал товаров.mdb");
    const QString copy = QStringLiteral("копия — Müller, январь.mdb");
    const struct {
        QStringList args;
        QStringList entries;  // the folder's entries after the command
    } steps[] = {
        {{"create", journal}, {journal}},
        {{"fill", journal, "--receipts", "12", "--sales", "3"}, {journal}},
        {{"backup", journal, copy}, {copy, journal}},
        {{"check", copy}, {copy, journal}},
        {{"restore", copy, journal}, {copy, journal}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args.join(' ').toStdString());
        const Outcome run = RunTool(step.args, work);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(step.args[1])) << run.out.toStdString();
        QStringList entries =
            QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // The restore keeps the journal it replaced under a name of its own.
        entries.removeIf(
            [&](const QString& e) { return e.startsWith(journal + QStringLiteral(".before-restore-")); });
        QStringList expected = step.entries;
        entries.sort();
        expected.sort();
        EXPECT_EQ(entries, expected);
    }
    EXPECT_EQ(FileBytes(QDir(work).filePath(journal)), FileBytes(QDir(work).filePath(copy)));
    EXPECT_EQ(QDir(DirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{folder});
}

}  // namespace
