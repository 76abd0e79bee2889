#include "startup.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "data/journalconnection.h"
#include "messages.h"
#include "rtl/dialogs.h"
#include "shopfiles.h"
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
    std::_Exit(0);
}

// The program's icon in its sizes, each file read only when the icon is first drawn: Qt's own
// file icon decodes every file as it is added, which cost a start as much as a window's controls,
// and without a window manager asking for it the icon is never drawn.
class ProgramIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        Loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Loaded().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return Loaded().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        // As the files' icon answers: its sizes are those of the normal, unchecked icon.
        QList<QSize> sizes;
        if (mode != QIcon::Normal || state != QIcon::Off) return sizes;
        for (int size : kSizes) sizes << QSize(size, size);
        return sizes;
    }
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
    bool isNull() override { return false; }

private:
    static constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
    const QIcon& Loaded() {
        if (loaded_.isNull())
            for (int size : kSizes)
                loaded_.addFile(QStringLiteral(":/ornavel/icons/ornavel-%1.png").arg(size),
                                QSize(size, size));
        return loaded_;
    }
    QIcon loaded_;
};

}  // namespace

QIcon ProgramIcon() {
    return QIcon(new ProgramIconEngine);
}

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
    QApplication::setWindowIcon(ProgramIcon());
    return app;
}

void CreateForms() {
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Application->CreateForm(Form3);
    Application->CreateForm(Form4);
    Application->CreateForm(Form5);
}

QString TakeLauncherNotes() {
    const QString advice = qEnvironmentVariable(kAccessAdviceVariable);
    if (!advice.isEmpty()) {
        FileAdvice inForce = CurrentFileAdvice();
        inForce.otherDatabase = advice;
        SetFileAdvice(inForce);
    }
    const QString notice = qEnvironmentVariable(kStartNoticeVariable);
    qunsetenv(kAccessAdviceVariable);
    qunsetenv(kStartNoticeVariable);
    return notice;
}

void ShowLauncherNotice(const QString& notice) {
    Dialogs().Show({kAppTitle, notice, DialogIcon::Information, DialogButtons::Ok, true});
}
