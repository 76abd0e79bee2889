#include <algorithm>
#include <limits>
#include <unordered_map>

#include "data/datasetimpl.h"
#include "data/db.h"
#include "data/fieldvalues.h"
#include "data/journalconnection.h"
#include "data/keyset.h"
#include "data/provider.h"

namespace {

// A page is the unit of fetching: one range query by row id. The cache holds a bounded number of
// them, so memory and the cost of dropping the cache do not grow with the table.
constexpr int kPageRows = 64;
constexpr std::size_t kMaxPages = 64;

Keyset ReadAllIds(ProviderConnection& connection, const QString& rowId, const QString& table,
                  const QString& failure) {
    Keyset keys;
    StatementRun all(connection, QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(rowId, table), failure);
    while (all.Step()) {
        if (keys.Size() == std::numeric_limits<int>::max())
            throw EDatabaseError(
                QStringLiteral("%1: в ней больше строк, чем таблица может показать.").arg(failure));
        keys.Append(all->Integer(0));
    }
    return keys;
}

}  // namespace

struct TADOTable::Store : TDataSet::Impl {
    explicit Store(TDataSet* owner) : Impl(owner) {}

    QString connectionString;
    QString tableName;
    FixedKinds kinds;
    bool openFailed = false;

    std::vector<ColumnInfo> OpenStore() override;
    void ProbeWrite() {
        const QString action = QStringLiteral("Запись в таблицу «%1» невозможна").arg(tableName);
        ReconnectIfReplaced();
        RequireShape(action);
        connection_->ProbeWrite(action);
    }
    void CloseStore() override;
    int StoredCount() const override { return keys_.Size(); }
    const Row* StoredRow(int row) override;
    QVariant WholeValue(int row, int field) override;
    bool Modifiable() const override { return true; }
    QString Subject() const override;
    QString NotOpen() const override { return QStringLiteral("таблица «%1» не открыта").arg(tableName); }
    Placed InsertStored(const Row& values, const std::vector<bool>& assigned) override;
    int UpdateStored(int row, const Row& seen, const Row& values, const std::vector<bool>& assigned) override;
    void DeleteStored(int row, const Row& seen) override;
    void RefreshStore() override;

private:
    struct CachedRow {
        Row values;
        int page;
    };
    struct Page {
        std::vector<qint64> ids;
        quint64 used;
    };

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
    void FetchPage(int row);
    // Forgets the ids at positions `pos` onward, `count` of them, and what was cached of them.
    void ForgetRows(int pos, int count);
    // Takes the file's real ids for the keyset when the one taken from the ends proved full of holes.
    void ReadRealIds(qint64 currentId, qint64 beforeId);
    int NewPage();
    void CacheRow(qint64 id, Row values, int page);
    void DropCache();
    Row ReadRow(StatementRun& run) const;
    // Inside a write: throws ERowChanged unless the file still holds row `id` with the values `seen`.
    // `action` is what was being done, for the message.
    void RequireUnchanged(qint64 id, const Row& seen, const QString& action);
    // After ERowChanged: shows the row at `row` as the file holds it now, or drops it when it is gone.
    void ShowStoredNow(int row, qint64 id);
    // Writes the new or changed row back into the cache as the engine stored it.
    void RereadRow(qint64 id);

    std::unique_ptr<ProviderConnection> connection_;
    std::vector<ColumnInfo> columns_;
    QString rowId_;              // the name that means the row id in this table
    QString selectList_;         // row id, then every column
    int keyColumn_ = -1;         // the column that is the row id (INTEGER PRIMARY KEY), if any
    bool withoutRowId_ = false;  // the key column stands in for the row id the table lacks
    Keyset keys_;
    // keys_ was taken from the table's ends and may still hold ids the file lacks.
    bool presumed_ = false;
    qint64 holesFound_ = 0;
    qint64 dataVersion_ = 0;
    qint64 lastKnown_ = 0;  // every row id up to this one, as far as others committed, is in keys_
    std::unordered_map<qint64, CachedRow> cache_;
    std::unordered_map<int, Page> pages_;
    int nextPage_ = 1;
    int ownPage_ = 0;
    quint64 tick_ = 0;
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
    keys_ = std::move(opened.keys);
    presumed_ = opened.presumed;
    holesFound_ = 0;
    lastKnown_ = keys_.Empty() ? std::numeric_limits<qint64>::min() : keys_.Back();
    dataVersion_ = opened.version;
    DropCache();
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
    const qint64 currentId = recNo >= 0 && recNo < keys_.Size() ? keys_.At(recNo) : 0;
    Adopt(std::move(opened));
    const int current =
        recNo < 0 || keys_.Empty() ? -1 : std::min(keys_.LowerBound(currentId), keys_.Size() - 1);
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
    DropCache();
    keys_.Clear();
    columns_.clear();
    connection_.reset();
}

