/*
 * Drives the asynchronous image responses through fake services and repositories that record each
 * request and let the test decide when and how it is answered. A response is built, optionally
 * cancelled or given a radius or timeout, then started with makeRequest; it emits finished once
 * and leaves either a texture factory or an error text. The first tests run on the test's own
 * thread, where some outcomes arrive inside makeRequest and others need the event loop. The last
 * two move responses to a loader thread and check that services are still called on the test's
 * thread. Services are installed in the shared client and repositories in a global registry, so
 * both have to be reset between cases.
 */
#include "core/components/postfunc.h"
#include "serviceregistry.h"
#include "support/desktop/waituntil.h"
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/fakeuiclient.h"
#include "ui/attachmentthumbnailresponse.h"
#include "ui/chatasyncimageresponse.h"
#include "ui/contactasyncimageresponse.h"
#include "ui/fileasyncimageresponse.h"
#include "ui/imagemessageresponse.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Encodes a single-colour picture in memory. PNG is lossless, so tests can compare exact pixel
// colours after decoding.
QByteArray pngOf(const QSize& size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each textureFactory() result is owned by the caller and freed here. A failed response returns
// null, which becomes a null QImage of size 0 x 0, so a size check fails cleanly instead of
// crashing.
QImage resultImage(const AsyncImageResponse& response)
{
    std::unique_ptr<QQuickTextureFactory> factory(response.textureFactory());
    return factory ? factory->image() : QImage();
}

// Objects given to deleteLater normally wait for the event loop. Sending the DeferredDelete events
// by hand destroys those of the current thread at once, so they don't linger into the next case.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class AsyncImageResponseTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The registry outlives the fixture, so a repository left in it would be found by the next
        // test. The flush comes last to carry out deletions that the removals may have queued.
        ServiceRegistry::instance().remove<IFileRepository>();
        ServiceRegistry::instance().remove<IMessageRepository>();
        flushDeferredDeletes();
    }

    FakeMessageRepository* addMessageRepository()
    {
        // The registry is handed the raw pointer and the tests don't delete it. The returned
        // pointer is for adding entries and reading the recorded calls, and is not to be used once
        // the repository is removed.
        auto* repository = new FakeMessageRepository;
        ServiceRegistry::instance().add<IMessageRepository>(repository);
        return repository;
    }
    FakeFileRepository* addFileRepository()
    {
        auto* repository = new FakeFileRepository;
        ServiceRegistry::instance().add<IFileRepository>(repository);
        return repository;
    }

    // The fixture installs no service by itself: each test sets the ones it needs, and a test for
    // a missing service simply leaves it out.
    FakeUiClient client;
    FakeContactService contacts;
    FakeChatService chats;
    FakeContainerFileService files;
};

struct FailureCase
{
    const char* title;
    // Runs before make, so the response is constructed with the services of its own case already
    // in place.
    std::function<void(AsyncImageResponseTest&)> arrange;
    // A factory instead of a finished object: the loop creates one response at a time and owns it.
    std::function<AsyncImageResponse*()> make;
    QString text;
};

// The table's lambdas receive a reference to the base fixture, through which a derived test may
// not reach protected members. This class republishes the needed ones as public, and the lambdas
// cast down to it.
class AsyncImageResponseFailures : public AsyncImageResponseTest
{
public:
    void useContacts() { client.setContactService(&contacts); }
    void useChats() { client.setChatService(&chats); }
    void useFiles() { client.setContainerFileService(&files); }
    using AsyncImageResponseTest::addFileRepository;
    using AsyncImageResponseTest::addMessageRepository;
};

