/*
 * Checks how the messages model gathers received messages into packs and writes each pack in one
 * commit. Notifications go in with a flag telling whether more will follow; a pack is written when
 * a hundred wait, when the flag is false, when the timer fires or when the API tells the batch
 * ended. The tests look at the result from three sides: rows in the table, commits counted by an
 * SQLite hook, and what the model finds or signals. Later tests follow single messages through the
 * same entry point: blocked senders, unknown groups, early statuses, placeholders and downloaded
 * files.
 */
#include "usermessagesmodelfixture.h"

#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "support/refusedcommits.h"

#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTest>

#include <sqlite3.h>

namespace {

// The sender's number fills the other ids too, and dates the message in milliseconds: number 7
// gives 1600000000007. With the default server id of 0 a message from the peer lands in chat 1,
// with 900 in group chat 2. The text ends in a zero byte that does not show up in the stored text.
CoreApi::ApiV2::DownloadedMessage userMessagesLive(const QByteArray& sender, qint64 senderMessageId,
                                                   qint64 chatIdOnServer = 0, const QByteArray& text = "hi",
                                                   const QByteArray& type = "com.zorvek.textmessage")
{
    CoreApi::ApiV2::DownloadedMessage message;
    message.attributes.mimeType = type;
    message.attributes.text = text + '\0';
    message.attributes.senderMessageId = senderMessageId;
    message.attributes.chatId = chatIdOnServer;
    message.senderMessageId = senderMessageId;
    message.senderId = sender;
    message.chatId = chatIdOnServer;
    message.messageId = 1600000000000LL + senderMessageId;
    message.fileServerMessageId = senderMessageId;
    message.serverMessageId = senderMessageId;
    return message;
}

}  // namespace

class UserMessagesModelPacksTest : public UserMessagesModelFixture
{
protected:
    // The container's commits, counted into *commits until the hook is taken
    // off again (sqlite3_commit_hook(db, nullptr, nullptr)).
    sqlite3* countCommits(int* commits) const
    {
        // The variant yields null when the driver's handle is not an sqlite3*, so callers assert
        // on the result before they rely on the counter.
        sqlite3* db = container_->database().driver()->handle().value<sqlite3*>();
        if (db) {
            // A connection has one commit hook, so setting this one replaces any earlier one. The
            // counter is a local of the test, and the hook must come off before it goes out of
            // scope: TearDown still works on this connection afterwards.
            sqlite3_commit_hook(
                db,
                [](void* counter) {
                    ++*static_cast<int*>(counter);
                    // Zero lets the commit go on; any other value would make SQLite turn it into a
                    // rollback.
                    return 0;
                },
                commits);
        }
        return db;
    }
    // It reads over the connection the storages write on, where rows of an open transaction are
    // already visible. The count alone therefore does not prove a commit, which is why some tests
    // count commits as well. A failed query gives -1, which no expected count equals.
    qint64 storedCount() const
    {
        QSqlQuery query(container_->database());
        query.exec(QStringLiteral("SELECT COUNT(*) FROM Messages"));
        return query.next() ? query.value(0).toLongLong() : -1;
    }
};

// Follows the size limit, the timer's call and the closing message in one run: 100 stored by the
// limit, 20 more by processPack(), and 30 more by the message that says nothing follows.
TEST_F(UserMessagesModelPacksTest, LiveMessagesAreStoredInPacksOfAHundred)
{
    UserMessagesModel& model = start();
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    for (int i = 1; i <= 99; ++i)
        model.onMessageReceivedNotify(i, userMessagesLive(peerHash(), i), true);
    // At 99 the messages only wait, and the timer is running so that they would not wait forever.
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(model.isProcessingMessagePack());
    EXPECT_TRUE(model.isPackTimerActive());
    model.onMessageReceivedNotify(100, userMessagesLive(peerHash(), 100), true);
    EXPECT_EQ(storedCount(), 100);
    EXPECT_EQ(added.count(), 100);
    EXPECT_EQ(model.pendingPackSize(), 0);
    // The hundredth message still announced more, so the pack is written but the model remains in
    // pack mode.
    EXPECT_TRUE(model.isProcessingMessagePack());

    for (int i = 101; i <= 120; ++i)
        model.onMessageReceivedNotify(i, userMessagesLive(peerHash(), i), true);
    EXPECT_EQ(model.pendingPackSize(), 20);
    // What the timer runs when it fires.
    model.processPack(false);
    EXPECT_EQ(storedCount(), 120);
    for (int i = 121; i <= 149; ++i)
        model.onMessageReceivedNotify(i, userMessagesLive(peerHash(), i), true);
    // The false flag ends the pack at 30 messages, well below the limit, and also stops the timer.
    model.onMessageReceivedNotify(150, userMessagesLive(peerHash(), 150), false);
    EXPECT_EQ(storedCount(), 150);
    EXPECT_FALSE(model.isProcessingMessagePack());
    EXPECT_FALSE(model.isPackTimerActive());
}

