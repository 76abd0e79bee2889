/*
 * Checks how the application object turns exceptions and message requests into dialogs, and how it
 * sets itself as the global Application. The dialogs go to a recorder that keeps each request and
 * gives a preset answer, so no test waits for a user. The recorder collects requests until it is
 * cleared, which is why the loops empty it before each case and then expect exactly one box.
 */
#include <stdexcept>

#include "ui_fixture.h"

namespace {

class ApplicationTest : public UiTest {};

// The last character decides by its code: one above the full stop (46) gets a full stop added. So
// "?" (63), digits and letters get one, even giving "?.", while "!" (33), a space (32) and the
// full stop itself are left alone. An empty message stays empty.
TEST_F(ApplicationTest, ExceptionDisplayAppendsAFullStopAfterCharactersAboveIt) {
    struct Case {
        QString message;
        QString shown;
    };
    const Case cases[] = {
        {"", ""},
        {"Готово.", "Готово."},
        {"Стоп!", "Стоп!"},
        {"Где файл?", "Где файл?."},
        {"Ошибка ", "Ошибка "},
        {"Нет файла db.mdb", "Нет файла db.mdb."},
        {"Файл повреждён", "Файл повреждён."},
        {"Cannot open file x", "Cannot open file x."},
        {"Строка 12", "Строка 12."},
    };
    for (const Case& c : cases) {
        Recorder().shown.clear();
        app_.ShowException(Exception(c.message));
        ASSERT_EQ(Recorder().shown.size(), 1u) << c.message.toStdString();
        const DialogRequest& box = Recorder().shown[0];
        EXPECT_EQ(box.text, c.shown) << c.message.toStdString();
        EXPECT_EQ(box.caption, kTitle);
        EXPECT_EQ(box.icon, DialogIcon::Error);
        EXPECT_EQ(box.buttons, DialogButtons::Ok);
    }
}

TEST_F(ApplicationTest, MessageBoxTakesWindowsFlagsAndAnswersWithWindowsCodes) {
    struct Case {
        int flags;
        DialogIcon icon;
        DialogButtons buttons;
        DialogResult answer;
        int result;
    };
    // The flags add an icon value to a button value: 32 | 4 is 36, a question with Yes and No. The
    // result depends on the answer, not on the flags alone, so that pair appears twice, giving 6
    // and 7.
    const Case cases[] = {
        {48, DialogIcon::Warning, DialogButtons::Ok, DialogResult::Ok, 1},
        {0, DialogIcon::None, DialogButtons::Ok, DialogResult::Ok, 1},
        {16, DialogIcon::Error, DialogButtons::Ok, DialogResult::Ok, 1},
        {64, DialogIcon::Information, DialogButtons::Ok, DialogResult::Ok, 1},
        {32 | 4, DialogIcon::Question, DialogButtons::YesNo, DialogResult::Yes, 6},
        {32 | 4, DialogIcon::Question, DialogButtons::YesNo, DialogResult::No, 7},
        {48 | 1, DialogIcon::Warning, DialogButtons::OkCancel, DialogResult::Cancel, 2},
    };
    for (const Case& c : cases) {
        Recorder().shown.clear();
        // Set before the call, since MessageBox returns only once it has its answer.
        Recorder().answer = c.answer;
        EXPECT_EQ(app_.MessageBox("Ошибка при поиске", "Заголовок", c.flags), c.result) << c.flags;
        ASSERT_EQ(Recorder().shown.size(), 1u);
        const DialogRequest& box = Recorder().shown[0];
        EXPECT_EQ(box.caption, "Заголовок");
        EXPECT_EQ(box.text, "Ошибка при поиске");
        EXPECT_EQ(box.icon, c.icon) << c.flags;
        EXPECT_EQ(box.buttons, c.buttons) << c.flags;
        EXPECT_FALSE(box.centred);
    }
}

TEST_F(ApplicationTest, MessageBoxRefusesButtonSetsItCannotShow) {
    // Abort/Retry/Ignore has no counterpart; a box with other buttons than asked would mislead.
    EXPECT_THROW(app_.MessageBox("x", "y", 2), Exception);
    // The refusal comes before anything is shown.
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(ApplicationTest, GuardShowsEveryEscapingThrowAsOneBoxAndReturns) {
    struct Case {
        const char* name;
        std::function<void()> handler;
        QString text;
    };
    // An Exception is shown with its message, closed by a full stop as in ShowException. Other
    // throws still give an error box, but with no text, so the inner message of a std::exception
    // doesn't reach the user.
    const Case cases[] = {
        {"Exception", [] { throw EConvertError("\"abc\" не число"); }, "\"abc\" не число."},
        {"std::exception", [] { throw std::runtime_error("внутренняя"); }, ""},
        {"unknown", [] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        Recorder().shown.clear();
        app_.Guard(c.handler);
        ASSERT_EQ(Recorder().shown.size(), 1u) << c.name;
        EXPECT_EQ(Recorder().shown[0].text, c.text) << c.name;
        EXPECT_EQ(Recorder().shown[0].icon, DialogIcon::Error) << c.name;
        EXPECT_EQ(Recorder().shown[0].caption, kTitle) << c.name;
    }
    Recorder().shown.clear();
    // A handler that doesn't throw must run exactly once and leave no box.
    int runs = 0;
    app_.Guard([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(Recorder().shown.empty());
}

TEST_F(ApplicationTest, LivesAsTheGlobalApplicationAndRestoresThePreviousOne) {
    EXPECT_EQ(Application, &app_);
    {
        // The inner object takes over the global pointer in its constructor, and the end of this
        // block destroys it, which must put the outer one back.
        TApplication inner;
        EXPECT_EQ(Application, &inner);
    }
    EXPECT_EQ(Application, &app_);
}

}  // namespace
