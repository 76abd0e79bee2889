/*
 * Runs a data grid and a navigator bar against a small SQLite file and checks both what they show
 * and what reaches the file. Controls bind to a TDataSource, which passes on the state and rows of
 * a table or query; keys and clicks go back the same way to the data set. Confirmation and error
 * dialogs are answered and logged by Recorder(), so a test sets the answer before the action and
 * reads the log after it. Row numbers count from zero in the model and in RecNo.
 */
#include <sqlite3.h>

#include <QAccessible>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "common/testing.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "grid_file.h"
#include "rtl/dates.h"
#include "rtl/formatsettings.h"
#include "ui/application.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"

namespace {

const QString& kConnection = kGridConnection;
// Listed in the order of the bar from left to right; Buttons() returns the buttons in this order
// and the kFirst to kRefresh constants index it.
const QStringList& kButtonNames = kNavigatorButtonNames;

// A table "товары" of three rows: a text, a whole number with a NOT NULL check, a date.
class DbControlsTest : public TempDirTest {
public:
    // The connection and table name have to be set before MakeTable, which opens the table. The
    // query gets a connection but no SQL, so it stays closed until a test opens it.
    void SetUp() override {
        TempDirTest::SetUp();
        app.SetTitle("Учёт товаров");
        table.SetConnectionString(kConnection);
        table.SetTableName("товары");
        MakeTable();
        tableSource.SetDataSet(&table);
        query.SetConnectionString(kConnection);
        querySource.SetDataSet(&query);
    }

    // The three rows, in a new file, with the table open on them.
    void MakeTable() {
        // The table lets go of the old file before it is removed, and the removal keeps CREATE
        // TABLE from meeting an existing table. On the first call there is no file yet and
        // remove() simply returns false.
        table.Close();
        QFile::remove(Path("t.mdb"));
        CreateDatabaseFile("t.mdb",
                           {
                               "CREATE TABLE \"товары\" (\"Код\" INTEGER PRIMARY KEY, \"Название\" TEXT, "
                               "\"Количество\" INTEGER NOT NULL, \"Дата\" DATE)",
                               "INSERT INTO \"товары\" VALUES (1, 'Кеды', 10, '2016-03-05')",
                               "INSERT INTO \"товары\" VALUES (2, 'Туфли', 4, '2016-03-06')",
                               "INSERT INTO \"товары\" VALUES (3, 'Сапоги', 7, '2016-03-07')",
                           });
        table.Open();
    }

    // Reads the stored values from the file, not from the open data set, so pending edits don't
    // show up here. The leading :: is needed because this member hides the free function of the
    // same name.
    QStringList FileColumn(const QString& column) const { return ::FileColumn(Path("t.mdb"), column); }

    // Members are built in this order and destroyed in reverse: the application outlives the data
    // sets, and each source goes before the data set it points to.
    TApplication app;  // the global Application while the test runs
    TADOTable table;
    TDataSource tableSource;
    TADOQuery query;
    TDataSource querySource;
};

QStringList Titles(const QAbstractItemModel* model) {
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c) titles << model->headerData(c, Qt::Horizontal).toString();
    return titles;
}

QString Cell(const QAbstractItemModel* model, int row, int column) {
    return model->data(model->index(row, column)).toString();
}

// The text of the row's header, which holds "▶" on the current row and is empty on the others.
QString Mark(const QAbstractItemModel* model, int row) {
    return model->headerData(row, Qt::Vertical).toString();
}

using GridTest = DbControlsTest;

TEST_F(GridTest, ShowsEveryFieldTitledByNameAndEveryRow) {
    TDBGrid grid;
    grid.SetDataSource(&tableSource);
    const QAbstractItemModel* model = grid.model();
    EXPECT_EQ(Titles(model), QStringList({"Код", "Название", "Количество", "Дата"}));
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(Cell(model, 1, 1), "Туфли");
    // Stored as 2016-03-07; the grid shows it in the short date format.
    EXPECT_EQ(Cell(model, 2, 3), "07.03.2016");
    EXPECT_EQ(model->data(model->index(2, 1), Qt::AccessibleTextRole).toString(), "Сапоги");
    EXPECT_EQ(Mark(model, 0), "▶");
    EXPECT_EQ(Mark(model, 1), "");
    EXPECT_TRUE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    // Fixed means the user can't drag the row height.
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->tableInterface(), nullptr);
    // Screen readers take this path, so the cell must give its text as its accessible name and not
    // just through the model.
    QAccessibleInterface* cell = accessible->tableInterface()->cellAt(1, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "Туфли");
}

