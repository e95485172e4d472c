// Files written into a container by a process killed at disk operations
// along the way: after each kill the container opens at its last commit, and
// each file is complete with exactly its content, incomplete (size -1, never
// opened for reading), or absent; never a mix of old and new content.
#include "containertestsupport.h"

#include "client-core/core/cryptocontainer/securefs/sfskillpoints.h"
#include "core/cryptocontainer/containerfile.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <functional>

using namespace CoreApi;

namespace {

constexpr int kCrashBlock = ContainerFile::fileChainBlockSize;
const char* const kCrashPassword = "crash";
// Room for every file, so that the container never grows by a whole step.
constexpr qulonglong kCrashContainerSize = 8 * 1024 * 1024;

struct CrashFile
{
    const char* path;
    int size;
    int chunk;
    quint32 seed;
};

// A small file, one of three blocks, one longer than a write batch and one
// long enough for the larger second batch, in writes that straddle blocks.
const CrashFile kCrashFiles[] = {
    {"/a/small.bin", 2048, 700, 1},
    {"/a/three.bin", 2 * kCrashBlock + 10, 50000, 2},
    {"/b/batches.bin", 9 * kCrashBlock + 3, kCrashBlock, 3},
    {"/b/long.bin", 25 * kCrashBlock + 7, 131072, 4},
};

QString crashPath(const CrashFile& file) { return QString::fromLatin1(file.path); }

}  // namespace

class ContainerCrashTest : public ContainerTest
{
protected:
    // The child's work: each file written and closed in turn, its close
    // reported.
    static void writeCrashFiles(const QString& containerPath, const std::function<void(int)>& report);
};

void ContainerCrashTest::writeCrashFiles(const QString& containerPath, const std::function<void(int)>& report)
{
    auto container = std::make_shared<CryptoContainer>(nullptr, nullptr, containerPath);
    container->openContainer(containerPath, QString::fromLatin1(kCrashPassword));
    if (!container->isOpen())
        _exit(3);
    int milestone = 0;
    for (const CrashFile& f : kCrashFiles) {
        const QByteArray data = patternBytes(f.size, f.seed);
        auto file = container->openFile(crashPath(f));
        if (file->open(FileOpenMode::Write) != FileOpStatus::Ok)
            _exit(4);
        for (int offset = 0; offset < data.size(); offset += f.chunk) {
            if (file->write(data.mid(offset, f.chunk)) != FileOpStatus::Ok)
                _exit(4);
        }
        if (file->close() != FileOpStatus::Ok)
            _exit(4);
        report(++milestone);
    }
    container->closeDB();
}

TEST_F(ContainerCrashTest, AFileKilledWhileWrittenIsAbsentOrIncompleteNeverMixed)
{
    if (!sfstest::installKillPoints())
        GTEST_SKIP() << "the kill points must lie under the layer: run this test in a process of its own";
    const QString password = QString::fromLatin1(kCrashPassword);
    const QByteArray base = patternBytes(5000, 9);
    {
        auto container = makeContainer();
        ASSERT_EQ(create(*container, containerPath(), password, kCrashContainerSize), ContainerCreationResult::Ok);
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/base.bin"), base));
        container->closeDB();
    }
    QFile pristineFile(containerPath());
    ASSERT_TRUE(pristineFile.open(QIODevice::ReadOnly));
    const QByteArray pristine = pristineFile.readAll();
    pristineFile.close();
    const auto restore = [&] {
        QFile file(containerPath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pristine) == pristine.size();
    };

    const QString path = containerPath();
    const auto work = [&path](const std::function<void(int)>& report) { writeCrashFiles(path, report); };
    const sfstest::KillOutcome full = sfstest::runKilledAt(-1, work);
    ASSERT_FALSE(full.killed);
    ASSERT_EQ(full.lastReported, 4);
    ASSERT_GT(full.operations, 100);

    // Every point would take minutes; an even spread of them reaches every
    // commit and the writes between.
    const long stride = std::max(1L, full.operations / 60);
    int runs = 0;
    int killed = 0;
    for (long killAt = 0; killAt < full.operations; killAt += stride) {
        SCOPED_TRACE("kill point " + std::to_string(killAt) + " of " + std::to_string(full.operations));
        ASSERT_TRUE(restore());
        const sfstest::KillOutcome outcome = sfstest::runKilledAt(killAt, work);
        ++runs;
        killed += outcome.killed ? 1 : 0;

        auto container = makeContainer();
        ASSERT_EQ(open(*container, path, password), OpenContainerResult::Ok);
        ASSERT_EQ(rows(container->database(), QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        ASSERT_EQ(readFile(*container, QStringLiteral("/base.bin")), base);
        int complete = 0;
        for (int i = 0; i < int(std::size(kCrashFiles)); ++i) {
            const CrashFile& f = kCrashFiles[i];
            SCOPED_TRACE(f.path);
            CryptoContainer::FileEntry entry;
            const bool exists = container->fileExistInternal(crashPath(f), entry);
            // A file whose close returned was committed with its content.
            if (i < outcome.lastReported) {
                ASSERT_TRUE(exists && entry.fileSize == f.size) << entry.fileSize;
            }
            if (!exists)
                continue;
            if (entry.fileSize == -1) {
                EXPECT_EQ(container->openFile(crashPath(f))->open(FileOpenMode::Read), FileOpStatus::Failed);
                continue;
            }
            EXPECT_EQ(entry.fileSize, f.size);
            EXPECT_EQ(readFile(*container, crashPath(f)), patternBytes(f.size, f.seed));
            ++complete;
        }
        // Files are written one after the other: none is complete before
        // the ones written earlier.
        EXPECT_GE(complete, outcome.lastReported);
        EXPECT_LE(complete, outcome.lastReported + 1);
        container->closeDB();
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(killed, runs / 2);
}
