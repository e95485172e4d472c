/*
 * Tests how messages leave UserMessagesModel: removed for everyone, deleted for the account, or
 * deleted by a notice, together with their files, the replies to them and the chat's last message.
 * It also covers messages and chat changes that wait for an unknown chat until it is released, and
 * stored push messages that turn into messages. A test stores rows through the fixture's storage,
 * calls the model, then compares rows, cached messages, API calls and signals. startRecording()
 * collects the deletion signals and the result for each id in members that grow during the test,
 * so an expectation on them covers everything since the start.
 */
#include "usermessagesmodelfixture.h"

#include "support/fakepushmessagesstorage.h"
#include "support/logcapture.h"

#include <QDir>
#include <QSignalSpy>

namespace {

// One callbackMessagesDeleted signal as it came, so that a test can compare a whole sequence of
// them.
struct RemovalDeleted
{
    qint64 chatId = 0;
    QList<qint64> ids;
    int unread = 0;

    // The order of the ids counts, because the tests also check in which order a deletion is
    // announced.
    bool operator==(const RemovalDeleted& other) const
    {
        return chatId == other.chatId && ids == other.ids && unread == other.unread;
    }
};

// GoogleTest finds this function through the type of its argument, so it has to stay in the same
// namespace as RemovalDeleted. Without it a failed comparison shows raw bytes.
void PrintTo(const RemovalDeleted& deleted, std::ostream* os)
{
    *os << "chat " << deleted.chatId << " unread " << deleted.unread << " ids";
    for (const qint64 id : deleted.ids)
        *os << ' ' << id;
}

}  // namespace

class UserMessagesModelRemovalTest : public UserMessagesModelFixture
{
protected:
    // The base SetUp goes first because chatInfo_ belongs to the fixture. Chat 1 becomes the
    // one-to-one chat with the peer, 500 on the server.
    void SetUp() override
    {
        UserMessagesModelFixture::SetUp();
        chatInfo_->addChat(1, 0, 500).membersHashes = {peerHash()};
    }

    // Use this in place of start() in a test that looks at deleted_ or results_; with plain
    // start() both stay empty.
    UserMessagesModel& startRecording()
    {
        UserMessagesModel& model = start();
        // The model is also the context object, so the connection ends with it. The tests read the
        // records right after a call, so the signal has to arrive before that call returns.
        QObject::connect(&model, &UserMessagesModel::callbackMessagesDeleted, &model,
                         [this](qlonglong chatId, QList<qint64> ids, int unread) {
                             deleted_.append({chatId, ids, unread});
                         });
        // The results keep the order in which the model gives them, since the tests compare them
        // with the order of the requested ids.
        QObject::connect(&model, &UserMessagesModel::markMessagesRemovedResult, &model,
                         [this](qlonglong chatId, QList<CoreApi::MessageRemoveResultStruct> results) {
                             resultsChat_ = chatId;
                             for (const CoreApi::MessageRemoveResultStruct& result : results)
                                 results_.append({result.messageId, result.result});
                         });
        return model;
    }

    // A message of the account in chat 1, sent from here.
    qint64 storeOwn(qint64 senderMessageId, const QDateTime& date)
    {
        // Type 1 is a message sent from here. Its server message id is 1000 above the sender's, so
        // a mix-up of the two would show: message 1 is edited as 1001.
        return storeKind(1, senderMessageId, date, 1, senderMessageId + 1000);
    }

    // A received message with the delivery status it has here (1 delivered and unread, 2 read).
    qint64 storeReceived(qint64 chatId, qint64 senderMessageId, int deliveryStatus, const QString& text = "text")
    {
        const qint64 id = store(chatId, senderMessageId, at(senderMessageId), {}, text);
        // A failed store gives 0. The status is then left alone and the 0 handed on, for the
        // test's ASSERT to stop at.
        if (id)
            storage_->setMessageStatus(senderMessageId, peerHash(), at(senderMessageId), qint8(deliveryStatus));
        return id;
    }

    // Nothing resets these lists during a test, so after two actions they hold the records of
    // both.
    QList<RemovalDeleted> deleted_;
    qint64 resultsChat_ = 0;
    QList<QPair<qint64, int>> results_;
};

