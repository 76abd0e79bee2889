/*
 * Reads an Access file in a forked child, so that a crash or an endless loop of libmdb on a
 * damaged file cannot take the program down. The child maps the file, walks the catalog, the
 * definitions and the rows, and writes them to a pipe as tagged messages through Output; the
 * parent decodes them with Input and calls the listener. Both sides must agree byte for byte on
 * the layout given with Tag. The parent trusts no count blindly: it checks rows against the
 * declared number, limits the silence between messages and looks at how the child ended.
 */
#include "accessreader.h"

#include <fcntl.h>
#include <glib.h>
#include <mdbtools.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// What the child sends, each message a tag byte and its fields; numbers little-endian.
enum Tag : std::uint8_t {
    // A good stream is one catalog, then the definitions of the wanted tables that were found,
    // then all rows, then the end mark. A failure can break in even in the middle of a row, as
    // Fail explains.
    kCatalog = 'C',  // format text, count, then per table: name, wanted index (i32)
    kTable = 'T',    // wanted index, name, declared rows (i64), count, then per column: name, type
    kRow = 'R',      // wanted index, then per column: kind byte and its payload
    kDone = 'D',
    kFailed = 'F',  // a text: why the file cannot be read
};

// ---- The child's side: libmdb and nothing of Qt, its output buffered into the pipe.

