#pragma once

// What the import tests share: the Access files of tests/access/data, their expected contents, and
// the journal tool run as the user runs it.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

#include "common/process.h"
#include "common/rawjournal.h"

QString DataFile(const QString& name);
// The bytes of a data file, unpacked when it is kept gzip-compressed (NAME.gz).
QByteArray DataBytes(const QString& name);
void WriteFile(const QString& path, const QByteArray& bytes);

struct Tsv {
    QStringList columns;
    std::vector<QStringList> rows;  // null is the text "\N", escapes undone otherwise
};
Tsv ReadTsv(const QByteArray& text);
inline const QString kNull = QStringLiteral("\\N");

// The hidden files left beside `journal` (.NAME.XXXXXX).
QStringList HiddenFilesBeside(const QString& journal);

// The journal tool, with the shop's folder (ORNAVEL_HOME) at `shopFolder`, or at none.
Outcome RunTool(const QStringList& args, const QString& workDir, const QString& shopFolder = {});
