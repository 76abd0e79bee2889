#pragma once

#include <QString>
#include <QStringList>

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
    // Throws EFOpenError "Cannot open file <fileName>" with the name as given.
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