// An own message is taken back in the chat and its row deleted; a received one only gets the
// hidden type and keeps its row. The results are 0 for done, 2 for an id the chat does not have
// and 3 for a failure of the storage.
TEST_F(UserMessagesModelRemovalTest, MarkingRemovedAnswersEveryIdInOrderAndRemovesOwnAndReceivedDifferently)
{
    UserMessagesModel& model = startRecording();
    const qint64 own = storeOwn(1, at(1));
    const qint64 stranger = storeReceived(2, 2, 1);
    const qint64 received = storeReceived(1, 3, 1);
    const qint64 refused = storeReceived(1, 4, 2);
    ASSERT_TRUE(own && stranger && received && refused);
    // Makes SQLite abort the change of type for sender message 4 alone, so one id of the batch
    // fails in the storage while the others go through.
    ASSERT_TRUE(execSql(QStringLiteral("CREATE TRIGGER removalRefuses BEFORE UPDATE OF fileMimeType ON Messages "
                                    "WHEN OLD.senderMessageId = 4 BEGIN SELECT RAISE(ABORT, 'refused'); END")));

    model.markMessagesRemoved(1, {received, stranger, own, 999, refused});
    EXPECT_EQ(resultsChat_, 1);
    // The stranger exists, but in chat 2, and gets the same 2 as the unknown 999: the chat given
    // in the call has to be the message's own.
    EXPECT_EQ(results_, (QList<QPair<qint64, int>>{{received, 0}, {stranger, 2}, {own, 0}, {999, 2}, {refused, 3}}));

    // The own message went to the chat as a removed message, then left here.
    ASSERT_EQ(api_->sentMeta.size(), 1);
    EXPECT_EQ(api_->sentMeta.first().mimeType, QByteArray("com.zorvek.removedmessage"));
    EXPECT_EQ(api_->sentMeta.first().text, QByteArray("*removed*") + '\0');
    EXPECT_EQ(api_->sentMeta.first().senderMessageId, 1);
    // The edit names its target by server message id, here 1 + 1000, while senderMessageId above
    // is still the original's.
    EXPECT_EQ(api_->sentMeta.first().editMessageId, 1001);
    EXPECT_FALSE(storedRow(own));
    EXPECT_FALSE(model.findMessage(own));
    // The received one is only hidden, the stranger and the refused one are untouched.
    ASSERT_TRUE(storedRow(received));
    EXPECT_EQ(storedRow(received)->content.fileMimeType, QByteArray("com.zorvek.removedmessagehidden"));
    EXPECT_EQ(model.findMessage(received)->content.fileMimeType, QByteArray("com.zorvek.removedmessagehidden"));
    EXPECT_NE(storedRow(stranger)->content.fileMimeType, QByteArray("com.zorvek.removedmessagehidden"));
    EXPECT_NE(storedRow(refused)->content.fileMimeType, QByteArray("com.zorvek.removedmessagehidden"));
    // Taking a message back goes out as an edit; the service's delete request belongs to
    // deleteMessages.
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestDeleteMessages")), 0);

    // One notice for the chat; the unread received message is counted.
    ASSERT_EQ(deleted_.size(), 1);
    // The ids follow the request, without those that failed. The 1 is the received message with
    // status 1; an own message adds nothing.
    EXPECT_EQ(deleted_.first(), (RemovalDeleted{1, {received, own}, 1}));
}

TEST_F(UserMessagesModelRemovalTest, AServiceEntryIsRemovedHereWithoutSendingAnEdit)
{
    UserMessagesModel& model = startRecording();
    // Type 3 with server message id 0: there is no message on the server that an edit could name.
    const qint64 service = storeKind(1, 5, at(5), 3, 0);
    ASSERT_NE(service, 0);
    model.markMessagesRemoved(1, {service});
    EXPECT_EQ(results_, (QList<QPair<qint64, int>>{{service, 0}}));
    EXPECT_TRUE(api_->sentMeta.isEmpty());
    // The row is deleted as for an own message, not hidden as for a received one.
    EXPECT_FALSE(storedRow(service));
    ASSERT_EQ(deleted_.size(), 1);
    EXPECT_EQ(deleted_.first(), (RemovalDeleted{1, {service}, 0}));
}

TEST_F(UserMessagesModelRemovalTest, DeletingSendsTheChatsMessagesToTheServiceAndCountsOnlyUnreadReceivedOnes)
{
    UserMessagesModel& model = startRecording();
    const qint64 unread = storeReceived(1, 11, 1, QStringLiteral("uniqueword one"));
    const qint64 read = storeReceived(1, 12, 2);
    const qint64 own = storeOwn(13, at(13));
    const qint64 stranger = storeReceived(2, 14, 1);
    // Unread like the first one, but its row is going to stay, so it must not be counted as an
    // unread message that left.
    const qint64 stuck = storeReceived(1, 15, 1);
    ASSERT_TRUE(unread && read && own && stranger && stuck);
    // The storage refuses to delete one of them.
    ASSERT_TRUE(execSql(QStringLiteral("CREATE TRIGGER removalKeeps BEFORE DELETE ON Messages "
                                    "WHEN OLD.senderMessageId = 15 BEGIN SELECT RAISE(ABORT, 'kept'); END")));
    QList<qint64> found;
    // The word has to be found before the deletion; only then does the empty result at the end
    // show that the search lost the message too.
    ASSERT_TRUE(model.requestSearchChatMessages(1, QStringLiteral("uniqueword"), 0, 100, found));
    ASSERT_EQ(found, (QList<qint64>{unread}));

    model.deleteMessages(1, {unread, stranger, read, 999, own, stuck});

    EXPECT_EQ(api_->calls.named(QStringLiteral("requestDeleteMessages")), (QList<QVariantList>{{4, 1}}));
    // The stuck message, 15, is in the list: the service is asked to delete it although the
    // storage here keeps its row. The stranger and 999 are left out, and the rest follows the
    // order of the call.
    EXPECT_EQ(api_->deletedMessages,
              (QList<DeletedMessage>{{peerHash(), 11}, {peerHash(), 12}, {myHash(), 13}, {peerHash(), 15}}));
    for (const qint64 id : {unread, read, own}) {
        EXPECT_FALSE(storedRow(id)) << id;
        // Row and cached copy have to go together, or the model would still show a message that
        // the storage no longer has.
        EXPECT_FALSE(model.isCached(id)) << id;
    }
    // Another chat's message stays, and so does the one the storage kept: neither is announced.
    EXPECT_TRUE(storedRow(stranger));
    EXPECT_TRUE(storedRow(stuck));
    ASSERT_EQ(deleted_.size(), 1);
    // Of the three that went, 11 was unread, 12 read and 13 the account's own, which makes 1.
    // Message 15 was unread as well but is still here.
    EXPECT_EQ(deleted_.first(), (RemovalDeleted{1, {unread, read, own}, 1}));
    found.clear();
    ASSERT_TRUE(model.requestSearchChatMessages(1, QStringLiteral("uniqueword"), 0, 100, found));
    EXPECT_TRUE(found.isEmpty());

    // Nothing of the chat: the service is not asked.
    api_->calls.clear();
    model.deleteMessages(1, {stranger});
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestDeleteMessages")), 0);
    EXPECT_TRUE(storedRow(stranger));
}

