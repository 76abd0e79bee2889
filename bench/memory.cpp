// The peak memory of the program with both journal tables open in their grids, read from the
// kernel's own count.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <cstdio>

#include "Unit2.h"
#include "Unit3.h"
#include "app/lists.h"
#include "bench.h"
#include "journals.h"
#include "ui/application.h"

namespace {

long VmHwmKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void Step(const char* what) {
    if (qEnvironmentVariableIsSet("ORNAVEL_BENCH_MEMORY_STEPS"))
        std::fprintf(stderr, "%s: %ld kB\n", what, VmHwmKb());
}

}  // namespace

int MemoryMode(const char* folder) {
    int argc = 1;
    char name[] = "ornavel_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    SetDialogPresenter(std::make_unique<FailOnDialog>());
    QDir::setCurrent(QString::fromLocal8Bit(folder));
    SetProgramDirForTests(QString::fromLocal8Bit(folder));
    TApplication application;
    Step("qt");
    CreateWindows();
    Step("windows created");
    const std::vector<TDBGrid*> grids{Form2->DBGrid1, Form3->DBGrid1};
    Form2->show();
    Form3->show();
    app.processEvents();
    Step("journal windows shown");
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

long PeakMemoryKb(const char* self, const QString& folder) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--memory"), folder});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "memory run failed\n");
        return -1;
    }
    return child.readAllStandardOutput().trimmed().toLong();
}
