/*
 * Exercises the container's file system by path: directories, hard links, moves, removals,
 * listings, attributes and the registry of open files. The fixture gives each test a new open
 * container and a handle on its database, so a test acts through the container's own calls and
 * then compares the rows, the file contents and the emitted signals. Refused operations matter as
 * much as successful ones: a refusal is checked by its false result and often by rows or contents
 * that stayed the same. Paths run through the tests in several spellings, because case, doubled
 * slashes and dot segments must lead to the same entry.
 */
#include "containertestsupport.h"

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/storages/abstractlocalstorage.h"

#include <QSignalSpy>
#include <QSqlQuery>

using namespace CoreApi;

namespace {

// Drops the order, for listings whose order within a group is not part of what a test promises.
QSet<QString> asSet(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }

// Marks a directory with a trailing slash, so one list can check both name and kind: a directory c
// becomes "c/", a file b stays "b".
QStringList names(const QList<FileInfo>& infos)
{
    QStringList result;
    for (const FileInfo& info : infos)
        result << (info.isDir ? info.name + QLatin1Char('/') : info.name);
    return result;
}

// The rows come back sorted without regard to case, which the expected lists must follow: "/b/Up"
// stands after "/b/c/a/z", though by character code U (85) would come before c (99).
const QString kDirRows = QStringLiteral("select path from Dirs order by path");

}  // namespace

class ContainerFileSystemTest : public ContainerTest
{
protected:
    // Runs before each test, so no test sees entries left behind by another and the row counts can
    // be exact.
    void SetUp() override
    {
        container = makeOpenContainer();
        db = container->database();
    }

    // The table name is put into the text because SQL cannot bind an identifier. With no row at
    // all, value(0) yields an empty string, which reads as 0.
    int count(const char* table) const
    {
        return rows(db, QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).value(0).toInt();
    }

    std::shared_ptr<CryptoContainer> container;
    // A handle on the container's own connection, not a second one, so a query sees what the
    // container has written even before a commit.
    QSqlDatabase db;
};

// A container is born with the directory /.chats, which the tests below must count in when they
// compare directory rows. Its leading dot keeps it out of a plain listing.
TEST_F(ContainerFileSystemTest, AFreshContainerListsTheRootAsEmptyUnlessHiddenEntriesAreShown)
{
    EXPECT_TRUE(container->getFileInfos(QStringLiteral("/")).isEmpty());
    const QList<FileInfo> hidden = container->getFileInfos(QStringLiteral("/"), true);
    ASSERT_EQ(hidden.size(), 1);
    EXPECT_EQ(hidden.first().name, QStringLiteral(".chats"));
    EXPECT_TRUE(hidden.first().isDir);
    EXPECT_EQ(hidden.first().refCount, 1);
    EXPECT_EQ(hidden.first().fileSize, 0);
    EXPECT_TRUE(hidden.first().dateTimeCreate.isValid());
    // A missing directory lists as empty, just as an existing empty one does, so the listing
    // cannot tell the two apart.
    EXPECT_TRUE(container->getFileInfos(QStringLiteral("/missing"), true).isEmpty());
}

// Names and kinds are mixed on purpose: c is made before b and .e after .a, so neither creation
// order nor plain name order would give files first.
TEST_F(ContainerFileSystemTest, ListingsPutFilesBeforeDirectories)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/d")));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/d/c")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/d/b"), "b"));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/d/.a"), ".a"));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/d/.e")));

    EXPECT_EQ(names(container->getFileInfos(QStringLiteral("/d"))), QStringList({"b", "c/"}));
    const QStringList all = names(container->getFileInfos(QStringLiteral("/d"), true));
    // Must hold before the list is split: the iterators begin() + 2 below are only meaningful with
    // four entries.
    ASSERT_EQ(all.size(), 4);
    // The first two must be the files and the last two the directories; sets are compared because
    // the order inside each half is left open.
    EXPECT_EQ(QSet<QString>(all.begin(), all.begin() + 2), QSet<QString>({"b", ".a"}));
    EXPECT_EQ(QSet<QString>(all.begin() + 2, all.end()), QSet<QString>({"c/", ".e/"}));
    // The newer listing has files only, hidden ones included, with their attributes.
    EXPECT_EQ(asSet(names(container->getFileInfosV2(QStringLiteral("/d")))),
              QSet<QString>({"b", ".a"}));
}