TEST_F(UserMessagesModelPacksTest, AHundredWaitingMessagesAreCommittedOnceAndTheRestByTheTimer)
{
    UserMessagesModel& model = start();
    int commits = 0;
    sqlite3* db = countCommits(&commits);
    ASSERT_NE(db, nullptr);

    // The hook is already in place, so a message written on its own would show up here as a commit
    // of its own.
    for (int i = 1; i <= 99; ++i)
        model.onMessageReceivedNotify(i, userMessagesLive(peerHash(), i), true);
    EXPECT_EQ(commits, 0);
    model.onMessageReceivedNotify(100, userMessagesLive(peerHash(), 100), true);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(storedCount(), 100);

    // Fifty messages stay below the limit and the last one still announces more, which leaves the
    // timer as the only thing that can write them.
    for (int i = 101; i <= 150; ++i)
        model.onMessageReceivedNotify(i, userMessagesLive(peerHash(), i), true);
    QTimer* timer = model.packTimerForTest();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_EQ(commits, 1);
    // The timer made due at once instead of waiting three seconds.
    QSignalSpy fired(timer, &QTimer::timeout);
    // start(0) also overwrites the interval, so the check for 3000 has to come before it. The wait
    // below runs the event loop, without which the timer could not fire.
    timer->start(0);
    ASSERT_TRUE(fired.wait(1000));
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(storedCount(), 150);
    sqlite3_commit_hook(db, nullptr, nullptr);
}

// One row that cannot be stored must cost neither the messages before it nor those after it: 100
// go in, 99 come out.
TEST_F(UserMessagesModelPacksTest, AFailingInsertLeavesTheRestOfThePackStored)
{
    UserMessagesModel& model = start();
    for (int i = 1; i <= 100; ++i) {
        // The third sender's chat exists only in the chats model, so its row cannot be stored.
        const QByteArray sender = i == 3 ? QByteArray("stranger") : peerHash();
        model.onMessageReceivedNotify(i, userMessagesLive(sender, i), true);
    }
    EXPECT_EQ(storedCount(), 99);
    // The message that failed must not stay known to the model, while number 4, queued right
    // behind it, must be.
    EXPECT_FALSE(model.findMessageBySender("stranger", 3));
    EXPECT_TRUE(model.findMessageBySender(peerHash(), 4));
}

// A pack whose commit fails stored nothing: none of its messages stays
// known, so that the same messages delivered again (a page of the chat, a
// download restored at the next start) are stored then.
TEST_F(UserMessagesModelPacksTest, APackWhoseCommitFailsLeavesNothingKnownAndIsStoredWhenDeliveredAgain)
{
    UserMessagesModel& model = start();
    // One commit is refused, so the first pack fails and the second delivery of the same messages
    // goes through. left() falling to 0 shows that the refusal was really used up by the pack.
    RefusedCommits refused(container_->database(), 1);
    ASSERT_TRUE(refused.hooked());
    model.onMessageReceivedNotify(1, userMessagesLive(peerHash(), 31, 0, "one"), true);
    model.onMessageReceivedNotify(2, userMessagesLive(peerHash(), 32, 0, "two"), false);
    ASSERT_EQ(refused.left(), 0) << "the pack's commit was not refused";
    EXPECT_EQ(storedCount(), 0);
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 31));
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 32));

    // The first argument differs from the first delivery, but sender and sender's number are the
    // same. Had the model kept 31 and 32 as known, it would take these for repeats and store
    // nothing.
    model.onMessageReceivedNotify(3, userMessagesLive(peerHash(), 31, 0, "one"), true);
    model.onMessageReceivedNotify(4, userMessagesLive(peerHash(), 32, 0, "two"), false);
    EXPECT_EQ(storedCount(), 2);
    for (const auto& expected : {qMakePair(qint64(31), QStringLiteral("one")), qMakePair(qint64(32), QStringLiteral("two"))}) {
        const MessagePtr message = model.findMessageBySender(peerHash(), expected.first);
        ASSERT_TRUE(message) << expected.first;
        // This looks past the model's cache: a message that lived on only in memory would be found
        // above but have no row here.
        const MessagePtr row = storedRow(message->id);
        ASSERT_TRUE(row) << expected.first;
        EXPECT_EQ(row->text, expected.second);
        EXPECT_EQ(row->type, 0);
    }
}

