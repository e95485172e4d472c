/*
 * Follows the file content of messages through resize plans, downloads, uploads, errors and
 * removals. Helpers write rows straight into the storage, a test then drives the model or hands it
 * the API's reports, and compares the message in memory, the row read afresh, the signals and the
 * calls api_ recorded. Content states are plain numbers: 0 uploading, 1 downloadable, 2
 * downloading, 3 available, 4 no content, 6 download failed, 7 upload failed. Delivery status is 3
 * while sending, 0 when sent, 2 when read or delivered and 4 when failed. Downloading exists in
 * memory only, so a row read back shows the state before it.
 */
#include "usermessagesmodelfixture.h"

#include "support/logcapture.h"

#include <QSignalSpy>
#include <QSqlQuery>

#include <functional>

namespace {

using ContentApi = CoreApi::ApiV2::MessageSendReceiverApiInterface;

// One entry of a resize plan as it should come out. The order in the list counts too, since
// entries are compared by index.
struct ContentResizeExpectation
{
    int width;
    int height;
    int noAlpha;
    int quality;
    const char* path;
};

// One image and the plan it should give. The name only labels failures; the fields from fileName
// to size are the input of the plan.
struct ContentResizeCase
{
    const char* name;
    const char* fileName;
    int format;
    bool hasAlpha;
    int width;
    int height;
    qint64 size;
    std::vector<ContentResizeExpectation> expected;
};

}  // namespace

class UserMessagesModelContentTest : public UserMessagesModelFixture
{
protected:
    // Shared by the received rows. Downloads are asked for and stopped under this number, not
    // under the sender message id, so the checks of the stop calls compare with it.
    static constexpr quint64 kStorageFileName = 1600000123456ULL;

    // The image forwarded to chat 2, waiting for its resizes: the forward's id,
    // 0 when none was added.
    static qint64 forwardIntoChat2(UserMessagesModel& model, const MessagePtr& message)
    {
        MessageContentInfo forwarded;
        forwarded.fileMimeType = "com.zorvek.imagemessage";
        forwarded.resizes = message->content.resizes;
        // The call returns a result code, 0 for success, and not the new id. The id is taken from
        // the added signal, so the spy has to exist before the call.
        QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
        if (model.sendChatMessageWithFile(2, {}, forwarded, message->id, 0) != 0 || added.isEmpty())
            return 0;
        return added.last().at(1).toLongLong();
    }

    // A received image of the peer with three resizes of 1000 bytes each, the
    // last the full-size image, in content state 1 (available for download).
    qint64 storeImage(qint64 chatId, qint64 senderMessageId, const QStringList& names = {})
    {
        // Written through the storage and not through the model, so no signal is sent. The model
        // meets the row when a test first looks the message up.
        NewMessageInfo info;
        info.chatId = chatId;
        info.contactId = kPeerId;
        info.type = 0;
        info.dateTime = at(1);
        info.senderMessageId = senderMessageId;
        info.senderHash = peerHash();
        info.receiverHash = myHash();
        info.storageFileId = 11;
        info.storageFileName = kStorageFileName;
        info.encryptedFileSize = 4096;
        info.storageDevId = 13;
        info.storageAddr = QStringLiteral("10.1.2.3");
        info.blocksCount = 2;
        info.senderDevHash = 77;
        MessageContentInfo content;
        content.fileMimeType = "com.zorvek.imagemessage";
        content.contentFileName = QStringLiteral("holiday.jpg");
        qint64 id = 0;
        // The row comes first because its id is needed for the resizes. Each failure gives 0,
        // which callers have to check before they use the id.
        if (!storage_->addNewMessageWithContent(info, content, id, nullptr, false))
            return 0;
        QList<MessageResizeInfo> resizes;
        const QStringList paths =
            names.isEmpty() ? QStringList{QStringLiteral("holidays.jpg"), QStringLiteral("holidaym.jpg"),
                                          QStringLiteral("holiday.jpg")}
                            : names;
        // Sizes and URLs grow with the index: the first resize is 100 by 50 with a URL ending in
        // r0, the third 300 by 150 ending in r2. A test can thus tell from the URL which resize
        // was asked for.
        for (int i = 0; i < paths.size(); ++i) {
            MessageResizeInfo resize;
            resize.width = 100 * (i + 1);
            resize.height = 50 * (i + 1);
            resize.path = paths.at(i);
            resize.downloadUrl = QByteArray("https://files.example/r") + QByteArray::number(i);
            // The round size makes progress easy to check: 50 percent is 500 bytes, 33 percent is
            // 330.
            resize.downloadSize = 1000;
            resizes.append(resize);
        }
        if (!storage_->setMessageResizes(id, resizes))
            return 0;
        // Statuses are filed under the sender's message id and hash, not under the row id returned
        // here.
        storage_->addMessageStatus(senderMessageId, peerHash(), at(2), 1);
        return id;
    }

    // A received file without resizes, its download URL stored.
    qint64 storeFile(qint64 chatId, qint64 senderMessageId, const QString& name, int contentState)
    {
        NewMessageInfo info;
        info.chatId = chatId;
        info.contactId = kPeerId;
        info.dateTime = at(1);
        info.senderMessageId = senderMessageId;
        info.senderHash = peerHash();
        info.receiverHash = myHash();
        info.storageFileName = kStorageFileName;
        // The URL belongs to the message itself. With no resizes stored, this is the address a
        // download of the whole file has to use.
        info.downloadUrl = QStringLiteral("https://files.example/whole");
        MessageContentInfo content;
        content.fileMimeType = "application/pdf";
        content.contentFileName = name;
        qint64 id = 0;
        if (!storage_->addNewMessageWithContent(info, content, id, nullptr, false))
            return 0;
        // A row without a content status reads as 4, so for that state nothing is written.
        if (contentState != 4)
            storage_->addMessageStatus(senderMessageId, peerHash(), at(2), static_cast<qint8>(contentState));
        // The storage reads an available file that is gone as downloadable.
        if (contentState == 3 && !writeFile(name, "content"))
            return 0;
        return id;
    }

    // A file this device sends, in the given delivery status and content state.
    qint64 storeSentFile(qint64 chatId, qint64 id, int deliveryStatus, int contentState)
    {
        NewMessageInfo info;
        info.chatId = chatId;
        info.contactId = kMyId;
        info.type = 1;
        info.text = QStringLiteral("see attached");
        info.dateTime = at(1);
        info.senderMessageId = id;
        info.senderHash = myHash();
        MessageContentInfo content;
        content.fileMimeType = "application/pdf";
        // Sent files of one chat share this path. Storing a second one reuses the file, and
        // removing one takes the file away from the others too.
        content.contentFileName = QStringLiteral("/.chats/%1/report.pdf").arg(chatId);
        content.thumbnail = QByteArray("thumb");
        // The id goes in with the final argument true, and the row keeps it. Local id and sender
        // message id are therefore equal for sent files, and tests use one number for both.
        qint64 stored = id;
        if (!storage_->addNewMessageWithContent(info, content, stored, nullptr, true))
            return 0;
        // Delivery status and content state are written by two different storage calls; mixing
        // them up would put a number on the wrong scale, as 3 is sending on one and available on
        // the other.
        storage_->setMessageStatus(id, myHash(), at(2), static_cast<qint8>(deliveryStatus));
        if (contentState != 4)
            storage_->addMessageStatus(id, myHash(), at(2), static_cast<qint8>(contentState));
        // Written when it is not there yet, because an available file that is missing would read
        // back as downloadable. After a removal test has taken the file away, the next call puts
        // it back.
        if (!container_->fileExist(content.contentFileName) && !writeFile(content.contentFileName, "content"))
            return 0;
        return stored;
    }

