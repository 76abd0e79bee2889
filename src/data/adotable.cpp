#include "data/adotable.h"

#include <algorithm>
#include <limits>

#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/datasetimpl.h"
#include "data/field.h"
#include "data/fieldvalues.h"
#include "data/identifiers.h"
#include "data/journalconnection.h"
#include "data/keyset.h"
#include "data/provider.h"
#include "data/rowstore.h"

// The cursor over a table: current row, edit buffer and writes, over a row store that holds the
// table's row ids and a cache of their values.
struct TADOTable::Store : TDataSet::Impl {
    explicit Store(TDataSet* owner) : Impl(owner) {}

    QString connectionString;
    QString tableName;
    FixedKinds kinds;
    bool openFailed = false;
    // The data version an insert's commit brought back, and whether the refresh under way looks
    // there instead of asking: only right after that insert, never at a later refresh.
    std::optional<qint64> committedAt;
    bool refreshAtCommit = false;

    std::vector<ColumnInfo> OpenStore() override;
    void ProbeWrite() {
        const QString action = QStringLiteral("Запись в таблицу «%1» невозможна").arg(tableName);
        ReconnectIfReplaced();
        try {
            connection_->ProbeWrite(action);
        } catch (const EDatabaseError&) {
            // A table another program dropped closes with the shape's one message.
            if (connection_->LastFailureInStatement()) RequireShape(action);
            throw;
        }
        // The columns can only have changed with a commit of another program's.
        if (rows_->OthersCommitted(rows_->CurrentVersion())) RequireShape(action);
    }
    void CloseStore() override;
    int StoredCount() const override { return rows_ ? rows_->Count() : 0; }
    const Row* StoredRow(int row) override;
    const Row* ShownRow(int row) override;
    void SettleStore() override;
    QVariant WholeValue(int row, int field) override;
    bool Modifiable() const override { return true; }
    QString Subject() const override;
    QString NotOpen() const override { return QStringLiteral("таблица «%1» не открыта").arg(tableName); }
    Placed InsertStored(const Row& values, const std::vector<bool>& assigned) override;
    int UpdateStored(int row, const Row& seen, const Row& values, const std::vector<bool>& assigned) override;
    void DeleteStored(int row, const Row& seen) override;
    void RefreshStore() override;

private:
    // What opening the table reads, before it replaces what the store holds.
    struct Opened {
        std::unique_ptr<ProviderConnection> connection;
        std::vector<ColumnInfo> columns;
        QString rowId;
        QString selectList;
        int keyColumn;
        bool withoutRowId;
        Keyset keys;
        bool presumed;
        qint64 version;
    };

    QString Table() const { return QuoteIdentifier(tableName); }
    Opened ReadTable() const;
    void Adopt(Opened opened);
    std::vector<ColumnInfo> Connect();
    // A journal file put in place of the one the connection has (a restore, a copy over it) is
    // taken at the next use instead of failing every use: the store opens the new file and keeps
    // its place by row id. True when it did.
    bool ReconnectIfReplaced();
    // Another program may have dropped the table or one of its columns: then the table closes with
    // one message and opens anew at its next use, instead of failing at every read of the grid.
    void RequireShape(const QString& action);
    // Closes the data set so that it opens at its next use, and throws `message`.
    [[noreturn]] void CloseUntilNextUse(const QString& message);
    // Tells the views of the row store's changes, keeping the current row and the one before a
    // pending row on their ids (`currentId`, `beforeId`) when all rows are renumbered.
    void Tell(const std::vector<RowStore::Change>& changes, qint64 currentId, qint64 beforeId);
    qint64 IdAt(int row) const { return row >= 0 && row < StoredCount() ? rows_->IdAt(row) : 0; }
    // Inside a write: throws ERowChanged unless the file still holds row `id` with the values `seen`.
    // `action` is what was being done, for the message.
    void RequireUnchanged(qint64 id, const Row& seen, const QString& action);
    // After ERowChanged: shows the row at `row` as the file holds it now, or drops it when it is gone.
    void ShowStoredNow(int row, qint64 id);

