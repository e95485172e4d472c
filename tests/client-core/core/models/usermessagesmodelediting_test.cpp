/*
 * Checks how UserMessagesModel changes text messages after they were sent, and how it forwards
 * messages to another chat. A test puts messages straight into the storage, starts the model, and
 * then either edits or forwards locally or hands the model an edit as if it had come from the
 * service. The outcome is read in several places that have to agree: the message the model
 * returns, the row in the storage, the emitted signals, the logged warnings and the requests
 * recorded by the api double. Failures are provoked with SQLite triggers, so that the undoing of
 * half-done edits runs against the real database.
 */
#include "usermessagesmodelfixture.h"

#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "messenger/text/textentity.h"
#include "support/logcapture.h"

#include <QSignalSpy>
#include <QSqlDriver>

// Adds to the common fixture a chat whose member list is known and two ways of writing messages
// with exact ids and hashes. Both return the new row's id, or 0 if the storage refused, so a test
// can assert on the id alone.
class UserMessagesModelEditingTest : public UserMessagesModelFixture
{
protected:
    // The base has to be set up first, because chatInfo_ is used right after it. The member list
    // names just the peer; the account's own hash is left out on purpose, as a test below expects
    // the model to add it to the receivers.
    void SetUp() override
    {
        UserMessagesModelFixture::SetUp();
        chatInfo_->addChat(1, 0, 500).membersHashes = {peerHash()};
    }

    // An own message of the chat (1 unless another is given) sent from here,
    // known to the service as server id 70.
    qint64 storeOwn(qint64 senderMessageId, const QByteArray& type = "com.zorvek.textmessage", quint64 attributes = 0,
                    qint64 chatId = 1)
    {
        // The time follows the sender message id, so a message with a higher id is also a later
        // one. Tests that ask for the chat's last message depend on that.
        NewMessageInfo info;
        info.chatId = chatId;
        info.contactId = kMyId;
        info.text = QStringLiteral("old");
        info.type = 1;
        info.dateTime = at(senderMessageId);
        info.senderMessageId = senderMessageId;
        info.senderHash = myHash();
        info.receiverHash = peerHash();
        info.serverMessageId = 70;
        info.attributes = attributes;
        MessageContentInfo content;
        content.fileMimeType = type;
        qint64 id = 0;
        return storage_->addNewMessageWithContent(info, content, id, nullptr, false) ? id : 0;
    }

    // A received message of chat 1 replying to (senderHash, senderMessageId).
    qint64 storeReply(qint64 senderMessageId, qint64 replyTo, const QByteArray& replyHash)
    {
        // A reply refers to its target by the pair of sender hash and sender message id, not by
        // the local row id. The same sender message id under another hash would be another
        // message.
        NewMessageInfo info;
        info.chatId = 1;
        info.contactId = kPeerId;
        info.text = QStringLiteral("reply");
        info.dateTime = at(senderMessageId);
        info.senderMessageId = senderMessageId;
        info.senderHash = peerHash();
        info.receiverHash = myHash();
        info.replyMessageId = replyTo;
        info.replyMessageSenderHash = replyHash;
        qint64 id = 0;
        return storage_->addNewMessage(info, id, false) ? id : 0;
    }

    // Shows bytes as spaced hex, so that a trailing zero byte is visible when a comparison fails:
    // "abc" and a zero byte become 61 62 63 00.
    static QByteArray hex(const QByteArray& bytes) { return bytes.toHex(' '); }
};