    // The stored content state, as a fresh read of the row gives it.
    int storedContentState(qint64 id)
    {
        // A new record is filled from the row, so a change the model made in memory but did not
        // store shows as a difference. A missing row gives -1, which is none of the states.
        const MessagePtr row = makeMessageRecord();
        return storage_->getMessageById(id, row) ? row->contentState : -1;
    }
    // Read in the same way, with -1 for a missing row.
    int storedDeliveryStatus(qint64 id)
    {
        const MessagePtr row = makeMessageRecord();
        return storage_->getMessageById(id, row) ? row->deliveryStatus : -1;
    }

    // Takes the format as a number so that the case table can hold plain values.
    static CoreApi::NeededImageResizesParams image(const char* fileName, int format, bool hasAlpha, int width,
                                                   int height, qint64 size)
    {
        CoreApi::NeededImageResizesParams params;
        params.fileName = QString::fromUtf8(fileName);
        params.format = CoreApi::SendImageFormat(format);
        params.hasAlpha = hasAlpha;
        params.width = width;
        params.height = height;
        params.size = size;
        return params;
    }
};

// The plan grows with the longer side of the image. Entries are bounded by 144, 320, 800 and 1280
// pixels, and it stops at the first bound the image fits in, so 100 by 50 gets one entry and 4000
// by 3000 gets four. The first has quality 50, the later ones 70. The letters s, m, x and y go
// between base name and extension.
TEST_F(UserMessagesModelContentTest, ResizePlansFollowTheTable)
{
    // The shorter side is scaled by the same factor: 4000 by 3000 at 144 gives 144 * 3000 / 4000 =
    // 108, and an upright 3000 by 4000 gives 108 by 144. Format 1 adds the full-size copy under
    // the plain name when the image is larger than 1280 pixels and its file has at most 409600
    // bytes. The case of 1280 by 960 therefore ends with its fourth entry although the file is
    // small.
    const ContentResizeCase cases[] = {
        {"small image: one entry with its own size", "", 2, false, 100, 50, 1000,
         {{100, 50, 1, 50, "/.chats/7/.resizes/images.jpg"}}},
        {"large image with alpha: four scaled entries", "", 2, true, 4000, 3000, 300000,
         {{144, 108, 0, 50, "/.chats/7/.resizes/images.png"},
          {320, 240, 0, 70, "/.chats/7/.resizes/imagem.png"},
          {800, 600, 0, 70, "/.chats/7/.resizes/imagex.png"},
          {1280, 960, 0, 70, "/.chats/7/.resizes/imagey.png"}}},
        {"format 1, small file: the full-size copy follows", "photo.jpg", 1, false, 4000, 3000, 300000,
         {{144, 108, 1, 50, "/.chats/7/.resizes/photos.jpg"},
          {320, 240, 1, 70, "/.chats/7/.resizes/photom.jpg"},
          {800, 600, 1, 70, "/.chats/7/.resizes/photox.jpg"},
          {1280, 960, 1, 70, "/.chats/7/.resizes/photoy.jpg"},
          {4000, 3000, 0, 70, "/.chats/7/.resizes/photo.jpg"}}},
        {"format 1 at the byte limit", "photo.jpg", 1, false, 3000, 4000, 409600,
         {{108, 144, 1, 50, "/.chats/7/.resizes/photos.jpg"},
          {240, 320, 1, 70, "/.chats/7/.resizes/photom.jpg"},
          {600, 800, 1, 70, "/.chats/7/.resizes/photox.jpg"},
          {960, 1280, 1, 70, "/.chats/7/.resizes/photoy.jpg"},
          {3000, 4000, 0, 70, "/.chats/7/.resizes/photo.jpg"}}},
        {"format 1, large file: no full-size copy", "photo.jpg", 1, false, 4000, 3000, 500000,
         {{144, 108, 1, 50, "/.chats/7/.resizes/photos.jpg"},
          {320, 240, 1, 70, "/.chats/7/.resizes/photom.jpg"},
          {800, 600, 1, 70, "/.chats/7/.resizes/photox.jpg"},
          {1280, 960, 1, 70, "/.chats/7/.resizes/photoy.jpg"}}},
        {"format 1 at 1280 pixels: the last row is its own size", "photo.jpg", 1, false, 1280, 960, 1000,
         {{144, 108, 1, 50, "/.chats/7/.resizes/photos.jpg"},
          {320, 240, 1, 70, "/.chats/7/.resizes/photom.jpg"},
          {800, 600, 1, 70, "/.chats/7/.resizes/photox.jpg"},
          {1280, 960, 1, 70, "/.chats/7/.resizes/photoy.jpg"}}},
        {"a name with directories stays in the resize directory", "../../evil.jpg", 2, false, 144, 144, 10,
         {{144, 144, 1, 50, "/.chats/7/.resizes/evils.jpg"}}},
    };
    UserMessagesModel& model = start();
    for (const ContentResizeCase& c : cases) {
        QList<CoreApi::ResizeInfoForSend> resizes;
        model.getNeededImageResizes(7, image(c.fileName, c.format, c.hasAlpha, c.width, c.height, c.size), resizes);
        // The size is asserted before the loop because expected is read with at(), which would
        // throw on a longer plan.
        ASSERT_EQ(resizes.size(), int(c.expected.size())) << c.name;
        for (int i = 0; i < resizes.size(); ++i) {
            const ContentResizeExpectation& e = c.expected.at(size_t(i));
            EXPECT_EQ(resizes.at(i).width, e.width) << c.name << " " << i;
            EXPECT_EQ(resizes.at(i).height, e.height) << c.name << " " << i;
            EXPECT_EQ(resizes.at(i).noAlpha, e.noAlpha) << c.name << " " << i;
            EXPECT_EQ(int(resizes.at(i).quality), e.quality) << c.name << " " << i;
            EXPECT_EQ(resizes.at(i).path, QString::fromUtf8(e.path)) << c.name << " " << i;
        }
    }
    // Asking for a plan is enough to create the directory; no image has been written yet.
    EXPECT_TRUE(container_->pathExist(QStringLiteral("/.chats/7/.resizes")));
}

TEST_F(UserMessagesModelContentTest, ResizePlansTakeTheNextFreeNumberedName)
{
    // Occupies three names beforehand: the first one for images, and for photos both the plain
    // name and number 1.
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/7/.resizes/images.jpg"), "x"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/7/.resizes/photos.jpg"), "x"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/7/.resizes/photos(1).jpg"), "x"));
    UserMessagesModel& model = start();

    QList<CoreApi::ResizeInfoForSend> pasted;
    model.getNeededImageResizes(7, image("", 2, false, 100, 50, 10), pasted);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted.first().path, QStringLiteral("/.chats/7/.resizes/images(1).jpg"));

    QList<CoreApi::ResizeInfoForSend> photo;
    // The longer side is exactly 320, so the plan ends with the second entry: one at 144 and one
    // at the image's own size.
    model.getNeededImageResizes(7, image("photo.jpg", 2, false, 320, 200, 10), photo);
    ASSERT_EQ(photo.size(), 2);
    // Numbers are counted for each name by itself. The plain photos.jpg and number 1 are taken, so
    // this entry gets 2, while photom.jpg next to it is free and stays without a number.
    EXPECT_EQ(photo.at(0).path, QStringLiteral("/.chats/7/.resizes/photos(2).jpg"));
    EXPECT_EQ(photo.at(1).path, QStringLiteral("/.chats/7/.resizes/photom.jpg"));

    // Another chat has its own directory.
    QList<CoreApi::ResizeInfoForSend> other;
    model.getNeededImageResizes(8, image("", 2, false, 100, 50, 10), other);
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other.first().path, QStringLiteral("/.chats/8/.resizes/images.jpg"));
}

