// List files on POSIX: file modes, a folder without write right, a file size limit, FIFOs and
// devices.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <functional>

#include "stringlist_helpers.h"

namespace {

// Runs `body` in a forked child and returns its exit code; gtest assertions do not cross the fork,
// so the child reports through the code alone.
int RunInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST_F(StringListTest, SaveCreatesAMissingFileAndKeepsAnOldFilesPermissions) {
    ListOf(QStringLiteral("new")).SaveToFile(QStringLiteral("fresh.txt"));
    EXPECT_EQ(ReadBytes("fresh.txt"), QByteArray("new"));

    WriteBytes("kept.txt", "old");
    ASSERT_EQ(chmod(QFile::encodeName(Path("kept.txt")).constData(), 0640), 0);
    ListOf(QStringLiteral("new")).SaveToFile(QStringLiteral("kept.txt"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Path("kept.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes("kept.txt"), QByteArray("new"));
}

// The file itself may be written, its folder may not: a replace in place would pass, the
// atomic replace cannot, and the old file must stay whole.
TEST_F(StringListTest, FolderWithoutWriteRightKeepsTheOldFile) {
    const QByteArray old = "old\r\n";
    ASSERT_TRUE(QDir(DirPath()).mkdir("locked"));
    WriteBytes("locked/cb_prih.txt", old);
    ASSERT_EQ(chmod(QFile::encodeName(DirPath()).constData(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(Path("locked/cb_prih.txt")).constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(Path("locked")).constData(), 0555), 0);

    const int code = RunInChild([] {
        if (geteuid() == 0) {
            const gid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) return 90;
        }
        return SaveFailsWith<EFCreateError>(ListOf(QStringLiteral("new\r\n")),
                                            QStringLiteral("locked/cb_prih.txt"),
                                            QStringLiteral("Cannot create file locked/cb_prih.txt"));
    });
    ASSERT_EQ(chmod(QFile::encodeName(Path("locked")).constData(), 0755), 0);
    EXPECT_EQ(code, 0) << "1 saved, 2 other exception, 3 other message, 90 could not drop to nobody";
    EXPECT_EQ(ReadBytes("locked/cb_prih.txt"), old);
    EXPECT_EQ(QDir(Path("locked")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"cb_prih.txt"});
}

// Small texts fail when the buffer is flushed on commit, large ones in the write itself.
TEST_F(StringListTest, SizeLimitHitMidWriteKeepsTheOldFile) {
    const QByteArray old = "old\r\n";
    for (int lines : {400, 4000}) {
        SCOPED_TRACE(lines);
        WriteBytes("cb_tov.txt", old);
        QString text;
        for (int i = 0; i < lines; ++i) text += QStringLiteral("Товар номер %1\r\n").arg(i);
        const TStringList list = ListOf(text);

        const int code = RunInChild([&list] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1024, 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
            return SaveFailsWith<EWriteError>(list, QStringLiteral("cb_tov.txt"),
                                              QStringLiteral("Stream write error"));
        });
        EXPECT_EQ(code, 0) << "1 saved, 2 other exception, 3 other message";
        EXPECT_EQ(ReadBytes("cb_tov.txt"), old);
        EXPECT_EQ(FolderEntries(), QStringList{"cb_tov.txt"});
    }
}

TEST_F(StringListTest, OnlyARegularFileOfAtMostSixteenMegabytesIsRead) {
    // A FIFO opened the ordinary way waits for a writer for ever, /dev/zero never ends.
    ::alarm(60);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.txt")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", Path("zero.txt")));
    ASSERT_TRUE(QFile::link("/dev/urandom", Path("random.txt")));
    const auto sized = [&](const char* name, qint64 size) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write("first\r\n" + QByteArray(size - 7, 'x')), size);
    };
    sized("limit.txt", kMaxListFileBytes);
    sized("over.txt", kMaxListFileBytes + 1);
    ASSERT_TRUE(QFile::link(Path("limit.txt"), Path("link.txt")));
    const struct {
        const char* name;
        const char* refusal;  // part of the message; empty: read
    } cases[] = {
        {"fifo.txt", "именованный канал (FIFO)"},
        {"zero.txt", "символьное устройство"},
        {"random.txt", "символьное устройство"},
        {"over.txt", "слишком велик (16777217 байт): список может занимать не больше 16 МБ"},
        {"limit.txt", ""},
        {"link.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        list.SetText(QStringLiteral("kept"));
        try {
            list.LoadFromFile(QString::fromUtf8(c.name));
            EXPECT_STREQ(c.refusal, "");
            EXPECT_EQ(list.Lines(), QStringList({"first", QString(kMaxListFileBytes - 7, u'x')}));
        } catch (const EListFileRefused& e) {
            EXPECT_TRUE(*c.refusal && e.Message().contains(c.refusal) && e.Message().contains(c.name))
                << e.Message().toStdString();
            EXPECT_EQ(list.Lines(), QStringList{"kept"});
        }
    }
    ::alarm(0);
}
