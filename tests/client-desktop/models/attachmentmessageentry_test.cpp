/*
 * Checks what attachment, image and voice message entries expose once they are built from ghost
 * data. Each test fills an AttachmentData, wraps it in a ghost, has MessageEntry::create build the
 * entry, then reads its getters and content map before and after calling setters. The fixture puts
 * a fake file service behind ContainerFileServiceLookup, so a test decides whether an export is
 * pending, and it holds a fake repository that records load requests. States go in as core numbers
 * and come out as MessageEntry::ContentState values.
 */
#include <gmock/gmock.h>

#include "models/imagemessageentry.h"
#include "models/voicemessageentry.h"
#include "services/servicelookup.h"
#include "imageproviderurl.h"
#include "int64.h"
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/fakemessagerepository.h"

#include <QUrlQuery>

using CoreApi::APIResult;

namespace {

constexpr qint64 kAttachmentMessageId = 70;
constexpr qint64 kAttachmentChatId = 9;

// Every field carries an Ok code, so a test for failure has to overwrite the code of the one field
// it cares about. The progress is in whole percent.
AttachmentData attachmentDataOf(int coreState, const QString& path = QStringLiteral("/.chats/9/report.pdf"),
                              const QByteArray& thumbnail = {}, qint64 percent = 0)
{
    AttachmentData data;
    data.messageId = kAttachmentMessageId;
    data.filePath = {APIResult::Ok, path};
    data.fileSize = {APIResult::Ok, 1234};
    data.contentState = {APIResult::Ok, coreState};
    data.progress = {APIResult::Ok, percent};
    data.thumbnail = {APIResult::Ok, thumbnail};
    return data;
}

// Starts from an absent ghost and fills in only the type, chat and attachment. Anything else a
// test needs, such as imageResizes, must be set on the result before the entry is made.
MessageEntry::GhostDataType attachmentGhostOf(MessageEntry::Type type, const AttachmentData& data)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(kAttachmentMessageId);
    ghost.type = type;
    ghost.chatId = {APIResult::Ok, kAttachmentChatId};
    ghost.attachmentPart = data;
    return ghost;
}

template <typename Entry>
QSharedPointer<Entry> madeEntry(const MessageEntry::GhostDataType& ghost)
{
    // The shared pointer takes ownership of the created entry. The cast gives null if the ghost's
    // type led to another class, so a non-null result also proves that the right class was chosen.
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost)).dynamicCast<Entry>();
}

ImageResize imageResizeOf(int width, int height, const QString& path, int state)
{
    ImageResize r;
    r.width = width;
    r.height = height;
    r.path = path;
    r.state = state;
    return r;
}

// Reports the pending exports it is told of, and the keys it was asked for.
class ExportTaskService : public FakeContainerFileService
{
public:
    bool hasExportTask(qint64 messageId, int partId) override
    {
        // The key is recorded before answering, so queries that get false are seen too. The answer
        // depends on the message id alone; the part id is only recorded.
        asked.push_back({messageId, partId});
        return pending.contains(messageId);
    }
    std::vector<std::pair<qint64, int>> asked;
};

class AttachmentEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lookup holds a function that captures this fixture, so TearDown has to clear it
        // before service_ is destroyed.
        ContainerFileServiceLookup::set([this]() -> IContainerFileService* { return &service_; });
    }
    void TearDown() override { ContainerFileServiceLookup::set({}); }

    ScopedFakeMessageRepository messages_;
    ExportTaskService service_;
};

TEST_F(AttachmentEntryTest, CoreContentStatesMapAsTheTableSays)
{
    // The index is the core's state number: 0 is uploading, 3 is available, 7 is available for
    // upload. The order of this array is therefore the mapping under test.
    const MessageEntry::ContentState expected[] = {
        MessageEntry::ContentUploading,     MessageEntry::ContentAvailableForDownload,
        MessageEntry::ContentDownloading,   MessageEntry::ContentAvailable,
        MessageEntry::ContentAbsent,        MessageEntry::ContentCanceled,
        MessageEntry::ContentDownloadError, MessageEntry::ContentAvailableForUpload,
    };
    for (int core = 0; core <= 7; ++core) {
        const auto entry = madeEntry<AttachmentMessageEntry>(attachmentGhostOf(MessageEntry::Attachment,
                                                                             attachmentDataOf(core)));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->contentState(), expected[core]) << core;
        EXPECT_EQ(entry->content().value("fileContentState").toInt(), int(expected[core])) << core;
    }
    // An error code outweighs the value: state 3 would read as available, but with InvalidId the
    // entry reads as absent.
    AttachmentData failed = attachmentDataOf(3);
    failed.contentState.code = APIResult::InvalidId;
    EXPECT_EQ(madeEntry<AttachmentMessageEntry>(attachmentGhostOf(MessageEntry::Attachment, failed))->contentState(),
              MessageEntry::ContentAbsent);
    // A number outside 0 to 7 also falls back to absent.
    EXPECT_EQ(madeEntry<AttachmentMessageEntry>(attachmentGhostOf(MessageEntry::Attachment, attachmentDataOf(12)))
                  ->contentState(),
              MessageEntry::ContentAbsent);
    // The first query came from the entry for core state 0, and it used -1 as the part id.
    EXPECT_EQ(service_.asked.front(), std::make_pair(kAttachmentMessageId, -1));
}

