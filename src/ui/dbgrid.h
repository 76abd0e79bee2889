#pragma once

#include <QAbstractItemDelegate>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include "data/datasource.h"
#include "ui/dbgridmodel.h"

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
