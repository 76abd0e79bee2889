#pragma once

// Reading an Access (Jet 3, Jet 4 and ACE) database file from its bytes, as far as the old
// program's journal needs it: the catalog, the table definitions and the rows with their long
// values. Every offset, length and count of the file is checked against the page and the file
// before it is used, so a damaged or hostile file ends in an EAccessDamaged naming the table and
// the page, in bounded time and with memory bounded by the file.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "rtl/exceptions.h"

class EAccessDamaged : public Exception {
    using Exception::Exception;
};

// The column types as the file stores them.
namespace accesstype {
enum : int {
    Bool = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Money = 0x05,
    Float = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
    Guid = 0x0f,
    Numeric = 0x10,
    BigBinary = 0x11,
    Complex = 0x12,
    BigInt = 0x13,
};
}  // namespace accesstype

// One stored value as the file holds it; texts are decoded by AccessText.
struct AccessValue {
    enum Kind : std::uint8_t {
        Null,
        Integer,   // booleans, bytes, 16-, 32- and 64-bit integers: `integer`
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
    int type;  // accesstype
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
    // Damage the reading could do without, every row still read as from the sound file: what it
    // was, for the user.
    virtual void Damage(const QString& what) { (void)what; }
};

// Reads the file at `path`: its catalog, then the tables of `wanted` that it has. The file is
// only read. Throws EFOpenError for a file that cannot be read, EAccessDamaged for one that is
// no Access file or is damaged; exceptions of the listener pass through.
void ReadAccessFile(const QString& path, const QStringList& wanted, AccessReadListener& listener);

// The same over the file's bytes; `path` only names the file in messages.
void ReadAccessBytes(QByteArrayView file, const QString& path, const QStringList& wanted,
                     AccessReadListener& listener);

// A text of a Jet 4 file (Unicode, compressed or not) as the string it holds.
QString AccessText(const QByteArray& jet4);
