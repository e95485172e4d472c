/*
 * Tests the model's read-only getters and the result codes they give for messages that are
 * missing, of another kind or damaged. Messages come in by two routes: store() writes them to the
 * database, while record() with cacheMessage() puts them into the model's memory, where a test can
 * go on changing the shared object. Several tests fill an output variable beforehand to see
 * whether a failed call leaves it alone. Chats, ids and times are small numbers chosen so that
 * expected positions can be counted by hand.
 */
#include "usermessagesmodelfixture.h"

#include <QDataStream>

using UserMessagesModelQueriesTest = UserMessagesModelFixture;

namespace {

// Makes a preview without storing or signing it. The valid flag is set by hand, since these tests
// are about what follows from it and not about how it is found.
std::shared_ptr<CoreApi::MessagePreviewInfo> userMessagesPreview(bool valid)
{
    auto preview = std::make_shared<CoreApi::MessagePreviewInfo>();
    preview->url = QStringLiteral("https://example.com");
    preview->imageUrl = QStringLiteral("https://example.com/i.png");
    preview->valid = valid;
    return preview;
}

}  // namespace

// The reported type is worked out from the stored type and the preview. An empty type counts as
// text; the text types become the one with preview exactly when a valid preview is there, whatever
// was stored; the removed and image types stay as they are.
TEST_F(UserMessagesModelQueriesTest, EffectiveTypes)
{
    UserMessagesModel& model = start();
    struct Case
    {
        QByteArray stored;
        int preview;  // 0 none, 1 invalid, 2 valid
        QByteArray expected;
    };
    const Case cases[] = {
        {"", 0, "com.zorvek.textmessage"},
        {"com.zorvek.textmessagewithpreview", 0, "com.zorvek.textmessage"},
        {"com.zorvek.textmessagewithpreview", 1, "com.zorvek.textmessage"},
        {"com.zorvek.textmessage", 2, "com.zorvek.textmessagewithpreview"},
        {"com.zorvek.removedmessage", 2, "com.zorvek.removedmessage"},
        {"com.zorvek.imagemessage", 1, "com.zorvek.imagemessage"},
    };
    qint64 id = 100;
    for (const Case& c : cases) {
        ++id;
        MessagePtr message = record(id, 1, at(id), c.stored);
        // With 0 the message keeps a null preview, which is a different case from a preview that
        // is present but invalid.
        if (c.preview)
            message->preview = userMessagesPreview(c.preview == 2);
        model.cacheMessage(message);
        QByteArray type;
        ASSERT_EQ(model.getMessageMimeType(id, type), UserMessagesModel::Success);
        EXPECT_EQ(type, c.expected) << c.stored.constData() << " preview " << c.preview;
    }
    // For an unknown id the output must keep its earlier value.
    QByteArray untouched("x");
    EXPECT_EQ(model.getMessageMimeType(99999, untouched), UserMessagesModel::NoSuchMessage);
    EXPECT_EQ(untouched, QByteArray("x"));
}

TEST_F(UserMessagesModelQueriesTest, FlagsAndSizesDependOnTypeAndState)
{
    UserMessagesModel& model = start();
    MessagePtr file = record(1, 1, at(1), "com.zorvek.filemessage");
    file->content.contentFileSize = 1000;
    file->encryptedFileSize = 1040;
    file->contentState = 1;
    file->edited = true;
    file->attributes = 1;
    model.cacheMessage(file);
    MessagePtr removed = record(2, 1, at(2), "com.zorvek.removedmessage");
    removed->edited = true;
    model.cacheMessage(removed);

    qint64 size = 0;
    EXPECT_EQ(model.getMessageContentFileSize(1, size), UserMessagesModel::Success);
    EXPECT_EQ(size, 1040);
    // The model holds this same object, so the change is seen without caching it again. In state 1
    // the size was the encrypted one, 1040; in state 3 it is the content's own, 1000.
    file->contentState = 3;
    EXPECT_EQ(model.getMessageContentFileSize(1, size), UserMessagesModel::Success);
    EXPECT_EQ(size, 1000);

    bool flag = false;
    EXPECT_EQ(model.getMessageEditedFlag(1, flag), UserMessagesModel::Success);
    EXPECT_TRUE(flag);
    // The removed message has its edited field set to true, but it is reported as not edited.
    EXPECT_EQ(model.getMessageEditedFlag(2, flag), UserMessagesModel::Success);
    EXPECT_FALSE(flag);
    EXPECT_EQ(model.getMessageForwardedFlag(1, flag), UserMessagesModel::Success);
    EXPECT_TRUE(flag);

    qint64 serverId = 0;
    // A server id of 0 is reported as -1, other values as they are.
    file->serverMessageId = 0;
    EXPECT_EQ(model.getMessageServerMessageId(1, serverId), UserMessagesModel::Success);
    EXPECT_EQ(serverId, -1);
    file->serverMessageId = 55;
    EXPECT_EQ(model.getMessageServerMessageId(1, serverId), UserMessagesModel::Success);
    EXPECT_EQ(serverId, 55);
}

