#pragma once

#include <QAbstractTableModel>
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

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    TDataSet* DataSet() const { return link_.DataSet(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The mark of the current row: browsing, editing, inserting.
    static QString IndicatorMark(TDataSetState state);

signals:
    void currentRowChanged(int row);  // the data set moved; -1 without rows
    void layoutRebuilt();             // rows and columns read anew

private:
    void Connect();
    void Rebuild();
    void RowsInserted(int first, int count);
    void RowsRemoved(int first, int count);
    void RecordChanged(int row);
    void CurrentChanged();
    void MarkChanged();
    void ReadFailed() const;
    bool Deferred();

    TDataLink link_;
    int rows_ = 0;
    int columns_ = 0;
    int markRow_ = -1;
    // A table fetching rows for data() may find rows gone and say so from inside that call; the
    // view must not change shape then, so such news waits for the next turn of the event loop.
    mutable bool reading_ = false;
    bool rebuildQueued_ = false;
    // A file that cannot be read is reported once; blank cells until the rows are read anew.
    mutable bool readFailed_ = false;
};

// A data grid over its data source: every field in order, titled by field name, editable in place
// when the data set can be modified, an indicator for the current row and its state.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return model_->DataSource(); }
    void SetDataSource(TDataSource* source) { model_->SetDataSource(source); }

protected:
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ApplyFont();
    static constexpr int kFitSampleRows = 30;  // the first screen, which a grid reads anyway
    void FitColumns(bool growOnly);
    void ShowCurrentRow(int row);
    void ViewRowChanged(const QModelIndex& current);

    TDBGridModel* model_;
    bool following_ = false;  // moving the view to the data set's row, not the other way round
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
// data set's state as the classic navigator: navigation, insert and delete stay enabled while a
// row is edited (moving on posts it); edit only in browsing, post and cancel only while editing.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonCount = 10;

    explicit TDBNavigator(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Connect();
    void UpdateButtons();
    void Click(TNavigateBtn button);

    TDataLink link_;
    std::array<QToolButton*, kButtonCount> buttons_{};
};
