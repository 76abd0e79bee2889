/*
 * Answers Qt's views from the data set: cell texts are read from it on demand, and just the counts
 * and the current row are kept here. The view is told of rows_ rows, which may be fewer than the
 * total_ records, and Reveal raises that number as the view scrolls or the current row jumps. The
 * data set's signals arrive through Connect and become row insertions, removals and moves, or a
 * full Rebuild when the counts no longer agree. Edits go the other way, through setData, submit
 * and revert, to the data set's current row.
 */
#include "ui/dbgridmodel.h"

#include "data/dataset.h"
#include "data/field.h"
#include "rtl/formatsettings.h"
#include "ui/application.h"
#include "ui/dbactions.h"

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent), link_(this, [this] {
          Connect();
          Rebuild();
      }) {}

TDBGridModel::~TDBGridModel() = default;

void TDBGridModel::Connect() {
    TDataSet* ds = DataSet();
    if (!ds) return;
    // A grid that is not told otherwise shows its rows anew.
    connect(ds, &TDataSet::activeChanged, this, &TDBGridModel::Rebuild);
    connect(ds, &TDataSet::dataSetChanged, this, &TDBGridModel::Rebuild);
    connect(ds, &TDataSet::rowsInserted, this, &TDBGridModel::RowsInserted);
    connect(ds, &TDataSet::rowsRemoved, this, &TDBGridModel::RowsRemoved);
    connect(ds, &TDataSet::rowMoved, this, &TDBGridModel::RowMoved);
    connect(ds, &TDataSet::recordChanged, this, &TDBGridModel::RecordChanged);
    connect(ds, &TDataSet::currentChanged, this, &TDBGridModel::CurrentChanged);
    // Qt calls slots in the order they were connected, so the mark is up to date before listeners
    // of the model's own stateChanged run.
    connect(ds, &TDataSet::stateChanged, this, &TDBGridModel::MarkChanged);
    connect(ds, &TDataSet::stateChanged, this, &TDBGridModel::stateChanged);
    connect(ds, &TDataSet::postEnded, this, &TDBGridModel::postEnded);
    connect(ds, &TDataSet::typedTextRefused, this, &TDBGridModel::typedTextRefused);
}

// After a failed read data() leaves the cells blank; the next event from the data set lifts that
// and has the shown cells read again. The flag falls before the signal, or a view reading at once
// would still get blanks.
void TDBGridModel::RetryReads() {
    if (!readFailed_) return;
    readFailed_ = false;
    if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
}

void TDBGridModel::Rebuild() {
    TDataSet* ds = DataSet();
    const bool active = ds && ds->Active();
    changing_ = true;
    beginResetModel();
    total_ = active ? ds->RecordCount() : 0;
    markRow_ = active ? ds->RecNo() : -1;
    // The current row must be among the rows shown: with 1000 records and row 700 current, at
    // least 701 are told at once.
    rows_ = std::min(total_, std::max(kFetchRows, markRow_ + 1));
    columns_ = active ? ds->FieldCount() : 0;
    readFailed_ = false;
    endResetModel();
    changing_ = false;
    emit layoutRebuilt();
    emit currentRowChanged(markRow_);
}

void TDBGridModel::RowsInserted(int first, int count) {
    TDataSet* ds = DataSet();
    // The data set has already made the change, so the old total plus count must match its record
    // count; otherwise the row numbers cannot be relied on. Inserting at total_ is valid: it
    // appends.
    if (count <= 0 || first < 0 || first > total_ || total_ + count != ds->RecordCount()) return Rebuild();
    // Taken before total_ grows. With 300 of 500 rows shown, a row inserted at 300 waits for a
    // fetch; with 500 of 500, one appended at 500 is shown at once.
    const bool allShown = rows_ == total_;
    total_ += count;
    // Rows past those the view has are told when it fetches them.
    if (first > rows_ || (first == rows_ && !allShown)) return;
    changing_ = true;
    beginInsertRows({}, first, first + count - 1);
    rows_ += count;
    endInsertRows();
    changing_ = false;
    RetryReads();
}

void TDBGridModel::RowsRemoved(int first, int count) {
    TDataSet* ds = DataSet();
    if (count <= 0 || first < 0 || first + count > total_ || total_ - count != ds->RecordCount())
        return Rebuild();
    total_ -= count;
    // The part of the removed range that the view has: with 100 rows shown, removing 10 from row
    // 95 gives 5, and removing from row 120 gives a negative number, so the view is told nothing.
    const int shown = std::min(first + count, rows_) - first;
    if (shown > 0) {
        changing_ = true;
        beginRemoveRows({}, first, first + shown - 1);
        rows_ -= shown;
        endRemoveRows();
        changing_ = false;
    }
    if (markRow_ >= rows_) markRow_ = -1;
    RetryReads();
}

void TDBGridModel::RowMoved(int from, int to) {
    if (from < 0 || from >= total_ || to < 0 || to >= total_ || total_ != DataSet()->RecordCount())
        return Rebuild();
    if (from == to) return RecordChanged(to);
    if (from >= rows_ && to >= rows_) return;
    // A move across the edge of the shown rows has one end the view doesn't know, so it cannot be
    // told as a move.
    if (from >= rows_ || to >= rows_) return Rebuild();
    changing_ = true;
    // Qt wants the row before which the moved one lands, counted before the move: 2 to 5 passes 6,
    // while 5 to 2 passes 2.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    endMoveRows();
    changing_ = false;
    RetryReads();
}