TEST_F(UserMessagesModelContentTest, AnImageWithoutSizeGetsNoPlan)
{
    UserMessagesModel& model = start();
    // Has to exist before the calls, as it collects the warnings written while it lives. The two
    // bad sizes, a zero width and a negative height, should leave one line each.
    LogCapture warnings("c.mesgs.md", QtWarningMsg);
    QList<CoreApi::ResizeInfoForSend> resizes;
    model.getNeededImageResizes(7, image("a.jpg", 1, false, 0, 300, 10), resizes);
    model.getNeededImageResizes(7, image("a.jpg", 1, false, 300, -1, 10), resizes);
    EXPECT_TRUE(resizes.isEmpty());
    EXPECT_EQ(warnings.lines().size(), 2);
}

// Asking for an image's content means asking for its last resize. The test follows the stored
// fields into the request and then checks what the model changed in memory, what it announced and
// what it left in the row.
TEST_F(UserMessagesModelContentTest, DownloadingAnImageAsksForTheLastResizeIntoTheResizeDirectory)
{
    const qint64 id = storeImage(2, 41);
    ASSERT_NE(id, 0);
    UserMessagesModel& model = start();
    QSignalSpy resizeState(&model, &UserMessagesModel::callbackMessageResizeStateChanged);
    QSignalSpy contentState(&model, &UserMessagesModel::callbackMessageContentStateChanged);

    // The -1 names no resize. With three stored the model picks the last one, index 2.
    model.startContentDownloading(id, -1);

    ASSERT_EQ(api_->downloads.size(), 1);
    const CoreApi::ApiV2::DownloadedMessage& d = api_->downloads.first();
    EXPECT_EQ(d.resizeNumber, 2);
    // Directory and file name travel apart, and the directory is given relative to the chat's own,
    // so there is no chat number in it.
    EXPECT_EQ(d.extraText2, QStringLiteral("/.resizes"));
    EXPECT_EQ(d.extraText1, QStringLiteral("holiday.jpg"));
    EXPECT_EQ(d.contentUrl, QStringLiteral("https://files.example/r2"));
    // The request uses the type of a received message, and its fields hold the storage place: the
    // stored file id 11 goes here, and the storage file name goes into messageId.
    EXPECT_EQ(d.fileServerMessageId, 11);
    EXPECT_EQ(d.messageId, qint64(kStorageFileName));
    // This is the encrypted size stored with the message, not the 1000 bytes stored for the
    // resize.
    EXPECT_EQ(d.contentSize, 4096);
    EXPECT_EQ(d.fileValue7, 13);
    EXPECT_EQ(d.fileAddress, QHostAddress(QStringLiteral("10.1.2.3")));
    EXPECT_EQ(d.blocksCount, 2);
    EXPECT_EQ(d.senderMessageId, 41);
    // The server's id of chat 2, not the local number.
    EXPECT_EQ(d.chatId, 900);
    EXPECT_EQ(d.senderDevHash, 77);
    EXPECT_EQ(d.senderId, peerHash());
    EXPECT_EQ(d.fileValue5, 2);

    const MessagePtr message = model.findMessage(id);
    // Message and resize count on different scales: 2 is downloading for the message, while 1 is
    // on its way for a resize. A 1 on the message would mean downloadable.
    EXPECT_EQ(message->contentState, 2);
    EXPECT_EQ(message->content.resizes.at(2).state, 1);
    ASSERT_EQ(resizeState.size(), 1);
    // The signal carries the message id at index 1 and the resize number at index 2.
    EXPECT_EQ(resizeState.first().at(1).toLongLong(), id);
    EXPECT_EQ(resizeState.first().at(2).value<qint8>(), 2);
    EXPECT_EQ(contentState.size(), 1);
    // Downloading is never stored.
    EXPECT_EQ(storedContentState(id), 1);
}

TEST_F(UserMessagesModelContentTest, StoredResizesBeyondWhatANumberHoldsReadAsNone)
{
    // Resizes are numbered and counted with a signed byte: 127 is the most a
    // message can hold (128 would be forwarded with a count of -128); more
    // than that only a damaged container has.
    const struct
    {
        int stored;
        int read;
        // With 127 resizes the last index is 126. When more are stored than a signed byte can
        // count, the model reads none, and the request falls back to -1, the whole file.
        int requested;
    } cases[] = {{127, 127, 126}, {128, 0, -1}, {129, 0, -1}, {300, 0, -1}};
    qint64 senderMessageId = 60;
    std::vector<qint64> ids;
    for (const auto& c : cases) {
        QStringList names;
        for (int i = 0; i < c.stored; ++i)
            names << QStringLiteral("r%1.jpg").arg(i);
        // All rows are stored before the model starts, each with its own sender message id, so the
        // cases do not touch one another.
        ids.push_back(storeImage(1, senderMessageId++, names));
        ASSERT_NE(ids.back(), 0) << c.stored;
    }
    UserMessagesModel& model = start();
    for (size_t n = 0; n < ids.size(); ++n) {
        const auto& c = cases[n];
        const MessagePtr message = model.findMessage(ids[n]);
        ASSERT_TRUE(message) << c.stored;
        EXPECT_EQ(message->content.resizes.size(), c.read) << c.stored;
        // Cleared for each case, so that the single request found below belongs to this one.
        api_->downloads.clear();
        model.startContentDownloading(ids[n], -1);
        ASSERT_EQ(api_->downloads.size(), 1) << c.stored;
        EXPECT_EQ(api_->downloads.first().resizeNumber, c.requested) << c.stored;
    }
}

TEST_F(UserMessagesModelContentTest, AResizeIsRequestedUnderItsSafeBaseName)
{
    // One name climbs out of its directory and one is absolute. The requests must carry the bare
    // names x.jpg and y.jpg, with the resize directory given separately.
    const qint64 id = storeImage(1, 42, {QStringLiteral("../x.jpg"), QStringLiteral("/etc/y.jpg")});
    ASSERT_NE(id, 0);
    UserMessagesModel& model = start();
    QSignalSpy contentState(&model, &UserMessagesModel::callbackMessageContentStateChanged);

    // A return value of 0 means that the download was asked for; other values tell why it was not.
    EXPECT_EQ(model.startResizeDownloading(id, 0), 0);
    EXPECT_EQ(model.startResizeDownloading(id, 1), 0);

    ASSERT_EQ(api_->downloads.size(), 2);
    EXPECT_EQ(api_->downloads.at(0).extraText1, QStringLiteral("x.jpg"));
    EXPECT_EQ(api_->downloads.at(0).extraText2, QStringLiteral("/.resizes"));
    EXPECT_EQ(api_->downloads.at(0).resizeNumber, 0);
    EXPECT_EQ(api_->downloads.at(1).extraText1, QStringLiteral("y.jpg"));
    // A resize asked for by number leaves the message's own state, even the last.
    EXPECT_EQ(model.findMessage(id)->contentState, 1);
    EXPECT_EQ(contentState.size(), 0);
}

TEST_F(UserMessagesModelContentTest, ResizeDownloadsAreCheckedFirst)
{
    const qint64 image = storeImage(1, 43);
    const qint64 text = store(1, 44, at(3));
    ASSERT_NE(image, 0);
    ASSERT_NE(text, 0);
    UserMessagesModel& model = start();
    // The codes tell the refusals apart: 1 for an unknown message, 5 for a message without a file,
    // 8 for a resize number that does not exist. The image has numbers 0 to 2, so 3 is just past
    // the end, and -1, which startContentDownloading accepts, is refused here.
    EXPECT_EQ(model.startResizeDownloading(99999, 0), 1);
    EXPECT_EQ(model.startResizeDownloading(text, 0), 5);
    EXPECT_EQ(model.startResizeDownloading(image, 3), 8);
    EXPECT_EQ(model.startResizeDownloading(image, -1), 8);
    EXPECT_TRUE(api_->downloads.isEmpty());
}

