// File objects read from a thread other than the container's: the blocks
// after the one handed out are read ahead on the container's thread.
#include "containertestsupport.h"

#include "core/cryptocontainer/containerfile.h"
#include "core/utils/blockingqueuedcall.h"

#include <QSqlQuery>
#include <QThread>

#include <vector>

using namespace CoreApi;

namespace {

constexpr int kThreadsBlock = 129440;
constexpr int kThreadsOk = static_cast<int>(FileOpStatus::Ok);
constexpr int kThreadsFailed = static_cast<int>(FileOpStatus::Failed);

class ContainerFileThreadsTest : public ContainerTest
{
protected:
    void SetUp() override
    {
        thread_ = std::make_shared<QThread>();
        thread_->start();
        container = std::make_shared<CryptoContainer>(thread_, nullptr, containerPath());
        onContainer([this] { ASSERT_EQ(create(*container, containerPath(), QStringLiteral("secret"), 8 << 20),
                                       ContainerCreationResult::Ok); });
    }
    void TearDown() override
    {
        onContainer([this] { container->closeDB(); });
        container.reset();
        thread_->quit();
        thread_->wait();
    }

    void onContainer(const std::function<void()>& work) { invokeBlockingQueued(container.get(), work); }
    void execOnContainer(const QString& sql)
    {
        onContainer([&] { ASSERT_TRUE(QSqlQuery(container->database()).exec(sql)) << sql.toStdString(); });
    }

    std::shared_ptr<QThread> thread_;
    std::shared_ptr<CryptoContainer> container;
};

// Written and read from the test's thread while the container lives on its
// own: every chunk size, aligned to the blocks or not, and seeks between
// reads give the file's bytes.
TEST_F(ContainerFileThreadsTest, AReaderOnAnotherThreadGetsTheContentInAnyChunkSize)
{
    const QByteArray content = patternBytes(5 * kThreadsBlock + 777, 3);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), content, kThreadsBlock));
    for (const int chunk : {kThreadsBlock, 65536, 200000, kThreadsBlock - 1, 1000, 3 * kThreadsBlock, content.size()})
        EXPECT_EQ(readFile(*container, QStringLiteral("/f"), chunk), content) << chunk;

    auto reader = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_EQ(reader->read(kThreadsBlock).value, content.left(kThreadsBlock));
    EXPECT_EQ(reader->read(kThreadsBlock).value, content.mid(kThreadsBlock, kThreadsBlock));
    // Ahead past what was read ahead, back to the start, then on in sequence.
    ASSERT_EQ(reader->seek(4 * kThreadsBlock + 5), FileOpStatus::Ok);
    EXPECT_EQ(reader->read(kThreadsBlock).value, content.mid(4 * kThreadsBlock + 5, kThreadsBlock));
    ASSERT_EQ(reader->seek(10), FileOpStatus::Ok);
    QByteArray rest;
    while (!reader->atEnd()) {
        const FileByteArrayResult part = reader->read(kThreadsBlock);
        ASSERT_EQ(part.status, kThreadsOk);
        rest += part.value;
    }
    EXPECT_EQ(rest, content.mid(10));
    EXPECT_EQ(reader->pos().value, content.size());
    EXPECT_EQ(reader->close(), FileOpStatus::Ok);
}

// Appends that only fill memory stay on the writer's thread; the batches
// still go to the container whole, and a batch that cannot be stored fails
// the write that completes it and leaves the file as it was.
TEST_F(ContainerFileThreadsTest, AWriterOnAnotherThreadStoresItsBatchesAsTheyFill)
{
    const QByteArray content = patternBytes(30 * kThreadsBlock + 5, 8);
    for (const int chunk : {kThreadsBlock, 65536, 200000, 1000, 9 * kThreadsBlock})
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/w"), content, chunk)) << chunk;
    EXPECT_EQ(readFile(*container, QStringLiteral("/w"), kThreadsBlock), content);

    auto file = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    // The first batch of eight waits in memory until a ninth block comes.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(file->write(content.mid(i * kThreadsBlock, kThreadsBlock)), FileOpStatus::Ok) << i;
    execOnContainer(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON fileChains WHEN (SELECT count(*) FROM "
                                   "fileChains WHERE iNode = (SELECT max(iNode) FROM fileChains)) >= 3 "
                                   "BEGIN SELECT RAISE(FAIL, 'full'); END"));
    EXPECT_EQ(file->write(content.mid(8 * kThreadsBlock, kThreadsBlock)), FileOpStatus::Failed);
    EXPECT_EQ(file->pos().value, 8 * kThreadsBlock);
    EXPECT_EQ(file->size().value, 8 * kThreadsBlock);
    execOnContainer(QStringLiteral("DROP TRIGGER refuse"));
    for (int offset = 8 * kThreadsBlock; offset < content.size(); offset += kThreadsBlock)
        ASSERT_EQ(file->write(content.mid(offset, kThreadsBlock)), FileOpStatus::Ok) << offset;
    ASSERT_EQ(file->close(), FileOpStatus::Ok);
    EXPECT_EQ(readFile(*container, QStringLiteral("/f"), 65536), content);
}

