// The multimedia viewer's presenter over recording services, the real image
// viewer provider and the real player, which plays an MP4 made with ffmpeg.

#include "presenters/multimediapresenter.h"

#include "client-desktop/multimedia/mediatestsupport.h"
#include "imageviewerprovider.h"
#include "int64.h"
#include "models/imagemessageentry.h"
#include "services/servicelookup.h"
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/fakemessagerepository.h"
#include "support/desktop/recordingchatservice.h"
#include "support/logcapture.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoSurfaceFormat>

#include <gtest/gtest.h>

#include <memory>

using CoreApi::APIResult;

namespace {

// The paths in this file spell the same chat out as "/.chats/5/", so a change here has to be made
// there too.
constexpr qint64 kViewerChatId = 5;
// Core content states: 1 waiting for download, 3 on the device.
constexpr int kCoreForDownload = 1;
constexpr int kCoreAvailable = 3;

// Each value is paired with Ok, which marks it as known. The default size of 100 is what the tests
// expect size() to return.
AttachmentData viewerAttachmentData(qint64 id, const QString& path, int coreState, qint64 size = 100)
{
    AttachmentData data;
    data.messageId = id;
    data.filePath = {APIResult::Ok, path};
    data.fileSize = {APIResult::Ok, size};
    data.contentState = {APIResult::Ok, coreState};
    return data;
}

// The sender is derived from the message, 900 + id, so message 12 has sender 912 and a value taken
// from the wrong row shows up at once.
QSharedPointer<MessageEntry> viewerEntry(qint64 id, MessageEntry::Type type, const QString& fileName,
                                         int coreState = kCoreAvailable, qint64 size = 100)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
    ghost.type = type;
    ghost.chatId = {APIResult::Ok, kViewerChatId};
    ghost.senderId = {APIResult::Ok, 900 + id};
    ghost.attachmentPart = viewerAttachmentData(id, QStringLiteral("/.chats/5/") + fileName, coreState, size);
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost));
}

// Has neither chat, sender nor attachment: the type alone has to tell the presenter that the
// message is gone.
QSharedPointer<MessageEntry> deletedEntry(qint64 id)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
    ghost.type = MessageEntry::Deleted;
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost));
}

// A real image, since the provider has to decode it. The sides differ, 4 by 3, so swapped
// dimensions are noticed, and PNG is lossless, so the red can be compared exactly after saving.
QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Swallows the PCM.
class DiscardingViewerSink : public MultimediaAudioSink
{
public:
    // The buffer is opened here so that start() can hand out a device ready for writing. The sink
    // keeps ownership, so the pointer is valid only as long as the sink lives.
    DiscardingViewerSink() { buffer_.open(QIODevice::WriteOnly); }
    QIODevice* start() override { return &buffer_; }
    void stop() override {}
    int bufferSize() const override { return MultimediaPlayer::kAudioBufferSize; }
    void setVolume(qreal) override {}

private:
    QBuffer buffer_;
};

// Stands in for the video output and counts the frames handed to it; a test needs only to know
// that some arrived. Returning true tells the sender that the frame was accepted.
class ViewerSurface : public QAbstractVideoSurface
{
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType) const override
    {
        return {QVideoFrame::Format_YUV420P};
    }
    bool present(const QVideoFrame&) override
    {
        ++presented;
        return true;
    }
    int presented = 0;
};

class MultimediaPresenterTest : public ::testing::Test
{
protected:
    // The lookups must be set before the presenter is built, because it connects to the services
    // in its constructor; without them it logs a warning there, as a test below shows.
    void SetUp() override
    {
        ContainerFileServiceLookup::set([this]() -> IContainerFileService* { return &files_; });
        ChatServiceLookup::set([this]() -> IChatService* { return &chats_; });
        ImageViewerProviderLookup::set([this]() -> ImageViewerProvider* { return &images_; });
        presenter_ = std::make_unique<MultimediaPresenter>();
    }
    // The presenter goes first, while its services can still be found. The lookups are cleared
    // because their lambdas hold this fixture's address and would outlive it, and because the test
    // without services relies on finding none.
    void TearDown() override
    {
        presenter_.reset();
        ImageViewerProviderLookup::set({});
        ChatServiceLookup::set({});
        ContainerFileServiceLookup::set({});
    }