TEST_F(ContainerFileSystemTest, DirectoriesAreCreatedOneLevelAtATime)
{
    QSignalSpy added(container.get(), &CryptoContainer::callbackDirectoryAdded);
    const QStringList before = rows(db, kDirRows);
    // The parent /a does not exist yet, and createDirectory does not make it. The refusal must
    // leave neither a row nor a signal.
    EXPECT_FALSE(container->createDirectory(QStringLiteral("/a/b")));
    EXPECT_EQ(rows(db, kDirRows), before);
    EXPECT_TRUE(added.isEmpty());

    EXPECT_TRUE(container->createDirectory(QStringLiteral("/a")));
    EXPECT_FALSE(container->createDirectory(QStringLiteral("/a")));
    // /A is the same directory as /a, so it counts as a duplicate.
    EXPECT_FALSE(container->createDirectory(QStringLiteral("/A")));
    EXPECT_TRUE(container->createDirectory(QStringLiteral("/a//b/")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/x"), "x"));
    // A file already holds this name, and files and directories share one set of names within a
    // directory.
    EXPECT_FALSE(container->createDirectory(QStringLiteral("/a/x")));
    // The doubled and trailing slashes of "/a//b/" are gone from the stored path.
    EXPECT_EQ(rows(db, kDirRows), QStringList({"/", "/.chats", "/a", "/a/b"}));
    // Only the two successful calls, /a and /a/b, were announced; the refused ones stayed silent.
    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(added.at(1).at(0).toString(), QStringLiteral("/a"));
    // The signal passes on the path as the caller spelled it, while the parent argument and the
    // stored row are cleaned. A receiver that compares paths has to allow for this.
    EXPECT_EQ(added.at(1).at(1).toString(), QStringLiteral("/a//b/"));

    // Unlike createDirectory, makePath makes the missing levels /p and /p/q on the way.
    EXPECT_TRUE(container->makePath(QStringLiteral("/p/q/r")));
    EXPECT_TRUE(container->pathExist(QStringLiteral("/P/Q/R")));
    // /a/x is a file, so no directory can be made below it.
    EXPECT_FALSE(container->makePath(QStringLiteral("/a/x/y")));
}

// Tries three ways to bring in a second spelling of a taken name: a link, a move and a direct
// insert.
TEST_F(ContainerFileSystemTest, NamesDifferingOnlyInCaseCannotCoexist)
{
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/Report.txt"), "report"));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/other.txt"), "other"));
    EXPECT_FALSE(container->makeHardLink(QStringLiteral("/other.txt"), QStringLiteral("/report.txt")));
    EXPECT_FALSE(container->moveFile(QStringLiteral("/other.txt"), QStringLiteral("/REPORT.TXT")));

    CryptoContainer::FileEntry entry;
    ASSERT_TRUE(container->fileExistInternal(QStringLiteral("/other.txt"), entry));
    // The entry comes from a real file and gets only a new name. Inserting it directly shows that
    // the clash is refused even without going through the public link and move calls.
    entry.fileName = QStringLiteral("report.txt");
    EXPECT_FALSE(container->insertFileInternal(entry));
    // Case is ignored in this order too: "other.txt" precedes "Report.txt", though R (82) has a
    // lower code than o (111).
    EXPECT_EQ(rows(db, QStringLiteral("select fileName from Files order by fileName")),
              QStringList({"other.txt", "Report.txt"}));
    EXPECT_EQ(readFile(*container, QStringLiteral("/report.TXT")), QByteArray("report"));
}

