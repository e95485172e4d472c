/*
 * Feeds damaged serialized records to the deserializers and checks that they return instead of
 * crashing or allocating by a false size. For one back end at a time, the writers in kSeeds
 * produce valid inputs, mutate() damages copies of them, and each result goes to each reader in
 * kReaders, whether or not that reader suits the record. A reader may refuse or accept; the test
 * counts the acceptances, and an exception leaving a reader fails it. AddressSpaceLimit must be
 * alive during that loop, because it turns an oversized allocation into std::bad_alloc.
 */
#include "allkindsdata.h"
#include "sampledata.h"

#include "messenger/datadeserializer.h"
#include "messenger/dataserializer.h"
#include "messenger/encryptheaderdata_v1.h"
#include "messenger/filedata_v1.h"
#include "messenger/recordserialization.h"
#include "messenger/valueserialization.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <new>
#include <random>
#include <vector>

using namespace Messenger;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// These sanitizers reserve huge address ranges for their shadow memory, so a cap near the current
// use would break the run itself.
constexpr bool kCanLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kCanLimitAddressSpace = false;
#else
constexpr bool kCanLimitAddressSpace = true;
#endif
#else
constexpr bool kCanLimitAddressSpace = true;
#endif

// Caps the address space a little above what the process uses now, so that a
// reader allocating what a mutated count or length claims dies here instead
// of passing unnoticed.
class AddressSpaceLimit
{
public:
    // The limit is best effort: when any step fails, active_ stays false, the process limit is
    // unchanged and the destructor has nothing to restore.
    AddressSpaceLimit()
    {
        if (!kCanLimitAddressSpace || getrlimit(RLIMIT_AS, &saved_) != 0)
            return;
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0)
            return;
        rlimit limit = saved_;
        // The first statm field is the total program size in pages. With 10000 pages of 4096 bytes
        // the cap is 40960000 + 268435456 = 309395456 bytes. Only the soft limit changes, so the
        // destructor can raise it again without privileges.
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        // setrlimit refuses a soft limit above the hard one, so there is nothing to try here.
        if (saved_.rlim_max != RLIM_INFINITY && limit.rlim_cur > saved_.rlim_max)
            return;
        active_ = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    bool active() const { return active_; }
    ~AddressSpaceLimit()
    {
        if (active_)
            setrlimit(RLIMIT_AS, &saved_);
    }

private:
    rlimit saved_{};
    bool active_ = false;
};

// One file has its fields filled in and the other has just an id, so the seeds hold both set and
// default values.
FileList sampleFiles()
{
    FileData file;
    file.fileId = "file-1";
    file.url = "https://files.example/1";
    file.size = 123456;
    file.metaData = {{"name", "text/plain", "a.txt"}, {"w", "", "640"}};
    FileData second;
    second.fileId = "file-2";
    return {file, second};
}

// Valid inputs that the mutations start from, one writer each.
const std::function<bool(DataSerializer&)> kSeeds[] = {
    [](DataSerializer& s) {
        // This entry must stay first, as must the EncryptHeaderData reader in kReaders: the test
        // pairs the two by index 0.
        EncryptHeaderData h;
        h.hash = "ab";
        h.data = QByteArray("x");
        return writeSerializedData(s, nullptr, h);
    },
    [](DataSerializer& s) { return writeOptional(s, nullptr, std::optional<FileList>(sampleFiles())); },
    [](DataSerializer& s) {
        AllKindsData_v1 r;
        r.i64 = -1;
        r.u64 = 2;
        r.bytes = "bytes";
        r.id = ServiceMessageId(1, 2);
        r.result = Error(6, 404, "Not found");
        r.users = {"u1", "u2", QByteArray()};
        r.headers = {{"a", "b"}, {"c", "d"}};
        r.files = sampleFiles();
        r.header.hash = "h";
        r.optBytes = QByteArray("o");
        r.optId = ServiceMessageId();
        r.optHeaders = QList<HttpHeader>{{"x", "y"}};
        r.optFiles = sampleFiles();
        r.optHeader = r.header;
        return writeSerializedData(s, nullptr, r);
    },
    [](DataSerializer& s) {
        SampleData_v3 r;
        r.id = 77;
        r.name = "name";
        r.editId = 8;
        r.tags = {"t1", "t2"};
        return writeSerializedData(s, nullptr, r);
    },
    [](DataSerializer& s) { return writeErrorValue(s, nullptr, Error(5, 401, "Request timeout")); },
    [](DataSerializer& s) { return writeHttpHeaders(s, nullptr, {{"n", "v"}, {"m", "w"}}); },
};

