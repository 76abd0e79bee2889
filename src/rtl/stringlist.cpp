#include "stringlist.h"

#include <algorithm>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>

#include "cp1251.h"
#include "exceptions.h"
#include "regularfile.h"
#include "sysfiles.h"

namespace {

listfile::Parsed SplitLines(QStringView text) {
    listfile::Parsed result;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        result.lines.append(text.sliced(start, i - start).toString());
        i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size())
        result.lines.append(text.sliced(start).toString());
    else
        result.endsWithBreak = !text.isEmpty();
    return result;
}

[[noreturn]] void ThrowCreate(const QString& fileName) {
    throw EFCreateError(QStringLiteral("Cannot create file ") + fileName);
}

// On the desktop the lists come from, a file without write permission cannot be replaced. A rename
// over it would pass here (and root passes every permission check), so refuse it up front.
bool IsReadOnlyTarget(const QString& fileName) {
    return QFileInfo::exists(fileName) && !MayBeWritten(fileName);
}

// FF FE or FE FF is the byte-order mark of UTF-16, or "яю"/"юя" in Windows-1251. Text in UTF-16
// has a NUL or a small high byte in every unit (Latin 00, Cyrillic 04, punctuation 20, № 21), even
// a line of Cyrillic letters that has no NUL; Windows-1251 letters after "яю" do not.
bool LooksLikeUtf16(QByteArrayView bytes) {
    const bool little = bytes.startsWith("\xFF\xFE");
    if (!little && !bytes.startsWith("\xFE\xFF")) return false;
    if (bytes.size() % 2 != 0) return false;
    for (qsizetype i = little ? 3 : 2; i < bytes.size(); i += 2)
        if (static_cast<unsigned char>(bytes[i]) >= 0x30) return false;
    return true;
}

}  // namespace

namespace listfile {

Unreadable Check(QByteArrayView bytes, qsizetype* nulAt) {
    const qsizetype nul = bytes.indexOf('\0');
    if (nulAt) *nulAt = nul;
    if (LooksLikeUtf16(bytes)) return Unreadable::Utf16;
    return nul < 0 ? Unreadable::None : Unreadable::NulByte;
}

Parsed Parse(QByteArrayView bytes) {
    return SplitLines(cp1251::Decode(bytes));
}

}  // namespace listfile

QByteArray listfile::Read(const QString& fileName) {
    QString kind;
    const int fd = OpenRegularFile(fileName, kind);
    if (fd < 0) {
        // A folder fails as a missing file does, as it always has; the other kinds are no files at all.
        if (!kind.isEmpty() && !QFileInfo(fileName).isDir())
            throw EListFileRefused(
                QStringLiteral("Файл списка «%1» — это %2, а не обычный файл; список из него не читается. "
                               "Положите на его место обычный текстовый файл.")
                    .arg(fileName, kind));
        throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
    }
    const auto close = qScopeGuard([fd] { sysfile::Close(fd); });
    const qint64 size = sysfile::SizeOf(fd);
    if (size < 0) throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
    const auto tooLarge = [&](qint64 size) {
        return EListFileRefused(
            QStringLiteral("Файл списка «%1» слишком велик (%2 байт): список может занимать не больше %3 МБ. "
                           "Уменьшите его в другом редакторе или замените.")
                .arg(fileName)
                .arg(size)
                .arg(kMaxListFileBytes / (1024 * 1024)));
    };
    if (size > kMaxListFileBytes) throw tooLarge(size);
    // Read up to one byte past the limit, so a file that grows while it is read is refused as well.
    QByteArray bytes(static_cast<qsizetype>(size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > kMaxListFileBytes) break;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2 + 4096, kMaxListFileBytes + 1));
        }
        const qint64 n = sysfile::Read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
        if (n == 0) break;
        got += n;
    }
    if (got > kMaxListFileBytes) throw tooLarge(got);
    bytes.truncate(got);
    qsizetype nulAt = -1;
    switch (Check(bytes, &nulAt)) {
        case Unreadable::None:
            break;
        case Unreadable::Utf16:
            throw EListFileRefused(
                QStringLiteral("Файл списка «%1» сохранён в кодировке UTF-16, а список читается только в "
                               "кодировке Windows-1251; список из него не читается. Сохраните его в другом "
                               "редакторе как текст в кодировке Windows-1251 или замените.")
                    .arg(fileName));
        case Unreadable::NulByte:
            throw EListFileRefused(
                QStringLiteral("Файл списка «%1» — не текст в кодировке Windows-1251: в нём нулевой байт "
                               "(%2-й байт от начала файла), так бывает в файле в кодировке UTF-16. Список "
                               "из него не читается, чтобы не потерять то, что стоит после этого байта. "
                               "Сохраните его в другом редакторе как текст в кодировке Windows-1251 или "
                               "замените.")
                    .arg(fileName)
                    .arg(nulAt + 1));
    }
    return bytes;
}

