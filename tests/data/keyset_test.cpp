#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "data/keyset.h"

namespace {

// The keyset must answer as the plain sorted list of ids it stands for.
void ExpectSame(const Keyset& keys, const std::vector<qint64>& ids) {
    ASSERT_EQ(keys.Size(), static_cast<int>(ids.size()));
    for (int i = 0; i < keys.Size(); ++i) ASSERT_EQ(keys.At(i), ids[i]) << "at " << i;
    for (qint64 id = (ids.empty() ? 0 : ids.front()) - 2; id <= (ids.empty() ? 0 : ids.back()) + 2; ++id) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), id);
        ASSERT_EQ(keys.LowerBound(id), at - ids.begin()) << "id " << id;
        ASSERT_EQ(keys.Contains(id), at != ids.end() && *at == id) << "id " << id;
    }
}

TEST(Keyset, RangeAndAppendsStayOneRunAndAnswerLikeAList) {
    Keyset keys;
    keys.AssignRange(5, 4);
    keys.Append(9);
    keys.Append(12);
    ExpectSame(keys, {5, 6, 7, 8, 9, 12});
    EXPECT_EQ(keys.Back(), 12);
}

TEST(Keyset, RandomInsertsAndErasesMatchASortedList) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        Keyset keys;
        std::vector<qint64> ids;
        const int first = static_cast<int>(random() % 5);
        const int count = static_cast<int>(random() % 30);
        keys.AssignRange(first, count);
        for (int i = 0; i < count; ++i) ids.push_back(first + i);
        for (int step = 0; step < 60; ++step) {
            if (!ids.empty() && random() % 2) {
                const int pos = static_cast<int>(random() % ids.size());
                keys.Erase(pos);
                ids.erase(ids.begin() + pos);
            } else {
                const qint64 id = static_cast<qint64>(random() % 50) - 3;
                const auto at = std::lower_bound(ids.begin(), ids.end(), id);
                if (at != ids.end() && *at == id) continue;
                keys.Insert(static_cast<int>(at - ids.begin()), id);
                ids.insert(at, id);
            }
            ExpectSame(keys, ids);
        }
        keys.Clear();
        ExpectSame(keys, {});
    }
}

}  // namespace