// Content, attributes and thumbnail belong to the file behind the names, not to the name they were
// set through. They must outlive the first name and go with the last one.
TEST_F(ContainerFileSystemTest, AHardLinkSurvivesItsSourceAndTheLastNameTakesEverythingAlong)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/a")));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/b")));
    const QByteArray content = patternBytes(200000);
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/f"), content));
    ASSERT_TRUE(container->setExtAttributes(QStringLiteral("/a/f"), QStringLiteral("sourceID"), QStringLiteral("42")));
    ASSERT_TRUE(container->setThumbnail(QStringLiteral("/a/f"), "thumb"));

    // Created after the write, so that it counts the link alone.
    QSignalSpy added(container.get(), &CryptoContainer::callbackFileAdded);
    ASSERT_TRUE(container->makeHardLink(QStringLiteral("/a/f"), QStringLiteral("/b/g")));
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.first().at(0).toString(), QStringLiteral("/b"));
    EXPECT_EQ(added.first().at(1).toString(), QStringLiteral("g"));
    // Both names now lead to one file, so its count is 2; it falls back to 1 when /a/f goes.
    EXPECT_EQ(container->getFileInfo(QStringLiteral("/b/g")).refCount, 2);
    // Refused because the target is an existing directory: it is not taken as a place to link
    // into. The next call fails because its parent directory does not exist.
    EXPECT_FALSE(container->makeHardLink(QStringLiteral("/a/f"), QStringLiteral("/b")));
    EXPECT_FALSE(container->makeHardLink(QStringLiteral("/a/f"), QStringLiteral("/nowhere/g")));

    QSignalSpy removed(container.get(), &CryptoContainer::callbackFileRemoved);
    ASSERT_TRUE(container->removeFile(QStringLiteral("/a/f")));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(0).toString(), QStringLiteral("/a"));
    // After removeFile the second argument is the full path, while the signal sent by moveFile
    // carries the bare file name. Receivers must be ready for both forms.
    EXPECT_EQ(removed.first().at(1).toString(), QStringLiteral("/a/f"));
    EXPECT_FALSE(container->fileExist(QStringLiteral("/a/f")));
    EXPECT_EQ(readFile(*container, QStringLiteral("/b/g")), content);
    const FileInfo link = container->getFileInfo(QStringLiteral("/b/g"));
    EXPECT_EQ(link.refCount, 1);
    // The value set as "sourceID" through /a/f comes back as the initiator of /b/g, here converted
    // from the text "42" to a number.
    EXPECT_EQ(link.initiator, 42);
    EXPECT_TRUE(link.hasThumbnail);
    EXPECT_EQ(container->getThumbnail(QStringLiteral("/b/g")), QByteArray("thumb"));

    ASSERT_TRUE(container->removeFile(QStringLiteral("/b/g")));
    // Removing the last name must leave no rows behind in any of these tables; a leftover in
    // fileChains would be content that no name reaches.
    for (const char* table : {"Files", "iNodes", "fileChains", "xAttr"})
        EXPECT_EQ(count(table), 0) << table;
    EXPECT_FALSE(container->removeFile(QStringLiteral("/b/g")));
}

// A file is announced as added while it is still being written and as changed once its writer
// closes it. Between the two its size reads -1, which marks it as incomplete.
TEST_F(ContainerFileSystemTest, AWrittenFileIsAnnouncedAsChangedWhenItsWriterClosesIt)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/a")));
    QSignalSpy added(container.get(), &CryptoContainer::callbackFileAdded);
    QSignalSpy changed(container.get(), &CryptoContainer::callbackFileChanged);
    auto file = container->openFile(QStringLiteral("/a/f"));
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write(patternBytes(70000)), FileOpStatus::Ok);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(container->getFileInfo(QStringLiteral("/a/f")).fileSize, -1);

    // When it is announced, the file has its size.
    qint64 sizeAtSignal = 0;
    // The slot runs inside close(), so it sees the state a real receiver would see at that moment.
    // Reading the size only after close() could not show whether the signal came too early.
    QObject::connect(container.get(), &CryptoContainer::callbackFileChanged, container.get(),
                     [&] { sizeAtSignal = container->getFileInfo(QStringLiteral("/a/f")).fileSize; });
    ASSERT_EQ(file->close(), FileOpStatus::Ok);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first(), (QVariantList{QStringLiteral("/a"), QStringLiteral("f")}));
    EXPECT_EQ(sizeAtSignal, 70000);

    // A reader changes nothing.
    EXPECT_EQ(readFile(*container, QStringLiteral("/a/f")), patternBytes(70000));
    EXPECT_EQ(changed.count(), 1);
}

// The names are picked to catch a sloppy prefix match. "/a/c/a" and "/x/a/y" hold "/a" again
// further in, "/ab" merely begins with it, and "_" in "/a_" is a wildcard in an SQL LIKE pattern
// that would also match "/ab".
TEST_F(ContainerFileSystemTest, MovingADirectoryRewritesExactlyItsPrefix)
{
    for (const char* path : {"/a", "/a/c", "/a/c/a", "/a/c/a/z", "/x", "/x/a", "/x/a/y", "/a_", "/a_/k", "/ab",
                             "/ab/k"})
        ASSERT_TRUE(container->createDirectory(QLatin1String(path))) << path;
    // Made through the other case of /a, it is still a child of that directory and has to move
    // along, ending as "/b/Up".
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/A/Up")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/c/f"), "moved"));

    QSignalSpy changed(container.get(), &CryptoContainer::callbackFileSystemChanged);
    ASSERT_TRUE(container->moveDirectory(QStringLiteral("/a"), QStringLiteral("/b")));
    ASSERT_TRUE(container->moveDirectory(QStringLiteral("/a_"), QStringLiteral("/m")));
    // Only the leading part changes: "/a/c/a/z" becomes "/b/c/a/z", not "/b/c/b/z". "/ab/k" and
    // "/x/a/y" stay as they were, and "/a_/k" becomes "/m/k".
    EXPECT_EQ(rows(db, kDirRows), QStringList({"/", "/.chats", "/ab", "/ab/k", "/b", "/b/c", "/b/c/a", "/b/c/a/z",
                                               "/b/Up", "/m", "/m/k", "/x", "/x/a", "/x/a/y"}));
    EXPECT_EQ(readFile(*container, QStringLiteral("/b/c/f")), QByteArray("moved"));
    EXPECT_FALSE(container->fileExist(QStringLiteral("/a/c/f")));
    // Two moves give four signals; the first names "/", the parent of both the old and the new
    // place.
    ASSERT_EQ(changed.count(), 4);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("/"));

    const QList<FileInfo> children = container->getFileInfos(QStringLiteral("/b"));
    // Only direct children are listed: "/b/c/a" and "/b/c/a/z" do not appear.
    EXPECT_EQ(asSet(names(children)), QSet<QString>({"c/", "Up/"}));
}

