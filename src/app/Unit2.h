#pragma once

#include "data/db.h"
#include "ui/controls.h"
#include "ui/dbcontrols.h"
#include "ui/forms.h"
#include "ui/stdcontrols.h"
#include "ui_Unit2.h"

// The receipts window: the table "приход" in a grid, its search and the entry of a new receipt.
// The controls come from the form resource, the data components from the constructor.
class TForm2 : public TForm, public Ui::TForm2 {
    Q_OBJECT
public:
    TForm2();

    TDataSource* DataSource1 = nullptr;
    TADOTable* ADOTable1 = nullptr;
    TADOQuery* ADOQuery1 = nullptr;
    TDataSource* DataSource2 = nullptr;

    void FormCreate(QObject* sender);
    void Button1Click(QObject* sender);
    void Button2Click(QObject* sender);
    void Button3Click(QObject* sender);
    void Button4Click(QObject* sender);

protected:
    void showEvent(QShowEvent* e) override;
};

extern TForm2* Form2;
