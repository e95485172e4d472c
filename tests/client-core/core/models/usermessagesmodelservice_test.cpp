/*
 * Checks how the model turns service entries into stored messages, and which of them it sends on
 * or announces. Two ways lead in: addChatServiceMessage takes entries built here, and
 * onLastMessageReceivedNotify takes group creation notices as a server delivers them. The fixture
 * supplies the account, the peer, the chats and a recording API. start() has to run first, since
 * it yields the model; afterwards a test compares the message read back with the recorded sends
 * and signals.
 */
#include "usermessagesmodelfixture.h"

#include <QDataStream>
#include <QSignalSpy>
#include <QSqlQuery>

#include <random>

namespace {

using UserMessagesServiceEntry = UserMessagesModelInterface::SeviceMessageData;

// Sets just these four fields; the rest keep their defaults, and a test fills in what its case
// needs, such as a sender, a date or announce.
std::shared_ptr<UserMessagesServiceEntry> userMessagesServiceEntry(qint64 chatId, const QString& type,
                                                                   bool received)
{
    auto entry = std::make_shared<UserMessagesServiceEntry>();
    entry->chatId = chatId;
    entry->payload = QStringLiteral("none");
    entry->mimeType = type;
    entry->received = received;
    return entry;
}

// A group chat's creation notice as its creator's client writes it.
QByteArray userMessagesGroupCreatedBody(const QByteArray& creator, const QString& name, qint32 members,
                                        bool cutInMembers)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    // Pins the encoding, so the bytes don't depend on the default version of the Qt in use.
    stream.setVersion(16);
    stream << creator << qint64(900) << name << QByteArray("avatar") << members;
    for (qint32 i = 0; i < members; ++i)
        stream << QByteArray("member") << qint8(1) << QByteArray("data");
    // With at least one member, the last field written is "data", a four-byte length and four
    // characters. Dropping three bytes leaves a length of 4 with one character behind it, and the
    // fields after the members are left out as well.
    if (cutInMembers)
        body.chop(3);
    else
        stream << qint64(5) << QByteArray("a") << QByteArray("b");
    return body;
}

}  // namespace

class UserMessagesModelServiceTest : public UserMessagesModelFixture
{
protected:
    // Gives -1 when the query fails or finds no row, which no expected status equals. Rows with a
    // status of 256 or more are passed over.
    int statusOf(const MessagePtr& message)
    {
        QSqlQuery query(container_->database());
        query.prepare(QStringLiteral("SELECT status FROM MessageStatuses WHERE senderHash = :hash AND "
                                     "senderMessageId = :id AND status < 256"));
        query.bindValue(QStringLiteral(":hash"), message->senderHash);
        query.bindValue(QStringLiteral(":id"), message->senderMessageId);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }
};

TEST_F(UserMessagesModelServiceTest, AReceivedEntryIsStoredAsTheAccountsWithoutSending)
{
    UserMessagesModel& model = start();
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    api_->timeDelta = 60000;
    auto entry = userMessagesServiceEntry(2, QStringLiteral("com.zorvek.service.groupchat.namechanged"), true);
    entry->payload = QStringLiteral("New name");
    entry->serverMessageId = 77;
    // Taken ahead of the call and shifted by the same minute as the server's clock; together with
    // the upper bound taken after the call it encloses the stored time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-60000);
    const qint64 id = model.addChatServiceMessage(entry);
    ASSERT_NE(id, 0);

    const MessagePtr message = model.findMessage(id);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->chatId, 2);
    EXPECT_EQ(message->type, 3);
    EXPECT_EQ(message->text, QStringLiteral("New name"));
    EXPECT_EQ(message->contactId, kMyId);
    EXPECT_EQ(message->senderHash, myHash());
    // No sender id given: the local id stands in for it.
    EXPECT_EQ(message->senderMessageId, id);
    EXPECT_EQ(message->serverMessageId, 77);
    EXPECT_EQ(message->content.fileMimeType, QByteArray("com.zorvek.service.groupchat.namechanged"));
    EXPECT_EQ(message->deliveryStatus, 1);
    EXPECT_EQ(message->contentState, 4);
    // Now by the server's clock, which is a minute behind.
    EXPECT_GE(message->dateTime, before);
    EXPECT_LE(message->dateTime, QDateTime::currentDateTimeUtc().addMSecs(-60000));
    // Delivery status 1, which the status table keeps one higher.
    EXPECT_EQ(statusOf(message), 2);
    EXPECT_TRUE(api_->sentMeta.isEmpty());
    EXPECT_EQ(added.count(), 0);
}

