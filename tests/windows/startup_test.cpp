/*
 * Creates the program's windows under good and bad start-up conditions and checks what their
 * boxes, grids and pickers hold and which dialogs come up. A test first lays out the journal, the
 * list files, the date format or the server, because the windows read them while being created,
 * and then has the forms made in start-up order. The outcome is read from the controls and from
 * Recorder().shown, a shared record that grows until a test clears it, so expected counts are
 * running totals since the last clearing.
 */
#include "Unit1.h"
#include "Unit4.h"
#include "ui/combobox.h"
#include "windows_fixture.h"

namespace {

using StartupTest = WindowsTest;

// A window of the start-up order whose boxes the lists fill, with each box's list, ComboBox1 first.
struct ListedWindow {
    QString name;
    // Takes the application as an argument because one test makes a new TApplication per case
    // while another passes the fixture's app_.
    std::function<void(TApplication&)> create;
    // Must be called after create: the lambda reads the global form pointer at the moment of the
    // call, so the pairs name the boxes of the window just made.
    std::function<std::vector<std::pair<TComboBox*, QString>>()> boxes;
};

// The order matters, as the tests create the windows by index and look up the expected digits at
// the same index.
const std::vector<ListedWindow>& ListedWindows() {
    static const std::vector<ListedWindow> windows{
        {"receipts", [](TApplication& app) { app.CreateForm(Form2); },
         [] {
             return std::vector<std::pair<TComboBox*, QString>>{{Form2->ComboBox1, kGoodsListFile},
                                                                {Form2->ComboBox2, kArticleListFile},
                                                                {Form2->ComboBox3, kSupplierListFile},
                                                                {Form2->ComboBox4, kGoodsListFile},
                                                                {Form2->ComboBox5, kArticleListFile}};
         }},
        {"sales", [](TApplication& app) { app.CreateForm(Form3); },
         [] {
             // The two search boxes stand the other way round than in receipts: here ComboBox3
             // takes the articles and ComboBox4 the goods.
             return std::vector<std::pair<TComboBox*, QString>>{{Form3->ComboBox1, kGoodsListFile},
                                                                {Form3->ComboBox2, kArticleListFile},
                                                                {Form3->ComboBox3, kArticleListFile},
                                                                {Form3->ComboBox4, kGoodsListFile}};
         }},
        {"calculations", [](TApplication& app) { app.CreateForm(Form4); },
         [] {
             return std::vector<std::pair<TComboBox*, QString>>{{Form4->ComboBox1, kGoodsListFile},
                                                                {Form4->ComboBox2, kArticleListFile}};
         }},
    };
    return windows;
}

// Loading stops at the first list that fails, so later boxes stay empty even when their own list
// exists. Without the article list, receipts gives "10000": ComboBox1 has its goods, ComboBox2
// fails, and ComboBox4 gets no goods although that file is there. Without the supplier list, sales
// still gives "1111", since none of its boxes needs it.
TEST_F(StartupTest, WithOneListMissingEachWindowFillsItsBoxesUpToTheFailureAndSaysSoOnce) {
    // Per window in start-up order: '1' for each box filled, from ComboBox1 on.
    const struct {
        QString missing;
        QStringList filled;
    } cases[] = {
        {kGoodsListFile, {"00000", "0000", "00"}},
        {kArticleListFile, {"10000", "1000", "10"}},
        {kSupplierListFile, {"11000", "1111", "11"}},
    };
    // The journal has to exist here, because a window without one reports its table in a further
    // dialog and the message counts would be off.
    CreateJournal(Path(kJournalFileName));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing.toStdString());
        // Writing all three again brings back the file that the previous case removed.
        WriteAllLists();
        ASSERT_TRUE(QFile::remove(Path("program/" + c.missing)));
        Recorder().shown.clear();

