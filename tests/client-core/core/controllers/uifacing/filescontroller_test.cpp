/*
 * Exercises the files controller against a fake file system, which records the calls that reach
 * it, and a fake forwarder. The controller works in two ways: by name, resolved against a current
 * directory, and by id, looked up in the last listing taken. Taking a listing also makes its
 * directory current, so most tests call list() first and then use ids, totals or relative names.
 * Signals from the file system update that listing and are passed on as signals carrying file ids.
 * Many checks compare the recorded calls, to prove that a request was refused early or answered
 * from the listing.
 */
#include "core/controllers/uifacing/filescontroller.h"

#include "support/fakefileforwarder.h"
#include "support/fakefilesystem.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace CoreApi;

namespace {

class FilesControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fileSystem_ = std::make_shared<FakeFileSystem>();
        forwarder_ = std::make_shared<FakeFileForwarder>();
        controller_ = std::make_unique<FilesController>(nullptr, fileSystem_, forwarder_);
        // A failing ASSERT in SetUp makes gtest skip the test body, so no test runs on a
        // controller that did not start.
        ASSERT_TRUE(controller_->initialize());
    }

    // The listing of dir with the given files (name, size, type) and the
    // calls it took cleared.
    QList<qint64> list(const QString& dir, FileListSortType sort = FileListSortType::Name, const QString& filter = {},
                       FileListSelectType select = FileListSelectType::All)
    {
        // Besides returning the ids, this call leaves the controller with dir as its current
        // directory and with the listing that later lookups by id depend on.
        const Int64ListResult result = controller_->getFilesIdsList(dir, filter, select, sort);
        EXPECT_EQ(result.status, 0);
        // With the listing's own calls dropped, a test's later check of calls() sees just what
        // came after it.
        fileSystem_->clearCalls();
        return result.list;
    }

    std::shared_ptr<FakeFileSystem> fileSystem_;
    std::shared_ptr<FakeFileForwarder> forwarder_;
    std::unique_ptr<FilesController> controller_;
};

TEST_F(FilesControllerTest, RelativeNamesResolveInsideTheCurrentDirectory)
{
    fileSystem_->addDirectory(QStringLiteral("/chats"));
    // The directory itself is normalised when set: "/chats/./" becomes "/chats".
    ASSERT_TRUE(controller_->setCurrentDirectory(QStringLiteral("/chats/./")));
    EXPECT_EQ(controller_->currentDirectory(), QStringLiteral("/chats"));
    fileSystem_->clearCalls();

    controller_->fileExist(QStringLiteral("a.jpg"));
    controller_->fileExist(QStringLiteral("/a.jpg"));
    // File names are joined on but not normalised. This one goes down one level and back up, so it
    // stays inside and is passed on with its ".." in place.
    controller_->fileExist(QStringLiteral("sub/../b.jpg"));
    // Source and target are resolved separately: the relative one gets the directory in front, the
    // absolute one goes through as written, ".." included.
    controller_->moveFile(QStringLiteral("a.jpg"), QStringLiteral("/x/../y"));
    // The size query accepts an empty name and asks for "/chats/", whereas the calls in the next
    // test's first loop refuse one.
    controller_->getFileSize(QString());
    EXPECT_EQ(fileSystem_->calls(),
              (QStringList{QStringLiteral("fileExist /chats/a.jpg"), QStringLiteral("fileExist /a.jpg"),
                           QStringLiteral("fileExist /chats/sub/../b.jpg"),
                           QStringLiteral("moveFile /chats/a.jpg /x/../y"), QStringLiteral("getFileSize /chats/")}));
}

