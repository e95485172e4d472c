/*
 * Checks CryptoContainer against container files on disk: creating, opening, reopening, checking
 * and changing the password, and running on a thread of its own. Often one object makes the file
 * and closes it, then a fresh one that knows no password works on it, so the answers must come
 * from the file. Once an object has opened a container it keeps that path and password, which
 * later checks and reuse rely on. Refused calls are judged by their result and also by what they
 * must leave alone, such as the file.
 */
#include "containertestsupport.h"
#include "core/utils/blockingqueuedcall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

using namespace CoreApi;

TEST_F(ContainerTest, CreateMakesAVersion4ContainerWithTheTwoRootDirectories)
{
    auto container = makeContainer();
    QSignalSpy progress(container.get(), &CryptoContainer::callbackContainerCreationProgressChanged);
    QSignalSpy added(container.get(), &CryptoContainer::callbackDirectoryAdded);

    ASSERT_EQ(create(*container, containerPath(), QStringLiteral("secret")), ContainerCreationResult::Ok);
    EXPECT_TRUE(container->isOpen());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first().at(0).toInt(), 0);
    EXPECT_EQ(progress.last().at(0).toInt(), 100);

    const QSqlDatabase db = container->database();
    // The root's id is read back instead of taken to be 1. rows joins the columns of a row with
    // '|', so with a root id of 1 the second directory must read "/.chats|1", while the root has 0
    // for its parent.
    const QStringList rootId = rows(db, QStringLiteral("select id from Dirs where path = '/'"));
    ASSERT_EQ(rootId.size(), 1);
    EXPECT_EQ(rows(db, QStringLiteral("select path, parentDirId from Dirs order by id")),
              QStringList({QStringLiteral("/|0"), QStringLiteral("/.chats|") + rootId.first()}));
    EXPECT_EQ(rows(db, QStringLiteral("select key, value from storageMigrationVersionsTable")),
              QStringList{QStringLiteral("ContainerVersionKey|4")});
    for (const char* table : {"Files", "iNodes", "fileChains", "xAttr", "thumbnails"})
        EXPECT_EQ(rows(db, QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), QStringList{"0"})
            << table;
    // SQLite names the indexes it makes for UNIQUE constraints sqlite_autoindex..., and they are
    // left out. The order is by byte value, so capitals come first and "iNodes..." follows
    // "Files...".
    EXPECT_EQ(rows(db, QStringLiteral("select name from sqlite_master where type = 'index' and name not like "
                                      "'sqlite_autoindex%' order by name")),
              QStringList({"DirsParentDirIdIndex", "FileChainsINodeIndex", "FilesDirsIdIndex", "FilesINodeIndex",
                           "iNodesThumbnailIdIndex", "xAttrINodesIdIndex"}));
    // This setting belongs to the connection and is not stored in the file, so it is read through
    // the container's own handle.
    EXPECT_EQ(rows(db, QStringLiteral("PRAGMA foreign_keys")), QStringList{"1"});

    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(added.at(0).at(0).toString(), QStringLiteral("/"));
    EXPECT_EQ(added.at(0).at(1).toString(), QStringLiteral("/"));
    EXPECT_EQ(added.at(1).at(0).toString(), QStringLiteral("/"));
    EXPECT_EQ(added.at(1).at(1).toString(), QStringLiteral("/.chats"));
}

TEST_F(ContainerTest, CreateWithInitialSizeZeroReportsNotEnoughSpaceAndLeavesNoFile)
{
    auto container = makeContainer();
    EXPECT_EQ(create(*container, containerPath(), QStringLiteral("secret"), 0),
              ContainerCreationResult::NotEnoughtSpace);
    EXPECT_FALSE(container->isOpen());
    // Had the failed creation kept "secret", the check would compare with it and say yes.
    EXPECT_FALSE(container->isContainerPasswordValid(containerPath(), QStringLiteral("secret")));
    EXPECT_FALSE(QFileInfo::exists(containerPath()));
    // Nothing stands in the way of a second attempt.
    EXPECT_EQ(create(*container, containerPath(), QStringLiteral("secret")), ContainerCreationResult::Ok);
}