TEST_F(GridTest, TheCurrentRowFollowsTheDataSetAndAClickMovesIt) {
    TDBGrid grid;
    grid.resize(500, 200);
    grid.SetDataSource(&tableSource);
    grid.show();
    EXPECT_EQ(grid.currentIndex().row(), 0);

    table.Last();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    EXPECT_EQ(Mark(grid.model(), 2), "▶");
    EXPECT_EQ(Mark(grid.model(), 0), "");

    // visualRect needs a laid out view, which is why the grid was sized and shown first. The click
    // goes to the viewport because cell coordinates are relative to it.
    const QRect cell = grid.visualRect(grid.model()->index(1, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(grid.currentIndex().row(), 1);
}

TEST_F(GridTest, FollowsItsSourceToAClosedQueryAndBack) {
    TDBGrid grid;
    grid.SetDataSource(&tableSource);
    grid.show();
    grid.SetDataSource(&querySource);
    EXPECT_EQ(grid.DataSource(), &querySource);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_EQ(grid.model()->columnCount(), 0);

    // Quantities 10 and 7 pass the filter and 4 does not, which leaves Кеды and Сапоги, with
    // Сапоги at row 1.
    query.SQL()->Add("SELECT \"Название\" FROM \"товары\" WHERE \"Количество\" > 5");
    query.Open();
    EXPECT_EQ(Titles(grid.model()), QStringList({"Название"}));
    EXPECT_EQ(grid.model()->rowCount(), 2);
    EXPECT_EQ(Cell(grid.model(), 1, 0), "Сапоги");
    // Cells of a query result are read-only in the grid, unlike those of the table.
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);
    query.Close();
    EXPECT_EQ(grid.model()->rowCount(), 0);

    // Rows of the table no longer reach the grid.
    table.Append();
    EXPECT_EQ(grid.model()->rowCount(), 0);
    // Drops the pending row, so that the table is back to three rows when the grid returns to it.
    table.Cancel();

    grid.SetDataSource(&tableSource);
    EXPECT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(Cell(grid.model(), 0, 1), "Кеды");

    // The source itself switched to another data set.
    tableSource.SetDataSet(&query);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    tableSource.SetDataSet(&table);
    EXPECT_EQ(grid.model()->rowCount(), 3);
}

TEST_F(GridTest, RowsFoundGoneWhileCellsAreReadLeaveTheGridOnItsNextTurn) {
    TDBGrid grid;
    grid.SetDataSource(&tableSource);
    // A second connection deletes the row behind the table's back, so the data set gets no notice
    // and can find out only by reading.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Path("t.mdb").toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "DELETE FROM \"товары\" WHERE \"Код\" = 2", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    // The grid read the first screen when it was bound; re-reading drops those cached rows.
    table.Refresh();

    // Reading finds the row gone; the view keeps its shape until the read has returned.
    EXPECT_EQ(Cell(grid.model(), 0, 1), "Кеды");
    // Changing the row count inside a model's data() call would pull indexes from under a view
    // that is still painting. The removal therefore waits for the event loop, which
    // processEvents() runs below.
    EXPECT_EQ(grid.model()->rowCount(), 3);
    QCoreApplication::processEvents();
    ASSERT_EQ(grid.model()->rowCount(), 2);
    EXPECT_EQ(Cell(grid.model(), 1, 1), "Сапоги");
    EXPECT_TRUE(Recorder().shown.empty());
}

// A grid filled while its window is hidden measures its columns and scrolls to the data set's
// row when it is first shown.
TEST_F(GridTest, AGridFilledWhileHiddenFitsAndShowsItsRowWhenFirstShown) {
    const QString name = QStringLiteral("Сапоги зимние на меху, натуральная кожа");
    // The long name lands at row 13 of 23, away from both ends, so the column can't get its width
    // from the first or the last row alone.
    for (int i = 0; i < 20; ++i) {
        table.Append();
        table.FieldByName("Название")->SetAsString(i == 10 ? name : QStringLiteral("Кеды"));
        table.FieldByName("Количество")->SetAsString("1");
        table.Post();
    }
    TDBGrid grid;
    grid.resize(400, 90);
    grid.SetDataSource(&tableSource);
    table.Last();
    grid.show();
    // The column must show the whole name only up to 240 pixels; a longer text may be cut off at
    // that width.
    EXPECT_GE(grid.horizontalHeader()->sectionSize(1),
              std::min(240, grid.fontMetrics().horizontalAdvance(name)));
    const QModelIndex last = grid.model()->index(table.RecordCount() - 1, 1);
    EXPECT_EQ(grid.currentIndex().row(), last.row());
    EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(last)));
}