TEST_F(UserMessagesModelEditingTest, OnlyTheAccountsOwnUnforwardedMessagesCanBeEdited)
{
    UserMessagesModel& model = start();
    const qint64 own = storeOwn(11);
    // Attribute value 1 marks a message as forwarded; it is the same value that a copy made by
    // forwardMessage carries. Apart from its ids and time, this message equals the editable one
    // above, so the mark alone must cause the refusal.
    const qint64 forwarded = storeOwn(12, "com.zorvek.textmessage", 1);
    const qint64 received = store(1, 13, at(13));
    const qint64 service = storeKind(1, 14, at(14), 3, 0);
    ASSERT_TRUE(own && forwarded && received && service);
    QSignalSpy edited(&model, &UserMessagesModel::callbackMessageEdited);

    // A null text stands for an id without a message, for which there is no row to compare.
    struct Case
    {
        qint64 id;
        int result;
        const char* text;
    };
    // Two kinds of refusal are told apart: 3 for a message that exists but may not be edited, 1
    // for an id that is not known. The expected texts differ because storeOwn writes "old" and the
    // fixture's store and storeKind write "text".
    for (const Case& c : {Case{forwarded, 3, "old"}, Case{received, 3, "text"}, Case{service, 3, "text"},
                          Case{999, 1, nullptr}}) {
        EXPECT_EQ(model.editMessage(c.id, QStringLiteral("new"), {}), c.result) << c.id;
        // Without this the lookups below would dereference a null pointer for id 999.
        if (!c.text)
            continue;
        EXPECT_EQ(storedRow(c.id)->text, QString::fromLatin1(c.text));
        EXPECT_EQ(model.findMessage(c.id)->text, QString::fromLatin1(c.text));
        EXPECT_FALSE(storedRow(c.id)->edited);
    }
    // Checked before the permitted edit is made, since that one sends and signals. The count of 1
    // at the end then proves that the spy was connected and the zero here means something.
    EXPECT_TRUE(api_->sentMeta.isEmpty());
    EXPECT_EQ(edited.count(), 0);

    EXPECT_EQ(model.editMessage(own, QStringLiteral("new"), {}), 0);
    EXPECT_EQ(storedRow(own)->text, QStringLiteral("new"));
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(UserMessagesModelEditingTest, AnEditIsStoredWithTheServerTimeAndSentAsAnEditOfTheServersMessage)
{
    // The delta is in milliseconds, so 3600000 is one hour. The model subtracts it from the local
    // clock, which is why the expected range below is shifted by -3600 seconds.
    api_->timeDelta = 3600000;
    UserMessagesModel& model = start();
    const qint64 id = storeOwn(21, "com.zorvek.textmessagewithpreview");
    const qint64 reply = storeReply(22, 21, myHash());
    ASSERT_TRUE(id && reply);
    ASSERT_TRUE(model.findMessage(reply));
    // Establishes that the reply, not the edited message, is the chat's last one. The later check
    // that no last-message signal was sent would prove nothing otherwise.
    qint64 last = 0;
    ASSERT_TRUE(model.getChatLastMessageId(1, last));
    ASSERT_EQ(last, reply);
    QSignalSpy edited(&model, &UserMessagesModel::callbackMessageEdited);
    QSignalSpy lastChanged(&model, &UserMessagesModel::callbackLastMessageChanged);
    QSignalSpy replyChanged(&model, &UserMessagesModel::callbackMessageReplyContentChanged);

    // Taken immediately before and after the call, the two times enclose the moment of the edit,
    // so the stored time can be checked without a fixed clock.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QString text = QStringLiteral("see https://example.com");
    ASSERT_EQ(model.editMessage(id, text, {}), 0);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(-3600);

    // The model's message and the stored row are compared with the same values, because an edit
    // that reached just one of them would look right until the next start.
    for (const MessagePtr& message : {model.findMessage(id), storedRow(id)}) {
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text, text);
        EXPECT_TRUE(message->edited);
        EXPECT_GE(message->editedDateTime.toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
        EXPECT_LE(message->editedDateTime.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
        // The type stays what it was.
        EXPECT_EQ(message->content.fileMimeType, QByteArray("com.zorvek.textmessagewithpreview"));
        // No entities given: the link in the new text is found.
        const QList<CoreApi::TextEntity> entities = CoreApi::TextEntity::listFromJson(message->textEntities);
        ASSERT_EQ(entities.size(), 1);
        EXPECT_EQ(entities.first().type(), CoreApi::TextEntity::InlineUrl);
        // The link begins after the four characters of "see " and is 19 characters long, so it
        // ends at 23. The end is exclusive and here equals the length of the text.
        EXPECT_EQ(entities.first().begin(), 4);
        EXPECT_EQ(entities.first().end(), text.size());
    }

    ASSERT_EQ(api_->sentMeta.size(), 1);
    const CoreApi::ApiV2::MessageMetaInfo& meta = api_->sentMeta.first();
    EXPECT_EQ(meta.mimeType, QByteArray("com.zorvek.textmessagewithpreview"));
    EXPECT_EQ(meta.senderMessageId, 21);
    // The edit carries two ids: the message's own sender id 21, and 70, the id under which the
    // service knows the message to be replaced.
    EXPECT_EQ(meta.editMessageId, 70);
    EXPECT_EQ(meta.chatId, 1);
    // With an entity present the body goes on after the text's zero byte, starting with a byte 3.
    // Just this beginning is compared; the encoding of the entities is not pinned here.
    EXPECT_TRUE(meta.text.startsWith(text.toUtf8() + '\0' + '\3'));
    // The account's own hash is among the receivers besides the chat's member, although the chat's
    // member list does not contain it.
    EXPECT_EQ(api_->sentDestinations.first().receivers, (QList<QByteArray>{peerHash(), myHash()}));
    // The argument is the priority flag: false for an edit, while a forward is sent with true.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestSendTextMessage")), (QList<QVariantList>{{false}}));

    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.first(), (QList<QVariant>{1LL, id}));
    // Not the chat's last message: the reply is.
    EXPECT_EQ(lastChanged.count(), 0);
    // The quoted text inside the reply has changed too, so the reply is announced under its own
    // id, separately from the edited message.
    ASSERT_EQ(replyChanged.count(), 1);
    EXPECT_EQ(replyChanged.first(), (QList<QVariant>{1LL, reply}));

    // Given entities are kept; the body of a plain text is the text and a zero byte.
    const QByteArray bold = CoreApi::TextEntity::listToJson({CoreApi::TextEntity(CoreApi::TextEntity::Bold, 0, 1)});
    ASSERT_EQ(model.editMessage(id, QStringLiteral("abc"), bold), 0);
    EXPECT_EQ(model.findMessage(id)->textEntities, bold);
    // Without entities nothing follows the zero byte, in contrast to the body sent for the text
    // with a link above.
    const QByteArray plain = model.buildMessageBody(QStringLiteral("abc"), {}, 0, {}, {}, nullptr);
    EXPECT_EQ(hex(plain), QByteArray("61 62 63 00"));
}

// An edit goes as a new text of its chat would: in the clear to an
// unencrypted group, encrypted elsewhere.
TEST_F(UserMessagesModelEditingTest, AnEditOfATextInAnUnencryptedGroupGoesInTheClear)
{
    // The chat is entered both in the Chats table and in chatInfo_, with the same type 1 and
    // server id 901, before the model starts. The two entries have to be kept in step by hand.
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(4, 1, 901)")));
    chatInfo_->addChat(4, 1, 901).flag5 = true;
    UserMessagesModel& model = start();
    const qint64 plain = storeOwn(24, "com.zorvek.textmessage", 0, 4);
    const qint64 secret = storeOwn(25);
    ASSERT_TRUE(plain && secret);
    ASSERT_EQ(model.editMessage(plain, QStringLiteral("new"), QByteArray()), 0);
    ASSERT_EQ(model.editMessage(secret, QStringLiteral("new"), QByteArray()), 0);
    // The recorded requests are in the order of the edits, so index 0 belongs to the group and
    // index 1 to chat 1. The server id cannot tell them apart, since storeOwn gives 70 to both
    // messages.
    ASSERT_EQ(api_->sentMeta.size(), 2);
    EXPECT_EQ(api_->sentMeta.at(0).chatId, 4);
    EXPECT_FALSE(api_->sentMeta.at(0).encrypted);
    EXPECT_EQ(api_->sentMeta.at(0).editMessageId, 70);
    EXPECT_TRUE(api_->sentMeta.at(1).encrypted);
}

TEST_F(UserMessagesModelEditingTest, EditingTheLastMessageAnnouncesItAsTheLastMessageAgain)
{
    UserMessagesModel& model = start();
    const qint64 id = storeOwn(31);
    qint64 last = 0;
    ASSERT_TRUE(model.getChatLastMessageId(1, last));
    ASSERT_EQ(last, id);
    // The id of the last message does not change with an edit, but its text does. The signal is
    // therefore expected again with the same id, so that whoever shows the last message can
    // refresh it.
    QSignalSpy lastChanged(&model, &UserMessagesModel::callbackLastMessageChanged);
    ASSERT_EQ(model.editMessage(id, QStringLiteral("new"), {}), 0);
    ASSERT_EQ(lastChanged.count(), 1);
    EXPECT_EQ(lastChanged.first(), (QList<QVariant>{1LL, id}));
}

TEST_F(UserMessagesModelEditingTest, AFailingStorageStepLeavesTheMessageAsItWasAndSendsNothing)
{
    // Each trigger makes one of the edit's later steps fail.
    const QString triggers[] = {
        QStringLiteral("CREATE TRIGGER editingFails BEFORE INSERT ON MessageStatuses WHEN NEW.status = 131072 "
                       "BEGIN SELECT RAISE(ABORT, 'status refused'); END"),
        QStringLiteral("CREATE TRIGGER editingFails BEFORE UPDATE OF fileMimeType ON Messages "
                       "BEGIN SELECT RAISE(ABORT, 'type refused'); END"),
    };
    UserMessagesModel& model = start();
    for (const QString& trigger : triggers) {
        // Both triggers share one name, so the one from the previous round has to go before the
        // next can be created.
        ASSERT_TRUE(execSql(QStringLiteral("DROP TRIGGER IF EXISTS editingFails")));
        ASSERT_TRUE(execSql(trigger));
        // The message can be stored with the trigger already active: the first refuses a single
        // status value and the second refuses updates, not inserts. The two rounds get different
        // sender ids, 41 and 42.
        const qint64 id = storeOwn(trigger.contains(QStringLiteral("status")) ? 41 : 42);
        ASSERT_NE(id, 0);
        // Held from before the edit, so that a change made in place to the model's object would
        // show even if the storage was rolled back correctly.
        const MessagePtr cached = model.findMessage(id);
        QSignalSpy edited(&model, &UserMessagesModel::callbackMessageEdited);

        // A storage failure gives the same result 3 as an edit that is not permitted; the caller
        // cannot tell the two apart by the number.
        EXPECT_EQ(model.editMessage(id, QStringLiteral("new"), {}), 3) << trigger.toStdString();
        for (const MessagePtr& message : {cached, storedRow(id)}) {
            ASSERT_TRUE(message);
            EXPECT_EQ(message->text, QStringLiteral("old")) << trigger.toStdString();
            EXPECT_FALSE(message->edited);
            EXPECT_EQ(message->content.fileMimeType, QByteArray("com.zorvek.textmessage"));
        }
        EXPECT_TRUE(api_->sentMeta.isEmpty());
        EXPECT_EQ(edited.count(), 0);
    }
    // Nothing was left open: a later edit stores and stays stored.
    ASSERT_TRUE(execSql(QStringLiteral("DROP TRIGGER editingFails")));
    const qint64 id = storeOwn(43);
    ASSERT_EQ(model.editMessage(id, QStringLiteral("new"), {}), 0);
    EXPECT_EQ(storedRow(id)->text, QStringLiteral("new"));
}

namespace {

// Builds an edit as it arrives from the service. The target is named by sender hash and sender
// message id and no chat is filled in. The body has to include the terminating zero byte. The
// change time is fixed, so tests about the order of edits must overwrite it.
std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> editingIncoming(const QByteArray& sender, qint64 senderMessageId,
                                                                  const QByteArray& body, const QByteArray& type)
{
    auto message = std::make_shared<CoreApi::ApiV2::DownloadedMessage>();
    message->senderId = sender;
    message->senderMessageId = senderMessageId;
    message->attributes.text = body;
    message->attributes.mimeType = type;
    message->changedAt = QDateTime::fromMSecsSinceEpoch(1600000500000LL, Qt::UTC);
    return message;
}

}  // namespace

TEST_F(UserMessagesModelEditingTest, AnIncomingEditReplacesTheTextAndIsAnnounced)
{
    UserMessagesModel& model = start();
    const qint64 id = store(1, 51, at(51));
    const qint64 reply = storeReply(52, 51, peerHash());
    ASSERT_TRUE(id && reply);
    QSignalSpy edited(&model, &UserMessagesModel::callbackMessageEdited);
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);
    QSignalSpy replyChanged(&model, &UserMessagesModel::callbackMessageReplyContentChanged);

    // The zero byte is appended as a char. Appending the literal "\0" instead would add nothing,
    // because it reads as an empty C string.
    model.onChatMessageEdited(editingIncoming(peerHash(), 51, QByteArray("fixed") + '\0', "com.zorvek.textmessage"));
    for (const MessagePtr& message : {model.findMessage(id), storedRow(id)}) {
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text, QStringLiteral("fixed"));
        EXPECT_TRUE(message->edited);
        // An incoming edit takes its time from changedAt, not from the clock as a local edit does.
        EXPECT_EQ(message->editedDateTime.toMSecsSinceEpoch(), 1600000500000LL);
    }
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.first(), (QList<QVariant>{1LL, id}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(replyChanged.count(), 1);

    // Removed by its sender: a change, not an edit.
    model.onChatMessageEdited(
        editingIncoming(peerHash(), 51, QByteArray("*removed*") + '\0', "com.zorvek.removedmessage"));
    // The removal has the same change time as the edit before it and is still applied, because
    // only an edit strictly older than the last one is dropped.
    EXPECT_EQ(model.findMessage(id)->content.fileMimeType, QByteArray("com.zorvek.removedmessage"));
    EXPECT_EQ(storedRow(id)->content.fileMimeType, QByteArray("com.zorvek.removedmessage"));
    EXPECT_EQ(edited.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first(), (QList<QVariant>{1LL, id}));
}

