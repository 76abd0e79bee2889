#include "journalwindow.h"

#include "connectionstrings.h"
#include "data/adoquery.h"
#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "journalqueries.h"
#include "journalschema.h"
#include "rtl/dates.h"
#include "ui/application.h"

void TJournalForm::SetUpJournal(const QString& tableName, const Controls& controls) {
    controls_ = controls;
    SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
    BuildDataComponents(tableName);

    OnCreate = [this] { FormCreate(this); };
    controls_.record->OnClick = [this](QObject* sender) { Button1Click(sender); };
    controls_.searchWithoutDate->OnClick = [this](QObject* sender) { Button2Click(sender); };
    controls_.clear->OnClick = [this](QObject* sender) { Button3Click(sender); };
    controls_.searchWithDate->OnClick = [this](QObject* sender) { Button4Click(sender); };
}

// The data components as the window's resource sets them: the table, marked active so that it
// opens while the window is created, and the query, closed and without text until a search.
void TJournalForm::BuildDataComponents(const QString& tableName) {
    ADOTable1 = new TADOTable(this);
    ADOTable1->SetConnectionString(ProgramConnectionString());
    ADOTable1->SetTableName(tableName);
    SetJournalFieldKinds(ADOTable1);
    MarkActive(ADOTable1);
    DataSource1 = new TDataSource(this);
    DataSource1->SetDataSet(ADOTable1);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->SetConnectionString(ProgramConnectionString());
    SetJournalFieldKinds(ADOQuery1);
    DataSource2 = new TDataSource(this);
    DataSource2->SetDataSet(ADOQuery1);
    controls_.grid->SetDataSource(DataSource1);
    controls_.navigator->SetDataSource(DataSource1);
}

void TJournalForm::FormCreate(QObject*) {
    controls_.entryDate->SetDate(TodayReadBack());
    controls_.searchDate->SetDate(TodayReadBack());
    LoadLists();
}

void TJournalForm::Button1Click(QObject*) {
    RecordMovement(ADOTable1, EnteredTexts(), [this] { AfterRecording(); });
}

// Showing the window is a use of its table: one whose opening failed (journal locked or missing)
// opens now, an open one takes in what other programs committed and deleted meanwhile. A row being
// edited is left as it is. A journal failure is silent here (start-up told it, ↻ and a recording
// tell it again); the window still shows.
void TJournalForm::showEvent(QShowEvent* e) {
    TForm::showEvent(e);
    if (!Application) return;
    Application->Guard([this] {
        try {
            if (ADOTable1->OpenFailed())
                ADOTable1->Open();
            else if (ADOTable1->Active() && ADOTable1->State() == TDataSetState::dsBrowse)
                ADOTable1->Refresh();
        } catch (const EDatabaseError&) {
        }
    });
}

// The grid source switch. The navigator stays on the table, but while the grid shows a search
// result it changes no row of the table: that row is not the one the user sees.
void TJournalForm::ShowInGrid(TDataSource* source) {
    controls_.grid->SetDataSource(source);
    controls_.navigator->SetChangesAllowed(source == DataSource1);
}

// Searches are not guarded: their errors reach the application's exception display, with the
// grid already on the (then closed) query.
void TJournalForm::Button2Click(QObject*) {
    ShowInGrid(DataSource2);
    SearchWithoutDate(ADOQuery1, ADOTable1->TableName(), controls_.searchGoods->Text(),
                      controls_.searchArticle->Text());
}

// Back to the table and empty search inputs; the query keeps its last result and the entry group
// its texts.
void TJournalForm::Button3Click(QObject*) {
    ShowInGrid(DataSource1);
    controls_.searchGoods->SetText(QString());
    controls_.searchArticle->SetText(QString());
    controls_.searchDate->SetDate(TodayReadBack());
}

void TJournalForm::Button4Click(QObject*) {
    ShowInGrid(DataSource2);
    SearchWithDate(ADOQuery1, ADOTable1->TableName(), controls_.searchGoods->Text(),
                   controls_.searchArticle->Text(), DateToStr(controls_.searchDate->Date()));
}