TEST_F(ContainerFileSystemTest, MovingADirectoryIntoItsOwnSubtreeIsRefused)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/a")));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/a/b")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/b/f"), "f"));
    const QStringList before = rows(db, kDirRows);

    // The check must compare cleaned paths without regard to case: "/A/B/c" and "/a/./b//c" both
    // mean /a/b/c, which lies below /a. Such a move would cut the subtree off from the root.
    for (const char* target : {"/a/b", "/a/b/c", "/A/B/c", "/a/./b//c"})
        EXPECT_FALSE(container->moveDirectory(QStringLiteral("/a"), QLatin1String(target))) << target;
    // The root cannot be moved. The calls after it fail because the target is a file, an existing
    // directory, or a path whose parent is missing.
    EXPECT_FALSE(container->moveDirectory(QStringLiteral("/"), QStringLiteral("/z")));
    EXPECT_FALSE(container->moveDirectory(QStringLiteral("/a"), QStringLiteral("/a/b/f")));
    EXPECT_FALSE(container->moveDirectory(QStringLiteral("/a"), QStringLiteral("/.chats")));
    EXPECT_FALSE(container->moveDirectory(QStringLiteral("/a"), QStringLiteral("/none/z")));
    EXPECT_EQ(rows(db, kDirRows), before);
    EXPECT_EQ(readFile(*container, QStringLiteral("/a/b/f")), QByteArray("f"));
}

// An open file is known to the container by its path, so neither the file nor a directory above it
// may change its name until it is closed.
TEST_F(ContainerFileSystemTest, MovingADirectoryWithAnOpenFileBelowIsRefused)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/a")));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/a/c")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/c/f"), "f"));
    auto reader = container->openFile(QStringLiteral("/a/c/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    // The other case of /a is used to show that the open file below is found whatever the
    // spelling; the same call succeeds after the close.
    EXPECT_FALSE(container->moveDirectory(QStringLiteral("/A"), QStringLiteral("/b")));
    EXPECT_FALSE(container->moveFile(QStringLiteral("/a/c/f"), QStringLiteral("/a/g")));
    reader->close();
    EXPECT_TRUE(container->moveDirectory(QStringLiteral("/A"), QStringLiteral("/b")));
}

TEST_F(ContainerFileSystemTest, MovingAFileRenamesOrRehomesItsName)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/a")));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/b")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/f"), "first"));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/b/g"), "second"));

    // A move never replaces an existing file: both contents must still be in place afterwards.
    EXPECT_FALSE(container->moveFile(QStringLiteral("/a/f"), QStringLiteral("/b/g")));
    EXPECT_EQ(readFile(*container, QStringLiteral("/a/f")), QByteArray("first"));
    EXPECT_EQ(readFile(*container, QStringLiteral("/b/g")), QByteArray("second"));
    // A directory as target is refused rather than taken to mean "/b/f"; the caller has to give
    // the full new name.
    EXPECT_FALSE(container->moveFile(QStringLiteral("/a/f"), QStringLiteral("/b")));
    EXPECT_FALSE(container->moveFile(QStringLiteral("/a/missing"), QStringLiteral("/b/h")));

    QSignalSpy removed(container.get(), &CryptoContainer::callbackFileRemoved);
    ASSERT_TRUE(container->moveFile(QStringLiteral("/a/f"), QStringLiteral("/b/h")));
    EXPECT_EQ(readFile(*container, QStringLiteral("/b/h")), QByteArray("first"));
    EXPECT_FALSE(container->fileExist(QStringLiteral("/a/f")));
    ASSERT_EQ(removed.count(), 1);
    // To those watching the old directory a move looks like a removal, here with the directory and
    // the bare name.
    EXPECT_EQ(removed.first(), QVariantList({QVariant(QStringLiteral("/a")), QVariant(QStringLiteral("f"))}));
}