TEST_F(UserMessagesModelEditingTest, AnIncomingEditWhoseStorageFailsIsStoredNotAtAllAlsoInsideAPacksBatch)
{
    UserMessagesModel& model = start();
    // The raw SQLite handle is needed to ask whether a transaction is still open, which the row
    // checks cannot show: a read on the same connection also sees uncommitted data.
    sqlite3* db = container_->database().driver()->handle().value<sqlite3*>();
    ASSERT_NE(db, nullptr);
    // The text is written first; each trigger fails a later step of the edit.
    const QString statusRefused =
        QStringLiteral("CREATE TRIGGER editingFails BEFORE INSERT ON MessageStatuses WHEN NEW.status = 131072 "
                       "BEGIN SELECT RAISE(ABORT, 'status refused'); END");
    const QString typeRefused = QStringLiteral(
        "CREATE TRIGGER editingFails BEFORE UPDATE OF fileMimeType ON Messages BEGIN SELECT RAISE(ABORT, 'type "
        "refused'); END");
    struct Case
    {
        // A reference, so the two trigger strings above must outlive the cases; they do, being
        // locals of the test.
        const QString& trigger;
        bool inBatch;
    };
    qint64 senderMessageId = 100;
    for (const Case& c : {Case{statusRefused, false}, Case{typeRefused, false}, Case{statusRefused, true},
                          Case{typeRefused, true}}) {
        SCOPED_TRACE(c.trigger.toStdString() + (c.inBatch ? " inside a batch" : " on its own"));
        // Each round uses three ids. The first takes 101 as the target and 102 and 103 for its
        // neighbours, the second starts at 104. The last part of the test relies on 101 being the
        // first target.
        const qint64 target = ++senderMessageId;
        const qint64 id = store(1, target, at(target), "com.zorvek.textmessage");
        ASSERT_NE(id, 0);
        const MessagePtr cached = model.findMessage(id);
        ASSERT_TRUE(cached);
        ASSERT_TRUE(execSql(QStringLiteral("DROP TRIGGER IF EXISTS editingFails")));
        ASSERT_TRUE(execSql(c.trigger));
        QSignalSpy edited(&model, &UserMessagesModel::callbackMessageEdited);
        QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);
        // Created anew in each round, so that exactly one warning is expected however many rounds
        // ran before.
        LogCapture warnings("c.mesgs.md", QtWarningMsg);

        // As a pack opens its batch; the pack's messages before and after the
        // edit must survive its failure.
        const qint64 before = ++senderMessageId;
        const qint64 after = ++senderMessageId;
        if (c.inBatch) {
            // The edit now runs inside a transaction that it did not open. A plain ROLLBACK would
            // end the whole of it and take the message received before along, so the edit may undo
            // no more than its own part.
            ASSERT_TRUE(storage_->beginBatchTransaction());
            ASSERT_TRUE(storage_->transaction());
            model.chatMessageReceived(*fetched(before, before), true, nullptr);
        }
        model.onChatMessageEdited(
            editingIncoming(peerHash(), target, QByteArray("fixed") + '\0', "com.zorvek.textmessagewithpreview"));
        if (c.inBatch) {
            model.chatMessageReceived(*fetched(after, after), true, nullptr);
            // Closed in the reverse order of opening. Both must succeed, which shows that the
            // failed edit did not end the pack's transaction early.
            EXPECT_TRUE(storage_->commit());
            EXPECT_TRUE(storage_->endBatchTransaction());
        }
        // Nothing is left open: what was written is in the file.
        EXPECT_NE(sqlite3_get_autocommit(db), 0);

        for (const MessagePtr& message : {cached, storedRow(id)}) {
            ASSERT_TRUE(message);
            EXPECT_EQ(message->text, QStringLiteral("text"));
            EXPECT_FALSE(message->edited);
            EXPECT_EQ(message->content.fileMimeType, QByteArray("com.zorvek.textmessage"));
        }
        EXPECT_EQ(edited.count() + changed.count(), 0);
        EXPECT_EQ(warnings.lines(),
                  QStringList{QStringLiteral("UserMessagesModel Received chat message edit event, storing it failed, "
                                             "senderMessageId= %1")
                                  .arg(target)});
        if (c.inBatch) {
            // Each neighbour is found through the model first and then read as a row, so both the
            // message before the failed edit and the one after it are proven to be stored.
            for (const qint64 other : {before, after}) {
                const MessagePtr message = model.findMessageBySender(peerHash(), other);
                ASSERT_TRUE(message) << other;
                const MessagePtr row = storedRow(message->id);
                ASSERT_TRUE(row) << other;
                EXPECT_EQ(row->text, QStringLiteral("fetched"));
                EXPECT_EQ(row->chatId, 2);
            }
        }
    }

    // The same edit goes through once the storage takes it.
    ASSERT_TRUE(execSql(QStringLiteral("DROP TRIGGER editingFails")));
    model.onChatMessageEdited(
        editingIncoming(peerHash(), 101, QByteArray("fixed") + '\0', "com.zorvek.textmessagewithpreview"));
    const MessagePtr row = storedRow(model.findMessageBySender(peerHash(), 101)->id);
    EXPECT_EQ(row->text, QStringLiteral("fixed"));
    EXPECT_TRUE(row->edited);
    EXPECT_EQ(row->content.fileMimeType, QByteArray("com.zorvek.textmessagewithpreview"));
    EXPECT_NE(sqlite3_get_autocommit(db), 0);
}

