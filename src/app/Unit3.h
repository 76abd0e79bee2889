#pragma once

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
