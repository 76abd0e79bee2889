#include "ui/dbgrid.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <exception>

#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "rtl/dates.h"
#include "rtl/dialogs.h"
#include "rtl/formatsettings.h"
#include "ui/application.h"
#include "ui/dbactions.h"
#include "ui/dbgridcelldelegate.h"
#include "ui/dbgridmodel.h"
#include "ui/dbgridparts.h"

void TDBGrid::verticalScrollbarValueChanged(int value) {
    // The slider dragged to the bottom means the last row, as on a grid told of every row: the rest
    // is fetched and the slider stays at the bottom of the whole table. Arrows, pages and the wheel
    // fetch a piece at a time.
    QScrollBar* bar = verticalScrollBar();
    if (bar->isSliderDown() && value == bar->maximum() && model_->canFetchMore({})) {
        model_->FetchAll();
        // The new rows reach the bar's range when the view lays them out.
        executeDelayedItemsLayout();
        updateGeometries();
        bar->setValue(bar->maximum());
        return;
    }
    QTableView::verticalScrollbarValueChanged(value);
}

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(new TDBGridModel(this)) {
    // The view's own links to its scroll bar (fetching more rows at the bottom among them) go with
    // the bar it replaces.
    setVerticalHeader(new TDBGridRowHeader(this));
    auto* bar = new TDBGridScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(bar);
    connect(bar, &QScrollBar::actionTriggered, this, &TDBGrid::verticalScrollbarAction);
    connect(bar, &QScrollBar::valueChanged, this, &TDBGrid::verticalScrollbarValueChanged);
    setModel(model_);
    setItemDelegate(new TDBGridCellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    // A uniform row height keeps a model reset free of work per row, however many rows there are.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // The headers' own selecting would move the view without asking the data set. A click on a
    // row's indicator goes to that row, after the press has been handled; titles select nothing.
    for (QHeaderView* header : {verticalHeader(), horizontalHeader()}) {
        disconnect(header, &QHeaderView::sectionPressed, nullptr, nullptr);
        disconnect(header, &QHeaderView::sectionEntered, nullptr, nullptr);
    }
    connect(
        verticalHeader(), &QHeaderView::sectionPressed, this,
        [this](int row) {
            const int column = std::max(0, currentIndex().column());
            if (row < model_->rowCount()) Attempt([&] { GoTo(model_->index(row, column)); });
        },
        Qt::QueuedConnection);
    ApplyFont();
    // A post ends the edit and closes the editor; a cancel leaves it open on the stored value.
    connect(model_, &TDBGridModel::postEnded, this, &TDBGrid::DropEditor);
    connect(model_, &TDBGridModel::typedTextRefused, this, &TDBGrid::KeepEditor);
    connect(model_, &TDBGridModel::layoutRebuilt, this, [this] {
        ApplyLook();
        FitColumns(false);
    });
    connect(model_, &TDBGridModel::currentRowChanged, this, [this](int row) {
        ShowCurrentRow(row);
        RestoreEditor();
    });
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Values that reach the first screen later (a table that started empty) widen their
                // columns.
                if (topLeft.row() < kFitSampleRows) FitColumns(true);
                ReloadEditor(topLeft, bottomRight);
            });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TDBGrid::ScrollBarAction);
}

void TDBGrid::SetDataSource(TDataSource* source) {
    if (source == model_->DataSource()) return;
    UpdateRow();
    DropEditor();
    model_->SetDataSource(source);
}

void TDBGrid::showEvent(QShowEvent* e) {
    QTableView::showEvent(e);
    if (pendingFit_ != PendingFit::None) {
        const bool growOnly = pendingFit_ == PendingFit::Grow;
        pendingFit_ = PendingFit::None;
        FitColumns(growOnly);
    }
    if (pendingScroll_) {
        pendingScroll_ = false;
        if (currentIndex().isValid()) scrollTo(currentIndex());
    }
}

void TDBGrid::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        ApplyFont();
        FitColumns(false);
    }
}

// ---- the cell editor