TEST_F(AsyncImageResponseFailures, EachKindFinishesOnceWithItsErrorText)
{
    const QSize size(80, 80);
    // The entry is captured as a raw pointer and gets its QSharedPointer when the step runs. So an
    // entry may serve one case, and its step may run once: a second shared pointer made from the
    // same raw pointer would delete it twice. The step also registers a repository, so it isn't
    // combined with messages.
    const auto withEntry = [](qint64 id, MessageEntry* entry) {
        return [id, entry](AsyncImageResponseTest& test) {
            static_cast<AsyncImageResponseFailures&>(test).addMessageRepository()->entries.insert(
                id, QSharedPointer<MessageEntry>(entry));
        };
    };
    // Joins several steps into one. They are copied into a vector because the array behind an
    // initializer_list is gone by the time the lambda runs.
    const auto all = [](std::initializer_list<std::function<void(AsyncImageResponseTest&)>> steps) {
        return [steps = std::vector<std::function<void(AsyncImageResponseTest&)>>(steps)](AsyncImageResponseTest& test) {
            for (const auto& step : steps)
                step(test);
        };
    };
    const auto useContacts = [](AsyncImageResponseTest& t) { static_cast<AsyncImageResponseFailures&>(t).useContacts(); };
    const auto useChats = [](AsyncImageResponseTest& t) { static_cast<AsyncImageResponseFailures&>(t).useChats(); };
    const auto useFiles = [](AsyncImageResponseTest& t) { static_cast<AsyncImageResponseFailures&>(t).useFiles(); };
    const auto fileRepository = [](AsyncImageResponseTest& t) {
        static_cast<AsyncImageResponseFailures&>(t).addFileRepository();
    };
    const auto messages = [](AsyncImageResponseTest& t) {
        static_cast<AsyncImageResponseFailures&>(t).addMessageRepository();
    };
    const auto nothing = [](AsyncImageResponseTest&) {};
    // The text type is what makes the image response reject this entry, although it is present in
    // the repository.
    auto* notAnImage = new FakeThumbnailEntry(5, {}, MessageEntry::Text);
    auto* refusedImage = new FakeImageMessageEntry(5);  // no path: the service refuses
    auto* garbage = new FakeThumbnailEntry(5, "not an image");
    // 1025 x 1024 at 4 bytes: above what a thumbnail may take decoded.
    auto* oversized = new FakeThumbnailEntry(5, pngOf(QSize(1025, 1024), Qt::red));

    // Where an id of 0 is tested the service or repository is present, so the id alone explains
    // the failure. The image message rows walk through its needs in turn: ids, file service,
    // repository, cached entry, entry type and finally the export. An invalid chat id is still
    // reported under the message id, as in imageMessage_5.
    const FailureCase cases[] = {
        {"contact id 0", useContacts, [&] { return new ContactAsyncImageResponse(0, size); },
         QStringLiteral("AsyncImageResponse_contact_0: failed to make request for invalid id")},
        {"no contact service", nothing, [&] { return new ContactAsyncImageResponse(42, size); },
         QStringLiteral("AsyncImageResponse_contact_42: contact service is unavailable now")},
        {"chat id 0", useChats, [&] { return new ChatAsyncImageResponse(0, size); },
         QStringLiteral("AsyncImageResponse_chat_0: failed to make request for invalid id")},
        {"no chat service", nothing, [&] { return new ChatAsyncImageResponse(9, size); },
         QStringLiteral("AsyncImageResponse_chat_9: chat service is not available")},
        {"file id 0", fileRepository, [&] { return new FileAsyncImageResponse(0, size); },
         QStringLiteral("AsyncImageResponse_file_0: failed to make request for invalid id")},
        {"no file repository", nothing, [&] { return new FileAsyncImageResponse(3, size); },
         QStringLiteral("AsyncImageResponse_file_3: file repository is not available")},
        {"thumbnail id 0", messages, [&] { return new AttachmentThumbnailResponse(0); },
         QStringLiteral("AsyncImageResponse_thumbnail_0: failed to make request for invalid id")},
        {"no message repository", nothing, [&] { return new AttachmentThumbnailResponse(5); },
         QStringLiteral("AsyncImageResponse_thumbnail_5: message repository is not available")},
        {"thumbnail not cached", messages, [&] { return new AttachmentThumbnailResponse(5); },
         QStringLiteral("AsyncImageResponse_thumbnail_5: message with id 5 is not found")},
        {"held bytes are no image", withEntry(5, garbage), [&] { return new AttachmentThumbnailResponse(5); },
         QStringLiteral("AsyncImageResponse_thumbnail_5: failed to load image from data")},
        {"held thumbnail too large", withEntry(5, oversized), [&] { return new AttachmentThumbnailResponse(5); },
         QStringLiteral("AsyncImageResponse_thumbnail_5: failed to load image from data")},
        {"image message id 0", all({useFiles, messages}), [&] { return new ImageMessageResponse(0, 2, size); },
         QStringLiteral("AsyncImageResponse_imageMessage_0: failed to make request for invalid id")},
        {"image message chat 0", all({useFiles, messages}), [&] { return new ImageMessageResponse(5, 0, size); },
         QStringLiteral("AsyncImageResponse_imageMessage_5: failed to make request for invalid id")},
        {"no container file service", messages, [&] { return new ImageMessageResponse(5, 2, size); },
         QStringLiteral("AsyncImageResponse_imageMessage_5: container file service is not available")},
        {"image message without repository", useFiles, [&] { return new ImageMessageResponse(5, 2, size); },
         QStringLiteral("AsyncImageResponse_imageMessage_5: message repository is not available")},
        {"image message not cached", all({useFiles, messages}), [&] { return new ImageMessageResponse(5, 2, size); },
         QStringLiteral("AsyncImageResponse_imageMessage_5: message with id 5 is not found")},
        {"not an image message", all({useFiles, withEntry(5, notAnImage)}),
         [&] { return new ImageMessageResponse(5, 2, size); },
         QStringLiteral("AsyncImageResponse_imageMessage_5: message with id 5 is not an image")},
        {"export refused", all({useFiles, withEntry(5, refusedImage)}),
         [&] { return new ImageMessageResponse(5, 2, size); },
         QStringLiteral("AsyncImageResponse_imageMessage_5: Unable to get attachment data (invalid request)")},
    };
    for (const FailureCase& c : cases) {
        // Adds the case title to failure output, as all rows share the same checks.
        SCOPED_TRACE(c.title);
        c.arrange(*this);
        std::unique_ptr<AsyncImageResponse> response(c.make());
        // The spy has to be connected before the request, because in these cases finished is
        // emitted during makeRequest.
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        response->makeRequest();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(response->errorString(), c.text);
        // A null factory accompanies the error text, so no stale or partial picture is offered.
        EXPECT_EQ(response->textureFactory(), nullptr);
        // Nothing later finishes it again.
        QTest::qWait(1);
        EXPECT_EQ(finished.count(), 1);
        // None of the rows may reach a contact or chat service, so these lists stay empty across
        // the whole loop.
        EXPECT_TRUE(contacts.requests.empty());
        EXPECT_TRUE(chats.requests.empty());
        // TearDown runs once, after the last row. Without this reset a service set by one row
        // would still be there for a later "no service" row.
        client.setContactService(nullptr);
        client.setChatService(nullptr);
        client.setContainerFileService(nullptr);
        ServiceRegistry::instance().remove<IFileRepository>();
        ServiceRegistry::instance().remove<IMessageRepository>();
        flushDeferredDeletes();
    }
}

