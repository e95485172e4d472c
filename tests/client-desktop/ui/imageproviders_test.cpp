/*
 * Checks how image ids from QML become pictures, along three paths: an asynchronous provider that
 * turns an id into a response of the matching type, a synchronous one that decodes thumbnails out
 * of cached message entries, and a bounded store that the image viewer fills and reads. The
 * thumbnail tests share a fake repository that the fixture puts into the global ServiceRegistry
 * and takes out again. Two tests call a provider from a second thread, since images may be asked
 * for off the GUI thread.
 */
#include "serviceregistry.h"
#include "support/desktop/waituntil.h"
#include "support/desktop/fakeimagesources.h"
#include "ui/asyncimageprovider.h"
#include "ui/attachmentthumbnailresponse.h"
#include "ui/chatasyncimageresponse.h"
#include "ui/contactasyncimageresponse.h"
#include "ui/fileasyncimageresponse.h"
#include "ui/imagemessageresponse.h"
#include "ui/imageprovider.h"
#include "imageviewerprovider.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Encodes a picture of one colour, so that the code under test has real bytes to decode and any
// pixel can be checked. The buffer writes straight into the returned array.
QByteArray imageBytes(const QSize& size, QColor colour, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

enum class Kind { Contact, Chat, File, Thumbnail, ImageMessage, Unknown };

// Names the response's class by trying the casts in turn. Unknown is what remains, and the table
// below expects it for a path that no class serves.
Kind kindOf(const AsyncImageResponse* response)
{
    if (qobject_cast<const ContactAsyncImageResponse*>(response))
        return Kind::Contact;
    if (qobject_cast<const ChatAsyncImageResponse*>(response))
        return Kind::Chat;
    if (qobject_cast<const FileAsyncImageResponse*>(response))
        return Kind::File;
    if (qobject_cast<const AttachmentThumbnailResponse*>(response))
        return Kind::Thumbnail;
    if (qobject_cast<const ImageMessageResponse*>(response))
        return Kind::ImageMessage;
    return Kind::Unknown;
}

// The radius is given for the width in the id and scaled to the requested one: 20 at width 40
// becomes 20 * 80 / 40 = 40 at 80. It is held between 0 and half the requested width, so 30 at
// width 40 gives 40 and not 60, and -3 gives 0.
TEST(AsyncImageProvider, DispatchByPathWithTheRadiusInRequestedPixels)
{
    const QSize size(80, 80);
    // A chat path with a message id other than 0 gives a thumbnail response, and messageId=0 falls
    // back to the chat. Thumbnail and imageMessage paths ignore the radius. Paths are
    // case-sensitive, so "Contact" is unknown.
    const struct {
        const char* id;
        Kind kind;
        qint64 responseId;
        QSize requestedSize;
        double radius;
    } cases[] = {
        {"contact?unique=1&id=42&width=40&radius=20", Kind::Contact, 42, size, 40},
        {"contact?unique=1&id=42&width=40&radius=30", Kind::Contact, 42, size, 40},
        {"contact?unique=1&id=42&width=abc&radius=2", Kind::Contact, 42, size, 40},
        {"contact?unique=1&id=42&width=160&radius=20", Kind::Contact, 42, size, 10},
        {"contact?id=42&radius=-3", Kind::Contact, 42, size, 0},
        {"chat?messageId=7&width=40&radius=10", Kind::Thumbnail, 7, size, 20},
        {"chat?unique=1&id=9&messageId=0", Kind::Chat, 9, size, 0},
        {"chat?id=9&radius=8", Kind::Chat, 9, size, 8},
        {"file?unique=1&id=3&width=80&radius=6", Kind::File, 3, size, 6},
        {"thumbnail?id=7&width=40&radius=20", Kind::Thumbnail, 7, QSize(), 0},
        {"imageMessage?messageId=5&chatId=3&filePath=x&width=40&radius=20", Kind::ImageMessage, 0, size, 0},
        {"Contact?id=42", Kind::Unknown, 0, QSize(), 0},
        {"avatar?id=1", Kind::Unknown, 0, QSize(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The caller owns the response; the unique_ptr deletes it at the end of each round.
        std::unique_ptr<AsyncImageResponse> response(AsyncImageProvider::createResponse(QString::fromUtf8(c.id), size));
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(kindOf(response.get()), c.kind);
        EXPECT_EQ(response->id(), c.responseId);
        EXPECT_EQ(response->requestedSize(), c.requestedSize);
        EXPECT_DOUBLE_EQ(response->radius(), c.radius);
    }

    // No width: the radius as given, within half the requested width.
    std::unique_ptr<AsyncImageResponse> unscaled(AsyncImageProvider::createResponse(QStringLiteral("contact?id=1&radius=4"), QSize(100, 100)));
    EXPECT_DOUBLE_EQ(unscaled->radius(), 4);

    std::unique_ptr<AsyncImageResponse> image(AsyncImageProvider::createResponse(
        QStringLiteral("imageMessage?messageId=5&chatId=3&filePath=x"), size));
    // The static cast relies on the table above, where the same path gave an ImageMessageResponse.
    // The message id is read through that class, as the general id stays 0 for this kind.
    auto* imageMessage = static_cast<ImageMessageResponse*>(image.get());
    EXPECT_EQ(imageMessage->messageId(), 5);
    EXPECT_EQ(imageMessage->chatId(), 3);
    EXPECT_EQ(imageMessage->objectName(), QStringLiteral("AsyncImageResponse_imageMessage_5"));
}

// The QML engine waits for finished before it leaves the loading state, so even a path nobody
// serves has to emit it, with an error text and no texture.
TEST(AsyncImageProvider, AnUnknownKindStillFinishesOnceTheRequestStarts)
{
    AsyncImageProvider provider;
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(QStringLiteral("avatar?id=1"), QSize(8, 8)));
    ASSERT_NE(response, nullptr);
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    // Started queued: the engine connects first.
    EXPECT_EQ(finished.count(), 0);
    // The queued start runs once this thread handles its events, so the count goes from 0 to 1
    // within the wait.
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(response->errorString().isEmpty());
    EXPECT_EQ(response->textureFactory(), nullptr);
}

// Gives each test its own fake repository holding entry 7, a red image of 128 x 96. The registry
// outlives the test, so the repository has to be taken out again in TearDown.
class ImageProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        messages = new FakeMessageRepository;
        ServiceRegistry::instance().add<IMessageRepository>(messages);
        messages->entries.insert(
            7, QSharedPointer<MessageEntry>(new FakeThumbnailEntry(7, imageBytes(QSize(128, 96), Qt::red))));
    }
    void TearDown() override
    {
        ServiceRegistry::instance().remove<IMessageRepository>();
        // Objects released through deleteLater go now; without a running event loop they would
        // linger into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FakeMessageRepository* messages = nullptr;
    // Built before SetUp registers the repository, so the provider has to look it up when an image
    // is requested, not in its constructor.
    ImageProvider provider;
};

// A zero, missing or non-numeric id ends the request before the size is written, which is why the
// caller's 3 x 4 is still there.
TEST_F(ImageProviderTest, ThumbnailsWithoutAnIdAreEmptyAndLeaveTheSize)
{
    for (const char* id : {"thumbnail?id=0", "thumbnail", "thumbnail?id=abc"}) {
        QSize size(3, 4);
        EXPECT_TRUE(provider.requestImage(QString::fromUtf8(id), &size, QSize(64, 64)).isNull()) << id;
        EXPECT_EQ(size, QSize(3, 4)) << id;
    }
}

TEST_F(ImageProviderTest, AThumbnailIsScaledIntoTheRequestedSizeKeepingItsShape)
{
    QSize size;
    // 128 x 96 fits into 64 x 64 at a factor of 0.5, set by the width, which gives 64 x 48. The
    // size handed back is that of the scaled image, not of the stored one.
    const QImage scaled = provider.requestImage(QStringLiteral("thumbnail?id=7"), &size, QSize(64, 64));
    EXPECT_EQ(scaled.size(), QSize(64, 48));
    EXPECT_EQ(size, QSize(64, 48));
    EXPECT_EQ(scaled.pixelColor(32, 24), QColor(Qt::red));

    // An invalid requested size means no scaling.
    EXPECT_EQ(provider.requestImage(QStringLiteral("thumbnail?id=7"), &size, QSize()).size(), QSize(128, 96));
    EXPECT_EQ(size, QSize(128, 96));

    // Another path, or an entry the cache does not hold: an empty image.
    EXPECT_TRUE(provider.requestImage(QStringLiteral("file?id=7"), &size, QSize()).isNull());
    // Here the size is overwritten with that of the null image, unlike in a request without an id.
    EXPECT_EQ(size, QSize(0, 0));
    EXPECT_TRUE(provider.requestImage(QStringLiteral("thumbnail?id=8"), &size, QSize()).isNull());
}

TEST_F(ImageProviderTest, AThumbnailDecodesWithinWhatAThumbnailMayTake)
{
    // 4 bytes a pixel: 1024 x 1024 is the most a thumbnail may take.
    messages->entries.insert(
        8, QSharedPointer<MessageEntry>(new FakeThumbnailEntry(8, imageBytes(QSize(1024, 1024), Qt::red))));
    // One more column adds 1024 pixels: 1025 x 1024 x 4 is 4,198,400 bytes against a limit of
    // 4,194,304, so this one comes back null.
    messages->entries.insert(
        9, QSharedPointer<MessageEntry>(new FakeThumbnailEntry(9, imageBytes(QSize(1025, 1024), Qt::red))));
    QSize size;
    EXPECT_EQ(provider.requestImage(QStringLiteral("thumbnail?id=8"), &size, QSize()).size(), QSize(1024, 1024));
    EXPECT_TRUE(provider.requestImage(QStringLiteral("thumbnail?id=9"), &size, QSize()).isNull());
}

// The loader's request is handed to the GUI thread and comes back with the image, so only one
// thread touches the repository's cache.
TEST_F(ImageProviderTest, OffTheGuiThreadTheCacheIsReadOnTheGuiThread)
{
    QImage image;
    std::atomic_bool done{false};
    std::thread loader([&] {
        QSize size;
        image = provider.requestImage(QStringLiteral("thumbnail?id=7"), &size, QSize());
        done = true;
    });
    // The loader needs this thread to handle events before it can finish, so a plain join here
    // would leave both waiting for each other.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    loader.join();
    EXPECT_EQ(image.size(), QSize(128, 96));
    // The fake notes the thread of each cache read: one read, made on the test's own thread.
    ASSERT_EQ(messages->cacheReads.size(), 1u);
    EXPECT_EQ(messages->cacheReads[0], QThread::currentThread());
}

TEST(ImageViewerProvider, HoldsAHundredDroppingTheLeastRecentlyUsed)
{
    ImageViewerProvider provider;
    const QByteArray png = imageBytes(QSize(4, 2), Qt::blue);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(provider.insertImage(QString::number(i), png));
    // A use keeps "0"; a look that is no use leaves "1" the oldest.
    EXPECT_EQ(provider.image(QStringLiteral("0")).size(), QSize(4, 2));
    // If contains counted as a use, "1" would become newer than "2" and the next insert would drop
    // "2" instead.
    EXPECT_TRUE(provider.contains(QStringLiteral("1")));

    ASSERT_TRUE(provider.insertImage(QStringLiteral("100"), png));
    EXPECT_TRUE(provider.contains(QStringLiteral("0")));
    EXPECT_FALSE(provider.contains(QStringLiteral("1")));
    EXPECT_TRUE(provider.contains(QStringLiteral("2")));
    EXPECT_TRUE(provider.contains(QStringLiteral("100")));
}

// 100 x 50 fits into 40 x 40 as 40 x 20. The later request without a size still gets 100 x 50, so
// scaling leaves the held image alone. The caller's size stays untouched here.
TEST(ImageViewerProvider, RequestsScaleACopyAndInsertsReplace)
{
    ImageViewerProvider provider;
    ASSERT_TRUE(provider.insertImage(QStringLiteral("5"), imageBytes(QSize(100, 50), Qt::red)));
    QSize size(1, 1);
    EXPECT_EQ(provider.requestImage(QStringLiteral("5"), &size, QSize(40, 40)).size(), QSize(40, 20));
    EXPECT_EQ(size, QSize(1, 1));
    EXPECT_EQ(provider.requestImage(QStringLiteral("5"), &size, QSize()).size(), QSize(100, 50));

    // The same key again replaces the image rather than keeping the first.
    ASSERT_TRUE(provider.insertImage(QStringLiteral("5"), imageBytes(QSize(10, 10), Qt::green)));
    EXPECT_EQ(provider.image(QStringLiteral("5")).size(), QSize(10, 10));

    // Bytes that do not decode, or an image above the pixel cap, are held empty.
    EXPECT_TRUE(provider.insertImage(QStringLiteral("bad"), "not an image"));
    EXPECT_TRUE(provider.contains(QStringLiteral("bad")));
    EXPECT_TRUE(provider.image(QStringLiteral("bad")).isNull());
    // An unknown key also gives a null image, so only contains tells it from a key held empty.
    EXPECT_TRUE(provider.requestImage(QStringLiteral("missing"), &size, QSize()).isNull());
}

TEST(ImageViewerProvider, InsertsOnTheGuiThreadWithReadsOnALoaderThread)
{
    ImageViewerProvider provider;
    const QByteArray png = imageBytes(QSize(4, 4), Qt::blue);
    std::atomic_bool stop{false};
    std::atomic_int found{0};
    std::thread loader([&] {
        QSize size;
        while (!stop) {
            // Steps of 7 read 22 ids, from 0 to 147. Neither "1" nor "149" is among them, so what
            // becomes of those two depends on the inserts alone.
            for (int i = 0; i < 150; i += 7) {
                if (!provider.requestImage(QString::number(i), &size, QSize(2, 2)).isNull())
                    ++found;
                provider.contains(QString::number(i));
            }
        }
    });
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 150; ++i)
            provider.insertImage(QString::number(i), png);
    // The loader loops until it sees this flag, so it has to be set before the join.
    stop = true;
    loader.join();
    // "1" is never read: the last round's first hundred pushed it out.
    EXPECT_FALSE(provider.contains(QStringLiteral("1")));
    EXPECT_TRUE(provider.contains(QStringLiteral("149")));
    // At least one read must have hit an image, or the two threads would not have met on held
    // entries.
    EXPECT_GT(found.load(), 0);
}

} // namespace