// Both getters look for the same target but report a missing one differently: getMessageReplyId
// returns a result code and leaves the output at 77, while getMessageInfo succeeds and puts 0 or
// -1 into its field.
TEST_F(UserMessagesModelQueriesTest, ReplyTargetsInBothGetters)
{
    UserMessagesModel& model = start();
    const qint64 target = store(1, 10, at(1));
    struct Case
    {
        qint64 chatId;  // of the reply; the target lies in chat 1
        qint64 replyMessageId;
        int expectedResult;
        qint64 expectedId;      // getMessageReplyId
        qint64 expectedInfoId;  // getMessageInfo
    };
    const Case cases[] = {
        {1, 0, UserMessagesModel::Success, 0, 0},
        {1, -1, UserMessagesModel::ReplyTargetMissing, 77, -1},
        {1, 999, UserMessagesModel::ReplyTargetMissing, 77, 0},
        {1, 10, UserMessagesModel::Success, target, target},
        // A sender names a message of another chat: never quoted here.
        {2, 10, UserMessagesModel::ReplyTargetMissing, 77, 0},
    };
    qint64 id = 100;
    for (const Case& c : cases) {
        ++id;
        MessagePtr reply = record(id, c.chatId, at(id));
        // The reply names its target by the sender's hash and the sender's message number. So 10
        // leads to the local id in target, and 999 leads to nothing.
        reply->replyMessageId = c.replyMessageId;
        reply->replyMessageSenderHash = peerHash();
        model.cacheMessage(reply);
        qint64 replyId = 77;
        EXPECT_EQ(model.getMessageReplyId(id, replyId), c.expectedResult) << c.replyMessageId;
        EXPECT_EQ(replyId, c.expectedId) << c.replyMessageId;
        CoreApi::MessageInfo info;
        ASSERT_EQ(model.getMessageInfo(id, info), UserMessagesModel::Success);
        EXPECT_EQ(info.replyMessageId, c.expectedInfoId) << c.replyMessageId;
    }
}

TEST_F(UserMessagesModelQueriesTest, MessageInfoTellsGroupChatsApart)
{
    UserMessagesModel& model = start();
    // Message ids equal chat ids here. Of the three chats, just chat 2 is expected to be a group.
    for (qint64 chat : {1, 2, 3})
        model.cacheMessage(record(chat, chat, at(chat)));
    CoreApi::MessageInfo info;
    ASSERT_EQ(model.getMessageInfo(1, info), UserMessagesModel::Success);
    EXPECT_FALSE(info.groupChat);
    EXPECT_EQ(info.typeIdentifier, QByteArray("com.zorvek.textmessage"));
    ASSERT_EQ(model.getMessageInfo(2, info), UserMessagesModel::Success);
    EXPECT_TRUE(info.groupChat);
    ASSERT_EQ(model.getMessageInfo(3, info), UserMessagesModel::Success);
    EXPECT_FALSE(info.groupChat);
}