// The chat list's preview follows what each chat was told last: after a pack
// whose commit fails, that is the chat's newest stored message again, or none.
TEST_F(UserMessagesModelPacksTest, APackWhoseCommitFailsTellsEachChatItsStoredLastMessageAgain)
{
    UserMessagesModel& model = start();
    // Dated ten seconds before the base time, so the live messages, 31 to 33 milliseconds after
    // it, are newer and take over as last message until their commit fails.
    const qint64 earlier = store(1, 5, at(-10));
    ASSERT_NE(earlier, 0);
    qint64 last = 0;
    ASSERT_TRUE(model.getChatLastMessageId(1, last));
    ASSERT_EQ(last, earlier);
    QSignalSpy told(&model, &UserMessagesModel::callbackLastMessageChanged);
    RefusedCommits refused(container_->database(), 1);
    ASSERT_TRUE(refused.hooked());
    // The pack mixes two chats: 31 and 33 go to chat 1, which has an earlier row to fall back to,
    // and 32 goes to chat 2, which has none.
    model.onMessageReceivedNotify(1, userMessagesLive(peerHash(), 31, 0, "one"), true);
    model.onMessageReceivedNotify(2, userMessagesLive(peerHash(), 32, 900, "two"), true);
    model.onMessageReceivedNotify(3, userMessagesLive(peerHash(), 33, 0, "three"), false);
    ASSERT_EQ(refused.left(), 0) << "the pack's commit was not refused";
    ASSERT_EQ(storedCount(), 1);

    // A later signal overwrites an earlier one for the same chat, so the hash ends with what each
    // chat was told last. The default of -1 keeps a chat that was never told apart from one told
    // 0, meaning no message is left.
    QHash<qint64, qint64> toldLast;
    for (const QList<QVariant>& arguments : qAsConst(told))
        toldLast.insert(arguments.at(0).toLongLong(), arguments.at(1).toLongLong());
    EXPECT_EQ(toldLast.value(1, -1), earlier);
    EXPECT_EQ(toldLast.value(2, -1), 0);
    EXPECT_TRUE(model.getChatLastMessageId(1, last));
    EXPECT_EQ(last, earlier);
    EXPECT_FALSE(model.getChatLastMessageId(2, last));
}

TEST_F(UserMessagesModelPacksTest, ASingleMessageIsStoredAtOnceAndAnnounced)
{
    UserMessagesModel& model = start();
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    // With nothing waiting and the flag false, this is a pack of one: it is written before the
    // call returns, so no timer or event loop is needed for the checks below.
    model.onMessageReceivedNotify(1, userMessagesLive(peerHash(), 7, 0, "hello"), false);
    const MessagePtr message = model.findMessageBySender(peerHash(), 7);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->chatId, 1);
    EXPECT_EQ(message->type, 0);
    EXPECT_EQ(message->text, QStringLiteral("hello"));
    EXPECT_EQ(message->deliveryStatus, 1);
    EXPECT_EQ(message->contentState, 4);
    EXPECT_EQ(message->dateTime.toMSecsSinceEpoch(), 1600000000007LL);
    ASSERT_EQ(added.count(), 1);
    // The signal carries the local id as its second argument, the one under which the model finds
    // the message.
    EXPECT_EQ(added.at(0).at(1).toLongLong(), message->id);
    // Delivered a second time: nothing new.
    model.onMessageReceivedNotify(1, userMessagesLive(peerHash(), 7, 0, "hello"), false);
    EXPECT_EQ(storedCount(), 1);
}

