/*
 * Opens container files whose storage version is 0, 2 or 3 and checks that each is brought to
 * version 4 with its rows, links and indexes intact. The fixture class copies a prepared file into
 * the test's temporary directory, opens it with a fresh container and compares the resulting
 * database with expected rows shared by the tests. A log object hooks Qt's message handler to
 * record which migration steps ran, so it has to exist before the container is opened. The last
 * tests cover reopening a migrated file and refusing one marked with version 5.
 */
#include "containertestsupport.h"
#include "olderfixtures.h"

#include <QFile>
#include <QMutex>
#include <QSqlQuery>

using namespace CoreApi;

namespace {

// Collects the container's "migration to version" lines while alive.
class MigrationLog
{
public:
    // The instance is published before the handler is installed, because the static handler
    // reaches this object only through that pointer.
    MigrationLog()
    {
        instance_ = this;
        previous_ = qInstallMessageHandler(&MigrationLog::handle);
    }
    ~MigrationLog()
    {
        // The old handler goes back first, so new messages no longer arrive here by the time the
        // pointer is cleared.
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
    }
    QStringList versions() const
    {
        // Qt may call a message handler from whichever thread logs, so reading the list takes the
        // same lock as appending to it.
        QMutexLocker locker(&mutex_);
        return versions_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // The text after the marker is kept, trimmed: a line ending in "migration to version: 3"
        // adds "3". The category has to match too, so the same words logged elsewhere are not
        // counted.
        const QString marker = QStringLiteral("CryptoContainer migration to version: ");
        if (instance_ && context.category && qstrcmp(context.category, "c.files.cr") == 0 && text.contains(marker)) {
            QMutexLocker locker(&instance_->mutex_);
            instance_->versions_ << text.mid(text.indexOf(marker) + marker.size()).trimmed();
        }
        // Every message is passed on, matched or not, so the usual log output continues while the
        // steps are collected.
        if (instance_ && instance_->previous_)
            instance_->previous_(type, context, text);
    }

    // Qt takes a plain function pointer without user data, hence the static pointer. It holds one
    // object, so two logs must not be alive at once.
    static MigrationLog* instance_;
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList versions_;
};

MigrationLog* MigrationLog::instance_ = nullptr;

// Columns follow kSelectFiles. Rows 3 and 4 are two names for iNode 9, which is why that iNode is
// expected with a refCount of 2 and why deleting it removes both rows.
const QStringList kFileRows = {
    QStringLiteral("1|3|a.txt|5|22|text/plain|2021-03-04 05:06:07"),
    QStringLiteral("2|3|b.bin|7|0|NULL|2021-03-04 05:06:07"),
    QStringLiteral("3|1|c.jpg|9|0|image/jpeg|2021-03-04 05:06:07"),
    QStringLiteral("4|3|c-link.jpg|9|0|image/jpeg|2021-03-04 05:06:07"),
};

const QString kSelectFiles =
    QStringLiteral("select id, dirsId, fileName, iNode, fileSize, fileType, dateTimeCreate from Files order by id");
// The left join keeps iNodes without a thumbnail: iNode 7 comes out as "7|1|NULL|NULL" instead of
// vanishing from the result.
const QString kSelectThumbnails = QStringLiteral(
    "select iNodes.id, iNodes.refCount, thumbnails.thumbnail, thumbnails.refcount from iNodes left join thumbnails "
    "on thumbnails.Id = iNodes.thumbnailId order by iNodes.id");
// SQLite names the indexes behind unique and primary key constraints sqlite_autoindex itself, so
// they are left out and only explicitly created ones are compared.
const QString kSelectIndexes = QStringLiteral(
    "select name from sqlite_master where type = 'index' and name not like 'sqlite_autoindex%' order by name");

}  // namespace

