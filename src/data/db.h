#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "rtl/exceptions.h"

// A failure of the data-access layer: the journal file, a table, a column, a value or a statement.
class EDatabaseError : public Exception {
    using Exception::Exception;
};

// A write whose commit reached the server, but whose answer never came back and could not be
// learnt since: it may be in the journal or not, so it must be looked up before it is made again.
class EWriteOutcomeUnknown : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

enum class TFieldType { ftInteger, ftDecimal, ftDate, ftText };
enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TDataSet;

// One column of a data set, seen through the data set's current row (or its pending row).
class TField {
public:
    const QString& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int Index() const { return index_; }

    bool IsNull() const;
    // Display text: a date as short date text, a decimal with the user's separator, NULL as "". A
    // table's value too long to hold whole reads as its start followed by "…".
    QString AsString() const;
    // Converts the text to the column's type; empty text is NULL. Throws EConvertError naming the
    // value and the column. Puts a browsing table into edit state first.
    void SetAsString(const QString& text);
    // Holds text typed for the field in a grid's cell, as it is typed: the row goes into edit, and the
    // text is converted when the row is posted, left or re-read (see TDataSet::UpdateRecord). Until
    // then the grid shows it in the cell.
    void SetTypedText(const QString& text);
    bool HasTypedText() const;
    // Empty (NULL) reads as 0; a value that is no 32-bit whole number throws EConvertError.
    int AsInteger() const;
    // As AsInteger, in 64 bits (sums).
    qint64 AsLargeInt() const;

private:
    friend class TDataSet;
    TField(TDataSet* owner, QString name, TFieldType type, int index)
        : owner_(owner), name_(std::move(name)), type_(type), index_(index) {}
    TDataSet* owner_;
    QString name_;
    TFieldType type_;
    int index_;
};

// Rows of a table or a query result, with a current row, states and notifications. Signals reach
// the data sources linked to it (and the grids and navigators behind them).
class TDataSet : public QObject {
    Q_OBJECT
public:
    ~TDataSet() override;

    bool Active() const;
    void Open();   // throws EDatabaseError; stays closed on failure
    void Close();  // releases the rows and the fields; closing a closed data set does nothing

    TDataSetState State() const;
    bool CanModify() const;  // tables yes, query results no

    // Fields, in the order of the table's columns (or the result's); they live while it is open.
    int FieldCount() const;
    TField* Fields(int index) const;
    TField* FieldByName(const QString& name) const;  // throws EDatabaseError naming column and table
    TField* FindField(const QString& name) const;    // nullptr when missing

    // Navigation. Rows are numbered from 0; RecNo() is -1 when there are none.
    int RecordCount() const;
    int RecNo() const;
    // Every move finishes an edited or pending row first (posted when modified, dropped otherwise)
    // and then goes where the user pointed: the row shown there before the finished row took its
    // place in key order.
    void SetRecNo(int row);
    void First();               // Bof set, Eof cleared (both set when empty)
    void Prior();               // on the first row: stays, Bof set, Eof cleared
    void Next();                // on the last row: stays, Eof set, Bof cleared
    void Last();                // Eof set, Bof cleared
    void MoveBy(int distance);  // beyond an end: stops on its row with Bof or Eof set
    bool Bof() const;
    bool Eof() const;

    // Reading any row without moving to it. The pending row reads its buffer. A table fetching the
    // row's page may find rows deleted or added elsewhere and emit rowsRemoved or rowsInserted from
    // inside these two calls; they throw EDatabaseError when the file cannot be read.
    // At most the first few thousand characters of a value, followed by "…" when there is more: a
    // grid shows no more of a huge cell than that.
    QString DisplayText(int row, int fieldIndex) const;
    // The whole value as text, for the cell editor that may change it.
    QString EditText(int row, int fieldIndex) const;
    // As DisplayText (EditText when `whole`), for a view painting its cells: the rows never change
    // during it. A row found gone elsewhere reads as "", and what the read found is told at the next
    // turn of the event loop, or by the next operation that comes first.
    QString ViewText(int row, int fieldIndex, bool whole) const;
    // Whether row `row` is the pending row: before the row that was current for an insert, after
    // the last row for an append. Once posted, it is stored and shown in key order.
    bool IsPendingRow(int row) const;

    // Editing (tables only; a query result throws EDatabaseError "read-only").
    void Append();  // finishes a pending row first: posted when modified, dropped otherwise
    void Insert();  // as Append, but the new row is shown before the current one
    void Edit();
    void Post();     // one SQLite transaction; the row stays pending when the engine refuses it
    void Cancel();   // a pending row goes and the row current before it is current again
    void Delete();   // the current row, one transaction
    void Refresh();  // re-reads what others committed since the last read (dataSetChanged if any)
    bool Modified() const;

