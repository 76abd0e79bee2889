#pragma once

// What the import tests share: the Access files of tests/access/data, their expected contents, and
// a look at a journal through a plain SQLite connection of the test's own.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

QString DataFile(const QString& name);
QByteArray FileBytes(const QString& path);
// The bytes of a data file, unpacked when it is kept gzip-compressed (NAME.gz).
QByteArray DataBytes(const QString& name);
void WriteFile(const QString& path, const QByteArray& bytes);

struct Tsv {
    QStringList columns;
    std::vector<QStringList> rows;  // null is the text "\N", escapes undone otherwise
};
Tsv ReadTsv(const QByteArray& text);
inline const QString kNull = QStringLiteral("\\N");

// Every row of `table` in "Код" order, the named columns only, as SQLite holds them.
std::vector<std::vector<QVariant>> JournalRows(const QString& journal, const QString& table,
                                               const QStringList& columns);
qint64 JournalCount(const QString& journal, const QString& table);
QString JournalIntegrity(const QString& journal);
// The hidden files left beside `journal` (.NAME.XXXXXX).
QStringList HiddenFilesBeside(const QString& journal);

struct Outcome {
    int code = -1;  // -1: did not finish normally
    QString out;
    QString err;
};
Outcome Run(const QString& program, const QStringList& args, const QString& workDir,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
// The journal tool, with the shop's folder (ORNAVEL_HOME) at `shopFolder`, or at none.
Outcome RunTool(const QStringList& args, const QString& workDir, const QString& shopFolder = {});