TEST_F(ContainerTest, CreateOverAnExistingContainerFailsAndLeavesTheFileUntouched)
{
    makeOpenContainer(QStringLiteral("first"))->closeDB();
    const QByteArray before = fileDigest(containerPath());
    ASSERT_FALSE(before.isEmpty());

    // The same password is tried as well as another, so the refusal cannot hang on a mismatch. In
    // the second round "second" was just passed to create, and the last check of the loop would
    // show if it had been kept.
    for (const QString& password : {QStringLiteral("first"), QStringLiteral("second")}) {
        auto second = makeContainer();
        EXPECT_EQ(create(*second, containerPath(), password, 4 * kInitialSize), ContainerCreationResult::UnknownError);
        EXPECT_FALSE(second->isOpen());
        EXPECT_EQ(fileDigest(containerPath()), before);
        // The refused creation did not take over the password.
        EXPECT_FALSE(second->isContainerPasswordValid(containerPath(), QStringLiteral("second")));
    }
    auto third = makeContainer();
    EXPECT_EQ(open(*third, containerPath(), QStringLiteral("first")), OpenContainerResult::Ok);
}

TEST_F(ContainerTest, WrongPasswordKeepsTheDatabaseClosedAndReuseReopensAfterClose)
{
    makeOpenContainer(QStringLiteral("right"))->closeDB();

    auto container = makeContainer();
    EXPECT_EQ(open(*container, containerPath(), QStringLiteral("wrong")), OpenContainerResult::WrongPass);
    EXPECT_FALSE(container->isOpen());
    // The refused password is not taken for the container's own.
    EXPECT_FALSE(container->isContainerPasswordValid(containerPath(), QStringLiteral("wrong")));
    EXPECT_TRUE(container->isContainerPasswordValid(containerPath(), QStringLiteral("right")));
    EXPECT_EQ(open(*container, containerPath(), QStringLiteral("right")), OpenContainerResult::Ok);
    EXPECT_TRUE(container->isOpen());

    container->closeDB();
    EXPECT_FALSE(container->isOpen());
    // reuse is given neither path nor password, so it can succeed only if the container kept both
    // from the last good open through closeDB.
    EXPECT_EQ(reuse(*container), OpenContainerResult::Ok);
    EXPECT_TRUE(container->isOpen());
}

TEST_F(ContainerTest, OpenWithAnEmptyArgumentFailsAndKeepsTheLastContainer)
{
    makeOpenContainer(QStringLiteral("right"))->closeDB();
    auto container = makeContainer();
    ASSERT_EQ(open(*container, containerPath(), QStringLiteral("right")), OpenContainerResult::Ok);
    container->closeDB();

    // One argument is empty at a time. reuse at the end succeeds only if neither refused call
    // replaced the path and password kept from the first open.
    EXPECT_EQ(open(*container, containerPath(), QString()), OpenContainerResult::UnknownError);
    EXPECT_EQ(open(*container, QString(), QStringLiteral("right")), OpenContainerResult::UnknownError);
    EXPECT_FALSE(container->isOpen());
    EXPECT_EQ(reuse(*container), OpenContainerResult::Ok);
}

TEST_F(ContainerTest, OpeningAMissingFileFailsWithoutCreatingOne)
{
    auto container = makeContainer();
    EXPECT_EQ(open(*container, containerPath(), QStringLiteral("secret")), OpenContainerResult::UnknownError);
    EXPECT_FALSE(QFileInfo::exists(containerPath()));
    EXPECT_FALSE(container->isContainerExists());
}

