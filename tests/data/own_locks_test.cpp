// The locks the engine takes for one component must survive the process opening more components
// of the same journal: on POSIX a close of any descriptor of a file drops every lock the process
// holds on it. Another process looks at the locks, as another program would meet them.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/adotable.h"
#include "data/dataerrors.h"
#include "data/journalconnection.h"
#include "journal_fixture.h"
#include "rtl/filehold.h"

namespace {

// The engine's lock bytes for a file: the pending byte at 1 GiB, the reserved byte after it, then
// the shared range.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// Asks a child process whether anybody holds a lock that would stop it from write-locking the given
// bytes of `path`; returns the pid the lock belongs to (0 for none, -1 when the look failed).
pid_t LockOwnerSeenElsewhere(const QString& path, off_t start, off_t length) {
    int report[2];
    if (::pipe(report) != 0) return -1;
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        pid_t owner = -1;
        const int fd = ::open(name.constData(), O_RDWR);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = start;
        range.l_len = length;
        if (fd >= 0 && ::fcntl(fd, F_GETLK, &range) == 0) owner = range.l_type == F_UNLCK ? 0 : range.l_pid;
        (void)!::write(report[1], &owner, sizeof owner);
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t owner = -1;
    if (::read(report[0], &owner, sizeof owner) != sizeof owner) owner = -1;
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return owner;
}

bool HeldSeenElsewhere(const QString& path) {
    int report[2];
    if (::pipe(report) != 0) return false;
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const int fd = ::open(name.constData(), O_RDONLY);
        const char held = fd >= 0 && FileHeldElsewhere(fd) ? 'y' : 'n';
        (void)!::write(report[1], &held, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char held = 'n';
    if (::read(report[0], &held, 1) != 1) held = 'n';
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return held == 'y';
}

}  // namespace

class OwnLocks : public JournalTest {};

TEST_F(OwnLocks, WalReadLockOfTheFirstConnectionOutlivesTheOpeningOfMore) {
    CreateJournal();
    {
        RawJournal raw(Path("db.mdb"));
        EXPECT_EQ(raw.Scalar("PRAGMA journal_mode=WAL"), "wal");
    }
    const QString string = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb");
    auto first = JournalConnection::Open(string);
    // A connection of a journal in WAL mode keeps a shared lock for its life: the sign for the other
    // programs not to delete the log under it.
    ASSERT_EQ(LockOwnerSeenElsewhere(Path("db.mdb"), kSharedFirst, kSharedSize), ::getpid());
    auto second = JournalConnection::Open(string);
    auto table = OpenTable();
    EXPECT_EQ(LockOwnerSeenElsewhere(Path("db.mdb"), kSharedFirst, kSharedSize), ::getpid());
    EXPECT_TRUE(HeldSeenElsewhere(Path("db.mdb")));
    table.reset();
    second.reset();
    EXPECT_EQ(LockOwnerSeenElsewhere(Path("db.mdb"), kSharedFirst, kSharedSize), ::getpid());
    EXPECT_TRUE(HeldSeenElsewhere(Path("db.mdb")));
    first.reset();
    EXPECT_EQ(LockOwnerSeenElsewhere(Path("db.mdb"), kSharedFirst, kSharedSize), 0);
    EXPECT_FALSE(HeldSeenElsewhere(Path("db.mdb")));
}

TEST_F(OwnLocks, WriteLockOfATransactionOutlivesTheOpeningOfAnotherConnection) {
    CreateJournal();
    const QString string = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb");
    auto writer = JournalConnection::Open(string);
    std::unique_ptr<JournalConnection> other;
    pid_t before = -1;
    pid_t after = -1;
    writer->Write(QStringLiteral("test"), [&] {
        before = LockOwnerSeenElsewhere(Path("db.mdb"), kReservedByte, 1);
        other = JournalConnection::Open(string);
        after = LockOwnerSeenElsewhere(Path("db.mdb"), kReservedByte, 1);
    });
    EXPECT_EQ(before, ::getpid());
    // Without it a writer of another process could begin beside ours: two writers, a damaged file.
    EXPECT_EQ(after, ::getpid());
}

TEST_F(OwnLocks, AJournalHeldExclusivelyByARestoreIsUnavailableUntilItEnds) {
    CreateJournal();
    const int restore = ::open(QFile::encodeName(Path("db.mdb")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(restore, 0);
    ASSERT_TRUE(TakeExclusiveHold(restore));
    TADOTable table;
    table.SetConnectionString(kJetConnection);
    table.SetTableName("приход");
    try {
        table.Open();
        ADD_FAILURE() << "opened while a restore replaces the journal";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("сейчас заменяет другая программа") &&
                    e.Message().contains("db.mdb") && e.Message().contains("откроется сама"))
            << e.Message().toStdString();
    }
    EXPECT_TRUE(table.OpenFailed());
    ::close(restore);
    table.Open();
    EXPECT_TRUE(table.Active());
}