TEST_F(UserMessagesModelContentTest, AFileWithoutResizesIsDownloadedWhole)
{
    // The stored name contains directories; the request below must carry only notes.pdf.
    const qint64 id = storeFile(1, 45, QStringLiteral("../../notes.pdf"), 1);
    ASSERT_NE(id, 0);
    UserMessagesModel& model = start();

    model.startContentDownloading(id, -1);

    ASSERT_EQ(api_->downloads.size(), 1);
    const CoreApi::ApiV2::DownloadedMessage& d = api_->downloads.first();
    // With no resizes there is no number to give. The -1 goes together with the message's own URL
    // and an empty resize directory.
    EXPECT_EQ(d.resizeNumber, -1);
    EXPECT_EQ(d.contentUrl, QStringLiteral("https://files.example/whole"));
    EXPECT_TRUE(d.extraText2.isEmpty());
    EXPECT_EQ(d.extraText1, QStringLiteral("notes.pdf"));
    // A single chat has no server id.
    EXPECT_EQ(d.chatId, 0);
    EXPECT_EQ(model.findMessage(id)->contentState, 2);

    // The stop names the download by storage file name and resize number, the same pair the
    // request used. The message is downloadable again at once, without waiting for a report.
    model.stopContentDownloading(id);
    const QList<QVariantList> stops = api_->calls.named(QStringLiteral("requestStopDownloadOperation"));
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops.first(), (QVariantList{qint64(kStorageFileName), -1}));
    EXPECT_EQ(model.findMessage(id)->contentState, 1);
}

TEST_F(UserMessagesModelContentTest, StoppingAnImageDownloadStopsItsLastResize)
{
    const qint64 id = storeImage(1, 46);
    ASSERT_NE(id, 0);
    UserMessagesModel& model = start();
    model.startContentDownloading(id, -1);
    model.stopContentDownloading(id);
    const QList<QVariantList> stops = api_->calls.named(QStringLiteral("requestStopDownloadOperation"));
    ASSERT_EQ(stops.size(), 1);
    // The stop has to name the resize that the start chose, 2 here. With -1 it would not match the
    // running download.
    EXPECT_EQ(stops.first(), (QVariantList{qint64(kStorageFileName), 2}));
    EXPECT_EQ(model.findMessage(id)->contentState, 1);
}

TEST_F(UserMessagesModelContentTest, DownloadProgressOfAResizeUpdatesThatResizeAndOfTheLastAlsoTheMessage)
{
    const qint64 id = storeImage(1, 47);
    ASSERT_NE(id, 0);
    UserMessagesModel& model = start();
    QSignalSpy progress(&model, &UserMessagesModel::callbackMessageContentProgressChanged);
    QSignalSpy resizeProgress(&model, &UserMessagesModel::callbackMessageResizeProgressChanged);
    // The pointer is shared with the model, so the checks below see each change without looking
    // the message up again.
    const MessagePtr message = model.findMessage(id);

    // Progress comes as sender message id, percentage, sender hash and resize number. Half of
    // resize 0 is 500 of its 1000 bytes; the message does not move, because its own progress
    // follows the last resize.
    model.onDownloaderProgressChanged(47, 50, peerHash(), 0);
    EXPECT_EQ(message->content.resizes.at(0).downloadedSize, 500);
    EXPECT_EQ(message->content.resizes.at(2).downloadedSize, 0);
    EXPECT_EQ(message->downloadProgress, 0);
    EXPECT_EQ(message->contentState, 1);
    EXPECT_EQ(progress.size(), 0);
    ASSERT_EQ(resizeProgress.size(), 1);
    EXPECT_EQ(resizeProgress.first().at(2).value<qint8>(), 0);

    // Resize 2 is the last, so this counts for the message as well. Nothing was started through
    // the model here: the report alone moves the content state from 1 to 2.
    model.onDownloaderProgressChanged(47, 33, peerHash(), 2);
    EXPECT_EQ(message->content.resizes.at(2).downloadedSize, 330);
    EXPECT_EQ(message->downloadProgress, 33);
    EXPECT_EQ(message->contentState, 2);
    EXPECT_EQ(progress.size(), 1);
    EXPECT_EQ(resizeProgress.size(), 2);

    // Another sender's message of the same id is not this one.
    model.onDownloaderProgressChanged(47, 90, QByteArray("someone"), 2);
    EXPECT_EQ(message->downloadProgress, 33);
}

TEST_F(UserMessagesModelContentTest, DownloadErrorsTellOnlyAStopApart)
{
    // Stopped makes the file downloadable again, while the other codes listed end in 6. The code
    // that an upload in a private chat takes as delivered has no such meaning for a download.
    const struct
    {
        ContentApi::Result code;
        int state;
    } cases[] = {
        {ContentApi::Result::Stopped, 1},
        {ContentApi::Result::NetworkError, 6},
        {ContentApi::Result::HashError, 6},
        {ContentApi::Result::EmptyOwnCertificatesInPrivateChat, 6},
    };
    // Four files with ids 50 to 53, one for each case, matched to the table by order. A new case
    // needs the upper bound raised as well.
    for (qint64 senderMessageId = 50; senderMessageId < 54; ++senderMessageId)
        ASSERT_NE(storeFile(1, senderMessageId, QStringLiteral("f.pdf"), 1), 0);
    UserMessagesModel& model = start();
    qint64 senderMessageId = 50;
    for (const auto& c : cases) {
        const MessagePtr message = model.findMessageBySender(peerHash(), senderMessageId);
        model.startContentDownloading(message->id, -1);
        model.onErrorOccurred(ContentApi::OperationType::Download, qulonglong(senderMessageId), c.code, peerHash());
        EXPECT_EQ(message->contentState, c.state) << int(c.code);
        ++senderMessageId;
    }
}

TEST_F(UserMessagesModelContentTest, AFailedDownloadEndsTheResizesOnTheirWaySoThatAWaitingForwardIsTold)
{
    const qint64 id = storeImage(1, 140);
    const qint64 stopped = storeImage(1, 141);
    ASSERT_NE(id, 0);
    ASSERT_NE(stopped, 0);
    UserMessagesModel& model = start();
    const MessagePtr message = model.findMessage(id);
    // Puts resize 0 on its way by number and resize 2 through the content download. Resize 1 is
    // left out, to show later that a failure does not touch it.
    ASSERT_EQ(model.startResizeDownloading(id, 0), 0);
    model.startContentDownloading(id, -1);
    ASSERT_EQ(message->content.resizes.at(0).state, 1);
    ASSERT_EQ(message->content.resizes.at(2).state, 1);
    // A forward of the image waits for its resizes.
    const qint64 forwardId = forwardIntoChat2(model, message);
    ASSERT_NE(forwardId, 0);
    // Not failed yet: the forward is held until its resizes are here, so a 4 further down has to
    // come from the download error.
    ASSERT_NE(model.findMessage(forwardId)->deliveryStatus, 4);
    QSignalSpy resizeState(&model, &UserMessagesModel::callbackMessageResizeStateChanged);
    // (message id, resize number, result) of every resize download's end.
    QList<QList<qint64>> resizeResult;
    QObject::connect(&model, &UserMessagesModel::resizeDownloadingResult, &model,
                     [&resizeResult](qlonglong messageId, qint8 resizeNumber,
                                     UserMessagesModelInterface::MessagesResult result) {
                         resizeResult.append({messageId, resizeNumber, qint64(result)});
                     });

    // The report names the message but no resize, so the model has to end each resize that is on
    // its way. Those are 0 and 2; they go from 1 to 3.
    model.onErrorOccurred(ContentApi::OperationType::Download, 140, ContentApi::Result::HashError, peerHash());

    EXPECT_EQ(message->contentState, 6);
    EXPECT_EQ(message->content.resizes.at(0).state, 3);
    // Was not being fetched, so it keeps its state and gets neither a state signal nor a result.
    EXPECT_EQ(message->content.resizes.at(1).state, 0);
    EXPECT_EQ(message->content.resizes.at(2).state, 3);
    ASSERT_EQ(resizeState.size(), 2);
    EXPECT_EQ(resizeState.at(0).at(2).value<qint8>(), 0);
    EXPECT_EQ(resizeState.at(1).at(2).value<qint8>(), 2);
    ASSERT_EQ(resizeResult.size(), 2);
    EXPECT_EQ(resizeResult.at(0), (QList<qint64>{id, 0, UserMessagesModelInterface::Failed}));
    EXPECT_EQ(resizeResult.at(1), (QList<qint64>{id, 2, UserMessagesModelInterface::Failed}));
    // The waiting forward fails with its download. The send count of 0 shows that it was not sent
    // with the resizes missing.
    EXPECT_EQ(model.findMessage(forwardId)->deliveryStatus, 4);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 0);

    // A stopped resize is not failed: it may be fetched again.
    resizeResult.clear();
    const MessagePtr other = model.findMessage(stopped);
    ASSERT_EQ(model.startResizeDownloading(stopped, 1), 0);
    model.onErrorOccurred(ContentApi::OperationType::Download, 141, ContentApi::Result::Stopped, peerHash());
    // A stop takes the resize back to 0 and not to 3. The listeners are still told Failed, because
    // whoever waits for this download will not get it.
    EXPECT_EQ(other->content.resizes.at(1).state, 0);
    EXPECT_EQ(other->contentState, 1);
    ASSERT_EQ(resizeResult.size(), 1);
    EXPECT_EQ(resizeResult.first(), (QList<qint64>{stopped, 1, UserMessagesModelInterface::Failed}));
    EXPECT_EQ(model.startResizeDownloading(stopped, 1), 0);
    EXPECT_EQ(other->content.resizes.at(1).state, 1);
}