// Directory and name change in one move, while /y already has a file under the old name. Changing
// the directory first and the name afterwards would pass through a second "/y/f" and clash with
// the file there.
TEST_F(ContainerFileSystemTest, MovingAFileToANewNameBesideItsOldNameInTheTargetDirectory)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/x")));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/y")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/x/f"), "moving"));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/y/f"), "staying"));
    // Joins each name to its directory, giving rows such as "/y|g", so that a file in the wrong
    // directory shows up.
    const QString fileRows = QStringLiteral("select d.path || '|' || f.fileName from Files f join Dirs d on d.id = "
                                            "f.dirsId order by 1");
    const QStringList before = rows(db, fileRows);

    // Here the clash is real, since the final name is taken, and the move must leave both rows
    // alone.
    EXPECT_FALSE(container->moveFile(QStringLiteral("/x/f"), QStringLiteral("/y/f")));
    EXPECT_EQ(rows(db, fileRows), before);
    EXPECT_EQ(readFile(*container, QStringLiteral("/x/f")), QByteArray("moving"));

    ASSERT_TRUE(container->moveFile(QStringLiteral("/x/f"), QStringLiteral("/y/g")));
    EXPECT_EQ(rows(db, fileRows), QStringList({"/y|f", "/y|g"}));
    EXPECT_EQ(readFile(*container, QStringLiteral("/y/g")), QByteArray("moving"));
    EXPECT_EQ(readFile(*container, QStringLiteral("/y/f")), QByteArray("staying"));
}

TEST_F(ContainerFileSystemTest, AFileWrittenUnderAnySpellingOfItsPathLandsInTheDirectoryItNames)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/d")));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/e")));
    struct Case
    {
        const char* path;
        const char* directory;
        const char* name;
    };
    // Each case gives the spelling written to, then the directory and name it must end up as.
    // "/d/..dots" only begins with dots and is an ordinary name; /new is not made beforehand, so
    // the write has to create it.
    const Case cases[] = {
        {"/d/plain.bin", "/d", "plain.bin"},   {"//d//doubled.bin", "/d", "doubled.bin"},
        {"/d/./dotted.bin", "/d", "dotted.bin"}, {"/e/../d/up.bin", "/d", "up.bin"},
        {"/d/..dots", "/d", "..dots"},          {"/top.bin", "/", "top.bin"},
        {"/d/", "/", "d"},                      {"/new/made.bin", "/new", "made.bin"},
        // Only a name character here, a separator on Windows.
        {"/d\\back.bin", "/", "d\\back.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new spy for each case, so the expected count is 1 each time and not a running total.
        QSignalSpy added(container.get(), &CryptoContainer::callbackFileAdded);
        // The name doubles as the content, so reading the wrong file would show at once.
        const bool written = writeFile(*container, QLatin1String(c.path), c.name);
        // "/d/" cleans to "/d", which already exists as a directory, so its expected directory and
        // name are not used.
        if (QLatin1String(c.path) == QLatin1String("/d/")) {
            // The directory itself is no file to write.
            EXPECT_FALSE(written);
            EXPECT_EQ(added.count(), 0);
            continue;
        }
        ASSERT_TRUE(written);
        ASSERT_EQ(added.count(), 1);
        EXPECT_EQ(added.first(), QVariantList({QLatin1String(c.directory), QLatin1String(c.name)}));
        // Joins directory and name with one slash: "/d" and "plain.bin" need one added, while "/"
        // already ends in it and gives "/top.bin".
        const QString clean = QLatin1String(c.directory) + (QLatin1String(c.directory) == QLatin1String("/")
                                                                ? QString()
                                                                : QStringLiteral("/"))
                              + QLatin1String(c.name);
        EXPECT_EQ(readFile(*container, clean), QByteArray(c.name));
        // Read and found again under the spelling it was written with.
        EXPECT_EQ(readFile(*container, QLatin1String(c.path)), QByteArray(c.name));
        EXPECT_TRUE(container->fileExist(QLatin1String(c.path)));
        EXPECT_EQ(container->getFileSize(QLatin1String(c.path)).value, qint64(qstrlen(c.name)));
        // Searches by name in all directories, so a second or misplaced copy would add a row. For
        // "plain.bin", nine characters long, the one expected row is "/d|9".
        EXPECT_EQ(rows(db, QStringLiteral("select d.path || '|' || f.fileSize from Files f join Dirs d on d.id = "
                                          "f.dirsId where f.fileName = '%1'")
                               .arg(QLatin1String(c.name))),
                  QStringList(QLatin1String(c.directory) + QLatin1Char('|') + QString::number(qstrlen(c.name))));
    }
}

