// Received messages and edit notices travel from the front connection through
// the real message API into the messages model: only the author of a message,
// as the server announces the notice's sender, changes that message, and a
// plain message is known by the sender message id its attributes carry.

#include "usermessagesmodelfixture.h"

#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/controllers/statedispatcher.h"
#include "core/network/getchatmessagesrawresult.h"
#include "messenger/dataserializer.h"
#include "messenger/recordserialization.h"
#include "messenger/serializedchatmessagedata_v2.h"
#include "peers/frontpeermessagebytes.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/fakemessageserviceclient.h"
#include "support/logcapture.h"
#include "support/recordingfrontendconnection.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>

namespace {

constexpr qint64 kEditSenderChatOnServer = 900;
constexpr qint64 kEditSenderAlicesMessage = 51;

QByteArray editSenderCarol() { return QByteArrayLiteral("carol-hash"); }

// The service attribute form of a message of the type naming the sender.
QByteArray editSenderAttributes(const QByteArray& type, const QByteArray& sender, const QByteArray& text)
{
    CoreApi::ApiV2::PendingUpload upload;
    upload.meta.mimeType = type;
    upload.meta.text = text;
    upload.meta.groupId = kEditSenderChatOnServer;
    upload.meta.senderMessageId = kEditSenderAlicesMessage;
    upload.destination.senderHash = sender;
    writeServiceAttributes(upload);
    return upload.serviceAttributes;
}

// Who each layer of an edit notice says edited the message.
struct EditSenderNotice
{
    const char* name;
    QByteArray announced;  // by the server, with the notice
    QByteArray notice;     // in the notice's service attributes
    QByteArray record;     // in the edited message's record
    QByteArray message;    // in the edited message's own service attributes (a plain one)
    bool secret;           // the edited message is fetched and decrypted
};

// The service attribute form of a plain text message, written field by field:
// the presence mask, then type (bit 1), sender (bit 2), text (bit 4), group id
// (bit 7) and sender message id (bit 8).
QByteArray plainTextAttributes(const QByteArray& sender, qint64 senderMessageId, const QByteArray& text)
{
    constexpr qint16 kMask = (1 << 1) | (1 << 2) | (1 << 4) | (1 << 7) | (1 << 8);
    return FrontPeerMessageBytes()
        .i16(kMask)
        .bytes("com.zorvek.textmessage")
        .bytes(sender)
        .bytes(text + '\0')
        .i64(kEditSenderChatOnServer)
        .i64(senderMessageId)
        .data();
}

}  // namespace

class UserMessagesModelEditSenderTest : public UserMessagesModelFixture
{
protected:
    void SetUp() override
    {
        UserMessagesModelFixture::SetUp();
        chatInfo_->chats[2].membersHashes.append(editSenderCarol());
        requests_ = requestsDatabase_.open();
        ASSERT_TRUE(requests_);
        ASSERT_TRUE(front_->initialize());
        messageApi_ = std::make_shared<CoreApi::ApiV2::MessageSendReceiveHttpApi>(
            nullptr, nullptr, nullptr, std::make_shared<TestPlatform>(), std::make_shared<FakeAccountModel>(), front_,
            requests_, std::make_shared<FakeCachedCertificatesStorage>(), nullptr, nullptr,
            std::make_shared<CoreApi::StateDispatcher>(nullptr), client_, QHash<QByteArray, QByteArray>(), reports_);
        ASSERT_TRUE(messageApi_->initialize());
        start(messageApi_);
    }

    void TearDown() override
    {
        UserMessagesModelFixture::TearDown();
        messageApi_->deInitialize();
        messageApi_.reset();
        requests_.reset();
        requestsDatabase_.close();
    }

