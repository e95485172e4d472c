// The files controller over a real container: the container's own signals
// and file objects, on the test's thread and with callers on another thread.
#include "core/controllers/uifacing/filescontroller.h"

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/utils/blockingqueuedcall.h"
#include "support/fakefileforwarder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace CoreApi;

namespace {

// One mebibyte, 1024 * 1024 bytes, far more than the few bytes that the tests write.
constexpr qulonglong kFilesContainerSize = 1048576;

// The && chain stops at the first step that fails, so a null file object, a refused open or a
// short write gives false. The name goes to the controller as it stands: a bare one lands in the
// current directory, one with a leading slash names the full path.
bool filesContainerWrite(FilesController& controller, const QString& name, const QByteArray& data)
{
    const std::shared_ptr<FileGeneratedInterface> file = controller.openFile(name);
    return file && file->open(FileOpenMode::Write) == FileOpStatus::Ok && file->write(data) == FileOpStatus::Ok
           && file->close() == FileOpStatus::Ok;
}

// Each test calls makeContainer itself, since the thread is the test's choice. Container and
// controller share that thread, and the teardown has to reach them on it.
class FilesControllerContainerTest : public ::testing::Test
{
protected:
    // A created container on the given thread (the test's own when null).
    void makeContainer(const std::shared_ptr<QThread>& thread)
    {
        const QString path = dir_.path() + QStringLiteral("/container.bin");
        container_ = std::make_shared<CryptoContainer>(thread, nullptr, path);
        // The lambda holds its own copy of the path and runs either right here or on the
        // container's thread while this thread waits. The direct call is needed without a thread:
        // a blocking queued call to the caller's own thread would wait for itself.
        const auto create = [this, path] { container_->createContainer(path, QStringLiteral("files"), kFilesContainerSize); };
        if (thread)
            invokeBlockingQueued(container_.get(), create);
        else
            create();
        // A fatal assertion leaves only this helper, not the test, so the teardown has to cope
        // with a container that has no controller yet.
        ASSERT_TRUE(container_->isOpen());
        controller_ = std::make_unique<FilesController>(thread, container_, forwarder_);
        ASSERT_TRUE(controller_->initialize());
    }
    void TearDown() override
    {
        // The controller stops and goes away before its container closes. Both pointers are null
        // afterwards, so a second call does nothing; the threaded test relies on that.
        if (controller_)
            controller_->deInitialize();
        controller_.reset();
        if (container_) {
            // The database is closed on the container's own thread. That thread's event loop must
            // still run here, or the blocking call would not return.
            if (container_->thread() != QThread::currentThread())
                invokeBlockingQueued(container_.get(), [this] { container_->closeDB(); });
            else
                container_->closeDB();
        }
        container_.reset();
    }