TEST_F(AsyncImageResponseTest, CancelledBeforeTheRequestAsksNoService)
{
    client.setContactService(&contacts);
    client.setChatService(&chats);
    client.setContainerFileService(&files);
    FakeFileRepository* fileRepository = addFileRepository();
    FakeMessageRepository* messages = addMessageRepository();
    // A complete image entry, so that without the cancel the image message would get as far as an
    // export. The thumbnail response uses the same id.
    auto* image = new FakeImageMessageEntry(7);
    image->attachmentPath = QStringLiteral("/.chats/2/photo.jpg");
    messages->entries.insert(7, QSharedPointer<MessageEntry>(image));

    // The responses are created with the table, and the loop takes each into a unique_ptr.
    const struct {
        AsyncImageResponse* response;
        QString text;
    } cases[] = {
        {new ContactAsyncImageResponse(42, QSize(40, 40)),
         QStringLiteral("AsyncImageResponse_contact_42: request has been canceled")},
        {new ChatAsyncImageResponse(9, QSize(40, 40)),
         QStringLiteral("AsyncImageResponse_chat_9: request has been canceled")},
        {new FileAsyncImageResponse(3, QSize(40, 40)),
         QStringLiteral("AsyncImageResponse_file_3: request has been canceled")},
        {new AttachmentThumbnailResponse(7), QStringLiteral("AsyncImageResponse_thumbnail_7: request has been canceled")},
        {new ImageMessageResponse(7, 2, QSize()),
         QStringLiteral("AsyncImageResponse_imageMessage_7: request has been canceled")},
    };
    for (const auto& c : cases) {
        std::unique_ptr<AsyncImageResponse> response(c.response);
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        response->cancel();
        // The request is still made after the cancel: the two calls together must give one
        // finished signal, with the cancel text.
        response->makeRequest();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(response->errorString(), c.text);
    }
    EXPECT_TRUE(contacts.requests.empty());
    EXPECT_TRUE(chats.requests.empty());
    EXPECT_TRUE(fileRepository->requests.empty());
    EXPECT_TRUE(messages->requests.empty());
    // Even the lookup of the cached entry is skipped, not just the request for bytes.
    EXPECT_TRUE(messages->cacheReads.empty());
    EXPECT_TRUE(files.exports.empty());
}