QString TADOTable::Store::Subject() const {
    if (!connection_) return QStringLiteral("таблица «%1»").arg(tableName);
    return QStringLiteral("таблица «%1» журнала %2").arg(tableName, connection_->FileDescription());
}

void TADOTable::Store::DropCache() {
    cache_.clear();
    pages_.clear();
    ownPage_ = 0;
}

const Row* TADOTable::Store::StoredRow(int row) {
    while (row >= 0 && row < StoredCount()) {
        auto found = cache_.find(keys_.At(row));
        if (found != cache_.end()) {
            auto page = pages_.find(found->second.page);
            if (page != pages_.end()) page->second.used = ++tick_;
            return &found->second.values;
        }
        FetchPage(row);
    }
    return nullptr;
}

QVariant TADOTable::Store::WholeValue(int row, int field) {
    const Row* values = StoredRow(row);
    if (!values || (*values)[field].metaType() != QMetaType::fromType<CutValue>())
        return Impl::WholeValue(row, field);
    StatementRun one(
        *connection_,
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1")
            .arg(QuoteIdentifier(columns_[field].name), Table(), rowId_),
        QStringLiteral("Значение поля «%1» таблицы «%2» не прочитано").arg(columns_[field].name, tableName));
    one->BindInteger(1, keys_.At(row));
    return one.Step() ? one->Value(0) : QVariant();
}

int TADOTable::Store::NewPage() {
    const int id = nextPage_++;
    pages_[id] = Page{{}, ++tick_};
    while (pages_.size() > kMaxPages) {
        auto oldest = std::min_element(pages_.begin(), pages_.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        for (qint64 rowId : oldest->second.ids) {
            auto cached = cache_.find(rowId);
            if (cached != cache_.end() && cached->second.page == oldest->first) cache_.erase(cached);
        }
        if (oldest->first == ownPage_) ownPage_ = 0;
        pages_.erase(oldest);
    }
    return id;
}

void TADOTable::Store::CacheRow(qint64 id, Row values, int page) {
    cache_[id] = CachedRow{std::move(values), page};
    pages_[page].ids.push_back(id);
}

Row TADOTable::Store::ReadRow(StatementRun& run) const {
    Row values(columns_.size());
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) values[c] = ShownColumnValue(*run, c + 1);
    return values;
}