    // Declared first and so destroyed last: the directory is removed only after the objects that
    // use the file in it are gone.
    QTemporaryDir dir_;
    std::shared_ptr<FakeFileForwarder> forwarder_ = std::make_shared<FakeFileForwarder>();
    std::shared_ptr<CryptoContainer> container_;
    std::unique_ptr<FilesController> controller_;
};

TEST_F(FilesControllerContainerTest, ListingFollowsTheContainersChanges)
{
    makeContainer(nullptr);
    ASSERT_TRUE(controller_->createDirectory(QStringLiteral("/media")));
    ASSERT_TRUE(controller_->setCurrentDirectory(QStringLiteral("/media")));
    // The bare name is written to /media because that is the current directory. Its 5 bytes are
    // the base of the totals below.
    ASSERT_TRUE(filesContainerWrite(*controller_, QStringLiteral("old.bin"), QByteArray(5, 'o')));
    // From here /media is both the current and the listed directory. The result is kept, as its
    // one id is used again for the sort order and for forwarding.
    const Int64ListResult listed = controller_->getFilesIdsList(QStringLiteral("/media"), QString(),
                                                                FileListSelectType::All, FileListSortType::Size);
    ASSERT_EQ(listed.status, 0);
    ASSERT_EQ(listed.list.size(), 1);
    // The spies start after old.bin was written, so their counts begin with a.bin.
    QSignalSpy inserted(controller_.get(), &FilesGeneratedInterface::callbackFileWithIdInserted);
    QSignalSpy removed(controller_.get(), &FilesGeneratedInterface::callbackFileWithIdRemoved);
    QSignalSpy changed(controller_.get(), &FilesGeneratedInterface::callbackFileWithIdChanged);

    // A file written through the controller's own file object: announced
    // when its writer opens it, with the size -1 of a file being written,
    // which the total does not count; once its writer closes it, it is
    // announced as changed and the record and the total have its size.
    const std::shared_ptr<FileGeneratedInterface> writer = controller_->openFile(QStringLiteral("a.bin"));
    ASSERT_EQ(writer->open(FileOpenMode::Write), FileOpStatus::Ok);
    ASSERT_EQ(writer->write(QByteArray(10, 'a')), FileOpStatus::Ok);
    // No events are processed in between: on the test's own thread the announcement arrives within
    // the calls above.
    ASSERT_EQ(inserted.count(), 1);
    const qint64 id = inserted[0][0].toLongLong();
    EXPECT_EQ(controller_->getFileInfoById(id).name, QStringLiteral("a.bin"));
    EXPECT_EQ(controller_->getFileInfoById(id).fileSize, -1);
    // Only old.bin counts; adding the -1 would give 4.
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/media"), QString(), FileListSelectType::All), 5);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(writer->close(), FileOpStatus::Ok);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0], (QVariantList{qlonglong(id), true}));
    EXPECT_EQ(controller_->getFileInfoById(id).fileSize, 10);
    // 5 bytes of old.bin and 10 of a.bin.
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/media"), QString(), FileListSelectType::All), 15);
    // Sorting by size puts the larger file first: a.bin with 10 bytes before old.bin with 5.
    ASSERT_EQ(controller_->getFilesIdsList(QStringLiteral("/media"), QString(), FileListSelectType::All,
                                           FileListSortType::Size)
                  .list,
              (QList<qint64>{id, listed.list[0]}));
    // Asked again after the new listing, the total must agree with the one that was kept up to
    // date by the change signals.
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/media"), QString(), FileListSelectType::All), 15);
    EXPECT_TRUE(controller_->fileExist(QStringLiteral("a.bin")));
    EXPECT_TRUE(controller_->fileExist(QStringLiteral("/media/a.bin")));
    // A parent step is not resolved, although from /media this path would lead back to the same
    // file.
    EXPECT_FALSE(controller_->fileExist(QStringLiteral("../media/a.bin")));
    EXPECT_EQ(controller_->getFileSize(QStringLiteral("a.bin")).value, 10);

    // Stored by name and read by id, so both ways must end at the same record.
    ASSERT_TRUE(controller_->setThumbnail(QStringLiteral("a.bin"), QByteArray("thumb")));
    EXPECT_EQ(controller_->getThumbnailById(id), QByteArray("thumb"));

    // A file elsewhere is not announced.
    ASSERT_TRUE(controller_->createDirectory(QStringLiteral("/other")));
    // The full path takes the file out of the current directory; the one insertion counted is
    // still that of a.bin.
    ASSERT_TRUE(filesContainerWrite(*controller_, QStringLiteral("/other/b.bin"), QByteArray(3, 'b')));
    EXPECT_EQ(inserted.count(), 1);

    // The removal carries the id that the insertion announced, and the total falls from 15 back to
    // 5.
    ASSERT_TRUE(controller_->removeFile(QStringLiteral("a.bin")));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].toLongLong(), id);
    EXPECT_EQ(controller_->getFileListSize(QStringLiteral("/media"), QString(), FileListSelectType::All), 5);

    // The list taken at the start holds only the id of old.bin. The forwarder receives the full
    // path, so the controller has turned the id into a path before handing it on.
    EXPECT_EQ(controller_->forwardFiles(listed.list, {7}), QList<MessageForwardResult>{MessageForwardResult::Forwarded});
    EXPECT_EQ(forwarder_->forwarded, (QList<QPair<QString, qint64>>{{QStringLiteral("/media/old.bin"), 7}}));
}