TEST_F(UserMessagesModelRemovalTest, RemovingTheLastMessageMakesTheNewestRemainingOneTheLast)
{
    UserMessagesModel& model = startRecording();
    // Stored as a service entry first, then given the type of a creation notice by SQL. It and the
    // hidden message are the two rows that must not become the chat's last message.
    const qint64 created = storeKind(1, 20, at(0), 3, 0);
    ASSERT_TRUE(execSql(QStringLiteral("UPDATE Messages SET fileMimeType = 'com.zorvek.service.singlechat.created' "
                                    "WHERE id = %1").arg(created)));
    const qint64 hidden = store(1, 21, at(21), "com.zorvek.removedmessagehidden");
    const qint64 older = storeReceived(1, 22, 2);
    const qint64 newer = storeReceived(1, 23, 2);
    const qint64 newest = storeOwn(24, at(24));
    ASSERT_TRUE(created && hidden && older && newer && newest);
    qint64 last = 0;
    ASSERT_TRUE(model.getChatLastMessageId(1, last));
    // The starting point: 24 has the latest date and is the last message before anything is
    // removed.
    ASSERT_EQ(last, newest);
    // Shown already: the next last message is in the cache before it becomes the last.
    ASSERT_TRUE(model.findMessage(newer));
    QSignalSpy lastChanged(&model, &UserMessagesModel::callbackLastMessageChanged);

    model.deleteMessages(1, {newest});
    ASSERT_FALSE(lastChanged.isEmpty());
    // Only the final signal is compared, so the test does not depend on how many the model sends
    // on the way.
    EXPECT_EQ(lastChanged.last(), (QList<QVariant>{1LL, newer}));
    ASSERT_TRUE(model.getChatLastMessageId(1, last));
    EXPECT_EQ(last, newer);

    // Removing one that is not the last leaves the last alone.
    lastChanged.clear();
    // By now 23 is the last message, so deleting 22 gives nothing to report.
    model.deleteMessages(1, {older});
    EXPECT_TRUE(lastChanged.isEmpty());

    // Only the hidden message and the creation notice remain: the chat has no last message.
    model.markMessagesRemoved(1, {newer});
    ASSERT_FALSE(lastChanged.isEmpty());
    // Id 0 means that the chat has no last message. Rows are still there, as the next lines show,
    // so the choice goes by the type of a message and not by whether the chat is empty.
    EXPECT_EQ(lastChanged.last(), (QList<QVariant>{1LL, 0LL}));
    EXPECT_TRUE(storedRow(created));
    EXPECT_TRUE(storedRow(hidden));
}

TEST_F(UserMessagesModelRemovalTest, RepliesToARemovedMessagePointNowhere)
{
    UserMessagesModel& model = startRecording();
    const qint64 target = storeReceived(1, 30, 2);
    ASSERT_NE(target, 0);
    qint64 replies[2] = {};
    for (int i = 0; i < 2; ++i) {
        NewMessageInfo info;
        info.chatId = 1;
        info.contactId = kPeerId;
        info.text = QStringLiteral("reply");
        info.dateTime = at(31 + i);
        info.senderMessageId = 31 + i;
        info.senderHash = peerHash();
        // A reply names its target by sender message id and sender hash, not by the local id.
        // Removing the target therefore has to search the other messages for this pair.
        info.replyMessageId = 30;
        info.replyMessageSenderHash = peerHash();
        ASSERT_TRUE(storage_->addNewMessage(info, replies[i], false));
    }
    // One reply is cached, the other one only stored.
    ASSERT_EQ(model.findMessage(replies[0])->replyMessageId, 30);
    // Created after the lookup above, which brought the first reply into the cache, so it sees the
    // changes made by the deletion.
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);

    model.deleteMessages(1, {target});
    // One signal for two changed replies: the one that was only stored is updated without a
    // notice.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first(), (QList<QVariant>{1LL, replies[0]}));
    // -1 marks a reply whose target is gone and tells it apart from 0, a message that is no reply.
    // The cached copy and both rows have to agree on it.
    EXPECT_EQ(model.findMessage(replies[0])->replyMessageId, -1);
    EXPECT_EQ(storedRow(replies[0])->replyMessageId, -1);
    EXPECT_EQ(storedRow(replies[1])->replyMessageId, -1);
}

TEST_F(UserMessagesModelRemovalTest, ADeletionNoticeDeletesTheSendersMessageAndItsAvailableFile)
{
    UserMessagesModel& model = startRecording();
    // The file lies in the directory of chat 1, where the message is, and so counts as the
    // message's own.
    const QString path = QStringLiteral("/.chats/1/photo.jpg");
    ASSERT_TRUE(writeFile(path, "image"));
    NewMessageInfo info;
    info.chatId = 1;
    info.contactId = kPeerId;
    info.dateTime = at(40);
    info.senderMessageId = 40;
    info.senderHash = peerHash();
    MessageContentInfo content;
    content.fileMimeType = "com.zorvek.imagemessage";
    content.contentFileName = path;
    qint64 available = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(info, content, available, nullptr, false));
    // Status 3 goes with contentState 3, the file being here, and that is what allows the notice
    // to remove it.
    ASSERT_TRUE(storage_->addMessageStatus(40, peerHash(), at(40), 3));
    ASSERT_EQ(model.findMessage(available)->contentState, 3);
    // Not downloaded yet: its (foreign) path is no file of ours to remove.
    const QString elsewhere = QStringLiteral("/Documents/photo.jpg");
    ASSERT_TRUE(writeFile(elsewhere, "mine"));
    // info and content are used again, so message 41 has the same chat, sender and type as 40.
    // What matters for its file is the path and the status it gets below.
    info.senderMessageId = 41;
    content.contentFileName = elsewhere;
    qint64 pending = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(info, content, pending, nullptr, false));
    ASSERT_TRUE(storage_->addMessageStatus(41, peerHash(), at(41), 1));

    model.onSingleChatMessageDeletedInternal(peerHash(), 40);
    // The message is found by sender and sender message id: 41 lies in chat 1 although the notice
    // names group 900.
    model.onGroupChatMessageDeletedInternal(900, peerHash(), 41);
    EXPECT_FALSE(storedRow(available));
    EXPECT_FALSE(storedRow(pending));
    EXPECT_FALSE(container_->fileExist(path));
    EXPECT_TRUE(container_->fileExist(elsewhere));
    // A notice reports no unread messages: 41 has status 1 and the number is still 0, unlike after
    // deleteMessages.
    EXPECT_EQ(deleted_, (QList<RemovalDeleted>{{1, {available}, 0}, {1, {pending}, 0}}));
}