void TDBGrid::EditorOpened(QLineEdit* editor, const QModelIndex& index) {
    editor_ = editor;
    editorIndex_ = index;
}

void TDBGrid::EditorClosed(QWidget* editor) {
    if (editor != editor_) return;
    editor_ = nullptr;
    editorIndex_ = QPersistentModelIndex();
}

void TDBGrid::UpdateRow() {
    TDataSet* ds = model_->DataSet();
    if (ds && ds->Active()) ds->UpdateRecord();
}

void TDBGrid::KeepEditor(int column) {
    TDataSet* ds = model_->DataSet();
    if (!ds || !ds->Active() || ds->RecNo() < 0) return;
    const QModelIndex cell = model_->index(ds->RecNo(), column);
    if (!cell.isValid()) return;
    if (!editor_ || editorIndex_ != cell) {
        ShowCurrentRow(ds->RecNo(), column);
        edit(cell);
        if (!editor_) return;
    }
    scrollTo(cell);
    editor_->setFocus();
    RefocusEditorLater();
}

void TDBGrid::RefocusEditorLater() {
    // Queued: the box is shown after the refusal has left the grid, and its own event loop runs this.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A window being closed keeps its editor for when it is shown again, without the keys.
            if (!editor_ || !isVisible()) return;
            QWidget* box = QApplication::activeModalWidget();
            if (box && box->window() != window()) {
                if (boxWatched_ != box) {
                    if (boxWatched_) boxWatched_->removeEventFilter(this);
                    boxWatched_ = box;
                    box->installEventFilter(this);
                }
                return;
            }
            // A window manager gives the focus back to whichever window it likes; the user was here.
            window()->activateWindow();
            editor_->setFocus(Qt::OtherFocusReason);
            editor_->selectAll();
        },
        Qt::QueuedConnection);
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* e) {
    if (watched == boxWatched_ && e->type() == QEvent::Hide) {
        boxWatched_->removeEventFilter(this);
        boxWatched_ = nullptr;
        RefocusEditorLater();
    }
    return QTableView::eventFilter(watched, e);
}

void TDBGrid::DropEditor() {
    if (!editor_) return;
    QWidget* editor = editor_;
    EditorClosed(editor);
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TDBGrid::ReloadEditor(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (!editor_ || !editorIndex_.isValid()) return;
    const int row = editorIndex_.row();
    const int column = editorIndex_.column();
    if (row < topLeft.row() || row > bottomRight.row() || column < topLeft.column() ||
        column > bottomRight.column())
        return;
    // Typed text stays while the row is edited; a converted or cancelled one shows the field's value
    // ("1,50" reads back as "1,5", a cancel shows the stored value again).
    TDataSet* ds = model_->DataSet();
    const TField* field = ds && ds->Active() ? ds->Fields(column) : nullptr;
    if (field && field->HasTypedText()) return;
    itemDelegate()->setEditorData(editor_, editorIndex_);
}

void TDBGrid::RestoreEditor() {
    TDataSet* ds = model_->DataSet();
    if (editor_ || !ds || !ds->Active() || !Editing(ds) || ds->RecNo() < 0) return;
    for (int column = 0; column < ds->FieldCount(); ++column) {
        if (!ds->Fields(column)->HasTypedText()) continue;
        const QModelIndex cell = model_->index(ds->RecNo(), column);
        if (!cell.isValid()) return;
        ShowCurrentRow(ds->RecNo(), column);
        edit(cell);
        return;
    }
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (inBase_) return;  // the view's own handling of a move; the grid has dealt with the editor
    if (editor != editor_) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }
    switch (hint) {
        case QAbstractItemDelegate::RevertModelCache:  // Esc: the model reverts the row's edit
            QTableView::closeEditor(editor, hint);
            break;
        case QAbstractItemDelegate::SubmitModelCache:  // Enter: the model takes the text into the row
            QTableView::closeEditor(editor, hint);
            break;
        case QAbstractItemDelegate::EditNextItem:
        case QAbstractItemDelegate::EditPreviousItem: {
            const int step = hint == QAbstractItemDelegate::EditNextItem ? 1 : -1;
            bool moved = false;
            if (Attempt([&] { moved = TabMove(step); }) && moved && currentIndex().isValid() &&
                (model_->flags(currentIndex()) & Qt::ItemIsEditable))
                edit(currentIndex());
            break;
        }
        case QAbstractItemDelegate::NoHint:
            // The editor lost the focus: it stays open with its text, which is still the row's.
            break;
    }
}

