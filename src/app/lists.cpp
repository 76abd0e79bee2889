#include "lists.h"

#include <QCoreApplication>

#include "messages.h"
#include "rtl/stringlist.h"
#include "ui/combobox.h"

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
    } catch (const EListFileRefused& e) {
        // A file that is no list at all (a FIFO, a device, a huge file) is named, since the user
        // would never guess it from the usual message that follows.
        ShowErrorMessage(e.Message());
        ShowShortMessage(QStringLiteral("Не удалось загрузить список!"));
    } catch (...) {
        // Which file failed is not said; the user sees only that a list is missing.
        ShowShortMessage(QStringLiteral("Не удалось загрузить список!"));
    }
}
