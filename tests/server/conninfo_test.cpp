// How connection strings reach the messages: libpq's reading of them, written back without their
// secrets, and libpq's and the server's own words about them without those secrets either.

#include <gtest/gtest.h>

#include <QString>

#include "app/serverjournal.h"
#include "common/testserver.h"
#include "data/dataerrors.h"
#include "data/pgconninfo.h"
#include "data/provider.h"

namespace {

struct MaskCase {
    const char* conninfo;
    const char* secret;  // what must never be shown; "" for a string that holds none
    const char* shown;
};

const char kUnreadable[] = "строка подключения, которую libpq не разбирает";

TEST(ConnInfoMasking, EveryFormLibpqReadsIsShownWithoutItsSecrets) {
    const MaskCase cases[] = {
        {"service=shop", "", "service=shop"},
        {"postgresql://kassa1@shop-server/shop", "", "postgresql://kassa1@shop-server/shop"},
        {"host=shop password=secret dbname=shop", "secret", "password=*** dbname=shop host=shop"},
        {"password = 'se cret' user=kassa1", "se cret", "user=kassa1 password=***"},
        {"postgresql://kassa1:secret@shop-server/shop", "secret",
         "user=kassa1 password=*** dbname=shop host=shop-server"},
        {"postgres://shop-server/shop?user=k&password=secret&sslmode=require", "secret",
         "user=k password=*** dbname=shop host=shop-server sslmode=require"},
        // A "?" ends no password; a "/" makes libpq read the password as a host and a port.
        {"postgresql://kassa1:se?cret@shop-server/shop", "cret",
         "user=kassa1 password=*** dbname=shop host=shop-server"},
        {"postgresql://kassa1:se/cret@shop-server/shop", "cret", kUnreadable},
        {"postgresql://shop-server/shop?%70assword=secret", "secret",
         "password=*** dbname=shop host=shop-server"},
        {"password=x\\ secret host=shop", "secret", "password=*** host=shop"},
        {"host=shop password=a\"b;c", "b;c", "password=*** host=shop"},
        {"  postgresql://kassa1:secret@shop-server/shop", "secret",
         "user=kassa1 password=*** dbname=shop host=shop-server"},
        {"dbname=postgresql://kassa1:secret@shop-server/shop", "secret",
         "dbname='user=kassa1 password=*** dbname=shop host=shop-server'"},
        {"host=shop sslpassword=secret", "secret", "host=shop sslpassword=***"},
        {"host=shop password='secret", "secret", kUnreadable},
        {"host=shop pasword=secret", "secret", kUnreadable},
        {"postgresql://kassa1:secret@shop-server/shop?passwrd=x", "secret", kUnreadable},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.conninfo);
        const QString shown = MaskedConnInfo(QString::fromUtf8(c.conninfo));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        if (*c.secret) {
            EXPECT_FALSE(shown.contains(QString::fromUtf8(c.secret)));
        }
    }
}

TEST(ConnInfoMasking, APasswordGivenLaterIsCarriedWithoutQuotesAndNeverShown) {
    const QString plain = PlainConnInfo(QStringLiteral("host='/run/my db' dbname=shop password=old"),
                                        QStringLiteral("n\"e w;'p"));
    EXPECT_EQ(plain,
              QStringLiteral("postgresql://?dbname=shop&host=%2Frun%2Fmy%20db&password=n%22e%20w%3B%27p"));
    EXPECT_EQ(MaskedConnInfo(plain), QStringLiteral("password=*** dbname=shop host='/run/my db'"));
    EXPECT_EQ(PlainConnInfo(QStringLiteral("host=shop pasword=x")), QString());
}

// Connecting fails before any server is reached, or at a server that does not know the database:
// libpq's and the server's messages repeat parts of the string, never its secrets.
TEST(ConnInfoMasking, FailuresToConnectRepeatNoSecret) {
    const MaskCase cases[] = {
        {"host=/nonexistent-folder password=secret dbname=shop", "secret", "недоступен"},
        {"host=/nonexistent-folder password='secret", "secret", "не разбирает"},
        {"host=/nonexistent-folder pasword=secret", "secret", "не разбирает"},
        {"host=/nonexistent-folder password=a\"b;c", "b;c", "недоступен"},
        {"postgresql://k:se/cret@%2Fnonexistent-folder/shop", "cret", "не разбирает"},
        {"postgresql://k:se/cret@%2Fnonexistent-folder/shop", "se", "не разбирает"},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.conninfo);
        try {
            OpenServerJournal(QString::fromUtf8(c.conninfo));
            ADD_FAILURE() << "connected to no server";
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(e.Message().contains(QString::fromUtf8(c.secret))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.shown))) << e.Message().toStdString();
        }
    }
}

TEST(ConnInfoMasking, ADatabaseNameHoldingAPasswordIsNotRepeatedFromTheServer) {
    REQUIRE_TEST_SERVER();
    const std::string conninfo =
        WithSettings(TestServerJournal(), {{"dbname", "postgresql://kassa1:s3cret@elsewhere/shop"}});
    try {
        OpenServerJournal(QString::fromStdString(conninfo));
        ADD_FAILURE() << "connected to a database that is not there";
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(e.Message().contains(QStringLiteral("s3cret"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("на сервере нет базы"))) << e.Message().toStdString();
    }
}

}  // namespace
