#include "data/adoquery.h"

#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/datasetimpl.h"
#include "data/field.h"
#include "data/fieldvalues.h"
#include "data/provider.h"
#include "data/sqltext.h"

#include <algorithm>
#include <string>

namespace {

bool IsPlainIdentifier(const QString& name) {
    if (name.isEmpty() || name[0].isDigit()) return false;
    for (QChar c : name)
        if (!c.isLetterOrNumber() && c != u'_') return false;
    return true;
}

// The result as the engine gave it: one cell per value, the bytes of texts and blobs side by side
// in one buffer. Values become QVariants only when a row is read, so a large result costs no
// allocation per value.
class ResultRows {
public:
    explicit ResultRows(int columns = 0) : columns_(columns) {}
    int Size() const { return columns_ == 0 ? 0 : static_cast<int>(cells_.size() / columns_); }
    void Add(const ProviderStatement& statement) {
        for (int c = 0; c < columns_; ++c) {
            const StoredValue value = statement.Read(c);
            Cell cell{value.kind, {}};
            if (cell.type == ValueKind::Integer) {
                cell.integer = value.integer;
            } else if (cell.type == ValueKind::Real) {
                cell.real = value.real;
            } else if (cell.type == ValueKind::Text || cell.type == ValueKind::Blob) {
                cell.bytes = {bytes_.size(), static_cast<int>(value.bytes.size())};
                bytes_.append(value.bytes.data() ? value.bytes.data() : "",
                              static_cast<std::size_t>(cell.bytes.size));
            }
            cells_.push_back(cell);
        }
    }
    void Read(int row, Row& values) const {
        values.resize(columns_);
        for (int c = 0; c < columns_; ++c) {
            const Cell& cell = cells_[static_cast<std::size_t>(row) * columns_ + c];
            const char* data = bytes_.data() + cell.bytes.offset;
            switch (cell.type) {
                case ValueKind::Integer:
                    values[c] = QVariant(static_cast<qlonglong>(cell.integer));
                    break;
                case ValueKind::Real:
                    values[c] = QVariant(cell.real);
                    break;
                case ValueKind::Text:
                    values[c] = QVariant(QString::fromUtf8(data, cell.bytes.size));
                    break;
                case ValueKind::Blob:
                    values[c] = QVariant(QByteArray(data, cell.bytes.size));
                    break;
                default:
                    values[c] = QVariant();
            }
        }
    }

private:
    struct Cell {
        ValueKind type;
        union {
            qint64 integer;
            double real;
            struct {
                std::size_t offset;
                int size;
            } bytes;
        };
    };
    int columns_;
    std::vector<Cell> cells_;
    std::string bytes_;
};

[[noreturn]] void NoText() {
    throw EDatabaseError(
        QStringLiteral("Запрос не содержит текста: задайте команду SQL, прежде чем открывать его."));
}

}  // namespace

struct TADOQuery::Store : TDataSet::Impl {
    explicit Store(TADOQuery* owner) : Impl(owner), query(owner) {}

    std::vector<ColumnInfo> OpenStore() override;
    // The connection outlives the rows: opening again on the same file skips connecting and
    // reading the schema anew, which costs more than a typical sum.
    void CloseStore() override { rows_ = ResultRows(); }
    int StoredCount() const override { return rows_.Size(); }
    const Row* StoredRow(int row) override {
        if (row < 0 || row >= StoredCount()) return nullptr;
        // Made for every read: the values are used at once, before another row is asked for.
        rows_.Read(row, read_);
        return &read_;
    }
    bool Modifiable() const override { return false; }
    QString Subject() const override { return QStringLiteral("результат запроса"); }
    QString NotOpen() const override { return QStringLiteral("запрос не открыт"); }
    void RefreshStore() override {
        rows_ = Run(*connection_, nullptr);
        emit ds->dataSetChanged();
    }

    void SetFieldKind(const QString& column, TFieldType type) { kinds.Set(column, type); }

    TADOQuery* query;
    QString connectionString;
    FixedKinds kinds;  // of result columns

private:
    // Runs the text with its parameters bound; fills `columns` when asked.
    ResultRows Run(ProviderConnection& connection, std::vector<ColumnInfo>* columns);

    // Kept with its prepared statements: a sum or a search asks the same texts again and again.
    std::unique_ptr<ProviderConnection> connection_;
    ResultRows rows_;
    Row read_;  // the row read last
};

std::vector<ColumnInfo> TADOQuery::Store::OpenStore() {
    const QString text = query->SQL()->Text();
    // Told without trimming a copy: every search and sum opens through here.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); })) NoText();
    if (!connection_ || !connection_->Serves(connectionString)) {
        connection_.reset();
        connection_ = OpenConnection(connectionString);
    }
    std::vector<ColumnInfo> columns;
    try {
        rows_ = Run(*connection_, &columns);
    } catch (...) {
        // A failed open leaves no connection behind; the next one connects afresh.
        connection_.reset();
        throw;
    }
    return columns;
}