TEST_F(FilesControllerTest, EmptyNamesAndNamesLeavingTheDirectoryNeverReachTheContainer)
{
    fileSystem_->addDirectory(QStringLiteral("/chats"));
    ASSERT_TRUE(controller_->setCurrentDirectory(QStringLiteral("/chats")));
    fileSystem_->clearCalls();

    // What counts is the depth reached along the way: "a/../../x" goes to 1, back to 0 and then to
    // -1, which is outside the directory, although it starts with a plain name.
    for (const char* name : {"", "..", "../x", "a/../../x", "./../x"}) {
        SCOPED_TRACE(name);
        const QString n = QString::fromLatin1(name);
        EXPECT_FALSE(controller_->fileExist(n));
        EXPECT_FALSE(controller_->removeFile(n));
        EXPECT_FALSE(controller_->createDirectory(n));
        EXPECT_FALSE(controller_->removeDirectory(n, true));
        EXPECT_FALSE(controller_->pathExist(n));
        // Both moves pair the bad name with a good one, so a single bad side must be enough to
        // refuse the whole call.
        EXPECT_FALSE(controller_->moveFile(n, QStringLiteral("t")));
        EXPECT_FALSE(controller_->moveFile(QStringLiteral("s"), n));
        EXPECT_FALSE(controller_->moveDirectory(n, QStringLiteral("t")));
        EXPECT_FALSE(controller_->makeHardLink(QStringLiteral("s"), n));
    }
    // The empty name is left out here because the size query takes it as the directory itself.
    // Queries that return a status report 7 for a refused name, the others a null or empty value.
    for (const char* name : {"..", "../x", "a/../../x"}) {
        SCOPED_TRACE(name);
        const QString n = QString::fromLatin1(name);
        EXPECT_EQ(controller_->openFile(n), nullptr);
        EXPECT_EQ(controller_->getFileSize(n).status, 7);
        EXPECT_EQ(controller_->getFileType(n).status, 7);
        EXPECT_TRUE(controller_->getThumbnail(n).isEmpty());
        EXPECT_FALSE(controller_->setThumbnail(n, QByteArray("t")));
    }
    // The refusals above would look the same if the container had been asked and had said no; the
    // empty call list shows it was not asked.
    EXPECT_EQ(fileSystem_->calls(), QStringList());

    // An unknown directory is not made current.
    EXPECT_FALSE(controller_->setCurrentDirectory(QStringLiteral("/none")));
    EXPECT_EQ(controller_->currentDirectory(), QStringLiteral("/chats"));
}

TEST_F(FilesControllerTest, ListingsSortDescendingAndKeepTheirTotal)
{
    fileSystem_->addDirectory(QStringLiteral("/d"));
    // The three files get distinct sizes, names, types and times, and each key puts them in an
    // order other than the order of adding, which is ten, thirty, twenty. A sort that did nothing
    // would therefore fail.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1600000000000);
    const qint64 ten = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("A.txt"), 10, QStringLiteral("b/x"),
                                            t0.addSecs(60)).id;
    const qint64 thirty = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("c.txt"), 30,
                                               QStringLiteral("B/x"), t0).id;
    const qint64 twenty = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("b.txt"), 20,
                                               QStringLiteral("a/x"), t0.addSecs(120)).id;
    // A large file in another directory: if it leaked into the listing, the total would be far
    // from 60.
    fileSystem_->addFile(QStringLiteral("/elsewhere"), QStringLiteral("z.txt"), 1000);

    const struct
    {
        qint32 sort;
        // Ids in the expected order. In the type case a comparison ignoring case would make "b/x"
        // and "B/x" equal and put both ahead of "a/x". The unknown sort 9 comes last and must give
        // the order of adding, not the order left by the case before it.
        QList<qint64> ids;
    } cases[] = {
        {2, {thirty, twenty, ten}},  // size
        {0, {thirty, twenty, ten}},  // name, lower-cased: c, b, a
        {1, {ten, twenty, thirty}},  // type by code units: "b/x" > "a/x" > "B/x"
        {3, {twenty, ten, thirty}},  // creation time, latest first
        {9, {ten, thirty, twenty}},  // no order: the container's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sort);
        EXPECT_EQ(list(QStringLiteral("/d"), static_cast<FileListSortType>(c.sort)), c.ids);
        // Directory, filter and selection match the listing just taken, so the total 10 + 30 + 20
        // comes from it. The sort order plays no part in that match.
        EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QString(), FileListSelectType::All), 60);
        EXPECT_EQ(fileSystem_->calls(), QStringList()) << "the same listing is not taken again";
    }
    EXPECT_EQ(controller_->getFileInfoById(thirty).name, QStringLiteral("c.txt"));

    // Another filter lists again.
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QStringLiteral("b"), FileListSelectType::All), 20);
    // A fresh listing costs two calls: first whether the path exists, then its files.
    EXPECT_EQ(fileSystem_->calls(), (QStringList{QStringLiteral("pathExist /d"), QStringLiteral("getFileInfosV2 /d")}));
}