// What a notice deletes leaves the model too: it is no longer found, and
// when it was its chat's last message the chat list moves on to the newest
// one left, or to none.
TEST_F(UserMessagesModelRemovalTest, ADeletionNoticeLeavesNothingOfTheMessageAndTheChatsLastMovesBack)
{
    UserMessagesModel& model = startRecording();
    const qint64 older = storeReceived(1, 42, 2);
    const qint64 newest = storeReceived(1, 43, 1);
    ASSERT_TRUE(older && newest);
    qint64 last = 0;
    ASSERT_TRUE(model.getChatLastMessageId(1, last));
    ASSERT_EQ(last, newest);
    // Brings the older message into the cache, so that it is at hand when it has to become the
    // last one.
    ASSERT_TRUE(model.findMessage(older));
    QSignalSpy lastChanged(&model, &UserMessagesModel::callbackLastMessageChanged);

    model.onSingleChatMessageDeletedInternal(peerHash(), 43);
    EXPECT_FALSE(model.findMessage(newest));
    // The lookup by sender is checked as well as the one by local id; an entry left in either
    // would still lead to the deleted message.
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 43));
    ASSERT_FALSE(lastChanged.isEmpty());
    EXPECT_EQ(lastChanged.last(), (QList<QVariant>{1LL, older}));
    ASSERT_TRUE(model.getChatLastMessageId(1, last));
    EXPECT_EQ(last, older);

    model.onGroupChatMessageDeletedInternal(900, peerHash(), 42);
    EXPECT_FALSE(model.findMessage(older));
    EXPECT_EQ(lastChanged.last(), (QList<QVariant>{1LL, 0LL}));
    // With nothing left the call returns false, while the signal above reports the same state as
    // id 0.
    EXPECT_FALSE(model.getChatLastMessageId(1, last));
    EXPECT_EQ(deleted_, (QList<RemovalDeleted>{{1, {newest}, 0}, {1, {older}, 0}}));
}