// A date column shows every date of the short date format whole, whatever dates its first screen
// holds (here three days of March).
TEST_F(GridTest, ADateColumnShowsEveryDateOfItsFormatWhole) {
    for (const char* format : {"M/d/yy", "d MMMM yyyy", "dddd, d MMM yyyy"}) {
        // The format is in force before the grid is created and bound, so the date column gets its
        // width under the format being tested.
        TFormatSettings settings = RussianSettings();
        settings.ShortDateFormat = format;
        SetFormatSettings(settings);
        TDBGrid grid;
        grid.SetDataSource(&tableSource);
        grid.show();
        const int width = grid.horizontalHeader()->sectionSize(3);
        const QDate first(QDate::currentDate().year(), 1, 1);
        // Walks through every day of the current year, since the widest text depends on the month
        // name, the weekday name and the digits together. The loop ends when adding a day changes
        // the year.
        for (QDate day = first; day.year() == first.year(); day = day.addDays(1)) {
            const QString text = DateToStr(DateFromQDate(day));
            // The text must leave at least 6 pixels of the column free: a column of 100 may hold a
            // text of up to 94.
            ASSERT_LE(grid.fontMetrics().horizontalAdvance(text), width - 6) << format << " " << text.toStdString();
        }
    }
}

// A cell takes a text of any length, like the entry boxes: nothing is cut silently.
TEST_F(GridTest, ACellEditorTakesALongTextWhole) {
    TDBGrid grid;
    grid.SetDataSource(&tableSource);
    grid.show();
    const QModelIndex cell = grid.model()->index(0, 1);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    // The editor exists only while a cell is being edited, and findChild searches nested children
    // too, so it is found inside the viewport.
    auto* editor = grid.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Longer than QLineEdit's default limit of 32767 characters, at which setText() would cut the
    // text if the editor kept that default.
    const QString longText(40000, QChar(u'я'));
    editor->setText(longText);
    EXPECT_EQ(editor->text().size(), longText.size());
}

// A table that starts empty gets its first values later; their columns widen to show them.
TEST_F(GridTest, ColumnsWidenForValuesThatArriveInTheFirstScreen) {
    while (table.RecordCount() > 0) table.Delete();
    TDBGrid grid;
    grid.SetDataSource(&tableSource);
    grid.show();
    // Measured with no rows, so this width owes nothing to any value.
    const int before = grid.horizontalHeader()->sectionSize(1);
    const QString name = QStringLiteral("Сапоги зимние на меху, натуральная кожа");
    table.Append();
    table.FieldByName("Название")->SetAsString(name);
    table.FieldByName("Количество")->SetAsString("1");
    table.Post();
    EXPECT_GT(grid.horizontalHeader()->sectionSize(1), before);
    EXPECT_GE(grid.horizontalHeader()->sectionSize(1),
              std::min(240, grid.fontMetrics().horizontalAdvance(name)));
}

