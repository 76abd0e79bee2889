#pragma once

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
