// The grid edited as the user does it: keys typed into the open cell editor, then a navigator
// button, a key, a click or a window action, with the file read by another connection afterwards.

#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "common/testing.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "grid_file.h"
#include "ui/application.h"
#include "ui/dbgrid.h"
#include "ui/dbgridmodel.h"
#include "ui/dbnavigator.h"

namespace {

const QString& kConnection = kGridConnection;

const QStringList kNames{"Кеды", "Туфли", "Сапоги", "Валенки", "Тапки"};
enum { kCode, kName, kQuantity, kDate };
enum { kFirst, kPrior, kNext, kLast, kInsert, kDelete, kEdit, kPost, kCancel, kRefresh };

QStringList Replaced(QStringList names, int at, const QString& name) {
    names[at] = name;
    return names;
}

// A window holding a grid over the table and a navigator on the same source.
struct Screen {
    explicit Screen(TDataSource* source) {
        window.resize(640, 260);
        grid = new TDBGrid(&window);
        grid->setGeometry(0, 0, 640, 200);
        navigator = new TDBNavigator(&window);
        navigator->setGeometry(0, 210, 640, 25);
        grid->SetDataSource(source);
        navigator->SetDataSource(source);
        window.show();
        window.activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(&window);
        grid->setFocus();
    }
    QWidget window;
    TDBGrid* grid;
    TDBNavigator* navigator;
};

class GridEditingTest : public TempDirTest {
public:
    void SetUp() override {
        TempDirTest::SetUp();
        app.SetTitle("Учёт товаров");
        table.SetConnectionString(kConnection);
        table.SetTableName("товары");
        source.SetDataSet(&table);
        query.SetConnectionString(kConnection);
        querySource.SetDataSet(&query);
    }

    // A new file whose table holds `names` (Количество 10, 4, 7, …), the table open on it and a new
    // window showing it.
    void Make(const QStringList& names = kNames) {
        screen.reset();
        table.Close();
        QFile::remove(Path("t.mdb"));
        QStringList statements{
            "CREATE TABLE \"товары\" (\"Код\" INTEGER PRIMARY KEY, \"Название\" TEXT, "
            "\"Количество\" INTEGER NOT NULL, \"Дата\" DATE)"};
        const int quantities[] = {10, 4, 7, 2, 5};
        for (int i = 0; i < names.size(); ++i)
            statements << QStringLiteral("INSERT INTO \"товары\" VALUES (%1, '%2', %3, '2016-03-%4')")
                              .arg(i + 1)
                              .arg(names[i])
                              .arg(quantities[i % 5])
                              .arg(i % 28 + 1, 2, 10, QLatin1Char('0'));
        CreateDatabaseFile("t.mdb", statements);
        table.Open();
        screen = std::make_unique<Screen>(&source);
        Recorder().shown.clear();
    }

    void MakeBig(int rows) {
        screen.reset();
        table.Close();
        QFile::remove(Path("t.mdb"));
        CreateDatabaseFile(
            "t.mdb",
            {"CREATE TABLE \"товары\" (\"Код\" INTEGER PRIMARY KEY, \"Название\" TEXT, "
             "\"Количество\" INTEGER NOT NULL, \"Дата\" DATE)",
             QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "INSERT INTO \"товары\" SELECT i, 'т' || i, i % 100, '2016-03-05' FROM n")
                 .arg(rows)});
        table.Open();
        screen = std::make_unique<Screen>(&source);
        Recorder().shown.clear();
    }

    TDBGrid& Grid() { return *screen->grid; }
    const QAbstractItemModel* Model() { return screen->grid->model(); }

