/*
 * Checks that cached requests live through a close and reopen of the container's database. One
 * storage first writes, then reads again over the reopened connection; afterwards a new container
 * and a new storage open the same path with the same password and go on with the stored rows and
 * ids.
 */
#include "client-core/core/cryptocontainer/container/containertestsupport.h"

#include "core/storages/localcachedrequestsstorage.h"

namespace {

using CachedRequestsInContainerTest = ContainerTest;

TEST_F(CachedRequestsInContainerTest, RowsSurviveClosingAndReopeningTheContainer)
{
    auto container = makeOpenContainer(QStringLiteral("secret"));
    auto storage = std::make_unique<LocalCachedRequestsStorage>(nullptr, container->database());
    ASSERT_TRUE(storage->initialize());
    EXPECT_EQ(rows(container->database(), QStringLiteral("select value from storageMigrationVersionsTable where "
                                                         "key = 'LocalCachedRequestsStorageInterface'")),
              QStringList{QStringLiteral("1")});
    // The length is given because the payload starts with a zero byte, at which a plain C string
    // would end.
    const qint64 first = storage->addNewRequest(CachedDeleteChat, QByteArray("\x00\x01payload", 9));
    const qint64 second = storage->addNewRequest(CachedDeleteChat, "second");
    // The sequence starts at a multiple of 2^32, so the first id leaves 1 in the low half.
    EXPECT_EQ(first % (qint64(1) << 32), 1);
    EXPECT_EQ(second, first + 1);

    container->closeDB();
    ASSERT_EQ(open(*container, containerPath(), QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    // The kept statements of the storage work on the reopened connection.
    QList<CachedRequest> stored = storage->getRequestsByTag(CachedDeleteChat);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].id, first);
    EXPECT_EQ(stored[0].request, QByteArray("\x00\x01payload", 9));
    EXPECT_EQ(stored[1].id, second);

    // A later start on the same file finds the rows and keeps the sequence.
    storage.reset();
    // The container goes after the storage, which works on the container's database.
    container.reset();
    auto reopened = makeContainer();
    ASSERT_EQ(open(*reopened, containerPath(), QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    LocalCachedRequestsStorage again(nullptr, reopened->database());
    ASSERT_TRUE(again.initialize());
    stored = again.getRequestsByTag(CachedDeleteChat);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].request, QByteArray("second"));
    // The next id follows the last one stored, so a restart does not seed the sequence anew.
    EXPECT_EQ(again.addNewRequest(CachedDeleteChat, "third"), second + 1);
    EXPECT_TRUE(again.removeRequestById(first));
    EXPECT_FALSE(again.removeRequestById(first));
}

}  // namespace
