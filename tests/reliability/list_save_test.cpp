// Saving a list from the editor under faults: the old list file stays byte for byte, or after a
// kill is either the old or the new text whole, and the user sees the editor's message. Every
// case runs the editor in a child, where the fault (another user, a file size limit, a kill) can
// be imposed on a whole process.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <random>

#include "Unit1.h"
#include "Unit5.h"
#include "app/messages.h"
#include "child_process.h"
#include "common/testing.h"
#include "printing.h"
#include "rtl/cp1251.h"
#include "ui/application.h"

namespace {

const QString kGoodsFile = QStringLiteral("cb_tov.txt");
const QByteArray kOldList = cp1251::Encode(QStringLiteral("Кеды\r\nТуфли \"Люкс\"\r\n"));

QString LargeList() {
    QStringList lines;
    for (int i = 0; i < 40000; ++i) lines << QStringLiteral("Сапоги зимние, артикул %1; размер 40-45").arg(i);
    return lines.join("\r\n") + "\r\n";
}

QByteArray DialogLine(const DialogRequest& d) {
    return d.caption.toUtf8().toBase64() + ' ' + QByteArray::number(static_cast<int>(d.icon)) + ' ' +
           d.text.toUtf8().toBase64();
}

struct Shown {
    QString caption;
    DialogIcon icon;
    QString text;
};

Shown ParseDialogLine(const QByteArray& line) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3) return {QString(), DialogIcon::None, QString::fromUtf8(line)};
    return {QString::fromUtf8(QByteArray::fromBase64(parts[0])), static_cast<DialogIcon>(parts[1].toInt()),
            QString::fromUtf8(QByteArray::fromBase64(parts[2]))};
}

// The child's part: the main window and the editor as at start-up, the goods list opened with
// "Товары", the memo replaced by `text`, then "Сохранить" pressed `times` times (0: until killed).
[[noreturn]] void EditAndSave(RecordingDialogPresenter& recorder, const QString& text, int times) {
    TApplication application;
    application.SetTitle(kAppTitle);
    application.CreateForm(Form1);
    application.CreateForm(Form5);
    Form1->Button3->click();
    if (!Form5->Visible()) {
        ReportToParent("not opened");
        EndChild(2);
    }
    Form5->Memo1->SetText(text);
    ReportToParent("ready");
    for (int i = 0; times == 0 || i < times; ++i) {
        Form5->Button1->click();
        if (times == 0) ReportToParent("saved");
    }
    for (const DialogRequest& d : recorder.shown) ReportToParent(DialogLine(d));
    ReportToParent(Form5->Visible() && Form5->Memo1->Text() == text ? "memo kept" : "memo lost");
    EndChild(0);
}

QStringList FolderEntries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}  // namespace

class ListSaveUnderFaults : public TempDirTest {
protected:
    // The list folder and the child's own temporary folder, reachable by an unprivileged child.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkdir("lists"));
        ASSERT_TRUE(QDir().mkdir("child-tmp"));
        ASSERT_EQ(::chmod(QFile::encodeName(DirPath()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(Path("child-tmp")).constData(), 01777), 0);
        WriteBytes("lists/" + kGoodsFile, kOldList);
    }
    void TearDown() override {
        ::chmod(QFile::encodeName(Path("lists")).constData(), 0755);  // so the folder can be removed
        TempDirTest::TearDown();
    }
    // The memo text travels in a file: a list may be larger than the environment takes.
    ChildOptions Editor(const QString& text, int times) {
        WriteBytes("child-tmp/memo.txt", text.toUtf8());
        return {.role = "edit",
                .args = {{"memo", Path("child-tmp/memo.txt")}, {"times", QString::number(times)}},
                .workDir = Path("lists"),
                .tempDir = Path("child-tmp")};
    }
    static QString EditorText() {
        QFile file(ChildArg("memo"));
        if (!file.open(QIODevice::ReadOnly)) EndChild(3);
        return QString::fromUtf8(file.readAll());
    }
};

struct SaveFault {
    const char* name;
    std::function<void(const QString& listsDir, ChildOptions& child)> impose;
    QString newText;
    QString message;  // the exception display's text; empty: the check below
    std::function<bool(const QString& text)> messageFits;
};