    std::unique_ptr<ProviderConnection> connection_;
    std::unique_ptr<RowStore> rows_;
    std::vector<ColumnInfo> columns_;
    QString rowId_;              // the name that means the row id in this table
    QString selectList_;         // row id, then every column
    int keyColumn_ = -1;         // the column that is the row id (INTEGER PRIMARY KEY), if any
    bool withoutRowId_ = false;  // the key column stands in for the row id the table lacks
    bool settleQueued_ = false;  // a view's read found changes, which are told at the next turn
};

std::vector<ColumnInfo> TADOTable::Store::OpenStore() {
    try {
        std::vector<ColumnInfo> columns = Connect();
        openFailed = false;
        return columns;
    } catch (const EJournalUnavailable& e) {
        // A lock of a few seconds or a journal put in place later must not cost the whole run.
        openFailed = true;
        emit ds->stateChanged();
        throw EDatabaseError(e.Message() +
                             QStringLiteral(" Таблица «%1» откроется сама при следующем обращении к ней: "
                                            "при записи, по кнопке ↻ или при открытии окна.")
                                 .arg(tableName));
    } catch (...) {
        openFailed = true;
        emit ds->stateChanged();
        throw;
    }
}

TADOTable::Store::Opened TADOTable::Store::ReadTable() const {
    if (tableName.isEmpty())
        throw EDatabaseError(QStringLiteral("Таблица не открыта: не задано её имя (TableName)."));
    auto connection = OpenConnection(connectionString);
    const QString opening = QStringLiteral("Таблица «%1» не открыта").arg(tableName);

    const StoredTableShape shape = connection->ReadTableShape(tableName, opening);
    std::vector<ColumnInfo> columns;
    for (const StoredTableShape::Column& column : shape.columns) {
        TFieldType kind = FieldTypeFromDeclaration(column.declaredType);
        if (const TFieldType* fixed = kinds.Find(column.name)) kind = *fixed;
        columns.push_back({column.name, kind});
    }
    const int keyColumn = shape.keyColumn;
    const bool withoutRowId = shape.withoutRowId;
    const QString rowId = shape.rowId;

    // The version is read before the keys, so a commit in between is found again, never lost.
    const qint64 version = connection->DataVersion();
    Keyset keys;
    bool presumed = false;
    {
        // A table written by appends holds every id from its lowest to its highest, so both ends (two
        // descents of the table) are taken for the whole keyset; counting the rows would walk an
        // index through the whole file. Holes show up when their page is fetched. Two subqueries, since
        // the engine finds one end by a descent only when it is alone in its query.
        StatementRun ends(*connection,
                          QStringLiteral("SELECT (SELECT min(%1) FROM %2), (SELECT max(%1) FROM %2)")
                              .arg(rowId, QuoteIdentifier(tableName)),
                          opening);
        ends.Step();
        if (ends->Kind(0) != ValueKind::Null) {
            const qint64 low = ends->Integer(0);
            const qint64 high = ends->Integer(1);
            // Computed so that ids far apart cannot overflow.
            if (static_cast<quint64>(high) - static_cast<quint64>(low) <
                static_cast<quint64>(std::numeric_limits<int>::max())) {
                keys.AssignRange(low, static_cast<int>(high - low + 1));
                presumed = true;
            }
        }
    }
    if (!presumed) keys = ReadAllIds(*connection, rowId, QuoteIdentifier(tableName), opening);

    QStringList selectList{rowId};
    for (const ColumnInfo& column : columns) selectList << QuoteIdentifier(column.name);
    return Opened{std::move(connection),
                  std::move(columns),
                  rowId,
                  selectList.join(QStringLiteral(", ")),
                  keyColumn,
                  withoutRowId,
                  std::move(keys),
                  presumed,
                  version};
}

void TADOTable::Store::Adopt(Opened opened) {
    connection_ = std::move(opened.connection);
    columns_ = std::move(opened.columns);
    rowId_ = opened.rowId;
    selectList_ = opened.selectList;
    keyColumn_ = opened.keyColumn;
    withoutRowId_ = opened.withoutRowId;
    QStringList columns;
    for (const ColumnInfo& column : columns_) columns << QuoteIdentifier(column.name);
    rows_ = std::make_unique<RowStore>(*connection_, RowStoreShape{Table(), tableName, rowId_, columns},
                                       std::move(opened.keys), opened.presumed, opened.version);
}

