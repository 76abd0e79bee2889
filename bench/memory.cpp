// The peak memory of the program with both journal tables open in their grids (beside a minimal
// Qt program showing the same two tables), and with a huge goods list in its drop-down boxes and
// its list editor, read from the kernel's own count.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QTableView>
#include <cstdio>
#include <optional>

#include "Unit2.h"
#include "Unit3.h"
#include "Unit5.h"
#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/lists.h"
#include "bench.h"
#include "journals.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

namespace {

long VmHwmKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The program as it starts in `folder`, a dialog failing the run.
struct OurProgram {
    explicit OurProgram(const char* folder) : app(argc, argv) {
        SetDialogPresenter(std::make_unique<FailOnDialog>());
        QDir::setCurrent(QString::fromLocal8Bit(folder));
        SetProgramDirForTests(QString::fromLocal8Bit(folder));
        application.emplace();
    }
    int argc = 1;
    char name[14] = "ornavel_bench";
    char* argv[2] = {name, nullptr};
    QApplication app;
    std::optional<TApplication> application;  // made once the folder is set, as the program's is
};

void Step(const char* what) {
    if (qEnvironmentVariableIsSet("ORNAVEL_BENCH_MEMORY_STEPS"))
        std::fprintf(stderr, "%s: %ld kB\n", what, VmHwmKb());
}

}  // namespace

int MemoryMode(const char* folder, bool scroll) {
    OurProgram program(folder);
    QApplication& app = program.app;
    Step("qt");
    CreateWindows();
    Step("windows created");
    const std::vector<TDBGrid*> grids{Form2->DBGrid1, Form3->DBGrid1};
    Form2->show();
    Form3->show();
    app.processEvents();
    Step("journal windows shown");
    if (!scroll) {
        std::printf("%ld\n", VmHwmKb());
        return 0;
    }
    // The user scrolls through the whole journal: the row cache must stay within its bound.
    for (TDBGrid* grid : grids) {
        QScrollBar* bar = grid->verticalScrollBar();
        constexpr int kStops = 200;
        for (int i = 0; i <= kStops; ++i) {
            bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) * i / kStops));
            app.processEvents();
        }
    }
    Step("scrolled");
    std::printf("%ld\n", VmHwmKb());
    return 0;
}

int MinimalMemoryMode(const char* folder, QSize size) {
    int argc = 1;
    char name[] = "ornavel_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(folder) + u'/' + kJournalFileName);
    if (!db.open()) return 1;
    // One model and one view per table, as the two journal windows hold them.
    std::vector<std::unique_ptr<QSqlTableModel>> models;
    std::vector<std::unique_ptr<QTableView>> views;
    for (const QString& table : {kReceiptsTable, kSalesTable}) {
        models.push_back(std::make_unique<QSqlTableModel>(nullptr, db));
        models.back()->setTable(table);
        if (!models.back()->select()) return 1;
        views.push_back(std::make_unique<QTableView>());
        views.back()->setModel(models.back().get());
        views.back()->resize(size);
        views.back()->show();
    }
    app.processEvents();
    std::printf("%ld\n", VmHwmKb());
    views.clear();
    models.clear();
    return 0;
}

int ListMemoryMode(const char* folder, bool withEditor) {
    OurProgram program(folder);
    QApplication& app = program.app;
    CreateWindows();
    Step("windows created");
    // The user opens a window, drops the goods box down and types a letter that completes from it.
    Form2->show();
    app.processEvents();
    Form2->ComboBox1->showPopup();
    app.processEvents();
    Form2->ComboBox1->hidePopup();
    Step("goods box dropped down");
    Form2->ComboBox1->lineEdit()->setFocus();
    for (const QChar c : QStringLiteral("Товар 5")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Form2->ComboBox1->lineEdit(), &press);
    }
    app.processEvents();
    Step("typed into the goods box");
    if (withEditor) {
        Form5->OpenList(kGoodsListSelector);
        app.processEvents();
        Form5->Memo1->viewport()->repaint();
        Step("editor open");
        Form5->Button1Click(nullptr);
        Step("editor saved");
    }
    std::printf("%ld\n", VmHwmKb());
    return 0;
}

QString ListMemoryFolder(bool huge) {
    const QString dir =
        StartupFolder(0) + (huge ? QStringLiteral("-huge-list") : QStringLiteral("-small-list"));
    QDir().mkpath(dir);
    const QString journal = dir + u'/' + kJournalFileName;
    if (!QFileInfo::exists(journal)) QFile::link(StartupFolder(0) + u'/' + kJournalFileName, journal);
    for (const QString& list : {kArticleListFile, kSupplierListFile}) {
        QFile::remove(dir + u'/' + list);
        QFile::copy(StartupFolder(0) + u'/' + list, dir + u'/' + list);
    }
    QFile goods(dir + u'/' + kGoodsListFile);
    if (!goods.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(goods.fileName()));
        std::exit(1);
    }
    // "Товар 000001" in Windows-1251 and CR LF: 14 bytes a line.
    const QByteArray item("\xD2\xEE\xE2\xE0\xF0 ");
    QByteArray bytes;
    const int lines = huge ? kHugeListLines : 3;
    bytes.reserve(lines * 14);
    for (int i = 0; i < lines; ++i) bytes += item + QByteArray::number(i).rightJustified(6, '0') + "\r\n";
    goods.write(bytes);
    return dir;
}

long PeakMemoryKb(const char* self, const QString& folder) {
    return PeakMemoryKb(self, {QStringLiteral("--memory"), folder});
}

long ShownMemoryKb(const char* self, const QString& folder, bool minimal, QSize size) {
    if (!minimal) return PeakMemoryKb(self, {QStringLiteral("--memory"), folder, QStringLiteral("shown")});
    return PeakMemoryKb(self, {QStringLiteral("--memory-minimal"), folder, QString::number(size.width()),
                               QString::number(size.height())});
}

long PeakMemoryKb(const char* self, const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "memory run failed\n");
        return -1;
    }
    return child.readAllStandardOutput().trimmed().toLong();
}