    // Opens the viewer on message id of the chat whose images the
    // repository lists as ids (their entries cached by the test).
    void openOnImages(qint64 id, const QList<qint64>& ids)
    {
        // With the chat known, setting the message id triggers the single list request, which is
        // then answered by hand. The entries must be cached and no earlier request may be on
        // record, as the size check and index 0 assume. A failed ASSERT here leaves only this
        // helper; the calling test goes on.
        presenter_->setChatId(kViewerChatId);
        presenter_->setMessageId(id);
        ASSERT_EQ(messages_->attachmentRequests.size(), 1u);
        EXPECT_EQ(messages_->attachmentRequests[0].chatId, kViewerChatId);
        messages_->attachmentRequests[0].delegate(kViewerChatId, 0, 0, ids);
        QCoreApplication::processEvents();
        ASSERT_EQ(presenter_->count(), ids.size());
    }

    // Names follow the id, img12.png for message 12, so a test can tell from the name which item
    // is current.
    void cacheImages(const QList<qint64>& ids)
    {
        for (const qint64 id : ids)
            messages_->cache.insert(id, viewerEntry(id, MessageEntry::Image, QStringLiteral("img%1.png").arg(id)));
    }

    void removeMessage(qint64 id)
    {
        // The deleted entry goes into the cache before the signal, since the signal carries only
        // the id and the listener has to look up the new state itself.
        messages_->cache.insert(id, deletedEntry(id));
        emit messages_->messageChanged(id);
    }

    // The fakes are declared before presenter_, so they are destroyed after it even if TearDown
    // has not released it.
    ScopedFakeMessageRepository messages_;
    FakeContainerFileService files_;
    RecordingChatService chats_;
    ImageViewerProvider images_;
    std::unique_ptr<MultimediaPresenter> presenter_;
};

TEST_F(MultimediaPresenterTest, AnImageMessageOpensItsChatsImagesAndBecomesTheCurrentItem)
{
    cacheImages({11, 12, 13});
    QSignalSpy counts(presenter_.get(), &MultimediaPresenter::countChanged);
    openOnImages(12, {11, 12, 13});
    // The whole list arrives as one change, not one for each of the three rows.
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(presenter_->position(), 1);
    EXPECT_FALSE(presenter_->multimediaMode());
    EXPECT_EQ(presenter_->name(), QStringLiteral("img12.png"));
    EXPECT_EQ(presenter_->senderId(), 912);
    EXPECT_EQ(presenter_->size(), 100);
    // The export has been requested but no bytes have come, so there is nothing to show yet.
    EXPECT_TRUE(presenter_->url().isEmpty());
    // On the device: exported into memory from its container path.
    ASSERT_EQ(files_.exports.size(), 1u);
    EXPECT_EQ(files_.exports[0].messageId, 12);
    EXPECT_EQ(files_.exports[0].chatId, kViewerChatId);
    EXPECT_EQ(files_.exports[0].path, QStringLiteral("/.chats/5/img12.png"));
    EXPECT_EQ(files_.exports[0].partId, -1);
    EXPECT_EQ(presenter_->transferState(12), MultimediaPresenter::ExportRequested);

    EXPECT_EQ(presenter_->property("multimediaRewindStep").toInt(), 15000);
    EXPECT_EQ(presenter_->property("multimediaRewindThreshold").toInt(), 30000);
}

TEST_F(MultimediaPresenterTest, TheMessageWrittenBeforeTheChatOpensTheListOnce)
{
    cacheImages({11, 12});
    // The reverse of openOnImages: the message alone does not say which chat to list, so the
    // request waits for setChatId, and then goes out once, not once for each setter.
    presenter_->setMessageId(12);
    EXPECT_TRUE(messages_->attachmentRequests.empty());
    presenter_->setChatId(kViewerChatId);
    ASSERT_EQ(messages_->attachmentRequests.size(), 1u);
    messages_->attachmentRequests[0].delegate(kViewerChatId, 0, 0, {11, 12});
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter_->count(), 2);
    EXPECT_EQ(presenter_->position(), 1);
    EXPECT_EQ(presenter_->name(), QStringLiteral("img12.png"));
}