TEST_F(FilesControllerTest, FilterAndSelectionKeepTheirFiles)
{
    fileSystem_->addDirectory(QStringLiteral("/d"));
    // The near misses matter most here: a voice type with a digit appended, the same type in
    // capitals, and "Image/png" with a capital letter.
    const struct
    {
        const char* name;
        const char* type;
    } files[] = {
        {"my_photo.jpg", "image/jpeg"},       {"voice.ogg", "com.zorvek.voicemessage"},
        {"voice2.ogg", "com.zorvek.voicemessage2"}, {"VOICE.OGG", "COM.ZORVEK.VOICEMESSAGE"},
        {"song.mp3", "audio/mpeg"},           {"clip.mp4", "video/mp4"},
        {"odd.png", "Image/png"},             {"notes.txt", "text/plain"},
        // A received picture's file, stored under its message's type.
        {"received.png", "com.zorvek.imagemessage"},
    };
    QHash<QString, qint64> ids;
    for (const auto& f : files) {
        // Each file has size 1, so a listing's total equals the number of files kept, which the
        // last check of the loop uses.
        ids.insert(QString::fromLatin1(f.name),
                   fileSystem_->addFile(QStringLiteral("/d"), QString::fromLatin1(f.name), 1, QString::fromLatin1(f.type)).id);
    }
    const auto idsOf = [&ids](std::initializer_list<const char*> names) {
        QSet<qint64> set;
        for (const char* name : names)
            set.insert(ids.value(QString::fromLatin1(name)));
        return set;
    };
    const QSet<qint64> every = QSet<qint64>(ids.cbegin(), ids.cend());
    const struct
    {
        // Selection 1 keeps types starting with "image/" plus the image message type, 2 the exact
        // voice message type, and 3 audio and video. The values 4, 5 and 77 narrow nothing.
        qint32 select;
        const char* filter;
        // Name filters ignore case while type checks do not. In the last case "VOICE" alone would
        // keep three files, and the selection then cuts them to one, so both conditions must hold.
        QSet<qint64> kept;
    } cases[] = {
        {0, "PHOTO", idsOf({"my_photo.jpg"})},
        {0, "", every},
        {1, "", idsOf({"my_photo.jpg", "received.png"})},
        {2, "", idsOf({"voice.ogg"})},
        {3, "", idsOf({"song.mp3", "clip.mp4"})},
        {4, "", every},
        {5, "", every},
        {77, "", every},
        {2, "VOICE", idsOf({"voice.ogg"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        SCOPED_TRACE(c.filter);
        const QList<qint64> listed = list(QStringLiteral("/d"), FileListSortType::Name, QString::fromLatin1(c.filter),
                                          static_cast<FileListSelectType>(c.select));
        // Compared as sets, since order is the subject of another test.
        EXPECT_EQ(QSet<qint64>(listed.cbegin(), listed.cend()), c.kept);
        EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QString::fromLatin1(c.filter),
                                               static_cast<FileListSelectType>(c.select)),
                  c.kept.size());
    }
}

TEST_F(FilesControllerTest, MissingPathAnswersStatusOneAndKeepsTheOldListing)
{
    fileSystem_->addDirectory(QStringLiteral("/d"));
    const qint64 id = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("a"), 5).id;
    // This listing must exist first, because the test is about what survives a failed one.
    ASSERT_EQ(list(QStringLiteral("/d")), QList<qint64>{id});

    const Int64ListResult missing = controller_->getFilesIdsList(QStringLiteral("/gone"), QString(),
                                                                 FileListSelectType::All, FileListSortType::Name);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.list.isEmpty());
    // A total of -1 marks the missing path and keeps it apart from an empty directory.
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/gone"), QString(), FileListSelectType::All), -1);
    // The failed requests replaced nothing: the directory stays current and the old id still
    // resolves.
    EXPECT_EQ(controller_->currentDirectory(), QStringLiteral("/d"));
    EXPECT_EQ(controller_->getFileInfoById(id).name, QStringLiteral("a"));
}