// The chats controller writes a received message's unread counters when it
// is announced: inside the message's batch, so that the message, its statuses
// and those writes are one commit, and what is told follows that commit.
TEST_F(UserMessagesModelPacksTest, WhatTheAnnouncementWritesJoinsTheMessagesCommit)
{
    UserMessagesModel& model = start();
    int commits = 0;
    sqlite3* db = countCommits(&commits);
    ASSERT_NE(db, nullptr);
    // Both lists record the commit counter at the moment a callback runs: 0 means before the
    // commit, 1 means after it.
    QList<int> heldAt;
    QList<int> toldAt;
    // The connection ends with this object. It is declared after the lists the slot writes to, so
    // it is destroyed before them, and TearDown's work on the model can no longer reach them.
    QObject context;
    QObject::connect(
        &model, &UserMessagesModel::callbackMessageAdded, &context,
        [&](qlonglong, qlonglong id) {
            // The id is copied because the callback runs after the slot has returned, when its
            // parameter is gone; what is captured by reference belongs to the test body and is
            // still alive.
            const bool held = model.beforeCommit([&, id] {
                heldAt << commits;
                const MessagePtr message = model.findMessage(id);
                ASSERT_TRUE(message);
                EXPECT_TRUE(storage_->addMessageStatus(message->senderMessageId, message->senderHash, at(5), 3));
                // Registered from inside the held callback, so this also checks that work put off
                // until after the commit can still be added while the batch is being closed.
                model.afterCommit([&] { toldAt << commits; });
            });
            EXPECT_TRUE(held);
        },
        Qt::DirectConnection);

    model.onMessageReceivedNotify(1, userMessagesLive(peerHash(), 7), false);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(heldAt, QList<int>{0});
    EXPECT_EQ(toldAt, QList<int>{1});

    // A pack: every message first, then every announcement's writes, one commit.
    commits = 0;
    heldAt.clear();
    toldAt.clear();
    // Numbers 101 to 200 keep clear of the 7 stored above, so all hundred are new and the table
    // ends at 101 rows.
    for (int i = 1; i <= 100; ++i)
        model.onMessageReceivedNotify(i, userMessagesLive(peerHash(), 100 + i), true);
    EXPECT_EQ(commits, 1);
    // A hundred zeros mean that each held write ran before the pack's single commit, and the
    // hundred ones below that each follow-up ran after it.
    EXPECT_EQ(heldAt, QVector<int>(100, 0).toList());
    EXPECT_EQ(toldAt, QVector<int>(100, 1).toList());
    EXPECT_EQ(storedCount(), 101);
    sqlite3_commit_hook(db, nullptr, nullptr);

    // Outside a batch nothing is held.
    EXPECT_FALSE(model.beforeCommit([] {}));
}

// The same blocked sender writes to both kinds of chat. Message 1 has server id 0 and is dropped;
// message 2 belongs to group 900 and is stored in chat 2.
TEST_F(UserMessagesModelPacksTest, BlockedSendersAreDroppedOnlyInOneToOneChats)
{
    UserMessagesModel& model = start();
    contacts_->blocked.append(peerHash());
    model.onMessageReceivedNotify(1, userMessagesLive(peerHash(), 1), false);
    model.onMessageReceivedNotify(2, userMessagesLive(peerHash(), 2, 900), false);
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 1));
    const MessagePtr group = model.findMessageBySender(peerHash(), 2);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->chatId, 2);
}

// Three messages reach two groups the chats model does not know. The two for 777 lead to a single
// signal, the one for 778 to another, and none of them is written.
TEST_F(UserMessagesModelPacksTest, MessagesOfUnknownGroupChatsWait)
{
    UserMessagesModel& model = start();
    QSignalSpy unknown(&model, &UserMessagesModel::callbackMessageFromUnknownGroupChat);
    model.onMessageReceivedNotify(1, userMessagesLive(peerHash(), 1, 777), false);
    model.onMessageReceivedNotify(2, userMessagesLive(peerHash(), 2, 777, "", "com.zorvek.service.groupchat.created"),
                                  false);
    model.onLastMessageReceivedNotify(3, userMessagesLive(peerHash(), 3, 778));
    ASSERT_EQ(unknown.count(), 2);
    EXPECT_EQ(unknown.at(0).at(0).toLongLong(), 777);
    EXPECT_EQ(unknown.at(1).at(0).toLongLong(), 778);
    EXPECT_EQ(storedCount(), 0);
}

