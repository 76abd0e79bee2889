/*
 * Runs the real message box presenter and checks both what the box shows and which answer comes
 * back. Showing a box blocks until it is answered, so a helper first queues a callback that finds
 * the active modal box, copies its properties into a record and clicks the chosen button. One test
 * runs a table of requests over an active window, the other a centred request that must have no
 * parent.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "common/testing.h"
#include "ui/qtdialogs.h"

namespace {

class QtDialogsTest : public TempDirTest {};

// What the box looked like when it came up, and the button pressed to answer it.
struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    bool hasParent = false;
};

DialogResult ShowAndPress(const DialogRequest& request, QMessageBox::StandardButton press, Seen& seen) {
    // Has to be queued before Show, which blocks; the zero timer then fires inside the box's own
    // event loop. The lambda captures locals by reference, so it must run before this function
    // returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = {box->windowTitle(),     box->text(),    box->icon(),
                box->standardButtons(), box->isModal(), box->parentWidget() != nullptr};
        // button() gives null for a button the box lacks, and then nothing answers it, so press
        // must be one of the buttons requested.
        if (QAbstractButton* b = box->button(press)) b->click();
    });
    return QtDialogPresenter().Show(request);
}

TEST_F(QtDialogsTest, ShowsAModalBoxWithCaptionTextIconAndButtonsAndReturnsThePressedOne) {
    QWidget owner;
    owner.show();
    struct Case {
        DialogRequest request;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press;
        DialogResult result;
    };
    // The markup in the last row must reach the box as given, neither escaped nor stripped.
    const Case cases[] = {
        {{"Учёт", "Нет файла.", DialogIcon::Error, DialogButtons::Ok},
         QMessageBox::Critical,
         QMessageBox::Ok,
         QMessageBox::Ok,
         DialogResult::Ok},
        {{"Учёт", "Ошибка при поиске", DialogIcon::Warning, DialogButtons::Ok},
         QMessageBox::Warning,
         QMessageBox::Ok,
         QMessageBox::Ok,
         DialogResult::Ok},
        {{"Учёт", "Удалить?", DialogIcon::Question, DialogButtons::OkCancel},
         QMessageBox::Question,
         QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Cancel,
         DialogResult::Cancel},
        {{"Учёт", "Да?", DialogIcon::Information, DialogButtons::YesNo},
         QMessageBox::Information,
         QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes,
         DialogResult::Yes},
        {{"Учёт", "<b>Error</b>", DialogIcon::None, DialogButtons::YesNo},
         QMessageBox::NoIcon,
         QMessageBox::Yes | QMessageBox::No,
         QMessageBox::No,
         DialogResult::No},
    };
    for (const Case& c : cases) {
        // Set again for each case, because the box just closed had taken the activation and the
        // parent check depends on the active window.
        QApplication::setActiveWindow(&owner);
        Seen seen;
        EXPECT_EQ(ShowAndPress(c.request, c.press, seen), c.result) << c.request.text.toStdString();
        EXPECT_EQ(seen.title, c.request.caption);
        EXPECT_EQ(seen.text, c.request.text);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_TRUE(seen.modal);
        EXPECT_TRUE(seen.hasParent);  // over the active window
    }
}

TEST_F(QtDialogsTest, ACentredBoxStandsAloneOnTheScreen) {
    QWidget owner;
    owner.show();
    QApplication::setActiveWindow(&owner);
    // Icon and buttons are left at their defaults, and pressing Ok below relies on the default set
    // having that button.
    DialogRequest request{"Учёт товаров Ornavel", "Error"};
    request.centred = true;
    Seen seen;
    EXPECT_EQ(ShowAndPress(request, QMessageBox::Ok, seen), DialogResult::Ok);
    EXPECT_EQ(seen.text, "Error");
    // The owner is active here just as in the table test, so the missing parent comes from centred
    // alone.
    EXPECT_FALSE(seen.hasParent);
}

}  // namespace