TEST_F(AsyncImageResponseTest, CancelledWhilePendingFinishesWhenTheBytesArrive)
{
    client.setContactService(&contacts);
    ContactAsyncImageResponse response(42, QSize(40, 40));
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    response.makeRequest();
    // Stops the test if nothing was requested, since the element is accessed right below.
    ASSERT_EQ(contacts.requests.size(), 1u);
    EXPECT_EQ(contacts.requests[0].id, 42);
    EXPECT_EQ(contacts.requests[0].size, QSize(40, 40));
    EXPECT_EQ(finished.count(), 0);

    // The cancel comes between request and answer. The bytes that follow are a valid picture, so
    // the error can only come from the cancel.
    response.cancel();
    contacts.requests[0].delegate(42, pngOf(QSize(40, 40), Qt::red));
    // The result may arrive after the delegate call returns, so the test waits instead of checking
    // at once.
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(response.errorString(), QStringLiteral("AsyncImageResponse_contact_42: request has been canceled"));
    EXPECT_EQ(response.textureFactory(), nullptr);
}

TEST_F(AsyncImageResponseTest, EmptyBytesFailToLoad)
{
    client.setChatService(&chats);
    ChatAsyncImageResponse response(9, QSize(40, 40));
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    response.makeRequest();
    ASSERT_EQ(chats.requests.size(), 1u);
    // An answer without data ends in the same error as data that can't be decoded, and not in an
    // endless wait.
    chats.requests[0].delegate(9, QByteArray());
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(response.errorString(), QStringLiteral("AsyncImageResponse_chat_9: failed to load image from data"));
}

TEST_F(AsyncImageResponseTest, AWideAvatarAtASquareSizeWithHalfWidthRadiusIsACircle)
{
    client.setContactService(&contacts);
    ContactAsyncImageResponse response(42, QSize(80, 80));
    // Half of the 80-pixel side, which makes the rounded corners meet in a full circle around the
    // centre.
    response.setRadius(40);
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    response.makeRequest();
    ASSERT_EQ(contacts.requests.size(), 1u);
    contacts.requests[0].delegate(42, pngOf(QSize(200, 100), Qt::blue));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(response.errorString().isEmpty());

    const QImage image = resultImage(response);
    // Has to hold before the pixel checks, which read up to coordinate 79.
    ASSERT_EQ(image.size(), QSize(80, 80));
    // (8, 8) lies inside the square but outside the circle: its pixel centre is about 44.5 from
    // the middle, beyond the radius of 40.
    for (const QPoint corner : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 79), QPoint(79, 79), QPoint(8, 8)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // The pixel centres near the edges are about 37.5 from the middle, just inside. The points
    // near the top and bottom also show that the 2:1 picture fills the square; fitted whole, it
    // would be 80 x 40 and leave them empty.
    for (const QPoint inside : {QPoint(40, 40), QPoint(40, 2), QPoint(2, 40), QPoint(77, 40), QPoint(40, 77)})
        EXPECT_EQ(image.pixelColor(inside), QColor(Qt::blue)) << inside.x() << "," << inside.y();
}

TEST_F(AsyncImageResponseTest, AZeroWidthRequestKeepsTheImageAsItIs)
{
    // Answers inside the request call itself, so the response must cope with its delegate running
    // before the service call has returned.
    addFileRepository()->onRequest = [](FakeImageRequest& request) {
        request.delegate(request.id, pngOf(QSize(30, 20), Qt::green));
    };
    // One zero side is enough to turn scaling off: the height of 80 is ignored and the result
    // stays 30 x 20.
    FileAsyncImageResponse response(3, QSize(0, 80));
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    response.makeRequest();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(resultImage(response).size(), QSize(30, 20));
}