// The person stops the download a forward waits for: the forward fails and
// neither fetches the stopped resizes again nor goes out.
TEST_F(UserMessagesModelContentTest, AStoppedDownloadFailsAWaitingForwardAndStaysStopped)
{
    const qint64 id = storeImage(1, 142);
    ASSERT_NE(id, 0);
    UserMessagesModel& model = start();
    const MessagePtr message = model.findMessage(id);
    ASSERT_EQ(model.startResizeDownloading(id, 0), 0);
    model.startContentDownloading(id, -1);
    const qint64 forwardId = forwardIntoChat2(model, message);
    ASSERT_NE(forwardId, 0);
    // Counted after the two downloads were asked for. The same count after the stop shows that the
    // forward did not ask for the resizes again.
    const int downloads = api_->calls.count(QStringLiteral("requestDownload"));

    model.onErrorOccurred(ContentApi::OperationType::Download, 142, ContentApi::Result::Stopped, peerHash());

    EXPECT_EQ(api_->calls.count(QStringLiteral("requestDownload")), downloads) << "the stopped download started again";
    // Both go back to 0, as if they had never been asked for, and can be fetched later.
    EXPECT_EQ(message->content.resizes.at(0).state, 0);
    EXPECT_EQ(message->content.resizes.at(2).state, 0);
    EXPECT_EQ(model.findMessage(forwardId)->deliveryStatus, 4);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 0);
}

// A voice message is kept out of the chat until its content has arrived. When the download ends in
// an error it has to be stored all the same, or it would be lost: as failed after a network error,
// as downloadable after a stop.
TEST_F(UserMessagesModelContentTest, AFailedVoiceDownloadStoresTheWaitingMessage)
{
    UserMessagesModel& model = start();
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    const struct
    {
        qint64 senderMessageId;
        ContentApi::Result code;
        int state;
    } cases[] = {
        {120, ContentApi::Result::NetworkError, 6},
        {121, ContentApi::Result::Stopped, 1},
    };
    for (const auto& c : cases) {
        CoreApi::ApiV2::DownloadedMessage voice;
        voice.attributes.mimeType = "com.zorvek.voicemessage";
        voice.attributes.contentFileName = "voice.ogg";
        voice.attributes.text = QByteArray("", 1);
        voice.senderId = peerHash();
        voice.senderMessageId = c.senderMessageId;
        // Each case needs its own storage number too: 1600000120000 for message 120 and
        // 1600000121000 for 121.
        voice.messageId = 1600000000000LL + c.senderMessageId * 1000;
        voice.contentSize = 2048;
        model.onMessageReceivedNotify(1, voice, false);
        // Held back until its content is here.
        ASSERT_FALSE(model.findMessageBySender(peerHash(), c.senderMessageId));

        model.onErrorOccurred(ContentApi::OperationType::Download, qulonglong(c.senderMessageId), c.code, peerHash());
        const MessagePtr stored = model.findMessageBySender(peerHash(), c.senderMessageId);
        ASSERT_TRUE(stored) << c.senderMessageId;
        EXPECT_EQ(stored->chatId, 1);
        EXPECT_EQ(stored->contentState, c.state) << c.senderMessageId;
    }
    // Each message was announced once, and no sooner than its error report came, as the lookups
    // before it found nothing.
    EXPECT_EQ(added.size(), 2);

    // Taken out of the waiting table: a second report finds the stored message.
    LogCapture warnings("c.mesgs.md", QtWarningMsg);
    // The message is an ordinary stored one by now. The report must neither warn about an unknown
    // id nor add the message a second time.
    model.onErrorOccurred(ContentApi::OperationType::Download, 120, ContentApi::Result::Stopped, peerHash());
    EXPECT_TRUE(warnings.lines().isEmpty());
    EXPECT_EQ(added.size(), 2);
}

TEST_F(UserMessagesModelContentTest, UploadErrorsInAPrivateChatWithCode13CountAsDelivered)
{
    // Code and chat decide together. In chat 3, the chat with oneself, the certificate code gives
    // delivered with the file available; a stop in that chat fails, and so does the same code in
    // chat 1.
    const struct
    {
        qint64 chatId;
        ContentApi::Result code;
        int deliveryStatus;
        int contentState;
    } cases[] = {
        {3, ContentApi::Result::EmptyOwnCertificatesInPrivateChat, 2, 3},
        {3, ContentApi::Result::Stopped, 4, 7},
        {1, ContentApi::Result::EmptyOwnCertificatesInPrivateChat, 4, 7},
        {2, ContentApi::Result::NetworkError, 4, 7},
    };
    qint64 id = 60;
    // Ids run from 60 in the order of the table. Each file begins as sending with its content
    // uploading, so both numbers have to change in each case.
    for (const auto& c : cases)
        ASSERT_NE(storeSentFile(c.chatId, id++, 3, 0), 0) << c.chatId;
    UserMessagesModel& model = start();
    id = 60;
    for (const auto& c : cases) {
        model.onErrorOccurred(ContentApi::OperationType::Upload, qulonglong(id), c.code, QByteArray());
        const MessagePtr message = model.findMessage(id);
        EXPECT_EQ(message->deliveryStatus, c.deliveryStatus) << id;
        EXPECT_EQ(message->contentState, c.contentState) << id;
        // The row is checked as well as the message, since a result held in memory only would be
        // gone after a restart.
        EXPECT_EQ(storedDeliveryStatus(id), c.deliveryStatus) << id;
        EXPECT_EQ(storedContentState(id), c.contentState) << id;
        ++id;
    }

    LogCapture warnings("c.mesgs.md", QtWarningMsg);
    // Id 999 belongs to no message. The three reports leave two warnings between them, one fewer
    // than the calls.
    model.onErrorOccurred(ContentApi::OperationType::Upload, 999, ContentApi::Result::NetworkError, QByteArray());
    model.onErrorOccurred(ContentApi::OperationType::Download, 999, ContentApi::Result::NetworkError, peerHash());
    model.onErrorOccurred(ContentApi::OperationType::Unknown, 999, ContentApi::Result::NetworkError, peerHash());
    const QStringList lines = warnings.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("onErrorOccurred for unknown senderMessageId= 999")));
}