// A file message removed for everyone (by the account here, or by its
// sender's removal edit) or deleted for me takes its file along: the chat's
// files list showed it, and offered it, after the bubble had gone. A file
// outside the message's own chat directory is no file of the message's.
// A file still downloading is stopped, and when it comes all the same it is
// dropped; a picture's resized copies go with it.
TEST_F(UserMessagesModelRemovalTest, AFileMessageRemovedForEveryoneOrForMeTakesItsFileAlong)
{
    UserMessagesModel& model = startRecording();
    enum Kind { Voice, Downloading, Picture };
    // Stores one file message in chat 1, writes its files and brings it to the content state of
    // its kind: 2 for a running download, 3 for a file that is here. A returned 0 means that the
    // store failed.
    const auto fileMessage = [&](qint64 senderMessageId, bool own, const QString& path, Kind kind,
                                 const QStringList& resizes) {
        NewMessageInfo info;
        info.chatId = 1;
        info.contactId = own ? kMyId : kPeerId;
        info.type = own ? 1 : 0;
        info.dateTime = at(senderMessageId);
        info.senderMessageId = senderMessageId;
        info.senderHash = own ? myHash() : peerHash();
        info.receiverHash = myHash();
        info.serverMessageId = own ? senderMessageId + 1000 : 0;
        MessageContentInfo content;
        content.fileMimeType = kind == Picture ? "com.zorvek.imagemessage" : "com.zorvek.voicemessage";
        // Before its download the name is the one its sender gave.
        content.contentFileName = kind == Downloading ? QStringLiteral("sent.ogg") : path;
        // A picture's copies are files of their own beside the main one. They are written here so
        // that their removal can be seen at the end.
        for (const QString& resizePath : resizes) {
            MessageResizeInfo resize;
            resize.path = resizePath;
            resize.state = 2;
            content.resizes.append(resize);
            EXPECT_TRUE(writeFile(resizePath, "resized"));
        }
        qint64 id = 0;
        // The file is written where the path really leads while the message keeps the raw name:
        // /.chats/1/../2/other.ogg is the file /.chats/2/other.ogg. A running download has no file
        // yet.
        if (kind != Downloading) {
            EXPECT_TRUE(writeFile(QDir::cleanPath(path), "voice"));
        }
        EXPECT_TRUE(storage_->addNewMessageWithContent(info, content, id, nullptr, false));
        EXPECT_TRUE(storage_->addMessageStatus(senderMessageId, info.senderHash, at(senderMessageId),
                                               kind == Downloading ? 1 : 3));
        // Brings contentState to 2, so that the removal finds a download it has to stop.
        if (kind == Downloading)
            model.startContentDownloading(id, -1);
        EXPECT_EQ(model.findMessage(id)->contentState, kind == Downloading ? 2 : 3);
        return id;
    };
    // Two rows expect the file to stay. One of their names begins with /.chats/1/ and still leads
    // into chat 2 once the ".." is resolved, so comparing the beginning of the raw path is not
    // enough.
    const struct
    {
        const char* name;
        bool own;
        const char* path;
        bool bySender;
        bool fileStays;
        Kind kind;
        QStringList resizes;
    } cases[] = {
        {"own, removed for everyone", true, "/.chats/1/mine.ogg", false, false, Voice, {}},
        {"received, deleted for me", false, "/.chats/1/theirs.ogg", false, false, Voice, {}},
        {"received, removed by its sender", false, "/.chats/1/recalled.ogg", true, false, Voice, {}},
        {"received, its name outside the chat", false, "/.chats/1/../2/other.ogg", true, true, Voice, {}},
        {"own, its name in another chat", true, "/.chats/2/elsewhere.ogg", false, true, Voice, {}},
        {"received, downloading, deleted for me", false, "/.chats/1/coming.ogg", false, false, Downloading, {}},
        {"received, downloading, removed by its sender", false, "/.chats/1/late.ogg", true, false, Downloading, {}},
        {"received picture, deleted for me", false, "/.chats/1/picture.jpg", false, false, Picture,
         {QStringLiteral("/.chats/1/.resizes/small.jpg"), QStringLiteral("/.chats/1/.resizes/large.jpg")}},
    };
    // Each row gets a new sender message id, 61 and up, because edits and finished downloads find
    // their message by it.
    qint64 senderMessageId = 60;
    for (const auto& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        const qint64 id = fileMessage(++senderMessageId, c.own, path, c.kind, c.resizes);
        ASSERT_NE(id, 0) << c.name;
        // The list of API calls grows over all rows, so a new stop shows only against the number
        // before the removal.
        const int stops = api_->calls.count(QStringLiteral("requestStopDownloadOperation"));
        if (c.bySender) {
            // A removal by the sender arrives as an edit: the sender and the sender message id
            // name the target, the type says that it was removed, and the change time is later
            // than the message.
            auto removal = std::make_shared<CoreApi::ApiV2::DownloadedMessage>();
            removal->senderId = peerHash();
            removal->senderMessageId = senderMessageId;
            removal->attributes.text = QByteArray("*removed*") + '\0';
            removal->attributes.mimeType = "com.zorvek.removedmessage";
            removal->changedAt = at(senderMessageId + 1);
            model.onChatMessageEdited(removal);
            // The row survives this way of removing. It only changes its type, to the plain
            // removed one and not the hidden one that the account's own action sets.
            ASSERT_TRUE(storedRow(id)) << c.name;
            EXPECT_EQ(storedRow(id)->content.fileMimeType, QByteArray("com.zorvek.removedmessage")) << c.name;
        } else {
            // One call serves both kinds of row: an own message is taken back for everyone, a
            // received one is hidden here.
            model.markMessagesRemoved(1, {id});
        }
        if (c.kind == Downloading) {
            EXPECT_EQ(api_->calls.count(QStringLiteral("requestStopDownloadOperation")), stops + 1) << c.name;
            // The download had ended before its stop reached it.
            EXPECT_TRUE(writeFile(path, "voice"));
            // The end of the download as the API reports it, for a message that has been removed
            // in the meantime. If the model took it as usual, the removed message would have a
            // file again.
            CoreApi::ApiV2::DownloadedMessage done;
            done.senderId = peerHash();
            done.senderMessageId = senderMessageId;
            done.attributes.mimeType = "com.zorvek.voicemessage";
            done.isFileDownload = true;
            done.filePath = path;
            model.onMessageReceivedNotify(1, done, false);
            ASSERT_TRUE(storedRow(id)) << c.name;
            // State 3 or the new path in the row would tie the late file to the message; the check
            // after this block shows that the file itself is gone too.
            EXPECT_NE(storedRow(id)->contentState, 3) << c.name;
            EXPECT_NE(storedRow(id)->content.contentFileName, path) << c.name;
        }
        // Asks for the cleaned path, the place the file was written to, so that the two rows with
        // a name outside the chat look at the right file.
        EXPECT_EQ(container_->fileExist(QDir::cleanPath(path)), c.fileStays) << c.name;
        for (const QString& resizePath : c.resizes)
            EXPECT_FALSE(container_->fileExist(resizePath)) << c.name << ' ' << resizePath.toStdString();
    }
}

TEST_F(UserMessagesModelRemovalTest, ADeletionNoticeForAnUnknownMessageIsLoggedAndChangesNothing)
{
    UserMessagesModel& model = startRecording();
    // Known, but from another sender than the notice names.
    const qint64 other = storeReceived(1, 50, 2);
    ASSERT_NE(other, 0);
    LogCapture warnings("c.mesgs.md", QtWarningMsg);

    // Message 50 exists, but the peer sent it. A sender message id counts only together with its
    // sender, and a lookup by the number alone would delete the wrong message.
    model.onSingleChatMessageDeletedInternal(QByteArrayLiteral("someone"), 50);
    model.onGroupChatMessageDeletedInternal(900, peerHash(), 51);
    // The list is compared as a whole: one line for each notice and no other warning.
    EXPECT_EQ(warnings.lines(),
              (QStringList{QStringLiteral("UserMessagesModel Received single chat message delete event, message not "
                                          "found, senderMessageId= 50"),
                           QStringLiteral("UserMessagesModel Received group chat message delete event, message not "
                                          "found, senderMessageId= 51")}));
    EXPECT_TRUE(storedRow(other));
    EXPECT_TRUE(deleted_.isEmpty());
}

