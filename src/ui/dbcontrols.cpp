/*
 * Ties a grid and a row of navigation buttons to a data set reached through a data source. A link
 * object tracks which data set stands behind the source and calls its owner back on each switch,
 * whereupon the owner reconnects its signals and refreshes itself. The grid model keeps its own
 * row, column and current-row numbers, updated from the data set's signals, and reads cell texts
 * on demand. Position runs both ways between view and data set, and a flag in the grid keeps one
 * direction from setting off the other. Keyboard actions, cell writes, row moves and button clicks
 * run inside Application->Guard.
 */
#include "dbcontrols.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <QEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QLineEdit>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QToolButton>
#include <exception>

#include "rtl/dialogs.h"
#include "ui/application.h"

// ---- TDataLink

TDataLink::TDataLink(QObject* owner, std::function<void()> dataSetReplaced)
    : owner_(owner), replaced_(std::move(dataSetReplaced)) {}

// The lambdas behind these connections capture the link, but their context object is the owner.
// When the link is a member of its owner, it dies before the owner's QObject base does, so without
// these two calls a late signal would run Follow on a dead link.
TDataLink::~TDataLink() {
    QObject::disconnect(sourceReplaced_);
    QObject::disconnect(sourceDestroyed_);
}

void TDataLink::SetDataSource(TDataSource* source) {
    // Setting the same source again does nothing: no callback, and so no grid reset.
    if (source == source_) return;
    QObject::disconnect(sourceReplaced_);
    QObject::disconnect(sourceDestroyed_);
    source_ = source;
    if (source) {
        sourceReplaced_ =
            QObject::connect(source, &TDataSource::dataSetReplaced, owner_, [this] { Follow(); });
        // Qt clears QPointers before it emits destroyed, so by the time Follow runs source_ is
        // already null and the link ends up with no data set.
        sourceDestroyed_ = QObject::connect(source, &QObject::destroyed, owner_, [this] { Follow(); });
    }
    // Called by hand because a newly set source need not emit anything; this also covers a null
    // source, which takes the owner off its old data set.
    Follow();
}

// Drops the old data set's connections, stores the new one, then tells the owner. The callback
// must come last, since owners ask DataSet() from inside it.
void TDataLink::Follow() {
    TDataSet* next = source_ ? source_->DataSet() : nullptr;
    // Removes every connection from the old data set to the owner, whichever slot it leads to.
    // Owners therefore connect afresh in their callback without keeping handles, and following the
    // same data set twice doesn't double their slots. A data set already destroyed reads as null
    // here and needs no disconnecting.
    if (dataSet_) QObject::disconnect(dataSet_, nullptr, owner_, nullptr);
    dataSet_ = next;
    replaced_();
}

// ---- TDBGridModel

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent), link_(this, [this] {
          // Signals first, then the reset, so the counts are taken with the model already
          // listening.
          Connect();
          Rebuild();
      }) {}

// Relies on the link having cut the previous connections; calling it on its own a second time
// would make each slot run twice per signal.
void TDBGridModel::Connect() {
    TDataSet* ds = DataSet();
    if (!ds) return;
    // A grid that is not told otherwise shows its rows anew.
    connect(ds, &TDataSet::activeChanged, this, &TDBGridModel::Rebuild);
    connect(ds, &TDataSet::dataSetChanged, this, &TDBGridModel::Rebuild);
    connect(ds, &TDataSet::rowsInserted, this, &TDBGridModel::RowsInserted);
    connect(ds, &TDataSet::rowsRemoved, this, &TDBGridModel::RowsRemoved);
    connect(ds, &TDataSet::recordChanged, this, &TDBGridModel::RecordChanged);
    connect(ds, &TDataSet::currentChanged, this, &TDBGridModel::CurrentChanged);
    connect(ds, &TDataSet::stateChanged, this, &TDBGridModel::MarkChanged);
}

// True while data() is in the middle of reading a cell, when the view must not be told of changes
// because it is still waiting for that cell's value. The change itself is dropped and a full
// Rebuild is queued instead; three signals during one read still queue only one.
bool TDBGridModel::Deferred() {
    if (!reading_) return false;
    if (!rebuildQueued_) {
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, &TDBGridModel::Rebuild, Qt::QueuedConnection);
    }
    return true;
}