TEST_F(UserMessagesModelContentTest, RestartingAnUploadSendsTheFileAgain)
{
    // A failed upload: delivery status 4 and content state 7, the state a restart begins from.
    const qint64 id = storeSentFile(1, 70, 4, 7);
    ASSERT_NE(id, 0);
    UserMessagesModel& model = start();
    const MessagePtr message = model.findMessage(id);
    // Set by hand so that the reset to 0 can be seen; the row just stored has no progress of its
    // own.
    message->downloadProgress = 40;
    QSignalSpy delivery(&model, &UserMessagesModel::callbackMessageDeliveryStatusChanged);

    model.startContentUploading(id);

    EXPECT_EQ(message->downloadProgress, 0);
    EXPECT_EQ(message->deliveryStatus, 3);
    EXPECT_EQ(message->contentState, 0);
    EXPECT_EQ(storedContentState(id), 0);
    EXPECT_EQ(delivery.size(), 1);
    const QList<QVariantList> sends = api_->calls.named(QStringLiteral("requestSendFileMessage"));
    ASSERT_EQ(sends.size(), 1);
    // The send call gets the full path in the container, while the meta information that goes to
    // the receivers has the bare file name.
    EXPECT_EQ(sends.first().at(0).toString(), QStringLiteral("/.chats/1/report.pdf"));
    const CoreApi::ApiV2::MessageMetaInfo& meta = api_->sentMeta.first();
    EXPECT_EQ(meta.contentFileName, QByteArray("report.pdf"));
    EXPECT_EQ(meta.mimeType, QByteArray("application/pdf"));
    EXPECT_EQ(meta.inlineData, QByteArray("thumb"));
    EXPECT_EQ(meta.text, QByteArray("see attached"));
    EXPECT_EQ(meta.senderMessageId, 70);
    // In a one-to-one chat the meta names the local chat. The group case below passes the server's
    // id 900 in groupId.
    EXPECT_EQ(meta.chatId, 1);
    EXPECT_FALSE(meta.isGroupChat);
    EXPECT_EQ(api_->sentDestinations.first().senderHash, myHash());
    // The account's own hash is among the receivers, after the peer's.
    EXPECT_EQ(api_->sentDestinations.first().receivers, (QList<QByteArray>{peerHash(), myHash()}));

    // In a group chat the receivers are the chat's.
    const qint64 group = storeSentFile(2, 71, 4, 7);
    model.startContentUploading(group);
    ASSERT_EQ(api_->sentMeta.size(), 2);
    EXPECT_TRUE(api_->sentMeta.last().isGroupChat);
    EXPECT_EQ(api_->sentMeta.last().groupId, 900);
    EXPECT_TRUE(api_->sentDestinations.last().receivers.isEmpty());
}

// A state the message had before (uploading again after a Retry, failed
// again, downloadable again) is what a restart reads, as the model holds it;
// so is the delivery status a Retry sets.
TEST_F(UserMessagesModelContentTest, AStateReachedAgainIsTheStoredOne)
{
    // Sent as the model stores a new file: uploading, content uploading.
    const qint64 sent = storeSentFile(1, 73, 3, 0);
    // Received, then downloaded: downloadable, then available.
    const qint64 received = storeFile(1, 74, QStringLiteral("/.chats/1/in.pdf"), 3);
    ASSERT_NE(sent, 0);
    ASSERT_NE(received, 0);
    // Adds the older state: downloadable at time 1, while storeFile wrote available at time 2. The
    // check after it shows that the later time wins. When the file is removed further down, the
    // message returns to a state it already has a record of, and the row must still read as the
    // new one.
    ASSERT_TRUE(storage_->addMessageStatus(74, peerHash(), at(1), 1));
    ASSERT_EQ(storedContentState(received), 3);
    UserMessagesModel& model = start();
    const auto failUpload = [&] {
        model.onErrorOccurred(ContentApi::OperationType::Upload, 73, ContentApi::Result::NetworkError, QByteArray());
    };
    // The retry is a plain restart of the upload. It brings content state 0 and delivery status 3
    // back, which is just what the file was stored with.
    const auto retry = [&] { model.startContentUploading(sent); };
    const auto failDownload = [&] {
        model.onErrorOccurred(ContentApi::OperationType::Download, 74, ContentApi::Result::NetworkError, peerHash());
    };
    // The steps build on one another: each begins from the state the one before left, so their
    // order is part of the test.
    struct Step
    {
        const char* what;
        std::function<void()> run;
        qint64 id;
        int contentState;    // in the model and as read back
        int deliveryStatus;  // of the sent file, the same
    };
    // The sent file goes 0, 7, 0, 0, 7, 0, 3 and so comes back to failing and to uploading. The
    // received one goes from available to 1, 2 and 6. A delivery status of -1 means that it is not
    // checked, as for the received file.
    const Step steps[] = {
        {"first upload fails", failUpload, sent, 7, 4},
        {"Retry", retry, sent, 0, 3},
        {"upload progress", [&] { model.onUploaderProgressChanged(73, 40); }, sent, 0, 3},
        {"fails again", failUpload, sent, 7, 4},
        {"Retry again", retry, sent, 0, 3},
        {"upload ends", [&] { model.onUploadingComplete(73, at(50)); }, sent, 3, 0},
        {"file removed", [&] { container_->removeFile(QStringLiteral("/.chats/1/in.pdf")); }, received, 1, -1},
        {"downloading again", [&] { model.startContentDownloading(received, -1); }, received, 2, -1},
        {"download fails", failDownload, received, 6, -1},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(model.findMessage(step.id)->contentState, step.contentState) << step.what;
        // Downloading is never stored: the row keeps the state before it.
        const int stored = step.contentState == 2 ? 1 : step.contentState;
        EXPECT_EQ(storedContentState(step.id), stored) << step.what;
        if (step.deliveryStatus >= 0) {
            EXPECT_EQ(model.findMessage(step.id)->deliveryStatus, step.deliveryStatus) << step.what;
            EXPECT_EQ(storedDeliveryStatus(step.id), step.deliveryStatus) << step.what;
        }
    }
}

TEST_F(UserMessagesModelContentTest, StoppingAnUploadLeavesTheContentStateToTheApisReport)
{
    // A running upload: sending, with the content state at uploading.
    const qint64 id = storeSentFile(1, 72, 3, 0);
    ASSERT_NE(id, 0);
    UserMessagesModel& model = start();
    QSignalSpy delivery(&model, &UserMessagesModel::callbackMessageDeliveryStatusChanged);

    // The stop is only asked for here. The delivery status fails at once, while the content state
    // stays at 0 until the API reports the stop and it becomes 7.
    EXPECT_TRUE(model.stopContentUploading(id));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestStopUploadOperation")), (QList<QVariantList>{{qint64(72)}}));
    const MessagePtr message = model.findMessage(id);
    EXPECT_EQ(message->deliveryStatus, 4);
    EXPECT_EQ(message->contentState, 0);
    EXPECT_EQ(delivery.size(), 1);

    model.onErrorOccurred(ContentApi::OperationType::Upload, 72, ContentApi::Result::Stopped, QByteArray());
    EXPECT_EQ(message->contentState, 7);

    // An unknown id gives false and no further stop request: the count stays at 1.
    EXPECT_FALSE(model.stopContentUploading(99999));
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestStopUploadOperation")), 1);
}

namespace {

// The ways an own file message of chat 1 goes.
struct OwnFileRemoval
{
    // Labels failures and is also compared by text in a test below, so a changed wording has to be
    // changed there too.
    const char* how;
    // Gets the message id; the removal of the whole chat has no use for it and takes chat 1 as
    // fixed.
    std::function<void(UserMessagesModel&, qint64)> remove;
};

// The order is relied on: one test takes the first two, which remove a single message, and leaves
// out the last, which clears the chat.
QList<OwnFileRemoval> ownFileRemovals()
{
    return {
        {"removed for everyone", [](UserMessagesModel& m, qint64 id) { m.markMessagesRemoved(1, {id}); }},
        {"deleted", [](UserMessagesModel& m, qint64 id) { m.deleteMessages(1, {id}); }},
        {"its chat's messages removed", [](UserMessagesModel& m, qint64) { m.removeChatMessagesOfChat(1, true); }},
    };
}

}  // namespace

