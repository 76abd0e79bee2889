#pragma once

// A small journal shared by the search and calculation tests: a few goods, articles with an
// apostrophe and blanks, receipts and sales on several days. Row keys follow the order below.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QString>
#include <QStringList>

#include "app/journalschema.h"
#include "data/databasefile.h"
#include "rtl/dates.h"

struct FixtureRow {
    QString goods, article;
    int quantity;
    QString isoDate;
};

inline const QString kShoes = QStringLiteral("Кеды");
inline const QString kPunctuated = QStringLiteral("Туфли \"Люкс\";");
inline const QString kApostrophe = QStringLiteral("A'1");
inline const QString kBlanks = QStringLiteral("B 2 ");

inline const std::vector<FixtureRow>& FixtureReceipts() {
    static const std::vector<FixtureRow> rows{
        {kShoes, kApostrophe, 10, "2016-03-05"},      // 1
        {kShoes, kBlanks, 4, "2016-03-06"},           // 2
        {kPunctuated, kApostrophe, 3, "2016-03-07"},  // 3
        {" ", "C", 2, "2016-03-05"},                  // 4
        {kShoes, kApostrophe, 10, "2016-03-08"},      // 5
    };
    return rows;
}

inline const std::vector<FixtureRow>& FixtureSales() {
    static const std::vector<FixtureRow> rows{
        {kShoes, kApostrophe, 3, "2016-03-05"},       // 1
        {kShoes, kApostrophe, 2, "2016-03-06"},       // 2
        {kShoes, kBlanks, 1, "2016-03-07"},           // 3
        {kPunctuated, kApostrophe, 5, "2016-03-06"},  // 4
        {" ", "C", 1, "2016-03-08"},                  // 5
        {kShoes, kApostrophe, 4, "2016-03-08"},       // 6
    };
    return rows;
}

// The fixture's days, 5 to 8 March 2016.
inline TDateTime FixtureDay(int day) {
    return DateFromQDate(QDate(2016, 3, day));
}

inline QString SqlText(const QString& text) {
    return "'" + QString(text).replace("'", "''") + "'";
}

// The statements that add `receipts` and `sales` to an empty journal of either kind.
inline QStringList FixtureInserts(const std::vector<FixtureRow>& receipts,
                                  const std::vector<FixtureRow>& sales) {
    QStringList statements;
    for (const FixtureRow& r : receipts)
        statements
            << QStringLiteral(
                   "INSERT INTO \"приход\" (\"Товар\", \"Артикул\", \"Цена\", \"Количество\", \"Размеры\", "
                   "\"Поставщик\", \"Дата\") VALUES (%1, %2, 100, %3, '40', 'Обувь-Опт', '%4')")
                   .arg(SqlText(r.goods), SqlText(r.article))
                   .arg(r.quantity)
                   .arg(r.isoDate);
    for (const FixtureRow& r : sales)
        statements
            << QStringLiteral(
                   "INSERT INTO \"продажа\" (\"Товар\", \"Артикул\", \"Цена\", \"Количество\", \"Размер\", "
                   "\"Дата\") VALUES (%1, %2, 150, %3, '40', '%4')")
                   .arg(SqlText(r.goods), SqlText(r.article))
                   .arg(r.quantity)
                   .arg(r.isoDate);
    return statements;
}

// The journal schema as the tool makes it, with `rows` added in the same transaction.
inline void CreateFixtureJournal(const QString& path,
                                 const std::vector<FixtureRow>& receipts = FixtureReceipts(),
                                 const std::vector<FixtureRow>& sales = FixtureSales()) {
    CreateDatabaseFile(path, JournalSchema() + FixtureInserts(receipts, sales));
}

// Gives a journal file that may be open in this process the rows `receipts` and `sales` in place:
// Windows removes no open file, so a case cannot start from a new one there.
inline void RefillFixtureJournal(const QString& path, const std::vector<FixtureRow>& receipts,
                                 const std::vector<FixtureRow>& sales) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const QStringList statements =
        QStringList{QStringLiteral("BEGIN"), QStringLiteral("DELETE FROM \"приход\""),
                    QStringLiteral("DELETE FROM \"продажа\"")} +
        FixtureInserts(receipts, sales) + QStringList{QStringLiteral("COMMIT")};
    EXPECT_EQ(sqlite3_exec(db, statements.join(QStringLiteral(";\n")).toUtf8().constData(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}