TEST_F(ContainerTest, PasswordsAndPathsWithUriCharactersRoundTrip)
{
    // Path and password travel in an SQLite URI, where '#' ends the part that is read, '?' starts
    // the parameters, '&' parts them and '%' starts an escape. Passed on raw, "%23" would turn
    // into "#", and "x&sfs_size=0" would become the password "x" with a size of 0.
    const QStringList passwords = {
        QStringLiteral("#"),         QStringLiteral("ab&cd"),          QStringLiteral("100%"),
        QStringLiteral("%23"),       QStringLiteral("what?"),          QStringLiteral("k=v"),
        QStringLiteral("p#&%?=x"),   QStringLiteral("x&sfs_size=0"),   QStringLiteral("x&sfs_newpass=y"),
        QStringLiteral("sp ace+"),   QString::fromUtf8("p\xc3\xa4ss\xe2\x82\xac"),
    };
    // The directory must exist first, because SQLite creates a file but not the directories above
    // it.
    QDir().mkpath(pathInProfile(QStringLiteral("a#b?c&d=e%f")));
    int index = 0;
    for (const QString& password : passwords) {
        // arg replaces a '%' with a number after it, so "%f" stays as it is. The files run from
        // c0.bin to c10.bin for the 11 passwords, and "ab&cd", at index 1, gets the c1.bin that is
        // opened again below.
        const QString path = pathInProfile(QStringLiteral("a#b?c&d=e%f/c%1.bin").arg(index++));
        auto creator = makeContainer(path);
        ASSERT_EQ(create(*creator, path, password), ContainerCreationResult::Ok) << password.toStdString();
        creator->closeDB();
        // "&sfs_size=0" inside a password must not have become a parameter.
        EXPECT_EQ(QFileInfo(path).size(), static_cast<qint64>(kInitialSize)) << password.toStdString();

        auto container = makeContainer(path);
        // A password cut short at a special character would let this one in: if '&' ended it,
        // "ab&cd" and "ab&cdx" would both come out as "ab".
        EXPECT_EQ(open(*container, path, password + QStringLiteral("x")), OpenContainerResult::WrongPass)
            << password.toStdString();
        EXPECT_EQ(open(*container, path, password), OpenContainerResult::Ok) << password.toStdString();
    }
    // Only the whole password opens: "&cd" is not a parameter of its own.
    auto container = makeContainer(pathInProfile(QStringLiteral("a#b?c&d=e%f/c1.bin")));
    EXPECT_EQ(open(*container, pathInProfile(QStringLiteral("a#b?c&d=e%f/c1.bin")), QStringLiteral("ab")),
              OpenContainerResult::WrongPass);
    // A path cut at '#' or '?' would have put its file elsewhere, and a side file left behind
    // would raise the count: 11 passwords must leave 11 files.
    EXPECT_EQ(QDir(pathInProfile(QStringLiteral("a#b?c&d=e%f"))).entryList(QDir::Files).size(), passwords.size());
}

TEST_F(ContainerTest, PasswordCheckBeforeAnyOpenReadsTheFileOnly)
{
    makeOpenContainer(QStringLiteral("right"))->closeDB();
    const QByteArray before = fileDigest(containerPath());

    auto container = makeContainer();
    // This object has opened nothing, so it has no password to compare with and must try the given
    // one on the file.
    EXPECT_TRUE(container->isContainerPasswordValid(containerPath(), QStringLiteral("right")));
    EXPECT_FALSE(container->isContainerPasswordValid(containerPath(), QStringLiteral("wrong")));
    EXPECT_FALSE(container->isContainerPasswordValid(containerPath(), QString()));
    EXPECT_FALSE(container->isContainerPasswordValid(pathInProfile(QStringLiteral("missing.bin")),
                                                     QStringLiteral("right")));
    EXPECT_FALSE(container->isOpen());
    EXPECT_EQ(fileDigest(containerPath()), before);
    EXPECT_FALSE(QFileInfo::exists(pathInProfile(QStringLiteral("missing.bin"))));

    // A file too short to hold a key header.
    QFile shortFile(pathInProfile(QStringLiteral("short.bin")));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write(QByteArray(300, 'x'));
    // QFile buffers what is written, so closing it hands over the 300 bytes before the check reads
    // them.
    shortFile.close();
    EXPECT_FALSE(container->isContainerPasswordValid(shortFile.fileName(), QStringLiteral("right")));
}

TEST_F(ContainerTest, PasswordCheckAfterAnOpenComparesWithTheKnownPassword)
{
    auto container = makeOpenContainer(QStringLiteral("right"));
    // No file of this name is made here: the answer is yes because the password matches the known
    // one, whatever the path.
    EXPECT_TRUE(container->isContainerPasswordValid(pathInProfile(QStringLiteral("elsewhere.bin")),
                                                    QStringLiteral("right")));
    EXPECT_FALSE(container->isContainerPasswordValid(containerPath(), QStringLiteral("wrong")));
}

TEST_F(ContainerTest, ChangingThePasswordOfAnOpenContainerRekeysIt)
{
    auto container = makeOpenContainer(QStringLiteral("old#1"));
    // Two refusals come first, for a wrong old password and for an empty new one. The change from
    // "old#1" then succeeds, which shows that neither had altered the key.
    EXPECT_FALSE(container->changeContainerPassword(containerPath(), QStringLiteral("not it"), QStringLiteral("new")));
    EXPECT_TRUE(container->isContainerPasswordValid(containerPath(), QStringLiteral("old#1")));
    EXPECT_FALSE(container->changeContainerPassword(containerPath(), QStringLiteral("old#1"), QString()));

    ASSERT_TRUE(container->changeContainerPassword(containerPath(), QStringLiteral("old#1"), QStringLiteral("new&2")));
    EXPECT_TRUE(container->isOpen());
    EXPECT_TRUE(container->isContainerPasswordValid(containerPath(), QStringLiteral("new&2")));
    container->closeDB();

    // A second object knows neither password, so its results show what the file itself accepts.
    auto other = makeContainer();
    EXPECT_EQ(open(*other, containerPath(), QStringLiteral("old#1")), OpenContainerResult::WrongPass);
    EXPECT_EQ(open(*other, containerPath(), QStringLiteral("new&2")), OpenContainerResult::Ok);
}