std::vector<ColumnInfo> TADOTable::Store::Connect() {
    Opened opened = ReadTable();
    std::vector<ColumnInfo> columns = opened.columns;
    Adopt(std::move(opened));
    return columns;
}

bool TADOTable::Store::ReconnectIfReplaced() {
    if (!connection_ || !connection_->Replaced() || state != TDataSetState::dsBrowse) return false;
    Opened opened = ReadTable();
    const bool sameColumns = std::equal(
        opened.columns.begin(), opened.columns.end(), columns_.begin(), columns_.end(),
        [](const ColumnInfo& a, const ColumnInfo& b) { return a.name == b.name && a.type == b.type; });
    if (!sameColumns) {
        // The fields the windows show belong to the old columns.
        const QString where = opened.connection->FileDescription();
        opened.connection.reset();
        CloseUntilNextUse(
            QStringLiteral("Файл журнала %1 заменён другим, в котором у таблицы «%2» другие столбцы.")
                .arg(where, tableName));
    }
    const qint64 currentId = IdAt(recNo);
    Adopt(std::move(opened));
    const int current =
        recNo < 0 || StoredCount() == 0 ? -1 : std::min(rows_->RowOf(currentId), StoredCount() - 1);
    StoredRowsReplaced(current, -1);
    return true;
}

void TADOTable::Store::CloseUntilNextUse(const QString& message) {
    ds->Close();
    openFailed = true;
    emit ds->stateChanged();
    throw EDatabaseError(message +
                         QStringLiteral(" Таблица «%1» откроется заново при следующем обращении к ней: "
                                        "при записи, по кнопке ↻ или при открытии окна.")
                             .arg(tableName));
}

void TADOTable::Store::RequireShape(const QString& action) {
    try {
        StatementRun shape(*connection_,
                           QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(selectList_, Table()), action);
        shape.Step();
    } catch (const EDatabaseError& e) {
        if (!connection_->LastFailureInStatement()) throw;
        CloseUntilNextUse(e.Message());
    }
}

void TADOTable::Store::CloseStore() {
    rows_.reset();
    columns_.clear();
    connection_.reset();
}

QString TADOTable::Store::Subject() const {
    if (!connection_) return QStringLiteral("таблица «%1»").arg(tableName);
    return QStringLiteral("таблица «%1» журнала %2").arg(tableName, connection_->FileDescription());
}

const Row* TADOTable::Store::StoredRow(int row) {
    // What the read found gone or added is taken in at once, and the row at this place read again.
    while (row >= 0 && row < StoredCount()) {
        const Row* values = rows_->Read(row);
        if (!rows_->Unsettled()) return values;
        SettleStore();
    }
    return nullptr;
}

const Row* TADOTable::Store::ShownRow(int row) {
    if (row < 0 || row >= StoredCount()) return nullptr;
    const Row* values = rows_->Read(row);
    if (rows_->Unsettled() && !settleQueued_) {
        // A view reading its cells must not see its rows change under it: they change afterwards.
        settleQueued_ = true;
        QMetaObject::invokeMethod(
            ds,
            [this] {
                settleQueued_ = false;
                if (active && rows_) SettleStore();
            },
            Qt::QueuedConnection);
    }
    return values;
}

void TADOTable::Store::SettleStore() {
    if (!rows_ || !rows_->Unsettled()) return;
    const qint64 currentId = IdAt(recNo);
    const qint64 beforeId = IdAt(recBeforeInsert);
    Tell(rows_->Settle(), currentId, beforeId);
}

void TADOTable::Store::Tell(const std::vector<RowStore::Change>& changes, qint64 currentId, qint64 beforeId) {
    for (const RowStore::Change& change : changes) {
        switch (change.kind) {
            case RowStore::Change::Removed:
                StoredRowsRemoved(change.at, change.count);
                break;
            case RowStore::Change::Inserted:
                StoredRowsInserted(change.at, change.count);
                break;
            case RowStore::Change::Replaced: {
                const auto place = [&](int old, qint64 id) {
                    return old < 0 || StoredCount() == 0 ? -1 : std::min(rows_->RowOf(id), StoredCount() - 1);
                };
                const bool inserting = state == TDataSetState::dsInsert;
                StoredRowsReplaced(inserting ? StoredCount() : place(recNo, currentId),
                                   place(recBeforeInsert, beforeId));
                break;
            }
        }
    }
}