TEST_F(AttachmentEntryTest, APendingExportReadsExporting)
{
    // Core state 3 on its own reads as available; the pending export takes precedence over it.
    service_.pending.insert(kAttachmentMessageId);
    const auto entry = madeEntry<AttachmentMessageEntry>(attachmentGhostOf(MessageEntry::Attachment, attachmentDataOf(3)));
    EXPECT_EQ(entry->contentState(), MessageEntry::ContentExporting);
    // The stored state is what forwarding tests.
    EXPECT_FALSE(entry->isForwardable());

    service_.pending.clear();
    // The core state is still 3, but no export is pending now, so the entry becomes available and
    // can be forwarded.
    entry->setAttachmentData(attachmentDataOf(3));
    EXPECT_EQ(entry->contentState(), MessageEntry::ContentAvailable);
    EXPECT_TRUE(entry->isForwardable());
}

TEST_F(AttachmentEntryTest, OnlySmallThumbnailsAreKept)
{
    // 8192 bytes is the largest thumbnail an entry keeps in memory.
    const auto kept = madeEntry<AttachmentMessageEntry>(
        attachmentGhostOf(MessageEntry::Attachment, attachmentDataOf(3, "/a", QByteArray(8192, 'x'))));
    EXPECT_EQ(kept->thumbnailData().size(), 8192);
    EXPECT_EQ(kept->thumbnailUrl(), QUrl("image://provider/thumbnail?id=70"));
    EXPECT_EQ(kept->content().value("thumbnailUrl").toUrl().host(), "provider");

    // One byte over the limit: the bytes are dropped but the URL remains, so empty thumbnailData()
    // does not mean that there is no thumbnail. Only empty thumbnail data in the source clears the
    // URL, as the last step shows.
    const auto dropped = madeEntry<AttachmentMessageEntry>(
        attachmentGhostOf(MessageEntry::Attachment, attachmentDataOf(3, "/a", QByteArray(8193, 'x'))));
    EXPECT_TRUE(dropped->thumbnailData().isEmpty());
    EXPECT_EQ(dropped->thumbnailUrl(), QUrl("image://zorvek/thumbnail?id=70"));

    dropped->setAttachmentData(attachmentDataOf(3, "/a", {}));
    EXPECT_TRUE(dropped->thumbnailUrl().isEmpty());
}

TEST_F(AttachmentEntryTest, ContentMapAndSetters)
{
    const auto entry = madeEntry<AttachmentMessageEntry>(
        attachmentGhostOf(MessageEntry::Attachment, attachmentDataOf(2, "/.chats/9/report.pdf", {}, 37)));
    EXPECT_TRUE(entry->isLoaded());
    EXPECT_TRUE(entry->hasAttachment());
    const QVariantMap content = entry->content();
    // QVariantMap returns its keys sorted, so this list must stay alphabetical. The match is
    // exact: thumbnailUrl is present even without a thumbnail, and a newly added key fails here.
    EXPECT_EQ(content.keys(),
              QStringList({"fileContentState", "fileName", "fileProgress", "fileSize", "thumbnailUrl"}));
    // 37 percent is exposed as the fraction 37 / 100 = 0.37.
    EXPECT_DOUBLE_EQ(content.value("fileProgress").toDouble(), 0.37);
    EXPECT_EQ(content.value("fileSize").value<Int64>().value, 1234);
    EXPECT_EQ(content.value("fileName").toString(), "report.pdf");
    EXPECT_EQ(entry->text(), "report.pdf");
    EXPECT_EQ(entry->displayDescription(0), "Attachment");

    // The setters return whether anything changed. The same path gives false; an error result
    // clears the stored path, ignores the one it carries, and gives true.
    EXPECT_FALSE(entry->setFilePath({APIResult::Ok, "/.chats/9/report.pdf"}));
    EXPECT_TRUE(entry->setFilePath({APIResult::InvalidId, "/ignored"}));
    EXPECT_TRUE(entry->filePath().isEmpty());
    EXPECT_TRUE(entry->setContentState({APIResult::Ok, 3}));
    EXPECT_FALSE(entry->setContentState({APIResult::Ok, 3}));
    // Takes an entry state directly instead of a core number, which is how importing is reached:
    // no core number maps to it.
    EXPECT_TRUE(entry->updateContentState(MessageEntry::ContentImporting));
    EXPECT_EQ(entry->contentState(), MessageEntry::ContentImporting);
    // A failed result resets progress to zero; it neither keeps the earlier 37 nor takes the 80.
    entry->setProgressPercent({APIResult::InvalidId, 80});
    EXPECT_EQ(entry->progress(), 0.0);
}

