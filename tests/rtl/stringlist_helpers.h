#pragma once

// What the list file tests of both systems share.

#include <QDir>
#include <QStringList>
#include <string_view>

#include "common/testing.h"
#include "rtl/exceptions.h"
#include "rtl/stringlist.h"

inline QByteArray Bytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// 0 when saving throws exactly E with `message`; 1 saved, 2 another exception, 3 another message.
template <class E>
int SaveFailsWith(const TStringList& list, const QString& fileName, const QString& message) {
    try {
        list.SaveToFile(fileName);
        return 1;
    } catch (const E& e) {
        return e.Message() == message ? 0 : 3;
    } catch (...) {
        return 2;
    }
}

inline TStringList ListOf(const QString& text) {
    TStringList list;
    list.SetText(text);
    return list;
}

class StringListTest : public TempDirTest {
protected:
    QStringList FolderEntries() const {
        return QDir(DirPath()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};
