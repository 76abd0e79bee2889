/*
 * Sets up the main window and opens the others from it. The constructor connects the controls'
 * events to the handlers, which either show a window through its global pointer or ask Form5 to
 * open a list. The pointers are read when the event comes, so the other windows may be created
 * after this one.
 */
#include "Unit1.h"

#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

TForm1* Form1 = nullptr;

namespace {

void Open(TForm* form) {
    if (form) form->Show();  // tests create the main window alone
}

}  // namespace

TForm1::TForm1() {
    // Must come first: it creates the controls that the handlers below are attached to.
    setupUi(this);
    SetPosition(202, 621);
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);

    Button1->OnClick = [this](QObject* sender) { Button1Click(sender); };
    Button2->OnClick = [this](QObject* sender) { Button2Click(sender); };
    Button3->OnClick = [this](QObject* sender) { Button3Click(sender); };
    Button4->OnClick = [this](QObject* sender) { Button4Click(sender); };
    Button5->OnClick = [this](QObject* sender) { Button5Click(sender); };
    Label1->OnClick = [this](QObject* sender) { Label1Click(sender); };
    Shape1->OnMouseDown = [this](QObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
        Shape1MouseDown(sender, button, shift, x, y);
    };
}

void TForm1::Button1Click(QObject*) {
    Open(Form2);
}

void TForm1::Button2Click(QObject*) {
    Open(Form3);
}

void TForm1::Button3Click(QObject*) {
    // Goes through OpenList and not Show, because the list must be loaded and ListSelector set
    // before the editor can save.
    if (Form5) Form5->OpenList(kGoodsListSelector);
}

void TForm1::Button4Click(QObject*) {
    if (Form5) Form5->OpenList(kSupplierListSelector);
}

void TForm1::Button5Click(QObject*) {
    if (Form5) Form5->OpenList(kArticleListSelector);
}

void TForm1::Label1Click(QObject*) {
    Open(Form4);
}

void TForm1::Shape1MouseDown(QObject*, TMouseButton, TShiftState, int, int) {
    Open(Form4);
}
