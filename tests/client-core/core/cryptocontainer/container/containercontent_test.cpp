#include "containertestsupport.h"

#include "core/cryptocontainer/containerfile.h"

#include <QSignalSpy>
#include <QSqlQuery>

using namespace CoreApi;

namespace {
constexpr qint64 kEndOfChain = 9223372036854775807LL;
constexpr int kOk = static_cast<int>(FileOpStatus::Ok);
constexpr int kEndOfFile = static_cast<int>(FileOpStatus::EndOfFile);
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
    auto other = makeContainer();
    ASSERT_EQ(open(*other, containerPath(), QStringLiteral("secret")), OpenContainerResult::Ok);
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

TEST_F(ContainerContentTest, ABrokenChainEndsTheReadEarly)
{
    const QByteArray content = patternBytes(300000);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/big.bin"), content));
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("delete from fileChains where id = (select max(id) from fileChains)")));
    auto file = container->openFile(QStringLiteral("/big.bin"));
    ASSERT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
    const FileByteArrayResult first = file->read(300000);
    EXPECT_EQ(first.status, kOk);
    EXPECT_EQ(first.value, content.left(2 * 129440));
    EXPECT_EQ(file->read(10).status, 7);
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
    const QByteArray tail = patternBytes(300000, 4);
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
    file->close();
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(container->getFileSize(QStringLiteral("/f")).value, -1);
    EXPECT_EQ(container->openFile(QStringLiteral("/f"))->open(FileOpenMode::Read), FileOpStatus::Failed);
    EXPECT_FALSE(container->isFileOpenedForWrite(QStringLiteral("/f")));
}
