#pragma once

// The list editor's controls, by their designer names:
//   Memo1    the text of the list being edited
//   Button1  "Сохранить": writes the text back to its list file
//   Button2  "Выход": hides the window

#include "ui/forms.h"
#include "ui_Unit5.h"

// Which list the editor holds: 0 none yet, 1 goods, 2 articles, 3 suppliers. Written only when a
// list has been opened, so while the editor is visible it names the list the memo shows.
extern int ListSelector;
constexpr int kGoodsListSelector = 1;
constexpr int kArticleListSelector = 2;
constexpr int kSupplierListSelector = 3;

// The list editor: one reference list at a time as plain text, saved back to its file in the
// working directory.
class TForm5 : public TForm, public Ui::TForm5 {
    Q_OBJECT
public:
    TForm5();

    // Reads the list that `selector` names into the memo and only then records it and shows the
    // window; a failed read changes nothing and raises.
    void OpenList(int selector);

    void Button1Click(QObject* sender);
    void Button2Click(QObject* sender);
};

extern TForm5* Form5;
