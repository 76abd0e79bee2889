#pragma once

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "ui/application.h"

// The program as its start-up leaves it, short of the real message boxes and the event loop: the
// title set and the five windows created in order under the guard. Dialogs go to the test's
// recorder. The drop-down boxes read small list files written into `programDir`.
class StartedProgram {
public:
    explicit StartedProgram(const QString& programDir);
    ~StartedProgram();

private:
    TApplication application_;
};

// The entry controls of a journal window, filled as a user would before "Добавить".
struct Movement {
    QString goods, article, price, quantity, size, supplier;
};
void EnterReceipt(const Movement& m);  // into Form2
void EnterSale(const Movement& m);     // into Form3