// openFile, fileExist, removeFile and setThumbnail from a thread of their
// own while the controller lists on the container's thread.
TEST_F(FilesControllerContainerTest, PoolThreadCallsRunBesideListings)
{
    // The thread must run before makeContainer, whose blocking calls wait for its event loop.
    auto thread = std::make_shared<QThread>();
    thread->start();
    makeContainer(thread);
    // The files get 1, 2 and 3 bytes, so each directory holds 3 files and 6 bytes in all; the
    // listings below are checked against these numbers. An assertion that fails in here leaves
    // only the lambda.
    invokeBlockingQueued(controller_.get(), [this] {
        for (const char* dir : {"/a", "/b"}) {
            ASSERT_TRUE(controller_->createDirectory(QString::fromLatin1(dir)));
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(filesContainerWrite(*controller_, QStringLiteral("%1/f%2").arg(QLatin1String(dir)).arg(i),
                                                QByteArray(i + 1, 'x')));
            }
        }
    });

    constexpr int kRounds = 40;
    std::atomic<int> found{0};
    std::atomic<int> opened{0};
    std::atomic<int> thumbnails{0};
    // The lambda refers to locals of the test, so the thread has to be joined before they go out
    // of scope.
    std::thread pool([&] {
        for (int i = 0; i < kRounds; ++i) {
            found += controller_->fileExist(QStringLiteral("/a/f1")) ? 1 : 0;
            thumbnails += controller_->setThumbnail(QStringLiteral("/b/f2"), QByteArray::number(i)) ? 1 : 0;
            const std::shared_ptr<FileGeneratedInterface> file = controller_->openFile(QStringLiteral("/a/f2"));
            // More is asked for than the file holds: of 16 bytes wanted, the 3 of f2 come back.
            if (file && file->open(FileOpenMode::Read) == FileOpStatus::Ok && file->read(16).value.size() == 3)
                ++opened;
            if (file)
                file->close();
            // Neither result is checked. The removal of a missing name and the lookup of a bare
            // one only add work beside the listings, and must leave the two directories as they
            // are.
            controller_->removeFile(QStringLiteral("missing%1").arg(i));
            controller_->fileExist(QStringLiteral("f0"));
        }
    });
    int listings = 0;
    for (int i = 0; i < kRounds; ++i) {
        invokeBlockingQueued(controller_.get(), [&] {
            // Odd rounds list /a and even ones /b, so each listing switches away from the
            // directory of the one before.
            const QString dir = i % 2 ? QStringLiteral("/a") : QStringLiteral("/b");
            const Int64ListResult result =
                controller_->getFilesIdsList(dir, QString(), FileListSelectType::All, FileListSortType::Size);
            // The total is asked for within the same call, so no other listing comes between the
            // two: 1 + 2 + 3 = 6.
            if (result.status == 0 && result.list.size() == 3
                && controller_->getFileListSize(dir, QString(), FileListSelectType::All) == 6)
                ++listings;
        });
    }
    // After the join the counters are final, and each must have reached all 40 rounds.
    pool.join();
    EXPECT_EQ(listings, kRounds);
    EXPECT_EQ(found.load(), kRounds);
    EXPECT_EQ(thumbnails.load(), kRounds);
    EXPECT_EQ(opened.load(), kRounds);

    // Called by hand because closing needs the running thread; after quit() the blocking call
    // would hang. The framework's own call later finds null pointers. The thread is waited for, as
    // a QThread must not be destroyed while it runs.
    TearDown();
    thread->quit();
    thread->wait();
}

}  // namespace