TEST_F(MultimediaPresenterTest, AMessageTheRepositoryDoesNotHoldLoadsNothing)
{
    LogCapture critical("app.multimediaViewerPresenter", QtCriticalMsg);
    // Nothing is cached for message 12, so its type cannot be read and no list is requested.
    presenter_->setMessageId(12);
    presenter_->setChatId(kViewerChatId);
    EXPECT_TRUE(messages_->attachmentRequests.empty());
    EXPECT_EQ(presenter_->count(), 0);
    // Stops the test here if nothing was logged, as last() on an empty list is not allowed.
    ASSERT_FALSE(critical.lines().isEmpty());
    EXPECT_TRUE(critical.lines().last().endsWith(QLatin1String("onChatIdChanged Message repository is not available!")));
}

TEST_F(MultimediaPresenterTest, FilesOpenedByNameGetIdsCountingDownFromMinusOne)
{
    QSignalSpy messageIds(presenter_.get(), &MultimediaPresenter::messageIdChanged);
    presenter_->setChatId(kViewerChatId);
    presenter_->setFileName(QStringLiteral("pic.png"));
    EXPECT_EQ(presenter_->messageId(), -1);
    // The presenter gives itself this id without reporting a change, though messageId() already
    // returns it.
    EXPECT_EQ(messageIds.count(), 0);
    ASSERT_EQ(presenter_->count(), 1);
    EXPECT_EQ(presenter_->name(), QStringLiteral("pic.png"));
    ASSERT_EQ(files_.exports.size(), 1u);
    // From here the file is handled like a message: it is exported under its negative id, from a
    // path made of the chat and the name.
    EXPECT_EQ(files_.exports[0].messageId, -1);
    EXPECT_EQ(files_.exports[0].path, QStringLiteral("/.chats/5/pic.png"));

    // The countdown goes on across presenters: the first still holds -1, so the second gets -2 and
    // their exports cannot be confused.
    MultimediaPresenter second;
    second.setChatId(kViewerChatId);
    second.setFileName(QStringLiteral("other.png"));
    EXPECT_EQ(second.messageId(), -2);
}

TEST_F(MultimediaPresenterTest, RemovingTheCurrentItemMakesItsNeighbourCurrent)
{
    struct Case
    {
        qint64 current;
        QList<qint64> ids;
        qint64 expected;
        int count;
    };
    // First of three: the former second; last of three: the former second;
    // the only one: left as it is, with nothing to show.
    for (const Case& c : {Case{11, {11, 12, 13}, 12, 2}, Case{13, {11, 12, 13}, 12, 2}, Case{12, {11, 12, 13}, 11, 2},
                          Case{11, {11}, 11, 0}}) {
        // openOnImages expects exactly one request on record and answers the one at index 0, so
        // those of the former case have to go.
        messages_->attachmentRequests.clear();
        presenter_ = std::make_unique<MultimediaPresenter>();
        cacheImages(c.ids);
        openOnImages(c.current, c.ids);
        QSignalSpy counts(presenter_.get(), &MultimediaPresenter::countChanged);
        // The item before the removed one is preferred: removing 12 from {11, 12, 13} leads to 11,
        // not 13. Only the first item, which has none before it, passes to the one after.
        removeMessage(c.current);
        EXPECT_EQ(presenter_->messageId(), c.expected) << c.current;
        EXPECT_EQ(presenter_->count(), c.count) << c.current;
        EXPECT_EQ(counts.count(), 1) << c.current;
        // In the last case the list is empty and the id stays 11, so there is no position or name
        // to compare.
        if (c.count > 0) {
            // The model is asked because the rows move up: with 11 removed, message 12 goes from
            // row 1 to row 0.
            EXPECT_EQ(presenter_->position(), presenter_->model()->indexOfMessage(c.expected)) << c.current;
            EXPECT_EQ(presenter_->name(), QStringLiteral("img%1.png").arg(c.expected)) << c.current;
        }
    }
}

