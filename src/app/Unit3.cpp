#include "Unit3.h"

#include "journal.h"
#include "journalwindow.h"
#include "lists.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() {
    setupUi(this);
    SetPosition(264, 212);
    SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
    journalwindow::BuildDataComponents(*this, kSalesTable);

    OnCreate = [this] { FormCreate(this); };
    Button1->OnClick = [this](QObject* sender) { Button1Click(sender); };
    Button2->OnClick = [this](QObject* sender) { Button2Click(sender); };
    Button3->OnClick = [this](QObject* sender) { Button3Click(sender); };
    Button4->OnClick = [this](QObject* sender) { Button4Click(sender); };
}

void TForm3::FormCreate(QObject*) {
    journalwindow::SetDatePickersToToday(*this);
    LoadBoxes({{ComboBox1, kGoodsListFile},
               {ComboBox2, kArticleListFile},
               {ComboBox3, kArticleListFile},
               {ComboBox4, kGoodsListFile}});
}

// After a sale the entry group is made ready for the next one; the reset runs under the
// recording's guard, so its failure too ends in "Error".
void TForm3::Button1Click(QObject*) {
    RecordMovement(ADOTable1,
                   {{kGoodsColumn, ComboBox1->Text()},
                    {kArticleColumn, ComboBox2->Text()},
                    {kPriceColumn, LabeledEdit1->Text()},
                    {kQuantityColumn, LabeledEdit2->Text()},
                    {kSaleSizeColumn, LabeledEdit3->Text()},
                    {kDateColumn, DateToStr(DateTimePicker1->Date())}},
                   [this] {
                       ComboBox1->SetText(QString());
                       ComboBox2->SetText(QString());
                       LabeledEdit1->SetText(QString());
                       LabeledEdit2->SetText(QString());
                       LabeledEdit3->SetText(QString());
                       DateTimePicker1->SetDate(TodayReadBack());
                   });
}

void TForm3::showEvent(QShowEvent* e) {
    TForm::showEvent(e);
    journalwindow::TableShown(*this);
}

void TForm3::Button2Click(QObject*) {
    journalwindow::SearchWithoutDateClick(*this, ComboBox3);
}

void TForm3::Button3Click(QObject*) {
    journalwindow::ClearSearch(*this, ComboBox3);
}

void TForm3::Button4Click(QObject*) {
    journalwindow::SearchWithDateClick(*this, ComboBox3);
}