// The message API reports a stop of a file still being encrypted, or of any
// when it has no queue, before its stop call returns. A file removed while it
// uploads is stopped once, whichever way it goes; the report came back into
// the removal and stopped it again without end before.
TEST_F(UserMessagesModelContentTest, AFileRemovedWhileItUploadsIsStoppedOnceThoughTheStopIsReportedAtOnce)
{
    int stops = 0;
    // Runs inside the model's stop request and reports the stop before that call returns, so the
    // report reaches the model while the removal is still on the stack.
    api_->onStopUpload = [&](qint64 senderMessageId) {
        // Bounded, so that a stop that comes back shows as a count, not as
        // the stack's end.
        if (++stops < 5)
            emit api_->callbackErrorOccurred(ContentApi::OperationType::Upload, qulonglong(senderMessageId),
                                             ContentApi::Result::Stopped, QByteArray());
    };
    const QList<OwnFileRemoval> cases = ownFileRemovals();
    UserMessagesModel& model = start();
    QSignalSpy deleted(&model, &UserMessagesModel::callbackMessagesDeleted);
    // Message 120 is stored only to read the account's hash from it. It is not uploading, so it
    // adds nothing to the count of stops when the chat is cleared.
    const QByteArray myHash = model.findMessage(storeSentFile(1, 120, 3, 3))->senderHash;
    // The stop's report must not write a state for the row it removes: such
    // rows would stay for good.
    const auto statusRows = [&](qint64 senderMessageId) {
        // Asks the table directly, as status rows without a message would not show through the
        // model. A failed query gives -1 and so cannot pass for an empty result.
        QSqlQuery query(container_->database());
        query.prepare(QStringLiteral("SELECT count(*) FROM MessageStatuses WHERE senderHash = :hash AND "
                                     "senderMessageId = :id"));
        query.bindValue(QStringLiteral(":hash"), myHash);
        query.bindValue(QStringLiteral(":id"), senderMessageId);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    };
    qint64 senderMessageId = 120;
    for (const auto& c : cases) {
        // Stored while the model is running, under ids 121 to 123. Each case has its own message,
        // because the one before is gone.
        const qint64 id = storeSentFile(1, ++senderMessageId, 3, 0);
        ASSERT_NE(id, 0) << c.how;
        // The lookup also brings the message into the model as one that is uploading, which is why
        // its removal has a transfer to stop.
        ASSERT_EQ(model.findMessage(id)->contentState, 0) << c.how;
        stops = 0;
        deleted.clear();
        c.remove(model, id);
        // One stop and one deletion signal, whichever way the message went. A removal that began
        // again from the report would count up to 5.
        EXPECT_EQ(stops, 1) << c.how;
        EXPECT_EQ(deleted.size(), 1) << c.how;
        EXPECT_FALSE(model.findMessage(id)) << c.how;
        // The rows are counted for the two ways that delete; for the removal for everyone no count
        // is expected here.
        if (std::string(c.how) != "removed for everyone") {
            EXPECT_EQ(statusRows(senderMessageId), 0) << c.how;
        }
    }
}

// The container keeps a file that is open: the file of a voice message that
// plays, or of one being saved, while its message is removed goes once it is
// closed, not only with the container.
TEST_F(UserMessagesModelContentTest, AFileOpenWhenItsMessageIsRemovedGoesOnceItIsClosed)
{
    // The chat's messages removed take their files with the chat's directory.
    const QList<OwnFileRemoval> cases = ownFileRemovals().mid(0, 2);
    UserMessagesModel& model = start();
    qint64 senderMessageId = 130;
    for (const auto& c : cases) {
        // Sending but with its content available, so no transfer has to be stopped and the open
        // reader is what holds the file.
        const qint64 id = storeSentFile(1, ++senderMessageId, 3, 3);
        ASSERT_NE(id, 0) << c.how;
        // Read before the removal, since the message cannot be looked up afterwards. Both cases
        // use the same path; the second one writes the file anew because the first has lost it by
        // then.
        const QString path = model.findMessage(id)->content.contentFileName;
        ASSERT_TRUE(container_->fileExist(path)) << c.how;
        auto reader = container_->openFile(path);
        ASSERT_EQ(reader->open(CoreApi::FileOpenMode::Read), CoreApi::FileOpStatus::Ok) << c.how;
        c.remove(model, id);
        EXPECT_FALSE(model.findMessage(id)) << c.how;
        // The message is gone while its file is still there: the removal does not wait for the
        // reader, and the file has to be remembered for later.
        EXPECT_TRUE(container_->fileExist(path)) << c.how;
        reader->close();
        // The file goes some time after the close, so the event loop has to run meanwhile. The
        // wait ends as soon as the file is gone, and after five seconds at the latest.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !container_->fileExist(path); }, 5000)) << c.how;
    }
}

// Closed just before the session ends, such a file goes with the session's
// end rather than staying in the container for good.
TEST_F(UserMessagesModelContentTest, AFileOpenWhenItsMessageIsRemovedGoesAtTheSessionsEndOnceClosed)
{
    UserMessagesModel& model = start();
    const qint64 id = storeSentFile(1, 140, 3, 3);
    ASSERT_NE(id, 0);
    const QString path = model.findMessage(id)->content.contentFileName;
    auto reader = container_->openFile(path);
    ASSERT_EQ(reader->open(CoreApi::FileOpenMode::Read), CoreApi::FileOpStatus::Ok);
    model.deleteMessages(1, {id});
    ASSERT_TRUE(container_->fileExist(path));
    reader->close();
    // Follows the close directly, with no event loop in between. A removal left for later would
    // not get its turn, so ending the session has to take the file itself.
    model.deInitialize();
    EXPECT_FALSE(container_->fileExist(path));
}

TEST_F(UserMessagesModelContentTest, UploadProgressAndCompletion)
{
    // Begins as a failed upload, so that the first progress report visibly brings the content
    // state back to 0.
    const qint64 single = storeSentFile(1, 80, 3, 7);
    // Chat 3 is the chat with oneself, where a finished upload gets another delivery status than
    // in chat 1.
    const qint64 toSelf = storeSentFile(3, 81, 3, 0);
    ASSERT_NE(single, 0);
    ASSERT_NE(toSelf, 0);
    UserMessagesModel& model = start();
    QSignalSpy progress(&model, &UserMessagesModel::callbackMessageContentProgressChanged);

    model.onUploaderProgressChanged(80, 30);
    const MessagePtr message = model.findMessage(single);
    EXPECT_EQ(message->downloadProgress, 30);
    EXPECT_EQ(message->contentState, 0);
    EXPECT_EQ(progress.size(), 1);

    // A time other than the stored one, to show that completion gives the message the date
    // reported with it.
    const QDateTime created = at(100);
    model.onUploadingComplete(80, created);
    EXPECT_EQ(message->deliveryStatus, 0);
    EXPECT_EQ(message->contentState, 3);
    EXPECT_EQ(message->dateTime, created);
    EXPECT_EQ(storedContentState(single), 3);

    // To oneself it is read at once; an edited message keeps its date.
    const MessagePtr own = model.findMessage(toSelf);
    // Marked on the shared message, which the model reads when the completion comes.
    own->edited = true;
    // The date passed is invalid. If it were taken over, the check for the stored date would fail.
    model.onUploadingComplete(81, QDateTime());
    EXPECT_EQ(own->deliveryStatus, 2);
    EXPECT_EQ(own->contentState, 3);
    EXPECT_EQ(own->dateTime, at(1));

    LogCapture warnings("c.mesgs.md", QtWarningMsg);
    // No message has this id, so the report changes nothing and leaves one warning that names it.
    model.onUploadingComplete(999, created);
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains(QStringLiteral("onUploadingComplete for unknown senderMessageId= 999")));
}