namespace {

// The sender is written out because this function stands outside the fixture. It has to be the
// same as peerHash(), by which the tests look these messages up.
CoreApi::ApiV2::DownloadedMessage removalParked(qint64 senderMessageId,
                                                const QByteArray& type = "com.zorvek.textmessage",
                                                const QString& serviceMessageId = {})
{
    CoreApi::ApiV2::DownloadedMessage message;
    message.attributes.mimeType = type;
    message.attributes.text = QByteArray("parked") + '\0';
    message.senderMessageId = senderMessageId;
    message.senderId = "peer-hash";
    message.chatId = 777;
    // Grows with the sender message id in steps of 1000, so 61, 62 and 63 are in the same order by
    // either id.
    message.messageId = 1600000000000LL + senderMessageId * 1000;
    message.serverMessageId = senderMessageId;
    message.serviceMessageId = serviceMessageId;
    return message;
}

// Parks messages 61 and 63 and service message 62 of the unknown group 777.
void removalParkThree(UserMessagesModel& model)
{
    // No chat has the server id 777 at this point, so each message is held back. The middle one
    // differs by its service type and service message id, which decide how it is replayed.
    model.onMessageReceivedNotify(1, removalParked(61), false);
    model.onMessageReceivedNotify(2, removalParked(62, "com.zorvek.service.groupchat.unheardof", QStringLiteral("s-1")),
                                  false);
    model.onMessageReceivedNotify(3, removalParked(63), false);
}

// Holds a change of the unknown group 777: 4 unread, changed then.
void holdChangeOf777(UserMessagesModel& model, const QDateTime& changed)
{
    // The change has a count and a time but no messages, so what it does on release can be told
    // apart from the parked ones.
    CoreApi::ApiV2::ChatChangesInfo change;
    change.chatId = 777;
    change.unreadMessageCount = 4;
    change.changed = changed;
    model.onModifiedChatsInfo(CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult::Success,
                              {change});
}

}  // namespace

TEST_F(UserMessagesModelRemovalTest, ReleasingAChatReplaysItsParkedMessagesInOrderAndAppliesItsHeldChanges)
{
    UserMessagesModel& model = startRecording();
    removalParkThree(model);
    holdChangeOf777(model, at(90));
    // While it waits, a parked message is not to be found in the model.
    ASSERT_FALSE(model.findMessageBySender(peerHash(), 61));

    // The chat becomes known.
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(4, 1, 777)")));
    // Storage and chatInfo_ both have to know the chat before the release, which has to turn 777
    // into chat 4 and store the messages there.
    chatInfo_->addChat(4, 1, 777).membersHashes = {peerHash(), myHash()};
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    model.releaseChatPendingMessages(777, true);

    // Three were parked and two are added, as the service message is not one of the chat's.
    ASSERT_EQ(added.count(), 2);
    const MessagePtr first = model.findMessageBySender(peerHash(), 61);
    const MessagePtr second = model.findMessageBySender(peerHash(), 63);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->chatId, 4);
    // Argument 1 of the signal is the local message id. 61 before 63 is the order in which they
    // were parked.
    EXPECT_EQ(added.at(0).at(1).toLongLong(), first->id);
    EXPECT_EQ(added.at(1).at(1).toLongLong(), second->id);
    // The service message went to the interpreter, not into the chat as a message.
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 62));
    // The listed number is taken as it is: the two replayed messages are not added to the 4.
    EXPECT_EQ(chatInfo_->chats[4].unread, 4);
    EXPECT_EQ(chatInfo_->chats[4].modified, at(90));

    // Released once: nothing is replayed a second time.
    model.releaseChatPendingMessages(777, true);
    EXPECT_EQ(added.count(), 2);
}

// A one-to-one chat learns its server id only from the server: the changes
// listed for it at a sign-in wait for that, while the texts sent after the
// list (one-to-one texts name no chat) are counted as they come. Applied
// late, the held changes keep those counts.
TEST_F(UserMessagesModelRemovalTest, HeldChangesOfAOneToOneChatKeepWhatWasCountedWhileTheyWaited)
{
    UserMessagesModel& model = startRecording();
    struct Case
    {
        const char* name;
        QList<int> countedFirst;
        int newerRecord;  // -1: none
        QList<int> countedThen;
        int unread;
    };
    const Case cases[] = {
        {"three texts counted while held", {1, 1, 1}, -1, {}, 4 + 3},
        {"nothing counted", {}, -1, {}, 4},
        {"a newer record covers what came before it", {1, 1}, 6, {1}, 6 + 1},
        {"a count taken back", {1, 1, -1}, -1, {}, 4 + 1},
    };
    for (const Case& c : cases) {
        // Every row starts over with no unread and no server id. While the id is 0, a change for
        // 700 finds no chat and is held.
        chatInfo_->chats[1].idOnServer = 0;
        chatInfo_->chats[1].unread = 0;
        CoreApi::ApiV2::ChatChangesInfo change;
        change.chatId = 700;
        change.unreadMessageCount = 4;
        change.changed = at(90);
        // Takes change by reference, so a second call lists the number that was set in between.
        const auto list = [&] {
            model.onModifiedChatsInfo(CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult::Success,
                                      {change});
        };
        // As the relay counts a text that came.
        const auto count = [&](const QList<int>& deltas) {
            for (const int delta : deltas)
                chatInfo_->addChatUnreadCounters(1, delta, 0);
        };
        list();
        count(c.countedFirst);
        if (c.newerRecord != -1) {
            // The newer record replaces the held one and already covers the two texts counted
            // before it. Only the text after it is added: 6 + 1 is 7, not 6 + 3.
            change.unreadMessageCount = c.newerRecord;
            list();
        }
        count(c.countedThen);
        // The id has to be set before the release, which finds the chat by it.
        chatInfo_->chats[1].idOnServer = 700;
        model.releaseChatPendingMessages(700, true);
        // What was counted during the wait goes on top of the listed number: 1, 1 and -1 on 4 give
        // 5. Simply setting 4 would lose those texts.
        EXPECT_EQ(chatInfo_->chats[1].unread, c.unread) << c.name;
        EXPECT_EQ(chatInfo_->chats[1].modified, at(90)) << c.name;
    }
}

