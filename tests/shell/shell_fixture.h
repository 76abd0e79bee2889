#pragma once

#include "common/testing.h"
#include "messages.h"
#include "ui/application.h"

// A test with its own application object titled as the program, and dialogs recorded.
class ShellTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        app_.SetTitle(kAppTitle);
    }
    TApplication app_;
};
