// Texts that would break a query built by splicing, a LIKE pattern, a fixed-size buffer or a
// single-byte code page, typed into every box and edit: recorded, searched and summed literally.

#include <QString>

#include "app/connectionstrings.h"
#include "app/journalschema.h"
#include "app/messages.h"
#include "common/rawjournal.h"
#include "common/testing.h"
#include "printing.h"
#include "program.h"

namespace {

// Recorded first, so it is row 0 of both tables. Its 50 received and 7 sold would show up in a
// search or sum that took "Кеды%" or "К_ды" as a pattern.
const QString kDecoy = QStringLiteral("Кеды");

// The order counts: a text's index sets its receipt quantity, its row and its expected balance.
QStringList HostileTexts() {
    return {
        QStringLiteral("'; DROP TABLE \"приход\"; --"),
        QStringLiteral("\" OR 1=1 --"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("Кеды%"),  // a pattern would also find the decoy
        QStringLiteral("К_ды"),
        QStringLiteral("a;b;c:d"),
        QString(100000, QChar(u'Ж')),
        QStringLiteral("\t\x01\x1b[31m\x7f"),
        QStringLiteral("😀 中文 Ω"),  // no Windows-1251 byte for any of these
    };
}

// Texts of 100 000 characters make poor failure messages: the length and the start tell enough.
std::string Described(const QString& text) {
    // Only the first 40 characters are converted, so a long text is cut before it reaches the
    // message.
    return std::to_string(text.size()) + " characters: " + text.left(40).toStdString();
}

}  // namespace

class HostileText : public TempDirTest {};

TEST_F(HostileText, IsRecordedSearchedAndSummedLiterally) {
    CreateJournal(kJournalFileName);
    StartedProgram program(Path("program"));
    // Drops whatever was shown up to here, so the later checks count only the dialogs of the steps
    // below.
    Recorder().shown.clear();
    const QStringList hostile = HostileTexts();

    EnterReceipt({kDecoy, "A1", "100", "50", "40", "P"});
    Form2->Button1->click();
    EnterSale({kDecoy, "A1", "150", "7", "40", {}});
    Form3->Button1->click();
    for (int i = 0; i < hostile.size(); ++i) {
        const QString& h = hostile[i];
        // The quantity differs per text, from 2 for the first to 11 for the tenth, so a balance
        // taken from another text's row gives a wrong number.
        EnterReceipt({h, h, "10", QString::number(i + 2), h, h});
        Form2->Button1->click();
        EnterSale({h, h, "12,5", "1", h, {}});
        Form3->Button1->click();
    }
    ASSERT_TRUE(Recorder().shown.empty()) << Recorder().shown.front().text.toStdString();

    // In a numeric edit the same texts do not convert: each recording ends in "Error", no row.
    for (const QString& h : hostile) {
        // One numeric box at a time gets the text while the other holds a valid "1", so each
        // dialog comes from a single bad value.
        EnterReceipt({kDecoy, "A1", h, "1", "40", "P"});
        Form2->Button1->click();
        EnterReceipt({kDecoy, "A1", "1", h, "40", "P"});
        Form2->Button1->click();
        EnterSale({kDecoy, "A1", "1", h, "40", {}});
        Form3->Button1->click();
    }
    // Two receipts and one sale per text: 10 texts give 30 dialogs.
    ASSERT_EQ(Recorder().shown.size(), 3u * hostile.size());
    for (const DialogRequest& box : Recorder().shown) EXPECT_EQ(box.text, "Error");
    Recorder().shown.clear();

    {
        RawJournal file(Path(kJournalFileName));
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.IntegrityCheck(), "ok");
        const auto receipts = file.Rows(kReceiptsTable, JournalColumnNames(kReceiptsTable));
        const auto sales = file.Rows(kSalesTable, JournalColumnNames(kSalesTable));
        // The decoy plus one row per text, 11 in all; a refused recording that still left a row
        // would raise the count.
        ASSERT_EQ(receipts.size(), static_cast<size_t>(hostile.size() + 1));
        ASSERT_EQ(sales.size(), static_cast<size_t>(hostile.size() + 1));
        for (int i = 0; i < hostile.size(); ++i) {
            // Columns 2 and 3 hold the numbers and are skipped. Row i + 1 steps over the decoy,
            // which relies on rows coming back in the order they were recorded.
            for (int column : {0, 1, 4, 5})
                EXPECT_TRUE(receipts[i + 1][column].toString() == hostile[i])
                    << "receipt " << i << ", " << JournalColumnNames(kReceiptsTable)[column].toStdString()
                    << " holds " << Described(receipts[i + 1][column].toString());
            for (int column : {0, 1, 4})
                EXPECT_TRUE(sales[i + 1][column].toString() == hostile[i])
                    << "sale " << i << ", " << JournalColumnNames(kSalesTable)[column].toStdString()
                    << " holds " << Described(sales[i + 1][column].toString());
        }
    }

    for (int i = 0; i < hostile.size(); ++i) {
        const QString& h = hostile[i];
        SCOPED_TRACE("hostile text " + std::to_string(i));
        for (auto [search, goodsBox, articleBox, query] :
             {std::tuple{Form2->Button2, Form2->ComboBox4, Form2->ComboBox5, Form2->ADOQuery1},
              std::tuple{Form3->Button2, Form3->ComboBox4, Form3->ComboBox3, Form3->ADOQuery1}}) {
            // First the goods name alone, then goods and article together. Either way one row must
            // match, though "%" as a pattern would match all 11.
            for (const QString& article : {QString(), h}) {
                goodsBox->SetText(h);
                articleBox->SetText(article);
                search->click();
                ASSERT_TRUE(query->Active());
                ASSERT_EQ(query->RecordCount(), 1);
                EXPECT_TRUE(query->FieldByName(kGoodsColumn)->AsString() == h)
                    << Described(query->FieldByName(kGoodsColumn)->AsString());
            }
        }
        Form4->ComboBox1->SetText(h);
        Form4->ComboBox2->SetText({});
        Form4->Button2->click();  // "Остаток"
        // Received i + 2, sold 1. For "Кеды%" (i = 4) that is 6 - 1 = 5; with the decoy matched
        // too it would be 56 - 8 = 48.
        EXPECT_EQ(Form4->LabeledEdit1->Text(), QString::number(i + 2 - 1));
        Form4->Button1->click();  // "Продано", over all dates as both pickers show today
        EXPECT_EQ(Form4->LabeledEdit1->Text(), "1");
    }
    EXPECT_TRUE(Recorder().shown.empty()) << Recorder().shown.front().text.toStdString();
}