    // An edit notice of alice's message; a secret edited message comes out of
    // the decryptor with the text.
    void announce(const EditSenderNotice& notice, const QByteArray& text)
    {
        const QByteArray body = text + '\0';
        ++noticeId_;
        Messenger::SerializedChatMessageData_v2 record;
        record.messageId = 7001;
        record.senderMessageId = kEditSenderAlicesMessage;
        record.senderId = notice.record;
        record.created = at(1).toMSecsSinceEpoch();
        // Each edit its own time, which keys its download.
        record.changed = at(noticeId_).toMSecsSinceEpoch();
        record.message = notice.secret ? QByteArray(40, 'e')
                                       : editSenderAttributes("com.zorvek.textmessage", notice.message, body);
        record.encrypted = notice.secret;
        postEditNotice(record, notice.notice, notice.announced);

        const std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2> download =
            messageApi_->messagesQueue()->findDownload(record.changed * 1000);
        if (!notice.secret || !download)
            return;
        CoreApi::ApiV2::MessageDownloadAttributes attributes;
        attributes.mimeType = "com.zorvek.textmessage";
        attributes.text = body;
        emit messageApi_->decryptorTask()->callbackProcessAllMessageResult(download, CoreApi::ApiV2::ResultSuccess,
                                                                           attributes, QString());
        QCoreApplication::processEvents();
    }

    // A plain message of the group as the front connection announces it.
    void announcePlain(const QByteArray& sender, qint64 senderMessageId, const QByteArray& text)
    {
        GetChatMessagesRawResult::MessageData data;
        data.messageId = ++noticeId_;
        data.created = at(noticeId_);
        data.serializedMessageData = plainTextAttributes(sender, senderMessageId, text);
        data.senderLoginHash = sender;
        data.senderDeviceHash = 3;
        data.secretChat = false;
        emit front_->callbackChatMessageNotification(kEditSenderChatOnServer, data);
        QCoreApplication::processEvents();
    }

    // The edit notice of a plain message: the edited message's record holds
    // its new attribute form.
    void announcePlainEdit(const QByteArray& sender, qint64 senderMessageId, const QByteArray& text)
    {
        ++noticeId_;
        Messenger::SerializedChatMessageData_v2 record;
        record.messageId = 7000 + senderMessageId;
        record.senderMessageId = senderMessageId;
        record.senderId = sender;
        record.created = at(1).toMSecsSinceEpoch();
        record.changed = at(noticeId_).toMSecsSinceEpoch();
        record.message = plainTextAttributes(sender, senderMessageId, text);
        record.encrypted = false;
        postEditNotice(record, sender, sender);
    }

    // The edit notice carrying the edited message's record, as the front
    // connection announces it; the service client decodes the record.
    void postEditNotice(const Messenger::SerializedChatMessageData_v2& record, const QByteArray& noticeSender,
                        const QByteArray& announced)
    {
        std::unique_ptr<Messenger::DataSerializer> serializer =
            Messenger::DataSerializer::create(Messenger::DataSerializer::BinaryStream);
        serializer->reset();
        Messenger::writeSerializedData(*serializer, nullptr, record);
        const QByteArray payload(serializer->data(), int(serializer->size()));
        CoreApi::GetMessagesResultData parsed;
        parsed.chatId = kEditSenderChatOnServer;
        parsed.messageId = record.messageId;
        parsed.senderMessageId = record.senderMessageId;
        parsed.senderId = record.senderId;
        parsed.created = QDateTime::fromMSecsSinceEpoch(record.created, Qt::UTC);
        parsed.changed = QDateTime::fromMSecsSinceEpoch(record.changed, Qt::UTC);
        parsed.message = record.message;
        parsed.encrypted = record.encrypted;
        client_->setParsedRawMessage(payload, parsed);

        GetChatMessagesRawResult::MessageData data;
        data.messageId = noticeId_;
        data.created = at(noticeId_);
        data.serializedMessageData = editSenderAttributes("com.zorvek.service.editmessage.v2", noticeSender, payload);
        data.senderLoginHash = announced;
        data.senderDeviceHash = 3;
        data.secretChat = false;
        data.serviceMessageId = "svc-" + QByteArray::number(noticeId_);
        emit front_->callbackChatMessageNotification(kEditSenderChatOnServer, data);
        // The model takes received messages queued.
        QCoreApplication::processEvents();
    }

    MessagePtr bySender(const QByteArray& sender, qint64 senderMessageId)
    {
        const MessagePtr row = makeMessageRecord();
        return storage_->getMessageBySenderMessageId(senderMessageId, sender, row) ? row : nullptr;
    }

