#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

#include "data/dataset.h"
#include "data/field.h"

class TParameter {
public:
    const QString& Name() const { return name_; }
    const QVariant& Value() const { return value_; }
    void SetValue(const QString& text) { value_ = text; }
    // The value Null: bound as null.
    void SetNull() { value_ = QVariant(); }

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

// A result column that is an expression without alias is named as Access names it: "Expr1000" for
// the first, "Expr1001" for the next, and so on (`index` counts from 0). The program reads its sums
// by the first name.
inline QString ExpressionColumn(int index) {
    return QStringLiteral("Expr%1").arg(1000 + index);
}
inline const QString kFirstExpressionColumn = ExpressionColumn(0);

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