QVariant TADOTable::Store::WholeValue(int row, int field) {
    const Row* values = rows_->Read(row);
    if (!values) return QVariant();
    if ((*values)[field].metaType() != QMetaType::fromType<CutValue>()) return (*values)[field];
    return rows_->WholeValue(rows_->IdAt(row), field);
}

TADOTable::Store::Placed TADOTable::Store::InsertStored(const Row& values,
                                                        const std::vector<bool>& assigned) {
    QStringList names;
    QStringList marks;
    std::vector<int> bound;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        if (!assigned[c]) continue;
        names << QuoteIdentifier(columns_[c].name);
        marks << QStringLiteral("?%1").arg(names.size());
        bound.push_back(c);
    }
    if (withoutRowId_ && !assigned[keyColumn_]) {
        // Without a row id the engine numbers nothing: the next key is taken inside the write.
        names << QuoteIdentifier(columns_[keyColumn_].name);
        marks << QStringLiteral("(SELECT coalesce(max(%1), 0) + 1 FROM %2)").arg(rowId_, Table());
    }
    const QString sql = (names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Table())
                                         : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                               .arg(Table(), names.join(QStringLiteral(", ")),
                                                    marks.join(QStringLiteral(", ")))) +
                        QStringLiteral(" RETURNING %1").arg(rowId_);
    const QString action = QStringLiteral("Строка не записана в таблицу «%1»").arg(tableName);
    qint64 id = 0;
    std::optional<Row> stored;
    connection_->Write(action, [&] {
        StatementRun insert(*connection_, sql, action);
        for (int i = 0; i < static_cast<int>(bound.size()); ++i) insert->Bind(i + 1, values[bound[i]]);
        // A trigger of the journal may drop the row (RAISE(IGNORE)) or delete it at once: then the
        // recording is no success and nothing of it stays. The row is read back inside the write:
        // as the journal keeps it, after its triggers, and what the grid shows of it, with no
        // question more after the commit.
        if (!rows_->InsertOwn(insert, id, stored, action))
            throw EDatabaseError(
                QStringLiteral("%1: журнал %2 не принял её, запись отменил триггер таблицы. %3")
                    .arg(action, connection_->FileDescription(), CurrentFileAdvice().checkTables));
        if (!stored)
            throw EDatabaseError(
                QStringLiteral("%1: после записи её нет в журнале %2, её удалил триггер таблицы; "
                               "ничего не записано. %3")
                    .arg(action, connection_->FileDescription(), CurrentFileAdvice().checkTables));
    });
    committedAt = connection_->VersionAtCommit();
    const auto [row, added] = rows_->Add(id, std::move(*stored));
    return {row, added};
}

void TADOTable::Store::RequireUnchanged(qint64 id, const Row& seen, const QString& action) {
    const std::optional<Row> stored = rows_->ReadStored(id, action);
    if (!stored)
        throw ERowChanged(QStringLiteral("%1: строки больше нет в журнале %2, её удалила другая программа.")
                              .arg(action, connection_->FileDescription()));
    for (std::size_t c = 0; c < stored->size(); ++c)
        if (c >= seen.size() || !SameStoredValue((*stored)[c], seen[c]))
            throw ERowChanged(
                QStringLiteral("%1: её изменила другая программа после того, как строка была "
                               "прочитана. Таблица показывает строку такой, какая она в журнале "
                               "%2 сейчас; если нужно, повторите действие.")
                    .arg(action, connection_->FileDescription()));
}

void TADOTable::Store::ShowStoredNow(int row, qint64 id) {
    if (rows_->Reread(id)) {
        emit ds->recordChanged(row);
        return;
    }
    rows_->Remove(row);
    StoredRowsRemoved(row, 1);
}

