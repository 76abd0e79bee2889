/*
 * Checks that message boxes asked for through Dialogs() reach the presenter installed at that
 * moment. The fixture's Recorder() is that presenter when a test starts. It keeps each request and
 * gives a preset answer, while the counting presenter is swapped in to show that a call goes to
 * one presenter only.
 */
#include "rtl/dialogs.h"
#include "common/testing.h"

namespace {

class CountingPresenter : public DialogPresenter {
public:
    DialogResult Show(const DialogRequest&) override {
        ++count;
        return DialogResult::No;
    }
    int count = 0;
};

}  // namespace

class DialogsTest : public TempDirTest {};

TEST_F(DialogsTest, RecorderKeepsRequestsAndAnswersOkOnlyBoxesWithOk) {
    Recorder().answer = DialogResult::Cancel;
    // The preset answer is Cancel, yet a box that has only an OK button must give Ok; the OkCancel
    // box after it does give Cancel.
    EXPECT_EQ(Dialogs().Show({QStringLiteral("Заголовок"), QStringLiteral("Текст"), DialogIcon::Error,
                              DialogButtons::Ok, true}),
              DialogResult::Ok);
    EXPECT_EQ(Dialogs().Show({QStringLiteral("З"), QStringLiteral("Вопрос?"), DialogIcon::Question,
                              DialogButtons::OkCancel, false}),
              DialogResult::Cancel);
    ASSERT_EQ(Recorder().shown.size(), 2u);
    EXPECT_EQ(Recorder().shown[0].caption, QStringLiteral("Заголовок"));
    EXPECT_EQ(Recorder().shown[0].text, QStringLiteral("Текст"));
    EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error);
    EXPECT_TRUE(Recorder().shown[0].centred);
    EXPECT_EQ(Recorder().shown[1].buttons, DialogButtons::OkCancel);
}

TEST_F(DialogsTest, SetDialogPresenterSwapsAndReturnsThePreviousOne) {
    auto counting = std::make_unique<CountingPresenter>();
    CountingPresenter* raw = counting.get();
    std::unique_ptr<DialogPresenter> previous = SetDialogPresenter(std::move(counting));
    EXPECT_EQ(previous.get(), &Recorder());
    EXPECT_EQ(Dialogs().Show({}), DialogResult::No);
    EXPECT_EQ(raw->count, 1);
    EXPECT_TRUE(Recorder().shown.empty());
    // The counting presenter comes back as a temporary and dies with this statement, so raw must
    // not be dereferenced from here on.
    EXPECT_EQ(SetDialogPresenter(std::move(previous)).get(), raw);
    Dialogs().Show({});
    EXPECT_EQ(Recorder().shown.size(), 1u);
}
