#pragma once

// The main window's controls, by their designer names:
//   Button1  "Приход"      shows the receipts window (Form2)
//   Button2  "Продажа"     shows the sales window (Form3)
//   Button3  "Товары"      opens the goods list in the list editor (Form5)
//   Button4  "Поставщики"  opens the supplier list in the list editor
//   Button5  "Артикулы"    opens the article list in the list editor
//   Label1   "Расчёты"     shows the calculations window (Form4)
//   Shape1   the circle behind Label1; a press shows the calculations window too

#include "ui/controls.h"
#include "ui/forms.h"
#include "ui_Unit1.h"

// The main window: a small fixed panel from which the other windows are opened.
class TForm1 : public TForm, public Ui::TForm1 {
    Q_OBJECT
public:
    TForm1();

    void Button1Click(QObject* sender);
    void Button2Click(QObject* sender);
    void Button3Click(QObject* sender);
    void Button4Click(QObject* sender);
    void Button5Click(QObject* sender);
    void Label1Click(QObject* sender);
    void Shape1MouseDown(QObject* sender, TMouseButton button, TShiftState shift, int x, int y);
};

extern TForm1* Form1;
