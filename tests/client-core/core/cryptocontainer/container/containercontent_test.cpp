#include "containertestsupport.h"

#include "core/cryptocontainer/containerfile.h"
#include "core/cryptocontainer/sqlite/sqlitedriverbase.h"
#include "core/cryptocontainer/sqlite/sqlitesupport.h"

#include "support/logcapture.h"

#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>

using namespace CoreApi;

namespace {
constexpr qint64 kEndOfChain = 9223372036854775807LL;
constexpr int kOk = static_cast<int>(FileOpStatus::Ok);
constexpr int kEndOfFile = static_cast<int>(FileOpStatus::EndOfFile);
// The bytes of a full block.
constexpr int kBlock = 129440;
}  // namespace

class ContainerContentTest : public ContainerTest
{
protected:
    void SetUp() override
    {
        container = makeOpenContainer();
        db = container->database();
    }

    // (length, nextChain) of every block of the file, in chain order.
    QList<QPair<int, qint64>> chainOf(const QString& path)
    {
        CryptoContainer::FileEntry entry;
        EXPECT_TRUE(container->fileExistInternal(path, entry));
        QList<QPair<int, qint64>> chain;
        qint64 cursor = container->getStartChainInternal(entry.iNode);
        QSqlQuery query(db);
        while (cursor != 0 && cursor != kEndOfChain && chain.size() < 100) {
            query.prepare(QStringLiteral("select length(chainData), nextChain, iNode from fileChains where id = ?"));
            query.addBindValue(cursor);
            if (!query.exec() || !query.next()) {
                ADD_FAILURE() << "broken chain at " << cursor;
                break;
            }
            EXPECT_EQ(query.value(2).toLongLong(), entry.iNode);
            chain.append({query.value(0).toInt(), query.value(1).toLongLong()});
            cursor = query.value(1).toLongLong();
        }
        return chain;
    }

    // "/f" of `blocks` full blocks and `extra` bytes, stored.
    QByteArray storeBlocksFile(int blocks, int extra, quint32 seed)
    {
        const QByteArray content = patternBytes(blocks * kBlock + extra, seed);
        EXPECT_TRUE(writeFile(*container, QStringLiteral("/f"), content));
        return content;
    }

    // "/s0" ... of 2048 bytes each, stored.
    void storeSmallFiles(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(writeFile(*container, smallFile(i), patternBytes(2048, i)));
    }
    static QString smallFile(int i) { return QStringLiteral("/s%1").arg(i); }
    // Reads every one of them, `rounds` times over, checking each.
    void readSmallFiles(int count, int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(readFile(*container, smallFile(i)), patternBytes(2048, i)) << round << i;
        }
    }

    // Another connection to the container's file, as another process's.
    std::shared_ptr<CryptoContainer> openSecondConnection()
    {
        auto other = makeContainer();
        if (open(*other, containerPath(), QStringLiteral("secret")) != OpenContainerResult::Ok)
            return nullptr;
        return other;
    }

    std::shared_ptr<CryptoContainer> container;
    QSqlDatabase db;
};

TEST_F(ContainerContentTest, AFileIsStoredInFullBlocksAndALastPartialOne)
{
    const QByteArray content = patternBytes(300000);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/big.bin"), content, 10000));

    const QList<QPair<int, qint64>> chain = chainOf(QStringLiteral("/big.bin"));
    ASSERT_EQ(chain.size(), 3);
    EXPECT_EQ(chain[0].first, 129440);
    EXPECT_EQ(chain[1].first, 129440);
    EXPECT_EQ(chain[2].first, 41120);
    EXPECT_EQ(chain[2].second, kEndOfChain);
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"3"});
    EXPECT_EQ(container->getFileSize(QStringLiteral("/big.bin")).value, 300000);

    EXPECT_EQ(readFile(*container, QStringLiteral("/big.bin")), content);
    EXPECT_EQ(readFile(*container, QStringLiteral("/big.bin"), 7777), content);

    // The content survives closing and reopening the container, and a new
    // component on the same file.
    container->closeDB();
    ASSERT_EQ(reuse(*container), OpenContainerResult::Ok);
    EXPECT_EQ(readFile(*container, QStringLiteral("/big.bin")), content);
    container->closeDB();
    auto other = openSecondConnection();
    ASSERT_TRUE(other);
    EXPECT_EQ(readFile(*other, QStringLiteral("/big.bin")), content);
}

TEST_F(ContainerContentTest, BlockBoundaries)
{
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/one"), patternBytes(129440)));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/two"), patternBytes(129441), 129441));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/empty"), QByteArray()));
    ASSERT_EQ(chainOf(QStringLiteral("/one")).size(), 1);
    const QList<QPair<int, qint64>> two = chainOf(QStringLiteral("/two"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].first, 129440);
    EXPECT_EQ(two[1].first, 1);
    EXPECT_EQ(readFile(*container, QStringLiteral("/two"), 129441), patternBytes(129441));

    EXPECT_TRUE(chainOf(QStringLiteral("/empty")).isEmpty());
    EXPECT_EQ(rows(db, QStringLiteral("select iNodes.startChain, Files.fileSize from Files join iNodes on "
                                      "Files.iNode = iNodes.id where fileName = 'empty'")),
              QStringList{"0|0"});
    auto empty = container->openFile(QStringLiteral("/empty"));
    ASSERT_EQ(empty->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_EQ(empty->read(10).status, kEndOfFile);
}

TEST_F(ContainerContentTest, SeekingWalksTheChainToTheBlockThatHoldsTheOffset)
{
    const QByteArray content = patternBytes(300000);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/big.bin"), content));
    CryptoContainer::FileEntry entry;
    ASSERT_TRUE(container->fileExistInternal(QStringLiteral("/big.bin"), entry));
    const QStringList ids = rows(db, QStringLiteral("select id from fileChains order by id"));
    ASSERT_EQ(ids.size(), 3);
    const qint64 start = container->getStartChainInternal(entry.iNode);
    EXPECT_EQ(start, ids[0].toLongLong());

    struct Case
    {
        qint64 offset;
        bool found;
        int block;   // index into ids
        qint64 next; // -1: the third block's id
    };
    for (const Case& c : {Case{0, true, 0, -2}, Case{129439, true, 0, -2}, Case{129440, true, 1, -1},
                          Case{300000, true, 2, 0}, Case{299999, true, 2, 0}, Case{300001, false, 2, 0}}) {
        qint64 cursor = start;
        qint64 blockId = 0;
        QByteArray data;
        EXPECT_EQ(container->seekFileChainInternal(c.offset, cursor, blockId, data), c.found) << c.offset;
        EXPECT_EQ(blockId, ids[c.block].toLongLong()) << c.offset;
        const qint64 next = c.next == -1 ? ids[2].toLongLong() : c.next == -2 ? ids[1].toLongLong() : c.next;
        EXPECT_EQ(cursor, next) << c.offset;
        EXPECT_EQ(data, content.mid(c.block * 129440, 129440)) << c.offset;
    }

    auto file = container->openFile(QStringLiteral("/big.bin"));
    ASSERT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
    ASSERT_EQ(file->seek(129440), FileOpStatus::Ok);
    EXPECT_EQ(file->read(20).value, content.mid(129440, 20));
    ASSERT_EQ(file->seek(129430), FileOpStatus::Ok);
    EXPECT_EQ(file->read(20).value, content.mid(129430, 20));
    ASSERT_EQ(file->seek(300000), FileOpStatus::Ok);
    EXPECT_TRUE(file->atEnd());
    EXPECT_EQ(file->read(20).status, kEndOfFile);
    EXPECT_EQ(file->seek(300001), FileOpStatus::Failed);
    EXPECT_EQ(file->pos().value, 300000);
    ASSERT_EQ(file->seek(5), FileOpStatus::Ok);
    const FileByteArrayResult rest = file->read(400000);
    EXPECT_EQ(rest.status, kOk);
    EXPECT_EQ(rest.value, content.mid(5));
}

TEST_F(ContainerContentTest, ReadingABlockThatDoesNotExistLeavesTheCursor)
{
    qint64 cursor = 4242;
    const FileByteArrayResult result = container->readFileChainInternal(cursor);
    EXPECT_EQ(result.status, 7);
    EXPECT_TRUE(result.value.isEmpty());
    EXPECT_EQ(cursor, 4242);
}