// A block read ahead that is not what the chain promised is left to the
// reader: it follows the links when the chain still holds the file, and
// fails the read that reaches the damage otherwise, after handing out the
// sound blocks before it.
TEST_F(ContainerFileThreadsTest, DamageMetAheadOfTheReaderFailsOnlyTheReadThatReachesIt)
{
    const QByteArray content = patternBytes(5 * kThreadsBlock + 10, 9);
    // %1 to %6: the ids of the file's six blocks in chain order.
    const struct
    {
        const char* what;
        std::vector<const char*> statements;
        int failingRead;  // -1: the whole file reads
    } cases[] = {
        {"short block", {"update fileChains set chainData = x'00' where id = %3"}, 2},
        {"block linked to itself", {"update fileChains set nextChain = id where id = %3"}, 2},
        {"chain ends early", {"update fileChains set nextChain = 9223372036854775807 where id = %4"}, 3},
        {"link past a block", {"update fileChains set nextChain = %5 where id = %3"}, 2},
        {"last block missing", {"delete from fileChains where id = %6"}, 0},
        // The third and fourth blocks trade ids, their links mended: out of
        // the ids' order, and sound.
        {"blocks out of order",
         {"update fileChains set id = -1 where id = %3", "update fileChains set id = %3 where id = %4",
          "update fileChains set id = %4 where id = -1", "update fileChains set nextChain = %4 where id = %2",
          "update fileChains set nextChain = %3 where id = %4", "update fileChains set nextChain = %5 where id = %3"},
         -1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/big.bin"), content, kThreadsBlock)) << c.what;
        ASSERT_EQ(readFile(*container, QStringLiteral("/big.bin"), kThreadsBlock), content) << c.what;
        QStringList ids;
        onContainer([&] { ids = rows(container->database(), QStringLiteral("select id from fileChains order by id")); });
        ASSERT_EQ(ids.size(), 6) << c.what;
        for (const char* statement : c.statements) {
            QString sql = QString::fromLatin1(statement);
            for (int i = 0; i < ids.size(); ++i)
                sql.replace(QStringLiteral("%%1").arg(i + 1), ids[i]);
            execOnContainer(sql);
        }
        if (c.failingRead < 0) {
            EXPECT_EQ(readFile(*container, QStringLiteral("/big.bin"), kThreadsBlock), content) << c.what;
            continue;
        }
        auto reader = container->openFile(QStringLiteral("/big.bin"));
        ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok) << c.what;
        for (int i = 0; i < c.failingRead; ++i)
            ASSERT_EQ(reader->read(kThreadsBlock).value, content.mid(i * kThreadsBlock, kThreadsBlock)) << c.what << " read " << i;
        const FileByteArrayResult failed = reader->read(kThreadsBlock);
        EXPECT_EQ(failed.status, kThreadsFailed) << c.what;
        EXPECT_TRUE(failed.value.isEmpty()) << c.what;
        EXPECT_EQ(reader->pos().value, qint64(c.failingRead) * kThreadsBlock) << c.what;
        EXPECT_EQ(reader->read(kThreadsBlock).status, kThreadsFailed) << c.what;
        EXPECT_EQ(reader->close(), FileOpStatus::Ok) << c.what;
    }
}

// The step reading the second block runs before the close, which is queued
// after it: what it read must not come out of a closed container, and the
// reopened one serves the reader again.
TEST_F(ContainerFileThreadsTest, BlocksReadAheadAreNotHandedOutOnceTheContainerIsClosed)
{
    const QByteArray content = patternBytes(4 * kThreadsBlock, 21);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), content, kThreadsBlock));
    auto reader = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    ASSERT_EQ(reader->read(kThreadsBlock).value, content.left(kThreadsBlock));

    onContainer([this] { container->closeDB(); });
    const FileByteArrayResult closed = reader->read(kThreadsBlock);
    EXPECT_EQ(closed.status, kThreadsFailed);
    EXPECT_TRUE(closed.value.isEmpty());
    EXPECT_EQ(reader->pos().value, kThreadsBlock);

    onContainer([this] { ASSERT_EQ(reuse(*container), OpenContainerResult::Ok); });
    EXPECT_EQ(reader->read(kThreadsBlock).value, content.mid(kThreadsBlock, kThreadsBlock));
    EXPECT_EQ(reader->read(2 * kThreadsBlock).value, content.mid(2 * kThreadsBlock));
    EXPECT_TRUE(reader->atEnd());
}

// A reader that leaves with blocks still being read ahead leaves the file
// closed and the container usable.
TEST_F(ContainerFileThreadsTest, AReaderThatLeavesEarlyLeavesTheFileFree)
{
    QByteArray content = patternBytes(6 * kThreadsBlock, 4);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), content, kThreadsBlock));
    for (const bool closeFirst : {true, false}) {
        {
            auto reader = container->openFile(QStringLiteral("/f"));
            ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
            ASSERT_EQ(reader->read(kThreadsBlock).value, content.left(kThreadsBlock));
            ASSERT_EQ(reader->read(kThreadsBlock).value, content.mid(kThreadsBlock, kThreadsBlock));
            if (closeFirst) {
                EXPECT_EQ(reader->close(), FileOpStatus::Ok);
            }
        }
        content = patternBytes(3 * kThreadsBlock + 1, closeFirst ? 5 : 6);
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), content, kThreadsBlock)) << closeFirst;
        EXPECT_EQ(readFile(*container, QStringLiteral("/f"), kThreadsBlock), content) << closeFirst;
    }
}

}  // namespace