TEST_F(UserMessagesModelEditingTest, IncomingEditsOfHiddenOrUnknownMessagesChangeNothing)
{
    UserMessagesModel& model = start();
    const qint64 hidden = store(1, 61, at(61), "com.zorvek.removedmessagehidden");
    ASSERT_NE(hidden, 0);
    QSignalSpy edited(&model, &UserMessagesModel::callbackMessageEdited);
    QSignalSpy changed(&model, &UserMessagesModel::callbackMessageChanged);
    LogCapture warnings("c.mesgs.md", QtWarningMsg);

    // Hidden messages are passed over silently, whereas the unknown message below is logged. A
    // late edit must not bring a hidden message back.
    model.onChatMessageEdited(editingIncoming(peerHash(), 61, QByteArray("back") + '\0', "com.zorvek.textmessage"));
    EXPECT_EQ(storedRow(hidden)->text, QStringLiteral("text"));
    EXPECT_EQ(storedRow(hidden)->content.fileMimeType, QByteArray("com.zorvek.removedmessagehidden"));
    EXPECT_TRUE(warnings.lines().isEmpty());

    model.onChatMessageEdited(editingIncoming(peerHash(), 62, QByteArray("new") + '\0', "com.zorvek.textmessage"));
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_EQ(warnings.lines().first(),
              QStringLiteral("UserMessagesModel Received chat message edit event, message not found, "
                             "senderMessageId= 62"));
    // An edit without its message does not create one, not even with a complete text at hand.
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 62));
    EXPECT_EQ(edited.count() + changed.count(), 0);
}

