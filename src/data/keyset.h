#pragma once

#include <QtGlobal>
#include <limits>
#include <vector>

// The row ids of a table in ascending order, held as runs of consecutive ids: a journal written by
// appends is one run however long it grows, so memory follows the gaps left by deletions, not the
// number of rows.
class Keyset {
public:
    int Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    qint64 At(int pos) const;
    qint64 Back() const { return Last(runs_.back()); }
    // The position of the first id not below `id` (Size() when there is none).
    int LowerBound(qint64 id) const;
    bool Contains(qint64 id) const;
    // `id` must fit between its neighbours at `pos`.
    void Insert(int pos, qint64 id);
    void Erase(int pos) { EraseRange(pos, 1); }
    // The ids at positions `pos` .. `pos + count - 1`.
    void EraseRange(int pos, int count);
    void Clear();
    // Ids from `first` on, `count` of them.
    void AssignRange(qint64 first, int count);
    // An id above every id held.
    void Append(qint64 id) { Insert(size_, id); }

private:
    struct Run {
        qint64 first;
        int count;
        int start;  // the position of its first id
    };
    // The run's last id; first + count would not fit for a run that ends at the highest id.
    static qint64 Last(const Run& run) { return run.first + (run.count - 1); }
    // Whether `id` lies in the run, for an id not below its first.
    static bool Holds(const Run& run, qint64 id) {
        return static_cast<quint64>(id) - static_cast<quint64>(run.first) < static_cast<quint64>(run.count);
    }
    // Whether `id` comes right after the run.
    static bool JustAfter(const Run& run, qint64 id) {
        const qint64 last = Last(run);
        return last != std::numeric_limits<qint64>::max() && last + 1 == id;
    }
    int RunAt(int pos) const;
    int RunNotAbove(qint64 id) const;  // the last run starting at or below `id`, -1 if none
    void Renumber(std::size_t from);
    std::vector<Run> runs_;
    int size_ = 0;
};
