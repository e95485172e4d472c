/*
 * Checks how a container file grows and how its sizes are recorded by looking at the writes that
 * sfsGrow and sfsWriteSizes issue. The fixture points a context at a stub file that logs offset
 * and length. A test sets sizes, makes the call, then compares the log and the context with what
 * it expects.
 */
#include "core/cryptocontainer/securefs/sfscontext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// A file that only records where it was written; reads return zeros.
struct RecordingFile
{
    // Must stay first: the methods receive a sqlite3_file pointer, and recWrite casts it back to
    // the whole struct.
    sqlite3_file base;
    std::vector<std::pair<int64_t, int>>* writes;
};

int recClose(sqlite3_file*) { return SQLITE_OK; }
int recRead(sqlite3_file*, void* out, int amount, sqlite3_int64)
{
    std::memset(out, 0, static_cast<size_t>(amount));
    return SQLITE_OK;
}
int recWrite(sqlite3_file* file, const void*, int amount, sqlite3_int64 offset)
{
    reinterpret_cast<RecordingFile*>(file)->writes->emplace_back(offset, amount);
    return SQLITE_OK;
}
int recTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_OK; }
int recSync(sqlite3_file*, int) { return SQLITE_OK; }
int recFileSize(sqlite3_file*, sqlite3_int64* size)
{
    *size = 0;
    return SQLITE_OK;
}

// The slots after xFileSize are null, locking and file control included, so code under test that
// reached for one of them would call a null pointer.
const sqlite3_io_methods kRecordingMethods = {
    1, recClose, recRead, recWrite, recTruncate, recSync, recFileSize,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// SQLite's lock bytes start at this offset by default and span 512 bytes, where no content may be
// stored.
constexpr int64_t kGiB = 1073741824;

class SfsGrowthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sqlite3_initialize();
        file_.base.pMethods = &kRecordingMethods;
        file_.writes = &writes_;
        context_.mutex = sqlite3_mutex_alloc(SQLITE_MUTEX_RECURSIVE);
        context_.file = &file_.base;
        context_.stepSize = 65536;
    }
    void TearDown() override
    {
        sqlite3_mutex_free(context_.mutex);
        context_.mutex = nullptr;
    }

    // Declared first, hence destroyed last: file_ points at this log, and context_ points at
    // file_.
    std::vector<std::pair<int64_t, int>> writes_;
    RecordingFile file_{};
    SfsContext context_;
};

}  // namespace

TEST_F(SfsGrowthTest, GrowthAcrossOneGibibyteSkipsTheLockWindow)
{
    // The file ends 10000 bytes below the window, and one step of 65536 takes it to kGiB + 55536,
    // so the new space covers the whole window.
    const int64_t start = kGiB - 10000;
    context_.physicalSize = start;
    context_.databaseSize = start - 4096 - 16 - 8192 - 4096;
    ASSERT_EQ(sfsGrow(&context_, 4096), SQLITE_OK);
    EXPECT_EQ(context_.physicalSize, start + 65536);

    int64_t filled = 0;
    for (const auto& write : writes_) {
        const int64_t from = write.first;
        const int64_t to = write.first + write.second;
        EXPECT_TRUE(to <= kGiB || from >= kGiB + 512) << from << ".." << to;
        // Leaves out the 16-byte trailer and size record, so the sum counts just the filling of
        // the new space.
        if (from >= start && write.second > 16)
            filled += write.second;
    }
    // 10000 bytes below the window and 55536 - 512 = 55024 above it make 65024.
    EXPECT_EQ(filled, 65536 - 512);
}