// An edit is its author's new text: it never makes his message another kind
// (a notice of the service, a file), and it never reaches another author's.
TEST_F(UserMessagesModelEditingTest, AnIncomingEditKeepsTheKindOfTheAuthorsMessageOnly)
{
    UserMessagesModel& model = start();
    struct Case
    {
        QByteArray stored;
        QByteArray sender;  // of the edit
        QByteArray edit;    // its type
        bool applied;
    };
    const QByteArray text = "com.zorvek.textmessage";
    const QByteArray withPreview = "com.zorvek.textmessagewithpreview";
    const QByteArray image = "com.zorvek.imagemessage";
    const QByteArray removed = "com.zorvek.removedmessage";
    // The two text types may replace each other and a removal may replace a text or an image, but
    // a removed message does not come back. An empty type counts as plain text. The last row has
    // the right sender message id with another sender's hash, so it must not find the peer's
    // message.
    const Case cases[] = {
        {text, peerHash(), text, true},
        {text, peerHash(), withPreview, true},
        {withPreview, peerHash(), text, true},
        {text, peerHash(), "", true},
        {text, peerHash(), removed, true},
        {image, peerHash(), image, true},
        {image, peerHash(), removed, true},
        {text, peerHash(), "com.zorvek.service.groupchat.namechanged", false},
        {text, peerHash(), image, false},
        {image, peerHash(), text, false},
        {removed, peerHash(), text, false},
        {text, "carol-hash", text, false},
    };
    qint64 senderMessageId = 80;
    for (const Case& c : cases) {
        ++senderMessageId;
        const qint64 id = store(1, senderMessageId, at(senderMessageId), c.stored, QStringLiteral("before"));
        ASSERT_NE(id, 0);
        model.onChatMessageEdited(editingIncoming(c.sender, senderMessageId, QByteArray("after") + '\0', c.edit));
        // A refused edit keeps the stored type. An applied one takes the edit's type, except that
        // an empty type ends as the plain text type: "" on a stored text gives
        // com.zorvek.textmessage.
        const QByteArray expectedType = !c.applied ? c.stored : c.edit.isEmpty() ? text : c.edit;
        const QString expectedText = c.applied ? QStringLiteral("after") : QStringLiteral("before");
        for (const MessagePtr& message : {model.findMessage(id), storedRow(id)}) {
            ASSERT_TRUE(message);
            EXPECT_EQ(message->content.fileMimeType, expectedType) << c.stored.constData() << " to " << c.edit.constData();
            EXPECT_EQ(message->text, expectedText) << c.stored.constData() << " to " << c.edit.constData();
        }
    }
}

