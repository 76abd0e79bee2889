/*
 * Fits the receipts window to the shared journal form. The constructor hands over the table and
 * the controls, LoadLists fills the boxes from the list files, and EnteredTexts pairs table
 * columns with what was typed.
 */
#include "Unit2.h"

#include "journalrecording.h"
#include "journalschema.h"
#include "lists.h"
#include "rtl/dates.h"

TForm2* Form2 = nullptr;

TForm2::TForm2() {
    setupUi(this);
    SetPosition(209, 233);
    // The controls go by position: entry date and record button, search goods, search article and
    // search date, then the three search buttons.
    SetUpJournal(kReceiptsTable, {DBGrid1, DBNavigator1, DateTimePicker1, Button1, ComboBox4, ComboBox5,
                                  DateTimePicker2, Button2, Button3, Button4});
}

void TForm2::LoadLists() {
    LoadBoxes({{ComboBox1, kGoodsListFile},
               {ComboBox2, kArticleListFile},
               {ComboBox3, kSupplierListFile},
               {ComboBox4, kGoodsListFile},
               {ComboBox5, kArticleListFile}});
}

// A receipt leaves every entry as typed, so equal receipts are recorded by pressing again.
ColumnTexts TForm2::EnteredTexts() const {
    return {{kGoodsColumn, ComboBox1->Text()},
            {kArticleColumn, ComboBox2->Text()},
            {kPriceColumn, LabeledEdit1->Text()},
            {kQuantityColumn, LabeledEdit2->Text()},
            {kReceiptSizesColumn, LabeledEdit3->Text()},
            {kSupplierColumn, ComboBox3->Text()},
            {kDateColumn, DateToStr(DateTimePicker1->Date())}};
}