TEST_F(AsyncImageResponseTest, ThumbnailHeldByTheEntryFinishesInsideTheRequest)
{
    FakeMessageRepository* messages = addMessageRepository();
    messages->entries.insert(5, QSharedPointer<MessageEntry>(new FakeThumbnailEntry(5, pngOf(QSize(16, 8), Qt::red))));
    AttachmentThumbnailResponse response(5);
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    response.makeRequest();
    // Checked without waiting: bytes already in the entry need no repository request and finish
    // within makeRequest.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(messages->requests.empty());
    EXPECT_EQ(resultImage(response).size(), QSize(16, 8));
}

TEST_F(AsyncImageResponseTest, ThumbnailNotHeldIsReadThroughTheRepository)
{
    FakeMessageRepository* messages = addMessageRepository();
    // The entry exists but holds no bytes, which leads to a repository request, unlike a missing
    // entry, which is an error.
    messages->entries.insert(5, QSharedPointer<MessageEntry>(new FakeThumbnailEntry(5, {})));
    AttachmentThumbnailResponse response(5);
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    response.makeRequest();
    ASSERT_EQ(messages->requests.size(), 1u);
    EXPECT_EQ(messages->requests[0].id, 5);
    messages->requests[0].delegate(5, pngOf(QSize(16, 8), Qt::red));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(resultImage(response).size(), QSize(16, 8));
}

TEST_F(AsyncImageResponseTest, AnImageMessageExportsItsLargestResizeElseTheFile)
{
    client.setContainerFileService(&files);
    FakeMessageRepository* messages = addMessageRepository();
    auto* withResize = new FakeImageMessageEntry(5);
    withResize->attachmentPath = QStringLiteral("/.chats/2/photo.jpg");
    // The last path in the list is the one exported, and its index 1 is the part id expected
    // below.
    withResize->resizePaths = QStringList{QStringLiteral("/.chats/2/photo_small.jpg"), QStringLiteral("/.chats/2/photo_big.jpg")};
    auto* notDownloaded = new FakeImageMessageEntry(6);
    notDownloaded->attachmentPath = QStringLiteral("/.chats/2/other.jpg");
    notDownloaded->resizePaths = QStringList{QStringLiteral("/.chats/2/other_big.jpg")};
    // With the last resize not downloaded, the attachment itself is exported and the part id is
    // -1.
    notDownloaded->lastResizeDownloaded = false;
    messages->entries.insert(5, QSharedPointer<MessageEntry>(withResize));
    messages->entries.insert(6, QSharedPointer<MessageEntry>(notDownloaded));

    // The requested 20 x 20 scales the 40 x 40 answer down, while the empty size below asks for no
    // scaling.
    ImageMessageResponse resized(5, 2, QSize(20, 20));
    ImageMessageResponse whole(6, 2, QSize());
    QSignalSpy resizedFinished(&resized, &QQuickImageResponse::finished);
    QSignalSpy wholeFinished(&whole, &QQuickImageResponse::finished);
    resized.makeRequest();
    whole.makeRequest();
    ASSERT_EQ(files.exports.size(), 2u);
    // Both as pictures, within what a picture file may take.
    EXPECT_EQ(files.imageExports, 2);
    EXPECT_EQ(files.exports[0].messageId, 5);
    EXPECT_EQ(files.exports[0].chatId, 2);
    EXPECT_EQ(files.exports[0].path, QStringLiteral("/.chats/2/photo_big.jpg"));
    EXPECT_EQ(files.exports[0].partId, 1);
    EXPECT_EQ(files.exports[1].messageId, 6);
    EXPECT_EQ(files.exports[1].path, QStringLiteral("/.chats/2/other.jpg"));
    EXPECT_EQ(files.exports[1].partId, -1);

    files.finishExport(5, pngOf(QSize(40, 40), Qt::red));
    // A failure after the export was accepted reads "export error", whereas a refusal at the start
    // reads "invalid request" in the failure table.
    files.failExport(6, 2);
    ASSERT_TRUE(waitUntil([&] { return resizedFinished.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return wholeFinished.count() == 1; }));
    EXPECT_EQ(resultImage(resized).size(), QSize(20, 20));
    EXPECT_EQ(whole.errorString(),
              QStringLiteral("AsyncImageResponse_imageMessage_6: Unable to get attachment data (export error)"));
}

