// How the journal tool tells a server journal from a file, and what of its name may be shown.

#include <gtest/gtest.h>

#include "app/serverjournal.h"

namespace {

struct NameCase {
    const char* given;
    bool server;
};

TEST(ServerJournalName, ConnectionStringsAreToldFromFilePaths) {
    const NameCase cases[] = {
        {"postgresql://kassa1@shop-server/shop", true},
        {"postgres://shop-server/shop", true},
        {"POSTGRESQL://shop-server/shop", true},
        {"service=shop", true},
        {"host=/run/postgresql dbname=shop", true},
        {"  dbname = shop", true},
        {"db.mdb", false},
        {"/home/shop/Ornavel/db.mdb", false},
        {"./service=shop", false},
        {"backup/db-2026-12-24-230000.mdb", false},
        {"postgresql.mdb", false},
        {"postgresql:/shop", false},
        {"", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(IsServerJournalName(QString::fromUtf8(c.given)), c.server) << c.given;
}

struct MaskCase {
    const char* given;
    const char* shown;
};

TEST(ServerJournalName, PasswordsAreMasked) {
    const MaskCase cases[] = {
        {"host=shop dbname=shop password=s3cret user=kassa1", "host=shop dbname=shop password=*** user=kassa1"},
        {"host=shop password = 'a b\\' c' dbname=shop", "host=shop password = *** dbname=shop"},
        {"PASSWORD=x", "PASSWORD=***"},
        {"postgresql://kassa1:s3cret@shop-server/shop", "postgresql://kassa1:***@shop-server/shop"},
        {"postgresql://kassa1@shop-server/shop?password=s3cret&sslmode=require",
         "postgresql://kassa1@shop-server/shop?password=***&sslmode=require"},
        {"postgresql://kassa1@shop-server:5432/shop", "postgresql://kassa1@shop-server:5432/shop"},
        {"postgresql://shop-server:5432/shop", "postgresql://shop-server:5432/shop"},
        {"service=shop", "service=shop"},
    };
    for (const MaskCase& c : cases) {
        const QString shown = MaskedServerJournalName(QString::fromUtf8(c.given));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.given;
        EXPECT_FALSE(shown.contains(QLatin1String("s3cret"))) << c.given;
    }
}

}  // namespace