// A window is given by its start relative to the anchor and its length. The anchor has index 4 of
// 0 to 8, and the last output tells where it lies in the result, or -1 if it is not in it.
TEST_F(UserMessagesModelQueriesTest, WindowsAroundAMessage)
{
    UserMessagesModel& model = start();
    QList<qint64> ids;
    for (int i = 0; i < 9; ++i)
        ids << store(1, 10 + i, at(i));
    const qint64 anchor = ids[4];

    // Starts with a value no call should leave behind. Start 1 with length 5 would cover indexes 5
    // to 9, but the chat ends at 8, so four ids come back, without the anchor.
    int from = 5;
    EXPECT_EQ(model.getChatMessagesIdsFromMessage(1, anchor, 1, 5, &from), ids.mid(5, 4));
    EXPECT_EQ(from, -1);
    // Start -2 begins at index 2 and takes 2 to 6; the anchor, index 4, is then at position 2 of
    // the result.
    EXPECT_EQ(model.getChatMessagesIdsFromMessage(1, anchor, -2, 5, &from), ids.mid(2, 5));
    EXPECT_EQ(from, 2);
    EXPECT_EQ(model.getChatMessagesIdsFromMessage(1, anchor, 0, 3, &from), ids.mid(4, 3));
    EXPECT_EQ(from, 0);
    // Index 6 exists, yet the result is empty: a window may begin right after the anchor at 1, but
    // not further away at 2.
    EXPECT_TRUE(model.getChatMessagesIdsFromMessage(1, anchor, 2, 5, &from).isEmpty());
    EXPECT_EQ(from, -1);
    EXPECT_TRUE(model.getChatMessagesIdsFromMessage(1, anchor, 0, -1, &from).isEmpty());
    EXPECT_TRUE(model.getChatMessagesIdsFromMessage(1, 99999, 0, 5, &from).isEmpty());
}

TEST_F(UserMessagesModelQueriesTest, TheNewestPageOfOneIsTheCachedLastMessage)
{
    UserMessagesModel& model = start();
    const qint64 stored = store(1, 10, at(1));
    // Only in memory: the storage could not answer it.
    model.cacheMessage(record(5000, 1, at(50)));
    // A page of one is answered from memory with 5000. A page of two goes to the storage, which
    // does not know 5000 and returns the stored message alone.
    EXPECT_EQ(model.getChatMessagesIds(1, 0, 1), (QList<qint64>{5000}));
    EXPECT_EQ(model.getChatMessagesIds(1, 0, 2), (QList<qint64>{stored}));
}

// The card's text is the contact's hash in hexadecimal. A known hash gives the existing contact
// id, while a hash not seen before gives a new one, different from 0 and from the peer's.
TEST_F(UserMessagesModelQueriesTest, AContactCardGivesTheContactOfItsHash)
{
    UserMessagesModel& model = start();
    const qint64 card = store(1, 10, at(1), "com.zorvek.contactmessage", QString::fromLatin1(peerHash().toHex()));
    const qint64 unknownCard = store(1, 11, at(2), "com.zorvek.contactmessage",
                                     QString::fromLatin1(QByteArrayLiteral("stranger").toHex()));
    const qint64 text = store(1, 12, at(3));
    qint64 contactId = 0;
    EXPECT_EQ(model.getContactMessageContactId(card, contactId), UserMessagesModel::Success);
    EXPECT_EQ(contactId, kPeerId);
    contacts_->addUnknownHashes = true;
    EXPECT_EQ(model.getContactMessageContactId(unknownCard, contactId), UserMessagesModel::Success);
    EXPECT_NE(contactId, 0);
    EXPECT_NE(contactId, kPeerId);
    // A text message is no contact card; the result is NoSuchMessage and the output stays at 5.
    contactId = 5;
    EXPECT_EQ(model.getContactMessageContactId(text, contactId), UserMessagesModel::NoSuchMessage);
    EXPECT_EQ(contactId, 5);
}

TEST_F(UserMessagesModelQueriesTest, NewDevicePayloads)
{
    UserMessagesModel& model = start();
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream.setVersion(16);
        // The payload takes 39 bytes: three byte arrays of 10, 12 and 9 bytes with their lengths,
        // and a 64-bit number of 8. It is kept in the message text as Base64.
        stream << QByteArray("Laptop") << QByteArray("10.0.0.1") << QByteArray("third") << qint64(42);
    }
    const qint64 good = store(1, 10, at(1), "com.zorvek.service.newdeviceauthorized",
                              QString::fromLatin1(payload.toBase64()));
    // Cutting three bytes leaves 5 of the last number's 8. The Base64 is made after the cut, so
    // decoding works and reading the number is what fails. That gives Failed, whereas a message of
    // another type gives WrongKind.
    const qint64 broken = store(1, 11, at(2), "com.zorvek.service.newdeviceauthorized",
                                QString::fromLatin1(payload.left(payload.size() - 3).toBase64()));
    const qint64 text = store(1, 12, at(3));

    CoreApi::MessageNewDeviceInfo info;
    ASSERT_EQ(model.getMessageNewDeviceInfo(good, info), UserMessagesModel::Success);
    EXPECT_EQ(info.device, QStringLiteral("Laptop"));
    EXPECT_EQ(info.address, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(info.third, QStringLiteral("third"));
    EXPECT_EQ(info.deviceId, 42);
    EXPECT_EQ(model.getMessageNewDeviceInfo(broken, info), UserMessagesModel::Failed);
    EXPECT_EQ(model.getMessageNewDeviceInfo(text, info), UserMessagesModel::WrongKind);
}

