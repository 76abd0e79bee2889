#pragma once

#include <QString>
#include <QtGlobal>
#include <utility>

enum class TFieldType { ftInteger, ftDecimal, ftDate, ftText };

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
