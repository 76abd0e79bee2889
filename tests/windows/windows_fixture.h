#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "Unit2.h"
#include "Unit3.h"
#include "common/testing.h"
#include "connectionstrings.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/datasource.h"
#include "journal/journal_fixture.h"
#include "journal/journal_kind.h"
#include "journalschema.h"
#include "lists.h"
#include "messages.h"
#include "rtl/cp1251.h"
#include "ui/application.h"
#include "ui/combobox.h"
#include "ui/datetimepicker.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/labelededit.h"

// The controls of a journal window by role, so that one test covers both windows.
struct JournalWindow {
    QString name;
    TForm* form;
    QString tableName;
    TDBGrid* grid;
    TDBNavigator* navigator;
    TDataSource* tableSource;
    TDataSource* querySource;
    TADOTable* table;
    TADOQuery* query;
    TComboBox* goods;
    TComboBox* article;
    TLabeledEdit* price;
    TLabeledEdit* quantity;
    TLabeledEdit* size;
    TComboBox* supplier;  // receipts only
    TDateTimePicker* entryDate;
    TButton* add;
    TComboBox* searchGoods;
    TComboBox* searchArticle;
    TDateTimePicker* searchDate;
    TButton* searchWithoutDate;
    TButton* clear;
    TButton* searchWithDate;
};

inline JournalWindow Receipts() {
    TForm2* f = Form2;
    return {"receipts",      f,
            kReceiptsTable,  f->DBGrid1,
            f->DBNavigator1, f->DataSource1,
            f->DataSource2,  f->ADOTable1,
            f->ADOQuery1,    f->ComboBox1,
            f->ComboBox2,    f->LabeledEdit1,
            f->LabeledEdit2, f->LabeledEdit3,
            f->ComboBox3,    f->DateTimePicker1,
            f->Button1,      f->ComboBox4,
            f->ComboBox5,    f->DateTimePicker2,
            f->Button2,      f->Button3,
            f->Button4};
}

inline JournalWindow Sales() {
    TForm3* f = Form3;
    return {"sales",         f,
            kSalesTable,     f->DBGrid1,
            f->DBNavigator1, f->DataSource1,
            f->DataSource2,  f->ADOTable1,
            f->ADOQuery1,    f->ComboBox1,
            f->ComboBox2,    f->LabeledEdit1,
            f->LabeledEdit2, f->LabeledEdit3,
            nullptr,         f->DateTimePicker1,
            f->Button1,      f->ComboBox4,
            f->ComboBox3,    f->DateTimePicker2,
            f->Button2,      f->Button3,
            f->Button4};
}

inline TDateTime Day(int year, int month, int day) {
    return DateFromQDate(QDate(year, month, day));
}

// Types into a box or an edit as the user would: the old text is selected and replaced.
inline void Type(QWidget* control, const QString& text) {
    control->setFocus();
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_Delete);
    // QTest maps only Latin-1 characters to keys; the others arrive as text, as from a keyboard
    // layout.
    for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, QString(ch), {});
}

inline void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

