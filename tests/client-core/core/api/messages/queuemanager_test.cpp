/*
 * Tests the queue of pending uploads and downloads against a real request database, so the rows
 * left behind are checked along with the order in memory. An entry is added, taken as the current
 * one of its direction, and later removed or handed back, while persisting and restoring tie it to
 * its row through cacheId. Queues made by the fixture share its storage, so writing with one queue
 * and restoring with another plays a program restart. Message and file queues read the same rows
 * and each keeps its own kind.
 */
#include "core/api/messages/queuemanager.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/utils/directoryremover.h"
#include "client-core/core/api/messages/messageapitestrecords.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/fakecachedcertificatesstorage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

// An open file whose destruction the test sees.
class QueueTestFile : public FileGeneratedInterface
{
public:
    explicit QueueTestFile(bool* destroyed)
        : destroyed_(destroyed)
    {
    }
    ~QueueTestFile() override { *destroyed_ = true; }
    FileOpStatus open(FileOpenMode) override { return FileOpStatus::Ok; }
    FileOpStatus openWithUniqueName() override { return FileOpStatus::Ok; }
    FileOpStatus close() override { return FileOpStatus::Ok; }
    FileOpStatus seek(qint64) override { return FileOpStatus::Ok; }
    FileInt64Result pos() override { return {}; }
    bool atEnd() override { return true; }
    FileInt64Result size() override { return {}; }
    FileByteArrayResult read(int) override { return {}; }
    FileOpStatus write(const QByteArray&) override { return FileOpStatus::Ok; }
    QString filePath() override { return {}; }
    QString fileType() override { return {}; }
    void setFileType(const QString&) override {}
    void setSourceId(qint64) override {}
    // Reports open from the start, so the queue sees a file in use without any open() call.
    bool isOpen() override { return true; }
    FileOpenMode openMode() override { return FileOpenMode::Read; }

private:
    bool* destroyed_;
};

// Message id and source path together tell uploads apart in the queue, so tests vary the path to
// give a message a second part. On restore the MIME type decides which queue takes the upload.
std::shared_ptr<PendingUpload> queueTestUpload(qint64 senderMessageId, const QString& sourcePath,
                                               const QByteArray& mimeType = "com.zorvek.textmessage",
                                               qint64 chatId = 5)
{
    auto upload = std::make_shared<PendingUpload>();
    upload->meta.senderMessageId = senderMessageId;
    upload->meta.mimeType = mimeType;
    upload->meta.chatId = chatId;
    upload->sourcePath = sourcePath;
    return upload;
}

// Message id and resizeNumber together identify a download, so the same id with another number is
// a second entry.
std::shared_ptr<FileForDeviceExInternal2> queueTestDownload(qint64 messageId, qint8 resizeNumber = -1)
{
    auto download = std::make_shared<FileForDeviceExInternal2>();
    download->messageId = messageId;
    download->resizeNumber = resizeNumber;
    return download;
}

// A queue over the cache of requests of a real database and a chat key cache
// in memory.
class QueueManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        requests_ = database_.open();
        ASSERT_NE(requests_, nullptr);
        certificates_ = std::make_shared<FakeCachedCertificatesStorage>();
    }
    void TearDown() override
    {
        // The storage works on the database, so it is let go before the database closes.
        requests_.reset();
        database_.close();
    }

    std::unique_ptr<QueueManager> queue(int kind = QueueManager::MessageQueue)
    {
        return std::make_unique<QueueManager>(requests_, certificates_, kind);
    }
    int rows(CachedRequestTags tag) { return requests_->getRequestsByTag(tag).size(); }
    QString makeDirectory(const QString& name, const QStringList& files)
    {
        const QString path = dir_.filePath(name);
        QDir().mkpath(path);
        for (const QString& file : files) {
            QFile f(path + QStringLiteral("/") + file);
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        return path;
    }

    CachedRequestsTestDatabase database_{QStringLiteral("queue-manager-test")};
    QTemporaryDir dir_;
    std::shared_ptr<LocalCachedRequestsStorage> requests_;
    std::shared_ptr<FakeCachedCertificatesStorage> certificates_;
};