// The list makes a picture's delegate again while its export is under way
// (or another view asks for it): the service refuses a second export of the
// message, and the one on its way serves both.
TEST_F(AsyncImageResponseTest, ASecondRequestWhileThePictureIsOnItsWayGetsTheSameResult)
{
    client.setContainerFileService(&files);
    FakeMessageRepository* messages = addMessageRepository();
    auto* image = new FakeImageMessageEntry(5);
    image->attachmentPath = QStringLiteral("/.chats/2/photo.jpg");
    messages->entries.insert(5, QSharedPointer<MessageEntry>(image));

    ImageMessageResponse first(5, 2, QSize());
    ImageMessageResponse second(5, 2, QSize());
    QSignalSpy firstFinished(&first, &QQuickImageResponse::finished);
    QSignalSpy secondFinished(&second, &QQuickImageResponse::finished);
    first.makeRequest();
    second.makeRequest();
    // The second response also asks the service, and the refusal it gets must not finish it with
    // an error.
    ASSERT_EQ(files.exports.size(), 2u);
    EXPECT_EQ(secondFinished.count(), 0);

    // Another message's result is neither's.
    files.finishExport(99, pngOf(QSize(4, 4), Qt::green));
    // One finished export is delivered to both responses, matched by message id; the preceding
    // result for 99 matched neither.
    files.finishExport(5, pngOf(QSize(8, 8), Qt::green));
    ASSERT_TRUE(waitUntil([&] { return firstFinished.count() == 1 && secondFinished.count() == 1; }));
    EXPECT_EQ(resultImage(first).size(), QSize(8, 8));
    EXPECT_EQ(resultImage(second).size(), QSize(8, 8));
    EXPECT_TRUE(second.errorString().isEmpty()) << qPrintable(second.errorString());
    // Gives a late duplicate signal the chance to show up before the final count.
    QTest::qWait(1);
    EXPECT_EQ(secondFinished.count(), 1);
}

TEST_F(AsyncImageResponseTest, AServiceThatNeverAnswersTimesOut)
{
    // On the heap so that the test can destroy it while the request is pending.
    auto* service = new FakeContactService;
    client.setContactService(service);
    ContactAsyncImageResponse response(42, QSize(40, 40));
    // Set before makeRequest, and short so that the test doesn't wait for the normal limit.
    response.setTimeoutMs(20);
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    response.makeRequest();
    ASSERT_EQ(service->requests.size(), 1u);
    // The recorded request goes away with the service, so no answer can come and the timeout has
    // to finish the response.
    delete service;
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(response.errorString(), QStringLiteral("AsyncImageResponse_contact_42: request timed out"));
}

// The engine's image loader: responses live on a thread of their own.
class LoaderThread
{
public:
    LoaderThread() { thread_.start(); }
    // quit() ends the thread's event loop and wait() blocks until the thread has stopped, because
    // a QThread must not be destroyed while running. Objects with a pending deleteLater on that
    // thread are deleted as it finishes.
    ~LoaderThread()
    {
        thread_.quit();
        thread_.wait();
    }

    template <class Response>
    Response* adopt(Response* response)
    {
        // Qt requires an object to be moved from the thread it currently lives on, so this is
        // called on the creating thread, before the request is posted.
        response->moveToThread(&thread_);
        return response;
    }
    // The engine's queued start, posted so that the thread checker sees the
    // response made here handed to the loader.
    static void request(AsyncImageResponse* response)
    {
        // The lambda holds a bare pointer, so the response has to stay alive until the loader
        // thread has run it.
        postFunc(response, [response] { response->makeRequest(); });
    }
    QThread* thread() { return &thread_; }

private:
    QThread thread_;
};

