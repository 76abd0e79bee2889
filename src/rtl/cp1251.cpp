#include "cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "exceptions.h"

namespace cp1251 {
namespace {

// Qt's converter maps 0x98, which has no character in the code page, to U+0098 and back, so every
// byte survives a read and a write.
constexpr const char* kCodePage = "windows-1251";

[[noreturn]] void ThrowUnencodable(const QString& text, qsizetype at, const QString& where) {
    // A surrogate pair is one character to the user: name it whole, with its real code point.
    char32_t code = text[at].unicode();
    qsizetype length = 1;
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text[at], text[at + 1]);
        length = 2;
    }
    QString message =
        QStringLiteral("Символ «%1» (U+%2) нельзя записать в кодировке Windows-1251")
            .arg(text.mid(at, length))
            .arg(QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, u'0'));
    if (!where.isEmpty()) message += QStringLiteral(": файл ") + where;
    throw EConvertError(message);
}

}  // namespace

QString Decode(QByteArrayView bytes) {
    QStringDecoder decoder(kCodePage);
    return decoder.decode(bytes);
}

QByteArray Encode(const QString& text, const QString& where) {
    QStringEncoder encoder(kCodePage);
    QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError()) return bytes;
    // The converter only tells that something had no byte; the message names the character.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (!CanEncode(text.mid(i, length))) ThrowUnencodable(text, i, where);
        i += length - 1;
    }
    ThrowUnencodable(text, 0, where);
}

bool CanEncode(const QString& text) {
    QStringEncoder encoder(kCodePage);
    const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError();
}

}  // namespace cp1251