        TApplication app;
        // ExpectShortMessages compares every caption with this title, and the fixture has set it
        // on its own app_ only.
        app.SetTitle(kAppTitle);
        size_t failed = 0;
        for (size_t i = 0; i < ListedWindows().size(); ++i) {
            const ListedWindow& window = ListedWindows()[i];
            SCOPED_TRACE(window.name.toStdString());
            window.create(app);
            QString filled;
            for (const auto& [box, file] : window.boxes()) {
                const QStringList expected = file == kGoodsListFile     ? GoodsList()
                                             : file == kArticleListFile ? ArticleList()
                                                                        : SupplierList();
                // An empty box counts as not filled, which works because none of the fixture's
                // lists is empty.
                filled += box->Items().isEmpty() ? '0' : '1';
                if (!box->Items().isEmpty()) {
                    // A filled box must hold the whole list in file order, with the repeated
                    // "Кеды" and the spaces around " Туфли " kept.
                    EXPECT_EQ(box->Items(), expected) << box->objectName().toStdString();
                }
                EXPECT_EQ(box->Text(), "");
            }
            EXPECT_EQ(filled, c.filled[int(i)]);
            // Each window that missed a list has said so by the time it is created.
            if (filled.contains('0')) ++failed;
            // With the supplier list missing the total is 1 after receipts and stays 1 for the
            // other two windows; with the goods list missing it runs 1, 2, 3.
            ExpectShortMessages("Не удалось загрузить список!", failed);
        }
    }
}

// No list is written, so the program directory is empty and each window fails at its first box
// with one message, not one per box.
TEST_F(StartupTest, WithEveryListMissingEachWindowSaysSoInStartUpOrder) {
    CreateJournal(Path(kJournalFileName));
    for (size_t i = 0; i < ListedWindows().size(); ++i) {
        ListedWindows()[i].create(app_);
        ExpectShortMessages("Не удалось загрузить список!", i + 1);
    }
}

TEST_F(StartupTest, BothDatePickersShowTheDayOfStartUp) {
    CreateJournal(Path(kJournalFileName));
    WriteAllLists();
    CreateWindows();
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        EXPECT_EQ(w.entryDate->Date(), Today());
        EXPECT_EQ(w.searchDate->Date(), Today());
        EXPECT_FALSE(w.form->Visible());
    }
    // With the journal and all lists in place, start-up raises no dialog, which is the baseline
    // for the failure tests here.
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(StartupTest, ADateFormatThatCannotBeReadBackStopsTheCreationHandlerBeforeTheLists) {
    CreateJournal(Path(kJournalFileName));
    WriteAllLists();
    TFormatSettings settings = RussianSettings();
    // Without the year, a date written in this format loses a part that reading it back needs. The
    // setting has to be in force before the windows are made, as their creation handlers use it.
    settings.ShortDateFormat = "dd.MM";
    SetFormatSettings(settings);
    CreateWindows();
    ASSERT_EQ(Recorder().shown.size(), 2u);
    for (const DialogRequest& box : Recorder().shown) EXPECT_EQ(box.icon, DialogIcon::Error);
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        // The list files do exist, so an empty box shows that the handler ended before it came to
        // them.
        EXPECT_TRUE(w.goods->Items().isEmpty());

        // Clearing resets the grid and both search boxes before its date step fails.
        Recorder().shown.clear();
        Type(w.searchGoods, "Кеды");
        Type(w.searchArticle, "A'1");
        Click(w.searchWithoutDate);
        // The search must have moved the grid to the query first; otherwise the check for the
        // table source after clearing would prove nothing.
        ASSERT_EQ(w.grid->DataSource(), w.querySource);
        Click(w.clear);
        ASSERT_EQ(Recorder().shown.size(), 1u);
        EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
        EXPECT_EQ(w.grid->DataSource(), w.tableSource);
        EXPECT_EQ(w.searchGoods->Text(), "");
        EXPECT_EQ(w.searchArticle->Text(), "");
    }
}

