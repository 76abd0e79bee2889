/*
 * Drives SQL through the provider layer: a StatementRun prepares a text on a connection, values
 * are bound to it, Step moves through the rows and columns are read back. The fixture holds one
 * connection to a new journal with the table t, while a separate raw connection counts the rows
 * that really reached the file. The tests of shown values and bound texts open their own
 * connection in a temporary folder. Parameters are numbered from 1 and columns from 0, and values
 * are bound before the first Step.
 */
#include <QTemporaryDir>

#include "data/databasefile.h"
#include "data/dataerrors.h"
#include "data/fieldvalues.h"
#include "data/journalconnection.h"
#include "data/provider.h"
#include "journal_fixture.h"
#include "lock_holder.h"

namespace {

class ProviderTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        CreateJournal({QStringLiteral("CREATE TABLE t (v)")});
        // The provider's name is matched without regard to case.
        connection_ = OpenConnection(QStringLiteral("provider=microsoft.jet.oledb.4.0;data source=db.mdb"));
    }
    void TearDown() override {
        // Closed before the base fixture tears down, so that this connection no longer has db.mdb
        // open by then.
        connection_.reset();
        JournalTest::TearDown();
    }
    // Counts through a second connection, which sees committed rows only; rows of a transaction
    // still open on connection_ would be missing from the result.
    QString Count() { return RawJournal(Path("db.mdb")).Scalar(QStringLiteral("SELECT count(*) FROM t")); }

    std::unique_ptr<ProviderConnection> connection_;
};

struct StoredCase {
    const char* what;
    QVariant value;
    ValueKind kind;
    const char* engineType;  // what the engine itself says it stored
};

TEST_F(ProviderTest, EveryKindOfValueReadsBackAsBoundByIndexAndByName) {
    const StoredCase cases[] = {
        {"null", QVariant(), ValueKind::Null, "null"},
        {"large integer", QVariant(qlonglong(1) << 62), ValueKind::Integer, "integer"},
        {"negative integer", QVariant(qlonglong(-7)), ValueKind::Integer, "integer"},
        {"real", QVariant(2.5), ValueKind::Real, "real"},
        {"cyrillic text", QVariant(QStringLiteral("Пальто «Зима»")), ValueKind::Text, "text"},
        {"empty text", QVariant(QStringLiteral("")), ValueKind::Text, "text"},
        {"text with a zero", QVariant(QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))),
         ValueKind::Text, "text"},
        {"blob", QVariant(QByteArray("\x00\xff\x01", 3)), ValueKind::Blob, "blob"},
        // As an empty blob reads back: a null QByteArray.
        {"empty blob", QVariant(QByteArray()), ValueKind::Blob, "blob"},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool byName : {false, true}) {
            // The marker occurs twice but is one parameter, so a single bind feeds both columns:
            // the value in column 0 and the engine's name for its type in column 1.
            StatementRun run(*connection_, QStringLiteral("SELECT :v, typeof(:v)"), QStringLiteral("Чтение"));
            ASSERT_EQ(run->ParameterCount(), 1);
            EXPECT_EQ(run->ParameterName(1), QStringLiteral(":v"));
            if (byName)
                run->Bind(QStringLiteral(":v"), c.value);
            else
                run->Bind(1, c.value);
            ASSERT_TRUE(run.Step());
            EXPECT_EQ(run->Value(1).toString(), QString::fromLatin1(c.engineType));
            EXPECT_EQ(run->Kind(0), c.kind);
            // QVariant comparison can convert between number types, so -7 returned as a real would
            // pass the next check alone. The type is therefore compared separately.
            EXPECT_EQ(run->Value(0).typeId(), c.value.typeId());
            EXPECT_EQ(run->Value(0), c.value);
            // A SELECT without FROM yields one row, so the second Step has to report the end.
            EXPECT_FALSE(run.Step());
        }
    }
}

TEST_F(ProviderTest, ValuesThatCannotBeBoundAreRefusedByName) {
    StatementRun run(*connection_, QStringLiteral("SELECT :v"), QStringLiteral("Чтение"));
    try {
        run->Bind(QStringLiteral(":w"), QVariant(1));
        ADD_FAILURE() << "a parameter the text lacks was bound";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("«:w»"))) << e.Message().toStdString();
    }
    // A value read only in part stands for one it does not hold.
    CutValue cut;
    // The start takes 12 bytes in UTF-8 out of a stated 9000; binding it would pass a fragment off
    // as the whole value.
    cut.start = QStringLiteral("начало");
    cut.bytes = 9000;
    EXPECT_THROW(run->Bind(1, QVariant::fromValue(cut)), EDatabaseError);
}

TEST_F(ProviderTest, AWriteReachesTheFileWholeOrNotAtAll) {
    const auto insert = [&] {
        // The run is local to the lambda, so it has ended before Write commits or rolls back.
        StatementRun run(*connection_, QStringLiteral("INSERT INTO t VALUES (?1)"), QStringLiteral("Запись"));
        run->BindInteger(1, 5);
        run.Step();
    };
    // The row is already inserted when the body throws. A count of 0 shows that the transaction
    // was undone, and the exception still reaches the caller.
    EXPECT_THROW(connection_->Write(QStringLiteral("Запись"),
                                    [&] {
                                        insert();
                                        throw EDatabaseError(QStringLiteral("прервано"));
                                    }),
                 EDatabaseError);
    EXPECT_EQ(Count(), QStringLiteral("0"));
    // Uses the same connection again, which also shows that the failed write left no transaction
    // open on it.
    connection_->Write(QStringLiteral("Запись"), [&] {
        insert();
        insert();
    });
    EXPECT_EQ(Count(), QStringLiteral("2"));
}