// Takes all counts anew between beginResetModel and endResetModel, so the view never sees new rows
// with old columns. An inactive or absent data set gives 0 rows, 0 columns and mark -1. The two
// signals follow the reset because the grid's handlers query the model for the new layout.
void TDBGridModel::Rebuild() {
    if (Deferred()) return;
    rebuildQueued_ = false;
    TDataSet* ds = DataSet();
    const bool active = ds && ds->Active();
    beginResetModel();
    rows_ = active ? ds->RecordCount() : 0;
    columns_ = active ? ds->FieldCount() : 0;
    markRow_ = active ? ds->RecNo() : -1;
    // A reset gives cell reading another chance after a failure had blanked the cells.
    readFailed_ = false;
    endResetModel();
    emit layoutRebuilt();
    emit currentRowChanged(markRow_);
}

void TDBGridModel::RowsInserted(int first, int count) {
    if (Deferred()) return;
    TDataSet* ds = DataSet();
    // The piecewise path is taken only if it lands on the data set's own count. With 10 rows known
    // and 2 inserted, a RecordCount of 12 is told as an insertion, while 13 means the model has
    // fallen out of step and everything is read anew. first may equal rows_, which is an append.
    if (count <= 0 || first < 0 || first > rows_ || rows_ + count != ds->RecordCount()) return Rebuild();
    beginInsertRows({}, first, first + count - 1);
    rows_ += count;
    endInsertRows();
}

void TDBGridModel::RowsRemoved(int first, int count) {
    if (Deferred()) return;
    TDataSet* ds = DataSet();
    // The same check as for insertion, with the removed range having to lie wholly within the
    // known rows.
    if (count <= 0 || first < 0 || first + count > rows_ || rows_ - count != ds->RecordCount())
        return Rebuild();
    beginRemoveRows({}, first, first + count - 1);
    rows_ -= count;
    endRemoveRows();
    // Removing rows 3 and 4 of 5 leaves 3 rows, so a mark on row 4 would point past the end; it
    // becomes -1 until the data set reports its position.
    if (markRow_ >= rows_) markRow_ = -1;
}

void TDBGridModel::RecordChanged(int row) {
    if (Deferred()) return;
    // Without columns there is no last cell, and columns_ - 1 would ask for column -1.
    if (row < 0 || row >= rows_ || columns_ == 0) return;
    emit dataChanged(index(row, 0), index(row, columns_ - 1));
}

// Updates the mark before announcing it, as listeners get the row from markRow_.
void TDBGridModel::CurrentChanged() {
    if (Deferred()) return;
    MarkChanged();
    emit currentRowChanged(markRow_);
}

// Also serves state changes, where the row stays but its glyph differs. The data set may already
// stand on a row the model hasn't been told of; that row counts as no mark.
void TDBGridModel::MarkChanged() {
    if (Deferred()) return;
    TDataSet* ds = DataSet();
    const int old = markRow_;
    markRow_ = ds && ds->Active() ? ds->RecNo() : -1;
    if (markRow_ >= rows_) markRow_ = -1;
    // The old row loses its glyph and the new one gains it. Either may be -1 or out of range after
    // a removal, hence the test on each.
    for (int row : {old, markRow_})
        if (row >= 0 && row < rows_) emit headerDataChanged(Qt::Vertical, row, row);
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so any valid parent gets 0.
    return parent.isValid() ? 0 : rows_;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

// Reads one cell from the data set with reading_ raised, so signals fired by that read are
// deferred. After one failure it returns blanks without touching the data set until the next
// Rebuild, which keeps a single repaint from raising an error per cell.
QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
    TDataSet* ds = DataSet();
    if (!ds || readFailed_ || !index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return {};
    // Must be lowered on both ways out; left raised, it would make the model defer every later
    // change.
    reading_ = true;
    try {
        QString text =
            index.row() < ds->RecordCount() ? ds->DisplayText(index.row(), index.column()) : QString();
        reading_ = false;
        return text;
    } catch (...) {
        reading_ = false;
        readFailed_ = true;
        // Not shown from inside painting: the box would repaint the grid and read again.
        QMetaObject::invokeMethod(
            const_cast<TDBGridModel*>(this),
            [error = std::current_exception()] {
                // Rethrown inside Guard so that the stored exception is handled like one thrown by
                // a user action.
                Application->Guard([error] { std::rethrow_exception(error); });
            },
            Qt::QueuedConnection);
        return {};
    }
}

// Gives an empty text for an inactive data set. The grid also measures the browse mark to size its
// row header.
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
        // Checked against the model's own column count, which can differ from the data set's until
        // the next rebuild.
        const TField* field = section < columns_ ? ds->Fields(section) : nullptr;
        return field ? field->FieldName() : QString();
    }
    return section == markRow_ ? IndicatorMark(ds->State()) : QString();
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    TDataSet* ds = DataSet();
    if (index.isValid() && ds && ds->Active() && ds->CanModify()) flags |= Qt::ItemIsEditable;
    return flags;
}