TEST_F(SfsGrowthTest, JournalMovesToTheNewEndClearOfItsOldPlace)
{
    context_.physicalSize = 200000;
    context_.databaseSize = 40960;
    context_.journalSize = 3 * 4096 + 100;  // four units hold journal bytes
    context_.journalRunFirst = 0;
    context_.journalRunCount = 1;
    context_.stepSize = 4096;
    // One byte is asked for, but four units and the trailer need 4 * 4096 + 16 = 16400 bytes,
    // which rounds up to five steps of 4096.
    ASSERT_EQ(sfsGrow(&context_, 1), SQLITE_OK);
    // Never less than the journal and the trailer, so nothing overlaps.
    EXPECT_EQ(context_.physicalSize, 200000 + 5 * 4096);
    EXPECT_EQ(context_.journalRunFirst, -1);

    std::vector<std::pair<int64_t, int>> moved;
    for (const auto& write : writes_) {
        // Units are placed backwards from the trailer, in multiples of 4096. With the new end at
        // 220480 the first starts at 216368 and the fourth at 204080, still above the old end of
        // 200000.
        if (write.second == 4096 && write.first >= 200000 && (context_.physicalSize - 16 - write.first) % 4096 == 0)
            moved.push_back(write);
    }
    ASSERT_GE(moved.size(), 4u);
    // The fill comes first; the last four block writes are the units, highest first.
    const std::vector<std::pair<int64_t, int>> units(moved.end() - 4, moved.end());
    for (int unit = 0; unit < 4; ++unit)
        EXPECT_EQ(units[static_cast<size_t>(unit)].first, context_.physicalSize - 16 - 4096 * (unit + 1));
    // Then the trailer at the new end, then the size record.
    ASSERT_GE(writes_.size(), 2u);
    EXPECT_EQ(writes_[writes_.size() - 2], std::make_pair(context_.physicalSize - 16, 16));
    const std::pair<int64_t, int> sizeRecord(209, 16);
    EXPECT_EQ(writes_.back(), sizeRecord);
}

TEST_F(SfsGrowthTest, NoGrowthWithoutStepOrNeed)
{
    context_.physicalSize = 8208;
    // A zero need or a zero step is enough for a refusal, which must leave both the file and
    // physicalSize as they were.
    EXPECT_EQ(sfsGrow(&context_, 0), SQLITE_FULL);
    context_.stepSize = 0;
    EXPECT_EQ(sfsGrow(&context_, 4096), SQLITE_FULL);
    EXPECT_TRUE(writes_.empty());
    EXPECT_EQ(context_.physicalSize, 8208);
}

TEST_F(SfsGrowthTest, SizesTheFileAlreadyHoldsAreNotWrittenAgain)
{
    context_.physicalSize = 200000;
    context_.databaseSize = 40960;
    ASSERT_EQ(sfsWriteSizes(&context_, SQLITE_SYNC_FULL), SQLITE_OK);
    const std::vector<std::pair<int64_t, int>> both = {{200000 - 16, 16}, {209, 16}};
    EXPECT_EQ(writes_, both);

    writes_.clear();
    ASSERT_EQ(sfsWriteSizes(&context_, SQLITE_SYNC_FULL), SQLITE_OK);
    EXPECT_TRUE(writes_.empty());

    // A journal (its unit on the disk already) changes only the trailer; a
    // larger database both.
    context_.journalSize = 4096;
    context_.journalOwnUnits = context_.journalSyncedUnits = 1;
    ASSERT_EQ(sfsWriteSizes(&context_, SQLITE_SYNC_FULL), SQLITE_OK);
    const std::vector<std::pair<int64_t, int>> trailer = {{200000 - 16, 16}};
    EXPECT_EQ(writes_, trailer);
    writes_.clear();
    context_.databaseSize = 45056;
    ASSERT_EQ(sfsWriteSizes(&context_, SQLITE_SYNC_FULL), SQLITE_OK);
    EXPECT_EQ(writes_, both);

    // Once the layer no longer knows what the file holds, it writes both.
    writes_.clear();
    sfsForgetWrittenSizes(&context_);
    ASSERT_EQ(sfsWriteSizes(&context_, SQLITE_SYNC_FULL), SQLITE_OK);
    EXPECT_EQ(writes_, both);
}
