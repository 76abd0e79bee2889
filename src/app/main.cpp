#include <QApplication>
#include <csignal>

#include "Unit1.h"
#include "messages.h"
#include "ui/application.h"

#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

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
        Application->CreateForm(Form2);
        Application->CreateForm(Form3);
        Application->CreateForm(Form4);
        Application->CreateForm(Form5);
        Application->Run();
    });
    return 0;
}
