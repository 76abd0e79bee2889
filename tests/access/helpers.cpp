/*
 * Supplies test data, reads expected tables and starts the tool for the tests. A data file's bytes
 * come from the plain file or its gzip copy, and tests write them into their own folder before
 * importing. The parsed table text then serves as the reference for the stored rows. The functions
 * share no state.
 */
#include "helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

QString DataFile(const QString& name) {
    return QStringLiteral(ORNAVEL_ACCESS_DATA "/") + name;
}

QByteArray DataBytes(const QString& name) {
    // The plain file wins over a packed one. If gzip yields no output, the result is empty bytes
    // and no error is raised here.
    if (QFileInfo::exists(DataFile(name))) return FileBytes(DataFile(name));
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), DataFile(name + QStringLiteral(".gz"))});
    gzip.waitForFinished(-1);
    return gzip.readAllStandardOutput();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

namespace {

QString Unescaped(const QString& field) {
    // Null is caught first: unescaping would turn "\N" into "N", the same as that letter stored as
    // text.
    if (field == kNull) return field;
    QString text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != QLatin1Char('\\') || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        // Taking the next character here keeps an escaped backslash from starting another escape:
        // `\\t` gives a backslash and a "t", not a tab.
        const QChar next = field[++i];
        text += next == QLatin1Char('t')   ? QChar('\t')
                : next == QLatin1Char('n') ? QChar('\n')
                : next == QLatin1Char('r') ? QChar('\r')
                                           : next;
    }
    return text;
}

}  // namespace

Tsv ReadTsv(const QByteArray& text) {
    Tsv tsv;
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) return tsv;
    tsv.columns = lines.takeFirst().split(QLatin1Char('\t'));
    for (const QString& line : lines) {
        QStringList row;
        for (const QString& field : line.split(QLatin1Char('\t'))) row << Unescaped(field);
        tsv.rows.push_back(row);
    }
    return tsv;
}

QStringList HiddenFilesBeside(const QString& journal) {
    const QFileInfo info(journal);
    // Names with a leading dot are listed only with QDir::Hidden.
    return QDir(info.absolutePath())
        .entryList({QLatin1Char('.') + info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

Outcome RunTool(const QStringList& args, const QString& workDir, const QString& shopFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The shop's own journal of this machine is never looked at.
    env.insert(QStringLiteral("ORNAVEL_HOME"),
               shopFolder.isEmpty() ? workDir + QStringLiteral("/no-shop") : shopFolder);
    return RunProcess(QStringLiteral(ORNAVEL_JOURNAL_TOOL), args, workDir, env);
}