TEST_F(ContainerFileSystemTest, AnOpenFileCannotBeRemovedUnderAnySpellingOfItsPath)
{
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/a")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/f"), "content"));
    auto reader = container->openFile(QStringLiteral("/a/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    // Dot segments are resolved from the text alone: /b and /a/g do not exist, yet "/b/../a/f" and
    // "/a/g/../f" still name the open file. A spelling missed here would let an open file be
    // deleted under its reader.
    for (const char* path : {"/a/f", "/A/F", "/a//f", "/a/./f", "/b/../a/f", "/a/f/", "/a/f/.", "//a/f", "/a/g/../f"})
        EXPECT_FALSE(container->removeFile(QLatin1String(path))) << path;
    // Removing the whole directory must not be a way around the check on the open file.
    EXPECT_FALSE(container->removeDirectory(QStringLiteral("/a"), true));
    EXPECT_TRUE(container->fileExist(QStringLiteral("/a/f")));
    reader->close();
    EXPECT_TRUE(container->removeFile(QStringLiteral("/A//F")));

    auto writer = container->openFile(QStringLiteral("/a/w"));
    ASSERT_EQ(writer->open(FileOpenMode::Write), FileOpStatus::Ok);
    EXPECT_TRUE(container->isFileOpenedForWrite(QStringLiteral("/A/W")));
    EXPECT_FALSE(container->removeFile(QStringLiteral("/a/W")));
    // The name exists from the moment of opening for writing, with the size -1 of an incomplete
    // file.
    EXPECT_EQ(container->getFileSize(QStringLiteral("/a/w")).value, -1);
    writer->close();
    EXPECT_FALSE(container->isFileOpenedForWrite(QStringLiteral("/a/w")));
    EXPECT_TRUE(container->removeFile(QStringLiteral("/a/w")));
}

namespace {

// A storage on the container's connection, for the group commits of its writes.
class GroupedStorage : public AbstractLocalStorage
{
public:
    explicit GroupedStorage(QSqlDatabase db) : AbstractLocalStorage(std::move(db), QStringLiteral("GroupedStorage")) {}

protected:
    // The only version is 1, so there is no older layout to convert.
    bool migrate(int) override { return true; }
    int version() const override { return 1; }
    QStringList createTablesQueries() const override
    {
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS grouped(v TEXT)")};
    }
};

}  // namespace

// A removal the container refuses because the file is open changes nothing,
// so it leaves the group commit in flight alone: a removal tried again while
// the file stays open must not cut every group short.
TEST_F(ContainerFileSystemTest, ARefusedRemovalOfAnOpenFileLeavesTheGroupInFlightOpen)
{
    // Shares the container's connection, so its pending group and the container's removals work in
    // the same transaction state.
    GroupedStorage storage(db);
    ASSERT_TRUE(storage.initialize());
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), "content"));
    auto reader = container->openFile(QStringLiteral("/f"));
    ASSERT_EQ(reader->open(FileOpenMode::Read), FileOpStatus::Ok);
    // Both files are opened before the group begins, so nothing but the refused removals runs
    // between the end of the group call and the check.
    auto writer = container->openFile(QStringLiteral("/w"));
    ASSERT_EQ(writer->open(FileOpenMode::Write), FileOpStatus::Ok);

    ASSERT_TRUE(storage.beginGroupCall());
    storage.execStatement(QStringLiteral("INSERT INTO grouped(v) VALUES('a')"));
    bool told = false;
    // The callback fires at the commit, which makes the flag a probe: as long as it is false, the
    // group is still pending. Ending the group call does not commit yet.
    storage.afterCommit([&told] { told = true; });
    storage.endGroupCall();

    // Covers a reader, the same file in another case, and a writer.
    for (const char* path : {"/f", "/F", "/w"})
        EXPECT_FALSE(container->removeFile(QLatin1String(path))) << path;
    EXPECT_FALSE(told) << "the group was committed by a removal that did nothing";
    EXPECT_TRUE(container->fileExist(QStringLiteral("/f")));

    // Once closed, the removal goes through (ending the group first).
    reader->close();
    EXPECT_TRUE(container->removeFile(QStringLiteral("/f")));
    // The removal has real work to do, so it first commits the pending group; the flag flips and
    // the inserted row is kept.
    EXPECT_TRUE(told);
    EXPECT_FALSE(container->fileExist(QStringLiteral("/f")));
    EXPECT_EQ(rows(db, QStringLiteral("select v from grouped")), QStringList{QStringLiteral("a")});
    writer->close();
}