// A single chat named after its messages were parked under the name: they
// are not the chat's own and are dropped; what else waited is still applied.
TEST_F(UserMessagesModelRemovalTest, DroppedParkedMessagesAreNotReplayedAndHeldChangesStillApply)
{
    UserMessagesModel& model = startRecording();
    removalParkThree(model);
    holdChangeOf777(model, at(90));

    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(4, 1, 777)")));
    chatInfo_->addChat(4, 1, 777).membersHashes = {peerHash(), myHash()};
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    // Takes away the messages alone. The release after it finds none to replay but still applies
    // the held count and time.
    model.dropChatPendingMessages(777);
    model.releaseChatPendingMessages(777, true);

    EXPECT_EQ(added.count(), 0);
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 61));
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 63));
    EXPECT_EQ(chatInfo_->chats[4].unread, 4);
    EXPECT_EQ(chatInfo_->chats[4].modified, at(90));
}

TEST_F(UserMessagesModelRemovalTest, ReleasingAGroupTheServerDoesNotKnowEndsItsParking)
{
    UserMessagesModel& model = startRecording();
    QSignalSpy unknown(&model, &UserMessagesModel::callbackMessageFromUnknownGroupChat);
    model.onMessageReceivedNotify(1, removalParked(61), false);
    model.onMessageReceivedNotify(2, removalParked(63), false);
    // One report for each parked message, which is the number the release must not raise.
    ASSERT_EQ(unknown.count(), 2);

    // The group does not exist for this account: each message is replayed
    // once, none is stored and none is parked again, so the group is not
    // reported (and asked for) once more.
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    // The false says that the server has no such group, so there is nothing more to wait for and
    // the messages must not be parked again.
    model.releaseChatPendingMessages(777, false);
    EXPECT_EQ(unknown.count(), 2);
    EXPECT_EQ(added.count(), 0);
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 61));

    // Nothing waits any more: a chat of that id known later gets nothing replayed.
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(4, 1, 777)")));
    chatInfo_->addChat(4, 1, 777).membersHashes = {peerHash(), myHash()};
    // With chat 4 in place, a message still waiting would now be stored and show up in added.
    model.releaseChatPendingMessages(777, true);
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(unknown.count(), 2);
}

TEST_F(UserMessagesModelRemovalTest, ReleasingAGroupWithoutAChatHereDropsItsParkedMessagesWithOneLogLine)
{
    UserMessagesModel& model = startRecording();
    removalParkThree(model);
    // Another group's parked message waits on.
    CoreApi::ApiV2::DownloadedMessage other = removalParked(64);
    // Moved to group 778, which gives the release of 777 a message that it has to leave alone.
    other.chatId = 778;
    model.onMessageReceivedNotify(4, other, false);
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    QSignalSpy unknown(&model, &UserMessagesModel::callbackMessageFromUnknownGroupChat);

    {
        // Lives in this block only, so the exact comparison covers the lines of this one release.
        // The count of 3 in it includes the service message.
        LogCapture warnings("c.mesgs.md", QtWarningMsg);
        model.releaseChatPendingMessages(777, false);
        EXPECT_EQ(warnings.lines(),
                  QStringList{QStringLiteral("UserMessagesModel releaseChatPendingMessages, no chat for "
                                             "chatIdOnServer= 777 parked messages dropped: 3")});
    }
    // No store was tried: the storage reported no refused row.
    EXPECT_TRUE(reports_->reports.isEmpty()) << reports_->reports.first().errorText.toStdString();
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(unknown.count(), 0);
    for (const qint64 senderMessageId : {61, 62, 63})
        EXPECT_FALSE(model.findMessageBySender(peerHash(), senderMessageId)) << senderMessageId;

    // The other group's message is still released once its chat is known.
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(5, 1, 778)")));
    chatInfo_->addChat(5, 1, 778).membersHashes = {peerHash(), myHash()};
    model.releaseChatPendingMessages(778, true);
    // Only 64 comes: the three dropped ones are not brought back by the release of another group.
    ASSERT_EQ(added.count(), 1);
    const MessagePtr released = model.findMessageBySender(peerHash(), 64);
    ASSERT_TRUE(released);
    // Read from the storage, not from the cache, to show that the row itself went into chat 5.
    EXPECT_EQ(storedRow(released->id)->chatId, 5);
    EXPECT_TRUE(reports_->reports.isEmpty());
}

TEST_F(UserMessagesModelRemovalTest, AHeldChangeWithoutServerIdOnlyMovesTheTimestamps)
{
    UserMessagesModel& model = startRecording();
    CoreApi::ApiV2::ChatChangesInfo change;
    change.chatId = 0;
    change.unreadMessageCount = 4;
    // With server id 0 there is no chat to put this message or the count in, so the time is the
    // one part of the change that can be used.
    change.messages = {removalParked(70)};
    change.changed = at(95);
    model.onModifiedChatsInfo(CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult::Success,
                              {change});
    // Drops the calls made while the change came in, so that what follows is the work of the
    // release alone.
    api_->calls.clear();
    chatInfo_->calls.clear();

    model.releaseChatPendingMessages(0, false);
    // The time goes to chatInfo_ under id 0 and to the API, while the count of 4 is not set
    // anywhere.
    EXPECT_EQ(chatInfo_->calls.named(QStringLiteral("setChatModifiedTimestamp")), (QList<QVariantList>{{0, at(95)}}));
    EXPECT_EQ(chatInfo_->calls.count(QStringLiteral("setChatUnreadCounters")), 0);
    EXPECT_EQ(api_->calls.named(QStringLiteral("updateModifiedChatsInfoTimestamp")), (QList<QVariantList>{{at(95)}}));
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 70));
}