    QWidget* Focus() {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : screen->grid;
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Focus(), key, modifiers);
    }
    // Each character as a key press with its text, Cyrillic ones included.
    void TypeText(const QString& text) {
        for (QChar c : text) {
            const Qt::Key code = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_A;
            QTest::sendKeyEvent(QTest::Press, Focus(), code, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, Focus(), code, QString(c), Qt::NoModifier);
        }
    }
    void ClickCell(int row, int column) {
        const QModelIndex cell = Model()->index(row, column);
        Grid().scrollTo(cell);
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().visualRect(cell).center());
    }
    // Clicks the cell and types over its value, as a user starts editing a cell.
    void TypeInto(int row, int column, const QString& text) {
        ClickCell(row, column);
        TypeText(text);
    }
    QToolButton* Button(int button) {
        for (QToolButton* b : screen->navigator->findChildren<QToolButton*>())
            if (b->accessibleName() == kNavigatorButtonNames[button]) return b;
        return nullptr;
    }
    void ClickButton(int button) {
        QToolButton* b = Button(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString Enabled() {
        QString marks;
        for (int i = 0; i < 10; ++i) marks += Button(i) && Button(i)->isEnabled() ? '1' : '0';
        return marks;
    }
    // The cell editor the user sees, if any.
    QLineEdit* Editor() {
        for (QLineEdit* e : Grid().viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    }
    QString Cell(int row, int column) { return Model()->data(Model()->index(row, column)).toString(); }
    QString Mark(int row) { return Model()->headerData(row, Qt::Vertical).toString(); }

    QStringList FileColumn(const QString& column) const { return ::FileColumn(Path("t.mdb"), column); }
    void OtherProgram(const char* sql) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(Path("t.mdb").toUtf8().constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        sqlite3_close(other);
    }

    TApplication app;
    TADOTable table;
    TDataSource source;
    TADOQuery query;
    TDataSource querySource;
    std::unique_ptr<Screen> screen;
};

// "Новое" typed over "Сапоги" (row 2), then one action with the editor still open.
TEST_F(GridEditingTest, EveryActionThatLeavesTheRowTakesTheTypedTextFirst) {
    const QStringList stored = kNames;
    const QStringList posted = Replaced(kNames, 2, "Новое");
    using S = TDataSetState;
    const struct {
        const char* name;
        std::function<void(GridEditingTest&)> action;
        QStringList file;
        S state;
        int row;
        QString field;  // the current row's Название afterwards
    } cases[] = {
        {"post ✓", [](GridEditingTest& t) { t.ClickButton(kPost); }, posted, S::dsBrowse, 2, "Новое"},
        {"next ▶", [](GridEditingTest& t) { t.ClickButton(kNext); }, posted, S::dsBrowse, 3, "Валенки"},
        {"prior ◀", [](GridEditingTest& t) { t.ClickButton(kPrior); }, posted, S::dsBrowse, 1, "Туфли"},
        {"first |◀", [](GridEditingTest& t) { t.ClickButton(kFirst); }, posted, S::dsBrowse, 0, "Кеды"},
        {"last ▶|", [](GridEditingTest& t) { t.ClickButton(kLast); }, posted, S::dsBrowse, 4, "Тапки"},
        {"insert +", [](GridEditingTest& t) { t.ClickButton(kInsert); }, posted, S::dsInsert, 2, ""},
        {"refresh ↻", [](GridEditingTest& t) { t.ClickButton(kRefresh); }, posted, S::dsBrowse, 2, "Новое"},
        {"cancel ✗", [](GridEditingTest& t) { t.ClickButton(kCancel); }, stored, S::dsBrowse, 2, "Сапоги"},
        {"Up", [](GridEditingTest& t) { t.Press(Qt::Key_Up); }, posted, S::dsBrowse, 1, "Туфли"},
        {"Down", [](GridEditingTest& t) { t.Press(Qt::Key_Down); }, posted, S::dsBrowse, 3, "Валенки"},
        {"Page Down", [](GridEditingTest& t) { t.Press(Qt::Key_PageDown); }, posted, S::dsBrowse, 4, "Тапки"},
        {"Ctrl+Home", [](GridEditingTest& t) { t.Press(Qt::Key_Home, Qt::ControlModifier); }, posted,
         S::dsBrowse, 0, "Кеды"},
        {"Ctrl+End", [](GridEditingTest& t) { t.Press(Qt::Key_End, Qt::ControlModifier); }, posted,
         S::dsBrowse, 4, "Тапки"},
        {"Ins", [](GridEditingTest& t) { t.Press(Qt::Key_Insert); }, posted, S::dsInsert, 2, ""},
        {"Esc", [](GridEditingTest& t) { t.Press(Qt::Key_Escape); }, stored, S::dsBrowse, 2, "Сапоги"},
        {"Enter keeps the row in edit",
         [](GridEditingTest& t) {
             t.Press(Qt::Key_Return);
             QCoreApplication::processEvents();  // the editor hands its Enter on at the next turn
         },
         stored, S::dsEdit, 2, "Новое"},
        {"Tab to the next cell", [](GridEditingTest& t) { t.Press(Qt::Key_Tab); }, stored, S::dsEdit, 2,
         "Новое"},
        {"a click on another row", [](GridEditingTest& t) { t.ClickCell(0, kQuantity); }, posted, S::dsBrowse,
         0, "Кеды"},
        {"the scroll bar's arrow",
         [](GridEditingTest& t) {
             t.Grid().verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
             QCoreApplication::processEvents();
         },
         posted, S::dsBrowse, 3, "Валенки"},
        {"the window hidden", [](GridEditingTest& t) { t.screen->window.hide(); }, stored, S::dsEdit, 2,
         "Новое"},
        {"a search switching the grid", [](GridEditingTest& t) { t.Grid().SetDataSource(&t.querySource); },
         stored, S::dsEdit, 2, "Новое"},
        {"a recording appending its row", [](GridEditingTest& t) { t.table.Append(); }, posted, S::dsInsert,
         5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        TypeInto(2, kName, "Новое");
        // The first key already made the row's edit.
        ASSERT_EQ(table.State(), S::dsEdit);
        ASSERT_EQ(Mark(2), "I");
        ASSERT_EQ(Enabled().mid(kPost, 2), "11");
        ASSERT_NE(Editor(), nullptr);
        ASSERT_EQ(Editor()->text(), "Новое");

        c.action(*this);
        EXPECT_EQ(FileColumn("Название"), c.file);
        EXPECT_EQ(table.State(), c.state);
        EXPECT_EQ(table.RecNo(), c.row);
        EXPECT_EQ(table.FieldByName("Название")->AsString(), c.field);
        if (Grid().DataSource() == &source && Grid().isVisible()) {
            EXPECT_EQ(Grid().currentIndex().row(), c.row);
            EXPECT_EQ(Mark(c.row), TDBGridModel::IndicatorMark(c.state));
        }
        EXPECT_TRUE(Recorder().shown.empty())
            << (Recorder().shown.empty() ? std::string() : Recorder().shown[0].text.toStdString());
        if (table.State() != S::dsBrowse) table.Cancel();
    }
}

// ✗ on an edited row shows the stored value again, in the editor that stays open; ✓ closes it.
TEST_F(GridEditingTest, CancelRestoresTheStoredValueInTheOpenEditor) {
    Make();
    TypeInto(2, kName, "Новое");
    ClickButton(kCancel);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "Сапоги");
    EXPECT_EQ(Cell(2, kName), "Сапоги");
    EXPECT_EQ(Mark(2), "▶");
    EXPECT_EQ(Enabled().mid(kPost, 2), "00");
    // Typing again starts a new edit; ✓ stores it and ends it, editor included.
    TypeText("ы");
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    ClickButton(kPost);
    EXPECT_EQ(FileColumn("Название"), Replaced(kNames, 2, "Сапогиы"));
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Mark(2), "▶");
}

// A refused text stays in its editor on its cell, the row in edit, and the move does not happen.
TEST_F(GridEditingTest, ARefusedValueStaysOpenToBeMendedAndEscDropsIt) {
    const struct {
        int column;
        const char* text;
        const char* columnName;
        const char* stored;
    } values[] = {{kQuantity, "abc", "Количество", "7"}, {kDate, "32.13.2026", "Дата", "03.03.2016"}};
    const struct {
        const char* name;
        std::function<void(GridEditingTest&)> action;
    } actions[] = {
        {"next ▶", [](GridEditingTest& t) { t.ClickButton(kNext); }},
        {"post ✓", [](GridEditingTest& t) { t.ClickButton(kPost); }},
        {"insert +", [](GridEditingTest& t) { t.ClickButton(kInsert); }},
        {"refresh ↻", [](GridEditingTest& t) { t.ClickButton(kRefresh); }},
        {"Down", [](GridEditingTest& t) { t.Press(Qt::Key_Down); }},
        {"Ctrl+End", [](GridEditingTest& t) { t.Press(Qt::Key_End, Qt::ControlModifier); }},
        {"Enter",
         [](GridEditingTest& t) {
             t.Press(Qt::Key_Return);
             QCoreApplication::processEvents();
         }},
        {"Tab", [](GridEditingTest& t) { t.Press(Qt::Key_Tab); }},
        {"a click on another row", [](GridEditingTest& t) { t.ClickCell(0, kName); }},
        {"the scroll bar's arrow",
         [](GridEditingTest& t) {
             t.Grid().verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
             QCoreApplication::processEvents();
         }},
    };
    for (const auto& v : values) {
        for (const auto& a : actions) {
            SCOPED_TRACE(std::string(v.columnName) + ", " + a.name);
            Make();
            const QStringList before = FileColumn(v.columnName);
            TypeInto(2, v.column, v.text);
            a.action(*this);
            ASSERT_EQ(Recorder().shown.size(), 1u);
            EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
            EXPECT_TRUE(Recorder().shown[0].text.contains(v.text)) << Recorder().shown[0].text.toStdString();
            EXPECT_TRUE(Recorder().shown[0].text.contains(v.columnName));
            ASSERT_NE(Editor(), nullptr);
            EXPECT_EQ(Editor()->text(), v.text);
            EXPECT_EQ(Grid().currentIndex(), Model()->index(2, v.column));
            EXPECT_EQ(table.State(), TDataSetState::dsEdit);
            EXPECT_EQ(table.RecNo(), 2);
            EXPECT_EQ(Mark(2), "I");
            EXPECT_EQ(FileColumn(v.columnName), before);

            Press(Qt::Key_Escape);
            EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
            EXPECT_EQ(Editor(), nullptr);
            EXPECT_EQ(Cell(2, v.column), v.stored);
            EXPECT_EQ(table.RecNo(), 2);
            EXPECT_EQ(Recorder().shown.size(), 1u);
        }
    }
}

// A row the engine refuses (a NOT NULL column emptied) keeps the grid on it, in edit, with the
// emptied cell still open; nothing reaches the file.
TEST_F(GridEditingTest, ARowThatCannotBePostedKeepsTheGridOnIt) {
    Make();
    TypeInto(0, kQuantity, "1");
    Press(Qt::Key_Backspace);
    ASSERT_NE(Editor(), nullptr);
    ASSERT_EQ(Editor()->text(), "");
    ClickCell(2, kQuantity);
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
    EXPECT_EQ(table.RecNo(), 0);
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    EXPECT_EQ(Grid().currentIndex(), Model()->index(0, kQuantity));
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "");
    EXPECT_EQ(FileColumn("Количество"), QStringList({"10", "4", "7", "2", "5"}));
    Press(Qt::Key_Escape);
    EXPECT_EQ(Cell(0, kQuantity), "10");
}

