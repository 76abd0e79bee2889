#pragma once

#include <QString>
#include <optional>

// What a path names when it is not an ordinary file, in words for a message ("именованный канал
// (FIFO)", "устройство", "сокет", "папка"); nullopt for a regular file (a symlink to one included)
// and for a path that does not exist, which the caller reports in its own way. Nothing is opened.
std::optional<QString> NotRegularFileKind(const QString& path);

// Opens `path` for reading only when it is a regular file, without blocking on a FIFO or touching a
// device first; returns the descriptor (close it yourself), or -1 with `kind` telling what the path
// names when that is not a regular file, or with `kind` empty when it could not be opened (errno).
int OpenRegularFile(const QString& path, QString& kind);

// Whether this process may write `path`: some write permission bit is set and the process is
// allowed to write it. A file without any write bit counts as read-only even for root, who could.
bool MayBeWritten(const QString& path);