namespace {

PushMessage removalPush(qint64 chatId, qint64 messageId, const QDateTime& timestamp, const QByteArray& data)
{
    PushMessage push;
    push.chatId = chatId;
    push.messageId = messageId;
    push.timestamp = timestamp;
    push.data = data;
    return push;
}

}  // namespace

TEST_F(UserMessagesModelRemovalTest, StoredPushMessagesBecomePushedMessagesDatedFromTheirRecords)
{
    auto pushes = std::make_shared<FakePushMessagesStorage>();
    // Set before start(), so that the model is started with this storage. pushes keeps the fake's
    // own type, through which the test reaches its records.
    pushStorage_ = pushes;
    UserMessagesModel& model = start();
    CoreApi::ApiV2::DecryptedPushMessage text;
    text.sender = peerHash();
    text.text = QByteArray("pushed") + '\0';
    CoreApi::ApiV2::DecryptedPushMessage image;
    image.sender = peerHash();
    image.mimeType = "com.zorvek.imagemessage";
    image.inlineData = "thumbnail";
    image.text = QByteArray("caption") + '\0';
    // The keys are the payloads after Base64 decoding, the form in which the API gets them.
    // "undecodable" has no entry, so the API cannot read it.
    api_->decodedPushes.insert("text-payload", text);
    api_->decodedPushes.insert("image-payload", image);
    // A fixed past time with odd milliseconds: a message dated by the clock, or to whole seconds,
    // would fail the check below.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1650000000123LL, Qt::UTC);
    // The first four records each lack one thing: the chat, the message id, the time or the data.
    // They never reach the API, though three of them carry a good payload. Then come broken Base64
    // and a payload the API cannot read, which leaves 86 and 87 as the complete ones.
    pushes->records = {
        removalPush(0, 81, date, QByteArray("text-payload").toBase64()),
        removalPush(900, 0, date, QByteArray("text-payload").toBase64()),
        removalPush(900, 82, QDateTime(), QByteArray("text-payload").toBase64()),
        removalPush(900, 83, date, {}),
        removalPush(900, 84, date, "not base64!"),
        removalPush(900, 85, date, QByteArray("undecodable").toBase64()),
        removalPush(900, 86, date, QByteArray("text-payload").toBase64()),
        removalPush(900, 87, date, QByteArray("image-payload").toBase64()),
    };
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);

    model.processStoredPushMessages();
    // Only what decodes from Base64 reaches the API.
    EXPECT_EQ(api_->calls.named(QStringLiteral("processPushMessage")),
              (QList<QVariantList>{
                  {QByteArray("undecodable")}, {QByteArray("text-payload")}, {QByteArray("image-payload")}}));
    const MessagePtr pushed = model.findMessageBySender(peerHash(), 86);
    ASSERT_TRUE(pushed);
    // The record names the chat by its server id, 900, which is chat 2 here.
    EXPECT_EQ(pushed->chatId, 2);
    EXPECT_EQ(pushed->text, QStringLiteral("pushed"));
    EXPECT_TRUE(pushed->pushed);
    // The decoded push was given no type above, and the message ends up as a text.
    EXPECT_EQ(pushed->content.fileMimeType, QByteArray("com.zorvek.textmessage"));
    EXPECT_EQ(pushed->dateTime.toMSecsSinceEpoch(), 1650000000123LL);
    const MessagePtr picture = model.findMessageBySender(peerHash(), 87);
    ASSERT_TRUE(picture);
    // For a picture the caption is not kept as text; the inline data of the push becomes the
    // thumbnail.
    EXPECT_TRUE(picture->text.isEmpty());
    EXPECT_EQ(picture->content.thumbnail, QByteArray("thumbnail"));
    EXPECT_EQ(added.count(), 2);
    for (const qint64 skipped : {81, 82, 83, 84, 85})
        EXPECT_FALSE(model.findMessageBySender(peerHash(), skipped)) << skipped;
    // One call clears all the records, the skipped ones with them, so that they are not tried
    // again at the next run.
    EXPECT_EQ(pushes->removeAllCalls, 1);
    EXPECT_TRUE(pushes->records.isEmpty());
    // Two messages were stored, and this switches the mode on; the next test stores none and finds
    // it off.
    EXPECT_TRUE(model.isCacheMessagesMode());
}

TEST_F(UserMessagesModelRemovalTest, PushMessagesThatStoreNothingAreStillClearedAndLeaveTheModeAlone)
{
    auto pushes = std::make_shared<FakePushMessagesStorage>();
    pushStorage_ = pushes;
    UserMessagesModel& model = start();
    // Chat, id, time and Base64 are all in order, so this record gets as far as the API and fails
    // only there.
    pushes->records = {removalPush(900, 91, QDateTime::currentDateTimeUtc(), QByteArray("undecodable").toBase64())};
    model.processStoredPushMessages();
    EXPECT_EQ(pushes->removeAllCalls, 1);
    EXPECT_TRUE(pushes->records.isEmpty());
    EXPECT_FALSE(model.isCacheMessagesMode());
}
