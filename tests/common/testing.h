#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "rtl/dialogs.h"
#include "rtl/formatsettings.h"

// A test that runs in a fresh temporary folder (the working directory for its duration), with
// dialogs recorded instead of shown and Russian date settings unless it sets others.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString DirPath() const { return dir_.path(); }
    void WriteBytes(const QString& name, const QByteArray& bytes) const;
    QByteArray ReadBytes(const QString& name) const;

    RecordingDialogPresenter& Recorder() { return *recorder_; }

private:
    QTemporaryDir dir_;
    QString oldCwd_;
    RecordingDialogPresenter* recorder_ = nullptr;
    std::unique_ptr<DialogPresenter> oldPresenter_;
    TFormatSettings oldSettings_;
};

// Russian settings as on the shop's desktop: dd.MM.yyyy and a comma.
TFormatSettings RussianSettings();

// A file that a program has open is removed or renamed over on POSIX; Windows refuses both, so a
// journal replaced under a running program is a case of POSIX alone.
#ifdef _WIN32
#define SKIP_UNLESS_OPEN_FILES_ARE_REPLACEABLE() \
    GTEST_SKIP() << "Windows neither removes nor renames over a file that is open"
#else
#define SKIP_UNLESS_OPEN_FILES_ARE_REPLACEABLE() static_cast<void>(0)
#endif