TEST_F(QueueManagerTest, OneUploadPerSourceFileAndTheOldestTakenById)
{
    auto q = queue();
    const auto first = queueTestUpload(42, QStringLiteral("/a"));
    const auto second = queueTestUpload(42, QStringLiteral("/b"));
    q->addUpload(first);
    // Another object, but the same message and source path, so it is dropped and the first one
    // stays; only "/b" makes a second entry.
    q->addUpload(queueTestUpload(42, QStringLiteral("/a")));
    q->addUpload(first);
    q->addUpload(second);
    EXPECT_EQ(q->uploadsOf(42).size(), 2);
    EXPECT_EQ(q->uploadsOf(42).first(), second);  // newest first
    // The order of sending is oldest first, the reverse of uploadsOf().
    EXPECT_EQ(q->uploadOrder(), (QList<std::shared_ptr<PendingUpload>>{first, second}));
    EXPECT_EQ(q->findUpload(42), first);

    // Two uploads share id 42; the one added first is taken and leaves the order, but it stays
    // known through the message's list.
    EXPECT_EQ(q->takeUploadById(42), first);
    EXPECT_EQ(q->currentUpload(), first);
    EXPECT_EQ(q->uploadOrder(), (QList<std::shared_ptr<PendingUpload>>{second}));
    // One current upload at a time.
    EXPECT_EQ(q->takeUploadById(42), nullptr);
    EXPECT_EQ(q->takeNextUpload(), nullptr);
    EXPECT_TRUE(q->hasUpload(42));
    EXPECT_EQ(q->takeUploadById(7), nullptr);
}

TEST_F(QueueManagerTest, PausingHandsTheCurrentEntriesBackToTheFront)
{
    auto q = queue();
    EXPECT_TRUE(q->canStartUpload());
    // An empty queue may start an upload but has no downloads to fetch.
    EXPECT_FALSE(q->canFetchDownloads());
    const auto a = queueTestUpload(1, {});
    const auto b = queueTestUpload(2, {});
    q->addUpload(a);
    q->addUpload(b);
    const auto d1 = queueTestDownload(10);
    const auto d2 = queueTestDownload(11);
    EXPECT_TRUE(q->addDownload(d1));
    EXPECT_TRUE(q->addDownload(d2));
    // Same message and same resizeNumber -1, so it is refused; number 2 makes it a different
    // download.
    EXPECT_FALSE(q->addDownload(queueTestDownload(10)));
    EXPECT_TRUE(q->addDownload(queueTestDownload(10, 2)));
    EXPECT_TRUE(q->canFetchDownloads());

    EXPECT_EQ(q->takeNextUpload(), a);
    EXPECT_EQ(q->takeNextDownload(), d1);
    EXPECT_FALSE(q->canStartUpload());
    EXPECT_FALSE(q->canFetchDownloads());

    // Pausing puts a and d1 back ahead of b and d2, so the order is as before they were taken and
    // neither is lost or overtaken.
    q->setPaused(true);
    EXPECT_EQ(q->currentUpload(), nullptr);
    EXPECT_EQ(q->uploadOrder().first(), a);
    EXPECT_EQ(q->downloadOrder().first(), d1);
    EXPECT_FALSE(q->canStartUpload());
    EXPECT_FALSE(q->canFetchDownloads());

    // Resuming only permits work again; the entries have to be taken anew.
    q->setPaused(false);
    EXPECT_EQ(q->currentUpload(), nullptr);
    EXPECT_TRUE(q->canStartUpload());
    EXPECT_EQ(q->takeNextUpload(), a);
    EXPECT_EQ(q->takeNextDownload(), d1);
}

// What the message queue tells of the downloads behind its current one: a
// live message among them (origins 0 and 1) means more follow; a history
// page's (2), a chat's last message (3) or an edit (4) is announced otherwise.
TEST_F(QueueManagerTest, ALiveDownloadWaitsOnlyBehindTheCurrentOneAndNotWhilePaused)
{
    struct Case
    {
        QList<qint32> behind;
        bool paused;
        bool waits;
    };
    // {2, 4, 1} waits because of its last entry, so the whole list behind the current download
    // counts, not just the next one. {1} while paused gives false, though a live download is
    // there.
    const Case cases[] = {
        {{}, false, false},      {{1}, false, true},        {{0}, false, true},
        {{2, 3, 4}, false, false}, {{2, 4, 1}, false, true}, {{1}, true, false},
    };
    for (const Case& c : cases) {
        auto q = queue();
        const auto current = queueTestDownload(100);
        current->originKind = 1;
        q->addDownload(current);
        qint64 id = 100;
        for (const qint32 origin : c.behind) {
            // Counting ids up from 101 keeps the downloads distinct; a repeated id would be
            // refused.
            const auto download = queueTestDownload(++id);
            download->originKind = origin;
            q->addDownload(download);
        }
        ASSERT_EQ(q->takeNextDownload(), current);
        q->setPaused(c.paused);
        EXPECT_EQ(q->liveDownloadWaits(), c.waits) << c.behind.size() << " behind, paused " << c.paused;
    }
}

