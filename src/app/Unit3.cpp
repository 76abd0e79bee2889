/*
 * Fits the sales window to the shared journal form, much like the receipts window but without a
 * supplier. It also overrides AfterRecording to reset the entry controls.
 */
#include "Unit3.h"

#include "journalrecording.h"
#include "journalschema.h"
#include "lists.h"
#include "rtl/dates.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() {
    setupUi(this);
    SetPosition(264, 212);
    // ComboBox3 is the article search box here, while in the receipts window it holds the
    // supplier, so the two control lists are not interchangeable.
    SetUpJournal(kSalesTable, {DBGrid1, DBNavigator1, DateTimePicker1, Button1, ComboBox4, ComboBox3,
                               DateTimePicker2, Button2, Button3, Button4});
}

void TForm3::LoadLists() {
    LoadBoxes({{ComboBox1, kGoodsListFile},
               {ComboBox2, kArticleListFile},
               {ComboBox3, kArticleListFile},
               {ComboBox4, kGoodsListFile}});
}

ColumnTexts TForm3::EnteredTexts() const {
    return {{kGoodsColumn, ComboBox1->Text()},       {kArticleColumn, ComboBox2->Text()},
            {kPriceColumn, LabeledEdit1->Text()},    {kQuantityColumn, LabeledEdit2->Text()},
            {kSaleSizeColumn, LabeledEdit3->Text()}, {kDateColumn, DateToStr(DateTimePicker1->Date())}};
}

// After a sale the entry group is made ready for the next one.
void TForm3::AfterRecording() {
    // Only the entry controls are reset; the search boxes and the search date keep their values.
    ComboBox1->SetText(QString());
    ComboBox2->SetText(QString());
    LabeledEdit1->SetText(QString());
    LabeledEdit2->SetText(QString());
    LabeledEdit3->SetText(QString());
    DateTimePicker1->SetDate(TodayReadBack());
}