void listfile::WriteText(const QString& fileName, const QString& text) {
    // Encoding first: a character the code page lacks must not cost the old file anything.
    const QByteArray bytes = cp1251::Encode(text, fileName);
    if (IsReadOnlyTarget(fileName)) ThrowCreate(fileName);

    // The new text goes to a temporary file beside the target, is synced, and is renamed over it;
    // until the rename the old file is untouched. QSaveFile keeps the old file's permissions.
    // Unbuffered: QSaveFile misses a failure of the flush inside commit() and would rename a
    // truncated file over the old one; unbuffered, a short write shows in write() itself.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) ThrowCreate(fileName);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw EWriteError(QStringLiteral("Stream write error"));
    }
    if (!file.commit()) {
        if (file.error() == QFileDevice::WriteError) throw EWriteError(QStringLiteral("Stream write error"));
        ThrowCreate(fileName);
    }
}

QString listfile::ReadText(const QString& fileName) {
    QString text = cp1251::Decode(Read(fileName));
    // In place: CR LF becomes LF, a CR alone LF.
    QChar* const data = text.data();
    qsizetype out = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (data[i] == u'\r') {
            data[out++] = u'\n';
            if (i + 1 < text.size() && data[i + 1] == u'\n') ++i;
        } else {
            data[out++] = data[i];
        }
    }
    text.truncate(out);
    return text;
}

TListLines::TListLines(QByteArray bytes) : bytes_(std::move(bytes)) {
    const char* const data = bytes_.constData();
    const char* const end = data + bytes_.size();
    // Every start reads the lists of all boxes: the breaks are looked for with memchr, a byte at a
    // time cost as much as making the boxes.
    const auto next = [end](const char* from, char c) {
        return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
    };
    qsizetype lines = 1;
    for (const char* lf = next(data, '\n'); lf; lf = next(lf + 1, '\n')) ++lines;
    starts_.reserve(lines);
    const char* cr = next(data, '\r');
    const char* lf = next(data, '\n');
    const char* start = data;
    while (cr || lf) {
        const char* brk = !cr ? lf : !lf ? cr : std::min(cr, lf);
        starts_.append(static_cast<qint32>(start - data));
        if (*brk == '\r' && brk + 1 < end && brk[1] == '\n') ++brk;
        start = brk + 1;
        if (cr && cr < start) cr = next(start, '\r');
        if (lf && lf < start) lf = next(start, '\n');
    }
    // A break at the very end adds no empty line.
    if (start < end) starts_.append(static_cast<qint32>(start - data));
    starts_.squeeze();
}

TListLines TListLines::FromFile(const QString& fileName) {
    return TListLines(listfile::Read(fileName));
}

TListLines TListLines::FromLines(const QStringList& lines) {
    QByteArray bytes = cp1251::Encode(lines.join(QStringLiteral("\r\n")));
    // Without a final break an empty last line would not count as one.
    if (!lines.isEmpty() && lines.last().isEmpty()) bytes += "\r\n";
    return TListLines(std::move(bytes));
}

QString TListLines::operator[](int i) const {
    const QByteArrayView rest = QByteArrayView(bytes_).sliced(starts_[i]);
    qsizetype length = 0;
    while (length < rest.size() && rest[length] != '\r' && rest[length] != '\n') ++length;
    return cp1251::Decode(rest.first(length));
}

QStringList TListLines::ToStringList() const {
    QStringList lines;
    lines.reserve(Count());
    for (int i = 0; i < Count(); ++i) lines.append((*this)[i]);
    return lines;
}

void TStringList::Clear() {
    lines_.clear();
    endsWithBreak_ = false;
}

void TStringList::Add(const QString& line) {
    lines_.append(line);
}

QString TStringList::Text() const {
    QString text = lines_.join(QStringLiteral("\r\n"));
    // An empty last line exists only before a break; without it the line would be lost on reading.
    if (endsWithBreak_ || (!lines_.isEmpty() && lines_.last().isEmpty())) text += QStringLiteral("\r\n");
    return text;
}

void TStringList::SetText(const QString& text) {
    listfile::Parsed parsed = SplitLines(text);
    lines_ = std::move(parsed.lines);
    endsWithBreak_ = parsed.endsWithBreak;
}

void TStringList::LoadFromFile(const QString& fileName) {
    listfile::Parsed parsed = listfile::Parse(listfile::Read(fileName));
    lines_ = std::move(parsed.lines);
    endsWithBreak_ = parsed.endsWithBreak;
}

void TStringList::SaveToFile(const QString& fileName) const {
    listfile::WriteText(fileName, Text());
}