// Edits can come out of order (one queued again after a failed fetch, one
// restored at the next start): the newest edit stands, whatever came last.
TEST_F(UserMessagesModelEditingTest, AnIncomingEditOlderThanTheMessagesLastEditIsDroppedWithAWarning)
{
    UserMessagesModel& model = start();
    // Seconds are counted from the fixed value 90, not from the message's own id. With seven cases
    // the messages lie at 91 to 97, so an edit at second 10, that is at(100), is later than each
    // of them.
    struct Edit
    {
        const char* text;
        QByteArray type;
        qint64 changedSecond;  // after the message's second 90; -1: the service's 0, no time
    };
    struct Case
    {
        const char* name;
        qint64 storedEditSecond;  // an edit the storage holds from before the start, 0 for none
        QList<Edit> edits;
        QString text;
        QByteArray type;
        qint64 editedSecond;  // -1: the time of the edit's arrival
        bool dropped;
    };
    const QByteArray text = "com.zorvek.textmessage";
    const QByteArray removed = "com.zorvek.removedmessage";
    // Equal times let the later arrival win; just a strictly older edit is dropped. A removal
    // counts like an edit here, so an older text cannot undo it. An edit without a time is treated
    // as made on arrival and therefore beats the one at second 20.
    const Case cases[] = {
        {"newer then older", 0, {{"c", text, 20}, {"b", text, 10}}, QStringLiteral("c"), text, 20, true},
        {"older then newer", 0, {{"b", text, 10}, {"c", text, 20}}, QStringLiteral("c"), text, 20, false},
        {"equal times", 0, {{"b", text, 10}, {"c", text, 10}}, QStringLiteral("c"), text, 10, false},
        {"removal then older edit", 0, {{"*removed*", removed, 20}, {"back", text, 10}},
         QStringLiteral("*removed*"), removed, 20, true},
        {"stored edit then older", 20, {{"b", text, 10}}, QStringLiteral("a"), text, 20, true},
        {"stored edit then newer", 20, {{"b", text, 30}}, QStringLiteral("b"), text, 30, false},
        {"timed then untimed", 0, {{"b", text, 20}, {"c", text, -1}}, QStringLiteral("c"), text, -1, false},
    };
    qint64 senderMessageId = 90;
    for (const Case& c : cases) {
        ++senderMessageId;
        const qint64 id = store(1, senderMessageId, at(senderMessageId), text, QStringLiteral("a"));
        ASSERT_NE(id, 0);
        if (c.storedEditSecond) {
            // Writes just the time of an earlier edit, not a new text. The text stays "a", which
            // is what must remain when the older edit is dropped.
            ASSERT_TRUE(
                storage_->replaceMessageStatus(senderMessageId, peerHash(), at(90 + c.storedEditSecond), true));
        }
        LogCapture warnings("c.mesgs.md", QtWarningMsg);
        for (const Edit& e : c.edits) {
            auto edit = editingIncoming(peerHash(), senderMessageId, QByteArray(e.text) + '\0', e.type);
            edit->changedAt =
                e.changedSecond < 0 ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) : at(90 + e.changedSecond);
            model.onChatMessageEdited(edit);
        }
        // Taken after the edits were handled, so it is an upper limit for a time set on arrival.
        const QDateTime arrived = QDateTime::currentDateTimeUtc();
        for (const MessagePtr& message : {model.findMessage(id), storedRow(id)}) {
            ASSERT_TRUE(message) << c.name;
            EXPECT_EQ(message->text, c.text) << c.name;
            EXPECT_EQ(message->content.fileMimeType, c.type) << c.name;
            if (c.editedSecond < 0) {
                // The latest time in the table is at(120), so a value beyond at(1000) cannot have
                // come from one of the timed edits.
                EXPECT_GT(message->editedDateTime, at(1000)) << c.name;
                EXPECT_LE(message->editedDateTime, arrived) << c.name;
            } else {
                EXPECT_EQ(message->editedDateTime, at(90 + c.editedSecond)) << c.name;
            }
        }
        // Demands a single line that begins with this text; whatever follows the id is left open.
        const bool warned = warnings.lines().size() == 1
                            && warnings.lines().first().startsWith(QStringLiteral(
                                "UserMessagesModel Received chat message edit event older than the last edit, dropped, "
                                "senderMessageId= %1").arg(senderMessageId));
        EXPECT_EQ(warned, c.dropped) << c.name << ": " << warnings.lines().join('|').toStdString();
        // A different warning would also leave warned false, so for edits that are applied the log
        // has to be empty altogether.
        if (!c.dropped) {
            EXPECT_TRUE(warnings.lines().isEmpty()) << c.name;
        }
    }
}

