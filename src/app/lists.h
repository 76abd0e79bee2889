#pragma once

#include <QString>
#include <initializer_list>
#include <utility>

class TComboBox;

// The reference lists: goods names, article numbers, suppliers.
inline const QString kGoodsListFile = QStringLiteral("cb_tov.txt");
inline const QString kArticleListFile = QStringLiteral("cb_art.txt");
inline const QString kSupplierListFile = QStringLiteral("cb_prih.txt");

// The folder the drop-down boxes read their lists from: the executable's folder, or the one a
// test has set (an empty text goes back to the executable's).
QString ProgramDir();
void SetProgramDirForTests(const QString& dir);

// Fills each box's items from its list file in the program directory, in the order given. The
// first failure ends the loading: the boxes after it stay as they are, and the short message
// "Не удалось загрузить список!" is shown once, after a message naming the file when it was refused
// for what it is (not a regular file, larger than a list may be).
void LoadBoxes(std::initializer_list<std::pair<TComboBox*, QString>> boxesInOrder);
