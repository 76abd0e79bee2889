#pragma once

// The receipts and sales windows' shared parts, by their designer names:
//   ADOTable1, DataSource1   the window's journal table, shown in its grid and navigator
//   ADOQuery1, DataSource2   the search's result, shown in the grid in the table's place
//   Button1Click             records the entry group's movement
//   Button2Click, Button4Click  search without and with the date; Button3Click clears the search
// The windows' own controls are mapped in Unit2.h and Unit3.h.

#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/datasource.h"
#include "journalrecording.h"
#include "ui/combobox.h"
#include "ui/controls.h"
#include "ui/datetimepicker.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/forms.h"

// What the receipts and the sales window do alike: their journal table in a grid with its
// navigator, the search over it into a query, and the entry of a new movement. Each window builds
// its controls from its own form resource and hands over those the shared steps use; what differs
// (its table, the boxes and their lists, the texts of a movement, what follows a recording) it
// says itself.
class TJournalForm : public TForm {
    Q_OBJECT
public:
    TDataSource* DataSource1 = nullptr;
    TADOTable* ADOTable1 = nullptr;
    TADOQuery* ADOQuery1 = nullptr;
    TDataSource* DataSource2 = nullptr;

    void FormCreate(QObject* sender);
    // Records the entry group's movement.
    void Button1Click(QObject* sender);
    // Search without the date, clear the search, search with the date.
    void Button2Click(QObject* sender);
    void Button3Click(QObject* sender);
    void Button4Click(QObject* sender);

protected:
    // The controls of the shared steps, by what they do.
    struct Controls {
        TDBGrid* grid;
        TDBNavigator* navigator;
        TDateTimePicker* entryDate;
        TButton* record;
        TComboBox* searchGoods;
        TComboBox* searchArticle;
        TDateTimePicker* searchDate;
        TButton* searchWithoutDate;
        TButton* clear;
        TButton* searchWithDate;
    };

    // Run by the window's constructor once its controls are built: the title-bar buttons, the data
    // components over `tableName` and the handlers.
    void SetUpJournal(const QString& tableName, const Controls& controls);

    // Fills the window's drop-down boxes from their lists, in the window's order.
    virtual void LoadLists() = 0;
    // The entry group's texts, by column, in the order they are set in the new row.
    virtual ColumnTexts EnteredTexts() const = 0;
    // Run once a movement is recorded, still under the recording's guard, so that its failure too
    // ends in the recording's message.
    virtual void AfterRecording() {}

    void showEvent(QShowEvent* e) override;

private:
    void BuildDataComponents(const QString& tableName);
    void ShowInGrid(TDataSource* source);

    Controls controls_{};
};
