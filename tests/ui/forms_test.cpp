/*
 * Drives real windows made by an application object and checks how they behave when shown, closed,
 * restyled and placed. A shared fixture creates two forms through its application, so that one can
 * hold the focus while the other is changed. FitIntoWorkArea is checked by itself as rectangle
 * arithmetic, then again through SetPosition and SetVisible on the test screen. The end of an
 * application is checked with a second, short-lived application object.
 */
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "ui/forms.h"
#include "ui_fixture.h"

namespace {

class FormTest : public UiTest {
protected:
    // Two windows created through the application; the first is the main form.
    void CreateTwo() {
        // The order matters: MainForm() answers with the form created first.
        app_.CreateForm(main_);
        app_.CreateForm(other_);
        main_->SetCaption("Главное");
        other_->SetCaption("Другое");
    }
    // Null until CreateForm writes the new form's address through the reference it is given.
    TForm* main_ = nullptr;
    TForm* other_ = nullptr;
};

TEST_F(FormTest, TheFirstFormCreatedIsTheMainFormAndAllStartHidden) {
    CreateTwo();
    EXPECT_EQ(app_.MainForm(), main_);
    EXPECT_FALSE(main_->Visible());
    EXPECT_FALSE(other_->Visible());
    EXPECT_TRUE(main_->isWindow());
}

TEST_F(FormTest, ShowingAWindowAlreadyVisibleNeitherRaisesRestoresNorFocusesIt) {
    CreateTwo();
    main_->SetVisible(true);
    other_->SetVisible(true);
    // Activation is reported through events, so the test waits for it. Without the wait, the
    // checks below could see the state from before other_ became active.
    QApplication::setActiveWindow(other_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(other_));

    main_->SetVisible(true);
    EXPECT_EQ(QApplication::activeWindow(), other_);

    // A minimized window still counts as visible, so SetVisible(true) has nothing to do and must
    // leave it minimized.
    main_->showMinimized();
    main_->SetVisible(true);
    EXPECT_TRUE(main_->isMinimized());
    EXPECT_EQ(QApplication::activeWindow(), other_);
}

TEST_F(FormTest, ClosingAnotherFormOnlyHidesIt) {
    CreateTwo();
    main_->SetVisible(true);
    other_->SetVisible(true);
    // QPointer turns null when its object is destroyed, so it tells a form that was hidden by
    // close() from one that was deleted.
    QPointer<TForm> guard(other_);
    EXPECT_TRUE(other_->close());
    EXPECT_FALSE(other_->Visible());
    EXPECT_TRUE(guard);
    EXPECT_TRUE(main_->Visible());

    other_->SetVisible(true);
    EXPECT_TRUE(other_->Visible());
}

TEST_F(FormTest, ASingleBorderFixesTheClientSize) {
    CreateTwo();
    main_->SetClientSize(290, 135);
    main_->SetBorderStyle(TFormBorderStyle::bsSingle);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(main_->minimumSize(), QSize(290, 135));
    EXPECT_EQ(main_->maximumSize(), QSize(290, 135));
    // Both limits have to move with the new size: with the maximum left at 290x135, Qt would clamp
    // the 300x140 request.
    main_->SetClientSize(300, 140);
    EXPECT_EQ(main_->size(), QSize(300, 140));
    EXPECT_EQ(main_->maximumSize(), QSize(300, 140));

    main_->SetBorderStyle(TFormBorderStyle::bsSizeable);
    // A plain resize() is clamped to the size limits, so reaching 400x200 proves that the sizeable
    // border lifted them.
    main_->resize(400, 200);
    EXPECT_EQ(main_->size(), QSize(400, 200));
}

TEST_F(FormTest, BorderIconsLeaveOutTheButtonsNotAskedFor) {
    CreateTwo();
    main_->SetBorderIcons(biSystemMenu | biMinimize);
    const Qt::WindowFlags flags = main_->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Changing the button hints must leave the window type in the flags, or the form would no
    // longer be a top-level window.
    EXPECT_TRUE(main_->isWindow());
}

TEST_F(FormTest, FormsUseTheDialogFontOnTheButtonFaceColour) {
    CreateTwo();
    EXPECT_EQ(main_->font().pixelSize(), 11);
    // MS Sans Serif where the machine has it (or Tahoma, on every Windows), else the family it comes
    // to here.
    QFont designed;
    designed.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Tahoma"});
    designed.setStyleHint(QFont::SansSerif);
    designed.setPixelSize(11);
    // QFontInfo reports the font really used after matching. Resolving both sides the same way
    // keeps the check valid on machines that lack the first families.
    EXPECT_EQ(QFontInfo(main_->font()).family(), QFontInfo(designed).family());
    EXPECT_EQ(QFontInfo(main_->font()).pixelSize(), 11);
    EXPECT_EQ(main_->palette().color(QPalette::Window), main_->palette().color(QPalette::Button));
    EXPECT_TRUE(main_->autoFillBackground());
}

TEST_F(FormTest, EndingTheApplicationDestroysItsFormsAndClearsTheirReferences) {
    // Declared outside the block because the application clears this pointer when it ends, so the
    // variable has to outlive it.
    TForm* form = nullptr;
    QPointer<TForm> watch;
    {
        TApplication app;
        app.CreateForm(form);
        watch = form;
        ASSERT_TRUE(watch);
    }
    EXPECT_FALSE(watch);
    EXPECT_EQ(form, nullptr);
}

// Screens of shops' desktops, work areas without and with a panel, and the windows as designed
// (outer rectangles, frame included).
TEST(FitIntoWorkAreaTest, MovesAndShrinksOnlyWhatReachesPastTheWorkArea) {
    const QRect main(202, 621, 298, 162), receipts(209, 233, 1071, 513), sales(264, 212, 980, 506);
    const QRect calculations(529, 630, 315, 163);
    const QRect wide(0, 0, 1366, 768), wideWithPanel(0, 0, 1366, 738), small(0, 0, 1024, 768);
    const QRect panelOnTheLeft(48, 0, 976, 768), secondScreen(1280, 0, 1024, 768);
    // Moving keeps the size: a bottom edge at 621 + 162 = 783 passes 738, so the top becomes 738 -
    // 162 = 576. Shrinking is for sizeable windows larger than the area, one axis at a time: 1071
    // is cut to 1024 while the height of 513 stays. A fixed window that is too large keeps its
    // size and goes to the area's top left corner.
    const struct {
        const char* what;
        QRect window, area;
        bool sizeable;
        QRect fitted;
    } cases[] = {
        {"fits: stays", receipts, wide, true, receipts},
        {"fits: stays", main, QRect(0, 0, 1280, 1024), false, main},
        {"bottom past: moved up", main, wideWithPanel, false, QRect(202, 576, 298, 162)},
        {"bottom past: moved up", main, small, false, QRect(202, 606, 298, 162)},
        {"right past, wider: shrunk to the area", receipts, small, true, QRect(0, 233, 1024, 513)},
        {"right past: moved left", sales, small, true, QRect(44, 212, 980, 506)},
        {"right and bottom past", calculations, QRect(0, 0, 800, 600), false, QRect(485, 437, 315, 163)},
        {"left of a panel: moved right", QRect(10, 10, 300, 200), panelOnTheLeft, false,
         QRect(48, 10, 300, 200)},
        {"wider and higher than the area, sizeable", receipts, QRect(0, 0, 800, 480), true,
         QRect(0, 0, 800, 480)},
        {"wider and higher than the area, fixed: top left inside", receipts, QRect(0, 0, 800, 480), false,
         QRect(0, 0, 1071, 513)},
        {"another screen's area", QRect(2000, 500, 400, 300), secondScreen, true, QRect(1904, 468, 400, 300)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitIntoWorkArea(c.window, c.area, c.sizeable), c.fitted) << c.what;
    }
}

// On the test screen (the offscreen platform's), a window placed past its edge is brought in when
// shown, a sizeable one wider than the screen is shrunk, and one that fits keeps its place.
TEST_F(FormTest, AWindowShownPastTheScreensWorkAreaIsBroughtIn) {
    CreateTwo();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    main_->SetClientSize(290, 135);
    main_->SetBorderStyle(TFormBorderStyle::bsSingle);
    // Leaves about 100 pixels of the 290 wide window and 50 of its 135 high client area on the
    // screen, so both axes need correcting.
    main_->SetPosition(area.right() - 100, area.bottom() - 50);
    other_->SetClientSize(area.width() + 300, 200);
    other_->SetPosition(40, 30);
    main_->SetVisible(true);
    other_->SetVisible(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other_));
    // Lets geometry events still queued after the expose arrive before positions and sizes are
    // read.
    QCoreApplication::processEvents();
    for (TForm* form : {main_, other_}) {
        SCOPED_TRACE(form->Caption().toStdString());
        EXPECT_TRUE(area.contains(form->frameGeometry()));
    }
    EXPECT_EQ(main_->size(), QSize(290, 135));
    // The frame must fit as well, so the client area ends up narrower than the work area itself.
    // Height and top were within bounds and stay as set.
    EXPECT_LT(other_->width(), area.width());
    EXPECT_EQ(other_->height(), 200);
    EXPECT_EQ(other_->y(), 30);

    // Closed and moved back by the program to a place that fits: shown there again.
    other_->close();
    // Placed while hidden, so the next show has to use this position and not the corrected one
    // from the first show.
    other_->SetPosition(40, 30);
    other_->resize(300, 200);
    other_->SetVisible(true);
    EXPECT_EQ(other_->pos(), QPoint(40, 30));
    EXPECT_EQ(other_->size(), QSize(300, 200));
}

}  // namespace
