/*
 * Puts a test into its own folder, dialogs and format settings and afterwards restores what was
 * there, and supplies the main() that either runs the tests or acts as the lock-holding child.
 */
#include "testing.h"

#include <QApplication>
#include <QFile>

#include "common/lockholder.h"

void TempDirTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    oldCwd_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    auto recorder = std::make_unique<RecordingDialogPresenter>();
    // The plain pointer is taken before ownership moves to SetDialogPresenter.
    recorder_ = recorder.get();
    oldPresenter_ = SetDialogPresenter(std::move(recorder));
    oldSettings_ = FormatSettings();
    SetFormatSettings(RussianSettings());
}

void TempDirTest::TearDown() {
    SetFormatSettings(oldSettings_);
    SetDialogPresenter(std::move(oldPresenter_));
    recorder_ = nullptr;
    // Left before dir_ is destroyed, since Windows cannot remove a current directory.
    QDir::setCurrent(oldCwd_);
}

void TempDirTest::WriteBytes(const QString& name, const QByteArray& bytes) const {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray TempDirTest::ReadBytes(const QString& name) const {
    QFile f(Path(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

TFormatSettings RussianSettings() {
    return TFormatSettings::FromLocale(QLocale(QLocale::Russian, QLocale::Russia));
}

int main(int argc, char** argv) {
    // Decided before Qt and GoogleTest start, so the child runs no tests and needs no display.
    if (argc == 2 && qstrcmp(argv[1], kLockHolderArgument) == 0) return RunLockHolder();
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
