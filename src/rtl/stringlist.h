#pragma once

#include <QString>
#include <QStringList>

#include "exceptions.h"

// A list file refused for what it is rather than for a failed read: a FIFO, a device or a socket in
// its place, or a file too large to be a list. The message names the file and says why.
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

    // Reads the whole file as Windows-1251 (no BOM handling, stops at the first NUL).
    // Throws EFOpenError "Cannot open file <fileName>" with the name as given, and
    // EListFileRefused, before reading anything, for a file that is not a regular one or is larger
    // than kMaxListFileBytes.
    void LoadFromFile(const QString& fileName);
    // Writes Text() as Windows-1251 and replaces the file atomically; on any failure the old file
    // stays byte for byte. Throws EFCreateError "Cannot create file <fileName>", EWriteError
    // "Stream write error", or EConvertError for a character Windows-1251 cannot hold.
    void SaveToFile(const QString& fileName) const;

private:
    QStringList lines_;
    bool endsWithBreak_ = false;
};

// The list file format on its own, for callers that hold bytes (and for fuzzing the reader).
namespace listfile {
struct Parsed {
    QStringList lines;
    bool endsWithBreak = false;
};
Parsed Parse(QByteArrayView bytes);
}  // namespace listfile