// Counts finished where it is emitted, on the loader thread: a QSignalSpy
// would fill its list there while the test reads it here.
class FinishCount
{
public:
    explicit FinishCount(QQuickImageResponse* response)
    {
        // A connection without a context object runs the lambda directly on the emitting thread
        // and isn't tied to this counter's lifetime. The counter must therefore outlive the last
        // finished signal.
        QObject::connect(response, &QQuickImageResponse::finished, [this] { ++count_; });
    }
    int count() const { return count_.load(); }

private:
    // Atomic because the loader thread increments it while the test thread polls it.
    std::atomic_int count_{0};
};

TEST_F(AsyncImageResponseTest, OnTheLoaderThreadServicesAreCalledOnTheirOwnThread)
{
    client.setContactService(&contacts);
    client.setContainerFileService(&files);
    FakeMessageRepository* messages = addMessageRepository();
    messages->entries.insert(5, QSharedPointer<MessageEntry>(new FakeThumbnailEntry(5, pngOf(QSize(16, 8), Qt::red))));
    auto* image = new FakeImageMessageEntry(6);
    image->attachmentPath = QStringLiteral("/.chats/2/photo.jpg");
    messages->entries.insert(6, QSharedPointer<MessageEntry>(image));
    // The export ends before the service's answer has travelled back.
    files.onAccepted = [this](qint64 messageId) { files.finishExport(messageId, pngOf(QSize(12, 12), Qt::green)); };
    // A local of the test body, so its thread is stopped and joined before the fixture's fakes are
    // destroyed.
    LoaderThread loader;

    auto* contact = loader.adopt(new ContactAsyncImageResponse(42, QSize(10, 10)));
    auto* thumbnail = loader.adopt(new AttachmentThumbnailResponse(5));
    auto* exported = loader.adopt(new ImageMessageResponse(6, 2, QSize()));
    // The counters are connected before any request is posted, so an early finish can't be missed.
    FinishCount contactFinished(contact);
    FinishCount thumbnailFinished(thumbnail);
    FinishCount exportedFinished(exported);
    for (AsyncImageResponse* response : std::initializer_list<AsyncImageResponse*>{contact, thumbnail, exported})
        LoaderThread::request(response);

    // The service call has to run on this thread, so waiting must let this thread's events be
    // processed; a plain sleep would block the request.
    ASSERT_TRUE(waitUntil([&] { return contacts.requests.size() == size_t(1); }));
    EXPECT_EQ(contacts.requests[0].thread, QThread::currentThread());
    ASSERT_TRUE(waitUntil([&] { return files.exports.size() == size_t(1); }));
    contacts.requests[0].delegate(42, pngOf(QSize(20, 20), Qt::red));

    ASSERT_TRUE(waitUntil([&] { return contactFinished.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return thumbnailFinished.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return exportedFinished.count() == 1; }));
    // Looking up a cached entry is bound to the test's thread in the same way as the service
    // calls.
    for (QThread* reader : messages->cacheReads)
        EXPECT_EQ(reader, QThread::currentThread());
    // The contact picture is scaled from 20 x 20 to its requested size; the other two keep the
    // size of their data.
    EXPECT_EQ(resultImage(*contact).size(), QSize(10, 10));
    EXPECT_EQ(resultImage(*thumbnail).size(), QSize(16, 8));
    EXPECT_EQ(resultImage(*exported).size(), QSize(12, 12));
    // The responses live on the loader thread, so their deletion is queued there instead of being
    // done from this one.
    for (AsyncImageResponse* response : std::initializer_list<AsyncImageResponse*>{contact, thumbnail, exported})
        response->deleteLater();
}

TEST_F(AsyncImageResponseTest, CancelFromAnotherThreadWhilePending)
{
    client.setChatService(&chats);
    LoaderThread loader;
    auto* response = loader.adopt(new ChatAsyncImageResponse(9, QSize(10, 10)));
    FinishCount finished(response);
    LoaderThread::request(response);
    // Waiting for the request to reach the service makes sure the cancel hits a pending response,
    // not one that has yet to start.
    ASSERT_TRUE(waitUntil([&] { return chats.requests.size() == size_t(1); }));
    // Called directly from this thread, not posted to the loader, while the response belongs to
    // the other thread.
    response->cancel();
    chats.requests[0].delegate(9, pngOf(QSize(20, 20), Qt::red));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(response->errorString(), QStringLiteral("AsyncImageResponse_chat_9: request has been canceled"));
    response->deleteLater();
}

} // namespace
