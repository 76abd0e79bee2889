#pragma once

#include <QAbstractItemDelegate>
#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <array>
#include <functional>

#include "data/db.h"

class QToolButton;

// Follows the data set behind a data source through source switches and the end of either; the
// owner hears of every change and connects to the new data set itself.
class TDataLink {
public:
    TDataLink(QObject* owner, std::function<void()> dataSetReplaced);
    ~TDataLink();
    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return dataSet_; }

private:
    void Follow();
    QObject* owner_;
    std::function<void()> replaced_;
    QPointer<TDataSource> source_;
    QPointer<TDataSet> dataSet_;
    QMetaObject::Connection sourceReplaced_;
    QMetaObject::Connection sourceDestroyed_;
};

// The rows of a data set for a table view: one column per field, titled by field name, the current
// row marked in the vertical header. Cells are read only when the view asks for them.
class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBGridModel(QObject* parent = nullptr);
    ~TDBGridModel() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    TDataSet* DataSet() const { return link_.DataSet(); }
    // Rows are being inserted, removed, moved or read anew: the view's own shifts of its current
    // cell during that are no moves of the user.
    bool Changing() const { return changing_; }

    // The rows are told to the view in pieces, from the first on, so that showing a long table lays
    // out only what is seen; the current row and the rows above it are always told.
    int rowCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Tells the view of every row.
    void FetchAll();
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Text typed into a cell of the current row goes to its field as typed text (converted when the
    // row is posted or left); submit converts it, the row staying in edit, and revert cancels the
    // row's edit. A failure is shown. (Posting is the data set's: every move posts, so the view's
    // own submit at each change of its current row must not post a row the data set just began.)
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool submit() override;
    void revert() override;

    // The mark of the current row: browsing, editing, inserting.
    static QString IndicatorMark(TDataSetState state);

signals:
    void currentRowChanged(int row);    // the data set moved; -1 without rows
    void layoutRebuilt();               // rows and columns read anew
    void stateChanged();                // the data set's state changed
    void postEnded();                   // a post ended the data set's edit (see TDataSet)
    void typedTextRefused(int column);  // the text typed into this column of the current row

private:
    // Where a column's values stand in their cells.
    QVariant Alignment(int column) const;
    void Connect();
    void Rebuild();
    void RowsInserted(int first, int count);
    void RowsRemoved(int first, int count);
    void RowMoved(int from, int to);
    void RecordChanged(int row);
    void CurrentChanged();
    void MarkChanged();
    // Tells the view of `count` more rows past those it has.
    void Reveal(int count);
    // The data set did something: cells that failed to read are read again.
    void RetryReads();

    TDataLink link_;
    static constexpr int kFetchRows = 256;
    int total_ = 0;  // the data set's rows, as far as the model has followed it
    int rows_ = 0;   // the first rows of those, which the view has been told of
    int columns_ = 0;
    int markRow_ = -1;
    bool changing_ = false;
    // A file that cannot be read is reported once; blank cells until the data set moves or changes.
    mutable bool readFailed_ = false;
};

class QLineEdit;

// A data grid over its data source: every field in order, titled by field name, editable in place
// when the data set can be modified, an indicator for the current row and its state. The open
// cell editor belongs to the row's edit: every change of its text reaches the model (setData) as
// the field's typed text, the first one putting the row into edit, and the data set converts it
// before it posts, leaves or re-reads the row; the grid has it converted before it switches to
// another source and when it is hidden. A text the field refuses keeps the editor open on its
// cell. Every move goes through the data set first and the view follows it.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return model_->DataSource(); }
    // Takes the open editor's text into the row first; a refused text throws and nothing switches.
    void SetDataSource(TDataSource* source);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void verticalScrollbarValueChanged(int value) override;

private:
    friend class TDBGridCellDelegate;
    void EditorOpened(QLineEdit* editor, const QModelIndex& index);
    void EditorClosed(QWidget* editor);
    // Has the data set convert the text typed for its row; throws when a field refuses it.
    void UpdateRow();
    // Closes the editor (its text is in the row already, or the row is gone).
    void DropEditor();
    // Shows the refused text's cell with its editor focused (opened anew when it had closed), and
    // focuses it again once the box that tells of the refusal has closed.
    void KeepEditor(int column);
    // The keyboard back in the open editor, its text selected so that typing replaces it; while a
    // box of another window is open, once that box has closed.
    void RefocusEditorLater();
    void ReloadEditor(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    // Moves to a cell: the row through the data set, then the column.
    void GoTo(const QModelIndex& target);
    void DownKey();
    // Tab and Backtab: the next cell in reading order; past the last cell of the last row a new row.
    // False when there is nowhere to go, so that the focus moves on.
    bool TabMove(int step);
    // Ctrl+Tab and Ctrl+Shift+Tab: the focus to the control after or before the grid in the
    // window's tab order, as desktop programs leave a control that takes Tab. An open editor keeps
    // its text, which is the row's already.
    void LeaveByKey(bool forward);
    int PageRows() const;
    void ScrollBarAction(int action);
    void ApplyFont();
    // A data set that cannot be changed (a query's result) shows on the window's colour, as a
    // read-only box does.
    void ApplyLook();
    static constexpr int kFitSampleRows = 30;  // the first screen, which a grid reads anyway
    void FitColumns(bool growOnly);
    // The view's current cell follows the data set's row; `column` -1 keeps the current column.
    void ShowCurrentRow(int row, int column = -1);
    // Rows read anew close every editor; text typed for a field of the row still in edit comes
    // back in an editor on its cell.
    void RestoreEditor();

    TDBGridModel* model_;
    bool following_ = false;  // moving the view to the data set's row, not the other way round
    bool inBase_ = false;     // the view's own handling of a current change, whose editor the grid keeps
    QPointer<QLineEdit> editor_;
    QPointer<QWidget> boxWatched_;  // the box of a refusal, whose closing gives the editor the keys
    QPersistentModelIndex editorIndex_;
    int scrollMove_ = 0;  // rows the scroll bar's arrows and pages asked for, not yet moved
    // A grid nobody sees measures its columns and scrolls to its row when it is shown: a window's
    // grid is filled at start-up, long before most are opened.
    enum class PendingFit { None, Grow, Fit };
    PendingFit pendingFit_ = PendingFit::None;
    bool pendingScroll_ = false;
};

enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};

// The bar of ten buttons that move through and edit the rows of its data source, enabled by the
// data set's state as the classic navigator: first and prior unless Bof, next and last unless
// Eof, delete while there is a row; navigation, insert and delete stay enabled while a row is
// edited (moving on posts it); edit only in browsing, post and cancel only while editing.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonCount = 10;

    explicit TDBNavigator(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    // While false (its rows are not where the user looks), insert, delete and edit stay disabled;
    // post and cancel still settle a row already in edit, and the moves and refresh work as ever.
    bool ChangesAllowed() const { return changesAllowed_; }
    void SetChangesAllowed(bool allowed);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Connect();
    void UpdateButtons();
    void Click(TNavigateBtn button);

    TDataLink link_;
    bool changesAllowed_ = true;
    std::array<QToolButton*, kButtonCount> buttons_{};
};