class Output {
public:
    // Numbers are just appended to the buffer; it is written out by Bytes and MaybeFlush when
    // large, or by Flush. The child leaves through _exit, which runs no destructors, so Flush must
    // be called before that or the tail is lost.
    explicit Output(int fd) : fd_(fd) {}
    void Byte(std::uint8_t b) { buffer_.push_back(static_cast<char>(b)); }
    void U32(std::uint32_t v) {
        // The lowest byte goes first whatever the machine's order: 258 is sent as 02 01 00 00.
        // Le32 puts it together again.
        for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void I64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) Byte(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void F64(double d) {
        // The bits travel unchanged, so infinities and NaN arrive as they were in the file.
        std::int64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        I64(bits);
    }
    // The length goes ahead of the data because the data may contain zero bytes. Flushing in the
    // middle of a message does no harm: the pipe is a plain stream, and Input waits for the rest.
    void Bytes(const void* data, std::size_t size) {
        U32(static_cast<std::uint32_t>(size));
        buffer_.append(static_cast<const char*>(data), size);
        if (buffer_.size() >= kChunk) Flush();
    }
    void Text(const char* text) { Bytes(text, std::strlen(text)); }
    void Flush() {
        // A pipe may take just part of the buffer, so writing goes on from where the last call
        // stopped; an interrupted call is repeated.
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3);  // the parent has gone
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }
    void MaybeFlush() {
        if (buffer_.size() >= kChunk) Flush();
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;
    int fd_;
    std::string buffer_;
};

// Inside a row this is called where the parent expects a kind byte, so 'F' is read there as an
// unknown kind and refused. No value of AccessValue::Kind may therefore equal 'F'. The exit status
// stays 0, and the reason text is not read by the parent, which shows its general message.
[[noreturn]] void Fail(Output& out, const char* why) {
    out.Byte(kFailed);
    out.Text(why);
    out.Flush();
    ::_exit(0);
}

// Each byte is widened before the shift: a plain byte would become a signed int, and a high byte
// shifted by 24 would run into its sign.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int64_t Le64(const unsigned char* p) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(Le32(p)) |
                                     static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// The bytes are copied into the double, not cast, since the value may lie at any address in the
// page.
double LeDouble(const unsigned char* p) {
    const std::int64_t bits = Le64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The value of a Memo or OLE column: inline in the row, on one page of its own, or on a chain
// of pages, each of which starts with the address of the next.
void ReadLongValue(MdbHandle* mdb, const unsigned char* head, int size, std::string& value, Output& out) {
    value.clear();
    if (size == 0) return;
    // The header must be whole before its fields are read, and the subtraction further down relies
    // on it too.
    if (size < MDB_MEMO_OVERHEAD) Fail(out, "memo header");
    const std::uint32_t raw = Le32(head);
    // The top two bits say where the value lies and the low 30 are its length: 0x80000005 means
    // five bytes right after the header.
    const std::uint32_t length = raw & 0x3fffffffu;
    if (raw & 0x80000000u) {
        if (length > static_cast<std::uint32_t>(size - MDB_MEMO_OVERHEAD)) Fail(out, "memo length");
        value.assign(reinterpret_cast<const char*>(head + MDB_MEMO_OVERHEAD), length);
        return;
    }
    const bool chained = !(raw & 0x40000000u);
    // The address of the first piece. On a chain it is replaced at each step by the one the piece
    // begins with.
    std::uint32_t pgRow = Le32(head + 4);
    const ssize_t pageSize = mdb->fmt->pg_size;
    // No chain can be longer than the file has pages.
    for (long hops = 0; value.size() < length; ++hops) {
        // Zero is no address. The limit is needed because a ring of pieces holding nothing but the
        // next address adds no bytes, and the length test alone would never end it.
        if (pgRow == 0 || hops > (1L << 22)) Fail(out, "memo chain");
        void* buf = nullptr;
        int offset = 0;
        size_t rowLength = 0;
        if (mdb_find_pg_row(mdb, static_cast<int>(pgRow), &buf, &offset, &rowLength) != 0)
            Fail(out, "memo page");
        // The library's answer is checked against the page before any byte is touched, as a
        // damaged file can give any offset.
        if (offset < 0 || static_cast<ssize_t>(offset + rowLength) > pageSize) Fail(out, "memo row");
        const auto* data = static_cast<const unsigned char*>(buf) + offset;
        if (chained) {
            if (rowLength < 4) Fail(out, "memo row");
            pgRow = Le32(data);
            data += 4;
            rowLength -= 4;
        }
        // The last piece may be longer than what is still due. With a length of 5000 and pieces of
        // 4000 bytes, the second adds 1000 and ends the loop.
        const std::size_t take = std::min<std::size_t>(rowLength, length - value.size());
        value.append(reinterpret_cast<const char*>(data), take);
        // A value on a single page has nowhere to continue, so a short piece means damage.
        if (!chained && value.size() < length) Fail(out, "memo length");
        if (chained && pgRow == 0 && value.size() < length) Fail(out, "memo chain");
    }
}

// Sends a text in one of two forms: already converted to UTF-8 for Jet 3, or as the raw bytes of
// later formats, which the parent decodes with AccessText.
void SendText(MdbHandle* mdb, Output& out, const void* data, std::size_t size) {
    if (mdb->f->jet_version == MDB_VER_JET3) {
        // Jet 3 texts are in the file's code page, which the library converts.
        std::string utf8(size * 4 + 1, '\0');
        // Four output bytes for each input byte and one for the end mark leave room for any UTF-8
        // character. A result of zero or less is sent as an empty text.
        const int n = mdb_unicode2ascii(mdb, static_cast<const char*>(data), size, utf8.data(), utf8.size());
        out.Byte(AccessValue::Utf8Text);
        out.Bytes(utf8.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    } else {
        out.Byte(AccessValue::Jet4Text);
        out.Bytes(data, size);
    }
}

// Writes one kind byte and its payload, as the parent's loop expects. A value whose size does not
// fit its column type leaves the switch and is sent as raw bytes at the end, so it is neither
// misread nor dropped.
void SendValue(MdbHandle* mdb, MdbColumn* column, const MdbField& field, std::string& scratch, Output& out) {
    const auto* p = static_cast<const unsigned char*>(field.value);
    const int size = field.siz;
    // Jet keeps a yes/no value in the row's null mask and not among its data, so is_null is the
    // value itself here. The test must come before the one for null, or each "no" would arrive as
    // an empty cell.
    if (column->col_type == MDB_BOOL) {
        out.Byte(AccessValue::Integer);
        out.I64(field.is_null ? 0 : 1);
        return;
    }
    if (field.is_null) {
        out.Byte(AccessValue::Null);
        return;
    }
    auto integer = [&](std::int64_t v) {
        out.Byte(AccessValue::Integer);
        out.I64(v);
    };
    switch (column->col_type) {
        case MDB_BYTE:
            if (size == 1) return integer(p[0]);
            break;
        case MDB_INT:
            // The cast to 16 bits restores the sign: the bytes FE FF make 65534, which becomes -2.
            if (size == 2) return integer(static_cast<std::int16_t>(p[0] | p[1] << 8));
            break;
        case MDB_LONGINT:
        case MDB_COMPLEX:
            if (size == 4) return integer(static_cast<std::int32_t>(Le32(p)));
            break;
        case MDB_MONEY:
            if (size == 8) {
                // The count of ten-thousandths goes out as an integer, so 12.5 is sent as 125000
                // and no rounding can touch it.
                out.Byte(AccessValue::Currency);
                out.I64(Le64(p));
                return;
            }
            break;
        case MDB_FLOAT:
            if (size == 4) {
                const std::uint32_t bits = Le32(p);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                // Widening to double is exact. The separate kind tells the receiver that the
                // number had 32 bits, which StoredValue uses to find its short form.
                out.Byte(AccessValue::Single);
                out.F64(f);
                return;
            }
            break;
        case MDB_DOUBLE:
        case MDB_DATETIME:
            if (size == 8) {
                // A date is a plain double in the file; the column type alone tells the two apart,
                // so the kind has to carry it.
                out.Byte(column->col_type == MDB_DOUBLE ? AccessValue::Real : AccessValue::Date);
                out.F64(LeDouble(p));
                return;
            }
            break;
        case MDB_TEXT:
            return SendText(mdb, out, p, static_cast<std::size_t>(size));
        case MDB_MEMO:
            // The field holds just the header, or the header and a short value; the whole text is
            // gathered in scratch, whose memory is reused from value to value.
            ReadLongValue(mdb, p, size, scratch, out);
            return SendText(mdb, out, scratch.data(), scratch.size());
        case MDB_OLE:
            ReadLongValue(mdb, p, size, scratch, out);
            out.Byte(AccessValue::Binary);
            out.Bytes(scratch.data(), scratch.size());
            return;
        case MDB_NUMERIC:
            if (size == 17) {
                // The library reads the number from the current page at the given offset, so it is
                // handed the start and not a pointer. The text it returns is the caller's to free,
                // and g_free accepts null.
                char* text = mdb_numeric_to_string(mdb, field.start, column->col_scale, column->col_prec);
                out.Byte(AccessValue::Utf8Text);
                out.Text(text ? text : "");
                g_free(text);
                return;
            }
            break;
        case MDB_REPID:
            if (size == 16) {
                char* text = mdb_uuid_to_string(p, 0);
                out.Byte(AccessValue::Utf8Text);
                out.Text(text ? text : "");
                g_free(text);
                return;
            }
            break;
        default:
            break;
    }
    out.Byte(AccessValue::Binary);
    out.Bytes(p, static_cast<std::size_t>(std::max(size, 0)));
}

// Folds by glib, as the child does without Qt. The wanted names were folded by Qt before the fork,
// and the two are compared byte for byte.
std::string FoldCase(const char* utf8) {
    gchar* folded = g_utf8_casefold(utf8, -1);
    std::string result = folded ? folded : "";
    g_free(folded);
    return result;
}

const char* FormatName(guint32 version) {
    switch (version) {
        case MDB_VER_JET3:
            return "Access 97, Jet 3";
        case MDB_VER_JET4:
            return "Access 2000-2003, Jet 4";
        case MDB_VER_ACCDB_2007:
            return "Access 2007, .accdb";
        case MDB_VER_ACCDB_2010:
            return "Access 2010, .accdb";
        case MDB_VER_ACCDB_2013:
            return "Access 2013, .accdb";
        case MDB_VER_ACCDB_2016:
            return "Access 2016, .accdb";
        case MDB_VER_ACCDB_2019:
            return "Access 2019, .accdb";
        default:
            return "Access";
    }
}

// The file mapped into memory (private, so nothing the library does reaches the file), opened so
// that reading it changes no access time where that is allowed.
struct Mapped {
    char* data = nullptr;
    std::size_t size = 0;
    // Pages already read are given back now and then, so a large file never stays resident.
    void Release() const {
        // With a private mapping the kernel drops the pages and reads them from the file again
        // when they are next touched.
        if (data) ::madvise(data, size, MADV_DONTNEED);
    }
};

Mapped MapFile(const char* path, Output& out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOATIME);
    // Linux refuses O_NOATIME with EPERM to a process that does not own the file; it is then
    // opened in the ordinary way.
    if (fd < 0 && errno == EPERM) fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(out, "open");
    struct stat info {};
    // An empty file cannot be mapped, so it is turned away here.
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) Fail(out, "size");
    Mapped mapped;
    mapped.size = static_cast<std::size_t>(info.st_size);
    // Writing is allowed even though the descriptor is read-only, because a private mapping copies
    // a page on the first write. The mapping outlives the descriptor and is left to the end of the
    // process.
    void* data = ::mmap(nullptr, mapped.size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) Fail(out, "map");
    ::close(fd);
    mapped.data = static_cast<char*>(data);
    return mapped;
}

// The whole life of the child. It never returns, so the parent's code and destructors do not run a
// second time in the copied process.
[[noreturn]] void RunChild(const char* path, const std::vector<std::string>& wanted, int fd) {
    Output out(fd);
    const Mapped file = MapFile(path, out);
    // Every Jet file starts with the same signature; anything else is no Access file.
    static const char kSignature[] = "\x00\x01\x00\x00Standard";
    // The size is tested first so that the comparison stays inside the mapping. memcmp is used
    // because the signature contains zero bytes, and it stops at the word that .mdb and .accdb
    // files share.
    if (file.size < 2048 || std::memcmp(file.data, kSignature, sizeof kSignature - 1) != 0)
        Fail(out, "signature");
    MdbHandle* mdb = mdb_open_buffer(file.data, file.size, MDB_NOFLAGS);
    if (!mdb) Fail(out, "open");
    // A Jet file is made of whole pages; one that is not was cut short.
    if (file.size % static_cast<std::size_t>(mdb->fmt->pg_size) != 0) Fail(out, "length");
    GPtrArray* catalog = mdb_read_catalog(mdb, MDB_TABLE);
    if (!catalog) Fail(out, "catalog");

    // Each user table with its index among the wanted names, or -1; the other tables are sent too
    // so that the listener can name them.
    std::vector<std::pair<MdbCatalogEntry*, int>> tables;
    std::vector<MdbCatalogEntry*> found(wanted.size(), nullptr);
    for (guint i = 0; i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry)) continue;
        const std::string folded = FoldCase(entry->object_name);
        int index = -1;
        for (std::size_t w = 0; w < wanted.size(); ++w)
            if (folded == wanted[w] && !found[w]) {
                // The first table that matches keeps the name. A later one that folds to the same
                // text goes on with -1.
                index = static_cast<int>(w);
                found[w] = entry;
            }
        tables.emplace_back(entry, index);
    }
    out.Byte(kCatalog);
    out.Text(FormatName(mdb->f->jet_version));
    out.U32(static_cast<std::uint32_t>(tables.size()));
    for (const auto& [entry, index] : tables) {
        out.Text(entry->object_name);
        // -1 travels as 0xFFFFFFFF and becomes -1 again when the parent casts it to int.
        out.U32(static_cast<std::uint32_t>(index));
    }
    // Sent at once, so the listener can refuse the file before any definition or row is read.
    out.Flush();

    std::vector<MdbTableDef*> defs(wanted.size(), nullptr);
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        if (!found[w]) continue;
        MdbTableDef* table = mdb_read_table(found[w]);
        // The upper bound is the size of the fields array below, into which the library unpacks a
        // row.
        if (!table || !mdb_read_columns(table) || table->num_cols == 0 || table->num_cols > 256)
            Fail(out, "table definition");
        defs[w] = table;
        out.Byte(kTable);
        out.U32(static_cast<std::uint32_t>(w));
        out.Text(found[w]->object_name);
        // The parent uses this number twice: as a cap while rows arrive and as the exact total at
        // the end.
        out.I64(table->num_rows);
        out.U32(table->num_cols);
        for (guint c = 0; c < table->num_cols; ++c) {
            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            out.Text(column->name);
            out.U32(static_cast<std::uint32_t>(column->col_type));
        }
    }
    // The definitions of all tables leave before the first row of any; the listener builds its
    // schema on that order.
    out.Flush();

    MdbField fields[256];
    std::string scratch;
    std::uint64_t sent = 0;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        MdbTableDef* table = defs[w];
        if (!table) continue;
        mdb_rewind_table(table);
        while (mdb_fetch_row(table)) {
            int start = 0;
            size_t length = 0;
            // The fetch has already moved cur_row past the row it read, hence the -1. The row is
            // located again to get its bounds, which must lie within the page before it is
            // unpacked.
            if (mdb_find_row(mdb, static_cast<int>(table->cur_row) - 1, &start, &length) != 0 || start < 0 ||
                static_cast<ssize_t>(start + length) > mdb->fmt->pg_size)
                Fail(out, "row");
            // Keeps the pointers and sizes of the previous row from being taken for those of this
            // one.
            std::memset(fields, 0, sizeof fields);
            const int count = mdb_crack_row(table, start, length, fields);
            if (count != static_cast<int>(table->num_cols)) Fail(out, "row");
            out.Byte(kRow);
            out.U32(static_cast<std::uint32_t>(w));
            for (guint c = 0; c < table->num_cols; ++c) {
                auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
                const MdbField& field = fields[c];
                const auto* base = reinterpret_cast<const unsigned char*>(mdb->pg_buf);
                const auto* value = static_cast<const unsigned char*>(field.value);
                // Each value must lie wholly inside the page buffer before SendValue reads it.
                // Nulls and yes/no values have no bytes there and are exempt.
                if (!field.is_null && column->col_type != MDB_BOOL &&
                    (field.siz < 0 ||
                     (field.siz > 0 && (value < base || value + field.siz > base + mdb->fmt->pg_size))))
                    Fail(out, "value");
                SendValue(mdb, column, field, scratch, out);
            }
            out.MaybeFlush();
            // Counted over all tables together, so memory stays bounded with many small pages as
            // well as with one long table.
            if (++sent % 4096 == 0) file.Release();
        }
    }
    out.Byte(kDone);
    out.Flush();
    ::_exit(0);
}

