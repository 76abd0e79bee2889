/*
 * Runs the two calculations of the window, units sold and remaining stock, for the chosen goods
 * and article. Both use the one query created in the constructor and write to the same result box,
 * so a new result replaces the previous one. The dates and the lists are filled in by the OnCreate
 * handler.
 */
#include "Unit4.h"

#include "calculations.h"
#include "connectionstrings.h"
#include "data/adoquery.h"
#include "data/datasource.h"
#include "lists.h"
#include "rtl/dates.h"

TForm4* Form4 = nullptr;

TForm4::TForm4() {
    setupUi(this);
    SetPosition(529, 630);
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);

    DataSource1 = new TDataSource(this);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->SetConnectionString(ProgramConnectionString());
    DataSource1->SetDataSet(ADOQuery1);

    Button1->OnClick = [this](QObject* sender) { Button1Click(sender); };
    Button2->OnClick = [this](QObject* sender) { Button2Click(sender); };
    OnCreate = [this] { FormCreate(this); };
}

void TForm4::Button1Click(QObject*) {
    // SoldQuantity delivers its result through the callback, unlike RemainingStock, which returns
    // it.
    SoldQuantity(ADOQuery1, ComboBox1->Text(), ComboBox2->Text(), DateTimePicker1->Date(),
                 DateTimePicker2->Date(), [this](const QString& result) { LabeledEdit1->SetText(result); });
}

void TForm4::FormCreate(QObject*) {
    // The pickers come first and outside the list loading's guard, so a missing list leaves them
    // on today.
    DateTimePicker1->SetDate(TodayReadBack());
    DateTimePicker2->SetDate(TodayReadBack());
    LoadBoxes({{ComboBox1, kGoodsListFile}, {ComboBox2, kArticleListFile}});
}

void TForm4::Button2Click(QObject*) {
    // The date pickers play no part here: the stock is asked for by goods and article alone.
    LabeledEdit1->SetText(RemainingStock(ADOQuery1, ComboBox1->Text(), ComboBox2->Text()));
}
