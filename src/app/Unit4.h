#pragma once

// The calculations window's controls, by their designer names:
//   ComboBox1        goods box                   DateTimePicker1  from-date picker
//   ComboBox2        article box                 DateTimePicker2  to-date picker
//   LabeledEdit1     result box
//   Button1          "Продано": the units sold in the period
//   Button2          "Остаток": the remaining stock
//   Label1 … Label4  the captions of the goods, article, from and to boxes
//   ADOQuery1        the query of both calculations; DataSource1 shows it to no control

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
