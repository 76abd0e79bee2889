#pragma once

#include <QString>
#include <QStringList>

#include "exceptions.h"

// A list file refused for what it is rather than for a failed read: a FIFO, a device or a socket in
// its place, a file too large to be a list, or one that is no Windows-1251 text (a NUL byte, a
// UTF-16 file). The message names the file and says why.
class EListFileRefused : public EFOpenError {
    using EFOpenError::EFOpenError;
};

// The largest list file read: a list of every goods name of a shop is far below it, while reading
// a huge file by mistake would hold the start-up for long.
inline constexpr qint64 kMaxListFileBytes = 16 * 1024 * 1024;

// A list of lines, as the list files and the memo hold them. Besides the lines it remembers
// whether the text ended with a line break, so that a file read and written back unchanged keeps
// (or lacks) its final break.
class TStringList {
public:
    int Count() const { return static_cast<int>(lines_.size()); }
    const QString& operator[](int i) const { return lines_[i]; }
    const QStringList& Lines() const { return lines_; }
    void Clear();
    void Add(const QString& line);

    // The exact text: lines joined by CR LF, plus a final CR LF when the text ended with a break.
    QString Text() const;
    // Takes any text; CR LF, CR and LF each end a line.
    void SetText(const QString& text);

    // Reads the whole file as Windows-1251 (no BOM handling). Throws EFOpenError "Cannot open file
    // <fileName>" with the name as given, and EListFileRefused for a file that is not a regular
    // one, is larger than kMaxListFileBytes or is no list text (listfile::Check); the list is
    // unchanged then. A list is never taken from part of a file, so saving it loses nothing.
    void LoadFromFile(const QString& fileName);
    // Writes Text() as Windows-1251 and replaces the file atomically; on any failure the old file
    // stays byte for byte. Throws EFCreateError "Cannot create file <fileName>", EWriteError
    // "Stream write error", or EConvertError for a character Windows-1251 cannot hold.
    void SaveToFile(const QString& fileName) const;

private:
    QStringList lines_;
    bool endsWithBreak_ = false;
};

// A list's lines held as the list file's bytes and where each line starts, for a list that is
// only shown: about a tenth of what a string a line takes. Copies share the bytes, so boxes that
// show the same file hold it once.
class TListLines {
public:
    TListLines() = default;
    // Reads and refuses as TStringList::LoadFromFile does.
    static TListLines FromFile(const QString& fileName);
    // Lines that Windows-1251 can hold (EConvertError otherwise).
    static TListLines FromLines(const QStringList& lines);

    int Count() const { return static_cast<int>(starts_.size()); }
    QString operator[](int i) const;
    QStringList ToStringList() const;
    // The bytes read, line breaks as in the file.
    const QByteArray& Bytes() const { return bytes_; }

private:
    explicit TListLines(QByteArray bytes);
    QByteArray bytes_;
    QList<qint32> starts_;  // a list file is at most kMaxListFileBytes
};

// The list file format on its own, for callers that hold bytes (and for fuzzing the reader).
namespace listfile {
struct Parsed {
    QStringList lines;
    bool endsWithBreak = false;
};
// Why bytes cannot be a list's text. A NUL byte would hide the rest of the file from every reader,
// and a save would then drop it; a UTF-16 file holds one in nearly every character.
enum class Unreadable { None, NulByte, Utf16 };
// `nulAt`, when given, receives the offset of the first NUL byte (or -1).
Unreadable Check(QByteArrayView bytes, qsizetype* nulAt = nullptr);
// The lines of bytes that passed Check.
Parsed Parse(QByteArrayView bytes);
// The whole file's bytes, refused as TStringList::LoadFromFile says.
QByteArray Read(const QString& fileName);
// The file's text: Read, decoded from Windows-1251, every line break made "\n".
QString ReadText(const QString& fileName);
// Writes `text` exactly, as TStringList::SaveToFile writes its Text().
void WriteText(const QString& fileName, const QString& text);
}  // namespace listfile