TEST_F(UserMessagesModelServiceTest, AnEntryMadeHereIsSentToTheChat)
{
    UserMessagesModel& model = start();
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    struct Case
    {
        qint64 chatId;
        bool group;
        QList<QByteArray> receivers;
        bool withNotification;
    };
    // Chat 1 is with the peer, so both accounts receive the entry. Chat 2 is a group: the receiver
    // list stays empty and the server's id 900 addresses it. Chat 3 holds nobody else, so the
    // account's own hash stands there once.
    const Case cases[] = {
        {1, false, {peerHash(), myHash()}, true},
        {2, true, {}, false},
        {3, false, {myHash()}, false},
    };
    for (const Case& c : cases) {
        api_->sentMeta.clear();
        api_->sentDestinations.clear();
        auto entry = userMessagesServiceEntry(c.chatId, QStringLiteral("com.zorvek.service.missedcall"), false);
        entry->direction = 1;
        entry->announce = true;
        entry->withNotification = c.withNotification;
        entry->date = at(10);
        const qint64 id = model.addChatServiceMessage(entry);
        ASSERT_NE(id, 0) << c.chatId;
        ASSERT_EQ(api_->sentMeta.size(), 1) << c.chatId;
        const CoreApi::ApiV2::MessageMetaInfo& meta = api_->sentMeta.first();
        EXPECT_EQ(meta.mimeType, QByteArray("com.zorvek.service.missedcall"));
        EXPECT_EQ(meta.text, QByteArray("none"));
        EXPECT_EQ(meta.senderMessageId, id);
        EXPECT_EQ(meta.chatId, c.chatId);
        EXPECT_EQ(meta.groupId, c.group ? 900 : 0);
        EXPECT_EQ(meta.isGroupChat, c.group);
        const CoreApi::ApiV2::MessageDestinationInfo& destination = api_->sentDestinations.first();
        EXPECT_EQ(destination.senderHash, myHash());
        EXPECT_EQ(destination.receivers, c.receivers) << c.chatId;
        EXPECT_EQ(destination.silent, !c.withNotification);
        // The spy keeps the signals of the earlier cases, hence last() rather than first().
        ASSERT_FALSE(added.isEmpty());
        EXPECT_EQ(added.last().at(0).toLongLong(), c.chatId);
        EXPECT_EQ(added.last().at(1).toLongLong(), id);
        // A date given with the entry is kept; the server's clock steps in when there is none, as
        // in the test above.
        EXPECT_EQ(model.findMessage(id)->dateTime, at(10));
        EXPECT_EQ(model.findMessage(id)->type, 1);
    }
}

TEST_F(UserMessagesModelServiceTest, ASingleChatCreationIsStoredButNeitherCachedNorSent)
{
    UserMessagesModel& model = start();
    auto entry = userMessagesServiceEntry(1, QStringLiteral("com.zorvek.service.singlechat.created"), false);
    entry->senderContactId = kPeerId;
    entry->senderHash = peerHash();
    entry->senderMessageId = 55;
    const qint64 id = model.addChatServiceMessage(entry);
    ASSERT_NE(id, 0);
    // Asked before findMessage, so that the lookup cannot influence the answer.
    EXPECT_FALSE(model.isCached(id));
    EXPECT_TRUE(api_->sentMeta.isEmpty());
    const MessagePtr stored = model.findMessage(id);
    ASSERT_TRUE(stored);
    // With a sender given, contact, hash and message id come from the entry, not from the account
    // as in the first test.
    EXPECT_EQ(stored->contactId, kPeerId);
    EXPECT_EQ(stored->senderHash, peerHash());
    EXPECT_EQ(stored->senderMessageId, 55);
}

TEST_F(UserMessagesModelServiceTest, AFailedInsertStoresAndSendsNothing)
{
    UserMessagesModel& model = start();
    // No such chat in the chats table.
    auto entry = userMessagesServiceEntry(99, QStringLiteral("com.zorvek.service.missedcall"), false);
    entry->announce = true;
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    // A result of 0 reports failure. announce is set, so the missing signal is due to the failed
    // insert and not to a silent entry.
    EXPECT_EQ(model.addChatServiceMessage(entry), 0);
    EXPECT_TRUE(api_->sentMeta.isEmpty());
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(model.addChatServiceMessage(nullptr), 0);
}