TEST_F(UserMessagesModelContentTest, ARemovedContentFileMakesTheMessageDownloadableAgain)
{
    const qint64 available = storeFile(1, 90, QStringLiteral("/.chats/1/a.pdf"), 3);
    // A second file in the same directory, to show that the full path is matched and not just the
    // directory.
    const qint64 other = storeFile(1, 91, QStringLiteral("/.chats/1/b.pdf"), 3);
    ASSERT_NE(available, 0);
    ASSERT_NE(other, 0);
    UserMessagesModel& model = start();
    // Set as after a finished download, so that the reset to 0 is seen together with the state.
    model.findMessage(available)->downloadProgress = 100;
    QSignalSpy progress(&model, &UserMessagesModel::callbackMessageContentProgressChanged);

    // The model is not called here. It learns of the removal from the container and finds the
    // message by the path of its content.
    ASSERT_TRUE(container_->removeFile(QStringLiteral("/.chats/1/a.pdf")));

    EXPECT_EQ(model.findMessage(available)->contentState, 1);
    EXPECT_EQ(model.findMessage(available)->downloadProgress, 0);
    EXPECT_EQ(model.findMessage(other)->contentState, 3);
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress.first().at(1).toLongLong(), available);
}

TEST_F(UserMessagesModelContentTest, AContentFileMovedAwayMakesTheMessageDownloadableAgain)
{
    const qint64 inChat = storeFile(1, 95, QStringLiteral("/.chats/1/moved.pdf"), 3);
    // Lies directly in the root, where directory and bare name have to give the stored path
    // /top.pdf just as they do in a chat's directory.
    const qint64 atRoot = storeFile(1, 96, QStringLiteral("/top.pdf"), 3);
    const qint64 other = storeFile(1, 97, QStringLiteral("/.chats/1/stays.pdf"), 3);
    ASSERT_NE(inChat, 0);
    ASSERT_NE(atRoot, 0);
    ASSERT_NE(other, 0);
    // The target of both moves; it has to exist before them.
    ASSERT_TRUE(container_->createDirectory(QStringLiteral("/elsewhere")));
    UserMessagesModel& model = start();
    // Held in the cache, as shown messages are.
    const MessagePtr movedMessage = model.findMessage(inChat);
    const MessagePtr rootMessage = model.findMessage(atRoot);
    const MessagePtr otherMessage = model.findMessage(other);
    ASSERT_EQ(movedMessage->contentState, 3);
    ASSERT_EQ(rootMessage->contentState, 3);
    QSignalSpy progress(&model, &UserMessagesModel::callbackMessageContentProgressChanged);

    // The container names a moved file by its directory and its bare name.
    ASSERT_TRUE(container_->moveFile(QStringLiteral("/.chats/1/moved.pdf"), QStringLiteral("/elsewhere/moved.pdf")));
    ASSERT_TRUE(container_->moveFile(QStringLiteral("/top.pdf"), QStringLiteral("/elsewhere/top.pdf")));

    // Read through the pointers taken before the moves, so it is the messages already held that
    // changed and not copies loaded later.
    EXPECT_EQ(movedMessage->contentState, 1);
    EXPECT_EQ(rootMessage->contentState, 1);
    EXPECT_EQ(otherMessage->contentState, 3);
    // One signal for each moved file, in the order of the moves, and none for the file that
    // stayed.
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress.at(0).at(1).toLongLong(), inChat);
    EXPECT_EQ(progress.at(1).at(1).toLongLong(), atRoot);
}

TEST_F(UserMessagesModelContentTest, AMessageWithoutContentChangesOnlyWhenADownloadStarts)
{
    // Each event on a fresh message in state 4; only a download (or its
    // progress) moves it, to 2.
    const struct
    {
        const char* event;
        int state;
    } cases[] = {
        {"upload progress", 4},   {"upload complete", 4},   {"upload error", 4},     {"download error", 4},
        {"download stopped", 4},  {"file removed", 4},      {"download progress", 2}, {"download started", 2},
    };
    // Pairs each case with two messages, 100 + i received and 5000 + i sent, so that no event
    // meets a message another case has changed. With eight cases the ids run to 107 and 5007.
    const int count = int(sizeof(cases) / sizeof(cases[0]));
    // Received ones first: the sent ones take given ids above them.
    for (int i = 0; i < count; ++i)
        ASSERT_NE(storeFile(1, 100 + i, QStringLiteral("/.chats/1/none.pdf"), 4), 0);
    for (int i = 0; i < count; ++i)
        ASSERT_NE(storeSentFile(1, 5000 + i, 3, 4), 0);
    UserMessagesModel& model = start();
    for (int i = 0; i < count; ++i) {
        const auto& c = cases[i];
        const qint64 id = 100 + i;
        const qint64 sentId = 5000 + i;
        const MessagePtr sent = model.findMessage(sentId);
        const MessagePtr received = model.findMessageBySender(peerHash(), id);
        ASSERT_TRUE(sent);
        ASSERT_TRUE(received);
        // Names beginning with upload act on the sent message and the others on the received one;
        // the same prefix decides below which of the two is checked. The last branch takes
        // whatever is left, so a misspelt event would start a download.
        const QByteArray event(c.event);
        if (event == "upload progress")
            model.onUploaderProgressChanged(qulonglong(sentId), 10);
        else if (event == "upload complete")
            model.onUploadingComplete(qulonglong(sentId), at(5));
        else if (event == "upload error")
            model.onErrorOccurred(ContentApi::OperationType::Upload, qulonglong(sentId),
                                  ContentApi::Result::NetworkError, QByteArray());
        else if (event == "download error")
            model.onErrorOccurred(ContentApi::OperationType::Download, qulonglong(id),
                                  ContentApi::Result::NetworkError, peerHash());
        else if (event == "download stopped")
            model.stopContentDownloading(received->id);
        else if (event == "file removed")
            emit container_->callbackFileRemoved(QStringLiteral("/.chats/1"), QStringLiteral("/.chats/1/none.pdf"));
        else if (event == "download progress")
            model.onDownloaderProgressChanged(qulonglong(id), 10, peerHash(), -1);
        else
            model.startContentDownloading(received->id, -1);
        const MessagePtr changed = event.startsWith("upload") ? sent : received;
        EXPECT_EQ(changed->contentState, c.state) << c.event;
    }
}

// Dropping a message from the cache has to stop its transfer, since nothing in memory would follow
// it any more. One upload, one download and one idle file show which stop is sent for which.
TEST_F(UserMessagesModelContentTest, RemovingACachedMessageStopsItsTransfer)
{
    const qint64 uploading = storeSentFile(1, 110, 3, 0);
    const qint64 downloading = storeImage(1, 111);
    const qint64 idle = storeFile(1, 112, QStringLiteral("/.chats/1/c.pdf"), 3);
    UserMessagesModel& model = start();
    // The lookup loads the message into the cache; the download below does the same for the
    // second, and the last lookup for the third.
    ASSERT_TRUE(model.findMessage(uploading));
    model.startContentDownloading(downloading, -1);
    ASSERT_TRUE(model.findMessage(idle));

    for (qint64 id : {uploading, downloading, idle})
        model.stopFilesTransfer(id);

    // The upload is stopped by its sender message id, the download by storage file name and resize
    // number. The idle file adds no call to either list.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestStopUploadOperation")), (QList<QVariantList>{{qint64(110)}}));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestStopDownloadOperation")),
              (QList<QVariantList>{{qint64(kStorageFileName), 2}}));
    // Asks the cache itself. findMessage would not do, as it would load the message again from the
    // storage, where the row still is.
    for (qint64 id : {uploading, downloading, idle})
        EXPECT_FALSE(model.isCached(id)) << id;
}