TEST_F(UserMessagesModelEditingTest, AForwardedTextKeepsItsTextEntitiesAndTypeAndIsMarkedForwarded)
{
    UserMessagesModel& model = start();
    const qint64 source = store(1, 71, at(71), "com.zorvek.stickermessage", QStringLiteral("sticker data"));
    ASSERT_NE(source, 0);
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);

    ASSERT_EQ(model.forwardMessage(source, 2), 0);
    ASSERT_EQ(added.count(), 1);
    // The signal's second argument is the id of the new message, the first being the chat. The
    // copy is looked up by it, since forwardMessage returns just a result code.
    const MessagePtr copy = model.findMessage(added.first().at(1).toLongLong());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->chatId, 2);
    EXPECT_EQ(copy->type, 1);
    EXPECT_EQ(copy->text, QStringLiteral("sticker data"));
    EXPECT_EQ(copy->attributes, 1u);
    EXPECT_EQ(copy->content.fileMimeType, QByteArray("com.zorvek.stickermessage"));
    ASSERT_EQ(api_->sentMeta.size(), 1);
    EXPECT_EQ(api_->sentMeta.first().mimeType, QByteArray("com.zorvek.stickermessage"));
    EXPECT_EQ(api_->sentMeta.first().attributeFlags, 1);
    // A forward goes with priority.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestSendTextMessage")), (QList<QVariantList>{{true}}));

    // An unknown source gives 1, as with editMessage, and the count of requests stays at the one
    // made above.
    EXPECT_EQ(model.forwardMessage(999, 2), 1);
    EXPECT_EQ(api_->sentMeta.size(), 1);
}