TEST_F(UserMessagesModelQueriesTest, PreviewsAndResizes)
{
    UserMessagesModel& model = start();
    // Of the last two numbers, 900 is the size to download and 300 the part already there. The two
    // are easily swapped, so both are checked below.
    MessagePtr image = record(1, 1, at(1), "com.zorvek.imagemessage");
    image->content.resizes = {MessageResizeInfo{320, 200, 1, QStringLiteral("/.chats/1/.resizes/a.jpg"), 2, {}, 900,
                                                300}};
    model.cacheMessage(image);
    MessagePtr linked = record(2, 1, at(2));
    linked->preview = userMessagesPreview(true);
    model.cacheMessage(linked);

    QList<CoreApi::MessageImageResize> resizes;
    ASSERT_EQ(model.getImageMessageResizes(1, resizes), UserMessagesModel::Success);
    ASSERT_EQ(resizes.size(), 1);
    EXPECT_EQ(resizes[0].width, 320);
    EXPECT_EQ(resizes[0].path, QStringLiteral("/.chats/1/.resizes/a.jpg"));
    EXPECT_EQ(resizes[0].downloadedSize, 300);
    EXPECT_EQ(resizes[0].downloadSize, 900);
    EXPECT_EQ(model.getImageMessageResizes(2, resizes), UserMessagesModel::WrongKind);

    CoreApi::MessagePreviewInfo preview;
    EXPECT_EQ(model.getMessagePreviewInfo(1, preview), UserMessagesModel::WrongKind);
    EXPECT_EQ(model.getMessagePreviewInfo(2, preview), UserMessagesModel::Success);
    EXPECT_EQ(preview.url, QStringLiteral("https://example.com"));
    QByteArray full;
    QString url;
    EXPECT_EQ(model.requestMessagePreviewImage(2, full, url), UserMessagesModel::NoFullImage);
    // Placed directly into the cached message, after which the same request succeeds. The image
    // address is filled in together with the bytes.
    linked->previewFullImage = std::make_shared<QByteArray>("png");
    EXPECT_EQ(model.requestMessagePreviewImage(2, full, url), UserMessagesModel::Success);
    EXPECT_EQ(full, QByteArray("png"));
    EXPECT_EQ(url, QStringLiteral("https://example.com/i.png"));
}

// The first unread message is the older of the two, and it is in the cache after the query. A chat
// without messages gives 0.
TEST_F(UserMessagesModelQueriesTest, FirstUnreadAndPreviousReceived)
{
    UserMessagesModel& model = start();
    const qint64 first = store(1, 10, at(1));
    const qint64 second = store(1, 11, at(2));
    EXPECT_EQ(model.getChatFirstUnreadMessage(1), first);
    EXPECT_TRUE(model.isCached(first));
    EXPECT_EQ(model.getChatFirstUnreadMessage(3), 0);

    // The id is input and output at once: success replaces it with the previous message's id,
    // while a failure at the oldest message leaves it as it was. An unknown id fails as well.
    qint64 id = second;
    ASSERT_TRUE(model.getPreviousMessageId(&id));
    EXPECT_EQ(id, first);
    EXPECT_FALSE(model.getPreviousMessageId(&id));
    EXPECT_EQ(id, first);
    qint64 unknown = 99999;
    EXPECT_FALSE(model.getPreviousMessageId(&unknown));
    EXPECT_EQ(model.getRetryGetMessagesTimerValue(), 10000);
    EXPECT_FALSE(model.isProcessingMessagePack());
}