TEST_F(FilesControllerTest, ChangesOfTheListedDirectoryBecomeSignalsById)
{
    fileSystem_->addDirectory(QStringLiteral("/d"));
    const qint64 kept = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("photo1.jpg"), 7).id;
    // The starting point is a listing filtered by "photo" that holds one file of 7 bytes. Later
    // totals ask with the same directory and filter so that they read this listing and do not
    // replace it.
    list(QStringLiteral("/d"), FileListSortType::Name, QStringLiteral("photo"));
    QSignalSpy inserted(controller_.get(), &FilesGeneratedInterface::callbackFileWithIdInserted);
    QSignalSpy removed(controller_.get(), &FilesGeneratedInterface::callbackFileWithIdRemoved);
    QSignalSpy changed(controller_.get(), &FilesGeneratedInterface::callbackFileWithIdChanged);
    QSignalSpy listChanged(controller_.get(), &FilesGeneratedInterface::callbackFileListChanged);

    // Another directory, a name the filter drops, the directory spelt
    // differently and directory changes: nothing.
    fileSystem_->addFile(QStringLiteral("/e"), QStringLiteral("photo2.jpg"), 100);
    emit fileSystem_->callbackFileAdded(QStringLiteral("/e"), QStringLiteral("photo2.jpg"));
    // The file is real and in the listed directory, but its name lacks "photo"; its 100 bytes
    // would show in the total if it were taken in.
    fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("notes.txt"), 100);
    emit fileSystem_->callbackFileAdded(QStringLiteral("/d"), QStringLiteral("notes.txt"));
    // Directories are compared as text, so the trailing slash is enough to have the event ignored.
    emit fileSystem_->callbackFileAdded(QStringLiteral("/d/"), QStringLiteral("photo1.jpg"));
    // This name passes the filter, but no such file exists in the file system, so there is nothing
    // to insert.
    emit fileSystem_->callbackFileAdded(QStringLiteral("/d"), QStringLiteral("photo-gone.jpg"));
    emit fileSystem_->callbackDirectoryAdded(QStringLiteral("/d"), QStringLiteral("sub"));
    emit fileSystem_->callbackDirectoryRemoved(QStringLiteral("/d"), QStringLiteral("sub"));
    emit fileSystem_->callbackFileSystemChanged(QStringLiteral("/e"));
    EXPECT_EQ(inserted.count() + removed.count() + changed.count() + listChanged.count(), 0);
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QStringLiteral("photo"), FileListSelectType::All), 7);

    const qint64 added = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("photo3.jpg"), 20).id;
    // The event may carry a full path instead of a bare name; both forms lead to the same file,
    // and the total grows from 7 to 27.
    emit fileSystem_->callbackFileAdded(QStringLiteral("/d"), QStringLiteral("/d/photo3.jpg"));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][0].toLongLong(), added);
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QStringLiteral("photo"), FileListSelectType::All), 27);
    EXPECT_EQ(controller_->getFileInfoById(added).fileSize, 20);

    emit fileSystem_->callbackFileChanged(QStringLiteral("/d"), QStringLiteral("photo1.jpg"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toLongLong(), kept);
    EXPECT_TRUE(changed[0][1].toBool());

    // The removal is announced while the total still counts the file.
    qlonglong totalAtSignal = 0;
    // A spy can be read only after the event is over, so this handler asks for the total while the
    // signal is being delivered. It stays connected and overwrites the variable on later removals,
    // so the value must be checked before the next one.
    QObject::connect(controller_.get(), &FilesGeneratedInterface::callbackFileWithIdRemoved, [&](qlonglong) {
        totalAtSignal =
            controller_->getFileListSize(QStringLiteral("/d"), QStringLiteral("photo"), FileListSelectType::All);
    });
    // The file is gone from the file system before the event arrives, so the announced id can only
    // come from the controller's own listing.
    fileSystem_->dropFile(QStringLiteral("/d"), QStringLiteral("photo1.jpg"));
    emit fileSystem_->callbackFileRemoved(QStringLiteral("/d"), QStringLiteral("photo1.jpg"));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].toLongLong(), kept);
    // Signal first, then subtraction: 7 + 20 is still reported during the signal, and 20
    // afterwards.
    EXPECT_EQ(totalAtSignal, 27);
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QStringLiteral("photo"), FileListSelectType::All), 20);
    EXPECT_EQ(controller_->getFileInfoById(kept).id, 0);
    emit fileSystem_->callbackFileRemoved(QStringLiteral("/d"), QStringLiteral("photo1.jpg"));
    EXPECT_EQ(removed.count(), 1) << "a name no longer listed";

    // A file still being written (size -1) adds nothing to the total.
    const qint64 writing = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("photo4.jpg"), -1).id;
    emit fileSystem_->callbackFileAdded(QStringLiteral("/d"), QStringLiteral("photo4.jpg"));
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QStringLiteral("photo"), FileListSelectType::All), 20);
    fileSystem_->dropFile(QStringLiteral("/d"), QStringLiteral("photo4.jpg"));
    emit fileSystem_->callbackFileRemoved(QStringLiteral("/d"), QStringLiteral("/d/photo4.jpg"));
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(removed[1][0].toLongLong(), writing);
    // Removal has to treat the -1 as nothing as well; subtracting it would give 21, just as adding
    // it earlier would have given 19.
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QStringLiteral("photo"), FileListSelectType::All), 20);
    fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("photo5.jpg"), -1);
    // The empty filter forces a new listing, which now also holds notes.txt: 100 + 20, with
    // photo5.jpg adding nothing.
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/d"), QString(), FileListSelectType::All), 120)
        << "a new listing counts it as nothing too";

    emit fileSystem_->callbackFileSystemChanged(QStringLiteral("/d"));
    ASSERT_EQ(listChanged.count(), 1);
    EXPECT_EQ(listChanged[0][0].toString(), QStringLiteral("/d"));
}

