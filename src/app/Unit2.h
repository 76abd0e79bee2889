#pragma once

// The receipts window's controls, by their designer names:
//   DBGrid1, DBNavigator1  the table "приход" and its navigator bar
//   GroupBox1 "Поиск":
//     ComboBox4        search goods box            Button2  search without the date
//     ComboBox5        search article box          Button3  clears the search
//     DateTimePicker2  search date picker          Button4  search with the date
//     Label5, Label7, Label6  their captions, in that order
//   GroupBox2 "Добавить":
//     ComboBox1        entry goods box             LabeledEdit1  price edit
//     ComboBox2        entry article box           LabeledEdit2  quantity edit
//     ComboBox3        supplier box                LabeledEdit3  size edit
//     DateTimePicker1  entry date picker           Button1       records the receipt
//     Label1, Label2, Label3, Label4  the captions of the goods, article, supplier and date

#include "journalwindow.h"
#include "ui_Unit2.h"

// The receipts window: the table "приход" in a grid, its search and the entry of a new receipt
// with its supplier. The controls come from the form resource, the rest from the journal window.
class TForm2 : public TJournalForm, public Ui::TForm2 {
    Q_OBJECT
public:
    TForm2();

protected:
    void LoadLists() override;
    ColumnTexts EnteredTexts() const override;
};

extern TForm2* Form2;
