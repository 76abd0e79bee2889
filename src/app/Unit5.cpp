#include "Unit5.h"

#include "lists.h"

TForm5* Form5 = nullptr;
int ListSelector = 0;

namespace {

// The editor works on the bare names, so they resolve against the working directory.
QString ListFileName(int selector) {
    switch (selector) {
        case kGoodsListSelector:
            return kGoodsListFile;
        case kArticleListSelector:
            return kArticleListFile;
        case kSupplierListSelector:
            return kSupplierListFile;
        default:
            return {};
    }
}

}  // namespace

TForm5::TForm5() {
    setupUi(this);
    SetPosition(192, 127);
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);

    Button1->OnClick = [this](QObject* sender) { Button1Click(sender); };
    Button2->OnClick = [this](QObject* sender) { Button2Click(sender); };
}

void TForm5::OpenList(int selector) {
    Memo1->Lines()->LoadFromFile(ListFileName(selector));
    ListSelector = selector;
    Show();
}

void TForm5::Button1Click(QObject*) {
    const QString fileName = ListFileName(ListSelector);
    // The window is shown only by opening a list, so there is always one to save while it can be
    // pressed.
    if (fileName.isEmpty()) return;
    Memo1->Lines()->SaveToFile(fileName);
}

void TForm5::Button2Click(QObject*) {
    SetVisible(false);
}