TEST_F(ContainerContentTest, ABrokenChainFailsReadsAndSeeksAtOnce)
{
    const QByteArray content = patternBytes(3 * 129440 + 10);
    // Block ids in chain order are the row ids in insert order.
    const struct
    {
        const char* what;
        const char* sql;
        int damagedBlock;
    } cases[] = {
        {"last block missing", "delete from fileChains where id = (select max(id) from fileChains)", 3},
        {"middle block missing", "delete from fileChains where id = (select min(id) + 1 from fileChains)", 1},
        {"cycle back to the start", "update fileChains set nextChain = (select min(id) from fileChains) "
                                    "where id = (select max(id) - 1 from fileChains)", 2},
        {"block linked to itself", "update fileChains set nextChain = id where id = (select min(id) from fileChains)", 0},
        {"empty block", "update fileChains set chainData = x'' where id = (select min(id) + 1 from fileChains)", 1},
        {"short block", "update fileChains set chainData = x'00' where id = (select min(id) from fileChains)", 0},
        {"chain ends early", "update fileChains set nextChain = 9223372036854775807 "
                             "where id = (select min(id) + 1 from fileChains)", 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/big.bin"), content)) << c.what;
        ASSERT_EQ(readFile(*container, QStringLiteral("/big.bin")), content) << c.what;
        ASSERT_TRUE(QSqlQuery(db).exec(QLatin1String(c.sql))) << c.what;

        // A read over the damage delivers nothing and leaves the position.
        auto reader = container->openFile(QStringLiteral("/big.bin"));
        ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok) << c.what;
        const FileByteArrayResult first = reader->read(content.size());
        EXPECT_EQ(first.status, 7) << c.what;
        EXPECT_TRUE(first.value.isEmpty()) << c.what;
        EXPECT_EQ(reader->pos().value, 0) << c.what;
        // Once seen broken, the file stays so for this reader.
        EXPECT_EQ(reader->read(10).status, 7) << c.what;
        EXPECT_EQ(reader->seek(129440 + 1), FileOpStatus::Failed) << c.what;
        EXPECT_EQ(reader->seek(content.size()), FileOpStatus::Failed) << c.what;
        EXPECT_EQ(reader->pos().value, 0) << c.what;
        EXPECT_EQ(reader->close(), FileOpStatus::Ok) << c.what;

        // A seek onto the damaged block fails at once.
        auto seeker = container->openFile(QStringLiteral("/big.bin"));
        ASSERT_EQ(seeker->open(FileOpenMode::Read), FileOpStatus::Ok) << c.what;
        EXPECT_EQ(seeker->seek(qint64(c.damagedBlock) * 129440 + 5), FileOpStatus::Failed) << c.what;
        EXPECT_EQ(seeker->pos().value, 0) << c.what;
    }
}

// A content of one block arrives with the file's look-up; a damaged one must
// fail as a longer chain does.
TEST_F(ContainerContentTest, ADamagedOneBlockFileFailsItsReads)
{
    const QByteArray content = patternBytes(2048, 5);
    const struct
    {
        const char* what;
        const char* sql;
    } cases[] = {
        {"block missing", "delete from fileChains"},
        {"start names no block", "update iNodes set startChain = startChain + 100"},
        {"link instead of the end", "update fileChains set nextChain = id + 1"},
        {"block linked to itself", "update fileChains set nextChain = id"},
        {"short block", "update fileChains set chainData = x'00'"},
        {"empty block", "update fileChains set chainData = x''"},
        {"longer block", "update fileChains set chainData = chainData || x'00'"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/small.bin"), content)) << c.what;
        ASSERT_EQ(readFile(*container, QStringLiteral("/small.bin")), content) << c.what;
        ASSERT_TRUE(QSqlQuery(db).exec(QLatin1String(c.sql))) << c.what;

        auto reader = container->openFile(QStringLiteral("/small.bin"));
        ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok) << c.what;
        const FileByteArrayResult first = reader->read(100);
        EXPECT_EQ(first.status, 7) << c.what;
        EXPECT_TRUE(first.value.isEmpty()) << c.what;
        EXPECT_EQ(reader->pos().value, 0) << c.what;
        EXPECT_EQ(reader->read(10).status, 7) << c.what;
        EXPECT_EQ(reader->seek(content.size()), FileOpStatus::Failed) << c.what;
        EXPECT_EQ(reader->close(), FileOpStatus::Ok) << c.what;
    }
}

TEST_F(ContainerContentTest, BlocksFoundOutOfOrderAreReadByTheirLinks)
{
    const QByteArray content = patternBytes(3 * 129440 + 10, 11);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), content));
    // Give the second and third block each other's ids, links included: the
    // chain still holds the file, but no longer in the order of the ids.
    const QStringList ids = rows(db, QStringLiteral("select id from fileChains order by id"));
    ASSERT_EQ(ids.size(), 4);
    const QString a = ids[1], b = ids[2], first = ids[0], last = ids[3];
    for (const QString& sql :
         {QStringLiteral("update fileChains set id = -1 where id = %1").arg(a),
          QStringLiteral("update fileChains set id = %1 where id = %2").arg(a, b),
          QStringLiteral("update fileChains set id = %1 where id = -1").arg(b),
          QStringLiteral("update fileChains set nextChain = %1 where id = %2").arg(b, first),
          QStringLiteral("update fileChains set nextChain = %1 where id = %2").arg(a, b),
          QStringLiteral("update fileChains set nextChain = %1 where id = %2").arg(last, a)}) {
        ASSERT_TRUE(QSqlQuery(db).exec(sql)) << sql.toStdString();
    }
    EXPECT_EQ(readFile(*container, QStringLiteral("/f")), content);
    auto reader = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    ASSERT_EQ(reader->seek(2 * 129440 + 3), FileOpStatus::Ok);
    EXPECT_EQ(reader->read(20).value, content.mid(2 * 129440 + 3, 20));
}

TEST_F(ContainerContentTest, FileObjectsRefuseWhatTheirModeOrTheRegistryForbids)
{
    auto writer = container->openFile(QStringLiteral("/a/new.bin"));
    ASSERT_EQ(writer->open(FileOpenMode::Write), FileOpStatus::Ok);
    EXPECT_TRUE(container->pathExist(QStringLiteral("/a")));
    EXPECT_EQ(writer->open(FileOpenMode::Write), FileOpStatus::Busy);
    EXPECT_EQ(writer->read(1).status, 7);
    ASSERT_EQ(writer->write("abc"), FileOpStatus::Ok);

    auto reader = container->openFile(QStringLiteral("/a/new.bin"));
    EXPECT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Failed);
    EXPECT_EQ(container->openFile(QStringLiteral("/A/NEW.bin"))->open(FileOpenMode::Write), FileOpStatus::Busy);
    writer->close();
    EXPECT_EQ(writer->write("x"), FileOpStatus::NotOpen);

    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_EQ(reader->write("x"), FileOpStatus::Failed);
    EXPECT_EQ(reader->read(0).status, 7);
    EXPECT_EQ(reader->read(100).value, QByteArray("abc"));
    EXPECT_EQ(container->openFile(QStringLiteral("/a/new.bin"))->open(FileOpenMode::Write), FileOpStatus::Busy);
    EXPECT_EQ(container->openFile(QStringLiteral("/a"))->open(FileOpenMode::Write), FileOpStatus::IsDirectory);
    EXPECT_EQ(container->openFile(QStringLiteral("/a/none"))->open(FileOpenMode::Read), FileOpStatus::NotFound);
    EXPECT_EQ(container->openFile(QStringLiteral("/x/y/z"))->open(FileOpenMode::Write),
              FileOpStatus::DirectoryCreationFailed);
}

TEST_F(ContainerContentTest, WritingAnExistingPathReplacesTheFile)
{
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), patternBytes(200000)));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/F"), "short"));
    EXPECT_EQ(readFile(*container, QStringLiteral("/f")), QByteArray("short"));
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"1"});
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from iNodes")), QStringList{"1"});
}

TEST_F(ContainerContentTest, AUniqueNameIsFoundBesideExistingFiles)
{
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/photo.jpg"), "0"));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/photo(1).jpg"), "1"));
    auto file = container->openFile(QStringLiteral("/photo.jpg"));
    ASSERT_EQ(file->openWithUniqueName(), FileOpStatus::Ok);
    EXPECT_EQ(file->filePath(), QStringLiteral("/photo(2).jpg"));
    file->close();
    EXPECT_TRUE(container->fileExist(QStringLiteral("/photo(2).jpg")));
}