// The status and the read pointer arrive before the messages they speak of, so the model has to
// hold on to them and apply them when the rows are created.
TEST_F(UserMessagesModelPacksTest, AnEarlyStatusAndPointerAreAppliedWhenTheMessageIsStored)
{
    UserMessagesModel& model = start();
    model.onMessageStatusesReceivedNotify({CoreApi::ApiV2::MessageStatusV2{myHash(), 30, 1, at(1)}});
    EXPECT_EQ(model.cachedStatusReportsCount(), 1);
    ReadPointerData own;
    own.chatIdOnServer = 900;
    own.readerLoginHash = myHash();
    own.lastReadMessageId = 40;
    own.pointerType = 0;
    model.updateStatusesByReadPointerData(own);

    // Sent by the account from another device, into group chat 2.
    model.onMessageReceivedNotify(1, userMessagesLive(myHash(), 30, 900), false);
    const MessagePtr sent = model.findMessageBySender(myHash(), 30);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->type, 2);
    // The cached report was used up by message 30, which it names by sender hash and number, so it
    // cannot be applied a second time.
    EXPECT_EQ(model.cachedStatusReportsCount(), 0);
    // The pointer at 40 lies beyond 30 too, yet the account's own message keeps the status from
    // the report.
    EXPECT_EQ(sent->deliveryStatus, 1);

    model.onMessageReceivedNotify(2, userMessagesLive(peerHash(), 40, 900), false);
    const MessagePtr received = model.findMessageBySender(peerHash(), 40);
    ASSERT_TRUE(received);
    // The pointer names 40 and the peer's message is number 40, so the pointer's own position
    // counts as reached.
    EXPECT_EQ(received->deliveryStatus, 2);
}

TEST_F(UserMessagesModelPacksTest, APushedPlaceholderIsReplacedUnderItsId)
{
    UserMessagesModel& model = start();
    NewMessageInfo placeholder;
    placeholder.chatId = 1;
    placeholder.contactId = kPeerId;
    placeholder.text = QStringLiteral("new message");
    placeholder.dateTime = at(1);
    placeholder.senderMessageId = 55;
    placeholder.senderHash = peerHash();
    placeholder.pushed = true;
    qint64 id = 0;
    ASSERT_TRUE(storage_->addNewMessage(placeholder, id, false));
    // The model has already looked the placeholder up, so the final lookup also checks that it
    // does not go on returning the earlier content.
    ASSERT_TRUE(model.findMessage(id));
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);

    // A live notification finds it stored and leaves it.
    model.onMessageReceivedNotify(1, userMessagesLive(peerHash(), 55, 0, "the real text"), false);
    EXPECT_EQ(changed.count(), 0);
    bool stored = false;
    // This path, unlike the live one, may fill a placeholder. The row keeps its id, so a change is
    // signalled instead of an addition and the table still holds one row.
    model.chatMessageReceived(userMessagesLive(peerHash(), 55, 0, "the real text"), true, &stored);
    EXPECT_TRUE(stored);
    EXPECT_EQ(added.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toLongLong(), id);
    const MessagePtr real = model.findMessage(id);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->text, QStringLiteral("the real text"));
    EXPECT_FALSE(real->pushed);
    EXPECT_EQ(storedCount(), 1);
}

