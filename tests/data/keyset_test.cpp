/*
 * Compares Keyset, an ordered set of 64-bit ids, with a plain sorted vector that goes through the
 * same steps. After them, size, id by position, LowerBound and Contains must agree. Insert takes
 * the position along with the id, so the place is looked up in the vector first. Small ids are
 * compared by trying every value in their span; ids at the limits of qint64 are too far apart for
 * that and are probed at chosen points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "data/keyset.h"

namespace {

// The keyset must answer as the plain sorted list of ids it stands for.
void ExpectSame(const Keyset& keys, const std::vector<qint64>& ids) {
    // Sizes are compared first, and fatally, because the loop below indexes the vector by the
    // keyset's size.
    ASSERT_EQ(keys.Size(), static_cast<int>(ids.size()));
    for (int i = 0; i < keys.Size(); ++i) ASSERT_EQ(keys.At(i), ids[i]) << "at " << i;
    // Goes from two below the first id to two above the last, or from -2 to 2 for an empty list,
    // so gaps and both outsides are tried. For 5 to 9 and 12, id 10 is not contained and its lower
    // bound is position 5, where 12 stands.
    for (qint64 id = (ids.empty() ? 0 : ids.front()) - 2; id <= (ids.empty() ? 0 : ids.back()) + 2; ++id) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), id);
        ASSERT_EQ(keys.LowerBound(id), at - ids.begin()) << "id " << id;
        ASSERT_EQ(keys.Contains(id), at != ids.end() && *at == id) << "id " << id;
    }
}

TEST(Keyset, RangeAndAppendsStayOneRunAndAnswerLikeAList) {
    Keyset keys;
    // A first id and a count: 5, 6, 7, 8. Appending 9 goes on without a gap, 12 leaves one.
    keys.AssignRange(5, 4);
    keys.Append(9);
    keys.Append(12);
    ExpectSame(keys, {5, 6, 7, 8, 9, 12});
    EXPECT_EQ(keys.Back(), 12);
}

TEST(Keyset, RandomInsertsAndErasesMatchASortedList) {
    // The fixed seed repeats the same steps on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        Keyset keys;
        std::vector<qint64> ids;
        const int first = static_cast<int>(random() % 5);
        const int count = static_cast<int>(random() % 30);
        keys.AssignRange(first, count);
        for (int i = 0; i < count; ++i) ids.push_back(first + i);
        for (int step = 0; step < 60; ++step) {
            // An empty list always goes to the insert branch, since there is no position to erase.
            if (!ids.empty() && random() % 2) {
                const int pos = static_cast<int>(random() % ids.size());
                keys.Erase(pos);
                ids.erase(ids.begin() + pos);
            } else {
                // Ids run from -3 to 46, so some fall below the starting range. An id already
                // present is skipped: Insert is given new ids only.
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

// A sorted list and the keyset built from it by the same steps.
struct Twin {
    Keyset keys;
    std::vector<qint64> ids;
    void Range(qint64 first, int count) {
        keys.AssignRange(first, count);
        ids.clear();
        for (int i = 0; i < count; ++i) ids.push_back(first + i);
    }
    void Insert(qint64 id) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), id);
        keys.Insert(static_cast<int>(at - ids.begin()), id);
        ids.insert(at, id);
    }
    // The id must be present; otherwise the lower bound is the next higher id, and that one would
    // be erased.
    void EraseId(qint64 id) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), id);
        keys.Erase(static_cast<int>(at - ids.begin()));
        ids.erase(at);
    }
    void EraseRange(int pos, int count) {
        keys.EraseRange(pos, count);
        ids.erase(ids.begin() + pos, ids.begin() + pos + count);
    }
};

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

TEST(Keyset, GapsDeletionsLowerInsertsAndHugeIdsAnswerLikeAList) {
    const struct {
        const char* name;
        std::function<void(Twin&)> steps;
    } cases[] = {
        {"gaps between appends",
         [](Twin& t) {
             t.Range(1, 5);
             for (qint64 id : {7, 8, 20, 21, 22, 100}) t.keys.Append(id), t.ids.push_back(id);
         }},
        {"deletions inside a run, then the holes filled again",
         [](Twin& t) {
             t.Range(10, 20);
             t.EraseId(15);
             t.EraseId(16);
             t.EraseId(10);
             t.EraseId(29);
             // Takes positions, not ids. The list now begins 11, 12, 13, 14, 17, 18, 19, so
             // positions 3 to 6 remove 14, 17, 18 and 19. The inserts bring back 16, 15 and 10,
             // and 14 stays missing.
             t.EraseRange(3, 4);
             t.Insert(16);
             t.Insert(15);
             t.Insert(10);
         }},
        {"inserts of lower ids before the first run",
         [](Twin& t) {
             t.Range(100, 3);
             for (qint64 id : {99, 97, 98, 50, -3, 0}) t.Insert(id);
         }},
        {"a run that ends at the highest id",
         [](Twin& t) {
             // The last id is the highest qint64, so any end reckoned as last plus one would
             // overflow.
             t.Range(kMax - 4, 5);
             t.EraseId(kMax - 2);
             t.Insert(kMax - 2);
             t.EraseId(kMax);
             t.Insert(kMax);
             t.Insert(0);
         }},
        {"the lowest and the highest id together",
         [](Twin& t) {
             // The distance from the lowest id to the highest does not fit in qint64, so code that
             // subtracts ids would go wrong here.
             t.Range(kMin, 3);
             t.keys.Append(kMax);
             t.ids.push_back(kMax);
             t.EraseId(kMin + 1);
             t.Insert(kMin + 1);
             t.Insert(kMax - 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Twin t;
        c.steps(t);
        ASSERT_EQ(t.keys.Size(), static_cast<int>(t.ids.size()));
        for (int i = 0; i < t.keys.Size(); ++i) ASSERT_EQ(t.keys.At(i), t.ids[static_cast<std::size_t>(i)]);
        EXPECT_EQ(t.keys.Back(), t.ids.back());
        // Each id, its neighbours and the ends of the range are found where the list has them.
        std::vector<qint64> probes{kMin, kMax, 0};
        for (qint64 id : t.ids) {
            probes.push_back(id);
            // The guards keep the neighbours of the lowest and highest id from overflowing.
            if (id > kMin) probes.push_back(id - 1);
            if (id < kMax) probes.push_back(id + 1);
        }
        for (qint64 id : probes) {
            const auto at = std::lower_bound(t.ids.begin(), t.ids.end(), id);
            EXPECT_EQ(t.keys.LowerBound(id), at - t.ids.begin()) << id;
            EXPECT_EQ(t.keys.Contains(id), at != t.ids.end() && *at == id) << id;
        }
    }
}

}  // namespace
