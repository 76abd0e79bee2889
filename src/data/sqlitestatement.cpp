// The SQLite engine's statement: binding, stepping and reading its columns.

#include "data/journalconnection.h"

QString SqliteStatement::ParameterName(int index) const {
    const char* marker = sqlite3_bind_parameter_name(stmt_, index);
    return marker ? QString::fromUtf8(marker) : QStringLiteral("?");
}

int SqliteStatement::ParameterIndex(const QString& name) const {
    return sqlite3_bind_parameter_index(stmt_, name.toUtf8().constData());
}

void SqliteStatement::BindText(int index, const QString& text) {
    // Kept until the bindings are cleared, so the engine reads the bytes where they are instead of
    // copying them; told up to its terminating zero, the text needs no copy either when a function
    // reads it. A text holding a zero is told by its size.
    const QByteArray& utf8 = boundTexts_.emplace_back(text.toUtf8());
    const int size = utf8.contains('\0') ? static_cast<int>(utf8.size()) : -1;
    sqlite3_bind_text(stmt_, index, utf8.constData(), size, SQLITE_STATIC);
}

void SqliteStatement::BindBlob(int index, QByteArrayView bytes) {
    // A null pointer would bind null, not an empty blob.
    sqlite3_bind_blob(stmt_, index, bytes.data() ? bytes.data() : "", static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

bool SqliteStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    connection_.Fail(action_);
}

ValueKind SqliteStatement::Kind(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return ValueKind::Integer;
        case SQLITE_FLOAT:
            return ValueKind::Real;
        case SQLITE_TEXT:
            return ValueKind::Text;
        case SQLITE_BLOB:
            return ValueKind::Blob;
        default:
            return ValueKind::Null;
    }
}

StoredValue SqliteStatement::Read(int column) const {
    StoredValue value;
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            value.kind = ValueKind::Integer;
            value.integer = sqlite3_column_int64(stmt_, column);
            break;
        case SQLITE_FLOAT:
            value.kind = ValueKind::Real;
            value.real = sqlite3_column_double(stmt_, column);
            break;
        case SQLITE_TEXT: {
            // The text first, then its size: asking the size first could convert the value.
            value.kind = ValueKind::Text;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
            value.bytes = QByteArrayView(text, sqlite3_column_bytes(stmt_, column));
            break;
        }
        case SQLITE_BLOB: {
            value.kind = ValueKind::Blob;
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
            value.bytes = QByteArrayView(blob, sqlite3_column_bytes(stmt_, column));
            break;
        }
        default:
            break;
    }
    return value;
}
