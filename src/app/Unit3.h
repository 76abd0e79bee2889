#pragma once

// The sales window's controls, by their designer names:
//   DBGrid1, DBNavigator1  the table "продажа" and its navigator bar
//   GroupBox1 "Поиск":
//     ComboBox4        search goods box            Button2  search without the date
//     ComboBox3        search article box          Button3  clears the search
//     DateTimePicker2  search date picker          Button4  search with the date
//     Label5, Label3, Label6  their captions, in that order
//   GroupBox2 "Добавить":
//     ComboBox1        entry goods box             LabeledEdit1  price edit
//     ComboBox2        entry article box           LabeledEdit2  quantity edit
//     DateTimePicker1  entry date picker           LabeledEdit3  size edit
//     Button1          records the sale
//     Label1, Label2, Label4  the captions of the goods, article and date

#include "journalwindow.h"
#include "ui_Unit3.h"

// The sales window: the table "продажа" in a grid, its search and the entry of a new sale. The
// controls come from the form resource, the rest from the journal window.
class TForm3 : public TJournalForm, public Ui::TForm3 {
    Q_OBJECT
public:
    TForm3();

protected:
    void LoadLists() override;
    ColumnTexts EnteredTexts() const override;
    void AfterRecording() override;
};

extern TForm3* Form3;
