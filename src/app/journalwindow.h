#pragma once

#include "data/db.h"
#include "journal.h"
#include "rtl/dates.h"
#include "ui/application.h"
#include "ui/dbcontrols.h"
#include "ui/stdcontrols.h"

// What the receipts and the sales window do alike. Both hold components of the same names
// (DBGrid1, ADOTable1, ComboBox4, DateTimePicker2, …); the one control that differs in name, the
// search article box, is handed over by the window.
namespace journalwindow {

// The data components as the window's resource sets them: the table, marked active so that it
// opens while the window is created, and the query, closed and without text until a search.
template <class Window>
void BuildDataComponents(Window& w, const QString& tableName) {
    w.ADOTable1 = new TADOTable(&w);
    w.ADOTable1->SetConnectionString(kConnectionString);
    w.ADOTable1->SetCursorType(TCursorType::ctStatic);
    w.ADOTable1->SetTableName(tableName);
    SetJournalFieldKinds(w.ADOTable1);
    w.MarkActive(w.ADOTable1);
    w.DataSource1 = new TDataSource(&w);
    w.DataSource1->SetDataSet(w.ADOTable1);
    w.ADOQuery1 = new TADOQuery(&w);
    w.ADOQuery1->SetConnectionString(kConnectionString);
    SetJournalFieldKinds(w.ADOQuery1);
    w.DataSource2 = new TDataSource(&w);
    w.DataSource2->SetDataSet(w.ADOQuery1);
    w.DBGrid1->SetDataSource(w.DataSource1);
    w.DBNavigator1->SetDataSource(w.DataSource1);
}

// Showing the window is a use of its table: one whose opening failed (journal locked or missing)
// opens now, an open one takes in what other programs committed and deleted meanwhile. A row being
// edited is left as it is. A journal failure is silent here (start-up told it, ↻ and a recording
// tell it again); the window still shows.
template <class Window>
void TableShown(Window& w) {
    if (!Application) return;
    Application->Guard([&w] {
        try {
            if (w.ADOTable1->OpenFailed())
                w.ADOTable1->Open();
            else if (w.ADOTable1->Active() && w.ADOTable1->State() == TDataSetState::dsBrowse)
                w.ADOTable1->Refresh();
        } catch (const EDatabaseError&) {
        }
    });
}

template <class Window>
void SetDatePickersToToday(Window& w) {
    w.DateTimePicker1->SetDate(TodayReadBack());
    w.DateTimePicker2->SetDate(TodayReadBack());
}

// The grid source switch. The navigator stays on the table, but while the grid shows a search
// result it changes no row of the table: that row is not the one the user sees.
template <class Window>
void ShowInGrid(Window& w, TDataSource* source) {
    w.DBGrid1->SetDataSource(source);
    w.DBNavigator1->SetChangesAllowed(source == w.DataSource1);
}

// Searches are not guarded: their errors reach the application's exception display, with the
// grid already on the (then closed) query.
template <class Window>
void SearchWithoutDateClick(Window& w, TComboBox* searchArticleBox) {
    ShowInGrid(w, w.DataSource2);
    SearchWithoutDate(w.ADOQuery1, w.ADOTable1->TableName(), w.ComboBox4->Text(), searchArticleBox->Text());
}

template <class Window>
void SearchWithDateClick(Window& w, TComboBox* searchArticleBox) {
    ShowInGrid(w, w.DataSource2);
    SearchWithDate(w.ADOQuery1, w.ADOTable1->TableName(), w.ComboBox4->Text(), searchArticleBox->Text(),
                   DateToStr(w.DateTimePicker2->Date()));
}

// Back to the table and empty search inputs; the query keeps its last result and the entry group
// its texts.
template <class Window>
void ClearSearch(Window& w, TComboBox* searchArticleBox) {
    ShowInGrid(w, w.DataSource1);
    w.ComboBox4->SetText(QString());
    searchArticleBox->SetText(QString());
    w.DateTimePicker2->SetDate(TodayReadBack());
}

}  // namespace journalwindow
