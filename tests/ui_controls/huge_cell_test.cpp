// A cell of ten megabytes that another program wrote: the grid holds and shows only its start,
// writes it back only when the user changed that cell, and still tells when another program
// changed it.

#include <sqlite3.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "common/testing.h"
#include "data/adotable.h"
#include "data/databasefile.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "grid_file.h"
#include "ui/application.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"

namespace {

enum { kCode, kName, kQuantity };

// Ten million bytes: Cyrillic and Latin letters, so that characters and bytes differ in number.
QByteArray HugeText() {
    QByteArray text;
    text.reserve(10'000'000);
    const QByteArray piece = QStringLiteral("Кеды ").toUtf8();
    for (int i = 0; text.size() + piece.size() + 8 <= 10'000'000; ++i)
        text += piece + QByteArray::number(i % 10);
    text += QByteArray(10'000'000 - text.size(), 'z');
    return text;
}

class HugeCellTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        app.SetTitle("Учёт товаров");
        CreateDatabaseFile(
            "t.mdb",
            {"CREATE TABLE \"товары\" (\"Код\" INTEGER PRIMARY KEY, \"Название\" TEXT, "
             "\"Количество\" INTEGER)",
             "INSERT INTO \"товары\" VALUES (1, 'Кеды', 10)", "INSERT INTO \"товары\" VALUES (2, '', 4)"});
        huge = HugeText();
        Other("UPDATE \"товары\" SET \"Название\" = ?1 WHERE \"Код\" = 2", huge);
        table.SetConnectionString(kGridConnection);
        table.SetTableName("товары");
        table.Open();
        source.SetDataSet(&table);
        window.resize(640, 260);
        grid = new TDBGrid(&window);
        grid->setGeometry(0, 0, 640, 200);
        navigator = new TDBNavigator(&window);
        navigator->setGeometry(0, 210, 640, 25);
        grid->SetDataSource(&source);
        navigator->SetDataSource(&source);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Recorder().shown.clear();
    }

    // Another program's statement, with `text` bound to ?1 when given.
    void Other(const char* sql, const QByteArray& text = {}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Path("t.mdb").toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        if (!text.isNull())
            sqlite3_bind_text(stmt, 1, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    QByteArray StoredName(int code) {
        sqlite3* db = nullptr;
        QByteArray value;
        if (sqlite3_open(Path("t.mdb").toUtf8().constData(), &db) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT \"Название\" FROM \"товары\" WHERE \"Код\" = ?1", -1, &stmt,
                               nullptr);
            sqlite3_bind_int(stmt, 1, code);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                value = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                                   sqlite3_column_bytes(stmt, 0));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return value;
    }
    QString Cell(int row, int column, int role = Qt::DisplayRole) {
        return grid->model()->data(grid->model()->index(row, column), role).toString();
    }
    // Types `text` over the cell's value and posts the row with ✓.
    void EditAndPost(int row, int column, const QString& text) {
        const QModelIndex cell = grid->model()->index(row, column);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        for (QChar c : text) QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(c), {});
        for (QToolButton* b : navigator->findChildren<QToolButton*>())
            if (b->accessibleName() == "Сохранить изменения") QTest::mouseClick(b, Qt::LeftButton);
    }

    TApplication app;
    TADOTable table;
    TDataSource source;
    QWidget window;
    TDBGrid* grid = nullptr;
    TDBNavigator* navigator = nullptr;
    QByteArray huge;
};

TEST_F(HugeCellTest, TheGridShowsTheStartAndTheEditorTheWholeValue) {
    const QString whole = QString::fromUtf8(huge);
    EXPECT_EQ(Cell(1, kName), whole.left(4096) + "…");
    EXPECT_EQ(Cell(1, kName, Qt::AccessibleTextRole), whole.left(4096) + "…");
    EXPECT_EQ(Cell(0, kName), "Кеды") << "short values whole";
    // The table holds no more than the start, and hands the whole value to an editor that asks.
    table.Last();
    EXPECT_EQ(table.FieldByName("Название")->AsString(), whole.left(4096) + "…");
    EXPECT_TRUE(Cell(1, kName, Qt::EditRole) == whole);
}

TEST_F(HugeCellTest, EditingAnotherColumnOfTheRowKeepsTheHugeValueByteForByte) {
    EditAndPost(1, kQuantity, "99");
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_EQ(FileColumn(Path("t.mdb"), "Количество"), QStringList({"10", "99"}));
    const QByteArray stored = StoredName(2);
    EXPECT_EQ(stored.size(), huge.size());
    EXPECT_TRUE(stored == huge);
}

// The row check compares the whole value, though the grid holds only its start: a change past the
// start, keeping the length, is found.
TEST_F(HugeCellTest, AHugeValueChangedPastItsStartByAnotherProgramStopsTheEdit) {
    QByteArray changed = huge;
    changed[9'000'000] = changed[9'000'000] == 'z' ? 'y' : 'z';
    Other("UPDATE \"товары\" SET \"Название\" = ?1 WHERE \"Код\" = 2", changed);
    EditAndPost(1, kQuantity, "99");
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_TRUE(Recorder().shown[0].text.contains("другая программа"))
        << Recorder().shown[0].text.toStdString();
    EXPECT_EQ(FileColumn(Path("t.mdb"), "Количество"), QStringList({"10", "4"}));
    EXPECT_TRUE(StoredName(2) == changed);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Cell(1, kQuantity), "4");
}

// The limit counts characters, not bytes: two-byte letters up to it are shown whole.
TEST_F(HugeCellTest, TheLimitCountsCharacters) {
    const struct {
        int letters;
        bool cut;
    } cases[] = {{4096, false}, {4097, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letters);
        const QString text(c.letters, QChar(u'ж'));
        Other("UPDATE \"товары\" SET \"Название\" = ?1 WHERE \"Код\" = 1", text.toUtf8());
        table.Refresh();
        EXPECT_EQ(Cell(0, kName), c.cut ? text.left(4096) + "…" : text);
        EXPECT_EQ(Cell(0, kName, Qt::EditRole), text);
        EditAndPost(0, kQuantity, "7");
        EXPECT_TRUE(Recorder().shown.empty());
        EXPECT_TRUE(StoredName(1) == text.toUtf8());
    }
}

}  // namespace