TEST_F(UserMessagesModelServiceTest, AGroupCreationNoticeShowsTheChatNameByItsCreator)
{
    UserMessagesModel& model = start();
    // The creator differs from the sender, who is the peer, so the test can tell from which of the
    // two the contact is taken.
    contacts_->addContact(7, "creator-hash");
    ASSERT_TRUE(QSqlQuery(container_->database()).exec(QStringLiteral("INSERT INTO Contacts(id) VALUES(7)")));
    const QByteArray type = "com.zorvek.service.groupchat.created.v4";
    struct Case
    {
        qint64 senderMessageId;
        qint32 members;
        bool cut;
    };
    // A cut member list still leaves the name and the creator.
    for (const Case& c : {Case{1, 2, false}, Case{2, 3, true}}) {
        CoreApi::ApiV2::DownloadedMessage message;
        message.attributes.mimeType = type;
        message.attributes.text = userMessagesGroupCreatedBody("creator-hash", QStringLiteral("Team"), c.members, c.cut);
        message.senderId = peerHash();
        message.senderMessageId = c.senderMessageId;
        message.chatId = 900;
        message.messageId = 1600000000000LL;
        model.onLastMessageReceivedNotify(1, message);
        // The message is still found under the peer's hash, although the contact shown is the
        // creator, 7.
        const MessagePtr stored = model.findMessageBySender(peerHash(), c.senderMessageId);
        ASSERT_TRUE(stored) << c.senderMessageId;
        EXPECT_EQ(stored->text, QStringLiteral("Team"));
        // Stored without the version suffix, unlike the delivered type.
        EXPECT_EQ(stored->content.fileMimeType, QByteArray("com.zorvek.service.groupchat.created"));
        EXPECT_EQ(stored->contactId, 7);
        EXPECT_EQ(stored->replyMessageId, 0);
    }

    // Too short to hold a name: kept as delivered.
    CoreApi::ApiV2::DownloadedMessage broken;
    broken.attributes.mimeType = type;
    // The explicit length is needed because the text starts with a zero byte. Two bytes cannot
    // even hold the four-byte length of the creator field.
    broken.attributes.text = QByteArray("\x00\x00", 2);
    broken.senderId = peerHash();
    broken.senderMessageId = 3;
    broken.chatId = 900;
    model.onLastMessageReceivedNotify(1, broken);
    const MessagePtr kept = model.findMessageBySender(peerHash(), 3);
    ASSERT_TRUE(kept);
    // Neither type nor contact is rewritten when the body cannot be read: the suffix stays and the
    // sender remains the contact.
    EXPECT_EQ(kept->content.fileMimeType, type);
    EXPECT_EQ(kept->contactId, kPeerId);
}

TEST_F(UserMessagesModelServiceTest, RandomGroupCreationNoticesNeverBreakTheReader)
{
    UserMessagesModel& model = start();
    // A fixed seed repeats the same 200 bodies on each run.
    std::mt19937 random(5021);
    const QByteArray valid = userMessagesGroupCreatedBody("creator-hash", QStringLiteral("Team"), 2, false);
    for (int i = 0; i < 200; ++i) {
        // Noise, or a good notice with a few bytes flipped and its end cut.
        QByteArray body = valid;
        if (i % 2 == 0) {
            body = QByteArray(static_cast<int>(random() % 64), '\0');
            for (char& byte : body)
                byte = static_cast<char>(random());
        } else {
            for (int flips = 0; flips < 3; ++flips)
                body[static_cast<int>(random() % body.size())] = static_cast<char>(random());
            // The + 1 lets the whole body through as well as an empty one.
            body.truncate(static_cast<int>(random() % (body.size() + 1)));
        }
        CoreApi::ApiV2::DownloadedMessage message;
        message.attributes.mimeType = "com.zorvek.service.groupchat.created.v4";
        message.attributes.text = body;
        message.senderId = peerHash();
        message.senderMessageId = 1000 + i;
        message.chatId = 900;
        model.onLastMessageReceivedNotify(1, message);
    }
    // Reaching this line is the result; the stored content isn't checked, as a damaged notice may
    // still be readable in part.
    SUCCEED();
}