void TADOTable::Store::FetchPage(int row) {
    const int first = row / kPageRows * kPageRows;
    const qint64 low = keys_.At(first);
    // Where the current rows were, by id, in case the keyset is replaced below.
    const auto idAt = [&](int at) { return at >= 0 && at < keys_.Size() ? keys_.At(at) : qint64{0}; };
    const qint64 currentId = idAt(recNo);
    const qint64 beforeId = idAt(recBeforeInsert);
    const qint64 high = keys_.Back();
    // The page's rows are the next ones the file holds, however many ids the keyset has between them.
    std::vector<std::pair<qint64, Row>> fetched;
    {
        StatementRun page(*connection_,
                          QStringLiteral("SELECT %1 FROM %2 WHERE %3 BETWEEN ?1 AND ?2 ORDER BY %3 LIMIT %4")
                              .arg(selectList_, Table(), rowId_)
                              .arg(kPageRows),
                          QStringLiteral("Строки таблицы «%1» не прочитаны").arg(tableName));
        page->BindInteger(1, low);
        page->BindInteger(2, high);
        while (page.Step()) fetched.emplace_back(page->Integer(0), ReadRow(page));
    }

    // What the file holds from `low` up to the last row fetched (up to `high` when it ran out first) is
    // the truth: ids it lacks were deleted elsewhere, or never were; ids it has beyond the keyset were
    // added elsewhere below the highest id known.
    struct Change {
        bool removed;
        int at;
        int count;
    };
    std::vector<Change> changes;
    const int pageId = NewPage();
    int pos = first;
    for (auto& [id, values] : fetched) {
        // The keyset's ids below this row that the file lacks form one span of positions.
        const int match = keys_.LowerBound(id);
        if (match > pos) {
            ForgetRows(pos, match - pos);
            changes.push_back({true, pos, match - pos});
        }
        if (pos == keys_.Size() || keys_.At(pos) != id) {
            keys_.Insert(pos, id);
            changes.push_back({false, pos, 1});
        }
        CacheRow(id, std::move(values), pageId);
        ++pos;
    }
    if (fetched.size() < std::size_t{kPageRows} && pos < keys_.Size()) {
        const int gone = keys_.Size() - pos;
        ForgetRows(pos, gone);
        changes.push_back({true, pos, gone});
    }

    bool reread = false;
    if (presumed_) {
        for (const Change& change : changes)
            if (change.removed) holesFound_ += change.count;
        // A few holes are mended page by page; a table with many is better counted once than shown
        // with a row count that shrinks at every page.
        reread = holesFound_ > kPageRows;
    }
    if (reread) return ReadRealIds(currentId, beforeId);
    // Told only once the keyset is whole again, since listeners may read rows at once.
    for (const Change& change : changes) {
        if (change.removed)
            StoredRowsRemoved(change.at, change.count);
        else
            StoredRowsInserted(change.at, change.count);
    }
}

void TADOTable::Store::ForgetRows(int pos, int count) {
    const qint64 low = keys_.At(pos);
    const qint64 high = keys_.At(pos + count - 1);
    if (static_cast<quint64>(high - low) < cache_.size()) {
        for (int i = 0; i < count; ++i) cache_.erase(keys_.At(pos + i));
    } else {
        for (auto it = cache_.begin(); it != cache_.end();)
            it = it->first >= low && it->first <= high ? cache_.erase(it) : std::next(it);
    }
    keys_.EraseRange(pos, count);
}

void TADOTable::Store::ReadRealIds(qint64 currentId, qint64 beforeId) {
    keys_ = ReadAllIds(*connection_, rowId_, Table(),
                       QStringLiteral("Строки таблицы «%1» не прочитаны").arg(tableName));
    presumed_ = false;
    const auto place = [&](int old, qint64 id) {
        return old < 0 || keys_.Empty() ? -1 : std::min(keys_.LowerBound(id), keys_.Size() - 1);
    };
    const bool inserting = state == TDataSetState::dsInsert;
    StoredRowsReplaced(inserting ? keys_.Size() : place(recNo, currentId), place(recBeforeInsert, beforeId));
}