// Ins and + show the new row before the current one; posted, it is stored and shown in key order
// (at the end, since its key is the highest), and a move from it goes where the user pointed.
TEST_F(GridEditingTest, InsertShowsTheNewRowAtTheCursorAndPostingPutsItInKeyOrder) {
    const struct {
        const char* name;
        std::function<void(GridEditingTest&)> insert;
        std::function<void(GridEditingTest&)> leave;
        int row;        // current afterwards
        QString field;  // its Название
    } cases[] = {
        {"Ins, then ✓", [](GridEditingTest& t) { t.Press(Qt::Key_Insert); },
         [](GridEditingTest& t) { t.ClickButton(kPost); }, 5, "Новое"},
        {"+, then Down", [](GridEditingTest& t) { t.ClickButton(kInsert); },
         [](GridEditingTest& t) { t.Press(Qt::Key_Down); }, 2, "Сапоги"},
        {"Ins, then Up", [](GridEditingTest& t) { t.Press(Qt::Key_Insert); },
         [](GridEditingTest& t) { t.Press(Qt::Key_Up); }, 1, "Туфли"},
        {"+, then a click on the row below", [](GridEditingTest& t) { t.ClickButton(kInsert); },
         [](GridEditingTest& t) { t.ClickCell(4, kName); }, 3, "Валенки"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        ClickCell(2, kName);
        c.insert(*this);
        ASSERT_EQ(Model()->rowCount(), 6);
        EXPECT_EQ(Mark(2), "*");
        EXPECT_TRUE(table.IsPendingRow(2));
        EXPECT_EQ(Cell(2, kName), "");
        EXPECT_EQ(Cell(3, kName), "Сапоги");
        EXPECT_EQ(Grid().currentIndex().row(), 2);

        TypeInto(2, kName, "Новое");
        Press(Qt::Key_Tab);
        TypeText("3");
        c.leave(*this);
        EXPECT_EQ(FileColumn("Название"), kNames + QStringList{"Новое"});
        EXPECT_EQ(FileColumn("Количество").last(), "3");
        EXPECT_EQ(Model()->rowCount(), 6);
        EXPECT_EQ(Cell(5, kName), "Новое");
        EXPECT_EQ(Cell(2, kName), "Сапоги");
        EXPECT_EQ(table.RecNo(), c.row);
        EXPECT_EQ(table.FieldByName("Название")->AsString(), c.field);
        EXPECT_EQ(Grid().currentIndex().row(), c.row);
        EXPECT_EQ(Mark(c.row), "▶");
        EXPECT_TRUE(Recorder().shown.empty());
    }
}

TEST_F(GridEditingTest, DownOnTheLastRowAndTabOnItsLastCellAppendAtTheEnd) {
    const struct {
        const char* name;
        int column;
        Qt::Key key;
        bool typed;  // with text typed into the last row first, which is posted
    } cases[] = {
        {"Down", kName, Qt::Key_Down, false},
        {"Down after typing", kName, Qt::Key_Down, true},
        {"Tab on the last cell", kDate, Qt::Key_Tab, false},
        {"Tab after typing into the last cell", kDate, Qt::Key_Tab, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        if (c.typed)
            TypeInto(4, c.column, c.column == kDate ? "01.02.2020" : "Шлёпанцы");
        else
            ClickCell(4, c.column);
        Press(c.key);
        EXPECT_EQ(table.State(), TDataSetState::dsInsert);
        ASSERT_EQ(Model()->rowCount(), 6);
        EXPECT_TRUE(table.IsPendingRow(5));
        EXPECT_EQ(Mark(5), "*");
        EXPECT_EQ(Grid().currentIndex().row(), 5);
        const QString lastName = c.typed && c.column == kName ? "Шлёпанцы" : "Тапки";
        EXPECT_EQ(FileColumn("Название"), Replaced(kNames, 4, lastName));
        if (c.typed && c.column == kDate) {
            EXPECT_EQ(FileColumn("Дата").last(), "2020-02-01");
        }
        // An untouched new row at the end stays where it is.
        Press(Qt::Key_Down);
        EXPECT_EQ(Model()->rowCount(), 6);
        EXPECT_EQ(table.RecNo(), 5);
        table.Cancel();
    }
}

// ✗ and Esc drop an inserted row and return to the row the user was on, also among a million.
TEST_F(GridEditingTest, CancellingAnInsertedRowReturnsToWhereTheUserWas) {
    const struct {
        const char* name;
        int rows;
        bool escape;
    } cases[] = {
        {"✗, five rows", 5, false},
        {"Esc, five rows", 5, true},
        {"✗, a million rows", 1000000, false},
        {"Esc, a million rows", 1000000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rows == 5)
            Make();
        else
            MakeBig(c.rows);
        const QString third = Cell(2, kName);
        ClickCell(2, kName);
        // The rows the view has been told of; a long table tells the rest as the view scrolls.
        const int told = Model()->rowCount();
        Press(Qt::Key_Insert);
        TypeInto(2, kName, "Новое");
        ASSERT_EQ(table.State(), TDataSetState::dsInsert);
        if (c.escape)
            Press(Qt::Key_Escape);
        else
            ClickButton(kCancel);
        EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(table.RecordCount(), c.rows);
        EXPECT_EQ(Model()->rowCount(), told);
        EXPECT_EQ(Model()->canFetchMore({}), told < c.rows);
        EXPECT_EQ(table.RecNo(), 2);
        EXPECT_EQ(table.FieldByName("Название")->AsString(), third);
        EXPECT_EQ(Grid().currentIndex().row(), 2);
        EXPECT_EQ(Mark(2), "▶");
        EXPECT_LT(Grid().verticalScrollBar()->value(), 3);
        QCoreApplication::processEvents();
        EXPECT_EQ(table.RecNo(), 2);
        EXPECT_EQ(Editor(), nullptr);
        EXPECT_TRUE(Recorder().shown.empty());
    }
    EXPECT_EQ(FileColumn("Название").size(), 1000000);
}

// ▶ on the last row sets Eof and clears Bof, ◀ on the first the other way; the navigator follows,
// and Delete stays enabled while there is a row, also the only one.
TEST_F(GridEditingTest, TheEndsAndTheNavigatorOnOneAndOnFiveRows) {
    const struct {
        const char* name;
        QStringList names;
        std::function<void(GridEditingTest&)> action;
        bool bof;
        bool eof;
        QString enabled;  // first prior next last insert delete edit post cancel refresh
    } cases[] = {
        {"one row, opened", {"Кеды"}, {}, true, false, "0011111001"},
        {"one row, ▶", {"Кеды"}, [](GridEditingTest& t) { t.ClickButton(kNext); }, false, true, "1100111001"},
        {"one row, ▶ then ◀",
         {"Кеды"},
         [](GridEditingTest& t) {
             t.ClickButton(kNext);
             t.ClickButton(kPrior);
         },
         true,
         false,
         "0011111001"},
        {"one row, ▶|",
         {"Кеды"},
         [](GridEditingTest& t) { t.ClickButton(kLast); },
         false,
         true,
         "1100111001"},
        {"five rows, ▶ on the last", kNames,
         [](GridEditingTest& t) {
             t.ClickButton(kLast);
             t.ClickButton(kNext);
         },
         false, true, "1100111001"},
        {"five rows, ◀ on the first", kNames, [](GridEditingTest& t) { t.ClickButton(kPrior); }, true, false,
         "0011111001"},
        {"five rows, a middle row", kNames, [](GridEditingTest& t) { t.ClickCell(2, kName); }, false, false,
         "1111111001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.names);
        if (c.action) c.action(*this);
        EXPECT_EQ(table.Bof(), c.bof);
        EXPECT_EQ(table.Eof(), c.eof);
        EXPECT_EQ(Enabled(), c.enabled);
    }

    // The only row is deleted from the navigator.
    Make({"Кеды"});
    ClickButton(kNext);
    Recorder().answer = DialogResult::Ok;
    ClickButton(kDelete);
    EXPECT_EQ(FileColumn("Название"), QStringList());
    EXPECT_EQ(Enabled(), "0000101001");
}

TEST_F(GridEditingTest, CtrlHomeAndCtrlEndKeepTheColumn) {
    Make();
    ClickCell(2, kQuantity);
    Press(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Grid().currentIndex(), Model()->index(4, kQuantity));
    EXPECT_EQ(table.RecNo(), 4);
    Press(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Grid().currentIndex(), Model()->index(0, kQuantity));
    EXPECT_EQ(table.RecNo(), 0);
    EXPECT_TRUE(table.Bof());
}

// Rows that another program deleted or added are found as the grid paints them; the paint itself
// never changes the model's rows, which follow on the next turn of the event loop, with the current
// row and its mark where they were.
TEST_F(GridEditingTest, PaintingFindsRowsGoneOrAddedButTheModelChangesOnlyAfterwards) {
    const struct {
        const char* name;
        const char* change;
    } cases[] = {
        {"deleted", "DELETE FROM \"товары\" WHERE \"Код\" IN (70, 71, 80)"},
        {"added in a gap", "INSERT INTO \"товары\" VALUES (500, 'новый', 1, '2016-03-05')"},
        {"both",
         "DELETE FROM \"товары\" WHERE \"Код\" = 90; "
         "INSERT INTO \"товары\" VALUES (500, 'новый', 1, '2016-03-05')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList names;
        for (int i = 0; i < 200; ++i) names << QStringLiteral("т%1").arg(i);
        Make(names);
        OtherProgram("UPDATE \"товары\" SET \"Код\" = \"Код\" + 1000 WHERE \"Код\" > 120");
        table.Close();
        table.Open();
        // Far from the rows that a refresh reads again at once (the first screen, which fits the
        // columns, and the screen shown).
        ClickCell(190, kName);
        const QString current = table.FieldByName("Название")->AsString();
        OtherProgram(c.change);
        ClickButton(kRefresh);
        QCoreApplication::processEvents();
        int changes = 0;
        const auto count = [&] { ++changes; };
        auto* model = const_cast<QAbstractItemModel*>(Model());
        const QMetaObject::Connection connections[] = {
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, count),
            QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, count),
            QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, count),
            QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, count),
        };
        const int rows = Model()->rowCount();
        for (int r = 0; r < rows; ++r) Cell(r, kName);
        Grid().viewport()->repaint();
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(Model()->rowCount(), rows);
        QCoreApplication::processEvents();
        EXPECT_GT(changes, 0);
        for (const auto& connection : connections) QObject::disconnect(connection);
        ASSERT_EQ(Model()->rowCount(), table.RecordCount());
        QStringList shown;
        for (int r = 0; r < Model()->rowCount(); ++r) shown << Cell(r, kName);
        EXPECT_EQ(shown, FileColumn("Название"));
        EXPECT_EQ(table.FieldByName("Название")->AsString(), current);
        EXPECT_EQ(Grid().currentIndex().row(), table.RecNo());
        EXPECT_EQ(Mark(table.RecNo()), "▶");
        EXPECT_TRUE(Recorder().shown.empty());
    }
}