TEST_F(ContainerContentTest, FileObjectsOfAGoneContainerFail)
{
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), "content"));
    auto reader = container->openFile(QStringLiteral("/f"));
    auto unopened = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    container.reset();
    EXPECT_EQ(reader->read(3).status, 7);
    EXPECT_EQ(unopened->open(FileOpenMode::Read), FileOpStatus::Failed);
    reader->close();
}

TEST_F(ContainerContentTest, AFailedWriteLeavesTheFileAsItWas)
{
    const QByteArray head = patternBytes(100000, 3);
    // Enough whole blocks that the write stores a batch of them.
    const QByteArray tail = patternBytes(12 * 129440, 4);
    auto file = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write(head), FileOpStatus::Ok);
    // The second block of the next write cannot be stored.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON fileChains WHEN (SELECT count(*) FROM fileChains) >= 1 "
        "BEGIN SELECT RAISE(FAIL, 'full'); END")));
    EXPECT_EQ(file->write(tail), FileOpStatus::Failed);
    EXPECT_EQ(file->pos().value, 100000);
    EXPECT_EQ(file->size().value, 100000);
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"0"});

    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("DROP TRIGGER refuse")));
    ASSERT_EQ(file->write(tail), FileOpStatus::Ok);
    file->close();
    EXPECT_EQ(readFile(*container, QStringLiteral("/f")), head + tail);
}

TEST_F(ContainerContentTest, AFileWhoseLastBlockCannotBeStoredIsNeverComplete)
{
    auto file = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write("buffered"), FileOpStatus::Ok);
    ASSERT_TRUE(QSqlQuery(db).exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON fileChains BEGIN SELECT RAISE(FAIL, 'full'); END")));
    EXPECT_EQ(file->close(), FileOpStatus::Failed);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(container->getFileSize(QStringLiteral("/f")).value, -1);
    EXPECT_EQ(container->openFile(QStringLiteral("/f"))->open(FileOpenMode::Read), FileOpStatus::Failed);
    EXPECT_FALSE(container->isFileOpenedForWrite(QStringLiteral("/f")));
}

TEST_F(ContainerContentTest, AFileBeingWrittenHasSizeMinusOneUntilItsWriterCloses)
{
    auto writer = container->openFile(QStringLiteral("/d/f"));
    ASSERT_EQ(writer->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(writer->write(patternBytes(129440 + 7)), FileOpStatus::Ok);
    EXPECT_EQ(rows(db, QStringLiteral("select fileSize, fileType from Files where fileName = 'f'")),
              QStringList{"-1|application/octet-stream"});
    // A small file's blocks wait for its close.
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"0"});
    EXPECT_EQ(container->openFile(QStringLiteral("/d/f"))->open(FileOpenMode::Read), FileOpStatus::Failed);
    EXPECT_EQ(writer->size().value, 129447);
    writer->setSourceId(4711);
    ASSERT_EQ(writer->close(), FileOpStatus::Ok);
    EXPECT_EQ(writer->size().status, 4);
    EXPECT_EQ(writer->pos().status, 4);
    EXPECT_EQ(rows(db, QStringLiteral("select fileSize from Files where fileName = 'f'")), QStringList{"129447"});
    EXPECT_EQ(rows(db, QStringLiteral("select Value from xAttr where Attribute = 'sourceID'")), QStringList{"4711"});
    EXPECT_EQ(chainOf(QStringLiteral("/d/f")), (QList<QPair<int, qint64>>{
                                                   {129440, rows(db, QStringLiteral("select max(id) from fileChains"))[0].toLongLong()},
                                                   {7, kEndOfChain}}));
}

namespace {

// Bytes that differ from call to call of one generator.
QByteArray randomContentBytes(QRandomGenerator& generator, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator.generate() & 0xff);
    return bytes;
}

}  // namespace

// Writes, seeks back into stored content and rewrites, reads: the file object
// against a plain byte array, step by step.
TEST_F(ContainerContentTest, RandomWritesSeeksAndReadsAgreeWithAPlainByteArray)
{
    constexpr int B = 129440;
    for (const quint32 seed : {1u, 7u, 42u, 2024u}) {
        SCOPED_TRACE(seed);
        QRandomGenerator generator(seed);
        const QString path = QStringLiteral("/model/%1.bin").arg(seed);
        auto file = container->openFile(path);
        ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
        QByteArray model;
        qint64 position = 0;
        for (int step = 0; step < 50; ++step) {
            SCOPED_TRACE(step);
            if (generator.bounded(10) < 6) {
                int length = 0;
                switch (generator.bounded(5)) {
                case 0: length = 1 + generator.bounded(200); break;
                case 1: length = 1 + generator.bounded(B); break;
                case 2: length = B + generator.bounded(2 * B); break;
                case 3: length = B - int(position % B); break;  // up to the next block boundary
                default: length = B - int(position % B) + 1; break;
                }
                if (model.size() > 6 * B)
                    length = std::min(length, 3000);
                const QByteArray data = randomContentBytes(generator, length);
                ASSERT_EQ(file->write(data), FileOpStatus::Ok);
                if (position + length > model.size())
                    model.resize(int(position + length));
                std::memcpy(model.data() + position, data.constData(), size_t(length));
                position += length;
            } else {
                qint64 target = 0;
                switch (generator.bounded(5)) {
                case 0: target = generator.bounded(model.size() + 1); break;
                case 1: target = qint64(generator.bounded(model.size() / B + 1)) * B; break;
                case 2: target = model.size(); break;
                case 3: target = position - 1 - generator.bounded(50); break;  // inside the same block, mostly
                default: target = 0; break;
                }
                target = std::clamp<qint64>(target, 0, model.size());
                ASSERT_EQ(file->seek(target), FileOpStatus::Ok) << target;
                position = target;
            }
            ASSERT_EQ(file->pos().value, position);
            ASSERT_EQ(file->size().value, model.size());
            ASSERT_EQ(file->atEnd(), position == model.size());
        }
        EXPECT_EQ(file->seek(model.size() + 1), FileOpStatus::Failed);
        EXPECT_EQ(file->seek(-1), FileOpStatus::Failed);
        EXPECT_EQ(file->pos().value, position);
        ASSERT_EQ(file->close(), FileOpStatus::Ok);

        // Every block but the last is full.
        const QList<QPair<int, qint64>> chain = chainOf(path);
        ASSERT_EQ(chain.size(), (model.size() + B - 1) / B);
        for (int i = 0; i < chain.size(); ++i)
            EXPECT_EQ(chain[i].first, std::min(B, model.size() - i * B)) << i;
        EXPECT_EQ(container->getFileSize(path).value, model.size());

        auto reader = container->openFile(path);
        ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
        EXPECT_EQ(reader->size().value, model.size());
        position = 0;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            if (generator.bounded(3) < 2) {
                const int length = 1 + generator.bounded(generator.bounded(2) ? 500 : 2 * B);
                const FileByteArrayResult part = reader->read(length);
                if (position == model.size()) {
                    ASSERT_EQ(part.status, kEndOfFile);
                    ASSERT_TRUE(part.value.isEmpty());
                } else {
                    ASSERT_EQ(part.status, kOk);
                    ASSERT_EQ(part.value, model.mid(int(position), length));
                    position += part.value.size();
                }
            } else {
                qint64 target = generator.bounded(model.size() + 1);
                if (generator.bounded(2))
                    target = target - target % B;
                ASSERT_EQ(reader->seek(target), FileOpStatus::Ok) << target;
                position = target;
            }
            ASSERT_EQ(reader->pos().value, position);
            ASSERT_EQ(reader->atEnd(), position == model.size());
        }
        ASSERT_EQ(reader->seek(0), FileOpStatus::Ok);
        EXPECT_EQ(reader->read(model.size() + 1).value, model);
    }
}

