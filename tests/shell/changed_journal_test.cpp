// The journal windows when another program changes the journal's make while they are open: a
// dropped table or column is reported once with what is missing, never shown as data.

#include "windows/windows_fixture.h"

namespace {

// A test begins with two receipts recorded and the window open, so its table has already been read
// when OtherProgram changes the file through a separate connection.
class ChangedJournal : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        // Lists and journal are written before the windows are created: a window created without
        // its journal reports that in a box, and the check at the end of SetUp wants none.
        WriteAllLists();
        CreateJournal(Path(kJournalFileName));
        CreateWindows();
        window_ = std::make_unique<JournalWindow>(Receipts());
        for (const char* goods : {"Кеды", "Туфли"}) Record(goods);
        Show(*window_);
        QTest::qWait(20);
        // front() is evaluated only when the assertion fails, that is, when there is a box to
        // name.
        ASSERT_TRUE(Recorder().shown.empty()) << Recorder().shown.front().text.toStdString();
    }
    void Record(const QString& goods) {
        Type(window_->goods, goods);
        Type(window_->quantity, "1");
        Click(window_->add);
    }
    void OtherProgram(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Path(kJournalFileName).toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The boxes shown since the last call, once the windows have painted and handled what was queued.
    QStringList Boxes() {
        // repaint() paints at once, where update() would only queue it; the second wait handles
        // what the painting itself queued.
        QTest::qWait(20);
        window_->grid->viewport()->repaint();
        QTest::qWait(20);
        QStringList texts;
        for (const DialogRequest& box : Recorder().shown) texts << box.text;
        Recorder().shown.clear();
        return texts;
    }
    QStringList GridTexts() {
        QStringList texts;
        // Cell values only, without the headers, so a column's name found here is a name shown as
        // data.
        for (int row = 0; row < window_->grid->model()->rowCount(); ++row)
            for (int c = 0; c < window_->grid->model()->columnCount(); ++c)
                texts << window_->grid->model()->index(row, c).data().toString();
        return texts;
    }
    std::unique_ptr<JournalWindow> window_;
};

}  // namespace

TEST_F(ChangedJournal, ADroppedTableGivesOneBoxAtEachUse) {
    OtherProgram("DROP TABLE \"приход\"");
    // The second pass starts with the table left closed by the first and must give the same boxes
    // again.
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use);
        Record("Сапоги");
        EXPECT_EQ(Boxes(), QStringList{"Error"});
        Click(NavigatorButton(window_->navigator, "Обновить данные"));
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].contains("нет таблицы «приход»") && boxes[0].contains(kJournalFileName))
            << boxes[0].toStdString();
        EXPECT_FALSE(window_->table->Active());
    }
}

TEST_F(ChangedJournal, ADroppedColumnIsNamedOnceAndNeverShownAsTheRowsValue) {
    // The index goes first, since SQLite refuses to drop a column that an index uses.
    OtherProgram("DROP INDEX \"приход_Артикул\"; ALTER TABLE \"приход\" DROP COLUMN \"Артикул\"");
    Click(NavigatorButton(window_->navigator, "Обновить данные"));
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(boxes[0].contains("нет столбца «Артикул»")) << boxes[0].toStdString();
    // SQLite can read a double-quoted name that matches no column as a string literal, so a query
    // still naming the dropped column could return «Артикул» as a value instead of failing.
    EXPECT_FALSE(GridTexts().contains("Артикул"));
    // Opened again at the next use, the table has the columns the file has now; the recording,
    // which fills the article, fails as a recording does.
    Record("Сапоги");
    EXPECT_EQ(Boxes(), QStringList{"Error"});
    EXPECT_TRUE(window_->table->Active());
    EXPECT_EQ(window_->table->FindField(kArticleColumn), nullptr);
    // The two receipts from SetUp; the failed recording added no row.
    EXPECT_EQ(window_->table->RecordCount(), 2);
}

TEST_F(ChangedJournal, AJournalMovedOverTheOldOneIsShownAtTheNextShowingAndRecordedInto) {
    SKIP_UNLESS_OPEN_FILES_ARE_REPLACEABLE();
    CreateJournal(Path("restored.mdb"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Path("restored.mdb").toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO \"приход\" (\"Товар\") VALUES ('из копии')", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // QFile::rename does not overwrite, so the old journal has to be removed before the new one
    // takes its name.
    ASSERT_TRUE(QFile::remove(Path(kJournalFileName)));
    ASSERT_TRUE(QFile::rename(Path("restored.mdb"), Path(kJournalFileName)));
    // The window has been visible since SetUp; hiding it makes the next call a new showing.
    window_->form->SetVisible(false);
    Show(*window_);
    EXPECT_EQ(Boxes(), QStringList{});
    const int goods = window_->table->FieldByName(kGoodsColumn)->Index();
    ASSERT_EQ(window_->grid->model()->rowCount(), 1);
    EXPECT_EQ(window_->grid->model()->index(0, goods).data().toString(), "из копии");
    Record("Сапоги");
    EXPECT_EQ(Boxes(), QStringList{});
    // The restored row and «Сапоги»; a recording that went to the removed file would leave 1 here.
    EXPECT_EQ(FileRows(kReceiptsTable).size(), 2u);
}