void TDBGridModel::RecordChanged(int row) {
    RetryReads();
    if (row < 0 || row >= rows_ || columns_ == 0) return;
    emit dataChanged(index(row, 0), index(row, columns_ - 1));
}

void TDBGridModel::CurrentChanged() {
    RetryReads();
    MarkChanged();
    // Comes after MarkChanged, so the row it names is already revealed, or is -1 when there is
    // none to show.
    emit currentRowChanged(markRow_);
}

void TDBGridModel::MarkChanged() {
    TDataSet* ds = DataSet();
    const int old = markRow_;
    markRow_ = ds && ds->Active() ? ds->RecNo() : -1;
    // The current row is always among the rows the view has: a jump far down fetches up to it.
    if (markRow_ >= rows_ && markRow_ < total_) Reveal(markRow_ + 1 - rows_);
    // A row the data set counts but this model has not yet been told of gets no mark for now.
    if (markRow_ >= rows_) markRow_ = -1;
    // The old row loses its mark and the new one gains it. On a mere state change both are the
    // same row, whose mark is redrawn.
    for (int row : {old, markRow_})
        if (row >= 0 && row < rows_) emit headerDataChanged(Qt::Vertical, row, row);
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

bool TDBGridModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && rows_ < total_;
}

void TDBGridModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) Reveal(kFetchRows);
}

void TDBGridModel::FetchAll() {
    Reveal(total_ - rows_);
}

void TDBGridModel::Reveal(int count) {
    // Callers may ask for more than is left; at the end, or with everything shown, nothing is
    // told.
    count = std::min(count, total_ - rows_);
    if (count <= 0) return;
    changing_ = true;
    beginInsertRows({}, rows_, rows_ + count - 1);
    rows_ += count;
    endInsertRows();
    changing_ = false;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::TextAlignmentRole) return Alignment(index.column());
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
    TDataSet* ds = DataSet();
    // One failed read blanks every cell until RetryReads, so a single repaint doesn't raise an
    // error for each cell.
    if (!ds || readFailed_ || !index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return {};
    try {
        // The data set may have dropped rows that the view has not yet been told of.
        if (index.row() >= ds->RecordCount()) return QString();
        return ds->ViewText(index.row(), index.column(), role == Qt::EditRole);
    } catch (...) {
        readFailed_ = true;
        // Not shown from inside painting: the box would repaint the grid and read again.
        QMetaObject::invokeMethod(
            const_cast<TDBGridModel*>(this),
            [error = std::current_exception()] {
                // The captured pointer keeps the exception alive after the catch block ends, and
                // it is thrown again here, inside Guard.
                Application->Guard([error] { std::rethrow_exception(error); });
            },
            Qt::QueuedConnection);
        return {};
    }
}

QVariant TDBGridModel::Alignment(int column) const {
    TDataSet* ds = DataSet();
    const TField* field = ds && ds->Active() && column < columns_ ? ds->Fields(column) : nullptr;
    if (!field) return {};
    // Numbers line up by their last digit, as in a desktop data grid; texts and dates stay left.
    const bool number =
        field->DataType() == TFieldType::ftInteger || field->DataType() == TFieldType::ftDecimal;
    return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
}

QString TDBGridModel::IndicatorMark(TDataSetState state) {
    switch (state) {
        case TDataSetState::dsBrowse:
            return QStringLiteral("▶");
        case TDataSetState::dsEdit:
            return QStringLiteral("I");
        case TDataSetState::dsInsert:
            return QStringLiteral("*");
        case TDataSetState::dsInactive:
            break;
    }
    return {};
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return {};
    if (orientation == Qt::Horizontal) {
        const TField* field = section < columns_ ? ds->Fields(section) : nullptr;
        return field ? field->FieldName() : QString();
    }
    // An empty text rather than the base class's row numbers, so the vertical header serves as the
    // indicator column.
    return section == markRow_ ? IndicatorMark(ds->State()) : QString();
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    TDataSet* ds = DataSet();
    if (index.isValid() && ds && ds->Active() && ds->CanModify()) flags |= Qt::ItemIsEditable;
    return flags;
}

// Takes text for the data set's current row alone, so an editor left on another row cannot write
// into the wrong record. The flags mark cells of every row editable, which makes this check
// necessary.
bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TDataSet* ds = DataSet();
    if (role != Qt::EditRole || !ds || !ds->Active() || !ds->CanModify() || !index.isValid() ||
        index.row() != ds->RecNo())
        return false;
    TField* field = ds->Fields(index.column());
    return field && Attempt([&] { field->SetTypedText(value.toString()); });
}

// With no edit under way there is nothing to hand over, which counts as success.
bool TDBGridModel::submit() {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || !Editing(ds)) return true;
    return Attempt([ds] { ds->UpdateRecord(); });
}

// Cancels the edit of the whole row, not of one cell; outside an edit it does nothing.
void TDBGridModel::revert() {
    TDataSet* ds = DataSet();
    if (ds && ds->Active() && Editing(ds)) Attempt([ds] { ds->Cancel(); });
}