TEST_F(QueueManagerTest, AnUploadOrADownloadIsOneRowWhateverItsPersistings)
{
    auto q = queue();
    const auto upload = queueTestUpload(42, QStringLiteral("/a"));
    q->persistUpload(upload);
    // Persisting again stores a new row and removes the old one, so cacheId changes each time and
    // must be read from the entry, not kept aside.
    const qint64 firstRow = upload->cacheId;
    q->persistUpload(upload);
    const QList<CachedRequest> uploadRows = requests_->getRequestsByTag(CachedPendingUpload);
    ASSERT_EQ(uploadRows.size(), 1);
    EXPECT_NE(upload->cacheId, firstRow);
    EXPECT_EQ(uploadRows.first().id, upload->cacheId);
    EXPECT_EQ(uploadRows.first().request, writePendingUpload(*upload));

    const auto download = queueTestDownload(9);
    q->persistDownload(download);
    const qint64 firstDownloadRow = download->cacheId;
    // A changed field shows that the second row holds the entry's present state rather than a copy
    // of the first.
    download->failedFetches = 2;
    q->persistDownload(download);
    const QList<CachedRequest> downloadRows = requests_->getRequestsByTag(CachedDownload);
    ASSERT_EQ(downloadRows.size(), 1);
    EXPECT_NE(download->cacheId, firstDownloadRow);
    EXPECT_EQ(downloadRows.first().id, download->cacheId);
    EXPECT_EQ(downloadRows.first().request, writeDownloadEntry(*download));
}

TEST_F(QueueManagerTest, WithoutStorageTheCacheIdIsTheTime)
{
    QueueManager q(nullptr, nullptr, QueueManager::MessageQueue);
    const auto upload = queueTestUpload(1, {});
    const auto download = queueTestDownload(1);
    // An id taken from the clock cannot be predicted, so readings before and after the calls bound
    // it, in milliseconds.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    q.persistUpload(upload);
    q.persistDownload(download);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(upload->cacheId, before);
    EXPECT_LE(upload->cacheId, after);
    EXPECT_GE(download->cacheId, before);
    EXPECT_LE(download->cacheId, after);
    // With no storage there is nothing to read, which restoring reports as false.
    EXPECT_FALSE(q.restoreFromCache(nullptr));
}

