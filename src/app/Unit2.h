#pragma once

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
