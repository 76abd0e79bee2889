#include <QPointer>
#include <QTimer>

#include <QIcon>
#include <QImage>

#include "Unit1.h"
#include "connectionstrings.h"
#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/journalconnection.h"
#include "journalschema.h"
#include "rtl/processes.h"
#include "shell_fixture.h"
#include "shopfiles.h"
#include "startup.h"
#include "ui/forms.h"

namespace {

class StartupTest : public ShellTest {};

// Runs the event loop; `inLoop` runs once it turns. A loop that does not end when it should is
// ended after a while and reported.
bool RunUntilTerminated(TApplication& app, const std::function<void()>& inLoop) {
    bool stuck = false;
    QTimer::singleShot(0, inLoop);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    safety.start(30000);
    app.Run();
    return !stuck;
}

TEST_F(StartupTest, TheMainWindowIsCreatedHiddenAndShownOnlyByRun) {
    app_.CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(app_.MainForm(), Form1);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_TRUE(Recorder().shown.empty());

    bool visibleInLoop = false;
    EXPECT_TRUE(RunUntilTerminated(app_, [&] {
        visibleInLoop = Form1->Visible();
        Form1->close();
    }));
    EXPECT_TRUE(visibleInLoop);
}

TEST_F(StartupTest, ClosingTheMainWindowEndsTheLoopWhileOtherWindowsAreVisible) {
    app_.CreateForm(Form1);
    TForm* other = nullptr;
    app_.CreateForm(other);
    bool otherVisible = false;
    EXPECT_TRUE(RunUntilTerminated(app_, [&] {
        other->SetVisible(true);
        otherVisible = other->Visible();
        Form1->close();
    }));
    EXPECT_TRUE(otherVisible);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(StartupTest, TheLoopIsNotEnteredOnceTerminated) {
    app_.CreateForm(Form1);
    app_.Terminate();
    EXPECT_TRUE(RunUntilTerminated(app_, [] {}));
}

// A window whose creation handler fails halfway.
class FailingCreate : public TForm {
public:
    FailingCreate() {
        OnCreate = [this] {
            started = true;
            Load();
            finished = true;
        };
    }
    static void Load() { throw Exception("Не удалось загрузить список!"); }
    bool started = false;
    bool finished = false;
};

class PlainForm : public TForm {
public:
    PlainForm() {
        OnCreate = [this] { created = true; };
    }
    bool created = false;
};

TEST_F(StartupTest, AFailingCreationHandlerIsReportedAndCreationGoesOn) {
    FailingCreate* failing = nullptr;
    PlainForm* next = nullptr;
    app_.CreateForm(Form1);
    app_.CreateForm(failing);
    app_.CreateForm(next);
    EXPECT_TRUE(failing->started);
    EXPECT_FALSE(failing->finished);
    EXPECT_TRUE(next->created);
    ASSERT_EQ(Recorder().shown.size(), 1u);
    EXPECT_EQ(Recorder().shown[0].caption, "Учёт товаров Ornavel");
    EXPECT_EQ(Recorder().shown[0].text, "Не удалось загрузить список!");
    EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
}

// A window whose resource marks a journal table active.
class TableForm : public TForm {
public:
    TableForm() : table(new TADOTable(this)) {
        table->SetConnectionString(kConnectionString);
        table->SetTableName(kReceiptsTable);
        MarkActive(table);
        OnCreate = [this] {
            createdWithTableOpen = table->Active();
            created = true;
        };
    }
    TADOTable* table;
    bool created = false;
    bool createdWithTableOpen = true;
};

// The application clears the references of the forms it created when it ends, after the test
// body, so they live as long as the program's own form references do.
TableForm* receipts = nullptr;
TableForm* sales = nullptr;

TEST_F(StartupTest, ATableThatCannotBeOpenedIsReportedOnceAndStaysClosed) {
    receipts = sales = nullptr;
    app_.CreateForm(Form1);
    app_.CreateForm(receipts);
    app_.CreateForm(sales);
    // Before the main window shows: one box per window, and each window goes on being created.
    ASSERT_EQ(Recorder().shown.size(), 2u);
    for (const DialogRequest& box : Recorder().shown) {
        EXPECT_EQ(box.caption, "Учёт товаров Ornavel");
        EXPECT_EQ(box.icon, DialogIcon::Error);
        EXPECT_TRUE(box.text.contains("db.mdb")) << box.text.toStdString();
    }
    for (TableForm* form : {receipts, sales}) {
        EXPECT_TRUE(form->created);
        EXPECT_FALSE(form->createdWithTableOpen);
        EXPECT_FALSE(form->table->Active());
    }
    EXPECT_FALSE(Form1->Visible());
}

TEST_F(StartupTest, AnOpenTableIsOpenWhenTheCreationHandlerRuns) {
    CreateJournal(Path(kJournalFileName));
    receipts = nullptr;
    app_.CreateForm(receipts);
    EXPECT_TRUE(Recorder().shown.empty());
    EXPECT_TRUE(receipts->createdWithTableOpen);
}

}  // namespace

// Every window's icon is the program's picture in each of its sizes, from its own file.
TEST(ProgramIcon, OffersEverySizeAndDrawsEachFromItsFile) {
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<int> sizes{16, 24, 32, 48, 64, 128, 256};
    QList<QSize> expected;
    for (int size : sizes) expected << QSize(size, size);
    EXPECT_EQ(icon.availableSizes(), expected);
    for (int size : sizes) {
        SCOPED_TRACE(size);
        const QImage file(QStringLiteral(":/ornavel/icons/ornavel-%1.png").arg(size));
        ASSERT_FALSE(file.isNull());
        const QImage drawn = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(drawn.size(), QSize(size, size));
        EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  file.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    // A size between two files is made from the larger one, as Qt's file icons do.
    EXPECT_EQ(icon.actualSize(QSize(40, 40)), QSize(40, 40));
    EXPECT_FALSE(icon.pixmap(QSize(40, 40)).isNull());
}

namespace {

// What the launcher leaves for the start: its notice comes once, in one information box, and its
// advice for an Access journal it could not move takes the place of the import command.
TEST_F(StartupTest, TheLaunchersNoticeAndAdviceAreTakenOnce) {
    QByteArray access(2048, '\0');
    access.replace(0, 19, QByteArray("\0\1\0\0Standard Jet DB", 19));
    WriteBytes(kJournalFileName, access);
    const FileAdvice before = CurrentFileAdvice();
    SetEnvironmentText(kStartNoticeVariable, QStringLiteral("Журнал старой программы перенесён."));
    SetEnvironmentText(kAccessAdviceVariable, QStringLiteral("Файл повреждён: возьмите более старую копию."));
    const QString notice = TakeLauncherNotes();
    EXPECT_EQ(notice, QStringLiteral("Журнал старой программы перенесён."));
    EXPECT_FALSE(qEnvironmentVariableIsSet(kStartNoticeVariable));
    EXPECT_FALSE(qEnvironmentVariableIsSet(kAccessAdviceVariable));
    try {
        CheckJournalFile(kJournalFileName);
        ADD_FAILURE() << "an Access file opened as a journal";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("Файл повреждён: возьмите более старую копию.")))
            << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("ornavel-journal import")))
            << e.Message().toStdString();
    }
    SetFileAdvice(before);

    ShowLauncherNotice(notice);
    ASSERT_EQ(Recorder().shown.size(), 1u);
    const DialogRequest& box = Recorder().shown[0];
    EXPECT_EQ(box.caption, kAppTitle);
    EXPECT_EQ(box.text, notice);
    EXPECT_EQ(box.icon, DialogIcon::Information);
    EXPECT_EQ(box.buttons, DialogButtons::Ok);
    EXPECT_TRUE(TakeLauncherNotes().isEmpty());
}

}  // namespace