// Deleted at once, or moved into the trash and deleted there later: the same
// outcome at the directories' own paths.
TEST_F(QueueManagerTest, DirectoriesGoByMode)
{
    struct Case
    {
        int mode;
        QStringList left;
        bool directoryLeft;
    };
    // Each directory starts with files 1, 2 and 3 and a subdirectory. BlockFiles removes 2 and 3
    // but keeps 1; WholeDirectory removes everything; RowOnly touches no file. The row is removed
    // in all three modes.
    const QList<Case> cases = {
        {QueueManager::BlockFiles, {QStringLiteral("1")}, true},
        {QueueManager::WholeDirectory, {}, false},
        {QueueManager::RowOnly, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, true},
    };
    for (const bool withTrash : {false, true}) {
        auto q = queue();
        const QString base = withTrash ? QStringLiteral("trash-") : QString();
        // The trash lies inside the directory it serves, and the prefix keeps the two rounds apart
        // in one temporary directory.
        const QString uploadsTrash = dir_.filePath(base + QStringLiteral("uploads/.removed"));
        const QString downloadsTrash = dir_.filePath(base + QStringLiteral("downloads/.removed"));
        if (withTrash)
            q->setTrashDirectories(uploadsTrash, downloadsTrash);
        for (const Case& c : cases) {
            const QString path = makeDirectory(base + QStringLiteral("downloads/d%1").arg(c.mode),
                                               {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
            QDir(path).mkdir(QStringLiteral("sub"));
            const auto download = queueTestDownload(c.mode);
            download->directory = path;
            q->persistDownload(download);
            q->removeMessageDirectory(download, c.mode);
            EXPECT_FALSE(requests_->isRequestExist(download->cacheId)) << c.mode << withTrash;
            EXPECT_EQ(QDir(path).exists(), c.directoryLeft) << c.mode << withTrash;
            if (c.directoryLeft) {
                EXPECT_EQ(QDir(path).entryList(QDir::Files), c.left) << c.mode << withTrash;
                EXPECT_TRUE(QDir(path + QStringLiteral("/sub")).exists()) << c.mode << withTrash;
            }
        }

        const QString blocks =
            makeDirectory(base + QStringLiteral("uploads/42/0"), {QStringLiteral("0"), QStringLiteral("1")});
        const auto upload = queueTestUpload(42, {});
        upload->blocksDirectory = blocks;
        q->persistUpload(upload);
        // Removes the upload's row and its own blocks directory "42/0" only; the parent "42"
        // stays.
        q->removeUploadDirectory(upload);
        EXPECT_FALSE(QDir(blocks).exists()) << withTrash;
        EXPECT_TRUE(QDir(dir_.filePath(base + QStringLiteral("uploads/42"))).exists()) << withTrash;
        EXPECT_EQ(rows(CachedPendingUpload), 0);
        // A missing directory is no error.
        q->removeUploadDirectory(upload);

        // Moved directories are deleted in the background, so the trash can be listed only after
        // that work is done.
        DirectoryRemover::waitForPending();
        const auto entries = [](const QString& path) {
            // ".removed" counts as hidden on Unix systems, so without QDir::Hidden it would be
            // missing from the list.
            return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        // Without trash these directories do not exist, and listing a missing directory gives an
        // empty list as well.
        EXPECT_EQ(entries(uploadsTrash), QStringList());
        EXPECT_EQ(entries(downloadsTrash), QStringList());
        // The names end in the mode's value: d1 is the one removed whole, d0 and d2 are kept. The
        // trash directory itself remains after it is emptied.
        EXPECT_EQ(entries(dir_.filePath(base + QStringLiteral("downloads"))),
                  withTrash ? (QStringList{".removed", "d0", "d2"}) : (QStringList{"d0", "d2"}));
    }
}

TEST_F(QueueManagerTest, RemovingAnUploadOfTheCurrentMessageEndsTheCurrentOne)
{
    auto q = queue();
    const auto first = queueTestUpload(42, QStringLiteral("/a"));
    const auto second = queueTestUpload(42, QStringLiteral("/b"));
    q->addUpload(first);
    q->addUpload(second);
    ASSERT_EQ(q->takeNextUpload(), first);
    bool fileDeleted = false;
    first->uploadFile = std::make_unique<QueueTestFile>(&fileDeleted);

    // Uploads are matched to the current one by message id alone: removing "/b" also ends the
    // current "/a" of message 42, and its file is destroyed although the test still holds the
    // upload.
    q->removeUpload(second);
    EXPECT_TRUE(fileDeleted);
    EXPECT_EQ(q->currentUpload(), nullptr);
    EXPECT_TRUE(q->uploadOrder().isEmpty());
    EXPECT_EQ(q->uploadsOf(42), (QList<std::shared_ptr<PendingUpload>>{first}));
    q->removeUpload(first);
    EXPECT_FALSE(q->hasUploads());
}

TEST_F(QueueManagerTest, RemovingADownloadEndsTheCurrentOneOfItsRendition)
{
    auto q = queue();
    const auto main = queueTestDownload(10);
    const auto rendition = queueTestDownload(10, 1);
    q->addDownload(main);
    q->addDownload(rendition);
    EXPECT_EQ(q->findDownload(10), main);
    EXPECT_EQ(q->findDownload(10, 1), rendition);
    EXPECT_EQ(q->findDownload(10, 2), nullptr);
    ASSERT_EQ(q->takeNextDownload(), main);
    // Downloads are matched by message id and resizeNumber, so removing rendition 1 leaves the
    // current main one alone; with uploads the message id was enough.
    q->removeDownload(rendition);
    EXPECT_EQ(q->currentDownload(), main);
    EXPECT_FALSE(q->hasDownload(10, 1));
    q->removeDownload(main);
    EXPECT_EQ(q->currentDownload(), nullptr);
    EXPECT_FALSE(q->hasDownloads());
}

TEST_F(QueueManagerTest, RemovingAChatLeavesItsCurrentUpload)
{
    auto q = queue();
    const auto current = queueTestUpload(1, {}, "com.zorvek.textmessage", 5);
    const auto waiting = queueTestUpload(2, {}, "com.zorvek.textmessage", 5);
    const auto other = queueTestUpload(3, {}, "com.zorvek.textmessage", 6);
    // A second part of the current upload's message.
    const auto sibling = queueTestUpload(1, QStringLiteral("/b"), "com.zorvek.textmessage", 5);
    for (const auto& upload : {current, waiting, other, sibling}) {
        q->addUpload(upload);
        q->persistUpload(upload);
    }
    ASSERT_EQ(q->takeNextUpload(), current);
    // Removes chat 5's entries with their rows, except the current upload. The exception is the
    // entry itself, not its message: sibling has the same id 1 and still goes. Upload 3 belongs to
    // chat 6 and is untouched.
    q->removeChatEntries(5);
    EXPECT_EQ(q->currentUpload(), current);
    EXPECT_EQ(q->uploadsOf(1), (QList<std::shared_ptr<PendingUpload>>{current}));
    EXPECT_FALSE(q->hasUpload(2));
    EXPECT_EQ(q->uploadOrder(), (QList<std::shared_ptr<PendingUpload>>{other}));
    EXPECT_FALSE(requests_->isRequestExist(waiting->cacheId));
    EXPECT_FALSE(requests_->isRequestExist(sibling->cacheId));
    EXPECT_TRUE(requests_->isRequestExist(current->cacheId));
    EXPECT_TRUE(requests_->isRequestExist(other->cacheId));
}

TEST_F(QueueManagerTest, RestoringPutsEachUploadInItsQueueAndListsPriorityIdsOnce)
{
    const CertificatesInfo cached = messageApiValidChatKeys(5);
    ASSERT_TRUE(certificates_->updateChatCertificatesInfo(cached));

    {
        auto writer = queue();
        auto text = queueTestUpload(100, {}, "com.zorvek.textmessage", 5);
        text->priority = true;
        auto file = queueTestUpload(200, QStringLiteral("/f"), "com.zorvek.filemessage", 6);
        file->priority = true;
        auto plain = queueTestUpload(300, {}, "com.zorvek.textmessage", 6);
        // Persisted but not added: restoring works from the rows alone. The order of the rows
        // gives the order in the queue, 100 before 300.
        writer->persistUpload(text);
        writer->persistUpload(file);
        writer->persistUpload(plain);
        auto download = queueTestDownload(9);
        download->isFileTransfer = true;
        download->contentUrl = QStringLiteral("https://files/9");
        download->targetId = 6;
        download->extraText1 = QStringLiteral("report.pdf");
        download->resizeNumber = 1;
        writer->persistDownload(download);
        // A row of the first form, which carries no address.
        QByteArray firstForm = writeDownloadEntry(*queueTestDownload(10));
        firstForm[0] = 1;
        // The fields the second form adds, all empty, and the third form's change time.
        const int added = 1 + 4 + 2 * 4 + 8 + 1 + 8;
        // The added fields take 1 + 4 + 8 + 8 + 1 + 8 = 30 bytes at the end, so cutting 30 bytes
        // and setting the leading byte to 1 gives a row of the first form. A field appended to the
        // record later must be counted here too.
        requests_->addNewRequest(CachedDownload, firstForm.left(firstForm.size() - added));
    }
    requests_->addNewRequest(CachedPendingUpload, QByteArray::fromHex("06"));
    ASSERT_EQ(rows(CachedPendingUpload), 4);

    QList<qint64> priorityIds;
    auto messages = queue(QueueManager::MessageQueue);
    // Restoring collects the priority ids from uploads of either kind, so 200 appears although its
    // upload goes to the file queue. Passing the list to one queue only keeps each id single.
    ASSERT_TRUE(messages->restoreFromCache(&priorityIds));
    auto files = queue(QueueManager::FileQueue);
    ASSERT_TRUE(files->restoreFromCache(nullptr));

    EXPECT_EQ(priorityIds, (QList<qint64>{100, 200}));
    ASSERT_EQ(messages->uploadOrder().size(), 2);
    EXPECT_EQ(messages->uploadOrder().at(0)->meta.senderMessageId, 100);
    EXPECT_EQ(messages->uploadOrder().at(1)->meta.senderMessageId, 300);
    ASSERT_EQ(files->uploadOrder().size(), 1);
    EXPECT_EQ(files->uploadOrder().at(0)->meta.senderMessageId, 200);

    const auto text = messages->findUpload(100);
    EXPECT_EQ(text->certificatesInfo.chatId, 5);
    EXPECT_EQ(text->certificatesInfo.key, cached.key);
    EXPECT_EQ(text->certificatesInfo.knownCertsHash, cached.knownCertsHash);
    // Keys are cached for chat 5 only; for chat 6 the id -1 marks that none were found.
    EXPECT_EQ(files->findUpload(200)->certificatesInfo.chatId, -1);
    EXPECT_TRUE(requests_->isRequestExist(text->cacheId));
    // The undecodable row is gone; the others stay for the send path.
    EXPECT_EQ(rows(CachedPendingUpload), 3);

    // The file download comes back to the file queue, to be fetched from
    // where it was and written where it was asked for.
    EXPECT_FALSE(messages->hasDownloads());
    const auto restored = files->findDownload(9, 1);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->isFileTransfer);
    EXPECT_EQ(restored->contentUrl, QStringLiteral("https://files/9"));
    EXPECT_EQ(restored->targetId, 6);
    EXPECT_EQ(restored->extraText1, QStringLiteral("report.pdf"));
    // A first-form row has no address to fetch from: no queue takes it back,
    // and it goes once both queues have restored.
    EXPECT_FALSE(files->findDownload(10, -1));
    // The restored file download and the first-form row, which neither restore deleted.
    EXPECT_EQ(rows(CachedDownload), 2);
    // Deletes the download rows that no listed queue holds, so both must have restored before; a
    // queue missing from the list, or not yet restored, would lose its rows.
    QueueManager::removeUnrestoredDownloadRows(*requests_, {messages.get(), files.get()});
    EXPECT_EQ(rows(CachedDownload), 1);
    EXPECT_TRUE(requests_->isRequestExist(restored->cacheId));
}

// Downloads stored again at each failed fetch come back once each, as they
// were stored last, and no row is left over.
TEST_F(QueueManagerTest, DownloadsStoredAgainAreRestoredOnceEachAsStoredLast)
{
    struct Pending
    {
        qint64 messageId;
        bool file;
        int persistings;
    };
    // 21 and 22 go to the file queue, 23 to the message queue. failedFetches follows the number of
    // the persisting, so 22 is stored with 1, 2 and 3 and must come back with 3.
    const Pending pending[] = {{21, true, 1}, {22, true, 3}, {23, false, 2}};
    {
        auto messages = queue(QueueManager::MessageQueue);
        auto files = queue(QueueManager::FileQueue);
        for (const Pending& p : pending) {
            auto download = queueTestDownload(p.messageId, p.file ? 0 : -1);
            download->isFileTransfer = p.file;
            download->contentUrl = QStringLiteral("https://files/") + QString::number(p.messageId);
            QueueManager& owner = p.file ? *files : *messages;
            owner.addDownload(download);
            for (int persisting = 1; persisting <= p.persistings; ++persisting) {
                download->failedFetches = persisting;
                owner.persistDownload(download);
            }
        }
    }
    // Six persistings, 1 + 3 + 2, leave three rows.
    EXPECT_EQ(rows(CachedDownload), 3);

    auto messages = queue(QueueManager::MessageQueue);
    auto files = queue(QueueManager::FileQueue);
    ASSERT_TRUE(messages->restoreFromCache(nullptr));
    ASSERT_TRUE(files->restoreFromCache(nullptr));
    QueueManager::removeUnrestoredDownloadRows(*requests_, {messages.get(), files.get()});
    EXPECT_EQ(files->downloadOrder().size(), 2);
    EXPECT_EQ(messages->downloadOrder().size(), 1);
    for (const Pending& p : pending) {
        SCOPED_TRACE(p.messageId);
        const QueueManager& owner = p.file ? *files : *messages;
        const auto restored = owner.findDownload(p.messageId);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->failedFetches, p.persistings);
        EXPECT_TRUE(requests_->isRequestExist(restored->cacheId));
    }
    EXPECT_EQ(rows(CachedDownload), 3);
}

TEST_F(QueueManagerTest, NoRestoreFromAStorageThatIsNotInitialised)
{
    // The storage has an open database but was not initialised, so restoring must check its state
    // and not merely whether a storage is present.
    auto uninitialised = std::make_shared<LocalCachedRequestsStorage>(nullptr, database_.database());
    QueueManager q(uninitialised, certificates_, QueueManager::MessageQueue);
    QList<qint64> ids;
    EXPECT_FALSE(q.restoreFromCache(&ids));
}

// Two stored texts of one message, in row order: the queue takes the post,
// or else the later edit; an edit behind the post is handed back, and a row
// that nothing takes is removed rather than read again at every start.
TEST_F(QueueManagerTest, OfAMessagesStoredTextsTheQueueTakesOneAndHandsBackTheEditBehindThePost)
{
    struct Case
    {
        const char* name;
        QList<qint64> storedEdits;  // the rows' edit message ids, 0 for the post
        bool handBack;
        qint64 queuedEdit;
        QList<qint64> handedBackEdits;
        int rowsLeft;
    };
    // For {0, 31, 32} the post is queued, 32 replaces 31 as the edit handed back, and the row of
    // 31 is deleted, leaving 2. For {31, 32} there is no post, so the later edit is queued and 1
    // row is left. With nobody to take the edit, the row of 31 behind the post goes as well.
    const Case cases[] = {
        {"two edits", {31, 32}, true, 32, {}, 1},
        {"the post, then its edit", {0, 31}, true, 0, {31}, 2},
        {"an edit, then the post (stored again after it)", {31, 0}, true, 0, {31}, 2},
        {"the post and two edits", {0, 31, 32}, true, 0, {32}, 2},
        {"the post and its edit, nobody to take the edit", {0, 31}, false, 0, {}, 1},
    };
    qint64 id = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // Clears the rows of the case before, so rowsLeft counts only this one's.
        for (const CachedRequest& row : requests_->getRequestsByTag(CachedPendingUpload))
            requests_->removeRequestById(row.id);
        auto writer = queue();
        // The edit message id tells the rows apart; a real edit carries the
        // post's server id, the same in both.
        for (const qint64 edit : c.storedEdits) {
            // The texts of a case share message id and empty source path, so in memory they would
            // count as one upload. They are stored without addUpload(), each as a separate object
            // and so with its own row.
            auto text = queueTestUpload(id, {});
            text->editMessageIdCopy = edit;
            // The text repeats the edit id, so "31" or "0" shows which stored text came back.
            text->meta.text = QByteArray::number(edit);
            writer->persistUpload(text);
        }
        auto q = queue();
        QList<std::shared_ptr<PendingUpload>> handedBack;
        ASSERT_TRUE(q->restoreFromCache(nullptr, c.handBack ? &handedBack : nullptr));
        ASSERT_EQ(q->uploadsOf(id).size(), 1);
        EXPECT_EQ(q->findUpload(id)->meta.text, QByteArray::number(c.queuedEdit));
        EXPECT_EQ(q->uploadOrder().size(), 1);
        QList<qint64> handedBackEdits;
        for (const auto& edit : handedBack)
            handedBackEdits << edit->meta.text.toLongLong();
        EXPECT_EQ(handedBackEdits, c.handedBackEdits);
        EXPECT_EQ(rows(CachedPendingUpload), c.rowsLeft);
        EXPECT_TRUE(requests_->isRequestExist(q->findUpload(id)->cacheId));
        for (const auto& edit : handedBack)
            EXPECT_TRUE(requests_->isRequestExist(edit->cacheId));
    }
}

TEST_F(QueueManagerTest, RestoredUploadsWithoutCertificateStorageHaveNoKeys)
{
    auto writer = queue();
    auto upload = queueTestUpload(7, {}, "com.zorvek.textmessage", 5);
    // These keys are set on the upload before it is stored, yet they do not come back: a restored
    // upload gets its keys from the certificate storage, and without one chatId is -1 and the key
    // empty.
    upload->certificatesInfo.chatId = 5;
    upload->certificatesInfo.key = "k";
    writer->persistUpload(upload);
    QueueManager q(requests_, nullptr, QueueManager::MessageQueue);
    ASSERT_TRUE(q.restoreFromCache(nullptr));
    const auto restored = q.findUpload(7);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->certificatesInfo.chatId, -1);
    EXPECT_TRUE(restored->certificatesInfo.key.isEmpty());
    // Restoring reads the row without storing it anew, so the id is the one the writer gave.
    EXPECT_EQ(restored->cacheId, upload->cacheId);
}

}  // namespace
