#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/datalink.h"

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