// Writes one cell by first bringing the data set to its row, since fields act on the current
// record. Returns false when the move was refused, the field is missing or the write failed, so
// true means the text is in the field or was there already.
bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TDataSet* ds = DataSet();
    if (role != Qt::EditRole || !ds || !index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return false;
    const int row = index.row();
    const QString text = value.toString();
    // An editor closed unchanged leaves the row alone, so nothing is posted for it.
    if (row == ds->RecNo() && text == ds->DisplayText(row, index.column())) return true;
    bool written = false;
    Application->Guard([&] {
        if (ds->RecNo() != row) ds->SetRecNo(row);
        // The move can leave the data set on another row without throwing; writing then would
        // change the wrong record.
        if (ds->RecNo() != row) return;
        TField* field = ds->Fields(index.column());
        if (!field) return;
        field->SetAsString(text);
        // Reached only after SetAsString has returned, so an exception from it leaves this false.
        written = true;
    });
    return written;
}

// ---- TDBGrid

namespace {

// Deleting asks first, from the navigator and from the grid's keyboard alike.
// Cells take texts of any length, as the entry boxes do; Qt's editor would cut them at 32 767.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only line edits have a length limit to lift; any other editor the base delegate creates
        // passes unchanged.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setMaxLength(std::numeric_limits<int>::max());
        return editor;
    }
};

// Anything but Ok leaves the row alone. Both callers run this inside Guard, so a failing Delete is
// dealt with there.
void DeleteAfterAsking(TDataSet* ds) {
    const DialogRequest ask{Application->Title(), QStringLiteral("Удалить запись?"), DialogIcon::Question,
                            DialogButtons::OkCancel};
    if (Dialogs().Show(ask) == DialogResult::Ok) ds->Delete();
}

}  // namespace

// The model is a child of the grid and goes with it.
TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(new TDBGridModel(this)) {
    setModel(model_);
    setItemDelegate(new CellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    // A uniform row height keeps a model reset free of work per row, however many rows there are.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    ApplyFont();
    connect(model_, &TDBGridModel::layoutRebuilt, this, [this] { FitColumns(false); });
    // Values that reach the first screen later (a table that started empty) widen their columns.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
        if (topLeft.row() < kFitSampleRows) FitColumns(true);
    });
    connect(model_, &TDBGridModel::currentRowChanged, this, &TDBGrid::ShowCurrentRow);
    // Must come after setModel, which gives the view a new selection model. This is the
    // view-to-data-set direction; the connection above it is the opposite one.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ViewRowChanged(current); });
}

void TDBGrid::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // Row height and header width depend on the font, and so do the measured texts, so both
        // are worked out again.
        ApplyFont();
        FitColumns(false);
    }
}

// The classic grid's keys: Esc drops the row being edited or inserted, Ins inserts, Ctrl+Del
// deletes after asking, Down on the last row appends. An open cell editor takes its keys first.
void TDBGrid::keyPressEvent(QKeyEvent* e) {
    TDataSet* ds = model_->DataSet();
    if (ds && ds->Active() && ds->CanModify()) {
        // While a row is edited, Down is left to the view, whose move reaches the data set through
        // ViewRowChanged. Otherwise Down on the last row appends, and a RecNo of -1 with 0 records
        // passes the same test, as 0 - 1 is -1.
        const bool editing = ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
        std::function<void()> action;
        if (e->key() == Qt::Key_Escape && editing)
            action = [ds] { ds->Cancel(); };
        else if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier)
            action = [ds] { ds->Insert(); };
        else if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::ControlModifier)
            action = [ds] { DeleteAfterAsking(ds); };
        else if (e->key() == Qt::Key_Down && e->modifiers() == Qt::NoModifier && !editing &&
                 ds->RecNo() == ds->RecordCount() - 1)
            action = [ds] { ds->Append(); };
        // The branches only choose the action; it runs here, in one place, under Guard. An
        // accepted key doesn't go on to the view.
        if (action) {
            Application->Guard(action);
            e->accept();
            return;
        }
    }
    // Keys without an action, and all keys on a data set that is closed or can't be modified, keep
    // the table view's own meaning.
    QTableView::keyPressEvent(e);
}

