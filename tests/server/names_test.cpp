// How the journal tool tells a server journal from a file.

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

}  // namespace
