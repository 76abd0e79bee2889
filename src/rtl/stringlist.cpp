#include "stringlist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>

#include "cp1251.h"
#include "exceptions.h"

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
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.constData(), W_OK) != 0;
}

}  // namespace

namespace listfile {

Parsed Parse(QByteArrayView bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return SplitLines(cp1251::Decode(nul < 0 ? bytes : bytes.first(nul)));
}

}  // namespace listfile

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
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
    listfile::Parsed parsed = listfile::Parse(bytes);
    lines_ = std::move(parsed.lines);
    endsWithBreak_ = parsed.endsWithBreak;
}

void TStringList::SaveToFile(const QString& fileName) const {
    // Encoding first: a character the code page lacks must not cost the old file anything.
    const QByteArray bytes = cp1251::Encode(Text(), fileName);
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