TEST_F(UserMessagesModelEditingTest, AForwardedFileIsLinkedIntoTheTargetChatUnderAFreeName)
{
    UserMessagesModel& model = start();
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/doc.pdf"), "the document"));
    // The target chat already holds a file of the same name with other content. Without it the
    // copy would not need a new name and the numbering would go untested.
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/2/doc.pdf"), "another one"));
    NewMessageInfo info;
    info.chatId = 1;
    info.contactId = kPeerId;
    info.text = QStringLiteral("caption");
    info.dateTime = at(81);
    info.senderMessageId = 81;
    info.senderHash = peerHash();
    MessageContentInfo content;
    content.fileMimeType = "com.zorvek.filemessage";
    content.contentFileName = QStringLiteral("/.chats/1/doc.pdf");
    // The length of "the document", the content written above; the copy has to report the same
    // size.
    content.contentFileSize = 12;
    qint64 source = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(info, content, source, nullptr, false));
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);

    ASSERT_EQ(model.forwardMessage(source, 2), 0);
    ASSERT_EQ(added.count(), 1);
    const MessagePtr copy = model.findMessage(added.first().at(1).toLongLong());
    ASSERT_TRUE(copy);
    // The number goes between base name and extension: doc.pdf is taken in chat 2, so the copy
    // becomes doc(1).pdf. The path also moves from the folder of chat 1 to that of chat 2.
    EXPECT_EQ(copy->content.contentFileName, QStringLiteral("/.chats/2/doc(1).pdf"));
    EXPECT_EQ(copy->content.contentFileSize, 12);
    EXPECT_EQ(copy->text, QStringLiteral("caption"));
    EXPECT_EQ(copy->attributes, 1u);
    EXPECT_TRUE(container_->fileExist(QStringLiteral("/.chats/2/doc(1).pdf")));
    // The chat's other file is untouched and the source keeps its own.
    EXPECT_TRUE(container_->fileExist(QStringLiteral("/.chats/1/doc.pdf")));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestSendFileMessage")),
              (QList<QVariantList>{{QStringLiteral("/.chats/2/doc(1).pdf"), true}}));
    EXPECT_EQ(api_->sentMeta.first().mimeType, QByteArray("com.zorvek.filemessage"));
    EXPECT_EQ(api_->sentMeta.first().attributeFlags, 1);
}

TEST_F(UserMessagesModelEditingTest, AForwardedMessageOfNoFileKindTakesNoFileAlongWhateverFileNameItCame)
{
    UserMessagesModel& model = start();
    // The file really exists, so an attempt to take it along would succeed and be noticed below.
    // With a missing file the test could pass for the wrong reason.
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/3/private.txt"), "kept to oneself"));
    // A sticker whose sender put a path of this container where a file name goes.
    std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> sticker = fetched(91, 91);
    sticker->attributes.mimeType = "com.zorvek.stickermessage";
    sticker->attributes.text = QByteArray("sticker data") + '\0';
    sticker->attributes.contentFileName = "/.chats/3/private.txt";
    bool stored = false;
    model.chatMessageReceived(*sticker, true, &stored);
    ASSERT_TRUE(stored);
    const MessagePtr source = model.findMessageBySender(peerHash(), 91);
    ASSERT_TRUE(source);

    ASSERT_EQ(model.forwardMessage(source->id, 1), 0);
    // The message kind decides how it is sent: a sticker goes out as a text message, and its file
    // name is not followed even though it points to an existing file.
    EXPECT_TRUE(api_->calls.named(QStringLiteral("requestSendFileMessage")).isEmpty());
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestSendTextMessage")).size(), 1);
    EXPECT_FALSE(container_->fileExist(QStringLiteral("/.chats/1/private.txt")));
}

// An edit made here that the service turned away, then the account's own edit
// of the message from another device: the service's text is the newest, so
// the message no longer shows failed (also after a restart) and its Retry
// sends nothing.
TEST_F(UserMessagesModelEditingTest, AnOwnEditFromAnotherDeviceEndsTheRetryOfOneTurnedAwayHere)
{
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    const qint64 id = storeOwn(61);
    ASSERT_NE(id, 0);
    // Gives the message delivery status 1 before the edit. This is the value expected again once
    // the failed edit has been superseded.
    ASSERT_TRUE(storage_->setMessageStatus(61, myHash(), at(61), 1));
    UserMessagesModel& model = start();
    ASSERT_EQ(model.editMessage(id, QStringLiteral("from here"), QByteArray()), 0);
    // Plays the service's refusal of the upload, matched to the message by its sender message id
    // 61. From then on its delivery status is 4, shown as failed.
    model.onErrorOccurred(Api::OperationType::Upload, 61, Api::Result::LogicError, QByteArray());
    int shown = -1;
    ASSERT_EQ(model.getMessageDeliveryStatus(id, shown), 0);
    ASSERT_EQ(shown, 4);

    auto later = editingIncoming(myHash(), 61, QByteArray("from the phone") + '\0', "com.zorvek.textmessage");
    // The local edit was stamped with the current time, so the helper's fixed time would make this
    // one older and it would be dropped. One minute ahead makes it the newest.
    later->changedAt = QDateTime::currentDateTimeUtc().addSecs(60);
    model.onChatMessageEdited(later);
    ASSERT_EQ(model.findMessage(id)->text, QStringLiteral("from the phone"));
    ASSERT_EQ(model.getMessageDeliveryStatus(id, shown), 0);
    EXPECT_EQ(shown, 1);
    // A second model on the same storage stands for a restart. It has no memory of the first one's
    // state, so the status must have been corrected in the storage too.
    ASSERT_EQ(makeModel()->getMessageDeliveryStatus(id, shown), 0);
    EXPECT_EQ(shown, 1);
    const int sent = api_->sentMeta.size();
    // This is the call behind Retry. With nothing left to repeat, it must not add a request.
    model.startContentUploading(id);
    EXPECT_EQ(api_->sentMeta.size(), sent);
}
