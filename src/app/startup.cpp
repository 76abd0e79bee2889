#include "startup.h"

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <cstdio>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "ui/application.h"

namespace {

// Qt's messages while it connects to the display: held back, because a failure to connect ends in
// a fatal message (and an abort) after several lines that would only confuse.
QStringList* heldMessages = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (heldMessages) heldMessages->append(qFormatLogMessage(type, context, message));
        return;
    }
    std::fputs(
        "Учёт товаров Ornavel: нет рабочего стола, на котором можно открыть окна программы "
        "(не найден графический сеанс X11 или Wayland); запустите программу из сеанса рабочего стола.\n",
        stderr);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace

std::unique_ptr<QApplication> StartQt() {
    // Qt keeps argc and argv for the application's whole life.
    static char name[] = "ornavel";
    static char* argv[] = {name, nullptr};
    static int argc = 1;

    QStringList held;
    heldMessages = &held;
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
    QCoreApplication::setApplicationName(QStringLiteral("ornavel"));
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    heldMessages = nullptr;
    for (const QString& line : held) std::fprintf(stderr, "%s\n", qPrintable(line));

    QGuiApplication::setDesktopFileName(QStringLiteral("ornavel"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/ornavel/icons/ornavel-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    return app;
}

void CreateForms() {
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Application->CreateForm(Form3);
    Application->CreateForm(Form4);
    Application->CreateForm(Form5);
}