class ContainerMigrationTest : public ContainerTest
{
protected:
    // A copy of the committed fixture, opened by a fresh container.
    std::shared_ptr<CryptoContainer> openFixture(int version, OpenContainerResult expected = OpenContainerResult::Ok)
    {
        // Working on a copy keeps the committed fixture unchanged by the migration. QFile::copy
        // does not overwrite, so a test can call this only once.
        EXPECT_TRUE(QFile::copy(olderfixtures::fixturePath(version), containerPath()))
            << olderfixtures::fixturePath(version).toStdString();
        // The copy takes over the fixture's permissions; from a read-only source tree it would be
        // read-only, and the migration has to write to it.
        QFile::setPermissions(containerPath(), QFile::ReadOwner | QFile::WriteOwner);
        auto container = makeContainer();
        EXPECT_EQ(open(*container, containerPath(), QString::fromUtf8(olderfixtures::kPassword)), expected);
        return container;
    }

    static void expectCurrentSchema(const QSqlDatabase& db)
    {
        EXPECT_EQ(rows(db, QStringLiteral("select value from storageMigrationVersionsTable where key = "
                                          "'ContainerVersionKey'")),
                  QStringList{"4"});
        // Names sort by byte value, so upper case comes before lower case: "Files" precedes
        // "fileChains".
        EXPECT_EQ(rows(db, QStringLiteral("select name from sqlite_master where type = 'table' and name not like "
                                          "'sqlite_%' order by name")),
                  QStringList({"Dirs", "Files", "fileChains", "iNodes", "storageMigrationVersionsTable", "thumbnails",
                               "xAttr"}));
        EXPECT_EQ(rows(db, kSelectFiles), kFileRows);
        // The content is 22 bytes long, matching the fileSize of a.txt in kFileRows, whose iNode
        // is 5.
        EXPECT_EQ(rows(db, QStringLiteral("select iNode, chainData, nextChain from fileChains")),
                  QStringList{QStringLiteral("5|hello, older container|9223372036854775807")});
        EXPECT_EQ(rows(db, QStringLiteral("PRAGMA foreign_key_check")), QStringList());
        // SQLite keeps this switch per connection, and the cascading deletes tested here work only
        // while it is on.
        EXPECT_EQ(rows(db, QStringLiteral("PRAGMA foreign_keys")), QStringList{"1"});
    }
};

TEST_F(ContainerMigrationTest, Version2MovesEachThumbnailIntoItsOwnCountedRow)
{
    MigrationLog log;
    auto container = openFixture(2);
    EXPECT_EQ(log.versions(), QStringList({"3", "4"}));
    const QSqlDatabase db = container->database();
    expectCurrentSchema(db);
    // iNode 9 has two names but one thumbnail, so its own count is 2 while the thumbnail's count
    // is 1.
    EXPECT_EQ(rows(db, kSelectThumbnails),
              QStringList({QStringLiteral("5|1|thumbnail of inode five|1"), QStringLiteral("7|1|NULL|NULL"),
                           QStringLiteral("9|2|thumbnail of inode nine|1")}));
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from thumbnails")), QStringList{"2"});
    EXPECT_EQ(rows(db, kSelectIndexes),
              QStringList({"DirsParentDirIdIndex", "FileChainsINodeIndex", "FilesDirsIdIndex_2", "FilesINodesIndex_2",
                           "iNodesThumbnailIdIndex", "xAttrINodesIdIndex"}));
    // The rebuilt Files names the new iNodes table: deleting an iNode takes its names along.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("delete from iNodes where id = 9")));
    EXPECT_EQ(rows(db, QStringLiteral("select id from Files order by id")), QStringList({"1", "2"}));
}