// ---- The parent's side.

class Input {
public:
    // The counterpart of Output. Each read first calls Need and then takes its bytes from pos_, so
    // a value split between two reads of the pipe comes out whole.
    Input(int fd, int idleLimitMs) : fd_(fd), idleLimitMs_(idleLimitMs) {}
    std::uint8_t Byte() {
        Need(1);
        return static_cast<std::uint8_t>(buffer_[pos_++]);
    }
    std::uint32_t U32() {
        Need(4);
        const std::uint32_t v = Le32(reinterpret_cast<const unsigned char*>(buffer_.data() + pos_));
        pos_ += 4;
        return v;
    }
    std::int64_t I64() {
        Need(8);
        const std::int64_t v = Le64(reinterpret_cast<const unsigned char*>(buffer_.data() + pos_));
        pos_ += 8;
        return v;
    }
    double F64() {
        const std::int64_t bits = I64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    QByteArray Bytes() {
        const std::uint32_t size = U32();
        Need(size);
        // The bytes are copied out, because the next Need may move or replace the buffer.
        QByteArray bytes(buffer_.data() + pos_, static_cast<qsizetype>(size));
        pos_ += size;
        return bytes;
    }
    QString Text() { return QString::fromUtf8(Bytes()); }

    // Tells the catch block in ReadAccessFile why the data stopped: the pipe was closed, or
    // nothing came in time. None means the child was still talking when something else was found
    // wrong.
    enum class End { None, Closed, Idle };
    End ended = End::None;

private:
    // Returns once at least n unread bytes lie together from pos_, or throws. What was consumed is
    // cut off first: with 3 bytes left and 8 needed, the 3 move to the front and reading goes on
    // behind them.
    void Need(std::size_t n) {
        if (buffer_.size() - pos_ >= n) return;
        buffer_.erase(0, pos_);
        pos_ = 0;
        char chunk[1 << 16];
        while (buffer_.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            // The limit starts anew at each wait, so it bounds silence and not the whole import; a
            // large file may take as long as it keeps sending.
            const int ready = ::poll(&p, 1, idleLimitMs_);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                ended = End::Idle;
                // The empty message is a private sign: ReadAccessFile catches it and puts in the
                // text with the file's name.
                throw EAccessDamaged(QString());
            }
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ended = End::Closed;
                throw EAccessDamaged(QString());
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    int fd_;
    int idleLimitMs_;
    std::string buffer_;
    std::size_t pos_ = 0;
};

// Owns the forked process. Whichever way ReadAccessFile is left, the destructor kills a child that
// has not been waited for, so neither a running process nor a zombie stays behind.
struct Child {
    pid_t pid = -1;
    int status = 0;
    // Once waited for, the number may belong to another process; this flag keeps Stop from killing
    // that one.
    bool reaped = false;
    void Stop() {
        if (pid <= 0 || reaped) return;
        ::kill(pid, SIGKILL);
        Reap();
    }
    void Reap() {
        if (pid <= 0 || reaped) return;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
    ~Child() { Stop(); }
};

QString Damaged(const QString& path) {
    return QStringLiteral("Файл «%1» повреждён или не является базой Access; журнал не записан.").arg(path);
}

}  // namespace

// Decodes the text of Jet 4 and later files. Without the mark FF FE it is plain UTF-16, lowest
// byte first; with it, the compressed form follows.
QString AccessText(const QByteArray& jet4) {
    const auto* data = reinterpret_cast<const unsigned char*>(jet4.constData());
    const qsizetype size = jet4.size();
    auto wide = [&](qsizetype from, qsizetype to, QString& text) {
        // A lone byte at the end has no partner and is passed over.
        for (qsizetype i = from; i + 1 < to; i += 2)
            text += QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    };
    QString text;
    if (size < 2 || data[0] != 0xff || data[1] != 0xfe) {
        text.reserve(size / 2);
        wide(0, size, text);
        return text;
    }
    // Compressed: one byte per character, and a zero byte switches to and from two bytes each.
    bool compressed = true;
    qsizetype i = 2;
    while (i < size) {
        // FF FE 41 42 00 10 04 gives "AB" from two single bytes; the zero then switches to pairs,
        // and 10 04 is the Cyrillic letter U+0410. The zero itself adds no character.
        if (data[i] == 0) {
            compressed = !compressed;
            ++i;
            continue;
        }
        if (compressed) {
            text += QChar(static_cast<char16_t>(data[i]));
            ++i;
        } else {
            if (i + 1 >= size) break;
            text += QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
            i += 2;
        }
    }
    return text;
}

// Returns normally when all rows were delivered and the child ended well, or when the listener
// declined the catalog. Rows are passed on before the file has proved whole, so a caller must
// discard them if this throws.
void ReadAccessFile(const QString& path, const QStringList& wanted, AccessReadListener& listener,
                    int idleLimitMs) {
    const QByteArray encoded = QFile::encodeName(path);
    qint64 fileSize = 0;
    {
        struct stat info {};
        if (::stat(encoded.constData(), &info) != 0)
            throw EFOpenError(QStringLiteral("Файл «%1» не удаётся прочитать: %2.")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        fileSize = info.st_size;
        // Tested before the open, since opening a named pipe would wait for a writer.
        if (!S_ISREG(info.st_mode))
            throw EFOpenError(QStringLiteral("«%1» — не обычный файл; журнал не записан.").arg(path));
        const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
        // The child opens the file for itself. This trial gives the user the system's own reason,
        // which the child's answer would not carry.
        if (fd < 0)
            throw EFOpenError(QStringLiteral("Файл «%1» не удаётся прочитать: %2.")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
    }
    // Done before the fork because the child keeps away from Qt.
    std::vector<std::string> folded;
    for (const QString& name : wanted) folded.push_back(name.toCaseFolded().toStdString());

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw Exception(QStringLiteral("Чтение файла «%1» не начато: %2.")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    Child child;
    child.pid = ::fork();
    if (child.pid < 0) {
        // Saved because the two close calls may change errno before the message is made.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw Exception(QStringLiteral("Чтение файла «%1» не начато: %2.")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Each side closes the end it does not use. If the parent kept the writing end, read() would
    // not report the end of data after the child's death, and only the idle limit would notice.
    if (child.pid == 0) {
        ::close(fds[0]);
        // The library's complaints about a damaged file are its own; the parent tells the user.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        // A crash on a damaged file is an expected outcome here and should leave no core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGPIPE, SIG_DFL);
        // A crash of the library ends the child by its signal, whatever handlers a sanitizer set.
        for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(crash, SIG_DFL);
        RunChild(encoded.constData(), folded, fds[1]);
    }
    ::close(fds[1]);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fds[0]};

    Input in(fds[0], idleLimitMs);
    // -1 means that no definition has arrived; a row for such a table is refused.
    std::vector<int> columns(wanted.size(), -1);
    std::vector<std::int64_t> declared(wanted.size(), 0);
    std::vector<std::int64_t> rows(wanted.size(), 0);
    std::vector<AccessValue> values;
    try {
        const std::uint8_t first = in.Byte();
        if (first == kFailed) throw EAccessDamaged(QString());
        if (first != kCatalog) throw EAccessDamaged(QString());
        const QString format = in.Text();
        std::vector<AccessTableName> tables(in.U32());
        for (AccessTableName& t : tables) {
            t.name = in.Text();
            t.wanted = static_cast<int>(in.U32());
            // An index outside the wanted list is treated like a table nobody asked for, so
            // listeners can index by it once it is not negative.
            if (t.wanted >= static_cast<int>(wanted.size())) t.wanted = -1;
        }
        if (!listener.Catalog(format, tables)) return;
        for (;;) {
            const std::uint8_t tag = in.Byte();
            if (tag == kDone) break;
            if (tag == kFailed) throw EAccessDamaged(QString());
            const std::uint32_t w = in.U32();
            // Checked before anything is indexed by it, for definitions and rows alike.
            if (w >= columns.size()) throw EAccessDamaged(QString());
            if (tag == kTable) {
                const QString name = in.Text();
                declared[w] = in.I64();
                // Every row takes at least its offset and a few bytes on a page of the file.
                if (declared[w] < 0 || declared[w] > fileSize / 4) throw EAccessDamaged(QString());
                std::vector<AccessColumn> list(in.U32());
                for (AccessColumn& c : list) {
                    c.name = in.Text();
                    c.type = static_cast<int>(in.U32());
                }
                columns[w] = static_cast<int>(list.size());
                listener.Table(static_cast<int>(w), name, list, declared[w]);
                continue;
            }
            if (tag != kRow || columns[w] < 0) throw EAccessDamaged(QString());
            // A damaged page chain can come round again and again: no table holds more rows than
            // it says it has.
            if (++rows[w] > declared[w]) throw EAccessDamaged(QString());
            // The values are reused between rows to save allocations, so bytes or numbers of an
            // earlier row can remain in members that the current kind does not use.
            values.resize(static_cast<std::size_t>(columns[w]));
            for (AccessValue& v : values) {
                // The byte becomes a kind unchecked, and the default branch below refuses those
                // that are not listed.
                v.kind = static_cast<AccessValue::Kind>(in.Byte());
                switch (v.kind) {
                    case AccessValue::Null:
                        break;
                    case AccessValue::Integer:
                    case AccessValue::Currency:
                        v.integer = in.I64();
                        break;
                    case AccessValue::Real:
                    case AccessValue::Single:
                    case AccessValue::Date:
                        v.real = in.F64();
                        break;
                    case AccessValue::Jet4Text:
                    case AccessValue::Utf8Text:
                    case AccessValue::Binary:
                        v.bytes = in.Bytes();
                        break;
                    default:
                        throw EAccessDamaged(QString());
                }
            }
            listener.Row(static_cast<int>(w), values);
        }
        // Too many rows were refused on the way; this catches too few. With 100 declared and 99
        // received the file counts as damaged.
        for (std::size_t w = 0; w < columns.size(); ++w)
            if (columns[w] >= 0 && rows[w] != declared[w]) throw EAccessDamaged(QString());
    } catch (const EAccessDamaged& e) {
        // An exception that already has a text, such as one from the listener, goes on unchanged.
        if (!e.Message().isEmpty()) throw;
        // A child that went by itself tells how; one that still runs has said enough.
        if (in.ended == Input::End::Closed)
            child.Reap();
        else
            child.Stop();
        // The exit status is consulted just when the pipe closed by itself. After Stop it would
        // show the parent's own SIGKILL and not a crash of the library.
        QString how;
        if (in.ended == Input::End::Idle)
            how = QStringLiteral(" Чтение остановлено: библиотека читала файл дольше %1 без единой строки.")
                      .arg(idleLimitMs % 1000 == 0 ? QStringLiteral("%1 с").arg(idleLimitMs / 1000)
                                                   : QStringLiteral("%1 мс").arg(idleLimitMs));
        else if (in.ended == Input::End::Closed && WIFSIGNALED(child.status))
            how = QStringLiteral(" Библиотека чтения Access аварийно завершилась на нём (сигнал %1).")
                      .arg(WTERMSIG(child.status));
        throw EAccessDamaged(Damaged(path) + how);
    }
    child.Reap();
    // The end mark alone is not enough: a child that dies after sending it also makes the reading
    // fail.
    if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) throw EAccessDamaged(Damaged(path));
}