TEST_F(ListSaveUnderFaults, RefusedSaveKeepsTheOldFileAndShowsTheEditorsMessage) {
    if (EnterChild() == "edit") EditAndSave(Recorder(), EditorText(), ChildArg("times").toInt());

    // The exception display ends a message with a full stop.
    const QString cannotCreate = "Cannot create file " + kGoodsFile + ".";
    const QString foreign = QStringLiteral("Кеды 😀 €");  // € has a Windows-1251 byte, the emoji has none
    const std::vector<SaveFault> faults{
        {"read-only file",
         [](const QString& dir, ChildOptions&) {
             ASSERT_EQ(::chmod(QFile::encodeName(dir + "/" + kGoodsFile).constData(), 0444), 0);
         },
         QStringLiteral("Новый товар\r\n"),
         cannotCreate,
         {}},
        {"folder without write right",
         [](const QString& dir, ChildOptions& child) {
             // The file itself may be written: only the folder refuses the replacement.
             ASSERT_EQ(::chmod(QFile::encodeName(dir + "/" + kGoodsFile).constData(), 0666), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
             child.unprivileged = true;
         },
         QStringLiteral("Новый товар\r\n"),
         cannotCreate,
         {}},
        {"file size limit reached mid-write",
         [](const QString&, ChildOptions& child) { child.fileSizeLimit = 64 * 1024; },
         LargeList(),
         QStringLiteral("Stream write error."),
         {}},
        {"character outside Windows-1251",
         [](const QString&, ChildOptions&) {},
         foreign,
         {},
         [&](const QString& text) {
             return text.contains(kGoodsFile) && text.contains(QStringLiteral("😀"));
         }},
    };
    for (const SaveFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ChildOptions options = Editor(fault.newText, 1);
        fault.impose(Path("lists"), options);
        if (HasFatalFailure()) return;
        ChildProcess child(options);
        QList<QByteArray> lines = child.RemainingLines();
        const int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "editor child status " << status;
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.takeFirst(), "ready");
        EXPECT_EQ(lines.takeLast(), "memo kept");
        ASSERT_EQ(lines.size(), 1) << "one message expected";
        const Shown shown = ParseDialogLine(lines[0]);
        EXPECT_EQ(shown.caption, kAppTitle);
        EXPECT_EQ(shown.icon, DialogIcon::Error);
        if (fault.messageFits)
            EXPECT_TRUE(fault.messageFits(shown.text)) << shown.text.toStdString();
        else
            EXPECT_EQ(shown.text, fault.message);

        EXPECT_EQ(ReadBytes("lists/" + kGoodsFile), kOldList);
        EXPECT_EQ(FolderEntries(Path("lists")), QStringList{kGoodsFile}) << "a temporary file was left";
        ::chmod(QFile::encodeName(Path("lists")).constData(), 0755);
        ::chmod(QFile::encodeName(Path("lists/" + kGoodsFile)).constData(), 0644);
    }
}

TEST_F(ListSaveUnderFaults, KilledSaveLeavesTheOldOrTheNewListWhole) {
    if (EnterChild() == "edit") EditAndSave(Recorder(), EditorText(), ChildArg("times").toInt());

    const QString newText = LargeList();
    const QByteArray newList = cp1251::Encode(newText);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pauseUs(0, 30000);
    // A third of the kills may land in the first save (old to new), the others in a later one,
    // after one or two saves were reported complete.
    for (int kill = 0; kill < 18; ++kill) {
        WriteBytes("lists/" + kGoodsFile, kOldList);
        ChildProcess child(Editor(newText, 0));
        QByteArray line;
        ASSERT_TRUE(child.NextLine(&line)) << "editor child status " << child.Wait();
        ASSERT_EQ(line, "ready");
        for (int saved = 0; saved < kill % 3; ++saved) {
            ASSERT_TRUE(child.NextLine(&line)) << "editor child status " << child.Wait();
            ASSERT_EQ(line, "saved");
        }
        ::usleep(static_cast<useconds_t>(pauseUs(random)));
        child.Kill();
        const QByteArray stored = ReadBytes("lists/" + kGoodsFile);
        ASSERT_TRUE(stored == kOldList || stored == newList)
            << "kill " << kill << " left a list of " << stored.size() << " bytes, neither old nor new";
        if (kill % 3) {
            EXPECT_EQ(stored, newList) << "a completed save was lost";
        }
    }

    // Temporary files a kill left behind are no list: the editor still opens and saves the list.
    ChildProcess child(Editor(QStringLiteral("Кеды\r\n"), 1));
    const QList<QByteArray> lines = child.RemainingLines();
    EXPECT_EQ(lines, (QList<QByteArray>{"ready", "memo kept"}));
    EXPECT_EQ(ReadBytes("lists/" + kGoodsFile), cp1251::Encode(QStringLiteral("Кеды\r\n")));
}