// Openings are counted per cleaned path, and the path need not exist in the container: no file is
// written here.
TEST_F(ContainerFileSystemTest, TheRegistryCountsReaders)
{
    const QString path = QStringLiteral("/some/file");
    // A close without an open must be ignored. If it took the count to -1, the next open would
    // bring it to 0 and the file would look closed.
    container->markFileClosed(path);
    EXPECT_FALSE(container->isFileOpened(path));
    container->markFileOpened(path);
    // Another spelling of the same path, so the count goes to 2. The first close leaves 1, still
    // open, and the second leaves 0.
    container->markFileOpened(QStringLiteral("/Some//File"));
    container->markFileClosed(path);
    EXPECT_TRUE(container->isFileOpened(path));
    container->markFileClosed(path);
    EXPECT_FALSE(container->isFileOpened(path));
    EXPECT_FALSE(container->isFileOpenedForWrite(path));
}

TEST_F(ContainerFileSystemTest, RemovingDirectories)
{
    ASSERT_TRUE(container->makePath(QStringLiteral("/a/b/c")));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/f"), patternBytes(140000)));
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/a/b/c/g"), "g"));
    // A second name outside /a, which must keep the content alive when the tree is removed.
    ASSERT_TRUE(container->makeHardLink(QStringLiteral("/a/f"), QStringLiteral("/.chats/f")));

    // Without the recursive flag a directory that still has entries is refused.
    EXPECT_FALSE(container->removeDirectory(QStringLiteral("/a")));
    EXPECT_FALSE(container->removeDirectory(QStringLiteral("/missing"), true));
    EXPECT_TRUE(container->fileExist(QStringLiteral("/a/b/c/g")));

    ASSERT_TRUE(container->removeDirectory(QStringLiteral("/a"), true));
    EXPECT_EQ(rows(db, kDirRows), QStringList({"/", "/.chats"}));
    EXPECT_EQ(count("Files"), 1);
    // The 140000 bytes of the linked file take two rows; the rows of /a/b/c/g are gone with its
    // only name.
    EXPECT_EQ(count("fileChains"), 2);
    EXPECT_EQ(readFile(*container, QStringLiteral("/.chats/f")).size(), 140000);

    // The root can be emptied but not removed: its own row stays, while even /.chats goes.
    ASSERT_TRUE(container->removeDirectory(QStringLiteral("/"), true));
    EXPECT_EQ(rows(db, kDirRows), QStringList({"/"}));
    for (const char* table : {"Files", "iNodes", "fileChains", "xAttr"})
        EXPECT_EQ(count(table), 0) << table;
}

