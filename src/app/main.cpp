#include <QApplication>
#include <csignal>

#include "messages.h"
#include "startup.h"
#include "ui/application.h"

int main() {
#ifdef SIGXFSZ
    // A file size limit must surface as a failed write, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const std::unique_ptr<QApplication> qt = StartQt();
    TApplication application;
    // Start-up runs under the guard: a failure is shown, the loop is not entered, and the exit code
    // stays 0.
    Application->Guard([] {
        Application->Initialize();
        Application->SetTitle(kAppTitle);
        const QString notice = TakeLauncherNotes();
        CreateForms();
        if (!notice.isEmpty()) ShowLauncherNotice(notice);
        Application->Run();
    });
    return 0;
}
