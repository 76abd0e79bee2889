#include "lists.h"

#include <QCoreApplication>

#include "messages.h"
#include "ui/stdcontrols.h"

namespace {

QString& ProgramDirOverride() {
    static QString dir;
    return dir;
}

}  // namespace

QString ProgramDir() {
    const QString& dir = ProgramDirOverride();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

void SetProgramDirForTests(const QString& dir) {
    ProgramDirOverride() = dir;
}

void LoadBoxes(std::initializer_list<std::pair<TComboBox*, QString>> boxesInOrder) {
    try {
        for (const auto& [box, fileName] : boxesInOrder)
            box->ItemsLoadFromFile(ProgramDir() + u'/' + fileName);
    } catch (...) {
        // Which file failed is not said; the user sees only that a list is missing.
        ShowShortMessage(QStringLiteral("Не удалось загрузить список!"));
    }
}