ResultRows TADOQuery::Store::Run(ProviderConnection& connection, std::vector<ColumnInfo>* columns) {
    // Reset however the run ends, so no read lock outlives it and no value stays bound.
    const StatementRun run(connection, query->SQL()->Text(), QStringLiteral("Запрос отклонён"));
    if (!run.Statement()) NoText();
    ProviderStatement& statement = *run;
    if (!statement.ReadOnly())
        throw EDatabaseError(
            QStringLiteral("Запрос отклонён: он изменяет журнал, а открыть можно только запрос, "
                           "читающий строки."));

    for (int i = 1; i <= statement.ParameterCount(); ++i) {
        const QString name = statement.ParameterName(i);
        const TParameter* param =
            name.startsWith(u':') ? query->Parameters()->FindParam(QStringView(name).mid(1)) : nullptr;
        if (!param)
            throw EDatabaseError(
                QStringLiteral("Запрос отклонён: параметр «%1» не задан (параметры пишутся как :имя).")
                    .arg(name));
        if (param->Value().isNull())
            statement.BindNull(i);
        else
            statement.BindText(i, param->Value().toString());
    }

    // The columns are taken after the first step: a statement kept from an earlier open is prepared
    // again there when the schema changed meanwhile, and may then have other columns.
    statement.SetFailureAction(QStringLiteral("Запрос не выполнен"));
    bool more = statement.Step();
    const int count = statement.ColumnCount();
    std::vector<bool> typeFromValue;
    if (columns) {
        columns->clear();
        typeFromValue.assign(count, false);
        int expressions = 0;
        for (int c = 0; c < count; ++c) {
            QString name = statement.ColumnName(c);
            const QString declared = statement.ColumnDeclaredType(c);
            // An expression without alias is named by the engine after its own text.
            if (statement.ColumnIsExpression(c) && !IsPlainIdentifier(name))
                name = ExpressionColumn(expressions++);
            // Only columns without a declared type are judged by their first value.
            typeFromValue[c] = declared.isEmpty();
            TFieldType kind = FieldTypeFromDeclaration(declared);
            if (const TFieldType* fixed = kinds.Find(name)) {
                kind = *fixed;
                typeFromValue[c] = false;
            }
            columns->push_back({name, kind});
        }
    }

    ResultRows rows(count);
    for (; more; more = statement.Step()) {
        for (std::size_t c = 0; c < typeFromValue.size(); ++c)
            if (typeFromValue[c] && statement.Kind(int(c)) != ValueKind::Null) {
                (*columns)[c].type = FieldTypeFromValue(statement.Value(int(c)));
                typeFromValue[c] = false;
            }
        rows.Add(statement);
    }
    return rows;
}

TADOQuery::TADOQuery(QObject* parent) : TDataSet(parent, std::make_unique<Store>(this)) {}
TADOQuery::~TADOQuery() = default;

const QString& TADOQuery::ConnectionString() const {
    return static_cast<Store&>(*d_).connectionString;
}

void TADOQuery::SetConnectionString(const QString& value) {
    if (Active())
        throw EDatabaseError(QStringLiteral("Строку подключения запроса нельзя сменить, пока он открыт."));
    static_cast<Store&>(*d_).connectionString = value;
}

void TADOQuery::SetFieldKind(const QString& column, TFieldType type) {
    static_cast<Store&>(*d_).SetFieldKind(column, type);
}

void TADOQuery::TextChanged() {
    params_.Rebuild(sql_.Text());
}

// ---- TQueryLines

void TQueryLines::Clear() {
    lines_.clear();
    owner_->TextChanged();
}

void TQueryLines::Add(const QString& line) {
    lines_ << line;
    owner_->TextChanged();
}

QString TQueryLines::Text() const {
    // One line, the usual text, is shared rather than joined anew on every run.
    return lines_.size() == 1 ? lines_.front() : lines_.join(QLatin1Char('\n'));
}

// ---- TParameters

TParameter* TParameters::FindParam(QStringView name) const {
    // The name as written in the text is the usual case, and far cheaper to compare.
    for (const auto& item : items_)
        if (item->Name() == name) return item.get();
    for (const auto& item : items_)
        if (item->Name().compare(name, Qt::CaseInsensitive) == 0) return item.get();
    return nullptr;
}

TParameter* TParameters::ParamByName(const QString& name) const {
    if (TParameter* param = FindParam(name)) return param;
    throw EDatabaseError(QStringLiteral("Параметр «%1» не найден: в тексте запроса нет «:%1».").arg(name));
}

void TParameters::Rebuild(const QString& sqlText) {
    items_.clear();
    // By SQLite's rules, which know [names] and `names`; only ":name" markers take a parameter.
    SqlScanner scanner(sqlText, SqlTextForm::Sqlite);
    for (SqlPiece piece; scanner.Next(piece);) {
        if (piece.kind != SqlPiece::Parameter || piece.text.front() != u':') continue;
        const QStringView name = piece.text.sliced(1);
        if (!FindParam(name)) items_.push_back(std::unique_ptr<TParameter>(new TParameter(name.toString())));
    }
}