TEST_F(ContainerContentTest, RewritingStoredContentGrowsTheLastBlockInPlace)
{
    constexpr int B = 129440;
    const QByteArray head = patternBytes(2 * B + 100, 5);
    auto file = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write(head), FileOpStatus::Ok);
    // Back into the first block, across the second, 40 bytes past the end.
    ASSERT_EQ(file->seek(B - 10), FileOpStatus::Ok);
    const QByteArray middle = patternBytes(B + 150, 6);
    LogCapture log("c.files.cr", QtDebugMsg);
    ASSERT_EQ(file->write(middle), FileOpStatus::Ok);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("grow last block! 40"))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(file->size().value, 2 * B + 140);
    EXPECT_EQ(file->pos().value, 2 * B + 140);
    // The rewrite happened in place: still three blocks, one inserted by close.
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"3"});
    ASSERT_EQ(file->seek(2 * B), FileOpStatus::Ok);
    ASSERT_EQ(file->write("end"), FileOpStatus::Ok);
    ASSERT_EQ(file->close(), FileOpStatus::Ok);

    QByteArray expected = head;
    expected.replace(B - 10, middle.size(), middle);
    expected.replace(2 * B, 3, "end");
    EXPECT_EQ(expected.size(), 2 * B + 140);
    EXPECT_EQ(readFile(*container, QStringLiteral("/f")), expected);
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"3"});
}

TEST_F(ContainerContentTest, AFailedRewriteLeavesContentSizeAndPositionAsTheyWere)
{
    constexpr int B = 129440;
    const QByteArray head = patternBytes(3 * B + 500, 8);
    auto file = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write(head), FileOpStatus::Ok);
    ASSERT_EQ(file->seek(100), FileOpStatus::Ok);
    ASSERT_EQ(file->write("abc"), FileOpStatus::Ok);
    // The first block written back goes through, the second does not.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE seenUpdates(n)")));
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER refuseSecondUpdate BEFORE UPDATE OF chainData ON fileChains "
        "BEGIN INSERT INTO seenUpdates VALUES(1); "
        "SELECT RAISE(FAIL, 'full') WHERE (SELECT count(*) FROM seenUpdates) >= 2; END")));
    EXPECT_EQ(file->write(patternBytes(2 * B, 9)), FileOpStatus::Failed);
    EXPECT_EQ(file->pos().value, 103);
    EXPECT_EQ(file->size().value, 3 * B + 500);
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("DROP TRIGGER refuseSecondUpdate")));

    // Writing on from the same place, and closing, give the content as if the
    // failed write had never been made.
    ASSERT_EQ(file->write("def"), FileOpStatus::Ok);
    ASSERT_EQ(file->close(), FileOpStatus::Ok);
    QByteArray expected = head;
    expected.replace(100, 6, "abcdef");
    EXPECT_EQ(readFile(*container, QStringLiteral("/f")), expected);
}

TEST_F(ContainerContentTest, AFileWhoseSizeCannotBeStoredKeepsSizeMinusOneAndNoLastBlock)
{
    auto file = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write(patternBytes(129440 + 3)), FileOpStatus::Ok);
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER refuseSize BEFORE UPDATE OF fileSize ON Files BEGIN SELECT RAISE(FAIL, 'full'); END")));
    EXPECT_EQ(file->close(), FileOpStatus::Failed);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(container->getFileSize(QStringLiteral("/f")).value, -1);
    // The blocks went back with the size.
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"0"});
    EXPECT_EQ(container->openFile(QStringLiteral("/f"))->open(FileOpenMode::Read), FileOpStatus::Failed);
    EXPECT_FALSE(container->isFileOpenedForWrite(QStringLiteral("/f")));
}

namespace {

// Counts the commits of one connection while it lives.
class ContainerCommitCounter
{
public:
    explicit ContainerCommitCounter(const QSqlDatabase& db)
        : handle_(db.driver()->handle().value<sqlite3*>())
    {
        sqlite3_commit_hook(handle_, &ContainerCommitCounter::onCommit, this);
    }
    ~ContainerCommitCounter() { sqlite3_commit_hook(handle_, nullptr, nullptr); }
    int count() const { return count_; }

private:
    static int onCommit(void* self)
    {
        ++static_cast<ContainerCommitCounter*>(self)->count_;
        return 0;
    }
    sqlite3* handle_;
    int count_ = 0;
};

}  // namespace

// The new file's rows go in with its content: created, filled and closed in
// one go, a file costs one commit, also when it replaces another.
TEST_F(ContainerContentTest, ASmallFileCostsOneCommit)
{
    ContainerCommitCounter commits(db);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/small.bin"), patternBytes(2048), 512));
    EXPECT_EQ(commits.count(), 1);
    ContainerCommitCounter more(db);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/small.bin"), patternBytes(3 * 129440 + 9), 100000));
    EXPECT_EQ(more.count(), 1);
    EXPECT_EQ(readFile(*container, QStringLiteral("/small.bin")), patternBytes(3 * 129440 + 9));
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from Files where fileName = 'small.bin'")), QStringList{"1"});
}

namespace {

bool inOpenTransaction(const QSqlDatabase& db)
{
    return sqlite3_get_autocommit(db.driver()->handle().value<sqlite3*>()) == 0;
}

struct OthersStatement
{
    const char* name;
    std::function<bool(CryptoContainer&, QSqlDatabase&)> run;
    // Whether the open file's rows must be committed before it runs.
    bool commitsFirst;
    // Whether a transaction is left open after it: its own, or the file's.
    bool leavesTransaction;
};

}  // namespace

// While a new file waits for its content, whatever anyone else writes on the
// connection is committed on its own, never held back inside the file's
// transaction; reads see the file as being written.
TEST_F(ContainerContentTest, OthersWritingWhileAFileIsOpenAreCommittedAtOnce)
{
    std::unique_ptr<FileGeneratedInterface> other;
    const OthersStatement cases[] = {
        {"a statement that writes",
         [](CryptoContainer&, QSqlDatabase& d) { return QSqlQuery(d).exec(QStringLiteral("CREATE TABLE other(x)")); },
         true, false},
        {"a transaction of its own",
         [](CryptoContainer&, QSqlDatabase& d) {
             return d.transaction() && QSqlQuery(d).exec(QStringLiteral("CREATE TABLE other(x)")) && d.commit();
         },
         true, false},
        {"an operation of the container",
         [](CryptoContainer& c, QSqlDatabase&) { return c.createDirectory(QStringLiteral("/other")); }, true, false},
        {"a pragma",
         [](CryptoContainer&, QSqlDatabase& d) { return QSqlQuery(d).exec(QStringLiteral("PRAGMA user_version=3")); },
         true, false},
        // The other file's rows wait in turn.
        {"another file created",
         [&other](CryptoContainer& c, QSqlDatabase&) {
             other = c.openFile(QStringLiteral("/g"));
             return other->open(FileOpenMode::Write) == FileOpStatus::Ok;
         },
         true, true},
        {"a read",
         [](CryptoContainer&, QSqlDatabase& d) {
             return rows(d, QStringLiteral("select fileSize from Files where fileName = 'f'")) == QStringList{"-1"};
         },
         false, true},
    };
    for (const OthersStatement& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = makeContainer(pathInProfile(QString::fromLatin1(c.name).replace(' ', '_')));
        ASSERT_EQ(create(*fresh, pathInProfile(QString::fromLatin1(c.name).replace(' ', '_')), QStringLiteral("s")),
                  ContainerCreationResult::Ok);
        QSqlDatabase d = fresh->database();
        auto file = fresh->openFile(QStringLiteral("/f"));
        ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
        ASSERT_EQ(file->write(patternBytes(3000)), FileOpStatus::Ok);
        EXPECT_EQ(rows(d, QStringLiteral("select fileSize from Files where fileName = 'f'")), QStringList{"-1"});
        ContainerCommitCounter commits(d);
        ASSERT_TRUE(c.run(*fresh, d));
        EXPECT_EQ(commits.count() > 0, c.commitsFirst) << commits.count();
        EXPECT_EQ(inOpenTransaction(d), c.leavesTransaction);
        ASSERT_EQ(file->close(), FileOpStatus::Ok);
        if (other) {
            EXPECT_EQ(other->close(), FileOpStatus::Ok);
        }
        other.reset();
        EXPECT_FALSE(inOpenTransaction(d));
        EXPECT_EQ(readFile(*fresh, QStringLiteral("/f")), patternBytes(3000));
        fresh->closeDB();
    }
}