// The classic grid's keys, each from a fresh table on its first row unless the case moves first.
TEST_F(GridTest, KeysInsertAppendCancelAndDeleteAfterAsking) {
    // An empty before starts from the first row. The rows field counts what the grid shows and
    // stored what the file holds, so they differ while a new row is pending: after Ins the grid
    // has 4 rows and the file still 3.
    const struct {
        const char* name;
        std::function<void(TDBGrid&)> before;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        DialogResult answer;
        TDataSetState state;
        int rows;
        QStringList stored;
    } cases[] = {
        {"Ins inserts",
         {},
         Qt::Key_Insert,
         Qt::NoModifier,
         DialogResult::Ok,
         TDataSetState::dsInsert,
         4,
         {"Кеды", "Туфли", "Сапоги"}},
        {"Down on the last row appends",
         [this](TDBGrid&) { table.Last(); },
         Qt::Key_Down,
         Qt::NoModifier,
         DialogResult::Ok,
         TDataSetState::dsInsert,
         4,
         {"Кеды", "Туфли", "Сапоги"}},
        {"Down elsewhere only moves",
         {},
         Qt::Key_Down,
         Qt::NoModifier,
         DialogResult::Ok,
         TDataSetState::dsBrowse,
         3,
         {"Кеды", "Туфли", "Сапоги"}},
        {"Esc drops an edit",
         [this](TDBGrid&) { table.FieldByName("Название")->SetAsString("Валенки"); },
         Qt::Key_Escape,
         Qt::NoModifier,
         DialogResult::Ok,
         TDataSetState::dsBrowse,
         3,
         {"Кеды", "Туфли", "Сапоги"}},
        {"Esc drops a new row",
         [this](TDBGrid&) { table.Append(); },
         Qt::Key_Escape,
         Qt::NoModifier,
         DialogResult::Ok,
         TDataSetState::dsBrowse,
         3,
         {"Кеды", "Туфли", "Сапоги"}},
        {"Ctrl+Del deletes when the user agrees",
         {},
         Qt::Key_Delete,
         Qt::ControlModifier,
         DialogResult::Ok,
         TDataSetState::dsBrowse,
         2,
         {"Туфли", "Сапоги"}},
        {"Ctrl+Del keeps the row when the user cancels",
         {},
         Qt::Key_Delete,
         Qt::ControlModifier,
         DialogResult::Cancel,
         TDataSetState::dsBrowse,
         3,
         {"Кеды", "Туфли", "Сапоги"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases delete rows or move the cursor, so each one starts from a newly written
        // file and a new grid.
        MakeTable();
        TDBGrid grid;
        grid.SetDataSource(&tableSource);
        // Calling an empty std::function throws, hence the test before the call.
        if (c.before) c.before(grid);
        // The recorder keeps its log from case to case; clearing it makes the count below belong
        // to this key press. The answer has to be in place beforehand, because the dialog asks for
        // it during keyClick.
        Recorder().shown.clear();
        Recorder().answer = c.answer;
        QTest::keyClick(&grid, c.key, c.modifiers);
        EXPECT_EQ(table.State(), c.state);
        EXPECT_EQ(grid.model()->rowCount(), c.rows);
        EXPECT_EQ(FileColumn("Название"), c.stored);
        const bool asks = c.key == Qt::Key_Delete;
        // An ASSERT, as the next check indexes the first entry and needs it to exist.
        ASSERT_EQ(Recorder().shown.size(), asks ? 1u : 0u);
        if (asks) {
            EXPECT_EQ(Recorder().shown[0].text, "Удалить запись?");
        }
        // Drops the row left pending by the insert cases before MakeTable closes the table for the
        // next one.
        if (table.State() != TDataSetState::dsBrowse) table.Cancel();
    }
}

// ---- navigator

std::vector<QToolButton*> Buttons(const TDBNavigator& navigator) {
    // One slot for each name, with null where no button carries it. A missing button thus leaves
    // the positions of the others unchanged.
    std::vector<QToolButton*> buttons;
    for (const QString& name : kButtonNames) {
        QToolButton* found = nullptr;
        for (QToolButton* b : navigator.findChildren<QToolButton*>())
            if (b->accessibleName() == name) found = b;
        buttons.push_back(found);
    }
    return buttons;
}

// "1" for an enabled button, "0" for a disabled one, in the order of the bar.
QString Enabled(const TDBNavigator& navigator) {
    QString marks;
    // A missing button counts as disabled, so the result has one mark for each name whatever was
    // found.
    for (QToolButton* b : Buttons(navigator)) marks += b && b->isEnabled() ? '1' : '0';
    return marks;
}

// Sends a real mouse click, so a disabled button ignores it as it would for a user. The index is
// one of the constants below.
void Click(const TDBNavigator& navigator, int button) {
    QTest::mouseClick(Buttons(navigator)[button], Qt::LeftButton);
}

// Must keep the order of kButtonNames, as the values are used as positions in what Buttons()
// returns.
enum { kFirst, kPrior, kNext, kLast, kInsert, kDelete, kEdit, kPost, kCancel, kRefresh };

using NavigatorTest = DbControlsTest;

TEST_F(NavigatorTest, EveryButtonIsNamedAndTheyShareTheWidthEvenly) {
    TDBNavigator navigator;
    navigator.resize(1030, 25);
    navigator.show();
    const std::vector<QToolButton*> buttons = Buttons(navigator);
    ASSERT_EQ(navigator.findChildren<QToolButton*>().size(), 10);
    int left = 0;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        ASSERT_NE(buttons[i], nullptr) << kButtonNames[i].toStdString();
        EXPECT_EQ(buttons[i]->toolTip(), kButtonNames[i]);
        // Each button starts where the one before it ended, so there are neither gaps nor
        // overlaps. An even share is 1030 / 10 = 103, and one pixel either way is allowed for
        // rounding as long as the sum is exact.
        EXPECT_EQ(buttons[i]->x(), left);
        EXPECT_EQ(buttons[i]->height(), 25);
        EXPECT_GE(buttons[i]->width(), 102);
        EXPECT_LE(buttons[i]->width(), 104);
        left += buttons[i]->width();
    }
    EXPECT_EQ(left, 1030);
}

TEST_F(NavigatorTest, ButtonsFollowTheDataSetState) {
    struct Case {
        const char* name;
        // The lambdas capture nothing and get the fixture as a parameter. They reach its members
        // through a base class reference, which works because those members are public, not
        // protected.
        std::function<void(DbControlsTest&)> setUp;
        enum { kNone, kTable, kQuery } source;
        // On the first row "0011111001" reads: first and prior off, next, last, insert, delete and
        // edit on, post and cancel off, refresh on. Editing swaps the edit mark for post and
        // cancel, giving "0011110111". A query result allows only moves and refresh, and an empty
        // table leaves insert, edit and refresh.
        QString enabled;  // first prior next last insert delete edit post cancel refresh
    };
    const Case cases[] = {
        {"closed", [](DbControlsTest& t) { t.table.Close(); }, Case::kTable, "0000000000"},
        {"no source", [](DbControlsTest&) {}, Case::kNone, "0000000000"},
        {"browsing the first row", [](DbControlsTest&) {}, Case::kTable, "0011111001"},
        {"browsing the last row", [](DbControlsTest& t) { t.table.Last(); }, Case::kTable, "1100111001"},
        {"browsing a middle row", [](DbControlsTest& t) { t.table.Next(); }, Case::kTable, "1111111001"},
        {"editing", [](DbControlsTest& t) { t.table.Edit(); }, Case::kTable, "0011110111"},
        {"inserting", [](DbControlsTest& t) { t.table.Append(); }, Case::kTable, "1111110111"},
        {"a query result",
         [](DbControlsTest& t) {
             t.query.SQL()->Add("SELECT * FROM \"товары\"");
             t.query.Open();
             t.query.Next();
         },
         Case::kQuery, "1111000001"},
        {"an empty table",
         [](DbControlsTest& t) {
             while (t.table.RecordCount() > 0) t.table.Delete();
         },
         Case::kTable, "0000101001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one table and query, so each starts by undoing the last: SQL is cleared
        // for the next Add, a closed table is reopened, a pending row dropped and the cursor put
        // on the first row. Deleted rows do not come back, which is why the empty table is the
        // last case.
        query.Close();
        query.SQL()->Clear();
        if (!table.Active()) table.Open();
        table.Cancel();
        table.First();
        TDBNavigator navigator;
        navigator.SetDataSource(c.source == Case::kTable   ? &tableSource
                                : c.source == Case::kQuery ? &querySource
                                                           : nullptr);
        // Runs after the navigator is bound, so the buttons have to react to the change and not
        // merely read the state when they are attached.
        c.setUp(*this);
        QCoreApplication::processEvents();
        EXPECT_EQ(Enabled(navigator), c.enabled);
    }
}

TEST_F(NavigatorTest, ButtonsMoveThroughAndEditTheRows) {
    TDBNavigator navigator;
    navigator.SetDataSource(&tableSource);
    Click(navigator, kLast);
    EXPECT_EQ(table.RecNo(), 2);
    Click(navigator, kPrior);
    EXPECT_EQ(table.RecNo(), 1);
    Click(navigator, kFirst);
    EXPECT_EQ(table.RecNo(), 0);
    Click(navigator, kNext);
    EXPECT_EQ(table.RecNo(), 1);

    // Editing starts on row 1, so Cancel has to bring back Туфли from before the unsaved change.
    Click(navigator, kEdit);
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    table.FieldByName("Название")->SetAsString("Ботинки");
    Click(navigator, kCancel);
    EXPECT_EQ(table.FieldByName("Название")->AsString(), "Туфли");

    Click(navigator, kInsert);
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    table.FieldByName("Название")->SetAsString("Ботинки");
    // Количество is NOT NULL and has to be filled for the post to succeed. Код may stay unset,
    // because SQLite numbers an INTEGER PRIMARY KEY itself, and Дата accepts null.
    table.FieldByName("Количество")->SetAsString("1");
    Click(navigator, kPost);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(FileColumn("Название"), QStringList({"Кеды", "Туфли", "Сапоги", "Ботинки"}));
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(NavigatorTest, ARefusedPostIsShownAndTheRowStaysPending) {
    TDBNavigator navigator;
    navigator.SetDataSource(&tableSource);
    Click(navigator, kInsert);
    // Количество is left unset, so its NOT NULL check makes the database refuse the row.
    table.FieldByName("Название")->SetAsString("Без количества");
    Click(navigator, kPost);
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    EXPECT_EQ(FileColumn("Название").size(), 3);
    // The marks at positions 7 and 8 are post and cancel. Both stay enabled, so the user can
    // complete the row and try again or drop it.
    EXPECT_EQ(Enabled(navigator).mid(kPost, 2), "11");
}

TEST_F(NavigatorTest, DeleteAsksFirstAndOnlyOkDeletes) {
    TDBNavigator navigator;
    navigator.SetDataSource(&tableSource);
    // Moves to Туфли, so the deletion must hit the current row and not just the first one.
    table.Next();

    Recorder().answer = DialogResult::Cancel;
    Click(navigator, kDelete);
    ASSERT_EQ(Recorder().shown.size(), 1u);
    // A reference into the recorder's log, so it is read in full before the next click adds an
    // entry.
    const DialogRequest& asked = Recorder().shown[0];
    EXPECT_EQ(asked.caption, Application->Title());
    EXPECT_EQ(asked.text, "Удалить запись?");
    EXPECT_EQ(asked.icon, DialogIcon::Question);
    EXPECT_EQ(asked.buttons, DialogButtons::OkCancel);
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(FileColumn("Название"), QStringList({"Кеды", "Туфли", "Сапоги"}));

    Recorder().answer = DialogResult::Ok;
    Click(navigator, kDelete);
    // The log was not cleared in between: one entry from the refused question and one from the
    // accepted one.
    EXPECT_EQ(Recorder().shown.size(), 2u);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(FileColumn("Название"), QStringList({"Кеды", "Сапоги"}));
}

TEST_F(NavigatorTest, KeepsWorkingOnItsTableWhileAGridShowsAQuery) {
    TDBGrid grid;
    TDBNavigator navigator;
    grid.SetDataSource(&tableSource);
    navigator.SetDataSource(&tableSource);
    // Only the grid changes its source. The navigator keeps its own binding and goes on moving the
    // table, while the grid stays empty because the query was never opened.
    grid.SetDataSource(&querySource);
    Click(navigator, kLast);
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

}  // namespace