// ---- moves

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    TDataSet* ds = model_->DataSet();
    bool refused = false;
    if (!following_ && !model_->Changing() && current.isValid() && current != previous && ds && ds->Active())
        // A move the view made by itself: the data set goes first, the view follows it.
        refused = !Attempt([&] { GoTo(current); });
    inBase_ = true;
    QTableView::currentChanged(current, previous);
    inBase_ = false;
    if (refused && ds->Active()) ShowCurrentRow(ds->RecNo(), previous.isValid() ? previous.column() : -1);
}

void TDBGrid::GoTo(const QModelIndex& target) {
    TDataSet* ds = model_->DataSet();
    if (!ds || !ds->Active() || !target.isValid()) return;
    UpdateRow();
    if (target.row() != ds->RecNo()) ds->SetRecNo(target.row());
    ShowCurrentRow(ds->RecNo(), target.column());
}

void TDBGrid::DownKey() {
    TDataSet* ds = model_->DataSet();
    // An untouched new row at the end stays; there is nothing to append after it.
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && ds->RecNo() == ds->RecordCount() - 1)
        return;
    ds->Next();
    if (ds->Eof() && ds->CanModify()) ds->Append();
}

bool TDBGrid::TabMove(int step) {
    TDataSet* ds = model_->DataSet();
    if (!ds || !ds->Active() || model_->columnCount() == 0) return false;
    const int columns = model_->columnCount();
    const int row = ds->RecNo();
    const int column = std::max(0, currentIndex().column()) + step;
    if (row < 0) return false;
    if (column >= 0 && column < columns) {
        GoTo(model_->index(row, column));
        return true;
    }
    if (step > 0) {
        if (row < ds->RecordCount() - 1) {
            ds->Next();
        } else if (ds->CanModify()) {
            ds->Append();
        } else {
            return false;
        }
        ShowCurrentRow(ds->RecNo(), 0);
        return true;
    }
    if (row == 0) return false;
    ds->Prior();
    ShowCurrentRow(ds->RecNo(), columns - 1);
    return true;
}

void TDBGrid::LeaveByKey(bool forward) {
    // As Qt's own Tab: the first control that takes Tab after the grid in the focus chain, or the
    // last one before it coming round; the grid's own editor, scroll bars and headers are skipped,
    // and so are the parts that hand their focus to another widget (a box's edit field).
    QWidget* target = nullptr;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) || w->focusProxy() || w->window() != window()) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled()) continue;
        target = w;
        if (forward) break;
    }
    if (target) target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

