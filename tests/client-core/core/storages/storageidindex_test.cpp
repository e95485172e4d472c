/*
 * Fills an index from 64-bit ids to ints in various orders and checks that each lookup gives the
 * value added last for the id, or a null pointer for an id never added. A table of cases drives
 * the first test; the second checks that clear() drops the old ids and leaves the index usable.
 */
#include "core/storages/storageidindex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct StorageIdIndexCase
{
    const char* name;
    std::vector<std::pair<qint64, int>> added;
    // Looked-up id and the value expected, -1 for none.
    std::vector<std::pair<qint64, int>> expected;
};

}  // namespace

TEST(StorageIdIndexTest, LooksUpAsAHashFilledInTheSameOrder)
{
    // In the fourth case id 3 is added with 1, 4 and 6, with ids 7 and 1 in between, and must read
    // as 6.
    const StorageIdIndexCase cases[] = {
        {"empty", {}, {{0, -1}, {5, -1}}},
        {"ascending", {{2, 20}, {5, 50}, {9, 90}}, {{2, 20}, {5, 50}, {9, 90}, {1, -1}, {3, -1}, {10, -1}}},
        {"out of order", {{9, 90}, {2, 20}, {5, 50}, {-4, 40}}, {{2, 20}, {5, 50}, {9, 90}, {-4, 40}, {0, -1}}},
        {"an id again: the later value", {{3, 1}, {7, 2}, {3, 4}, {1, 5}, {3, 6}}, {{3, 6}, {7, 2}, {1, 5}}},
        {"an id again in order", {{3, 1}, {3, 2}, {4, 3}}, {{3, 2}, {4, 3}}},
    };
    for (const StorageIdIndexCase& c : cases) {
        StorageIdIndex<int> index;
        for (const auto& entry : c.added)
            index.add(entry.first, entry.second);
        for (const auto& look : c.expected) {
            const int* found = index.find(look.first);
            // A negative expectation means absent, so added values must not be negative; ids may
            // be, as -4 is.
            if (look.second < 0) {
                EXPECT_EQ(found, nullptr) << c.name << " id " << look.first;
            } else {
                // The assertion ends the test before a null pointer would be dereferenced below.
                ASSERT_NE(found, nullptr) << c.name << " id " << look.first;
                EXPECT_EQ(*found, look.second) << c.name << " id " << look.first;
            }
        }
    }
}

TEST(StorageIdIndexTest, ClearForgetsEveryId)
{
    StorageIdIndex<int> index;
    index.add(8, 1);
    index.add(3, 2);
    index.clear();
    EXPECT_EQ(index.find(8), nullptr);
    // Id 1 is lower than both forgotten ids, so an order remembered from before the clear would
    // show here.
    index.add(1, 7);
    ASSERT_NE(index.find(1), nullptr);
    EXPECT_EQ(*index.find(1), 7);
}