TEST_F(ContainerFileSystemTest, SizesTypesAttributesAndInfos)
{
    // Status 7 stands for an empty path and 1 for a file that was not found, so callers can tell a
    // bad argument from a missing file.
    EXPECT_EQ(container->getFileSize(QString()).status, 7);
    EXPECT_EQ(container->getFileSize(QStringLiteral("/missing")).status, 1);
    EXPECT_EQ(container->getFileType(QString()).status, 7);
    EXPECT_EQ(container->getExtAttributes(QStringLiteral("/missing"), QStringLiteral("a")).status, 1);
    EXPECT_FALSE(container->setExtAttributes(QStringLiteral("/missing"), QStringLiteral("a"), QStringLiteral("b")));

    auto file = container->openFile(QStringLiteral("/photo.jpg"));
    file->setFileType(QStringLiteral("image/jpeg"));
    // Larger than a 32-bit integer can hold (4294967295 at most), so it would come back changed if
    // any step on the way to the initiator were narrower than 64 bits.
    file->setSourceId(1234567890123);
    ASSERT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(file->write("jpeg bytes"), FileOpStatus::Ok);
    const FileInt64Result writing = container->getFileSize(QStringLiteral("/photo.jpg"));
    // An incomplete file is not an error: the status is 0 and only the value -1 tells that the
    // size is not settled.
    EXPECT_EQ(writing.status, 0);
    EXPECT_EQ(writing.value, -1);
    file->close();

    EXPECT_EQ(container->getFileSize(QStringLiteral("/photo.jpg")).value, 10);
    EXPECT_EQ(container->getFileType(QStringLiteral("/photo.jpg")).value, QStringLiteral("image/jpeg"));
    // A missing attribute on an existing file succeeds with an empty value, unlike a missing file,
    // which gives status 1.
    const FileStringResult none = container->getExtAttributes(QStringLiteral("/photo.jpg"), QStringLiteral("other"));
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.value.isEmpty());
    ASSERT_TRUE(container->setExtAttributes(QStringLiteral("/photo.jpg"), QStringLiteral("messageID"),
                                            QStringLiteral("77")));

    const FileInfo info = container->getFileInfo(QStringLiteral("/PHOTO.JPG"));
    EXPECT_GT(info.id, 0);
    EXPECT_GT(info.iNode, 0);
    // The lookup ignores case, but the name is returned as it was stored.
    EXPECT_EQ(info.name, QStringLiteral("photo.jpg"));
    EXPECT_EQ(info.fileType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(info.fileSize, 10);
    EXPECT_EQ(info.refCount, 1);
    EXPECT_EQ(info.initiator, 1234567890123);
    EXPECT_EQ(info.messageId, 77);
    EXPECT_FALSE(info.isDir);
    EXPECT_FALSE(info.hasThumbnail);
    EXPECT_TRUE(info.dateTimeCreate.isValid());
    const QList<FileInfo> listed = container->getFileInfosV2(QStringLiteral("/"));
    // The directory /.chats also lies in the root but is left out, as this listing has files only.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().initiator, 1234567890123);
    EXPECT_EQ(listed.first().messageId, 77);

    // Opened and closed without a write or a type: the file still comes into being, with the
    // general binary type as its default.
    auto plain = container->openFile(QStringLiteral("/plain"));
    ASSERT_EQ(plain->open(FileOpenMode::Write), FileOpStatus::Ok);
    plain->close();
    EXPECT_EQ(container->getFileType(QStringLiteral("/plain")).value, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(container->getFileInfo(QStringLiteral("/.chats")).isDir, true);
    // An id of 0 is the sign that nothing was found; entries that exist have an id above 0.
    EXPECT_EQ(container->getFileInfo(QStringLiteral("/nothing")).id, 0);
}

// A closed container answers as if the entries were missing, without a crash. The content must
// still be there after it is opened again, which also shows that the refused removal did nothing.
TEST_F(ContainerFileSystemTest, OperationsOnAClosedContainerFailQuietly)
{
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/f"), "f"));
    container->closeDB();
    EXPECT_FALSE(container->fileExist(QStringLiteral("/f")));
    EXPECT_FALSE(container->createDirectory(QStringLiteral("/d")));
    EXPECT_TRUE(container->getFileInfos(QStringLiteral("/"), true).isEmpty());
    EXPECT_EQ(container->getFileSize(QStringLiteral("/f")).status, 1);
    EXPECT_FALSE(container->removeFile(QStringLiteral("/f")));
    ASSERT_EQ(reuse(*container), OpenContainerResult::Ok);
    EXPECT_EQ(readFile(*container, QStringLiteral("/f")), QByteArray("f"));
}

TEST_F(ContainerFileSystemTest, CreationTimesReadAsTheLocalTimeTheDatabaseWrote)
{
    ASSERT_TRUE(writeFile(*container, QStringLiteral("/dated"), QByteArray("x")));
    ASSERT_TRUE(container->createDirectory(QStringLiteral("/dated-dir")));
    struct DateCase
    {
        const char* stored;
        QDateTime expected;
    };
    // Covers winter and summer dates, the last second of a day and a leap day. A day that does not
    // exist (30 February) and a letter among the digits must give an invalid time, not a shifted
    // or partly read one.
    const DateCase cases[] = {
        {"2023-01-15 08:30:05", QDateTime(QDate(2023, 1, 15), QTime(8, 30, 5), Qt::LocalTime)},
        {"2023-07-01 23:59:59", QDateTime(QDate(2023, 7, 1), QTime(23, 59, 59), Qt::LocalTime)},
        {"2024-02-29 00:00:00", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::LocalTime)},
        // Not the database's own form: read as before.
        {"2024-02-29T12:00:00", QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::LocalTime)},
        {"2023-02-30 10:00:00", QDateTime()},
        {"2023-01-15 08:3x:05", QDateTime()},
    };
    for (const DateCase& date : cases) {
        SCOPED_TRACE(date.stored);
        QSqlQuery query(container->database());
        // Without a where clause the update sets every row, which does no harm here and spares
        // looking up the two entries.
        ASSERT_TRUE(query.exec(QStringLiteral("update Files set dateTimeCreate = '%1'").arg(date.stored)));
        ASSERT_TRUE(query.exec(QStringLiteral("update Dirs set dateTimeCreate = '%1'").arg(date.stored)));
        // Files and directories keep their times in separate tables, so both are read back.
        for (const QString& path : {QStringLiteral("/dated"), QStringLiteral("/dated-dir")}) {
            const QDateTime read = container->getFileInfo(path).dateTimeCreate;
            EXPECT_EQ(read, date.expected) << path.toStdString();
            EXPECT_EQ(read.isValid(), date.expected.isValid());
            if (date.expected.isValid()) {
                EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
                // Compares the clock reading as well, since two equal moments could still be shown
                // with different hours.
                EXPECT_EQ(read.toString(Qt::ISODate), date.expected.toString(Qt::ISODate));
            }
        }
    }
}