int TDBGrid::PageRows() const {
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

// The classic grid's keys, also from an open cell editor (which passes on the keys it does not
// use): the arrows, pages and Ctrl+Home/Ctrl+End move the data set's row, Down on the last row and
// Tab on its last cell add a row, Esc drops the row's edit, Ins inserts, Ctrl+Del deletes after
// asking; Ctrl+Tab and Ctrl+Shift+Tab leave the grid.
void TDBGrid::keyPressEvent(QKeyEvent* e) {
    TDataSet* ds = model_->DataSet();
    if (!ds || !ds->Active()) return QTableView::keyPressEvent(e);
    const Qt::KeyboardModifiers modifiers = e->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool modifiable = ds->CanModify();
    const int column = std::max(0, currentIndex().column());
    std::function<void()> action;
    switch (e->key()) {
        case Qt::Key_Up:
            if (plain) action = [ds] { ds->Prior(); };
            break;
        case Qt::Key_Down:
            if (plain) action = [this] { DownKey(); };
            break;
        case Qt::Key_PageUp:
            if (plain) action = [this, ds] { ds->MoveBy(-PageRows()); };
            break;
        case Qt::Key_PageDown:
            if (plain) action = [this, ds] { ds->MoveBy(PageRows()); };
            break;
        case Qt::Key_Home:
            if (ctrl) action = [ds] { ds->First(); };
            if (plain) action = [this, ds] { GoTo(model_->index(ds->RecNo(), 0)); };
            break;
        case Qt::Key_End:
            if (ctrl) action = [ds] { ds->Last(); };
            if (plain) action = [this, ds] { GoTo(model_->index(ds->RecNo(), model_->columnCount() - 1)); };
            break;
        case Qt::Key_Left:
            if (plain && column > 0)
                action = [this, ds, column] { GoTo(model_->index(ds->RecNo(), column - 1)); };
            break;
        case Qt::Key_Right:
            if (plain && column + 1 < model_->columnCount())
                action = [this, ds, column] { GoTo(model_->index(ds->RecNo(), column + 1)); };
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            if (modifiers & Qt::ControlModifier) {
                LeaveByKey(e->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
                return e->accept();
            }
            if (model_->Changing()) {
                // The focused editor of a row going away hands the focus on by a Tab; it stays here.
                setFocus();
                return e->accept();
            }
            bool moved = false;
            const int step = e->key() == Qt::Key_Tab ? 1 : -1;
            if (Attempt([&] { moved = TabMove(step); }) && !moved) return e->ignore();
            return e->accept();
        }
        case Qt::Key_Escape:
            if (plain && (Editing(ds) || editor_))
                action = [this, ds] {
                    if (Editing(ds)) ds->Cancel();
                    DropEditor();
                };
            break;
        case Qt::Key_Insert:
            if (plain && modifiable) action = [ds] { ds->Insert(); };
            break;
        case Qt::Key_Delete:
            if (ctrl && modifiable) action = [ds] { DeleteAfterAsking(ds); };
            break;
        default:
            break;
    }
    if (action) {
        Attempt(action);
        e->accept();
        return;
    }
    // A key typed while the editor is open but has lost the focus goes on in that editor.
    if (editor_ && editorIndex_ == currentIndex() && !e->text().isEmpty() && e->text().at(0).isPrint()) {
        editor_->setFocus();
        QCoreApplication::sendEvent(editor_, e);
        return;
    }
    QTableView::keyPressEvent(e);
}

void TDBGrid::mousePressEvent(QMouseEvent* e) {
    const QModelIndex target = indexAt(e->position().toPoint());
    TDataSet* ds = model_->DataSet();
    if (target.isValid() && target != currentIndex() && ds && ds->Active()) {
        // Refused, or a posted row has taken its place in key order so that another row lies under
        // the mouse now: the press does not reach the view, which would move again or start selecting.
        if (!Attempt([&] { GoTo(target); }) || indexAt(e->position().toPoint()) != currentIndex()) {
            e->accept();
            return;
        }
    }
    QTableView::mousePressEvent(e);
}

void TDBGrid::hideEvent(QHideEvent* e) {
    // A window closed (hidden) with an editor open keeps the typed text in the row.
    if (!e->spontaneous()) Attempt([this] { UpdateRow(); });
    QTableView::hideEvent(e);
}

// The scroll bar's arrows and pages move the current row, as the grid's keys do; dragging its
// slider only scrolls.
void TDBGrid::ScrollBarAction(int action) {
    int rows = 0;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            rows = 1;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            rows = -1;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            rows = PageRows();
            break;
        case QAbstractSlider::SliderPageStepSub:
            rows = -PageRows();
            break;
        default:
            return;
    }
    TDataSet* ds = model_->DataSet();
    if (!ds || !ds->Active()) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setSliderPosition(bar->value());  // the view scrolls when the row gets there
    const bool queued = scrollMove_ != 0;
    scrollMove_ += rows;
    if (queued) return;
    // After the press: a refusal's box must not open while the bar holds the mouse.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const int rows = scrollMove_;
            scrollMove_ = 0;
            TDataSet* ds = model_->DataSet();
            if (!ds || !ds->Active() || rows == 0) return;
            if (Attempt([&] { ds->MoveBy(rows); })) return;
            // The box took the button's release; without it the arrow held down would repeat.
            if (auto* bar = dynamic_cast<TDBGridScrollBar*>(verticalScrollBar())) bar->StopRepeating();
        },
        Qt::QueuedConnection);
}