// The file's name comes from the sender, but just its last part is used: "a/b" becomes "b", and
// the file always ends up in the chat's own directory.
TEST_F(UserMessagesModelPacksTest, TheLastResizeBecomesTheMessagesFileInsideTheChatsDirectory)
{
    UserMessagesModel& model = start();
    struct Case
    {
        qint64 senderMessageId;
        QString senderName;
        QString linked;
    };
    for (const QString& dir : {QStringLiteral("/.chats"), QStringLiteral("/.chats/1")}) {
        if (!container_->pathExist(dir))
            container_->createDirectory(dir);
        ASSERT_TRUE(container_->pathExist(dir));
    }
    // Occupies the name that "../../x" comes down to, so the first case has to fall back to
    // "x(1)".
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/x"), "taken"));
    const Case cases[] = {
        {60, QStringLiteral("../../x"), QStringLiteral("/.chats/1/x(1)")},
        {61, QStringLiteral("a/b"), QStringLiteral("/.chats/1/b")},
    };
    for (const Case& c : cases) {
        NewMessageInfo info;
        info.chatId = 1;
        info.contactId = kPeerId;
        info.dateTime = at(c.senderMessageId);
        info.senderMessageId = c.senderMessageId;
        info.senderHash = peerHash();
        MessageContentInfo content;
        content.fileMimeType = "com.zorvek.imagemessage";
        content.contentFileName = c.senderName;
        qint64 id = 0;
        ASSERT_TRUE(storage_->addNewMessageWithContent(info, content, id, nullptr, false));
        // The second resize is declared with 9 bytes but the file written for it has 14, so the
        // size checked at the end can only come from the file itself.
        ASSERT_TRUE(storage_->setMessageResizes(id, {MessageResizeInfo{10, 10, 1, QStringLiteral("s.jpg"), 0, "u1", 5, 0},
                                                     MessageResizeInfo{90, 90, 1, QStringLiteral("b.jpg"), 0, "u2", 9, 0}}));
        ASSERT_TRUE(storage_->addMessageStatus(c.senderMessageId, peerHash(), at(1), 1));
        const QString small = QStringLiteral("/r%1-0").arg(c.senderMessageId);
        const QString big = QStringLiteral("/r%1-1").arg(c.senderMessageId);
        ASSERT_TRUE(writeFile(small, "small"));
        ASSERT_TRUE(writeFile(big, "the big resize"));

        QSignalSpy resized(&model, &UserMessagesModel::resizeDownloadingResult);
        QSignalSpy contentChanged(&model, &UserMessagesModel::callbackMessageContentStateChanged);
        CoreApi::ApiV2::DownloadedMessage download = userMessagesLive(peerHash(), c.senderMessageId);
        download.isFileDownload = true;
        download.resizeNumber = 0;
        download.filePath = small;
        // Resize 0 of two is not the last: it gets its state and path, while the message's own
        // content stays as it was.
        model.onMessageReceivedNotify(1, download, false);
        ASSERT_EQ(resized.count(), 1);
        EXPECT_EQ(contentChanged.count(), 0);
        const MessagePtr message = model.findMessage(id);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->content.resizes[0].state, 2);
        EXPECT_EQ(message->content.resizes[0].path, small);

        // Index 1 is the last of the two resizes, so its file becomes the message's content under
        // a name in the chat's directory.
        download.resizeNumber = 1;
        download.filePath = big;
        model.onMessageReceivedNotify(1, download, false);
        EXPECT_EQ(resized.count(), 2);
        EXPECT_EQ(contentChanged.count(), 1);
        // The pointer was fetched before this download, so the change must show in the very object
        // that callers already hold.
        EXPECT_EQ(message->content.contentFileName, c.linked);
        EXPECT_EQ(message->contentState, 3);
        EXPECT_EQ(message->content.contentFileSize, 14);
        EXPECT_TRUE(container_->fileExist(c.linked));
        int state = 0;
        // A second model on the same storage has not seen these notifications, so what it returns
        // must come from the database and not from the first model's memory.
        std::shared_ptr<UserMessagesModel> reader = makeModel();
        QString stored;
        reader->getMessageContentFileName(id, stored);
        EXPECT_EQ(stored, c.linked);
        reader->getMessageContentState(id, state);
        EXPECT_EQ(state, 3);
    }
}

