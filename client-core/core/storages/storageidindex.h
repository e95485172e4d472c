#pragma once

#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

// Values by row id for a load that reads its rows in ascending id order, as
// a table walk gives them: a sorted list instead of a hash node per row. A
// look-up gives what a hash filled in the same order would hold, the value
// added last for the id.
template <typename T>
class StorageIdIndex
{
public:
    void reserve(std::size_t count) { entries_.reserve(count); }
    void add(qint64 id, T value)
    {
        sorted_ = sorted_ && (entries_.empty() || entries_.back().first <= id);
        entries_.emplace_back(id, std::move(value));
    }
    void clear()
    {
        entries_.clear();
        sorted_ = true;
    }
    // Null when the id was never added. Sorts first when ids came out of order.
    const T* find(qint64 id)
    {
        if (!sorted_) {
            std::stable_sort(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; });
            sorted_ = true;
        }
        const auto after = std::upper_bound(entries_.cbegin(), entries_.cend(), id,
                                            [](qint64 key, const Entry& entry) { return key < entry.first; });
        if (after == entries_.cbegin() || (after - 1)->first != id)
            return nullptr;
        return &(after - 1)->second;
    }

private:
    using Entry = std::pair<qint64, T>;
    std::vector<Entry> entries_;
    bool sorted_ = true;
};