void TDBGrid::ApplyLook() {
    TDataSet* ds = model_->DataSet();
    const bool readOnly = ds && ds->Active() && !ds->CanModify();
    viewport()->setBackgroundRole(readOnly ? QPalette::Window : QPalette::Base);
}

void TDBGrid::ApplyFont() {
    const int rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setFixedWidth(
        fontMetrics().horizontalAdvance(TDBGridModel::IndicatorMark(TDataSetState::dsBrowse)) + 8);
}

namespace {

// Dates of the short date format's widest texts: two-digit days and months, and, where the format
// spells them, every month's and every weekday's name.
QStringList WidestDateTexts() {
    const QString& format = FormatSettings().ShortDateFormat;
    const int year = QDate::currentDate().year();
    QList<QDate> dates{QDate(year, 12, 28)};
    if (format.contains(QLatin1String("MMM")))
        for (int month = 1; month < 12; ++month) dates.append(QDate(year, month, 28));
    if (format.contains(QLatin1String("ddd")))
        for (int day = 22; day < 28; ++day) dates.append(QDate(year, 12, day));
    QStringList texts;
    for (const QDate& date : dates) texts.append(DateToStr(DateFromQDate(date)));
    return texts;
}

}  // namespace

// Each column as wide as its title and the values of the first screen of rows (the rows a grid
// reads anyway), within bounds, so names are readable without reading the whole table. A date
// column takes the width of its format's widest date: the first screen of a journal may hold only
// January's "1/6/15" while "12/28/15" comes later.
void TDBGrid::FitColumns(bool growOnly) {
    if (!isVisible()) {
        if (pendingFit_ != PendingFit::Fit) pendingFit_ = growOnly ? PendingFit::Grow : PendingFit::Fit;
        return;
    }
    constexpr int kSampleRows = kFitSampleRows;
    constexpr int kMinWidth = 64;
    constexpr int kMaxWidth = 240;
    constexpr int kMeasuredCharacters = 256;
    const QFontMetrics titleMetrics = horizontalHeader()->fontMetrics();
    const QFontMetrics cellMetrics = fontMetrics();
    const int rows = std::min(model_->rowCount(), kSampleRows);
    const TDataSet* ds = model_->DataSet();
    const bool active = ds && ds->Active();
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString title = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        int width = titleMetrics.horizontalAdvance(title) + 16;
        QStringList texts;
        if (rows > 0 && active && ds->Fields(column)->DataType() == TFieldType::ftDate)
            texts = WidestDateTexts();
        // No column grows past kMaxWidth, which a few hundred characters fill: a long value is not laid
        // out whole just to learn that.
        for (int row = 0; row < rows; ++row)
            texts.append(model_->index(row, column).data().toString().left(kMeasuredCharacters));
        // A column's values repeat (names, sizes, suppliers): each is laid out once.
        texts.removeDuplicates();
        for (const QString& text : texts) width = std::max(width, cellMetrics.horizontalAdvance(text) + 12);
        width = std::clamp(width, kMinWidth, kMaxWidth);
        if (!growOnly || width > horizontalHeader()->sectionSize(column))
            horizontalHeader()->resizeSection(column, width);
    }
}

void TDBGrid::ShowCurrentRow(int row, int column) {
    following_ = true;
    if (row < 0 || row >= model_->rowCount()) {
        DropEditor();
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    } else {
        if (column < 0) column = std::max(0, currentIndex().column());
        const QModelIndex target = model_->index(row, std::min(column, model_->columnCount() - 1));
        // An editor belongs to the current cell; its text has reached the row when it leaves.
        if (editor_ && editorIndex_ != target) DropEditor();
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        if (isVisible())
            scrollTo(target);
        else
            pendingScroll_ = true;
    }
    following_ = false;
}
