#pragma once

#include "data/adoquery.h"
#include "data/datasource.h"
#include "ui/forms.h"
#include "ui_Unit4.h"

// The calculations window: units sold (in a period or over all dates) and the remaining stock of
// a goods name and article.
class TForm4 : public TForm, public Ui::TForm4 {
    Q_OBJECT
public:
    TForm4();

    TDataSource* DataSource1;
    TADOQuery* ADOQuery1;  // its own connection; closed and without text until a calculation

    void Button1Click(QObject* sender);
    void FormCreate(QObject* sender);
    void Button2Click(QObject* sender);
};

extern TForm4* Form4;
