#pragma once

// Reading an Access (Jet) database file through mdbtools' libmdb. The library has crashed and
// looped on damaged files, so it never runs in the calling process: a child process reads the
// file and streams what it finds through a pipe, under a time limit. Whatever goes wrong in the
// child becomes an EAccessDamaged naming the file.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "rtl/exceptions.h"

class EAccessDamaged : public Exception {
    using Exception::Exception;
};

// One stored value as the file holds it; texts are decoded by AccessText.
struct AccessValue {
    enum Kind : std::uint8_t {
        Null,
        Integer,   // booleans, bytes, 16- and 32-bit integers: `integer`
        Currency,  // `integer` ten-thousandths
        Real,      // Double: `real`
        Single,    // Float: `real`, as the 32-bit value held
        Date,      // days since 1899-12-30 in `real`, the time of day as the fraction
        Jet4Text,  // UCS-2, possibly in Access's compressed form: `bytes`
        Utf8Text,  // `bytes`
        Binary,    // `bytes`
    };
    Kind kind = Null;
    std::int64_t integer = 0;
    double real = 0;
    QByteArray bytes;
};

// Which of the wanted tables a table of the file is, found by name whatever the letter case.
struct AccessTableName {
    QString name;
    int wanted;  // index into the wanted names, -1 for none
};

struct AccessColumn {
    QString name;
    int type;  // libmdb's column type (MDB_TEXT, MDB_MONEY, ...)
};

class AccessReadListener {
public:
    virtual ~AccessReadListener() = default;
    // The user tables of the file; returning false stops the reading (nothing more is read).
    virtual bool Catalog(const QString& format, const std::vector<AccessTableName>& tables) = 0;
    // Every wanted table that the file has, its columns, before any row.
    virtual void Table(int wanted, const QString& name, const std::vector<AccessColumn>& columns,
                       std::int64_t declaredRows) = 0;
    // The rows of those tables, table after table in the order announced.
    virtual void Row(int wanted, const std::vector<AccessValue>& values) = 0;
};

// Reads the file at `path`: its catalog, then the tables of `wanted` that it has. The file is
// only read. Throws EFOpenError for a file that cannot be read, EAccessDamaged for one that is
// no Access file, is damaged, or takes longer than `idleLimitMs` without a row; exceptions of the
// listener pass through after the child is stopped.
void ReadAccessFile(const QString& path, const QStringList& wanted, AccessReadListener& listener,
                    int idleLimitMs = 10000);

// A text of a Jet 4 file (Unicode, compressed or not) as the string it holds.
QString AccessText(const QByteArray& jet4);