    // Converts the text typed for the edited row's fields (TField::SetTypedText) into them; a text a
    // field refuses throws EConvertError, after typedTextRefused. Every post, move, insert and refresh
    // does this first.
    void UpdateRecord();

signals:
    void activeChanged();         // opened or closed
    void dataSetChanged();        // rows changed in number or content; views re-read
    void recordChanged(int row);  // one row's values changed
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int count);
    void rowMoved(int from, int to);  // a posted row took its place in key order (`to` counts after)
    void currentChanged(int row);     // scrolled to another row
    void stateChanged();              // browse, edit, insert, inactive
    // A post ended the row's edit: the row is stored, or it was dropped because another program
    // had changed or deleted it.
    void postEnded();
    void typedTextRefused(int field);  // the text typed for this field does not convert

protected:
    struct Impl;
    TDataSet(QObject* parent, std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;

private:
    friend class TField;
    static std::unique_ptr<TField> NewField(TDataSet* owner, const QString& name, TFieldType type, int index);
};

// A journal table opened by name as a keyset cursor: opening reads row ids only, rows are
// fetched in pages on demand and cached within a bound.
class TADOTable : public TDataSet {
    Q_OBJECT
public:
    explicit TADOTable(QObject* parent = nullptr);
    const QString& ConnectionString() const;
    void SetConnectionString(const QString& value);
    const QString& TableName() const;
    void SetTableName(const QString& value);
    // The kind of a column whatever the file declares, as the form resource's field definitions fix
    // it: a date column that another program declared TEXT still shows and takes dates.
    void SetFieldKind(const QString& column, TFieldType type);
    // Whether the table was meant to be open but its last opening failed: it opens at its next use.
    bool OpenFailed() const;
    // Waits until the journal may be written (at most the lock timeout) and writes nothing; throws
    // EDatabaseError when another program holds it. A recording asks first, so a locked journal
    // costs it no pending row and the grid no reads.
    void CheckWritable();

private:
    struct Store;
};

class TParameter {
public:
    const QString& Name() const { return name_; }
    const QVariant& Value() const { return value_; }
    void SetValue(const QString& text) { value_ = text; }

private:
    friend class TParameters;
    explicit TParameter(QString name) : name_(std::move(name)) {}
    QString name_;
    QVariant value_;
};

class TParameters {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TParameter* Items(int i) const { return items_[i].get(); }
    TParameter* ParamByName(const QString& name) const;  // throws EDatabaseError naming it
    TParameter* FindParam(QStringView name) const;

private:
    friend class TADOQuery;
    void Rebuild(const QString& sqlText);  // the ":name" markers of the text, outside quotes
    std::vector<std::unique_ptr<TParameter>> items_;
};

// The lines of a query's text; changing them closes nothing but renews the parameters.
class TQueryLines {
public:
    void Clear();
    void Add(const QString& line);
    QString Text() const;
    int Count() const { return static_cast<int>(lines_.size()); }

private:
    friend class TADOQuery;
    explicit TQueryLines(class TADOQuery* owner) : owner_(owner) {}
    TADOQuery* owner_;
    QStringList lines_;
};

// A query run on its own connection; its parameters are bound as values, never spliced into the
// text. Its result rows are read-only.
class TADOQuery : public TDataSet {
    Q_OBJECT
public:
    explicit TADOQuery(QObject* parent = nullptr);
    ~TADOQuery() override;
    const QString& ConnectionString() const;
    void SetConnectionString(const QString& value);
    TQueryLines* SQL() { return &sql_; }
    TParameters* Parameters() { return &params_; }
    // As for a table: a result column of this name has this kind whatever its declaration.
    void SetFieldKind(const QString& column, TFieldType type);

private:
    friend class TQueryLines;
    struct Store;
    void TextChanged();
    TQueryLines sql_{this};
    TParameters params_;
};

// Links a data set to the controls that show it.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);

signals:
    void dataSetReplaced();  // a different data set (or none) now stands behind this source

private:
    TDataSet* dataSet_ = nullptr;
};

// Creates a new database file and runs `statements` in one transaction. Refuses a path that
// exists (EFCreateError naming it); on any failure no file is left behind.
void CreateDatabaseFile(const QString& path, const QStringList& statements);

// `name` as an SQL identifier in double quotes, doubled quotes inside.
QString QuoteIdentifier(const QString& name);

// Many rows written through prepared INSERTs on one connection in one write transaction, for
// loading a journal in bulk, where a transaction per row would take hours. Nothing reaches the
// file unless Commit returns.
class TBulkInsert {
public:
    explicit TBulkInsert(const QString& connectionString);  // connects and begins the transaction
    ~TBulkInsert();                                         // rolls back what was not committed
    TBulkInsert(const TBulkInsert&) = delete;
    TBulkInsert& operator=(const TBulkInsert&) = delete;

    // Prepares the INSERT of `columns` into `table`; returns the target for Insert.
    int AddTarget(const QString& table, const QStringList& columns);
    // One row, its values (null, qlonglong, double or QString) in the order of the target's columns.
    void Insert(int target, const std::vector<QVariant>& values);
    void Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
