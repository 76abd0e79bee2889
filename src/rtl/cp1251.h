#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Windows-1251, the code page of the list files. Every one of the 256 bytes decodes to one
// character and encodes back to the same byte.
namespace cp1251 {

QString Decode(QByteArrayView bytes);

// Throws EConvertError naming the first character (and its code point) that Windows-1251
// cannot hold; never substitutes a '?'. `where` (a file name, may be empty) goes into the message.
QByteArray Encode(const QString& text, const QString& where = {});

// True when every character of `text` has a Windows-1251 byte.
bool CanEncode(const QString& text);

}  // namespace cp1251