TEST_F(ProviderTest, AFailureTellsTheStatementsOwnFaultFromAnotherProgramsLock) {
    try {
        // The constructor has to throw: the missing table is found while the text is prepared,
        // before any Step. Its last argument becomes the beginning of the message.
        StatementRun run(*connection_, QStringLiteral("SELECT * FROM нет"), QStringLiteral("Чтение таблицы"));
        ADD_FAILURE() << "a missing table was read";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Чтение таблицы: "))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("«нет»"))) << e.Message().toStdString();
        EXPECT_TRUE(connection_->LastFailureInStatement());
    }
    // A short wait makes Begin give up soon on the lock the child process holds. The setting is
    // not tied to this connection, so a longer wait is set again at the end.
    SetJournalLockTimeout(100);
    {
        LockHolder other(Path("db.mdb"), "BEGIN EXCLUSIVE");
        EXPECT_THROW(connection_->Begin(QStringLiteral("Запись")), EJournalUnavailable);
        // Nothing is wrong with the SQL here, so the failure must not be put down to the statement
        // as it was above.
        EXPECT_FALSE(connection_->LastFailureInStatement());
    }
    SetJournalLockTimeout(2000);
}

// A connection to a new journal file in `dir` holding one table, t (v).
std::unique_ptr<JournalConnection> ScratchConnection(const QTemporaryDir& dir) {
    // Callers declare the QTemporaryDir before the connection: locals are destroyed in reverse
    // order, so the journal is closed before its folder is removed.
    const QString path = dir.filePath(QStringLiteral("db.mdb"));
    CreateDatabaseFile(path, {QStringLiteral("CREATE TABLE t (v)")});
    return JournalConnection::Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
}

TEST(ShownValue, OnlyATextOfMoreCharactersThanShownIsCut) {
    QTemporaryDir dir;
    auto connection = ScratchConnection(dir);
    const QString twoByteLetters(kShownCharacters, u'ж');  // twice as many bytes as characters shown
    StatementRun run(*connection, QStringLiteral("SELECT ?1, ?2, ?3"), QStringLiteral("Чтение"));
    // The first text has exactly the number of characters shown and must come back whole; the
    // second has one more and must be cut to the first.
    run->BindText(1, twoByteLetters);
    run->BindText(2, twoByteLetters + QStringLiteral("ё"));
    run->BindBlob(3, QByteArray(kShownCharacters + 1, 'x'));
    ASSERT_TRUE(run.Step());
    EXPECT_EQ(ShownColumnValue(*run, 0), QVariant(twoByteLetters));
    const QVariant cutText = ShownColumnValue(*run, 1);
    // value<CutValue>() on a variant of another type gives a default object, so the type is
    // asserted before the parts are read.
    ASSERT_EQ(cutText.metaType(), QMetaType::fromType<CutValue>());
    EXPECT_EQ(cutText.value<CutValue>().start, twoByteLetters);
    // The size is that of the whole value, not of the part shown: kShownCharacters + 1 Cyrillic
    // letters of two bytes each.
    EXPECT_EQ(cutText.value<CutValue>().bytes, 2 * kShownCharacters + 2);
    EXPECT_FALSE(cutText.value<CutValue>().blob);
    const QVariant cutBlob = ShownColumnValue(*run, 2);
    ASSERT_EQ(cutBlob.metaType(), QMetaType::fromType<CutValue>());
    EXPECT_TRUE(cutBlob.value<CutValue>().blob);
    EXPECT_EQ(cutBlob.value<CutValue>().bytes, kShownCharacters + 1);
}

}  // namespace

// Texts are bound in place: each must read back after its string is gone, after the same
// parameter was bound again, with a zero inside, and on the next run of the kept statement.
TEST(BoundTexts, ReadBackAsBoundWhateverBecameOfTheirStrings) {
    QTemporaryDir dir;
    auto connection = ScratchConnection(dir);
    // SQLite's length() of a text stops at the first zero character, so the cast to BLOB is needed
    // to count all bytes: 2 + 1 + 2 = 5 for withZero.
    const QString sql = QStringLiteral("SELECT ?1, ?2, length(CAST(?2 AS BLOB)), upper(?1)");
    const QString withZero = QStringLiteral("а") + QChar(u'\0') + QStringLiteral("б");
    // Both rounds use the same SQL text, so the second must not show values left from the first.
    for (const QString& first : {QStringLiteral("первый"), QStringLiteral("второй")}) {
        SCOPED_TRACE(first.toStdString());
        StatementRun run(*connection, sql, QStringLiteral("Чтение"));
        // Replaced by the next line before the statement runs; reading back this word would mean
        // the earlier binding had survived.
        run->BindText(1, QStringLiteral("пусто"));
        run->BindText(1, QString(first));
        run->BindText(2, QString(withZero));
        ASSERT_TRUE(run.Step());
        EXPECT_EQ(run->Value(0), QVariant(first));
        EXPECT_EQ(run->Value(1), QVariant(withZero));
        EXPECT_EQ(run->Value(2), QVariant(qlonglong(withZero.toUtf8().size())));
        EXPECT_EQ(run->Value(3), QVariant(first));  // the engine's upper() knows only ASCII letters
    }
}