void TDBGrid::ApplyFont() {
    const int rowHeight = fontMetrics().height() + 4;
    // The header allows no section smaller than its minimum; lowering it to 1 lets a small font
    // have the row height computed above.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setFixedWidth(
        fontMetrics().horizontalAdvance(TDBGridModel::IndicatorMark(TDataSetState::dsBrowse)) + 8);
}

// Each column as wide as its title and the values of the first screen of rows (the rows a grid
// reads anyway), within bounds, so names are readable without reading the whole table.
void TDBGrid::FitColumns(bool growOnly) {
    constexpr int kSampleRows = kFitSampleRows;
    constexpr int kMinWidth = 64;
    constexpr int kMaxWidth = 240;
    const QFontMetrics titleMetrics = horizontalHeader()->fontMetrics();
    const QFontMetrics cellMetrics = fontMetrics();
    // The model may hold fewer rows than the sample, or none, and then titles alone decide the
    // widths.
    const int rows = std::min(model_->rowCount(), kSampleRows);
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString title = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // Padding is 16 for a title and 12 for a value. A 30 pixel title and an 80 pixel value
        // give max(46, 92) = 92; a total of 40 is raised to 64 and one of 500 cut to 240. With
        // growOnly, a column the user has dragged to 300 keeps its width, as no result exceeds
        // 240.
        int width = titleMetrics.horizontalAdvance(title) + 16;
        for (int row = 0; row < rows; ++row)
            width = std::max(width,
                             cellMetrics.horizontalAdvance(model_->index(row, column).data().toString()) + 12);
        width = std::clamp(width, kMinWidth, kMaxWidth);
        if (!growOnly || width > horizontalHeader()->sectionSize(column))
            horizontalHeader()->resizeSection(column, width);
    }
}

// Brings the view to the data set's row without letting that move travel back. following_ is up
// for the whole body because the selection model signals the change synchronously, and
// ViewRowChanged would otherwise answer it with SetRecNo.
void TDBGrid::ShowCurrentRow(int row) {
    following_ = true;
    if (row < 0 || row >= model_->rowCount()) {
        // Without a row there must be no current cell either, or the view would show a position
        // the data set doesn't have.
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    } else {
        // The user's column is kept where possible: no current cell (-1) becomes column 0, and
        // column 5 in a table of 4 columns becomes 3.
        const int column = std::max(0, currentIndex().column());
        const QModelIndex target = model_->index(row, std::min(column, model_->columnCount() - 1));
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        scrollTo(target);
    }
    following_ = false;
}

void TDBGrid::ViewRowChanged(const QModelIndex& current) {
    TDataSet* ds = model_->DataSet();
    // Skips moves that ShowCurrentRow makes and moves within the same row, so stepping sideways
    // through cells doesn't ask the data set to move.
    if (following_ || !current.isValid() || !ds || !ds->Active() || current.row() == ds->RecNo()) return;
    Application->Guard([&] { ds->SetRecNo(current.row()); });
    // A refused post keeps the data set on its row; the view goes back there.
    if (ds->Active() && ds->RecNo() != current.row()) ShowCurrentRow(ds->RecNo());
}

// ---- TDBNavigator

namespace {

struct ButtonLook {
    const char* glyph;
    const char* hint;
};

// Indexed by the button's number, which is also cast to TNavigateBtn for its click. The order here
// must follow that enum: entry 6 is ▲ and nbEdit is 6. Reordering one alone would put a glyph on a
// button that does something else.
const std::array<ButtonLook, TDBNavigator::kButtonCount> kLooks{{
    {"|◀", "Первая запись"},
    {"◀", "Предыдущая запись"},
    {"▶", "Следующая запись"},
    {"▶|", "Последняя запись"},
    {"+", "Вставить запись"},
    {"−", "Удалить запись"},
    {"▲", "Изменить запись"},
    {"✓", "Сохранить изменения"},
    {"✗", "Отменить изменения"},
    {"↻", "Обновить данные"},
}};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), link_(this, [this] {
          Connect();
          UpdateButtons();
      }) {
    // The buttons must all exist before UpdateButtons runs below. The link's callback uses them
    // too, but it first fires when a data source is set.
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(kLooks[i].glyph));
        button->setToolTip(QString::fromUtf8(kLooks[i].hint));
        button->setAccessibleName(QString::fromUtf8(kLooks[i].hint));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        const auto kind = static_cast<TNavigateBtn>(i);
        connect(button, &QToolButton::clicked, this, [this, kind] { Click(kind); });
        buttons_[i] = button;
    }
    UpdateButtons();
}

