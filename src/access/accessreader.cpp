// The reader as its callers see it: the file opened and mapped, its catalog, then the wanted tables
// handed to the listener, their definitions first and then their rows.

#include "accessreader.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "accessfile.h"
#include "rtl/regularfile.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

using accessfile::Column;
using accessfile::Reader;
using accessfile::Table;

// Opens an Access file, matches its tables to the wanted names and passes their contents to a
// listener. ReadAccessFile maps the file, or reads it whole if mapping fails, and hands the bytes
// to ReadAccessBytes. There the catalog goes out first, then the definitions of the tables found,
// then their rows in the same order. The Reader works on the caller's bytes, so these must stay
// valid until the call returns.
void ReadAccessBytes(QByteArrayView file, const QString& path, const QStringList& wanted,
                     AccessReadListener& listener) {
    Reader reader(file, path);
    const QString format = reader.Open();
    const auto catalog = reader.UserTables();

    std::vector<AccessTableName> tables;
    std::vector<std::optional<std::uint32_t>> found(static_cast<std::size_t>(wanted.size()));
    std::vector<QString> foundNames(found.size());
    QStringList folded;
    for (const QString& name : wanted) folded << name.toCaseFolded();
    for (const auto& [name, page] : catalog) {
        const QString key = name.toCaseFolded();
        int index = -1;
        // Each wanted name takes the first table that matches it after case folding. A second
        // table differing only in case finds the name taken and is listed with -1, unless the name
        // was wanted twice.
        for (qsizetype w = 0; w < folded.size(); ++w)
            if (key == folded[w] && !found[static_cast<std::size_t>(w)]) {
                index = static_cast<int>(w);
                found[static_cast<std::size_t>(w)] = page;
                foundNames[static_cast<std::size_t>(w)] = name;
                break;
            }
        tables.push_back({name, index});
    }
    for (const QString& what : reader.DamageDone()) listener.Damage(what);
    // A listener that returns false ends the call normally, before any table definition is read.
    if (!listener.Catalog(format, tables)) return;

    std::vector<std::optional<Table>> defs(found.size());
    for (std::size_t w = 0; w < found.size(); ++w) {
        if (!found[w]) continue;
        // Definitions are read in a pass of their own, so damage in the second table's definition
        // stops the reading before the first table's rows go out.
        defs[w] = reader.ReadTable(foundNames[w], *found[w]);
        std::vector<AccessColumn> columns;
        for (const Column& c : defs[w]->columns) columns.push_back({c.name, c.type});
        listener.Table(static_cast<int>(w), foundNames[w], columns, defs[w]->declaredRows);
    }
    const qsizetype before = reader.DamageDone().size();
    for (std::size_t w = 0; w < defs.size(); ++w) {
        if (!defs[w]) continue;
        const Table& table = *defs[w];
        // ReadRows gets the declared count as its limit and throws on one row more; the comparison
        // below catches too few. The listener has already received the rows by then, so it must
        // not treat them as final until the whole call succeeds.
        const std::int64_t rows = reader.ReadRows(
            table, table.declaredRows,
            [&](const std::vector<AccessValue>& values) { listener.Row(static_cast<int>(w), values); });
        if (rows != table.declaredRows)
            reader.Fail(table.name, table.page,
                        QStringLiteral("на страницах данных %1 строк, а определение таблицы называет %2")
                            .arg(rows)
                            .arg(table.declaredRows));
    }
    for (qsizetype i = before; i < reader.DamageDone().size(); ++i) listener.Damage(reader.DamageDone()[i]);
}

void ReadAccessFile(const QString& path, const QStringList& wanted, AccessReadListener& listener) {
    const QFileInfo info(path);
    if (!info.exists())
        throw EFOpenError(QStringLiteral("Файл «%1» не удаётся прочитать: его нет.").arg(path));
    // This comes before the open because opening a named pipe for reading can block until a writer
    // appears.
    if (const auto kind = NotRegularFileKind(path))
        throw EFOpenError(QStringLiteral("«%1» — не обычный файл (%2); журнал не записан.").arg(path, *kind));
    QFile file(path);
    bool opened = false;
#if defined(__linux__)
    // Reading the old file leaves even its access time as it was, where the system allows it.
    const QByteArray name = QFile::encodeName(path);
    // Linux refuses O_NOATIME to a process that neither owns the file nor has the needed
    // privilege, hence the second try without it.
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0) fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // On success QFile owns the descriptor and closes it; if its open fails, the descriptor is
        // still ours to close.
        opened = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        if (!opened) ::close(fd);
    }
#else
    opened = file.open(QIODevice::ReadOnly);
#endif
    if (!opened)
        throw EFOpenError(
            QStringLiteral("Файл «%1» не удаётся прочитать (%2).").arg(path, file.errorString()));
    const qint64 size = file.size();
    // A zero-length file cannot be mapped. It goes through readAll as no bytes, and Open then
    // rejects it for its size. The mapping lasts as long as `file`, which outlives the call.
    if (const uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        ReadAccessBytes(QByteArrayView(reinterpret_cast<const char*>(mapped), size), path, wanted, listener);
        return;
    }
    const QByteArray bytes = file.readAll();
    // A read error or a file that shrank in the meantime shows up as a length mismatch.
    if (bytes.size() != size)
        throw EFOpenError(
            QStringLiteral("Файл «%1» не удаётся прочитать (%2).").arg(path, file.errorString()));
    ReadAccessBytes(bytes, path, wanted, listener);
}
