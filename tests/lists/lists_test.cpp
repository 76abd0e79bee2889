/*
 * Fills combo boxes from text files in the program's folder through LoadBoxes and checks the items
 * and the boxes shown. The pairs are loaded in order until one fails: boxes before it keep their
 * items, those after it stay empty, and the usual message is shown once. For a file such as a FIFO
 * or an oversized one, another box naming the file comes first. The fixture redirects the program
 * folder to a temporary one and must undo that after each test.
 */
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <vector>

#include "common/testing.h"
#include "lists.h"
#include "messages.h"
#include "rtl/stringlist.h"
#include "ui/combobox.h"

namespace {

// Lists read from a program directory of the test's own; the working directory is another.
class ListsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir(DirPath()).mkdir("program"));
        SetProgramDirForTests(Path("program"));
    }
    void TearDown() override {
        // The redirected folder is a setting of the whole process, so a later test would otherwise
        // look for its lists in this test's folder.
        SetProgramDirForTests(QString());
        TempDirTest::TearDown();
    }
    void WriteList(const QString& file, const QByteArray& bytes) const {
        WriteBytes("program/" + file, bytes);
    }

    // Checks each box as it counts, so a test that expects 0 or 1 also fails when some other box
    // was shown. It does not suit tests where a box naming the file comes first.
    size_t LoadMessages() {
        size_t count = 0;
        for (const DialogRequest& box : Recorder().shown) {
            EXPECT_EQ(box.text, "Не удалось загрузить список!");
            EXPECT_EQ(box.caption, kAppTitle);
            EXPECT_EQ(box.icon, DialogIcon::None);
            EXPECT_EQ(box.buttons, DialogButtons::Ok);
            EXPECT_TRUE(box.centred);
            ++count;
        }
        return count;
    }
};

