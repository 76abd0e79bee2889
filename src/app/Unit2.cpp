#include "Unit2.h"

#include "journal.h"
#include "journalwindow.h"
#include "lists.h"

TForm2* Form2 = nullptr;

TForm2::TForm2() {
    setupUi(this);
    SetPosition(209, 233);
    SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
    journalwindow::BuildDataComponents(*this, kReceiptsTable);

    OnCreate = [this] { FormCreate(this); };
    Button1->OnClick = [this](QObject* sender) { Button1Click(sender); };
    Button2->OnClick = [this](QObject* sender) { Button2Click(sender); };
    Button3->OnClick = [this](QObject* sender) { Button3Click(sender); };
    Button4->OnClick = [this](QObject* sender) { Button4Click(sender); };
}

void TForm2::FormCreate(QObject*) {
    journalwindow::SetDatePickersToToday(*this);
    LoadBoxes({{ComboBox1, kGoodsListFile},
               {ComboBox2, kArticleListFile},
               {ComboBox3, kSupplierListFile},
               {ComboBox4, kGoodsListFile},
               {ComboBox5, kArticleListFile}});
}

// A receipt leaves every entry as typed, so equal receipts are recorded by pressing again.
void TForm2::Button1Click(QObject*) {
    RecordMovement(ADOTable1, {{kGoodsColumn, ComboBox1->Text()},
                               {kArticleColumn, ComboBox2->Text()},
                               {kPriceColumn, LabeledEdit1->Text()},
                               {kQuantityColumn, LabeledEdit2->Text()},
                               {kReceiptSizesColumn, LabeledEdit3->Text()},
                               {kSupplierColumn, ComboBox3->Text()},
                               {kDateColumn, DateToStr(DateTimePicker1->Date())}});
}

void TForm2::showEvent(QShowEvent* e) {
    TForm::showEvent(e);
    journalwindow::TableShown(*this);
}

void TForm2::Button2Click(QObject*) {
    journalwindow::SearchWithoutDateClick(*this, ComboBox5);
}

void TForm2::Button3Click(QObject*) {
    journalwindow::ClearSearch(*this, ComboBox5);
}

void TForm2::Button4Click(QObject*) {
    journalwindow::SearchWithDateClick(*this, ComboBox5);
}