int TADOTable::Store::UpdateStored(int row, const Row& seen, const Row& values,
                                   const std::vector<bool>& assigned) {
    const qint64 id = rows_->IdAt(row);
    QStringList sets;
    std::vector<int> bound;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        if (!assigned[c]) continue;
        bound.push_back(c);
        sets << QStringLiteral("%1 = ?%2").arg(QuoteIdentifier(columns_[c].name)).arg(bound.size());
    }
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?%4")
                            .arg(Table(), sets.join(QStringLiteral(", ")), rowId_)
                            .arg(bound.size() + 1);
    const QString action = QStringLiteral("Строка таблицы «%1» не изменена").arg(tableName);
    try {
        // Checked inside the write, so nobody can change the row between the check and the update.
        connection_->Write(action, [&] {
            RequireUnchanged(id, seen, action);
            StatementRun update(*connection_, sql, action);
            for (int i = 0; i < static_cast<int>(bound.size()); ++i) update->Bind(i + 1, values[bound[i]]);
            update->BindInteger(static_cast<int>(bound.size()) + 1, id);
            update.Step();
        });
    } catch (const ERowChanged&) {
        ShowStoredNow(row, id);
        throw;
    }
    qint64 newId = id;
    if (keyColumn_ >= 0 && assigned[keyColumn_] && values[keyColumn_].typeId() == QMetaType::LongLong)
        newId = values[keyColumn_].toLongLong();
    if (newId == id) {
        rows_->Reread(id);
        return row;
    }
    // The key column is the row id: the row moves to its new place among the ids.
    return rows_->Move(row, newId);
}

void TADOTable::Store::DeleteStored(int row, const Row& seen) {
    const qint64 id = rows_->IdAt(row);
    const QString action = QStringLiteral("Строка таблицы «%1» не удалена").arg(tableName);
    try {
        connection_->Write(action, [&] {
            RequireUnchanged(id, seen, action);
            StatementRun remove(*connection_,
                                QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(Table(), rowId_), action);
            remove->BindInteger(1, id);
            remove.Step();
        });
    } catch (const ERowChanged&) {
        ShowStoredNow(row, id);
        throw;
    }
    rows_->Remove(row);
}

void TADOTable::Store::RefreshStore() {
    if (ReconnectIfReplaced()) return;
    // Read before the shape and the ids, so that a commit in between is found again, never lost.
    const qint64 version = refreshAtCommit && committedAt ? *committedAt : rows_->CurrentVersion();
    if (rows_->OthersCommitted(version))
        RequireShape(QStringLiteral("Таблица «%1» не перечитана").arg(tableName));
    const qint64 currentId = IdAt(recNo);
    const qint64 beforeId = IdAt(recBeforeInsert);
    std::vector<RowStore::Change> changes;
    const bool others = rows_->Refresh(changes, version);
    Tell(changes, currentId, beforeId);
    if (others) emit ds->dataSetChanged();
}

TADOTable::TADOTable(QObject* parent) : TDataSet(parent, std::make_unique<Store>(this)) {}

const QString& TADOTable::ConnectionString() const {
    return static_cast<Store&>(*d_).connectionString;
}

void TADOTable::SetConnectionString(const QString& value) {
    if (Active())
        throw EDatabaseError(
            QStringLiteral("Строку подключения таблицы «%1» нельзя сменить, пока она открыта.")
                .arg(TableName()));
    static_cast<Store&>(*d_).connectionString = value;
}

void TADOTable::SetFieldKind(const QString& column, TFieldType type) {
    static_cast<Store&>(*d_).kinds.Set(column, type);
}

void TADOTable::CheckWritable() {
    auto& store = static_cast<Store&>(*d_);
    store.RequireActive();
    store.ProbeWrite();
}

void TADOTable::PostAndRefresh() {
    auto& store = static_cast<Store&>(*d_);
    store.committedAt.reset();
    Post();
    store.refreshAtCommit = true;
    try {
        Refresh();
    } catch (...) {
        store.refreshAtCommit = false;
        throw;
    }
    store.refreshAtCommit = false;
    store.committedAt.reset();
}

bool TADOTable::OpenFailed() const {
    return !Active() && static_cast<const Store&>(*d_).openFailed;
}

const QString& TADOTable::TableName() const {
    return static_cast<Store&>(*d_).tableName;
}

void TADOTable::SetTableName(const QString& value) {
    if (Active())
        throw EDatabaseError(
            QStringLiteral("Таблицу «%1» нельзя сменить на «%2», пока она открыта.").arg(TableName(), value));
    static_cast<Store&>(*d_).tableName = value;
}