namespace {

// Turns the next commit of the connection into a rollback.
int refuseOnce(void* armed)
{
    return std::exchange(*static_cast<bool*>(armed), false) ? 1 : 0;
}

// Refuses one kind of savepoint statement ("BEGIN", "RELEASE" or
// "ROLLBACK") as it is prepared.
int refuseSavepoint(void* operation, int action, const char* what, const char*, const char*, const char*)
{
    return action == SQLITE_SAVEPOINT && what && std::strcmp(what, static_cast<const char*>(operation)) == 0
               ? SQLITE_DENY
               : SQLITE_OK;
}

}  // namespace

// A new file's rows that a failed commit could not keep are gone, whoever's
// statement ran it: the file's writer fails every later step and stores
// nothing, since its iNode id is handed out again, and the directory that
// was told of the file at its open hears that it changed.
TEST_F(ContainerContentTest, AFileWhoseRowsWereLostFailsEveryLaterStepAndSparesTheNextFile)
{
    constexpr int B = 129440;
    struct Loss
    {
        const char* name;
        // Loses the rows of the open file; its own step's result is checked.
        std::function<void(FileGeneratedInterface&)> lose;
    };
    const auto refusingTheNextCommit = [this](const std::function<void()>& run) {
        sqlite3* handle = db.driver()->handle().value<sqlite3*>();
        bool armed = true;
        sqlite3_commit_hook(handle, &refuseOnce, &armed);
        run();
        EXPECT_FALSE(armed);
        if (db.isOpen() && db.driver()->handle().value<sqlite3*>() == handle)
            sqlite3_commit_hook(handle, nullptr, nullptr);
    };
    const auto refusingSavepoint = [this](const char* operation, const std::function<void()>& run) {
        sqlite3* handle = db.driver()->handle().value<sqlite3*>();
        sqlite3_set_authorizer(handle, &refuseSavepoint, const_cast<char*>(operation));
        run();
        sqlite3_set_authorizer(handle, nullptr, nullptr);
    };
    const QVector<Loss> losses = {
        {"someone else's statement commits them",
         [&](FileGeneratedInterface&) {
             refusingTheNextCommit([&] { QSqlQuery(db).exec(QStringLiteral("CREATE TABLE other(x)")); });
         }},
        {"a write of the file that stores a batch commits them",
         [&](FileGeneratedInterface& file) {
             refusingTheNextCommit([&] { EXPECT_EQ(file.write(patternBytes(12 * B)), FileOpStatus::Failed); });
         }},
        {"the container's close commits them",
         [&](FileGeneratedInterface&) {
             refusingTheNextCommit([&] { container->closeDB(); });
             ASSERT_EQ(reuse(*container), OpenContainerResult::Ok);
             db = container->database();
         }},
        {"the savepoint of a write cannot begin",
         [&](FileGeneratedInterface& file) {
             refusingSavepoint("BEGIN", [&] { EXPECT_EQ(file.write(patternBytes(12 * B)), FileOpStatus::Failed); });
         }},
        {"the savepoint of a write cannot be released",
         [&](FileGeneratedInterface& file) {
             refusingSavepoint("RELEASE",
                               [&] { EXPECT_EQ(file.write(patternBytes(12 * B)), FileOpStatus::Failed); });
         }},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        // A new container for each.
        db = QSqlDatabase();
        container.reset();
        ASSERT_TRUE(QFile::remove(containerPath()));
        container = makeOpenContainer();
        db = container->database();
        auto file = container->openFile(QStringLiteral("/f"));
        ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
        ASSERT_EQ(file->write(patternBytes(3000)), FileOpStatus::Ok);
        QSignalSpy changed(container.get(), &CryptoContainer::callbackFileSystemChanged);
        LogCapture warnings("default", QtWarningMsg);
        loss.lose(*file);
        EXPECT_FALSE(inOpenTransaction(db));
        EXPECT_EQ(rows(db, QStringLiteral("select count(*) from Files where fileName = 'f'")), QStringList{"0"});

        // The next file created may get the lost one's iNode id.
        EXPECT_TRUE(writeFile(*container, QStringLiteral("/g"), patternBytes(10)));
        EXPECT_EQ(file->write(patternBytes(12 * B)), FileOpStatus::Failed);
        EXPECT_EQ(file->write(patternBytes(10)), FileOpStatus::Failed);
        EXPECT_EQ(file->seek(0), FileOpStatus::Failed);
        EXPECT_EQ(file->close(), FileOpStatus::Failed);
        EXPECT_FALSE(file->isOpen());
        EXPECT_FALSE(container->isFileOpenedForWrite(QStringLiteral("/f")));
        EXPECT_EQ(readFile(*container, QStringLiteral("/g")), patternBytes(10));
        EXPECT_EQ(rows(db, QStringLiteral("select fileName, fileSize from Files")), QStringList{"g|10"});
        EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"1"});
        // Told once to the directory, beside the announcement of g's open.
        EXPECT_EQ(changed.count(), 2);
        for (const QList<QVariant>& arguments : qAsConst(changed))
            EXPECT_EQ(arguments.value(0).toString(), QStringLiteral("/"));
        if (QByteArray(loss.name).contains("commits")) {
            const QString logged = warnings.lines().join(QLatin1Char('\n'));
            EXPECT_TRUE(logged.contains(QStringLiteral("its rows are gone"))) << logged.toStdString();
        }

        // The path can be written again.
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), patternBytes(10)));
        EXPECT_EQ(readFile(*container, QStringLiteral("/f")), patternBytes(10));
    }
}

// The container's signals come from its own thread, also when the writer
// learns of the loss in a write that stays in memory on a thread of its own:
// a listener called directly on the container's thread is never called on
// the writer's.
TEST_F(ContainerContentTest, ALostFilesDirectoryIsToldOnTheContainersThread)
{
    auto file = container->openFile(QStringLiteral("/d/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write(patternBytes(3000)), FileOpStatus::Ok);
    sqlite3* handle = db.driver()->handle().value<sqlite3*>();
    bool armed = true;
    sqlite3_commit_hook(handle, &refuseOnce, &armed);
    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE other(x)"));
    sqlite3_commit_hook(handle, nullptr, nullptr);
    ASSERT_FALSE(armed);

    QObject listener;
    QList<QPair<QString, QThread*>> told;
    QObject::connect(
        container.get(), &CryptoContainer::callbackFileSystemChanged, &listener,
        [&told](const QString& dir) { told.append({dir, QThread::currentThread()}); }, Qt::DirectConnection);
    FileOpStatus written = FileOpStatus::Ok;
    std::thread writer([&] { written = file->write(patternBytes(10)); });
    writer.join();
    EXPECT_EQ(written, FileOpStatus::Failed);
    EXPECT_TRUE(QTest::qWaitFor([&told] { return !told.isEmpty(); }, 5000));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().first, QStringLiteral("/d"));
    EXPECT_EQ(told.first().second, container->thread());
    // Told once: the close learns nothing new.
    EXPECT_EQ(file->close(), FileOpStatus::Failed);
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
}

namespace {

// Another thread counting up a row of the connection over and over, until
// it is stopped and has run at least once.
class WriterOnAnotherThread
{
public:
    explicit WriterOnAnotherThread(const QSqlDatabase& db)
        : query_(db)
    {
        EXPECT_TRUE(query_.prepare(QStringLiteral("insert into storageMigrationVersionsTable values('probe', 1) "
                                                  "on conflict(key) do update set value = value + 1")));
        thread_ = std::thread([this] {
            while (running_.load() || (ran_ == 0 && failed_ == 0)) {
                if (query_.exec())
                    ++ran_;
                else
                    ++failed_;
            }
        });
    }
    // Every execution must have succeeded; how many ran.
    int stop()
    {
        running_ = false;
        thread_.join();
        EXPECT_EQ(failed_, 0) << query_.lastError().text().toStdString();
        EXPECT_GT(ran_, 0);
        return ran_;
    }

private:
    QSqlQuery query_;
    std::atomic<bool> running_{true};
    int ran_ = 0;
    int failed_ = 0;
    std::thread thread_;
};

const QString kProbeValue = QStringLiteral("select value from storageMigrationVersionsTable where key = 'probe'");

}  // namespace

// A statement run from another thread, under the connection's statement
// lock, meets new files' commits left open and commits them first; both
// sides keep everything. The race on the open commit's ticket is caught
// only under ThreadSanitizer, which sees the ticket's hand-over; elsewhere
// this checks what each side keeps.
TEST_F(ContainerContentTest, AStatementFromAnotherThreadMeetsNewFilesIntact)
{
    constexpr int kFiles = 40;
    WriterOnAnotherThread other(db);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_TRUE(writeFile(*container, QStringLiteral("/f%1").arg(i), patternBytes(100 + i)));
    const int ran = other.stop();
    EXPECT_FALSE(inOpenTransaction(db));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(readFile(*container, QStringLiteral("/f%1").arg(i)), patternBytes(100 + i)) << i;
    EXPECT_EQ(rows(db, kProbeValue), QStringList{QString::number(ran)});
}

// A close whose work fails inside the new file's open transaction, and
// cannot be undone on its own, takes the file's rows with it instead of
// committing half of its work.
TEST_F(ContainerContentTest, AFailedCloseThatCannotBeUndoneOnItsOwnStoresNothing)
{
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER refuseSize BEFORE UPDATE OF fileSize ON Files BEGIN SELECT RAISE(FAIL, 'full'); END")));
    auto file = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write(patternBytes(3000)), FileOpStatus::Ok);
    sqlite3* handle = db.driver()->handle().value<sqlite3*>();
    sqlite3_set_authorizer(handle, &refuseSavepoint, const_cast<char*>("ROLLBACK"));
    EXPECT_EQ(file->close(), FileOpStatus::Failed);
    sqlite3_set_authorizer(handle, nullptr, nullptr);
    EXPECT_FALSE(file->isOpen());
    EXPECT_FALSE(inOpenTransaction(db));
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"0"});
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from Files where fileName = 'f'")), QStringList{"0"});
    EXPECT_FALSE(container->isFileOpenedForWrite(QStringLiteral("/f")));
}

