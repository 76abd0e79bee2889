#pragma once

#include "common/testing.h"
#include "ui/application.h"

// A test with its own application object (the global `Application` while it runs), titled as the
// program titles its own, and dialogs recorded.
class UiTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        app_.SetTitle(kTitle);
    }

    inline static const QString kTitle = QStringLiteral("Учёт товаров Ornavel");
    TApplication app_;
};