TEST_F(ListsTest, EveryLineBreakGivesTheSameItemsAndBlankLinesAreItems) {
    // The high bytes are Windows-1251 text. CR LF is one break, but LF CR is two, so "a\n\rb\n"
    // gives a blank item between a and b. A break at the very end adds no item.
    const struct {
        QByteArray bytes;
        QStringList items;
    } cases[] = {
        {"\xca\xe5\xe4\xfb\r\nA'1\r\n", {"Кеды", "A'1"}},
        {"\xca\xe5\xe4\xfb\nA'1\n", {"Кеды", "A'1"}},
        {"\xca\xe5\xe4\xfb\rA'1", {"Кеды", "A'1"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb\n", {"a", "", "b"}},
        {" a \r\na\r\na\r\n", {" a ", "a", "a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        Recorder().shown.clear();
        WriteList(kGoodsListFile, c.bytes);
        TComboBox box;
        box.SetText("typed");
        LoadBoxes({{&box, kGoodsListFile}});
        EXPECT_EQ(box.Items(), c.items);
        EXPECT_EQ(box.Text(), "typed") << "loading never touches the edit field";
        EXPECT_EQ(LoadMessages(), 0u);
    }
}

TEST_F(ListsTest, TheFirstFailureEndsTheLoadingWithOneMessage) {
    WriteList(kGoodsListFile, "g1\r\ng2\r\n");
    WriteList(kSupplierListFile, "s1\r\n");
    // The article list is missing.
    TComboBox goods, articles, suppliers, goodsAgain;
    // The supplier list exists and the goods list has just been read, so the last two boxes can be
    // empty only because loading stopped at the articles.
    LoadBoxes({{&goods, kGoodsListFile},
               {&articles, kArticleListFile},
               {&suppliers, kSupplierListFile},
               {&goodsAgain, kGoodsListFile}});
    EXPECT_EQ(goods.Items(), QStringList({"g1", "g2"}));
    EXPECT_TRUE(articles.Items().isEmpty());
    EXPECT_TRUE(suppliers.Items().isEmpty());
    EXPECT_TRUE(goodsAgain.Items().isEmpty());
    EXPECT_EQ(LoadMessages(), 1u);
}

TEST_F(ListsTest, AFolderInPlaceOfAListFailsLikeAMissingFile) {
    // The name exists but cannot be read as a file. This gets the usual message alone, without a
    // box naming the file.
    ASSERT_TRUE(QDir(Path("program")).mkdir(kArticleListFile));
    WriteList(kGoodsListFile, "g\r\n");
    TComboBox goods, articles;
    LoadBoxes({{&articles, kArticleListFile}, {&goods, kGoodsListFile}});
    EXPECT_TRUE(goods.Items().isEmpty());
    EXPECT_EQ(LoadMessages(), 1u);
}

TEST_F(ListsTest, TheListsComeFromTheProgramsFolderNotTheWorkingDirectory) {
    // Takes back the folder set in SetUp, so that the real default is tested.
    SetProgramDirForTests(QString());
    EXPECT_EQ(ProgramDir(), QCoreApplication::applicationDirPath());
    // A list lying beside the test program would be loaded and make the checks below meaningless.
    ASSERT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/" + kGoodsListFile));
    WriteBytes(kGoodsListFile, "in the working directory\r\n");
    TComboBox box;
    LoadBoxes({{&box, kGoodsListFile}});
    EXPECT_TRUE(box.Items().isEmpty());
    EXPECT_EQ(LoadMessages(), 1u);
}

TEST_F(ListsTest, AFileThatIsNoListIsNamedBeforeTheUsualMessage) {
    WriteList(kGoodsListFile, "g\r\n");
#ifndef _WIN32
    ::alarm(60);  // a FIFO read the ordinary way would hold the start-up for ever
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("program/" + kArticleListFile)).constData(), 0644), 0);
    // /dev/zero never ends, so reading it to the end would never finish; the kind of file has to
    // be known before its content is read.
    ASSERT_TRUE(QFile::link("/dev/zero", Path("program/" + kSupplierListFile)));
#endif
    {
        QFile big(Path("big.txt"));
        // The enlarged file is filled with zero bytes, yet the expected complaint is its size, so
        // the size must be judged before the content.
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(kMaxListFileBytes + 4096));
    }
    // The length is given because a plain C string would end at the zero byte and lose the very
    // thing under test.
    WriteBytes("nulbyte.txt", QByteArray("g\r\nh\0i\r\n", 8));
    // This text holds zero bytes as well, so the UTF-16 mark at its start has to be noticed before
    // the search for a zero byte.
    WriteBytes("utf16.txt", QByteArray("\xFF\xFEg\0\r\0\n\0", 8));
    struct Case {
        QString file;
        const char* what;
    };
    // WriteBytes put these three beside the program folder, hence the "../" in their names.
    std::vector<Case> cases = {{QStringLiteral("../big.txt"), "слишком велик"},
                               {QStringLiteral("../nulbyte.txt"), "нулевой байт"},
                               {QStringLiteral("../utf16.txt"), "UTF-16"}};
#ifndef _WIN32
    // FIFOs and devices stand in a folder on POSIX only.
    cases.insert(cases.begin(), {{kArticleListFile, "именованный канал (FIFO)"},
                                 {kSupplierListFile, "символьное устройство"}});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder().shown.clear();
        TComboBox goods, other, after;
        // The bad file stands between two loads of the same good list: the first must be filled
        // and the second left empty.
        LoadBoxes({{&goods, kGoodsListFile}, {&other, c.file}, {&after, kGoodsListFile}});
        EXPECT_EQ(goods.Items(), QStringList({"g"}));
        EXPECT_TRUE(other.Items().isEmpty());
        EXPECT_TRUE(after.Items().isEmpty());
        ASSERT_EQ(Recorder().shown.size(), 2u);
        const DialogRequest& named = Recorder().shown[0];
        EXPECT_TRUE(named.text.contains(c.what) && named.text.contains(c.file)) << named.text.toStdString();
        EXPECT_EQ(named.caption, kAppTitle);
        EXPECT_EQ(named.icon, DialogIcon::Error);
        EXPECT_EQ(Recorder().shown[1].text, "Не удалось загрузить список!");
    }
#ifndef _WIN32
    ::alarm(0);
#endif
}

}  // namespace