TEST_F(MultimediaPresenterTest, SteppingMovesThroughTheListAndStopsAtItsEnds)
{
    cacheImages({11, 12, 13});
    openOnImages(11, {11, 12, 13});
    QSignalSpy messageIds(presenter_.get(), &MultimediaPresenter::messageIdChanged);
    // At the first item a step back neither wraps round to 13 nor reports a change.
    presenter_->previousAttachment();
    EXPECT_EQ(presenter_->messageId(), 11);
    EXPECT_EQ(messageIds.count(), 0);
    presenter_->nextAttachment();
    presenter_->nextAttachment();
    EXPECT_EQ(presenter_->messageId(), 13);
    EXPECT_EQ(presenter_->position(), 2);
    EXPECT_EQ(presenter_->name(), QStringLiteral("img13.png"));
    presenter_->nextAttachment();
    EXPECT_EQ(presenter_->messageId(), 13);
    // Two signals for three steps forward: 11 to 12 and 12 to 13, while the third, at the end, did
    // nothing.
    EXPECT_EQ(messageIds.count(), 2);
    presenter_->previousAttachment();
    EXPECT_EQ(presenter_->messageId(), 12);
}

TEST_F(MultimediaPresenterTest, OnlyTheBytesOfTheLastResizesSizeBecomeTheImage)
{
    const QByteArray png = pngBytes();
    // The cast gives access to setResizes, and resizes are what makes the presenter check the size
    // of the bytes.
    auto image = viewerEntry(21, MessageEntry::Image, QStringLiteral("big.png")).dynamicCast<ImageMessageEntry>();
    ImageResize small;
    small.path = QStringLiteral("/.chats/5/small.png");
    small.state = 2;
    small.downloadSize = 10;
    // Copying keeps the state; only path and size differ. Being last in the list, this one sets
    // the size that counts.
    ImageResize large = small;
    large.path = QStringLiteral("/.chats/5/large.png");
    large.downloadSize = png.size();
    image->setResizes({APIResult::Ok, {small, large}});
    messages_->cache.insert(21, image);
    cacheImages({22});
    openOnImages(21, {21, 22});
    ASSERT_EQ(files_.exports.size(), 1u);

    QSignalSpy urls(presenter_.get(), &MultimediaPresenter::urlChanged);
    // One byte too many is refused, although a PNG decoder could ignore the extra one. The next
    // try has 10 bytes, which is the size of the small resize, and that is refused as well: only
    // the last resize counts.
    files_.finishExport(21, png + "x");
    files_.finishExport(21, png.left(10));
    EXPECT_TRUE(presenter_->url().isEmpty());
    EXPECT_FALSE(images_.contains(QStringLiteral("21")));
    EXPECT_EQ(urls.count(), 0);

    files_.finishExport(21, png);
    EXPECT_EQ(presenter_->url(), QUrl(QStringLiteral("image://ImageViewerProvider/21")));
    EXPECT_EQ(images_.image(QStringLiteral("21")).size(), QSize(4, 3));
    EXPECT_EQ(presenter_->transferState(21), MultimediaPresenter::BytesReceived);

    // Without resizes any bytes are the image.
    presenter_->nextAttachment();
    // The address belongs to the current item, so it is empty again although the image of message
    // 21 is loaded.
    EXPECT_TRUE(presenter_->url().isEmpty());
    // Message 22 has no resizes, so the length is not compared, not even with the entry's size of
    // 100, and the four extra bytes do no harm.
    files_.finishExport(22, png + "tail");
    EXPECT_EQ(presenter_->url(), QUrl(QStringLiteral("image://ImageViewerProvider/22")));

    // Saved as the suffix says.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.png"));
    // The target is given as a file URL in text form, not as a plain path. What is written is the
    // current item, the image of message 22.
    presenter_->saveToDisk(QUrl::fromLocalFile(target).toString());
    QImage saved(target);
    EXPECT_EQ(saved.size(), QSize(4, 3));
    EXPECT_EQ(saved.pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(MultimediaPresenterTest, ContentNotOnTheDeviceIsDownloadedOnceAndAFailedExportIsShown)
{
    messages_->cache.insert(31, viewerEntry(31, MessageEntry::Image, QStringLiteral("far.png"), kCoreForDownload));
    cacheImages({32});
    openOnImages(31, {31, 32});
    // Content that is not on the device goes to the chat service as a download; the file service
    // is not asked for an export yet.
    ASSERT_EQ(chats_.downloads.size(), 1);
    EXPECT_EQ(chats_.downloads[0], (QPair<qint64, int>(31, -1)));
    EXPECT_TRUE(files_.exports.empty());
    // The row changes while the download has not started: not asked again.
    emit messages_->messageChanged(31);
    // An explicit request is the second chance to ask twice, after the changed row; the download
    // on record must hold back both.
    presenter_->uploadAttachment();
    EXPECT_EQ(chats_.downloads.size(), 1);

    presenter_->nextAttachment();
    ASSERT_EQ(files_.exports.size(), 1u);
    QSignalSpy errors(presenter_.get(), &MultimediaPresenter::downloadErrorChanged);
    // Message 31 is no longer the current item, so its failure must not mark message 32 as failed.
    files_.failExport(31, kViewerChatId);
    EXPECT_FALSE(presenter_->downloadError());
    // Here the message is right but the chat is 6: both must match before the error is shown, as
    // they do in the next call.
    files_.failExport(32, 6);
    EXPECT_FALSE(presenter_->downloadError());
    files_.failExport(32, kViewerChatId);
    EXPECT_TRUE(presenter_->downloadError());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(presenter_->transferState(32), MultimediaPresenter::ExportFailed);
}

TEST_F(MultimediaPresenterTest, TheSizeOfAFileOverTwoGibibytesIsShownWhole)
{
    // 3 * 1024^3 bytes, more than the 2147483647 a signed 32-bit number can hold; cut to 32 bits
    // it would read as -1073741824.
    const qint64 size = 3221225472;
    messages_->cache.insert(41, viewerEntry(41, MessageEntry::Attachment, QStringLiteral("big.mkv"), kCoreForDownload, size));
    presenter_->setChatId(kViewerChatId);
    presenter_->setMessageId(41);
    // No list request is answered here: an attachment that is not an image is opened as a single
    // item.
    ASSERT_EQ(presenter_->count(), 1);
    EXPECT_TRUE(presenter_->multimediaMode());
    EXPECT_EQ(presenter_->size(), size);
    // Reads the size through the property system as well, where a narrower property type could cut
    // the number even if the getter is right.
    EXPECT_EQ(presenter_->property("size").value<Int64>(), size);
}

// Uses no fixture, so no lookup is set. The capture has to exist before the presenter, because the
// warning is logged during construction.
TEST(MultimediaPresenterWithoutServiceTest, NothingIsConnectedAndTheWarningNamesTheService)
{
    LogCapture warnings("app.multimediaViewerPresenter", QtWarningMsg);
    MultimediaPresenter presenter;
    const QStringList lines = warnings.lines();
    // Exactly one line, although the other lookups are not set either: the first missing service
    // is the one reported.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("makeConnections Container file service is not available!")));
}

// The player runs on a clock that moves with the event loop, as fast as its
// timers wake.
class MultimediaPresenterPlaybackTest : public MultimediaPresenterTest
{
protected:
    // The base SetUp comes first because it creates the presenter. The clock and the surface are
    // members of this class, which are destroyed before those of the base; the presenter that uses
    // them is already gone by then, since TearDown releases it.
    void SetUp() override
    {
        MultimediaPresenterTest::SetUp();
        presenter_->player()->setClock([this] { return clock_; });
        presenter_->player()->setAudioSinkFactory(
            [](const QAudioFormat&, int) { return std::make_unique<DiscardingViewerSink>(); });
        presenter_->setVideoSurface(&surface_);
    }

    // Runs the event loop until the condition holds, or returns false after 60 seconds of real
    // time. The 2 ms timer is needed because WaitForMoreEvents blocks until something happens:
    // with an idle player the deadline would never be looked at.
    bool waitFor(const std::function<bool()>& condition)
    {
        QTimer heartbeat;
        heartbeat.start(2);
        QDeadlineTimer deadline(60000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // The only place where the player's clock moves, so playback stands still while a test
            // makes its checks between two waits.
            clock_ += 5;
        }
        return true;
    }

    qint64 clock_ = 100000;
    ViewerSurface surface_;
};

TEST_F(MultimediaPresenterPlaybackTest, AVideoOnTheDeviceIsExportedOncePlaysByItselfAndIsSavedWhole)
{
    const QString path = TestMedia::instance().h264Aac(1);
    ASSERT_FALSE(path.isEmpty());
    QByteArray probed;
    // The length is measured rather than taken as one second, since the encoded file may differ a
    // little. ffprobe prints seconds, so 1.02 becomes 1020 ms.
    ASSERT_TRUE(TestMedia::instance().run(
        "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &probed));
    const double probedMs = probed.trimmed().toDouble() * 1000;
    ASSERT_GT(probedMs, 900);
    const QByteArray media = TestMedia::read(path);

    // The entry keeps the default size of 100, which is not the length of the clip; the export
    // below is accepted all the same.
    messages_->cache.insert(40, viewerEntry(40, MessageEntry::Attachment, QStringLiteral("clip.mp4")));
    QSignalSpy finished(presenter_.get(), &MultimediaPresenter::videoPlaybackFinished);
    QSignalSpy audio(presenter_.get(), &MultimediaPresenter::multimediaHasAudioChanged);
    presenter_->setChatId(kViewerChatId);
    presenter_->setMessageId(40);
    ASSERT_EQ(presenter_->count(), 1);
    EXPECT_TRUE(presenter_->multimediaMode());
    ASSERT_EQ(files_.exports.size(), 1u);
    EXPECT_EQ(files_.exports[0].path, QStringLiteral("/.chats/5/clip.mp4"));
    // Asking again while the export is under way must not start a second one.
    presenter_->uploadAttachment();
    EXPECT_EQ(files_.exports.size(), 1u);
    EXPECT_TRUE(presenter_->url().isEmpty());

    files_.finishExport(40, media);
    EXPECT_FALSE(presenter_->url().isEmpty());
    // No test code calls play: the arrival of the bytes alone has to start the video.
    ASSERT_TRUE(waitFor([&] { return presenter_->playingMultimedia(); }));
    EXPECT_EQ(audio.count(), 1);
    EXPECT_EQ(presenter_->multimediaHasAudio(), 1);
    EXPECT_EQ(presenter_->multimediaHasVideo(), 1);
    EXPECT_NEAR(double(qint64(presenter_->multimediaDuration())), probedMs, 40);
    EXPECT_NEAR(presenter_->property("multimediaDuration").value<Int64>(), probedMs, 40);

    // Waits for the clip to run to its end. The spy was created before the message was opened, so
    // the signal cannot be missed.
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    EXPECT_FALSE(presenter_->playingMultimedia());
    EXPECT_GT(surface_.presented, 0);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.mp4"));
    presenter_->saveToDisk(QUrl::fromLocalFile(target).toString());
    // The saved video must equal the exported bytes exactly, with no new encoding on the way.
    EXPECT_EQ(TestMedia::read(target), media);

    // Below a plain file no directory can be made: nothing is left there.
    LogCapture warnings("app.multimediaViewerPresenter", QtWarningMsg);
    // saved.mp4 is the file just written, so it cannot serve as a directory. The attempt has to
    // fail with one warning and leave that file's bytes as they were.
    const QString blocked = dir.filePath(QStringLiteral("saved.mp4/inner.mp4"));
    presenter_->saveToDisk(QUrl::fromLocalFile(blocked).toString());
    EXPECT_FALSE(QFileInfo::exists(blocked));
    EXPECT_EQ(TestMedia::read(target), media);
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines()[0].contains(QLatin1String("saveToDisk")));
}

// Bytes that are no media: the player gives up and says so, and the next
// item, a real one, clears it.
TEST_F(MultimediaPresenterPlaybackTest, MediaThePlayerCannotOpenIsReportedUntilTheNextItemPlays)
{
    messages_->cache.insert(41, viewerEntry(41, MessageEntry::Attachment, QStringLiteral("broken.mp4")));
    QSignalSpy errors(presenter_.get(), &MultimediaPresenter::multimediaErrorChanged);
    presenter_->setChatId(kViewerChatId);
    presenter_->setMessageId(41);
    ASSERT_EQ(files_.exports.size(), 1u);
    // The export itself succeeds. The failure comes later, when the player tries to open the
    // bytes, so the test has to wait for it.
    files_.finishExport(41, QByteArray(4096, '\x5a'));
    ASSERT_TRUE(waitFor([&] { return presenter_->multimediaError(); }));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(presenter_->playingMultimedia());

    // The new media goes straight to the player, past the presenter, so the error has to clear
    // because the player reports that it plays, not because the message changed.
    presenter_->player()->setMultimedia(TestMedia::read(TestMedia::instance().videoOnly()));
    ASSERT_TRUE(waitFor([&] { return presenter_->playingMultimedia(); }));
    EXPECT_FALSE(presenter_->multimediaError());
    // One signal when the error appeared and one when it cleared.
    EXPECT_EQ(errors.count(), 2);
}

}  // namespace
