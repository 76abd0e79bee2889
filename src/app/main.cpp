#include <QApplication>
#include <csignal>

#include "Unit1.h"
#include "messages.h"
#include "ui/application.h"

// The other windows join start-up as they are built; one not yet built is not created.
#if __has_include("Unit2.h")
#include "Unit2.h"
#endif
#if __has_include("Unit3.h")
#include "Unit3.h"
#endif
#if __has_include("Unit4.h")
#include "Unit4.h"
#endif
#if __has_include("Unit5.h")
#include "Unit5.h"
#endif

int main(int argc, char** argv) {
    // A file size limit must surface as a failed write, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qt(argc, argv);
    TApplication application;
    // Start-up runs under the guard: a failure is shown, the loop is not entered, and the exit code
    // stays 0.
    Application->Guard([] {
        Application->Initialize();
        Application->SetTitle(kAppTitle);
        Application->CreateForm(Form1);
#if __has_include("Unit2.h")
        Application->CreateForm(Form2);
#endif
#if __has_include("Unit3.h")
        Application->CreateForm(Form3);
#endif
#if __has_include("Unit4.h")
        Application->CreateForm(Form4);
#endif
#if __has_include("Unit5.h")
        Application->CreateForm(Form5);
#endif
        Application->Run();
    });
    return 0;
}