TEST_F(FilesControllerTest, ForwardsListedFilesChatByChat)
{
    fileSystem_->addDirectory(QStringLiteral("/d"));
    const qint64 f1 = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("one"), 1).id;
    const qint64 f2 = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("two"), 2).id;
    // Forwarding takes ids, and these resolve only through a listing, so one is taken first.
    list(QStringLiteral("/d"));

    // The outer loop is over chats and the inner one over files: both files go to 71 before either
    // goes to 72. Two files and two chats give four results in that order.
    const QList<MessageForwardResult> results = controller_->forwardFiles({f1, f2}, {71, 72});
    EXPECT_EQ(results, QVector<MessageForwardResult>(4, MessageForwardResult::Forwarded).toList());
    EXPECT_EQ(forwarder_->forwarded,
              (QList<QPair<QString, qint64>>{{QStringLiteral("/d/one"), 71}, {QStringLiteral("/d/two"), 71},
                                             {QStringLiteral("/d/one"), 72}, {QStringLiteral("/d/two"), 72}}));

    forwarder_->forwarded.clear();
    const qint64 unlisted = 9999;
    // An id outside the listing has no path, so the request fails before the forwarder is called.
    EXPECT_EQ(controller_->forwardFile(unlisted, 71), MessageForwardResult::FileNotForwarded);
    EXPECT_EQ(static_cast<int>(MessageForwardResult::FileNotForwarded), 4);
    EXPECT_TRUE(forwarder_->forwarded.isEmpty());
    const FileInfo none = controller_->getFileInfoById(unlisted);
    // An unknown id gives a blank record, recognisable by id 0, and not an error.
    EXPECT_EQ(none.id, 0);
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_FALSE(none.dateTimeCreate.isValid());
    EXPECT_TRUE(controller_->getThumbnailById(unlisted).isEmpty());

    // The file is listed this time, so the refusal comes from the forwarder. Its 3 is mapped to
    // FileNotForwarded, whose value is 4, and not passed on as a number.
    forwarder_->result = 3;
    EXPECT_EQ(controller_->forwardFile(f1, 71), MessageForwardResult::FileNotForwarded);
}

TEST_F(FilesControllerTest, ThumbnailsAndOpenFilesGoByResolvedPath)
{
    fileSystem_->addDirectory(QStringLiteral("/d"));
    const qint64 id = fileSystem_->addFile(QStringLiteral("/d"), QStringLiteral("pic"), 1, QStringLiteral("image/png")).id;
    list(QStringLiteral("/d"));
    // Taking the listing made "/d" current, so the bare name, the full path and the id used below
    // all end at "/d/pic".
    EXPECT_TRUE(controller_->setThumbnail(QStringLiteral("pic"), QByteArray("thumb")));
    EXPECT_EQ(controller_->getThumbnail(QStringLiteral("/d/pic")), QByteArray("thumb"));
    EXPECT_EQ(controller_->getThumbnailById(id), QByteArray("thumb"));
    EXPECT_EQ(controller_->getFileType(QStringLiteral("pic")).value, QStringLiteral("image/png"));
    // Null here does not mean a refused name: the recorded openFile call shows that the request
    // reached the container.
    EXPECT_EQ(controller_->openFile(QStringLiteral("pic")), nullptr) << "the container gave none";
    EXPECT_EQ(fileSystem_->calls(),
              (QStringList{QStringLiteral("setThumbnail /d/pic"), QStringLiteral("getThumbnail /d/pic"),
                           QStringLiteral("getThumbnail /d/pic"), QStringLiteral("getFileType /d/pic"),
                           QStringLiteral("openFile /d/pic")}));
}

TEST_F(FilesControllerTest, DeinitialisationForgetsTheDirectoryAndStopsListening)
{
    fileSystem_->addDirectory(QStringLiteral("/d"));
    list(QStringLiteral("/d"));
    // Both the current directory and the connections to the file system have to go; the checks
    // below cover each.
    controller_->deInitialize();
    EXPECT_EQ(controller_->currentDirectory(), QString());
    QSignalSpy listChanged(controller_.get(), &FilesGeneratedInterface::callbackFileListChanged);
    // The current directory is now empty, so an event for an empty path would match it if the
    // controller were still connected. The second event tries the directory listed before.
    emit fileSystem_->callbackFileSystemChanged(QString());
    emit fileSystem_->callbackFileSystemChanged(QStringLiteral("/d"));
    EXPECT_EQ(listChanged.count(), 0);
}

}  // namespace