TEST_F(ContainerMigrationTest, Version2AttributesKeptBesideTheINodesStillNameTheINodes)
{
    // Some version-2 containers already hold the attribute table; renaming
    // the iNodes away must not leave it pointing at the dropped old table.
    ASSERT_EQ(olderfixtures::writeFixture(
                  containerPath(), 2,
                  {QStringLiteral("CREATE TABLE IF NOT EXISTS xAttr (  iNodeId INTEGER NOT NULL,  Attribute TEXT NOT "
                                  "NULL,  Value TEXT,  FOREIGN KEY(iNodeId) REFERENCES iNodes(id) ON UPDATE CASCADE "
                                  "ON DELETE CASCADE,  CONSTRAINT unique_xattr UNIQUE (iNodeId, Attribute));"),
                   QStringLiteral("INSERT INTO xAttr(iNodeId, Attribute, Value) VALUES(5, 'sourceID', '42')")}),
              QString());
    auto container = makeContainer();
    ASSERT_EQ(open(*container, containerPath(), QString::fromUtf8(olderfixtures::kPassword)), OpenContainerResult::Ok);
    const QSqlDatabase db = container->database();
    expectCurrentSchema(db);
    // Looks for any stored table, index or trigger definition that still mentions an old table
    // after the renaming.
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from sqlite_master where sql like '%old_%'")),
              QStringList{"0"});
    // The migrated sourceID attribute of iNode 5 is read back as the initiator of its file.
    EXPECT_EQ(container->getFileInfo(QStringLiteral("/docs/a.txt")).initiator, 42);
    EXPECT_TRUE(container->setExtAttributes(QStringLiteral("/docs/b.bin"), QStringLiteral("messageID"),
                                            QStringLiteral("7")));
    // a.txt is the only name of iNode 5, so its attribute row goes with it and just the one set on
    // iNode 7 remains.
    ASSERT_TRUE(container->removeFile(QStringLiteral("/docs/a.txt")));
    EXPECT_EQ(rows(db, QStringLiteral("select iNodeId, Attribute, Value from xAttr")),
              QStringList{QStringLiteral("7|messageID|7")});
}

TEST_F(ContainerMigrationTest, Version0RunsEveryStep)
{
    MigrationLog log;
    auto container = openFixture(0);
    EXPECT_EQ(log.versions(), QStringList({"1", "2", "3", "4"}));
    const QSqlDatabase db = container->database();
    expectCurrentSchema(db);
    EXPECT_EQ(rows(db, kSelectThumbnails),
              QStringList({QStringLiteral("5|1|NULL|NULL"), QStringLiteral("7|1|NULL|NULL"),
                           QStringLiteral("9|2|NULL|NULL")}));
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from thumbnails")), QStringList{"0"});
}

TEST_F(ContainerMigrationTest, Version3RunsOnlyTheLastStep)
{
    MigrationLog log;
    auto container = openFixture(3);
    EXPECT_EQ(log.versions(), QStringList{"4"});
    const QSqlDatabase db = container->database();
    expectCurrentSchema(db);
    // Step 2 would have brought FilesDirsIdIndex back.
    EXPECT_EQ(rows(db, kSelectIndexes),
              QStringList({"DirsParentDirIdIndex", "FileChainsINodeIndex", "FilesDirsIdIndex_2", "FilesINodesIndex_2",
                           "iNodesThumbnailIdIndex", "xAttrINodesIdIndex"}));
    EXPECT_EQ(rows(db, QStringLiteral("select Id, refcount from thumbnails order by Id")), QStringList({"1|1", "2|1"}));
}

TEST_F(ContainerMigrationTest, AMigratedContainerOpensAgainWithoutMigrating)
{
    auto container = openFixture(2);
    // Closed before the log is created, so the steps of the first opening are not recorded and an
    // empty list speaks for the second alone.
    container->closeDB();
    MigrationLog log;
    EXPECT_EQ(reuse(*container), OpenContainerResult::Ok);
    EXPECT_EQ(log.versions(), QStringList());
    expectCurrentSchema(container->database());
}

TEST_F(ContainerMigrationTest, ANewerVersionIsRefusedAndTheFileStaysAsItWas)
{
    {
        auto container = makeOpenContainer(QStringLiteral("secret"));
        // Raises the stored version to 5, one above the 4 that a migrated container carries.
        ASSERT_TRUE(QSqlQuery(container->database())
                        .exec(QStringLiteral("update storageMigrationVersionsTable set value = 5 where key = "
                                             "'ContainerVersionKey'")));
        container->closeDB();
    }
    // Taken after the first container is closed and destroyed, so later differences could come
    // only from the refused opening.
    const QByteArray before = fileDigest(containerPath());

    MigrationLog log;
    auto container = makeContainer();
    EXPECT_EQ(open(*container, containerPath(), QStringLiteral("secret")), OpenContainerResult::UnknownError);
    EXPECT_FALSE(container->isOpen());
    EXPECT_EQ(log.versions(), QStringList());
    EXPECT_EQ(fileDigest(containerPath()), before);
}