TEST_F(AttachmentEntryTest, ASendersFileNameIsShownWithoutItsPath)
{
    const struct {
        QString path;
        QString shown;
    } cases[] = {
        {"../../x.desktop", "x.desktop"},
        {"/.chats/9/..\\..\\evil.lnk", "evil.lnk"},
        {"/.chats/9/.hidden", "hidden"},
        {QStringLiteral("/.chats/9/a\tb\u0007c.txt"), "abc.txt"},
        {"/.chats/9/..", ""},
    };
    for (const auto& c : cases) {
        const auto entry =
            madeEntry<AttachmentMessageEntry>(attachmentGhostOf(MessageEntry::Attachment, attachmentDataOf(3, c.path)));
        EXPECT_EQ(entry->fileName(), c.shown) << c.path.toStdString();
        // The container path stays as the core gave it.
        EXPECT_EQ(entry->filePath(), c.path);
    }
}

TEST_F(AttachmentEntryTest, TheImageShowsItsLargestDownloadedResize)
{
    // Each odd character would break a badly encoded query: %41 would turn into "A", & would start
    // a new item, and # would begin the fragment.
    const QString resizePath = QStringLiteral("/.chats/9/big 100%41&x=1#y+z.jpg");
    MessageEntry::GhostDataType ghost = attachmentGhostOf(MessageEntry::Image, attachmentDataOf(1, "/.chats/9/orig.jpg"));
    // The image's own file is at core state 1, not yet downloaded, but the 800 by 600 resize has
    // state 2. That makes the image available, with index 1 as the current resize.
    ghost.imageResizes = {APIResult::Ok, {imageResizeOf(100, 50, "/small.jpg", 0), imageResizeOf(800, 600, resizePath, 2)}};
    const auto image = madeEntry<ImageMessageEntry>(ghost);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isLoaded());
    EXPECT_EQ(image->contentState(), MessageEntry::ContentAvailable);
    EXPECT_EQ(image->content().value("fileContentState").toInt(), int(MessageEntry::ContentAvailable));
    EXPECT_EQ(image->imageUrl(), makeImageMessageUrl(kAttachmentMessageId, kAttachmentChatId, resizePath));
    EXPECT_EQ(image->imageSize(), QSize(800, 600));
    EXPECT_EQ(image->currentResize(), 1);
    // A downloaded resize is enough for showing but not for forwarding, which becomes possible
    // below once the own file reaches core state 3.
    EXPECT_FALSE(image->isForwardable());

    const QUrl url = image->imageUrl();
    EXPECT_EQ(url.host(), "zorvek");
    EXPECT_EQ(url.path(), "/imageMessage");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("messageId"), "70");
    EXPECT_EQ(query.queryItemValue("chatId"), "9");
    EXPECT_EQ(query.queryItemValue("filePath", QUrl::FullyDecoded), resizePath);
    // The path must also survive turning the URL into text and parsing it again.
    EXPECT_EQ(QUrlQuery(QUrl(url.toString())).queryItemValue("filePath", QUrl::FullyDecoded), resizePath);

    // A resize list with an error changes nothing.
    image->setResizes({APIResult::InvalidId, {}});
    EXPECT_EQ(image->resizes().size(), 2);
    // Not downloaded: the image's own file, while its state lets it show.
    image->setResizes({APIResult::Ok, {imageResizeOf(800, 600, resizePath, 1)}});
    EXPECT_TRUE(image->imageUrl().isEmpty());
    EXPECT_TRUE(image->largestResizePath().isEmpty());
    EXPECT_TRUE(image->setContentState({APIResult::Ok, 3}));
    EXPECT_EQ(image->imageUrl(), makeImageMessageUrl(kAttachmentMessageId, kAttachmentChatId, "/.chats/9/orig.jpg"));
    EXPECT_TRUE(image->isForwardable());
    // Core state 4: absent, and no URL.
    EXPECT_TRUE(image->setContentState({APIResult::Ok, 4}));
    EXPECT_EQ(image->contentState(), MessageEntry::ContentAbsent);
    EXPECT_TRUE(image->imageUrl().isEmpty());
}

