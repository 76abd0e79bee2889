// No journal at start-up: the two start-up boxes, then showing a window is silent while a press of
// ↻ and a recording say it again; once the journal is there, showing the window opens the table.

#include "windows/windows_fixture.h"

namespace {

class NoJournal : public WindowsTest {
protected:
    QStringList Boxes() {
        QTest::qWait(20);
        QStringList texts;
        for (const DialogRequest& box : Recorder().shown) texts << box.text;
        Recorder().shown.clear();
        return texts;
    }
};

}  // namespace

TEST_F(NoJournal, ShowingAWindowIsSilentAndOpensTheTableOnceTheJournalIsThere) {
    WriteAllLists();
    CreateWindows();
    ASSERT_EQ(Boxes().size(), 2);
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        SCOPED_TRACE(w.name.toStdString());
        for (int shown = 0; shown < 2; ++shown) {
            Show(w);
            EXPECT_EQ(Boxes(), QStringList{});
            w.form->SetVisible(false);
        }
        Show(w);
        Click(NavigatorButton(w.navigator, "Обновить данные"));
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains("не найден") && boxes[0].contains(kJournalFileName))
            << boxes[0].toStdString();
        Type(w.goods, "Кеды");
        Type(w.quantity, "1");
        Click(w.add);
        EXPECT_EQ(Boxes(), QStringList{"Error"});
        w.form->SetVisible(false);
    }
    CreateJournal(Path(kJournalFileName));
    for (const JournalWindow& w : {Receipts(), Sales()}) {
        Show(w);
        EXPECT_TRUE(w.table->Active()) << w.name.toStdString();
        w.form->SetVisible(false);
    }
    EXPECT_EQ(Boxes(), QStringList{});
}