// Closing the container commits a new file's rows: after a reopen the file
// is there, being written, and its writer completes it.
TEST_F(ContainerContentTest, AFileOpenAcrossTheContainersCloseKeepsItsRows)
{
    auto file = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write(patternBytes(3000)), FileOpStatus::Ok);
    container->closeDB();
    ASSERT_EQ(reuse(*container), OpenContainerResult::Ok);
    db = container->database();
    EXPECT_EQ(rows(db, QStringLiteral("select fileSize from Files where fileName = 'f'")), QStringList{"-1"});
    ASSERT_EQ(file->close(), FileOpStatus::Ok);
    EXPECT_EQ(readFile(*container, QStringLiteral("/f")), patternBytes(3000));
}

namespace {

// Whether another connection to the file could take it for writing at once,
// which it cannot while any read of ours holds the database. The probe must
// not wait, so the connection's busy handler goes for good: from then on it
// fails at once where it would have waited, and holds no lock in a wait.
bool writableByAnotherConnection(const QSqlDatabase& other)
{
    sqlite3* handle = other.driver()->handle().value<sqlite3*>();
    sqlite3_busy_timeout(handle, 0);
    if (sqlite3_exec(handle, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    return sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

// A reader's blocks share one read of the database, which another
// connection's writer waits for: it must end whenever the reader stops
// reading, in every way it can stop, and the reader goes on from there.
TEST_F(ContainerContentTest, AReaderLeavesTheDatabaseToOthersWheneverItStopsReading)
{
    const QByteArray content = storeBlocksFile(6, 100, 13);
    auto other = openSecondConnection();
    ASSERT_TRUE(other);
    QSqlDatabase otherDb = other->database();
    // The probe sees a read that holds the database.
    ASSERT_TRUE(db.transaction());
    ASSERT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"7"});
    EXPECT_FALSE(writableByAnotherConnection(otherDb));
    ASSERT_TRUE(db.commit());
    ASSERT_TRUE(writableByAnotherConnection(otherDb));

    const struct
    {
        const char* how;
        // Stops the reader, which has read the first two blocks.
        std::function<void(FileGeneratedInterface&)> stop;
        // The fourth block cut short before the reader opens.
        bool damaged = false;
    } cases[] = {
        {"pauses, its thread back at its events", [](FileGeneratedInterface&) { QCoreApplication::processEvents(); }},
        {"closes the file", [](FileGeneratedInterface& f) { EXPECT_EQ(f.close(), FileOpStatus::Ok); }},
        {"reads to the end, block by block",
         [&content](FileGeneratedInterface& f) {
             QByteArray rest;
             while (!f.atEnd())
                 rest += f.read(kBlock).value;
             EXPECT_EQ(rest, content.mid(2 * kBlock));
         }},
        {"meets a damaged block in the middle of its run",
         [&content](FileGeneratedInterface& f) {
             EXPECT_EQ(f.read(kBlock).value, content.mid(2 * kBlock, kBlock));
             const FileByteArrayResult failed = f.read(kBlock);
             EXPECT_EQ(failed.status, static_cast<int>(FileOpStatus::Failed));
             EXPECT_TRUE(failed.value.isEmpty());
             EXPECT_EQ(f.pos().value, 3 * kBlock);
         },
         true},
        {"sees the container closed",
         [this, &content, &otherDb](FileGeneratedInterface& f) {
             container->closeDB();
             EXPECT_TRUE(writableByAnotherConnection(otherDb));
             ASSERT_EQ(reuse(*container), OpenContainerResult::Ok);
             db = container->database();
             EXPECT_EQ(f.read(kBlock).value, content.mid(2 * kBlock, kBlock));
             EXPECT_EQ(f.close(), FileOpStatus::Ok);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), content));
        if (c.damaged) {
            const QStringList ids = rows(db, QStringLiteral("select id from fileChains order by id"));
            ASSERT_EQ(ids.size(), 7);
            ASSERT_TRUE(QSqlQuery(db).exec(
                QStringLiteral("update fileChains set chainData = x'00' where id = %1").arg(ids[3])));
        }
        auto reader = container->openFile(QStringLiteral("/f"));
        ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
        EXPECT_EQ(reader->read(kBlock).value, content.left(kBlock));
        EXPECT_EQ(reader->read(kBlock).value, content.mid(kBlock, kBlock));
        c.stop(*reader);
        EXPECT_TRUE(writableByAnotherConnection(otherDb));
    }
    other->closeDB();
}

// Another thread's write in the middle of a reader's run of blocks goes in
// at once and is committed at once (another connection sees it), and the
// reader goes on with the file's bytes; so do writes running all through
// long reads.
TEST_F(ContainerContentTest, AWriterOnAnotherThreadGetsInDuringALongRead)
{
    const QByteArray content = storeBlocksFile(40, 7, 17);
    auto other = openSecondConnection();
    ASSERT_TRUE(other);

    auto reader = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    QByteArray read;
    for (int i = 0; i < 3; ++i)
        read += reader->read(kBlock).value;
    bool wrote = false;
    std::thread([&] {
        wrote = QSqlQuery(db).exec(QStringLiteral("insert into storageMigrationVersionsTable values('once', 1)"));
    }).join();
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(writableByAnotherConnection(other->database()));
    EXPECT_EQ(rows(other->database(),
                   QStringLiteral("select value from storageMigrationVersionsTable where key = 'once'")),
              QStringList{"1"});
    while (!reader->atEnd())
        read += reader->read(kBlock).value;
    EXPECT_EQ(read, content);
    reader.reset();

    WriterOnAnotherThread writer(db);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(readFile(*container, QStringLiteral("/f"), kBlock), content) << round;
    const int ran = writer.stop();
    EXPECT_EQ(rows(other->database(), kProbeValue), QStringList{QString::number(ran)});
    other->closeDB();
}

// Another connection's writer, in this process, meets a reader's run of
// blocks held on the first connection and gets in at once, from this thread
// or another: both connections' statements run under one lock, so a held read
// left to end at the reader's next step would keep the writer waiting out its
// busy time and failing. So does a new file's commit, made while the reader
// reads on: the read ends before the commit and leaves the file free.
TEST_F(ContainerContentTest, AnotherConnectionsWriterGetsInDuringARead)
{
    const QByteArray content = storeBlocksFile(8, 7, 19);
    auto other = openSecondConnection();
    ASSERT_TRUE(other);
    QSqlDatabase otherDb = other->database();
    const auto insert = [&otherDb](int value) {
        return QSqlQuery(otherDb).exec(
            QStringLiteral("insert into storageMigrationVersionsTable values('other%1', 1)").arg(value));
    };
    const struct
    {
        const char* how;
        // Writes while the reader, three blocks in, reads on into `read`.
        std::function<void(int, FileGeneratedInterface&, QByteArray&)> write;
    } cases[] = {
        {"from this thread",
         [&insert](int value, FileGeneratedInterface&, QByteArray&) { EXPECT_TRUE(insert(value)); }},
        {"from another thread",
         [&insert](int value, FileGeneratedInterface&, QByteArray&) {
             bool wrote = false;
             std::thread([&] { wrote = insert(value); }).join();
             EXPECT_TRUE(wrote);
         }},
        {"a new file's commit",
         [this, &otherDb](int, FileGeneratedInterface& reader, QByteArray& read) {
             auto small = container->openFile(QStringLiteral("/small"));
             ASSERT_EQ(small->open(FileOpenMode::Write), FileOpStatus::Ok);
             ASSERT_EQ(small->write(patternBytes(300)), FileOpStatus::Ok);
             ASSERT_TRUE(inOpenTransaction(db));
             // The reader's next block is read inside the file's open
             // transaction, and the commit comes in the middle of its run.
             read += reader.read(kBlock).value;
             auto* driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(db.driver());
             ASSERT_NE(driver, nullptr);
             ASSERT_TRUE(driver->commitDeferred());
             EXPECT_FALSE(inOpenTransaction(db));
             EXPECT_TRUE(writableByAnotherConnection(otherDb));
             ASSERT_EQ(small->close(), FileOpStatus::Ok);
         }},
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].how);
        auto reader = container->openFile(QStringLiteral("/f"));
        ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
        QByteArray read;
        for (int block = 0; block < 3; ++block)
            read += reader->read(kBlock).value;
        cases[i].write(i, *reader, read);
        while (!reader->atEnd())
            read += reader->read(kBlock).value;
        EXPECT_EQ(read, content);
    }
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from storageMigrationVersionsTable where key like 'other%'")),
              QStringList{"2"});
    EXPECT_EQ(readFile(*container, QStringLiteral("/small")), patternBytes(300));
    other->closeDB();
}

