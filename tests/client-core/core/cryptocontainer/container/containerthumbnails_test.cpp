/*
 * Checks how thumbnails are stored, shared between files and counted. Each test starts with an
 * open container holding three small files, changes thumbnails through the container's methods,
 * and reads the reference count straight from the database. A count covers the thumbnail's
 * creation plus each file it is attached to, so the expected numbers follow from the calls made
 * before.
 */
#include "containertestsupport.h"

#include <QSqlQuery>

using namespace CoreApi;

class ContainerThumbnailsTest : public ContainerTest
{
protected:
    void SetUp() override
    {
        container = makeOpenContainer();
        db = container->database();
        // Each file's content is its own path, so "/c" holds the two bytes "/c", which a later
        // test reads back.
        for (const char* path : {"/a", "/b", "/c"})
            ASSERT_TRUE(writeFile(*container, QLatin1String(path), path));
    }

    // A missing row gives an empty string, which differs from a stored count of "0".
    QString refCountOf(qint64 id) const
    {
        return rows(db, QStringLiteral("select refcount from thumbnails where Id = %1").arg(id)).value(0);
    }

    std::shared_ptr<CryptoContainer> container;
    // Declared after the container so that this handle is released before the container that
    // supplied it.
    QSqlDatabase db;
};

TEST_F(ContainerThumbnailsTest, OneFileHoldsItsNewThumbnailTwice)
{
    EXPECT_TRUE(container->getThumbnail(QStringLiteral("/a")).isEmpty());
    EXPECT_EQ(container->getThumbnailId(QStringLiteral("/a")), 0);
    ASSERT_TRUE(container->setThumbnail(QStringLiteral("/a"), "picture"));
    const qint64 id = container->getThumbnailId(QStringLiteral("/a"));
    ASSERT_NE(id, 0);
    // One count from its creation, one for the iNode pointing at it.
    EXPECT_EQ(refCountOf(id), QStringLiteral("2"));
    EXPECT_EQ(container->getThumbnail(QStringLiteral("/a")), QByteArray("picture"));
    EXPECT_TRUE(container->getFileInfo(QStringLiteral("/a")).hasThumbnail);

    // The link is a second name for the same iNode, so the picture shows under it without being
    // set again.
    ASSERT_TRUE(container->makeHardLink(QStringLiteral("/a"), QStringLiteral("/.chats/a")));
    EXPECT_EQ(container->getThumbnail(QStringLiteral("/.chats/a")), QByteArray("picture"));

    // An empty thumbnail detaches it and gives its reference back.
    ASSERT_TRUE(container->setThumbnail(QStringLiteral("/a"), QByteArray()));
    EXPECT_EQ(container->getThumbnailId(QStringLiteral("/a")), 0);
    EXPECT_FALSE(container->getFileInfo(QStringLiteral("/a")).hasThumbnail);
    // Detaching takes the count from 2 to 1; the row itself stays, held by the count from its
    // creation.
    EXPECT_EQ(refCountOf(id), QStringLiteral("1"));

    EXPECT_FALSE(container->setThumbnail(QStringLiteral("/missing"), "picture"));
    EXPECT_TRUE(container->getThumbnail(QStringLiteral("/missing")).isEmpty());
    EXPECT_EQ(container->getThumbnailId(QStringLiteral("/missing")), 0);
}

TEST_F(ContainerThumbnailsTest, ASharedThumbnailIsCountedOncePerFile)
{
    const qlonglong id = container->createNewThumbnailAndReturnId("shared");
    ASSERT_NE(id, 0);
    EXPECT_EQ(refCountOf(id), QStringLiteral("1"));
    ASSERT_TRUE(container->setThumbnailForFileWithExistingThumbnailId(QStringLiteral("/a"), id));
    ASSERT_TRUE(container->setThumbnailForFileWithExistingThumbnailId(QStringLiteral("/b"), id));
    // One from the creation and one each for /a and /b make 3.
    EXPECT_EQ(refCountOf(id), QStringLiteral("3"));
    EXPECT_EQ(container->getThumbnail(QStringLiteral("/a")), QByteArray("shared"));
    EXPECT_EQ(container->getThumbnail(QStringLiteral("/b")), QByteArray("shared"));
    EXPECT_TRUE(container->getFileInfo(QStringLiteral("/b")).hasThumbnail);
    EXPECT_FALSE(container->setThumbnailForFileWithExistingThumbnailId(QStringLiteral("/missing"), id));

    // Replacing one file's thumbnail lowers the shared count by one.
    ASSERT_TRUE(container->setThumbnail(QStringLiteral("/b"), "own"));
    // /b moves to a thumbnail of its own, so the shared one drops from 3 to 2 and /a keeps showing
    // it.
    EXPECT_EQ(refCountOf(id), QStringLiteral("2"));
    EXPECT_EQ(container->getThumbnail(QStringLiteral("/b")), QByteArray("own"));
    EXPECT_TRUE(container->incrementRefCountOfThumbnail(id));
    EXPECT_EQ(refCountOf(id), QStringLiteral("3"));
}

TEST_F(ContainerThumbnailsTest, AThumbnailAtCountOneIsNeverDeleted)
{
    const qlonglong id = container->createNewThumbnailAndReturnId("kept");
    ASSERT_TRUE(container->setThumbnailForFileWithExistingThumbnailId(QStringLiteral("/c"), id));
    // Creation and attachment to /c made the count 2, so this call can lower it to 1.
    ASSERT_TRUE(container->decrementRefCountOfThumbnailAndDeleteIfNeed(id));
    EXPECT_EQ(refCountOf(id), QStringLiteral("1"));

    // At 1 the call is refused and changes nothing. Deleting the row here would pull it from under
    // /c, which still points at it.
    EXPECT_FALSE(container->decrementRefCountOfThumbnailAndDeleteIfNeed(id));
    EXPECT_EQ(refCountOf(id), QStringLiteral("1"));
    // The file that still points at it keeps its name, content and picture.
    EXPECT_EQ(readFile(*container, QStringLiteral("/c")), QByteArray("/c"));
    EXPECT_EQ(container->getThumbnail(QStringLiteral("/c")), QByteArray("kept"));
    // No thumbnail has this id, and that is reported as a failure too.
    EXPECT_FALSE(container->decrementRefCountOfThumbnailAndDeleteIfNeed(id + 100));
}

TEST_F(ContainerThumbnailsTest, AnEmptyNewThumbnailIsStillStored)
{
    const qlonglong id = container->createNewThumbnailAndReturnId(QByteArray());
    // Zero is the id returned on failure, so a nonzero one shows that a row was made even for
    // empty data.
    EXPECT_NE(id, 0);
    EXPECT_EQ(refCountOf(id), QStringLiteral("1"));
}

TEST_F(ContainerThumbnailsTest, AThumbnailThatCannotBeStoredIsReportedAsAFailure)
{
    // The trigger makes every insert into thumbnails fail, standing in for a database that cannot
    // take more data.
    ASSERT_TRUE(QSqlQuery(db).exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON thumbnails BEGIN SELECT RAISE(FAIL, 'full'); END")));
    EXPECT_EQ(container->createNewThumbnailAndReturnId("picture"), 0);
    EXPECT_FALSE(container->setThumbnail(QStringLiteral("/a"), "picture"));
    // The failed store must not leave the file pointing at a thumbnail that was never written.
    EXPECT_FALSE(container->getFileInfo(QStringLiteral("/a")).hasThumbnail);
}
