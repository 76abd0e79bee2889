#include <QTest>

#include "ui/forms.h"
#include "ui_fixture.h"

namespace {

class FormTest : public UiTest {
protected:
    // Two windows created through the application; the first is the main form.
    void CreateTwo() {
        app_.CreateForm(main_);
        app_.CreateForm(other_);
        main_->SetCaption("Главное");
        other_->SetCaption("Другое");
    }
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
    QApplication::setActiveWindow(other_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(other_));

    main_->SetVisible(true);
    EXPECT_EQ(QApplication::activeWindow(), other_);

    main_->showMinimized();
    main_->SetVisible(true);
    EXPECT_TRUE(main_->isMinimized());
    EXPECT_EQ(QApplication::activeWindow(), other_);
}

TEST_F(FormTest, ClosingAnotherFormOnlyHidesIt) {
    CreateTwo();
    main_->SetVisible(true);
    other_->SetVisible(true);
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
    EXPECT_EQ(main_->minimumSize(), QSize(290, 135));
    EXPECT_EQ(main_->maximumSize(), QSize(290, 135));
    main_->SetClientSize(300, 140);
    EXPECT_EQ(main_->size(), QSize(300, 140));
    EXPECT_EQ(main_->maximumSize(), QSize(300, 140));

    main_->SetBorderStyle(TFormBorderStyle::bsSizeable);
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
    EXPECT_TRUE(main_->isWindow());
}

TEST_F(FormTest, FormsUseTheDialogFontOnTheButtonFaceColour) {
    CreateTwo();
    EXPECT_EQ(main_->font().pixelSize(), 11);
    EXPECT_EQ(main_->font().families().value(0), "MS Sans Serif");
    EXPECT_EQ(main_->palette().color(QPalette::Window), main_->palette().color(QPalette::Button));
    EXPECT_TRUE(main_->autoFillBackground());
}

TEST_F(FormTest, EndingTheApplicationDestroysItsFormsAndClearsTheirReferences) {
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

}  // namespace
