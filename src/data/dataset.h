#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "data/field.h"

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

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
