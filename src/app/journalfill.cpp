/*
 * Fills a journal with made-up receipts and sales for a range of goods. FillJournal builds the
 * goods and the list of days once, then for each table draws sorted days and adds one random row
 * per day drawn. All random choices come from a single generator, so a row depends on every draw
 * made before it, and adding or moving a draw changes all that follows. The rows go through one
 * TBulkInsert, committed after both tables.
 */
#include "journalfill.h"

#include <QDate>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "connectionstrings.h"
#include "data/bulkinsert.h"
#include "journalschema.h"
#include "rtl/exceptions.h"

namespace {

const std::array kNouns{u"Куртка",   u"Пальто",   u"Плащ",      u"Пиджак",  u"Брюки",      u"Джинсы",
                        u"Юбка",     u"Платье",   u"Блузка",    u"Рубашка", u"Футболка",   u"Свитер",
                        u"Кардиган", u"Жилет",    u"Шорты",     u"Костюм",  u"Комбинезон", u"Толстовка",
                        u"Пуховик",  u"Ветровка", u"Кроссовки", u"Ботинки", u"Сапоги",     u"Туфли",
                        u"Кеды",     u"Сандалии", u"Шапка",     u"Шарф",    u"Перчатки",   u"Ремень"};
const std::array kKinds{u"классика", u"спорт",   u"лето",   u"зима",     u"офис",
                        u"детская",  u"премиум", u"эконом", u"оверсайз", u"слим"};
constexpr int kModels = 10;
// 30 nouns, 10 kinds and 10 models make 3000 goods; PickGoods relies on MakeGoods producing
// exactly this many.
constexpr int kGoods = static_cast<int>(kNouns.size() * kKinds.size()) * kModels;

const std::array kSuppliers{u"ООО «Текстиль-Юг»",      u"ИП Смирнова А. В.", u"ООО «Северная мануфактура»",
                            u"АО «Обувь России»",      u"ООО «Модный дом»",  u"ИП Гарипов Р. Ф.",
                            u"ООО «Трикотаж Плюс»",    u"ООО «Вектор-Опт»",  u"ИП Ковалёва Н. С.",
                            u"ООО «Иваново-Текстиль»", u"АО «Спортлайн»",    u"ООО «Кожевенный двор»"};
const std::array kSizeRanges{u"42-48", u"44-52", u"46-56", u"S-XL", u"XS-L", u"36-41", u"39-45", u"единый"};
const std::array kSizes{u"42", u"44", u"46", u"48", u"50", u"52", u"S", u"M", u"L", u"XL", u"38", u"41"};

constexpr int kYears = 10;
const QDate kFirstDay(2015, 1, 1);

struct Goods {
    QString name;
    QString articles[2];
    // Only the first articleCount entries of `articles` are filled, so random picks must stay
    // below it.
    int articleCount;
    double basePrice;
};

std::vector<Goods> MakeGoods() {
    std::vector<Goods> goods;
    goods.reserve(kGoods);
    int article = 10000;
    for (const char16_t* noun : kNouns)
        for (const char16_t* kind : kKinds)
            for (int model = 1; model <= kModels; ++model) {
                Goods g;
                g.name = QStringLiteral("%1 %2, мод. %3")
                             .arg(QString::fromUtf16(noun), QString::fromUtf16(kind))
                             .arg(100 + model);
                // goods.size() is still the index of the item being made. Even ones get two
                // articles and odd ones get one, so the 3000 goods use the numbers 10000 to 14499
                // without repeats.
                g.articleCount = goods.size() % 2 == 0 ? 2 : 1;
                for (int a = 0; a < g.articleCount; ++a)
                    g.articles[a] = QStringLiteral("А-%1").arg(article++);
                // Prices run from 300 to 10250 in steps of 50. Since 7919 shares no factor with
                // 200, any 200 successive goods have 200 different prices: index 0 gives 300,
                // index 1 gives 300 + 119 * 50 = 6250.
                g.basePrice = 300 + static_cast<double>((goods.size() * 7919) % 200) * 50;
                goods.push_back(std::move(g));
            }
    return goods;
}

// Popular goods sell far more often than the rest, as in a real shop: the density of the n-th name
// falls as 1/sqrt(n).
int PickGoods(std::mt19937& random) {
    // Squaring u crowds the picks towards the start: u = 0.5 gives index 750, so half of all picks
    // fall on the first quarter of the goods. The min keeps the index in range should rounding
    // bring u up to 1.
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    return std::min(kGoods - 1, static_cast<int>(kGoods * u * u));
}

// Movements are entered day by day, so their dates rise with the row ids.
std::vector<int> SortedDays(std::mt19937& random, std::int64_t count) {
    // Ten years from the first day are 3653 days, three of them leap days, so the results are 0 to
    // 3652. They index the vector of IsoDays, which must cover the same span. The count must not
    // be negative, as it becomes the vector's size.
    const int days = static_cast<int>(kFirstDay.daysTo(kFirstDay.addYears(kYears)));
    std::uniform_int_distribution<int> day(0, days - 1);
    std::vector<int> result(static_cast<std::size_t>(count));
    for (int& d : result) d = day(random);
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<QString> IsoDays() {
    std::vector<QString> iso;
    for (QDate d = kFirstDay; d < kFirstDay.addYears(kYears); d = d.addDays(1))
        iso.push_back(d.toString(QStringLiteral("yyyy-MM-dd")));
    return iso;
}

double Price(std::mt19937& random, double base) {
    // Drawn in a statement of its own, so the factor always precedes the draw for the half unit
    // below. A base of 300 with factor 1.0 gives 300 or 299.5.
    const double factor = std::uniform_real_distribution<double>(0.9, 1.2)(random);
    return std::round(base * factor / 10) * 10 - 0.5 * (random() % 2);
}

}  // namespace

void FillJournal(const QString& path, std::int64_t receipts, std::int64_t sales, std::uint32_t seed) {
    // Checked before the file is touched, so a refused call creates no journal.
    if (receipts < 0 || sales < 0)
        throw Exception(
            QStringLiteral("Число строк не может быть отрицательным: %1 и %2.").arg(receipts).arg(sales));
    // An existing journal is kept, and the new rows are added to those it holds.
    if (!QFileInfo::exists(path)) CreateJournal(path);

    std::mt19937 random(seed);
    const std::vector<Goods> goods = MakeGoods();
    const std::vector<QString> days = IsoDays();
    TBulkInsert insert(JournalConnectionString(path));
    // The rows below give their values in the order of the journal's columns.
    const int receiptsTarget = insert.AddTarget(kReceiptsTable, JournalColumnNames(kReceiptsTable));
    const int salesTarget = insert.AddTarget(kSalesTable, JournalColumnNames(kSalesTable));

    std::vector<QVariant> row;
    for (int day : SortedDays(random, receipts)) {
        const Goods& g = goods[PickGoods(random)];
        // A braced list is evaluated left to right, so the draws have a fixed order. The number
        // and order of the values must match the columns given to AddTarget: seven here, six for
        // sales.
        row = {g.name,
               g.articles[random() % g.articleCount],
               Price(random, g.basePrice),
               static_cast<qlonglong>(1 + random() % 50),
               QString::fromUtf16(kSizeRanges[random() % kSizeRanges.size()]),
               QString::fromUtf16(kSuppliers[random() % kSuppliers.size()]),
               days[day]};
        insert.Insert(receiptsTarget, row);
    }
    for (int day : SortedDays(random, sales)) {
        const Goods& g = goods[PickGoods(random)];
        // With the 1.4 the factor on the base price runs from 1.26 to 1.68, against 0.9 to 1.2 for
        // receipts, so goods sell above any price they were received at.
        row = {g.name,
               g.articles[random() % g.articleCount],
               Price(random, g.basePrice * 1.4),
               static_cast<qlonglong>(1 + random() % 3),
               QString::fromUtf16(kSizes[random() % kSizes.size()]),
               days[day]};
        insert.Insert(salesTarget, row);
    }
    // Reached only when both loops have finished; an exception in either leaves the function
    // before the commit.
    insert.Commit();
}