TEST_F(StartupTest, WithoutAJournalEachWindowReportsItsTableAndThenEveryUseFails) {
    WriteAllLists();
    app_.CreateForm(Form2);
    ASSERT_EQ(Recorder().shown.size(), 1u);
    app_.CreateForm(Form3);
    ASSERT_EQ(Recorder().shown.size(), 2u);
    for (const DialogRequest& box : Recorder().shown) {
        EXPECT_EQ(box.icon, DialogIcon::Error);
        EXPECT_EQ(box.caption, kAppTitle);
        EXPECT_TRUE(box.text.contains(kJournalFileName)) << box.text.toStdString();
    }
    // Taken as a copy before the recorder is cleared, since the search checks below compare their
    // messages with it.
    const QString missingJournal = Recorder().shown[0].text;
    EXPECT_TRUE(missingJournal.contains("откроется сама при следующем обращении"))
        << missingJournal.toStdString();

    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        EXPECT_FALSE(w.table->Active());
        EXPECT_EQ(w.goods->Items(), GoodsList()) << "the lists load all the same";
        // Showing the window tries the table again without a word; ↻ says why it is still closed.
        Recorder().shown.clear();
        Show(w);
        EXPECT_EQ(w.grid->model()->rowCount(), 0);
        EXPECT_EQ(Recorder().shown.size(), 0u);
        Click(NavigatorButton(w.navigator, "Обновить данные"));
        ASSERT_EQ(Recorder().shown.size(), 1u);
        const QString again = Recorder().shown[0].text;
        EXPECT_TRUE(again.contains("не найден") && again.contains("«" + w.tableName + "» откроется сама"))
            << again.toStdString();

        Recorder().shown.clear();
        Type(w.goods, "Кеды");
        Type(w.quantity, "1");
        Click(w.add);
        ExpectShortMessages("Error", 1);

        // Each search switches the grid to its query before the data layer fails.
        for (TButton* search : {w.searchWithDate, w.searchWithoutDate}) {
            Recorder().shown.clear();
            // The recorder is emptied before this click, so the single dialog expected below also
            // proves that clearing raises none. Clearing puts the grid back on its table, so the
            // second search has to switch it again.
            Click(w.clear);
            Type(w.searchGoods, "Кеды");
            Click(search);
            ASSERT_EQ(Recorder().shown.size(), 1u);
            EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
            // The file's own message; only a table adds when it opens again.
            EXPECT_TRUE(missingJournal.startsWith(Recorder().shown[0].text))
                << Recorder().shown[0].text.toStdString();
            EXPECT_EQ(w.grid->DataSource(), w.querySource);
        }
    }
    // Checked last, after creating, showing, refreshing, adding and searching have all had their
    // chance to make the file.
    EXPECT_FALSE(QFile::exists(Path(kJournalFileName))) << "the program never creates the journal";
}

TEST_F(StartupTest, AServerJournalUnreachableAtStartUpIsReportedPerTableAndOpensOnceTheServerIsBack) {
    REQUIRE_PRIVATE_SERVER();
    PrivateServer server;
    ASSERT_TRUE(server.Running());
    const QStringList schema = ServerJournalSchema();
    ASSERT_EQ(ServerExec(server.ConnInfo(), schema.join(QStringLiteral(";\n")).toStdString()), "");
    // The schema is already in the database when the server stops, so after the restart the tables
    // are there and only the connection was missing.
    ASSERT_TRUE(server.Stop());
    // Both settings are needed: the environment variable points the windows at the server, and
    // serverJournal_ makes FileRows read the rows from there instead of from a file.
    serverJournal_ = server.ConnInfo();
    qputenv(kServerJournalVariable, QByteArray::fromStdString(serverJournal_));
    WriteAllLists();
    app_.CreateForm(Form2);
    app_.CreateForm(Form3);
    // As without a journal file: one box per table, naming the journal, saying it opens again.
    ASSERT_EQ(Recorder().shown.size(), 2u);
    for (const DialogRequest& box : Recorder().shown) {
        EXPECT_EQ(box.icon, DialogIcon::Error);
        EXPECT_TRUE(box.text.contains("недоступен")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("откроется сама при следующем обращении")) << box.text.toStdString();
    }
    ASSERT_TRUE(server.Start());
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        Recorder().shown.clear();
        Show(w);
        Type(w.goods, "Кеды");
        Type(w.quantity, "1");
        Click(w.add);
        // Showing the window and adding a row must raise no dialog, so the table has opened again
        // by itself, without the window being made anew.
        EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.size();
        EXPECT_TRUE(w.table->Active());
        EXPECT_EQ(FileRows(w.tableName).size(), 1u);
    }
    // Takes the variable away and restores the usual connection string, so that later tests in
    // this process work on a file again.
    LeaveServerJournal();
}

TEST_F(StartupTest, TheMainWindowsButtonsShowTheJournalWindows) {
    CreateJournal(Path(kJournalFileName));
    WriteAllLists();
    app_.CreateForm(Form1);
    CreateWindows();
    Form1->SetVisible(true);
    // The mouse clicks below go to a real window, so the test waits until it is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    Click(Form1->Button1);
    EXPECT_TRUE(Form2->Visible());
    EXPECT_FALSE(Form3->Visible());
    Click(Form1->Button2);
    EXPECT_TRUE(Form3->Visible());
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(Recorder().shown.empty());
}

}  // namespace