// Every reader of outside input, each into a fresh target.
const std::function<bool(DataDeserializer&)> kReaders[] = {
    [](DataDeserializer& d) {
        EncryptHeaderData r;
        return readSerializedData(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        FileData r;
        return readSerializedData(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        FileList r;
        return readSerializedDataList(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        std::optional<FileList> r;
        return readOptional(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        AllKindsData_v1 r;
        return readSerializedData(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        SampleData_v3 r;
        return readSerializedData(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        Error r;
        return readErrorValue(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        ServiceMessageId r;
        return readServiceMessageId(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        QList<HttpHeader> r;
        return readHttpHeaders(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        QList<MetaDataItem> r;
        return readMetaData(d, nullptr, r);
    },
    [](DataDeserializer& d) {
        QByteArrayList r;
        return readByteArrayList(d, nullptr, r);
    },
};

// Applies one to four random edits to its own copy, so the seed stays intact for later rounds. The
// result may be empty.
QByteArray mutate(QByteArray input, std::mt19937& random)
{
    static const quint8 kBytes[] = {0x00, 0x01, 0x1C, 0x1E, 0x22, 0x2C, 0x3A, 0x5B, 0x5C, 0x7B, 0x7D, 0x7F, 0x80, 0xFF};
    static const quint32 kWords[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0x00100000u, 0x0000FFFFu};
    const int steps = 1 + int(random() % 4);
    // A truncation or removal can empty the input, and the modulo by its size below would then
    // divide by zero.
    for (int step = 0; step < steps && !input.isEmpty(); ++step) {
        const int at = int(random() % quint32(input.size()));
        switch (random() % 6) {
        case 0: input[at] = char(input.at(at) ^ (1 << (random() % 8))); break;
        case 1: input[at] = char(kBytes[random() % sizeof(kBytes)]); break;
        case 2: input.truncate(at); break;
        case 3: input.insert(at, char(random())); break;
        case 4: input.remove(at, 1 + int(random() % 4)); break;
        case 5: {
            // Overwrites up to four bytes with the word, highest byte first, and stops at the end
            // of the input. 0x00100000 is written as 00 10 00 00.
            const quint32 word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
            for (int i = 0; i < 4 && at + i < input.size(); ++i)
                input[at + i] = char(word >> (8 * (3 - i)));
            break;
        }
        }
    }
    return input;
}

}  // namespace

class RobustnessTest : public ::testing::TestWithParam<int>
{
};

TEST_P(RobustnessTest, MutatedInputsNeverCrashOrAllocateWhatTheyClaim)
{
    const int type = GetParam();
    QList<QByteArray> seeds;
    for (const auto& write : kSeeds) {
        auto serializer = DataSerializer::create(type);
        ASSERT_NE(serializer, nullptr);
        serializer->reset();
        ASSERT_TRUE(write(*serializer));
        seeds << serializer->toByteArray();
    }

    // The unmutated inputs still read with the reader made for them.
    {
        auto reader = DataDeserializer::create(type);
        ASSERT_TRUE(reader->setData(seeds.at(0).constData(), seeds.at(0).size()));
        EXPECT_TRUE(kReaders[0](*reader));
    }

    // Created after the seeds, so their memory counts as current use, and kept to the end of the
    // test, when the destructor restores the old limit.
    const AddressSpaceLimit limit;
    if (limit.active()) {
        // 1 GiB is four times the 256 MiB of headroom, so this allocation must fail if the cap
        // works.
        EXPECT_THROW(std::vector<char>(size_t(1) << 30), std::bad_alloc) << "the limit must catch a large allocation";
    }
    int accepted = 0;
    for (quint32 seed : {1u, 7u, 42u, 2024u}) {
        // The standard fixes the output of mt19937, so a failing seed repeats the same choices.
        // Four seeds of 1500 rounds give 6000 inputs, and 11 readers make that 66000 attempts for
        // each back end.
        std::mt19937 random(seed);
        for (int round = 0; round < 1500; ++round) {
            const QByteArray input = mutate(seeds.at(int(random() % quint32(seeds.size()))), random);
            for (const auto& read : kReaders) {
                auto reader = DataDeserializer::create(type);
                // The reader runs only if setData took the input; a refusal at either stage is a
                // valid outcome.
                if (reader->setData(input.constData(), input.size()) && read(*reader))
                    ++accepted;
            }
        }
    }
    // Some mutations (a flipped value bit) still read; most must not.
    EXPECT_GT(accepted, 0);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, RobustnessTest,
                         ::testing::Values(int(DataSerializer::BinaryStream), int(DataSerializer::JsonStream),
                                           int(DataSerializer::JsonDocument)));