void TADOTable::Store::RereadRow(qint64 id) {
    if (ownPage_ == 0 || !pages_.count(ownPage_) || pages_[ownPage_].ids.size() >= std::size_t{kPageRows})
        ownPage_ = NewPage();
    cache_.erase(id);
    StatementRun one(*connection_,
                     QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1").arg(selectList_, Table(), rowId_),
                     QStringLiteral("Строка таблицы «%1» не прочитана").arg(tableName));
    one->BindInteger(1, id);
    if (one.Step()) CacheRow(id, ReadRow(one), ownPage_);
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
    connection_->Write(action, [&] {
        {
            StatementRun insert(*connection_, sql, action);
            for (int i = 0; i < static_cast<int>(bound.size()); ++i) insert->Bind(i + 1, values[bound[i]]);
            // A trigger of the journal may drop the row (RAISE(IGNORE)) or delete it at once: then the
            // recording is no success and nothing of it stays.
            if (!insert.Step())
                throw EDatabaseError(
                    QStringLiteral("%1: журнал %2 не принял её, запись отменил триггер таблицы. %3")
                        .arg(action, connection_->FileDescription(), CurrentFileAdvice().checkTables));
            id = insert->Integer(0);
        }
        StatementRun stored(*connection_,
                            QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?1").arg(Table(), rowId_), action);
        stored->BindInteger(1, id);
        if (!stored.Step())
            throw EDatabaseError(
                QStringLiteral("%1: после записи её нет в журнале %2, её удалил триггер таблицы; "
                               "ничего не записано. %3")
                    .arg(action, connection_->FileDescription(), CurrentFileAdvice().checkTables));
    });
    const int row = keys_.LowerBound(id);
    const bool added = !keys_.Contains(id);
    if (added) keys_.Insert(row, id);
    RereadRow(id);
    return {row, added};
}

void TADOTable::Store::RequireUnchanged(qint64 id, const Row& seen, const QString& action) {
    StatementRun one(*connection_,
                     QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1").arg(selectList_, Table(), rowId_),
                     action);
    one->BindInteger(1, id);
    if (!one.Step())
        throw ERowChanged(QStringLiteral("%1: строки больше нет в журнале %2, её удалила другая программа.")
                              .arg(action, connection_->FileDescription()));
    const Row stored = ReadRow(one);
    for (std::size_t c = 0; c < stored.size(); ++c)
        if (c >= seen.size() || !SameStoredValue(stored[c], seen[c]))
            throw ERowChanged(
                QStringLiteral("%1: её изменила другая программа после того, как строка была "
                               "прочитана. Таблица показывает строку такой, какая она в журнале "
                               "%2 сейчас; если нужно, повторите действие.")
                    .arg(action, connection_->FileDescription()));
}

void TADOTable::Store::ShowStoredNow(int row, qint64 id) {
    RereadRow(id);
    if (cache_.count(id)) {
        emit ds->recordChanged(row);
        return;
    }
    keys_.Erase(row);
    StoredRowsRemoved(row, 1);
}

int TADOTable::Store::UpdateStored(int row, const Row& seen, const Row& values,
                                   const std::vector<bool>& assigned) {
    const qint64 id = keys_.At(row);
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
        RereadRow(id);
        return row;
    }
    // The key column is the row id: the row moves to its new place in the keyset.
    keys_.Erase(row);
    cache_.erase(id);
    const int moved = keys_.LowerBound(newId);
    if (!keys_.Contains(newId)) keys_.Insert(moved, newId);
    RereadRow(newId);
    return moved;
}

void TADOTable::Store::DeleteStored(int row, const Row& seen) {
    const qint64 id = keys_.At(row);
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
    keys_.Erase(row);
    cache_.erase(id);
}

void TADOTable::Store::RefreshStore() {
    if (ReconnectIfReplaced()) return;
    const qint64 version = connection_->DataVersion();
    if (version == dataVersion_) {
        // Nobody else committed since the last look: every id up to our highest is known.
        if (!keys_.Empty()) lastKnown_ = std::max(lastKnown_, keys_.Back());
        return;
    }
    RequireShape(QStringLiteral("Таблица «%1» не перечитана").arg(tableName));
    // Rows deleted elsewhere drop out as their pages are read again.
    DropCache();
    // Rows committed elsewhere lie above the last id known then; our own posts since then are
    // among them already and are skipped.
    std::vector<qint64> found;
    {
        StatementRun added(*connection_,
                           QStringLiteral("SELECT %1 FROM %2 WHERE %1 > ?1 ORDER BY %1").arg(rowId_, Table()),
                           QStringLiteral("Таблица «%1» не перечитана").arg(tableName));
        added->BindInteger(1, lastKnown_);
        while (added.Step()) found.push_back(added->Integer(0));
    }
    std::vector<std::pair<int, int>> runs;  // first position, count
    for (qint64 id : found) {
        if (keys_.Contains(id)) continue;
        const int pos = keys_.LowerBound(id);
        keys_.Insert(pos, id);
        if (!runs.empty() && runs.back().first + runs.back().second == pos)
            ++runs.back().second;
        else
            runs.emplace_back(pos, 1);
    }
    if (!keys_.Empty()) lastKnown_ = std::max(lastKnown_, keys_.Back());
    // Taken as seen only now: a read that failed (the journal locked meanwhile) is tried again by the
    // next refresh instead of leaving the other program's rows out for good.
    dataVersion_ = version;
    for (const auto& [first, count] : runs) StoredRowsInserted(first, count);
    emit ds->dataSetChanged();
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