TEST_F(ContainerTest, ChangingThePasswordOfAClosedContainerNeedsTheFile)
{
    makeOpenContainer(QStringLiteral("old"))->closeDB();

    auto container = makeContainer();
    const QString missing = pathInProfile(QStringLiteral("missing.bin"));
    // With no container open, the change works on the file at the given path, and a missing one
    // has to fail without being created.
    EXPECT_FALSE(container->changeContainerPassword(missing, QStringLiteral("old"), QStringLiteral("new")));
    EXPECT_FALSE(QFileInfo::exists(missing));

    EXPECT_TRUE(container->changeContainerPassword(containerPath(), QStringLiteral("old"), QStringLiteral("new")));
    EXPECT_FALSE(container->isOpen());
    EXPECT_TRUE(container->isContainerPasswordValid(containerPath(), QStringLiteral("new")));
    EXPECT_EQ(open(*container, containerPath(), QStringLiteral("new")), OpenContainerResult::Ok);
}

TEST_F(ContainerTest, AHandleCopyTakenBeforeTheOpenFollowsTheContainer)
{
    makeOpenContainer(QStringLiteral("secret"))->closeDB();
    auto container = makeContainer();
    // Copies of a QSqlDatabase share one connection. This one follows the open and the close only
    // because the container opens the connection it already has; a new one made by open would
    // leave the copy closed.
    const QSqlDatabase storageHandle = container->database();
    EXPECT_FALSE(storageHandle.isOpen());

    ASSERT_EQ(open(*container, containerPath(), QStringLiteral("secret")), OpenContainerResult::Ok);
    EXPECT_TRUE(storageHandle.isOpen());
    EXPECT_EQ(rows(storageHandle, QStringLiteral("select count(*) from Dirs")), QStringList{"2"});
    container->closeDB();
    EXPECT_FALSE(storageHandle.isOpen());
}

TEST_F(ContainerTest, AContainerOnItsOwnThreadCreatesAndSignalsThere)
{
    auto thread = std::make_shared<QThread>();
    // The thread must run before the container is made; the last test shows that there is no
    // connection otherwise.
    thread->start();
    {
        auto container = std::make_shared<CryptoContainer>(thread, nullptr, containerPath());
        ASSERT_TRUE(container->database().isValid());
        QThread* signalled = nullptr;
        int result = -1;
        // A direct connection runs the lambda on the thread that emits, so currentThread tells
        // where the signal came from. A queued one would run it on the container's thread whoever
        // emitted, and prove nothing.
        QObject::connect(container.get(), &CryptoContainer::callbackCreateContainerResult, container.get(),
                         [&](ContainerCreationResult value) {
                             signalled = QThread::currentThread();
                             result = static_cast<int>(value);
                         },
                         Qt::DirectConnection);
        // The slot is looked up by name and argument types at run time: after a renamed slot or a
        // changed type this still compiles, but the call does not happen and result stays at -1.
        QMetaObject::invokeMethod(container.get(), "createContainer", Qt::QueuedConnection,
                                  Q_ARG(QString, containerPath()), Q_ARG(QString, QStringLiteral("secret")),
                                  Q_ARG(qulonglong, kInitialSize));
        // This call is queued behind createContainer on the same thread and waits for its own end,
        // so creation is over when it returns and the two variables can be read here.
        invokeBlockingQueued(container.get(), [&] { container->closeDB(); });
        EXPECT_EQ(result, static_cast<int>(ContainerCreationResult::Ok));
        EXPECT_EQ(signalled, thread.get());
        EXPECT_FALSE(container->isOpen());
    }
    // The block above has already released its container pointer while the thread was running;
    // only then is the thread stopped and waited for.
    thread->quit();
    thread->wait();
}

TEST_F(ContainerTest, AContainerWhoseThreadIsNotRunningHasNoConnection)
{
    auto thread = std::make_shared<QThread>();
    auto container = std::make_shared<CryptoContainer>(thread, nullptr, containerPath());
    EXPECT_FALSE(container->database().isValid());
    EXPECT_EQ(create(*container, containerPath(), QStringLiteral("secret")), ContainerCreationResult::UnknownError);
    EXPECT_FALSE(container->isOpen());
}