// A read held across a reader's rows is over once it has read as many rows
// as the reader allows in one run: it never waits for the reader's next row
// to end, and another connection can write at once after the row that
// fills the run.
TEST_F(ContainerContentTest, AReadHeldAcrossRowsEndsWithTheRowThatFillsItsRun)
{
    constexpr int kRows = 7;
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("create table held(b blob)")));
    for (int row = 1; row <= kRows; ++row)
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("insert into held values(x'%1')").arg(row, 4, 16, QChar('0'))));
    auto other = openSecondConnection();
    ASSERT_TRUE(other);
    QSqlDatabase otherDb = other->database();
    auto* driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(db.driver());
    ASSERT_NE(driver, nullptr);
    const int reader = 0;
    // A hold kept by rows never read (the files' look-ups) is bounded alike.
    for (const bool reading : {true, false}) {
        for (const int window : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << (reading ? "read" : "held") << " window " << window);
            for (int row = 1; row <= kRows; ++row) {
                QByteArray data;
                const bool used = reading ? driver->readBlob(&reader, "held", "b", row, window, data)
                                          : driver->holdRead(&reader, "held", "b", row, window);
                // A run also ends after 10 ms, so how many rows are held
                // varies; what is held shows to the other connection.
                const int held = driver->heldReadsForTest();
                if (reading) {
                    ASSERT_TRUE(used);
                    EXPECT_EQ(data, QByteArray::fromHex(QByteArray::number(row, 16).rightJustified(4, '0')));
                }
                EXPECT_LT(held, window) << row;
                EXPECT_EQ(writableByAnotherConnection(otherDb), held == 0) << row;
            }
            driver->endRead(&reader);
            EXPECT_TRUE(writableByAnotherConnection(otherDb));
        }
    }
    other->closeDB();
}

// A row read for no reader (a block read where no end could be posted, or
// by a writer) is read on its own: a reader's run held meanwhile goes on.
TEST_F(ContainerContentTest, ARowReadForNoReaderLeavesAReadersRunGoingOn)
{
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("create table held(b blob)")));
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("insert into held values(x'0a'), (x'0b'), (x'0c')")));
    auto* driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(db.driver());
    ASSERT_NE(driver, nullptr);
    const int reader = 0;
    const auto runBegan = std::chrono::steady_clock::now();
    QByteArray data;
    ASSERT_TRUE(driver->readBlob(&reader, "held", "b", 1, 32, data));
    ASSERT_TRUE(driver->readBlob(&reader, "held", "b", 2, 32, data));
    ASSERT_TRUE(driver->readBlob(nullptr, "held", "b", 3, 32, data));
    EXPECT_EQ(data, QByteArray("\x0c"));
    const int held = driver->heldReadsForTest();
    ASSERT_TRUE(driver->readBlob(&reader, "held", "b", 1, 32, data));
    EXPECT_EQ(data, QByteArray("\x0a"));
    // A run 10 ms old or more starts again anyway.
    if (std::chrono::steady_clock::now() - runBegan < std::chrono::milliseconds(10)) {
        EXPECT_EQ(held, 2);
        EXPECT_EQ(driver->heldReadsForTest(), 3);
    }
    driver->endRead(&reader);
    EXPECT_EQ(driver->heldReadsForTest(), 0);
}