TEST_F(AttachmentEntryTest, AnImageWithoutResizesAsksForThemAndHasAPlaceholderSize)
{
    const auto image = madeEntry<ImageMessageEntry>(attachmentGhostOf(MessageEntry::Image, attachmentDataOf(3)));
    // Building the entry requests nothing. Asking for the size is what triggers the load, and 406
    // by 250 is returned in the meantime.
    EXPECT_TRUE(messages_->loads.isEmpty());
    EXPECT_EQ(image->imageSize(), QSize(406, 250));
    EXPECT_EQ(messages_->loads, QList<qint64>{kAttachmentMessageId});
    // -1 means that there is no resize to select; the URL below then falls back to the image's own
    // file, which is at state 3.
    EXPECT_EQ(image->selectLargestResize(), -1);
    EXPECT_TRUE(image->largestResizePath().isEmpty());
    const QVariantMap content = image->content();
    EXPECT_EQ(content.value("imageUrl").toUrl(), makeImageMessageUrl(kAttachmentMessageId, kAttachmentChatId, "/.chats/9/report.pdf"));
    EXPECT_TRUE(content.contains("text"));
    EXPECT_TRUE(content.contains("textPreview"));
    EXPECT_EQ(image->displayDescription(0), "Image");
}

TEST_F(AttachmentEntryTest, VoiceStateLevelsAndUrl)
{
    const auto voice = madeEntry<VoiceMessageEntry>(
        attachmentGhostOf(MessageEntry::Voice, attachmentDataOf(3, "/.chats/9/voice 1.ogg", {}, 37)));
    ASSERT_TRUE(voice);
    // Loaded later, when the repository has read the voice file.
    EXPECT_TRUE(voice->isNotLoaded());
    EXPECT_EQ(voice->voiceUrl(), QUrl("/.chats/9/voice 1.ogg", QUrl::TolerantMode));
    // The length is given because the first byte is zero and would otherwise end the string.
    // Levels are read as signed bytes, so 0xff comes out as -1.
    voice->setLevels(QByteArray("\x00\x7f\xff", 3));
    voice->setDuration(4200);
    voice->setPlaybackProgress(0.5f);
    voice->setState(VoiceMessageEntry::Paused);
    QVariantMap content = voice->content();
    EXPECT_EQ(content.value("levels").toList(), QVariantList({0, 127, -1}));
    EXPECT_EQ(content.value("duration").toLongLong(), 4200);
    EXPECT_FLOAT_EQ(content.value("playbackProgress").toFloat(), 0.5f);
    // The content map carries the state as a plain number, so renumbering the enum changes what
    // its readers see.
    EXPECT_EQ(content.value("state").toInt(), 2);
    EXPECT_DOUBLE_EQ(content.value("fileProgress").toDouble(), 0.37);
    EXPECT_EQ(content.value("text").toString(), "Voice message");
    EXPECT_EQ(voice->text(), "Voice message");

    voice->setState(VoiceMessageEntry::Stopped);
    EXPECT_EQ(voice->playbackProgress(), 0.0f);
    // Progress is raised again so that the reset made by Error can be told apart from the one made
    // by Stopped.
    voice->setPlaybackProgress(0.25f);
    voice->setState(VoiceMessageEntry::Error);
    EXPECT_EQ(voice->playbackProgress(), 0.0f);

    EXPECT_TRUE(voice->setContentState({APIResult::Ok, 4}));
    EXPECT_TRUE(voice->voiceUrl().isEmpty());
    // The path was kept while the state was absent, so the URL returns as soon as the state
    // changes to exporting.
    EXPECT_TRUE(voice->updateContentState(MessageEntry::ContentExporting));
    EXPECT_FALSE(voice->voiceUrl().isEmpty());
}

}  // namespace