inline QToolButton* NavigatorButton(const TDBNavigator* navigator, const QString& name) {
    for (QToolButton* b : navigator->findChildren<QToolButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

// The journal windows with their own application, dialogs recorded, the working directory holding
// the journal (when a test makes one) and a program directory of its own for the lists.
class WindowsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        app_.SetTitle(kAppTitle);
        ASSERT_TRUE(QDir(DirPath()).mkdir("program"));
        SetProgramDirForTests(Path("program"));
    }
    void TearDown() override {
        SetProgramDirForTests(QString());
        TempDirTest::TearDown();
    }

    // A list file in the program directory, in Windows-1251 with CR LF after every line.
    void WriteList(const QString& file, const QStringList& items) const {
        QString text;
        for (const QString& item : items) text += item + "\r\n";
        WriteBytes("program/" + file, cp1251::Encode(text));
    }
    void WriteAllLists() const {
        WriteList(kGoodsListFile, GoodsList());
        WriteList(kArticleListFile, ArticleList());
        WriteList(kSupplierListFile, SupplierList());
    }
    static QStringList GoodsList() { return {"Кеды", " Туфли ", "Кеды"}; }
    static QStringList ArticleList() { return {"A'1", "B 2", "C-3", "D4"}; }
    static QStringList SupplierList() { return {"Обувь-Опт", "ИП Иванов"}; }

    // Start-up of the two journal windows, receipts first.
    void CreateWindows() {
        app_.CreateForm(Form2);
        app_.CreateForm(Form3);
    }
    // A shop at start-up: the fixture journal, the lists and both journal windows.
    void StartShop() {
        CreateFixtureJournal(Path(kJournalFileName));
        WriteAllLists();
        CreateWindows();
    }
    static void Show(const JournalWindow& w) {
        w.form->SetVisible(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form));
    }

    // Another program: a connection of its own to the journal file (or the server journal) runs `sql`.
    void OtherProgram(const QString& sql) const {
        if (!serverJournal_.empty()) {
            EXPECT_EQ(ServerExec(serverJournal_, sql.toStdString()), "");
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(
            sqlite3_open_v2(Path(kJournalFileName).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Every column of `table` but the key, as another program reads the file: raw stored values.
    std::vector<QStringList> FileRows(const QString& table) const {
        if (!serverJournal_.empty()) return ServerRows(table);
        std::vector<QStringList> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(Path(kJournalFileName).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table).toUtf8();
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    QStringList row;
                    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                        if (QString::fromUtf8(sqlite3_column_name(stmt, c)) == kKeyColumn) continue;
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                        row << (text ? QString::fromUtf8(text) : QStringLiteral("<NULL>"));
                    }
                    rows.push_back(row);
                }
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return rows;
    }

    // The same from a server journal, as its texts; a day in a timestamp as the program reads it,
    // without the time of day midnight.
    std::vector<QStringList> ServerRows(const QString& table) const {
        std::vector<QStringList> rows;
        PGconn* conn = PQconnectdb(serverJournal_.c_str());
        const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"Код\"").arg(table).toUtf8();
        PGresult* result = PQexec(conn, sql.constData());
        if (PQresultStatus(result) != PGRES_TUPLES_OK) ADD_FAILURE() << PQerrorMessage(conn);
        for (int r = 0; r < PQntuples(result); ++r) {
            QStringList row;
            for (int c = 0; c < PQnfields(result); ++c) {
                if (QString::fromUtf8(PQfname(result, c)) == kKeyColumn) continue;
                QString text = PQgetisnull(result, r, c) ? QStringLiteral("<NULL>")
                                                         : QString::fromUtf8(PQgetvalue(result, r, c));
                constexpr Oid kTimestampOid = 1114;
                if (PQftype(result, c) == kTimestampOid && text.endsWith(QLatin1String(" 00:00:00")))
                    text.chop(9);
                row << text;
            }
            rows.push_back(row);
        }
        PQclear(result);
        PQfinish(conn);
        return rows;
    }

    // The windows of a test on a server journal use the test server's database: its connection
    // string, set before the windows are made.
    void UseServerJournal() {
        serverJournal_ = TestServerJournal();
        qputenv(kServerJournalVariable, QByteArray::fromStdString(serverJournal_));
    }
    void LeaveServerJournal() {
        if (serverJournal_.empty()) return;
        qunsetenv(kServerJournalVariable);
        serverJournal_.clear();
        CurrentJournalString() = kConnectionString;
    }
    std::string serverJournal_;

    void ExpectShortMessages(const QString& text, size_t count) {
        ASSERT_EQ(Recorder().shown.size(), count);
        for (const DialogRequest& box : Recorder().shown) {
            EXPECT_EQ(box.text, text);
            EXPECT_EQ(box.caption, kAppTitle);
            EXPECT_EQ(box.icon, DialogIcon::None);
            EXPECT_EQ(box.buttons, DialogButtons::Ok);
            EXPECT_TRUE(box.centred);
        }
    }

    TApplication app_;
};