namespace {

int refuseReadingFiles(void*, int action, const char* table, const char*, const char*, const char*)
{
    return action == SQLITE_READ && table && std::strcmp(table, "Files") == 0 ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

// Small files read one after another share one read of the database, which
// another connection's writer waits for: it must end whenever the reader
// stops, however it stops, and writes of this connection from another
// thread get in at once all through the run.
TEST_F(ContainerContentTest, SmallFilesReadInARowLeaveTheDatabaseToOthersWheneverTheReaderStops)
{
    constexpr int kFiles = 40;
    storeSmallFiles(kFiles);
    auto other = openSecondConnection();
    ASSERT_TRUE(other);
    QSqlDatabase otherDb = other->database();
    const auto readSome = [this] {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(readFile(*container, QStringLiteral("/s%1").arg(i)), patternBytes(2048, i)) << i;
    };

    const struct
    {
        const char* how;
        std::function<void()> stop;
    } cases[] = {
        {"pauses, its thread back at its events", [] { QCoreApplication::processEvents(); }},
        // Nothing of this thread runs between the reads and the write, as in
        // a long task between two look-ups.
        {"meets a write of another connection of this process",
         [&otherDb] {
             EXPECT_TRUE(QSqlQuery(otherDb).exec(
                 QStringLiteral("insert into storageMigrationVersionsTable values('small', 1)")));
         }},
        {"meets a look-up that fails",
         [this] {
             sqlite3* handle = db.driver()->handle().value<sqlite3*>();
             sqlite3_set_authorizer(handle, &refuseReadingFiles, nullptr);
             auto file = container->openFile(QStringLiteral("/s7"));
             EXPECT_NE(file->open(FileOpenMode::Read), FileOpStatus::Ok);
             sqlite3_set_authorizer(handle, nullptr, nullptr);
         }},
        {"sees the container closed",
         [this] {
             container->closeDB();
             ASSERT_EQ(reuse(*container), OpenContainerResult::Ok);
             db = container->database();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        readSome();
        c.stop();
        EXPECT_TRUE(writableByAnotherConnection(otherDb));
    }
    readSome();
    EXPECT_EQ(readFile(*container, QStringLiteral("/s7")), patternBytes(2048, 7));

    WriterOnAnotherThread writer(db);
    readSmallFiles(kFiles, 3);
    const int ran = writer.stop();
    EXPECT_EQ(rows(otherDb, kProbeValue), QStringList{QString::number(ran)});
    other->closeDB();
}

// Another connection of this process writes from its own thread while this
// one reads small files in a row: each read's query keeps the database until
// it is finished, and the writer waits for that without ever failing.
TEST_F(ContainerContentTest, AnotherConnectionsWriterNeverFailsBesideSmallFilesReadInARow)
{
    constexpr int kFiles = 40;
    storeSmallFiles(kFiles);
    auto other = openSecondConnection();
    ASSERT_TRUE(other);
    WriterOnAnotherThread writer(other->database());
    readSmallFiles(kFiles, 5);
    const int ran = writer.stop();
    EXPECT_EQ(rows(db, kProbeValue), QStringList{QString::number(ran)});
    other->closeDB();
}

// A small file looked up in the middle of a large reader's run is served by
// the read the run already holds: the run goes on with the reader's next
// block instead of starting again after every switch.
TEST_F(ContainerContentTest, ASmallFileLookedUpInALargeReadersRunLeavesTheRunGoingOn)
{
    const QByteArray large = storeBlocksFile(8, 7, 29);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/small"), patternBytes(2048, 3)));
    auto* driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(db.driver());
    ASSERT_NE(driver, nullptr);

    auto reader = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    const auto runBegan = std::chrono::steady_clock::now();
    QByteArray read;
    for (int block = 0; block < 3; ++block)
        read += reader->read(kBlock).value;
    const int heldBefore = driver->heldReadsForTest();
    EXPECT_EQ(readFile(*container, QStringLiteral("/small")), patternBytes(2048, 3));
    read += reader->read(kBlock).value;
    const int held = driver->heldReadsForTest();
    // A run 10 ms old or more starts again anyway.
    if (std::chrono::steady_clock::now() - runBegan < std::chrono::milliseconds(10)) {
        EXPECT_GE(heldBefore, 2);
        EXPECT_EQ(held, heldBefore + 1);
    }
    EXPECT_EQ(read, large.left(4 * kBlock));
    while (!reader->atEnd())
        read += reader->read(kBlock).value;
    EXPECT_EQ(read, large);
}

namespace {

// Runs its work once its event loop has been told to quit, as code after
// exec() in a thread's run does at shutdown: the thread still runs, its
// events no longer do.
class ThreadPastItsLoop : public QThread
{
public:
    std::function<void()> afterLoop;

protected:
    void run() override
    {
        exec();
        afterLoop();
    }
};

}  // namespace

// A container whose thread no longer runs its events (stopped at shutdown,
// or past its loop) is read on the caller's thread or that one, and nothing
// would end a read held for the thread's events: every read must leave the
// database free.
TEST_F(ContainerContentTest, ReadsOfAContainerWhoseThreadIsStoppedHoldNothingAfterThem)
{
    const QByteArray large = storeBlocksFile(8, 7, 23);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writeFile(*container, QStringLiteral("/s%1").arg(i), patternBytes(2048, i)));
    auto reader = openSecondConnection();
    ASSERT_TRUE(reader);

    // Each case leaves open what it read, as a reader that pauses would.
    const struct
    {
        const char* how;
        std::function<std::unique_ptr<FileGeneratedInterface>()> read;
    } cases[] = {
        {"small files one after another",
         [&reader] {
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(readFile(*reader, QStringLiteral("/s%1").arg(i)), patternBytes(2048, i)) << i;
             auto file = reader->openFile(QStringLiteral("/s4"));
             EXPECT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
             EXPECT_EQ(file->read(4096).value, patternBytes(2048, 4));
             return file;
         }},
        {"a large file's first blocks",
         [&reader, &large] {
             auto file = reader->openFile(QStringLiteral("/f"));
             EXPECT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
             QByteArray read;
             for (int block = 0; block < 3; ++block)
                 read += file->read(kBlock).value;
             EXPECT_EQ(read, large.left(3 * kBlock));
             return file;
         }},
    };
    const auto readAll = [this, &cases] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.how);
            const auto kept = c.read();
            EXPECT_TRUE(writableByAnotherConnection(db));
        }
    };

    {
        SCOPED_TRACE("read on the thread, past its loop");
        ThreadPastItsLoop pastLoop;
        reader->moveToThread(&pastLoop);
        pastLoop.afterLoop = [&] {
            readAll();
            reader->moveToThread(QCoreApplication::instance()->thread());
        };
        pastLoop.start();
        pastLoop.quit();
        ASSERT_TRUE(pastLoop.wait());
    }
    {
        SCOPED_TRACE("thread never started, read from another");
        QThread stopped;
        reader->moveToThread(&stopped);
        readAll();
    }
    reader->closeDB();
}

// Each block goes in with its link already set: writing in sequence never
// updates a stored block, and the blocks lie in order of their ids.
TEST_F(ContainerContentTest, BlocksAreStoredInBatchesWithTheirLinksInPlace)
{
    constexpr int B = 129440;
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE seenChainUpdates(id)")));
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER recordChainUpdates AFTER UPDATE ON fileChains "
        "BEGIN INSERT INTO seenChainUpdates VALUES(old.id); END")));
    // Batches of 8, 16, 32, 64 and 64 blocks; the last two blocks at the close.
    const QByteArray content = patternBytes(185 * B + 3, 21);
    ContainerCommitCounter commits(db);
    auto file = container->openFile(QStringLiteral("/long.bin"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    for (int offset = 0; offset < content.size(); offset += B) {
        ASSERT_EQ(file->write(content.mid(offset, B)), FileOpStatus::Ok);
        const int written = (offset + B) / B;
        const int stored = rows(db, QStringLiteral("select count(*) from fileChains")).value(0).toInt();
        // Stored in batches: never more than the largest batch and the one
        // waiting for its successor left in memory.
        EXPECT_GE(stored, written - 65) << offset;
        // The first batch is as small as a small file needs; the next is
        // twice as large.
        const QMap<int, int> storedAfter{{8, 0}, {9, 8}, {24, 8}, {25, 24}};
        if (storedAfter.contains(written)) {
            EXPECT_EQ(stored, storedAfter.value(written)) << written;
        }
    }
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from fileChains")), QStringList{"184"});
    ASSERT_EQ(file->close(), FileOpStatus::Ok);

    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from seenChainUpdates")), QStringList{"0"});
    // The open with the first batch, four more batches and the close.
    EXPECT_EQ(commits.count(), 6);
    const QStringList ids = rows(db, QStringLiteral("select id, nextChain from fileChains order by id"));
    ASSERT_EQ(ids.size(), 186);
    for (int i = 0; i + 1 < ids.size(); ++i)
        EXPECT_EQ(ids[i].section('|', 1).toLongLong(), ids[i + 1].section('|', 0, 0).toLongLong()) << i;
    EXPECT_EQ(ids.last().section('|', 1).toLongLong(), kEndOfChain);
    EXPECT_EQ(readFile(*container, QStringLiteral("/long.bin")), content);
}

// A writer whose next id was taken by another file's blocks links its next
// batch where it went.
TEST_F(ContainerContentTest, WritersSideBySideKeepTheirChainsApart)
{
    constexpr int B = 129440;
    const QByteArray first = patternBytes(20 * B + 5, 31);
    const QByteArray second = patternBytes(19 * B + 77, 32);
    auto a = container->openFile(QStringLiteral("/a.bin"));
    auto b = container->openFile(QStringLiteral("/b.bin"));
    ASSERT_EQ(a->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(b->open(FileOpenMode::Write), FileOpStatus::Ok);
    for (int offset = 0; offset < first.size() || offset < second.size(); offset += B) {
        if (offset < first.size()) {
            ASSERT_EQ(a->write(first.mid(offset, B)), FileOpStatus::Ok);
        }
        if (offset < second.size()) {
            ASSERT_EQ(b->write(second.mid(offset, B)), FileOpStatus::Ok);
        }
    }
    ASSERT_EQ(a->close(), FileOpStatus::Ok);
    ASSERT_EQ(b->close(), FileOpStatus::Ok);

    const QList<QPair<int, qint64>> chainA = chainOf(QStringLiteral("/a.bin"));
    const QList<QPair<int, qint64>> chainB = chainOf(QStringLiteral("/b.bin"));
    EXPECT_EQ(chainA.size(), 21);
    EXPECT_EQ(chainB.size(), 20);
    EXPECT_EQ(readFile(*container, QStringLiteral("/a.bin")), first);
    EXPECT_EQ(readFile(*container, QStringLiteral("/b.bin")), second);
    // Each chain runs in order of its ids, as readers expect.
    for (const QList<QPair<int, qint64>>* chain : {&chainA, &chainB}) {
        for (int i = 0; i + 2 < chain->size(); ++i)
            EXPECT_LT(chain->at(i).second, chain->at(i + 1).second) << i;
    }
}