    CachedRequestsTestDatabase requestsDatabase_{QStringLiteral("userMessagesEditSender")};
    std::shared_ptr<LocalCachedRequestsStorage> requests_;
    std::shared_ptr<RecordingFrontendConnection> front_ = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<FakeMessageServiceClient> client_ = std::make_shared<FakeMessageServiceClient>();
    std::shared_ptr<CoreApi::ApiV2::MessageSendReceiveHttpApi> messageApi_;
    qint64 noticeId_ = 100;
};

TEST_F(UserMessagesModelEditSenderTest, OnlyTheAuthorAnnouncedByTheServerEditsAMessage)
{
    // Alice's message in the group, as bob's client holds it.
    const qint64 alices = store(2, kEditSenderAlicesMessage, at(1), {}, QStringLiteral("original"));
    ASSERT_NE(alices, 0);
    const QByteArray alice = peerHash();
    const QByteArray carol = editSenderCarol();
    const QList<EditSenderNotice> forged = {
        {"carol names alice everywhere", carol, alice, alice, {}, true},
        {"carol names alice everywhere in a plain edit", carol, alice, alice, alice, false},
        {"carol's notice edits alice's record", carol, carol, alice, {}, true},
        {"carol's record holds a plain message naming alice", carol, carol, carol, alice, false},
        // Her own message of the same id, which bob does not have.
        {"carol edits her own message", carol, carol, carol, {}, true},
    };
    LogCapture warnings;
    for (const EditSenderNotice& notice : forged) {
        SCOPED_TRACE(notice.name);
        QSignalSpy edited(model_.get(), &UserMessagesModel::callbackMessageEdited);
        announce(notice, "forged");
        EXPECT_EQ(edited.count(), 0);
        const MessagePtr row = storedRow(alices);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text, QStringLiteral("original"));
        EXPECT_FALSE(row->edited);
    }
    const QStringList lines = warnings.lines();
    const auto logged = [&lines](const char* text) {
        return std::count_if(lines.cbegin(), lines.cend(),
                             [text](const QString& line) { return line.contains(QLatin1String(text)); });
    };
    EXPECT_EQ(logged("onChatMessageNotification refused: the message names the sender"), 2);
    EXPECT_EQ(logged("reason: edited message of another sender"), 1);
    EXPECT_EQ(logged("makePlainDownloadedMessage refused: the message names the sender"), 1);
    EXPECT_EQ(logged("Received chat message edit event, message not found"), 1);

    QSignalSpy edited(model_.get(), &UserMessagesModel::callbackMessageEdited);
    announce({"alice edits her message", alice, alice, alice, {}, true}, "fixed by alice");
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(1).toLongLong(), alices);
    const MessagePtr row = storedRow(alices);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text, QStringLiteral("fixed by alice"));
    EXPECT_TRUE(row->edited);
}

TEST_F(UserMessagesModelEditSenderTest, PlainMessagesOfOneSenderAreKeptApartByTheirSenderMessageIds)
{
    const QByteArray alice = peerHash();
    QSignalSpy added(model_.get(), &UserMessagesModel::callbackMessageAdded);
    announcePlain(alice, 61, "first");
    announcePlain(alice, 62, "second");
    // The same message again (fetched twice) is not stored twice.
    announcePlain(alice, 62, "second");
    EXPECT_EQ(added.count(), 2);
    const MessagePtr first = bySender(alice, 61);
    const MessagePtr second = bySender(alice, 62);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->text, QStringLiteral("first"));
    EXPECT_EQ(second->text, QStringLiteral("second"));
    EXPECT_EQ(first->chatId, 2);

    QSignalSpy edited(model_.get(), &UserMessagesModel::callbackMessageEdited);
    announcePlainEdit(alice, 62, "second, fixed");
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(1).toLongLong(), second->id);
    const MessagePtr fixed = storedRow(second->id);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->text, QStringLiteral("second, fixed"));
    EXPECT_TRUE(fixed->edited);
    const MessagePtr untouched = storedRow(first->id);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->text, QStringLiteral("first"));
    EXPECT_FALSE(untouched->edited);
}