// A read that fails while the grid paints is shown once, however often the grid repaints; the
// grid reads again once the data set moves.
TEST_F(GridEditingTest, AFailedReadIsShownOnceAndTheGridStaysUsable) {
    QStringList names;
    for (int i = 0; i < 200; ++i) names << QStringLiteral("т%1").arg(i);
    Make(names);
    OtherProgram("ALTER TABLE \"товары\" RENAME TO \"спрятано\"");
    Grid().verticalScrollBar()->setValue(150);  // rows not read yet
    for (int i = 0; i < 3; ++i) {
        Grid().viewport()->repaint();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
    EXPECT_TRUE(Recorder().shown[0].text.contains("товары")) << Recorder().shown[0].text.toStdString();

    OtherProgram("ALTER TABLE \"спрятано\" RENAME TO \"товары\"");
    Press(Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(Cell(150, kName), "т150");
    EXPECT_EQ(Cell(1, kName), "т1");
    EXPECT_EQ(Recorder().shown.size(), 1u);
}

}  // namespace

// A key typed over with another free value: after posting the row stands where its new key puts
// it, it is still the current row, and the file holds it once.
TEST_F(GridEditingTest, ARowWhoseKeyIsEditedMovesToItsNewPlaceAndStaysCurrent) {
    const struct {
        const char* name;
        const char* before;  // another program's change first, if any
        int row;             // the row whose key is typed over
        QString key;
        int place;  // where it stands afterwards
        std::function<void(GridEditingTest&)> leave;
    } cases[] = {
        {"to the end, then ✓", nullptr, 1, "9", 4, [](GridEditingTest& t) { t.ClickButton(kPost); }},
        {"to the front, then ✓", nullptr, 3, "0", 0, [](GridEditingTest& t) { t.ClickButton(kPost); }},
        {"from the end into the middle, then ✓", "UPDATE \"товары\" SET \"Код\" = \"Код\" * 10", 4, "25", 2,
         [](GridEditingTest& t) { t.ClickButton(kPost); }},
        {"from the front into the middle, then ✓", "UPDATE \"товары\" SET \"Код\" = \"Код\" * 10", 0, "35", 2,
         [](GridEditingTest& t) { t.ClickButton(kPost); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        if (c.before) {
            OtherProgram(c.before);
            table.Close();
            table.Open();
        }
        for (int row = 0; row < table.RecordCount(); ++row) table.DisplayText(row, kCode);  // meets the holes
        QCoreApplication::processEvents();
        ASSERT_EQ(Model()->rowCount(), 5);
        const QString name = Cell(c.row, kName);
        TypeInto(c.row, kCode, c.key);
        c.leave(*this);
        EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
        ASSERT_EQ(Model()->rowCount(), 5);
        EXPECT_EQ(Cell(c.place, kCode), c.key);
        EXPECT_EQ(Cell(c.place, kName), name);
        EXPECT_EQ(table.RecNo(), c.place);
        EXPECT_EQ(table.FieldByName("Название")->AsString(), name);
        EXPECT_EQ(Grid().currentIndex().row(), c.place);
        EXPECT_EQ(Mark(c.place), "▶");
        const QStringList names = FileColumn("Название");
        EXPECT_EQ(names.count(name), 1);
        EXPECT_EQ(names.size(), 5);
        QStringList shownKeys, shownNames;
        for (int row = 0; row < Model()->rowCount(); ++row) {
            shownKeys << Cell(row, kCode);
            shownNames << Cell(row, kName);
        }
        EXPECT_EQ(shownKeys, FileColumn("Код"));
        EXPECT_EQ(shownNames, names);
        EXPECT_TRUE(Recorder().shown.empty());
    }
}

// A long table is told to the view in pieces from the top, and every way to reach a row far down
// brings the rows up to it: the current cell, its mark and its values are those of the data set's
// row, and the rows told stay in step with what is deleted and added.
TEST_F(GridEditingTest, ALongTableIsToldInPiecesAndEveryJumpBringsItsRow) {
    constexpr int kRows = 3000;
    const struct {
        const char* name;
        std::function<void(GridEditingTest&)> jump;
        int row;
    } cases[] = {
        {"Ctrl+End", [](GridEditingTest& t) { t.Press(Qt::Key_End, Qt::ControlModifier); }, kRows - 1},
        {"the navigator's last", [](GridEditingTest& t) { t.ClickButton(kLast); }, kRows - 1},
        {"a move of the data set", [](GridEditingTest& t) { t.table.SetRecNo(2000); }, 2000},
        {"Page Down from the last row told",
         [](GridEditingTest& t) {
             t.table.SetRecNo(t.Model()->rowCount() - 1);
             t.Press(Qt::Key_PageDown);
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBig(kRows);
        const int told = Model()->rowCount();
        ASSERT_LT(told, kRows);
        EXPECT_TRUE(Model()->canFetchMore({}));
        c.jump(*this);
        // -1: anywhere past the rows told.
        const int row = table.RecNo();
        if (c.row >= 0)
            ASSERT_EQ(row, c.row);
        else
            ASSERT_GE(row, told);
        ASSERT_GT(Model()->rowCount(), row);
        EXPECT_EQ(Grid().currentIndex().row(), row);
        EXPECT_EQ(Mark(row), "▶");
        EXPECT_EQ(Cell(row, kName), QStringLiteral("т%1").arg(row + 1));
        EXPECT_EQ(Cell(row, kName), table.FieldByName("Название")->AsString());
        EXPECT_TRUE(Recorder().shown.empty());
    }

    // Deletions and additions elsewhere, past the rows told and among them.
    MakeBig(kRows);
    const int told = Model()->rowCount();
    OtherProgram(
        "DELETE FROM \"товары\" WHERE \"Код\" IN (3, 2500, 2501); "
        "INSERT INTO \"товары\" VALUES (5000, 'новый', 1, '2016-03-05')");
    ClickButton(kRefresh);
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < Model()->rowCount(); ++r) Cell(r, kName);
        QCoreApplication::processEvents();
    }
    EXPECT_LE(Model()->rowCount(), told);
    // Scrolled to the bottom again and again, as the user drags the bar down: the rest is fetched.
    for (int i = 0; i < kRows && Model()->canFetchMore({}); ++i) {
        Grid().verticalScrollBar()->setValue(Grid().verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        for (int r = 0; r < Model()->rowCount(); ++r) Cell(r, kName);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(Model()->canFetchMore({}));
    ASSERT_EQ(Model()->rowCount(), table.RecordCount());
    QStringList shown;
    for (int r = 0; r < Model()->rowCount(); ++r) shown << Cell(r, kName);
    EXPECT_EQ(shown, FileColumn("Название"));
}

// The slider dragged to the bottom of a long table shows its last row, as on a grid told of every
// row; the slider stays at the bottom of the whole table.
TEST_F(GridEditingTest, TheSliderDraggedToTheBottomShowsTheLastRow) {
    constexpr int kRows = 3000;
    MakeBig(kRows);
    ASSERT_TRUE(Model()->canFetchMore({}));
    QScrollBar* bar = Grid().verticalScrollBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum());
    QCoreApplication::processEvents();
    bar->setSliderDown(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Model()->canFetchMore({}));
    EXPECT_EQ(Model()->rowCount(), kRows);
    EXPECT_EQ(bar->value(), bar->maximum());
    const int bottom = Grid().rowAt(Grid().viewport()->height() - 2);
    EXPECT_EQ(bottom, kRows - 1) << "the last row shown is " << bottom;
    EXPECT_EQ(Cell(kRows - 1, kName), QStringLiteral("т%1").arg(kRows));
    EXPECT_TRUE(Recorder().shown.empty());
}

// The model's own editing calls: setData holds the text for the current row's field (the row goes
// into edit, the cell shows the text, the file is untouched), submit converts it with the row still
// in edit, revert drops the edit; anything else is refused without changing a thing.
TEST_F(GridEditingTest, TheModelTakesTypedTextSubmitsAndReverts) {
    const struct {
        const char* name;
        int row;
        int column;
        const char* text;
        bool taken;         // setData accepts it
        bool converts;      // submit converts it
        const char* shown;  // the cell after submit
    } cases[] = {
        {"a name", 2, kName, "Новое", true, true, "Новое"},
        {"a quantity in the field's form", 2, kQuantity, "007", true, true, "7"},
        {"a word for a quantity", 2, kQuantity, "abc", true, false, "abc"},
        {"a date", 2, kDate, "05.04.2016", true, true, "05.04.2016"},
        {"a row that is not current", 3, kName, "Новое", false, true, "Валенки"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        ClickCell(2, kCode);
        auto* model = const_cast<QAbstractItemModel*>(Model());
        const QString stored = Cell(c.row, c.column);
        EXPECT_EQ(model->setData(Model()->index(c.row, c.column), QString(c.text)), c.taken);
        EXPECT_EQ(table.State(), c.taken ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
        EXPECT_EQ(Cell(c.row, c.column), c.taken ? QString(c.text) : stored);
        EXPECT_EQ(Mark(2), c.taken ? "I" : "▶");
        EXPECT_EQ(Enabled().mid(kPost, 2), c.taken ? "11" : "00");
        EXPECT_EQ(FileColumn("Название"), kNames);

        EXPECT_EQ(model->submit(), c.converts);
        EXPECT_EQ(Recorder().shown.size(), c.converts ? 0u : 1u);
        EXPECT_EQ(table.State(), c.taken ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
        EXPECT_EQ(Cell(c.row, c.column), c.shown);
        if (c.taken && c.converts) {
            EXPECT_EQ(table.Fields(c.column)->AsString(), c.shown);
        }

        model->revert();
        EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Cell(c.row, c.column), stored);
        EXPECT_EQ(FileColumn("Название"), kNames);
    }

    // A search result takes nothing.
    Make();
    query.SQL()->Clear();
    query.SQL()->Add("SELECT * FROM \"товары\"");
    query.Open();
    Grid().SetDataSource(&querySource);
    EXPECT_FALSE(const_cast<QAbstractItemModel*>(Model())->setData(Model()->index(0, kName), QString("x")));
    EXPECT_EQ(Cell(0, kName), kNames[0]);
    EXPECT_TRUE(Recorder().shown.empty());
}

// The scroll bar's arrow held down on a row whose text is refused: the box tells of it once and
// the arrow stops repeating, since the box took the button's release.
TEST_F(GridEditingTest, AnArrowHeldOnARefusedRowStopsRepeating) {
    // The action a held arrow repeats, which QAbstractSlider tells its subclasses only.
    struct Slider : QAbstractSlider {
        using QAbstractSlider::repeatAction;
    };
    const auto repeating = &Slider::repeatAction;
    QStringList names;
    for (int i = 0; i < 200; ++i) names << QStringLiteral("т%1").arg(i);
    Make(names);
    TypeInto(2, kQuantity, "abc");
    QScrollBar* bar = Grid().verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const QPoint arrow(bar->width() / 2, bar->height() - 3);
    QTest::mousePress(bar, Qt::LeftButton, {}, arrow);
    ASSERT_EQ((bar->*repeating)(), QAbstractSlider::SliderSingleStepAdd);
    QCoreApplication::processEvents();
    EXPECT_EQ((bar->*repeating)(), QAbstractSlider::SliderNoAction);
    EXPECT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "abc");
    QTest::mouseRelease(bar, Qt::LeftButton, {}, arrow);
}
