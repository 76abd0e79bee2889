/*
 * Brings the program up inside a test process and types entries into its windows. The list files
 * are written first, then the program folder is pointed at them, and the windows are created last,
 * so they start with the folder in place. The destructor resets the folder. The entry helpers only
 * fill controls; the caller clicks the button that records.
 */
#include "program.h"

#include <QDir>
#include <QFile>

#include "app/lists.h"
#include "app/messages.h"
#include "app/startup.h"
#include "rtl/cp1251.h"

StartedProgram::StartedProgram(const QString& programDir) {
    QDir().mkpath(programDir);
    for (const QString& name : {kGoodsListFile, kArticleListFile, kSupplierListFile}) {
        QFile file(QDir(programDir).filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(cp1251::Encode(QStringLiteral("Кеды\r\nТуфли\r\n")));
    }
    SetProgramDirForTests(programDir);
    Application->Guard([] {
        Application->SetTitle(kAppTitle);
        CreateForms();
    });
}

StartedProgram::~StartedProgram() {
    SetProgramDirForTests(QString());
}

void EnterReceipt(const Movement& m) {
    Form2->ComboBox1->SetText(m.goods);
    Form2->ComboBox2->SetText(m.article);
    Form2->LabeledEdit1->SetText(m.price);
    Form2->LabeledEdit2->SetText(m.quantity);
    Form2->LabeledEdit3->SetText(m.size);
    Form2->ComboBox3->SetText(m.supplier);
}

// The supplier of `m` is ignored here, so callers leave it empty.
void EnterSale(const Movement& m) {
    Form3->ComboBox1->SetText(m.goods);
    Form3->ComboBox2->SetText(m.article);
    Form3->LabeledEdit1->SetText(m.price);
    Form3->LabeledEdit2->SetText(m.quantity);
    Form3->LabeledEdit3->SetText(m.size);
}
