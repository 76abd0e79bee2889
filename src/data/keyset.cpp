/*
 * Keeps a sequence of row ids as runs of consecutive values, so a position or an id is found by
 * binary search over the runs instead of the ids. Each run carries its first id, its length and
 * the position where it starts. Edits change the runs first and then recompute the starts from the
 * earliest run affected. Searching by id relies on the runs' first ids ascending.
 */
#include "data/keyset.h"

#include <algorithm>

int Keyset::RunAt(int pos) const {
    const auto after =
        std::upper_bound(runs_.begin(), runs_.end(), pos, [](int p, const Run& r) { return p < r.start; });
    return static_cast<int>(after - runs_.begin()) - 1;
}

int Keyset::RunNotAbove(qint64 id) const {
    const auto after =
        std::upper_bound(runs_.begin(), runs_.end(), id, [](qint64 i, const Run& r) { return i < r.first; });
    return static_cast<int>(after - runs_.begin()) - 1;
}

// Needs a position from 0 up to, but not including, the size: before the first run the index would
// be -1.
qint64 Keyset::At(int pos) const {
    const Run& run = runs_[RunAt(pos)];
    return run.first + (pos - run.start);
}

int Keyset::LowerBound(qint64 id) const {
    const int k = RunNotAbove(id);
    if (k < 0) return 0;
    const Run& run = runs_[k];
    // An id in a gap gets the position of the next larger one: with runs 3-5 and 9, id 7 gives 0 +
    // 3 = 3. The unsigned subtraction cannot overflow.
    return Holds(run, id)
               ? run.start + static_cast<int>(static_cast<quint64>(id) - static_cast<quint64>(run.first))
               : run.start + run.count;
}

bool Keyset::Contains(qint64 id) const {
    const int k = RunNotAbove(id);
    return k >= 0 && Holds(runs_[k], id);
}

void Keyset::Renumber(std::size_t from) {
    int start = from == 0 ? 0 : runs_[from - 1].start + runs_[from - 1].count;
    for (std::size_t i = from; i < runs_.size(); ++i) {
        runs_[i].start = start;
        start += runs_[i].count;
    }
    size_ = start;
}

void Keyset::Insert(int pos, qint64 id) {
    if (pos == size_) {
        // Appending, the common case, stays O(1).
        if (!runs_.empty() && JustAfter(runs_.back(), id))
            ++runs_.back().count;
        else
            runs_.push_back({id, 1, size_});
        ++size_;
        return;
    }
    int k = RunAt(pos);
    Run& run = runs_[k];
    const int offset = pos - run.start;
    // The maximum is excluded first because id + 1 would overflow.
    if (offset == 0 && id != std::numeric_limits<qint64>::max() && id + 1 == run.first) {
        --run.first;
        ++run.count;
    } else if (offset == 0 && k > 0 && JustAfter(runs_[k - 1], id)) {
        ++runs_[k - 1].count;
    } else if (offset == 0) {
        runs_.insert(runs_.begin() + k, Run{id, 1, 0});
    } else {
        // Inside a run of consecutive ids nothing fits; split it around the new id all the same.
        const Run right{run.first + offset, run.count - offset, 0};
        run.count = offset;
        runs_.insert(runs_.begin() + k + 1, {Run{id, 1, 0}, right});
    }
    // Runs that now touch are joined.
    for (int i = std::max(k - 1, 1); i < static_cast<int>(runs_.size()) && i <= k + 2; ++i) {
        Run& before = runs_[i - 1];
        if (JustAfter(before, runs_[i].first)) {
            before.count += runs_[i].count;
            runs_.erase(runs_.begin() + i);
            --i;
        }
    }
    // A join can lengthen run k - 2 at the earliest, whose own start is still right.
    Renumber(static_cast<std::size_t>(std::max(k - 2, 0)));
}

void Keyset::EraseRange(int pos, int count) {
    if (count <= 0) return;
    const int end = pos + count;
    const int k = RunAt(pos);
    const int last = RunAt(end - 1);
    // Copies, since both may be the same run: erasing two positions from 1 in 10-14 leaves 10 and
    // 13-14.
    const Run head = runs_[k];
    const Run tail = runs_[last];
    // What stays of the first and the last run touched, around the erased positions.
    std::vector<Run> kept;
    if (pos > head.start) kept.push_back({head.first, pos - head.start, 0});
    const int tailOffset = end - tail.start;
    if (tailOffset < tail.count) kept.push_back({tail.first + tailOffset, tail.count - tailOffset, 0});
    runs_.erase(runs_.begin() + k, runs_.begin() + last + 1);
    runs_.insert(runs_.begin() + k, kept.begin(), kept.end());
    Renumber(static_cast<std::size_t>(k));
}

void Keyset::Clear() {
    runs_.clear();
    runs_.shrink_to_fit();
    size_ = 0;
}

void Keyset::AssignRange(qint64 first, int count) {
    Clear();
    if (count > 0) runs_.push_back({first, count, 0});
    size_ = count;
}
