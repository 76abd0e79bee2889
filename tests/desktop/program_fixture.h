#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/journalfill.h"
#include "app/lists.h"
#include "rtl/cp1251.h"
#include "xsession.h"

// The real program on a private X server: its own folder holding a copy of the executable, the
// three lists and a journal with a few rows, as the launcher lays it out.
class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new XServer;
        folder_ = new QTemporaryDir;
        const QDir dir(folder_->path());
        QFile::copy(QStringLiteral(ORNAVEL_PROGRAM), dir.filePath(QStringLiteral("ornavel")));
        for (const QString& name : {kGoodsListFile, kArticleListFile, kSupplierListFile}) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::WriteOnly))
                file.write(cp1251::Encode(QStringLiteral("Кеды\r\nТуфли\r\nБотинки\r\n")));
        }
        FillJournal(dir.filePath(QStringLiteral("db.mdb")), 200, 200);
    }
    static void TearDownTestSuite() {
        delete folder_;
        delete server_;
        folder_ = nullptr;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server_->Started()) << "Xvfb did not start";
        x_ = std::make_unique<XClient>(server_->Display());
        ASSERT_TRUE(x_->Connected());
    }

    QString Folder() const { return folder_->path(); }
    QString ProgramPath() const { return QDir(Folder()).filePath(QStringLiteral("ornavel")); }
    // The program's environment on the suite's X server, or on `display`.
    QStringList Environment(const QString& display = QString()) const {
        return {QStringLiteral("DISPLAY=") + (display.isEmpty() ? server_->Display() : display),
                QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("QT_ACCESSIBILITY=0"),
                QStringLiteral("LANG=ru_RU.UTF-8")};
    }
    std::unique_ptr<Child> Start(const QStringList& args = {QStringLiteral("ornavel")},
                                 const QString& display = QString()) {
        return std::make_unique<Child>(ProgramPath(), args, Folder(), Environment(display));
    }

    // The program's mapped window with this title, once it is there (on the X server of `x`, the
    // suite's by default).
    xcb_window_t WaitWindow(pid_t pid, const QString& title, std::chrono::milliseconds timeout,
                            XClient* x = nullptr) {
        if (!x) x = x_.get();
        xcb_window_t found = 0;
        WaitFor(
            [&] {
                for (xcb_window_t w : x->WindowsOf(pid))
                    if (x->IsMapped(w) && x->Title(w) == title) found = w;
                return found != 0;
            },
            timeout);
        return found;
    }

    static inline XServer* server_ = nullptr;
    static inline QTemporaryDir* folder_ = nullptr;
    std::unique_ptr<XClient> x_;
};