// Every signal leads to the same full recomputation, so the order in which they arrive doesn't
// matter.
void TDBNavigator::Connect() {
    TDataSet* ds = link_.DataSet();
    if (!ds) return;
    connect(ds, &TDataSet::activeChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::dataSetChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::stateChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::currentChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::recordChanged, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::rowsInserted, this, &TDBNavigator::UpdateButtons);
    connect(ds, &TDataSet::rowsRemoved, this, &TDBNavigator::UpdateButtons);
}

void TDBNavigator::UpdateButtons() {
    TDataSet* ds = link_.DataSet();
    // Each later flag starts from this one, so nothing is asked of a null or closed data set.
    const bool active = ds && ds->Active();
    const bool canModify = active && ds->CanModify();
    const bool editing =
        active && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
    const bool rows = active && ds->RecordCount() > 0;
    // On the first of 3 rows, with Bof true and Eof false, first and prior go grey while next,
    // last and delete stay enabled.
    const bool up = rows && !ds->Bof();
    const bool down = rows && !ds->Eof();
    auto set = [this](TNavigateBtn b, bool enabled) { buttons_[static_cast<int>(b)]->setEnabled(enabled); };
    set(TNavigateBtn::nbFirst, up);
    set(TNavigateBtn::nbPrior, up);
    set(TNavigateBtn::nbNext, down);
    set(TNavigateBtn::nbLast, down);
    set(TNavigateBtn::nbInsert, canModify);
    set(TNavigateBtn::nbDelete, canModify && rows && !(ds->Bof() && ds->Eof()));
    set(TNavigateBtn::nbEdit, canModify && !editing);
    set(TNavigateBtn::nbPost, canModify && editing);
    set(TNavigateBtn::nbCancel, canModify && editing);
    // A table whose opening failed (journal locked or missing) opens at ↻.
    const auto* table = qobject_cast<const TADOTable*>(ds);
    set(TNavigateBtn::nbRefresh, active || (table && table->OpenFailed()));
}

// Looks the data set up at the time of the click and does nothing if it has gone. Which buttons
// make sense is settled by UpdateButtons; the state isn't tested again here.
void TDBNavigator::Click(TNavigateBtn button) {
    Application->Guard([this, button] {
        TDataSet* ds = link_.DataSet();
        if (!ds) return;
        switch (button) {
            case TNavigateBtn::nbFirst:
                return ds->First();
            case TNavigateBtn::nbPrior:
                return ds->Prior();
            case TNavigateBtn::nbNext:
                return ds->Next();
            case TNavigateBtn::nbLast:
                return ds->Last();
            case TNavigateBtn::nbInsert:
                return ds->Insert();
            case TNavigateBtn::nbDelete:
                return DeleteAfterAsking(ds);
            case TNavigateBtn::nbEdit:
                return ds->Edit();
            case TNavigateBtn::nbPost:
                return ds->Post();
            case TNavigateBtn::nbCancel:
                return ds->Cancel();
            case TNavigateBtn::nbRefresh:
                // A table that failed to open takes this way, so ↻ tries the opening again instead
                // of refreshing.
                if (auto* table = qobject_cast<TADOTable*>(ds); table && table->OpenFailed()) return table->Open();
                return ds->Refresh();
        }
    });
}

void TDBNavigator::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    for (int i = 0; i < kButtonCount; ++i) {
        // Both edges come from the full width, so rounding doesn't add up and neighbours share an
        // edge. At width 105 the first button spans 0 to 10, the second 10 to 21, and the last
        // ends at exactly 105.
        const int left = width() * i / kButtonCount;
        const int right = width() * (i + 1) / kButtonCount;
        buttons_[i]->setGeometry(left, 0, right - left, height());
    }
}