// The first notification brings no file, so the model asks the API for a download instead of
// writing a row. The second brings the file's path and is stored with it, without asking for
// another download.
TEST_F(UserMessagesModelPacksTest, AVoiceMessageIsStoredOnlyWithItsContent)
{
    UserMessagesModel& model = start();
    CoreApi::ApiV2::DownloadedMessage voice = userMessagesLive(peerHash(), 70, 0, "", "com.zorvek.voicemessage");
    voice.contentSize = 4096;
    model.onMessageReceivedNotify(1, voice, false);
    EXPECT_EQ(storedCount(), 0);
    ASSERT_EQ(api_->downloads.size(), 1);
    EXPECT_EQ(api_->downloads[0].senderMessageId, 70);
    // The download is asked for the peer's single chat.
    EXPECT_EQ(api_->downloads[0].fileValue5, 1);

    voice.isFileDownload = true;
    voice.filePath = QStringLiteral("/.chats/1/voice.ogg");
    model.onMessageReceivedNotify(1, voice, false);
    const MessagePtr stored = model.findMessageBySender(peerHash(), 70);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content.contentFileName, QStringLiteral("/.chats/1/voice.ogg"));
    EXPECT_EQ(stored->contentState, 3);
    EXPECT_EQ(api_->downloads.size(), 1);
}

// The message that ends a pack (more to follow no longer) is not always
// stored here; the pack it ends is committed then all the same, not when the
// timer fires.
TEST_F(UserMessagesModelPacksTest, APackEndedByAMessageThatIsNotStoredIsCommittedAtOnce)
{
    struct Case
    {
        const char* what;
        bool blocked;
        QByteArray type;
    };
    const Case cases[] = {
        {"from a blocked contact", true, "com.zorvek.textmessage"},
        {"a voice message without its content", false, "com.zorvek.voicemessage"},
    };
    UserMessagesModel& model = start();
    // The number runs on through both cases, 1 to 4 and then 5 to 8; starting over would turn the
    // second case's messages into repeats of stored ones.
    qint64 senderMessageId = 0;
    for (const Case& c : cases) {
        int commits = 0;
        sqlite3* db = countCommits(&commits);
        ASSERT_NE(db, nullptr);
        const qint64 before = storedCount();
        for (int i = 0; i < 3; ++i) {
            ++senderMessageId;
            model.onMessageReceivedNotify(senderMessageId, userMessagesLive(peerHash(), senderMessageId), true);
        }
        EXPECT_EQ(commits, 0) << c.what;
        // The blocked sender is someone other than the peer, so the three waiting messages of the
        // peer are still stored and only the closing one is dropped.
        const QByteArray sender = c.blocked ? QByteArray("blocked-hash") : peerHash();
        if (c.blocked)
            contacts_->blocked.append(sender);
        ++senderMessageId;
        model.onMessageReceivedNotify(senderMessageId, userMessagesLive(sender, senderMessageId, 0, "", c.type),
                                      false);
        // Three rows are added by four notifications: the closing message ends the pack without
        // becoming part of it.
        EXPECT_EQ(storedCount(), before + 3) << c.what;
        EXPECT_EQ(commits, 1) << c.what;
        EXPECT_EQ(model.pendingPackSize(), 0) << c.what;
        EXPECT_FALSE(model.isPackTimerActive()) << c.what;
        EXPECT_FALSE(model.isProcessingMessagePack()) << c.what;
        sqlite3_commit_hook(db, nullptr, nullptr);
    }
}

// The API tells the batch ended when the live texts behind a pack failed for
// good: the pack is committed then, not when its 3 s timer fires, and an end
// with nothing waiting commits nothing.
TEST_F(UserMessagesModelPacksTest, APackIsCommittedWhenTheApiTellsTheBatchEnded)
{
    UserMessagesModel& model = start();
    int commits = 0;
    sqlite3* db = countCommits(&commits);
    ASSERT_NE(db, nullptr);
    // Both reach the model through its thread's queue, in the order told.
    for (qint64 id = 1; id <= 3; ++id)
        emit api_->callbackMessageReceivedNotify(id, userMessagesLive(peerHash(), id), true);
    emit api_->callbackReceivedBatchEnded();
    // Nothing has reached the model until the queued calls are delivered here. The end has to stay
    // behind the three messages, since an end handled first would find nothing to write and leave
    // them to the timer.
    QCoreApplication::processEvents();
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(model.pendingPackSize(), 0);
    EXPECT_FALSE(model.isPackTimerActive());
    EXPECT_FALSE(model.isProcessingMessagePack());

    emit api_->callbackReceivedBatchEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(commits, 1);
    sqlite3_commit_hook(db, nullptr, nullptr);
}
