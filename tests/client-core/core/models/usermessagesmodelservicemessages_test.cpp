/*
 * Feeds service notices to the model and checks what comes out: stored entries, signals, calls to
 * the fake contacts and API, and the chat's read position. svcNotice wraps a payload from
 * svcPayload or the other builders into a downloaded message, and process() hands it to the model.
 * Some codes store their entry at once and then signal; others signal with a continuation, which
 * the recorder keeps until a test runs it with complete(). Stored messages are read back through
 * entries(), so a test can tell what was there before and after that step.
 */
#include "usermessagesmodelfixture.h"

#include "core/models/servicemessagepayloadreader.h"
#include "core/models/usermessagesmodelservicemessagehelper.h"
#include "core/storages/localsettingsstorage.h"
#include "core/utils/servicemessagetypes.h"
#include "messenger/dataserializer.h"
#include "messenger/recordserialization.h"
#include "messenger/serializedchatmessagedata_v2.h"
#include "support/logcapture.h"
#include "support/servicemessagesignalrecorder.h"

#include <QDataStream>
#include <QSignalSpy>
#include <QSqlQuery>

#include <algorithm>
#include <functional>
#include <random>

namespace {

using SvcApiResult = CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult;

// Each notice from svcNotice carries this id, so finding it in a chat's lastServiceMessageId shows
// that the read position moved. Tests that repeat notices clear the field first, as an old value
// would look the same.
constexpr char kSvcMessageId[] = "00000000-0000-0000-0000-00000000000a";
// at(0) of the fixture in microseconds, as the service stamps its messages.
constexpr qint64 kSvcStampUs = 1600000000000LL * 1000;

QByteArray svcOtherHash() { return QByteArrayLiteral("other-hash"); }
QByteArray svcBotHash() { return QByteArrayLiteral("bot-hash"); }

// Writes the fields in argument order and adds nothing between them. The C++ type of an argument
// decides its width, so numbers are cast by the caller: svcPayload(qint64(900), true) makes 8 + 1
// = 9 bytes, while a plain 900 would take 4 and shift what follows.
template <typename... Fields>
QByteArray svcPayload(const Fields&... fields)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(16);
    (void)(stream << ... << fields);
    return bytes;
}

// Searches the type table backwards, from code to identifier, so the tests can speak of codes. A
// code the table lacks, such as 0 or 30, gets an identifier that isn't in the table either, which
// makes an unknown notice.
QString svcType(int code)
{
    for (auto it = CoreApi::serviceMessageTypeCodes.constBegin(); it != CoreApi::serviceMessageTypeCodes.constEnd();
         ++it) {
        if (it.value() == code)
            return it.key();
    }
    return QStringLiteral("com.zorvek.service.nosuchnotice");
}

// With chatIdOnServer left at 0 the envelope names no chat; a group may still be named in the
// payload, as with code 5.
CoreApi::ApiV2::DownloadedMessage svcNotice(int code, const QByteArray& payload, const QByteArray& sender,
                                            qint64 chatIdOnServer = 0)
{
    CoreApi::ApiV2::DownloadedMessage message;
    message.attributes.mimeType = svcType(code).toLatin1();
    message.attributes.text = payload;
    message.senderId = sender;
    message.chatId = chatIdOnServer;
    message.messageId = kSvcStampUs;
    // Every notice its own, as the storage keys entries by sender and id.
    static qint64 senderMessageId = 4000;
    message.senderMessageId = ++senderMessageId;
    message.serverMessageId = senderMessageId + 1000;
    // A device other than this one, which the tests know as 77.
    message.senderDevHash = 78;
    message.serviceMessageId = QLatin1String(kSvcMessageId);
    return message;
}

// A group's information as codes 12, 15 and 31 carry it, up to the referrer.
QByteArray svcChatInfo(const QByteArray& hash, qint64 idOnServer)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(16);
    // The member list is written by hand as a count and three fields per member, so the count must
    // match the two lines below.
    stream << hash << idOnServer << QStringLiteral("Team") << QByteArray("avatar") << quint32(2);
    // 0x07 has its three lowest bits set, 0x02 just the middle one. The created notice test
    // expects role 0 with both flags true from the first, and role 1 with the first flag true and
    // the second false from the other.
    stream << QByteArray("member-a") << qint8(0x07) << QByteArray("desc-a");
    stream << QByteArray("member-b") << qint8(0x02) << QByteArray("desc-b");
    stream << qint64(5) << QByteArray("parent") << QByteArray("referrer");
    return bytes;
}

// An edited chat message record naming its sender.
QByteArray svcEditedRecord(const QByteArray& sender)
{
    // The remaining fields stay at their defaults, as the checks on edited messages need just the
    // sender.
    Messenger::SerializedChatMessageData_v2 record;
    record.senderId = sender;
    std::unique_ptr<Messenger::DataSerializer> serializer =
        Messenger::DataSerializer::create(Messenger::DataSerializer::BinaryStream);
    serializer->reset();
    Messenger::writeSerializedData(*serializer, nullptr, record);
    // Copies the bytes, since the serializer ends with this function.
    return QByteArray(serializer->data(), serializer->size());
}

}  // namespace

// Fixture for the notice tests: a started model whose signals are recorded, a known device bot,
// and fakes that make a contact for a hash they haven't met.
class ServiceMessagesTest : public UserMessagesModelFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the lines below use its database and fakes.
        UserMessagesModelFixture::SetUp();
        // Rows for the contacts and single chats the fakes make for new hashes.
        QSqlQuery query(container_->database());
        // The fakes hand out ids from their next value on, so rows for the next eight are laid in
        // advance. A test that brings in more than eight new hashes needs more rows.
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Contacts(id) VALUES(%1)").arg(contacts_->nextContactId + i)));
            ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(%1, 0, 0)")
                                       .arg(chatInfo_->nextChatId + i)));
        }
        // Switched on once the rows exist, so that a hash such as other-hash gets a contact that
        // has one.
        contacts_->addUnknownHashes = true;
        // The recorder takes the model that start() has set up, so these steps can't change
        // places.
        start();
        recorder_ = std::make_unique<ServiceMessageSignalRecorder>(model_.get());
        model_->serviceMessages().setDeviceBotLoginHash(svcBotHash());
    }

    void process(const CoreApi::ApiV2::DownloadedMessage& message) { model_->handleServiceMessage(message, false); }

    // The chat's stored messages, newest first.
    QList<MessagePtr> entries(qint64 chatId)
    {
        // Takes one page of up to 50 messages. The sort by id makes first() the entry stored last,
        // which tests rely on after a second notice for the same chat.
        QList<MessagePtr> list;
        storage_->getChatMessagesPage(chatId, 0, 50, list);
        std::sort(list.begin(), list.end(), [](const MessagePtr& a, const MessagePtr& b) { return a->id > b->id; });
        return list;
    }
    // Counts over all chats, so an entry put into the wrong one is noticed too; -1 marks a failed
    // query.
    int storedCount()
    {
        QSqlQuery query(container_->database());
        return query.exec(QStringLiteral("SELECT COUNT(*) FROM Messages")) && query.next() ? query.value(0).toInt()
                                                                                          : -1;
    }
    QString contactNumber(const QByteArray& hash) { return QString::number(contacts_->getContactIdByHash(hash)); }

    // Made from the raw model pointer, so it has to go before the model is taken down; the restart
    // test resets it for that reason.
    std::unique_ptr<ServiceMessageSignalRecorder> recorder_;
};

TEST_F(ServiceMessagesTest, TheTypeTableHoldsTheThirtyTwoIdentifiers)
{
    const QStringList suffixes = {
        "profileupdated.v2", "contactlist.updated.v1", "contactlist.imported.v1", "sync.contacts",
        "screenshot.taken", "chat.messagesdeleted", "chat.messagesdeleted.v2",
        "chat.signlechatmessagesdeleted.v1", "user.joined.messenger", "editmessage", "newdeviceauthorized",
        "groupchat.created.v4", "groupchat.useradded.v2", "groupchat.userexcluded.v2",
        "groupchat.youareadded.v3", "groupchat.youareexcluded.v2", "groupchat.accepted",
        "groupchat.userexit.v2", "groupchat.admin.assigned", "groupchat.admin.unassigned",
        "groupchat.closed.v2", "groupchat.deleted", "groupchat.deletedbyadmin", "groupchat.mutechanged",
        "groupchat.namechanged.v2", "groupchat.avatarchanged.v2", "missedcall", "conferencecall.started",
        "groupchat.callended", "groupchat.joined", "import.contacts.from.addressbook", "editmessage.v2"};
    ASSERT_EQ(suffixes.size(), 32);
    EXPECT_EQ(CoreApi::serviceMessageTypeCodes.size(), 32);
    for (int i = 0; i < suffixes.size(); ++i) {
        // Code 30 has no identifier: index 28 gives 29, index 29 gives 31, and the last index, 31,
        // gives 33.
        const int code = i < 29 ? i + 1 : i + 2;
        EXPECT_EQ(CoreApi::serviceMessageTypeCode(("com.zorvek.service." + suffixes[i]).toLatin1()), code)
            << suffixes[i].toStdString();
    }
    // The bare name is the type of a stored entry, not of an incoming notice; 0 stands for an
    // unknown identifier.
    EXPECT_EQ(CoreApi::serviceMessageTypeCode("com.zorvek.service.groupchat.created"), 0);
}

TEST_F(ServiceMessagesTest, AnUnknownTypeLogsOnceAndStillAdvancesTheReadPosition)
{
    LogCapture critical("c.mesgs.md", QtCriticalMsg);
    // Code 0 is not in the table, so svcType supplies the unknown identifier. Chat 2 is the group
    // with the server's id 900.
    process(svcNotice(0, svcPayload(qint64(1)), peerHash(), 900));
    EXPECT_EQ(critical.lines().filter(">>>>>>>>> Unknown service message! mimeType:").size(), 1);
    EXPECT_EQ(chatInfo_->chats[2].lastServiceMessageId, QLatin1String(kSvcMessageId));

    // Both codes are in the table but lead to no signal and no entry here, and the position
    // advances all the same. It is cleared each time because the notice before left the same id
    // behind.
    for (int code : {4, 10}) {
        chatInfo_->chats[2].lastServiceMessageId.clear();
        process(svcNotice(code, svcPayload(qint64(1)), myHash(), 900));
        EXPECT_EQ(chatInfo_->chats[2].lastServiceMessageId, QLatin1String(kSvcMessageId)) << code;
    }
    EXPECT_TRUE(recorder_->calls.isEmpty());
    EXPECT_EQ(storedCount(), 0);
}

// Codes whose entry is stored at once: chat, type and text of the entry, and
// the signal that follows.
TEST_F(ServiceMessagesTest, NowEntriesAreStoredFieldByFieldBeforeTheirSignal)
{
    struct Row
    {
        int code;
        QByteArray payload;
        QByteArray sender;
        qint64 chatIdOnServer;
        QString type;
        // A function rather than a value, called after the notice is processed: a contact such as
        // other-hash may have no number yet when the table is built.
        std::function<QString()> text;
        // Empty for the codes that store an entry without signalling, 28 and 29 here.
        QString signal;
        QVariantList args;
    };
    // The stamp of 1600000000000000 microseconds comes out as 1600000000000 milliseconds, which is
    // at(0), in both the entry and the signal.
    const QDateTime date = at(0);
    // The text depends on the code: the removed member's contact number for 14, the sender's for
    // 5, 17 and 26, the new name for 25, the number 42 for 29. Code 5 comes with no chat in its
    // envelope and reaches chat 2 through the 900 in its payload. Code 17 has an empty payload, so
    // the member who joined is the sender.
    const QList<Row> rows = {
        {5, svcPayload(qint64(900), peerHash(), myHash()), peerHash(), 0, "com.zorvek.service.screenshot.taken",
         [this] { return contactNumber(peerHash()); }, "callbackScreenshotTaken",
         {900, peerHash(), myHash(), date}},
        {14, svcPayload(peerHash(), qint64(900), svcOtherHash()), peerHash(), 900,
         "com.zorvek.service.groupchat.userexcluded", [this] { return contactNumber(svcOtherHash()); },
         "callbackUserRemoved", {900, peerHash(), svcOtherHash(), date}},
        {16, svcPayload(peerHash(), qint64(900)), peerHash(), 900, "com.zorvek.service.groupchat.youareexcluded",
         [] { return QStringLiteral("1"); }, "callbackExcluded", {900, peerHash(), date}},
        {17, QByteArray(), peerHash(), 900, "com.zorvek.service.groupchat.accepted",
         [this] { return contactNumber(peerHash()); }, "callbackUserJoined", {900, peerHash(), date}},
        {25, svcPayload(peerHash(), qint64(900), QString("Näme").toUtf8()), peerHash(), 900,
         "com.zorvek.service.groupchat.namechanged", [] { return QStringLiteral("Näme"); }, "callbackNameChanged",
         {900, peerHash(), QStringLiteral("Näme"), date}},
        {26, svcPayload(peerHash(), qint64(900), QByteArray("png")), peerHash(), 900,
         "com.zorvek.service.groupchat.avatarchanged", [this] { return contactNumber(peerHash()); },
         "callbackAvatarChanged", {900, peerHash(), QByteArray("png"), date}},
        // One zero byte is an empty payload.
        {28, QByteArray(1, '\0'), peerHash(), 900, "com.zorvek.service.conferencecall.started",
         [] { return QString(); }, QString(), {}},
        {29, svcPayload(qint64(900), qint32(42)), peerHash(), 900, "com.zorvek.service.groupchat.callended",
         [] { return QStringLiteral("42"); }, QString(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        recorder_->calls.clear();
        // Leaves chat 2 empty for each row, so the list must hold exactly the entry of this
        // notice.
        storage_->deleteChatMessages(2);
        QString storedBeforeSignal;
        // Runs at the moment a signal is recorded and looks into the storage then. An entry stored
        // after its signal would leave this string empty and fail the last check of the row.
        recorder_->calls.onRecord = [&](const QString&) {
            const QList<MessagePtr> list = entries(2);
            storedBeforeSignal = list.isEmpty() ? QString() : QString::fromLatin1(list.first()->content.fileMimeType);
        };
        process(svcNotice(row.code, row.payload, row.sender, row.chatIdOnServer));
        // The hook refers to a local of this round, so it is taken off before that goes out of
        // scope.
        recorder_->calls.onRecord = nullptr;
        const QList<MessagePtr> list = entries(2);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(QString::fromLatin1(list.first()->content.fileMimeType), row.type);
        EXPECT_EQ(list.first()->text, row.text());
        EXPECT_EQ(list.first()->dateTime, date);
        if (row.signal.isEmpty()) {
            EXPECT_TRUE(recorder_->calls.isEmpty());
            continue;
        }
        ASSERT_EQ(recorder_->calls.count(row.signal), 1);
        EXPECT_EQ(recorder_->calls.named(row.signal).first(), row.args);
        EXPECT_EQ(storedBeforeSignal, row.type);
    }
}

TEST_F(ServiceMessagesTest, CreatedNoticeCarriesTheChatAndStoresItsEntryOnlyOnSuccess)
{
    process(svcNotice(12, svcChatInfo(peerHash(), 900), peerHash(), 900));
    ASSERT_EQ(recorder_->calls.named("callbackCreatedV2"), (QList<QVariantList>{{900, peerHash()}}));
    const ChatInfoParams& params = recorder_->lastParams;
    EXPECT_EQ(params.chatName, QStringLiteral("Team"));
    EXPECT_EQ(params.image, QByteArray("avatar"));
    EXPECT_EQ(params.properties, 5);
    EXPECT_EQ(params.parentUrl, QByteArray("parent"));
    EXPECT_EQ(params.referrer, QByteArray("referrer"));
    EXPECT_EQ(params.date, at(0));
    EXPECT_FALSE(params.temporary);
    ASSERT_EQ(params.members.size(), 2);
    EXPECT_EQ(params.members[0], (GroupChatMemberInfo{"member-a", 0, true, true, "desc-a"}));
    EXPECT_EQ(params.members[1], (GroupChatMemberInfo{"member-b", 1, true, false, "desc-b"}));
    // The signal is out but nothing is stored: the entry waits for the receiver to report success
    // through the continuation run next.
    EXPECT_TRUE(entries(2).isEmpty());

    ASSERT_TRUE(recorder_->complete("callbackCreatedV2"));
    const QList<MessagePtr> list = entries(2);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first()->content.fileMimeType, QByteArray("com.zorvek.service.groupchat.created"));
    EXPECT_EQ(list.first()->text, QStringLiteral("Team"));
}

TEST_F(ServiceMessagesTest, ContinuationsStoreTheirEntriesWhenTheReceiverCallsThem)
{
    process(svcNotice(13, svcPayload(peerHash(), qint64(900), svcOtherHash(), QByteArray("Other")), peerHash(), 900));
    ASSERT_EQ(recorder_->calls.named("callbackUserAdded"),
              (QList<QVariantList>{{900, peerHash(), svcOtherHash(), QStringLiteral("Other"), at(0), false}}));
    EXPECT_TRUE(entries(2).isEmpty());
    // Running the kept continuation stands for a receiver that has added the member; the entry
    // appears after it, not with the signal.
    ASSERT_TRUE(recorder_->complete("callbackUserAdded"));
    ASSERT_EQ(entries(2).size(), 1);
    EXPECT_EQ(entries(2).first()->content.fileMimeType, QByteArray("com.zorvek.service.groupchat.useradded"));
    EXPECT_EQ(entries(2).first()->text, contactNumber(svcOtherHash()));

    // Role 0 is the admin's. Without it the peer's notice would be dropped, as the sender checks
    // further down show for code 19.
    chatInfo_->chats[2].memberRoles.insert(peerHash(), 0);
    const QList<QPair<QByteArray, quint8>> notAdmins = {{svcOtherHash(), 1}};
    process(svcNotice(19, svcPayload(svcOtherHash(), qint64(900), notAdmins), peerHash(), 900));
    ASSERT_EQ(recorder_->calls.named("callbackSetRights"),
              (QList<QVariantList>{{900, peerHash(), svcOtherHash(), 0, at(0)}}));
    EXPECT_EQ(recorder_->lastMembersNotAdmin, notAdmins);
    ASSERT_TRUE(recorder_->complete("callbackSetRights"));
    EXPECT_EQ(entries(2).first()->content.fileMimeType, QByteArray("com.zorvek.service.groupchat.admin.assigned"));

    QByteArray youAdded = svcChatInfo(peerHash(), 900);
    // These fields follow the chat information in code 15: 321 and first-svc become the chat's
    // first messages, and the closing true marks the chat as temporary.
    youAdded += svcPayload(qint64(0), qint64(321), QByteArray("first-svc"), true);
    process(svcNotice(15, youAdded, peerHash(), 900));
    ASSERT_EQ(recorder_->calls.count("callbackYouAdded"), 1);
    EXPECT_TRUE(recorder_->lastParams.temporary);
    ASSERT_TRUE(recorder_->complete("callbackYouAdded"));
    EXPECT_EQ(chatInfo_->chats[2].firstMessages, (ChatFirstMessagesInfo{2, 321, QStringLiteral("first-svc")}));

    // The entry's text is this whole payload in base64, which turns the binary bytes into plain
    // characters. getMessageNewDeviceInfo can then read the last field, 99, back as the device id.
    const QByteArray device = svcPayload(QByteArray("laptop"), QByteArray("192.0.2.1"), QByteArray("x"), qint64(99));
    process(svcNotice(11, device, svcBotHash()));
    ASSERT_EQ(recorder_->calls.named("callbackNewDeviceAuthorized"), (QList<QVariantList>{{svcBotHash()}}));
    // The account's certificates are asked for again, the new device's with
    // them: what this device sends from now on is readable there.
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestOwnEncryptionCertificates")), 1);
    ASSERT_TRUE(recorder_->complete("callbackNewDeviceAuthorized"));
    // The notice names no chat, so its entry goes to the one-to-one chat with the bot that sent
    // it.
    const qint64 botChat = chatInfo_->findSingleChatIdByLoginHash(svcBotHash());
    ASSERT_NE(botChat, 0);
    ASSERT_EQ(entries(botChat).size(), 1);
    EXPECT_EQ(entries(botChat).first()->content.fileMimeType, QByteArray("com.zorvek.service.newdeviceauthorized"));
    EXPECT_EQ(entries(botChat).first()->text, QString::fromLatin1(device.toBase64()));
    CoreApi::MessageNewDeviceInfo info;
    ASSERT_EQ(model_->getMessageNewDeviceInfo(entries(botChat).first()->id, info), UserMessagesModel::Success);
    EXPECT_EQ(info.deviceId, 99);
}

TEST_F(ServiceMessagesTest, AShortPayloadLeavesDefaultsAndEmptyLists)
{
    QByteArray cut = svcChatInfo(peerHash(), 900);
    // Ends the payload three characters into the second member's name. The first member is
    // complete, yet the list is expected to be empty: it is taken whole or not at all. The name in
    // front of it is kept, and the fields behind it have their defaults, 0 and empty.
    cut.truncate(cut.indexOf("member-b") + 3);
    process(svcNotice(12, cut, peerHash(), 900));
    ASSERT_EQ(recorder_->calls.count("callbackCreatedV2"), 1);
    EXPECT_EQ(recorder_->lastParams.chatName, QStringLiteral("Team"));
    EXPECT_TRUE(recorder_->lastParams.members.isEmpty());
    EXPECT_EQ(recorder_->lastParams.properties, 0);
    EXPECT_TRUE(recorder_->lastParams.parentUrl.isEmpty());

    // The boolean is missing and reads as false. This signal carries the local chat id 2, found
    // through 900, unlike the group signals above, which pass the server's id.
    process(svcNotice(24, svcPayload(qint64(900)), myHash()));
    EXPECT_EQ(recorder_->calls.named("callbackGroupChatMuteChanged"), (QList<QVariantList>{{2, false}}));
}

TEST_F(ServiceMessagesTest, ReportsOfThisVeryDeviceChangeNothing)
{
    // 77 is this device's own id. Codes 1, 2 and 11 carry the reporting device in the payload,
    // while code 33 takes it from the message's senderDevHash, which is why that one is changed on
    // its own.
    process(svcNotice(1, svcPayload(myHash(), QByteArray("vcard"), qint64(77)), myHash()));
    process(svcNotice(2, svcPayload(QByteArray(), qint64(77)), myHash()));
    process(svcNotice(11, svcPayload(QByteArray("d"), QByteArray("a"), QByteArray("x"), qint64(77)), svcBotHash()));
    CoreApi::ApiV2::DownloadedMessage edited = svcNotice(33, svcEditedRecord(myHash()), myHash(), 900);
    edited.senderDevHash = 77;
    process(edited);
    EXPECT_TRUE(recorder_->calls.isEmpty());
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestOwnEncryptionCertificates")), 0);
    EXPECT_EQ(contacts_->calls.count("onProfileUpdatedV2"), 0);
    EXPECT_EQ(contacts_->calls.count("onContactUpdatedOnOtherDevice"), 0);

    // The same kinds of notice from device 78 take effect, so it was the device id that stopped
    // them before.
    process(svcNotice(1, svcPayload(myHash(), QByteArray("vcard"), qint64(78)), myHash()));
    process(svcNotice(2, svcPayload(QByteArray(), qint64(78)), myHash()));
    edited.senderDevHash = 78;
    process(edited);
    EXPECT_EQ(contacts_->calls.named("onProfileUpdatedV2"), (QList<QVariantList>{{myHash(), QByteArray("vcard")}}));
    EXPECT_EQ(contacts_->calls.count("onContactUpdatedOnOtherDevice"), 1);
    // The signal hands on the edited record byte for byte, together with the server's chat id.
    EXPECT_EQ(recorder_->calls.named("callbackMessageEditedRawData"),
              (QList<QVariantList>{{900, svcEditedRecord(myHash())}}));
}

TEST_F(ServiceMessagesTest, LeavingFromThisDeviceAnotherDeviceOrByAnotherMember)
{
    // Left from this device, 77: no signal and no entry. The next notice reports the account
    // leaving from device 78, which is signalled but still stores nothing.
    process(svcNotice(18, svcPayload(myHash(), qint64(900), qint64(77)), myHash(), 900));
    EXPECT_TRUE(recorder_->calls.isEmpty());
    EXPECT_TRUE(entries(2).isEmpty());

    process(svcNotice(18, svcPayload(myHash(), qint64(900), qint64(78)), myHash(), 900));
    EXPECT_EQ(recorder_->calls.named("callbackLeaved"), (QList<QVariantList>{{900, myHash(), at(0)}}));
    EXPECT_TRUE(entries(2).isEmpty());

    // Another member's leaving gives both a signal and an entry. The count is 2 because the call
    // from device 78 is still in the list.
    process(svcNotice(18, svcPayload(peerHash(), qint64(900), qint64(5)), peerHash(), 900));
    EXPECT_EQ(recorder_->calls.count("callbackLeaved"), 2);
    ASSERT_EQ(entries(2).size(), 1);
    EXPECT_EQ(entries(2).first()->content.fileMimeType, QByteArray("com.zorvek.service.groupchat.userexit"));
}

TEST_F(ServiceMessagesTest, WithoutApplyingToChatsOnlyTheNowEntriesAreStored)
{
    UserMessagesModelServiceMessageHelper& helper = model_->serviceMessages();
    // Starts as true, so the false expected below must have been written by the call.
    bool handled = true;
    // Code 12 keeps its entry for the continuation of its signal. With no signal sent there is
    // nothing to store, and the notice isn't reported as handled.
    helper.processServiceMessage(svcNotice(12, svcChatInfo(peerHash(), 900), peerHash(), 900), &handled, true, false,
                                 false);
    EXPECT_FALSE(handled);
    helper.processServiceMessage(svcNotice(14, svcPayload(peerHash(), qint64(900), svcOtherHash()), peerHash(), 900),
                                 &handled, true, false, false);
    EXPECT_TRUE(handled);
    helper.processServiceMessage(svcNotice(25, svcPayload(peerHash(), qint64(900), QByteArray("N")), peerHash(), 900),
                                 &handled, true, false, false);
    // Code 21 leaves no entry in this mode, so its type is missing from the list below.
    helper.processServiceMessage(svcNotice(21, svcPayload(peerHash(), qint64(900)), peerHash(), 900), &handled, true,
                                 false, false);
    EXPECT_TRUE(recorder_->calls.isEmpty());
    QStringList types;
    for (const MessagePtr& entry : entries(2))
        types.append(QString::fromLatin1(entry->content.fileMimeType));
    // Sorted because the comparison is about which types are there, not about their order.
    types.sort();
    EXPECT_EQ(types, (QStringList{"com.zorvek.service.groupchat.namechanged",
                                  "com.zorvek.service.groupchat.userexcluded"}));
}

// Each check: forged by the peer in their one-to-one chat it changes and
// emits nothing and still advances the read position; from the allowed sender
// it applies.
TEST_F(ServiceMessagesTest, SenderChecksDropForgedNoticesAndApplyAllowedOnes)
{
    struct Row
    {
        int code;
        QByteArray forged;
        QByteArray forgedSender;
        // Left null when the payload was right and just the sender or the role was wrong; forged
        // is then sent a second time.
        QByteArray allowed;
        QByteArray allowedSender;
        // Makes the peer an admin of chat 2 between the two sends. Sender and payload stay the
        // same in those rows, so the role is the one thing that changes.
        bool peerAdmin;
        // Name of the signal or of the contacts call that proves the notice was applied; both
        // lists are searched for it.
        QString effect;
    };
    const QByteArray me = myHash();
    const QByteArray peer = peerHash();
    const QByteArray other = svcOtherHash();
    QByteArray joined = svcChatInfo(me, 900) + svcPayload(qint64(0), false);
    // This one names another account in front, the next one the peer who sends it. The rest is
    // equal, so the named hash alone decides.
    QByteArray youAdded = svcChatInfo(other, 900) + svcPayload(qint64(0), qint64(1), QByteArray(), false);
    QByteArray youAddedByPeer = svcChatInfo(peer, 900) + svcPayload(qint64(0), qint64(1), QByteArray(), false);
    // Three kinds of forgery are covered. Where the payload names an actor, as in 1, 5 or 25, it
    // names someone other than the sender. Codes such as 2, 8 or 24 must come from the account
    // itself, and 11 from the device bot, but the peer sends them. Codes 19, 20, 21 and 23 need an
    // admin, which the peer at first is not.
    const QList<Row> rows = {
        {1, svcPayload(other, QByteArray("v"), qint64(5)), peer, svcPayload(peer, QByteArray("v"), qint64(5)), peer,
         false, "onProfileUpdatedV2"},
        {2, svcPayload(QByteArray(), qint64(5)), peer, {}, me, false, "onContactUpdatedOnOtherDevice"},
        {3, {}, peer, {}, me, false, "onContactListImported"},
        {8, svcPayload(peer), peer, {}, me, false, "callbackSingleChatMessagesDeletedByServiceMessage"},
        {9, svcPayload(other, QByteArray("v")), peer, svcPayload(peer, QByteArray("v")), peer, false,
         "callbackUserJoinedMessengerServiceMessageRecieved"},
        {11, svcPayload(QByteArray("d"), QByteArray("a"), QByteArray("x"), qint64(5)), peer, {}, svcBotHash(), false,
         "callbackNewDeviceAuthorized"},
        {5, svcPayload(qint64(0), other, me), peer, svcPayload(qint64(0), peer, me), peer, false,
         "callbackScreenshotTaken"},
        {12, svcChatInfo(other, 900), peer, svcChatInfo(peer, 900), peer, false, "callbackCreatedV2"},
        {13, svcPayload(other, qint64(900), me, QByteArray()), peer, svcPayload(peer, qint64(900), me, QByteArray()),
         peer, false, "callbackUserAdded"},
        {14, svcPayload(other, qint64(900), me), peer, svcPayload(peer, qint64(900), me), peer, false,
         "callbackUserRemoved"},
        {15, youAdded, peer, youAddedByPeer, peer, false, "callbackYouAdded"},
        {16, svcPayload(other, qint64(900)), peer, svcPayload(peer, qint64(900)), peer, false, "callbackExcluded"},
        {18, svcPayload(other, qint64(900), qint64(5)), peer, svcPayload(peer, qint64(900), qint64(5)), peer, false,
         "callbackLeaved"},
        {19, svcPayload(other, qint64(900), QList<QPair<QByteArray, quint8>>()), peer, {}, peer, true,
         "callbackSetRights"},
        {20, svcPayload(other, qint64(900)), peer, {}, peer, true, "callbackSetRights"},
        {21, svcPayload(peer, qint64(900)), peer, {}, peer, true, "callbackClosed"},
        {22, svcPayload(qint64(900)), peer, {}, me, false, "callbackGroupChatDeletedByServiceMessage"},
        {23, svcPayload(qint64(900), QByteArray()), peer, {}, peer, true,
         "callbackGroupChatDeletedByAdminServiceMessage"},
        {24, svcPayload(qint64(900), true), peer, {}, me, false, "callbackGroupChatMuteChanged"},
        {25, svcPayload(other, qint64(900), QByteArray("N")), peer, svcPayload(peer, qint64(900), QByteArray("N")),
         peer, false, "callbackNameChanged"},
        {26, svcPayload(other, qint64(900), QByteArray("A")), peer, svcPayload(peer, qint64(900), QByteArray("A")),
         peer, false, "callbackAvatarChanged"},
        {31, joined, peer, {}, me, false, "callbackCreatedV2"},
        {32, svcPayload(QByteArray(), qint64(0), qint64(7), QList<QByteArray>{"card"}), peer, {}, me, false,
         "onImportContactsFromAddressbookData"},
        {33, svcEditedRecord(other), peer, svcEditedRecord(peer), peer, false, "callbackMessageEditedRawData"},
    };
    auto effects = [this](const QString& name) {
        return recorder_->calls.count(name) + contacts_->calls.count(name);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Clears what the previous row left: an admin role would let the next forged notice
        // through, and an old position would pass for a new one.
        chatInfo_->chats[2].memberRoles.clear();
        chatInfo_->chats[0].lastServiceMessageId.clear();
        recorder_->calls.clear();
        contacts_->calls.clear();
        // Stored entries and certificate requests add up over the rows, so they are compared with
        // their numbers just before the forged notice.
        const int stored = storedCount();
        const int asked = api_->calls.count(QStringLiteral("requestOwnEncryptionCertificates"));

        // Sent without a chat id, so the read position is kept under key 0, even where the payload
        // names group 900.
        process(svcNotice(row.code, row.forged, row.forgedSender));
        EXPECT_TRUE(recorder_->calls.isEmpty()) << recorder_->calls.names().join(' ').toStdString();
        EXPECT_EQ(api_->calls.count(QStringLiteral("requestOwnEncryptionCertificates")), asked);
        EXPECT_EQ(contacts_->calls.count(row.effect), 0);
        EXPECT_EQ(storedCount(), stored);
        EXPECT_EQ(chatInfo_->chats[0].lastServiceMessageId, QLatin1String(kSvcMessageId));

        if (row.peerAdmin)
            chatInfo_->chats[2].memberRoles.insert(peer, 0);
        process(svcNotice(row.code, row.allowed.isNull() ? row.forged : row.allowed, row.allowedSender));
        EXPECT_EQ(effects(row.effect), 1);
    }
}

TEST_F(ServiceMessagesTest, TheFirstDeviceBotIsKeptWhenNoneIsSet)
{
    // Takes back the hash set in SetUp, so the first code 11 notice decides who the bot is.
    model_->serviceMessages().setDeviceBotLoginHash(QByteArray());
    const QByteArray device = svcPayload(QByteArray("d"), QByteArray("a"), QByteArray("x"), qint64(5));
    process(svcNotice(11, device, svcBotHash()));
    // The peer comes second and is refused; the two recorded signals are the bot's first and third
    // notices.
    process(svcNotice(11, device, peerHash()));
    process(svcNotice(11, device, svcBotHash()));
    EXPECT_EQ(recorder_->calls.named("callbackNewDeviceAuthorized"),
              (QList<QVariantList>{{svcBotHash()}, {svcBotHash()}}));
    EXPECT_EQ(model_->serviceMessages().deviceBotLoginHash(), svcBotHash());
}

TEST_F(ServiceMessagesTest, TheLearnedDeviceBotIsKeptWithTheAccountAndAnotherSenderIsRefusedAfterARestart)
{
    // Works on the fixture's database and outlives the restart below, so what the model learned
    // can be found again.
    auto settings = std::make_shared<LocalSettingsStorage>(nullptr, container_->database());
    ASSERT_TRUE(settings->initialize());
    const QByteArray device = svcPayload(QByteArray("d"), QByteArray("a"), QByteArray("x"), qint64(5));
    model_->serviceMessages().setDeviceBotLoginHash(QByteArray());
    model_->serviceMessages().setSettingsStorage(settings);
    process(svcNotice(11, device, svcBotHash()));
    ASSERT_EQ(recorder_->calls.named("callbackNewDeviceAuthorized"), (QList<QVariantList>{{svcBotHash()}}));

    // The next start, without a deployment value either: the sender learned
    // before is still the only one.
    recorder_.reset();
    model_->deInitialize();
    start();
    recorder_ = std::make_unique<ServiceMessageSignalRecorder>(model_.get());
    model_->serviceMessages().setDeviceBotLoginHash(QByteArray());
    // Handing over the storage brings back the learned hash. Without it the peer's notice below
    // would be the first one seen and would be accepted, as the bot's was in the test above.
    model_->serviceMessages().setSettingsStorage(settings);
    LogCapture warnings("c.mesgs.md", QtWarningMsg);
    process(svcNotice(11, device, peerHash()));
    EXPECT_TRUE(recorder_->calls.named("callbackNewDeviceAuthorized").isEmpty());
    EXPECT_EQ(warnings.lines().filter(QStringLiteral("reason: not from the device bot")).size(), 1);
    process(svcNotice(11, device, svcBotHash()));
    EXPECT_EQ(recorder_->calls.named("callbackNewDeviceAuthorized"), (QList<QVariantList>{{svcBotHash()}}));
    settings->deInitialize();
}

TEST_F(ServiceMessagesTest, DeletionNoticesRemoveOnlyWhatTheSenderMayRemovePerChat)
{
    // store() returns the local id, while the notices name messages by the sender's own ids, 11
    // and 12.
    const qint64 peerInSingle = store(1, 11, at(1));
    const qint64 peerInGroup = store(2, 12, at(2));
    // Both messages are read once before the deletion, so the model has already handed them out
    // when the notice comes.
    model_->findMessage(peerInSingle);
    model_->findMessage(peerInGroup);
    QSignalSpy deleted(model_.get(), &UserMessagesModel::callbackMessagesDeleted);

    // Code 6 removes the sender's own messages, the found ones only.
    process(svcNotice(6, svcPayload(qint64(0), false, QList<qint64>{11, 99, 12}), peerHash()));
    // One signal per chat, each listing local ids: 11 is found in chat 1 and 12 in chat 2, while
    // 99 matches no message and is passed over.
    ASSERT_EQ(deleted.count(), 2);
    EXPECT_EQ(deleted.at(0).at(0).toLongLong(), 1);
    EXPECT_EQ(deleted.at(0).at(1).value<QList<qint64>>(), QList<qint64>{peerInSingle});
    EXPECT_EQ(deleted.at(1).at(0).toLongLong(), 2);
    EXPECT_EQ(deleted.at(1).at(1).value<QList<qint64>>(), QList<qint64>{peerInGroup});
    EXPECT_FALSE(model_->findMessage(peerInSingle));

    // Code 7 names the author: another member may not remove the peer's
    // group message, an admin may.
    const qint64 again = store(2, 13, at(3));
    deleted.clear();
    const QList<QPair<QByteArray, qint64>> pairs = {{peerHash(), 13}};
    // Sent twice with the same list: first by a member without the admin role, then, once role 0
    // is given, by an admin. What changes the result is the role.
    process(svcNotice(7, svcPayload(pairs), svcOtherHash()));
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_TRUE(model_->findMessage(again));
    chatInfo_->chats[2].memberRoles.insert(svcOtherHash(), 0);
    process(svcNotice(7, svcPayload(pairs), svcOtherHash()));
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(1).value<QList<qint64>>(), QList<qint64>{again});
}

TEST_F(ServiceMessagesTest, UnreadChatsAreFetchedInOneRequestForTheKnownChats)
{
    // A second known group with the server's id 902; the 901 asked for below belongs to no chat
    // and drops out of the request.
    chatInfo_->addChat(4, 1, 902).lastServiceMessageId = QStringLiteral("last-4");
    chatInfo_->chats[4].firstMessages.firstServiceMessage = QStringLiteral("first-4");
    chatInfo_->chats[2].lastServiceMessageId = QStringLiteral("last-2");
    // A failed result asks for nothing, even though it names a known chat.
    model_->onCallbackChatsWithUnreadServiceMessageForDeviceResult(SvcApiResult::Failed, {900});
    EXPECT_TRUE(api_->serviceMessagesQueries.isEmpty());

    model_->onCallbackChatsWithUnreadServiceMessageForDeviceResult(SvcApiResult::Success, {900, 901, 902});
    ASSERT_EQ(api_->serviceMessagesQueries.size(), 1);
    const CoreApi::ApiV2::ServiceMessagesQueryList items = api_->serviceMessagesQueries.first();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].chatId, 900);
    EXPECT_EQ(items[0].lastReadServiceMessageId, QStringLiteral("last-2"));
    EXPECT_EQ(items[1].chatId, 902);
    EXPECT_EQ(items[1].lastReadServiceMessageId, QStringLiteral("last-4"));
    // Mind the names: the query's lastServiceMessageId is filled from the chat's
    // firstServiceMessage, and its lastReadServiceMessageId from the chat's lastServiceMessageId.
    EXPECT_EQ(items[1].lastServiceMessageId, QStringLiteral("first-4"));

    // The fetched list is processed whatever the result; code 9 stores the
    // read position only from its continuation.
    auto joined = std::make_shared<CoreApi::ApiV2::DownloadedMessage>(
        svcNotice(9, svcPayload(peerHash(), QByteArray("vcard")), peerHash(), 900));
    model_->onGetServiceMessagesResult(SvcApiResult::Failed, {joined});
    EXPECT_EQ(contacts_->calls.named("onUserJoinedMessenger"), (QList<QVariantList>{{peerHash(), QByteArray("vcard")}}));
    // The contacts were told at once, but the position waits for the continuation. Until then a
    // new request would still start from last-2.
    EXPECT_EQ(chatInfo_->chats[2].lastServiceMessageId, QStringLiteral("last-2"));
    ASSERT_TRUE(recorder_->complete("callbackUserJoinedMessengerServiceMessageRecieved"));
    EXPECT_EQ(chatInfo_->chats[2].lastServiceMessageId, QLatin1String(kSvcMessageId));
    // The entry lands in the one-to-one chat with the peer, though the notice came with 900 and
    // moved the position of chat 2.
    ASSERT_EQ(entries(1).size(), 1);
    EXPECT_EQ(entries(1).first()->content.fileMimeType, QByteArray("com.zorvek.service.user.joined.messenger"));
}

TEST_F(ServiceMessagesTest, AMissedCallIsStoredOnlyThroughTheAddMessageCallback)
{
    LogCapture warnings("c.mesgs.md", QtWarningMsg);
    CoreApi::ApiV2::DownloadedMessage own = svcNotice(27, QByteArray("{\"d\":1}"), myHash());
    // The account's own notice has to find its chat through the receivers. Two of them don't
    // settle on one chat, so it is logged and dropped.
    own.receivers = {peerHash(), svcOtherHash()};
    process(own);
    EXPECT_EQ(warnings.lines().filter("processServiceMessage, single chat message, but receiverLogins.size()== 2").size(),
              1);
    EXPECT_TRUE(recorder_->calls.isEmpty());

    // Coming from the peer, the sender settles the chat, which is 1. The signal alone stores
    // nothing.
    process(svcNotice(27, QByteArray("{\"d\":1}"), peerHash()));
    ASSERT_EQ(recorder_->calls.named("callbackVoiceCallService"),
              (QList<QVariantList>{{1, QStringLiteral("{\"d\":1}"), at(0), 0}}));
    EXPECT_TRUE(entries(1).isEmpty());
    qint64 givenId = 0;
    // Stores the entry and passes its local id to the given function, so the receiver learns which
    // message was made.
    recorder_->addMessageCallback([&givenId](qint64 id) { givenId = id; });
    const QList<MessagePtr> list = entries(1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(givenId, list.first()->id);
    EXPECT_EQ(list.first()->content.fileMimeType, QByteArray("com.zorvek.service.missedcall"));
    EXPECT_EQ(list.first()->type, 0);
}

// Payloads are outside input: random and damaged payloads of every code end
// cleanly, and the read position still moves on.
TEST_F(ServiceMessagesTest, RandomPayloadsOfEveryCodeAreHandledSafely)
{
    const QList<QByteArray> valid = {svcChatInfo(peerHash(), 900),
                                     svcPayload(peerHash(), qint64(900), QByteArray("x")),
                                     svcPayload(qint64(0), false, QList<qint64>{1, 2})};
    const QList<QByteArray> senders = {myHash(), peerHash(), svcOtherHash(), svcBotHash()};
    // Fixed seeds repeat the same 3 x 120 = 360 payloads on each run, and a failure names its seed
    // and code.
    for (unsigned seed : {1u, 7u, 1234u}) {
        std::mt19937 random(seed);
        for (int round = 0; round < 120; ++round) {
            // Covers 0 to 34, which takes in the unknown codes 0, 30 and 34 beside the known ones.
            const int code = static_cast<int>(random() % 35);
            QByteArray payload;
            if (random() % 2) {
                payload = valid[random() % valid.size()];
                payload.truncate(static_cast<int>(random() % (payload.size() + 1)));
                // The test for an empty payload guards the remainder below, which is undefined for
                // a size of 0.
                for (int flips = static_cast<int>(random() % 4); flips > 0 && !payload.isEmpty(); --flips)
                    payload[static_cast<int>(random() % payload.size())] = static_cast<char>(random());
            } else {
                payload.resize(static_cast<int>(random() % 48));
                for (char& byte : payload)
                    byte = static_cast<char>(random());
            }
            chatInfo_->chats[2].lastServiceMessageId.clear();
            process(svcNotice(code, payload, senders[random() % senders.size()], 900));
            // Continuations are run as well, because code 9 moves the position there and not
            // before. keys() returns a list of its own, so the loop doesn't walk the map while
            // complete() works with it.
            for (const QString& signal : recorder_->onSuccess.keys())
                recorder_->complete(signal);
            // Called with no function to report the id to, which the callback has to bear.
            if (recorder_->addMessageCallback)
                recorder_->addMessageCallback(nullptr);
            // Emptied so that the next round doesn't run the continuations of this one.
            recorder_->onSuccess.clear();
            recorder_->addMessageCallback = nullptr;
            EXPECT_EQ(chatInfo_->chats[2].lastServiceMessageId, QLatin1String(kSvcMessageId))
                << "seed " << seed << " code " << code;
        }
    }
}

TEST(ServiceMessagePayloadReaderTest, HugeCountsAndLengthsReadOnlyWhatThePayloadHolds)
{
    // The count promises 4294967280 members, but just six bytes follow: a four-byte length and two
    // characters. The reader must stop at what is there instead of making room for the count.
    QByteArray bytes = svcPayload(quint32(0xFFFFFFF0u), QByteArray("ab"));
    ServiceMessagePayloadReader lists(bytes);
    EXPECT_TRUE(lists.memberList().isEmpty());
    EXPECT_FALSE(lists.ok());
    // Reading on after a failure gives the default, here 0, so a caller can take its fields in a
    // row and ask ok() at the end.
    EXPECT_EQ(lists.int64(), 0);

    // A text length of 2147483646 bytes with nothing behind it.
    ServiceMessagePayloadReader text(svcPayload(quint32(0x7FFFFFFEu)));
    EXPECT_TRUE(text.text().isEmpty());
    EXPECT_FALSE(text.ok());

    // A null QByteArray is written as the length 0xFFFFFFFF, which has to read as empty and not as
    // a failure.
    ServiceMessagePayloadReader fields(svcPayload(qint64(-5), true, qint8(-3), QByteArray()));
    EXPECT_EQ(fields.int64(), -5);
    EXPECT_TRUE(fields.boolean());
    EXPECT_EQ(fields.int8(), -3);
    EXPECT_TRUE(fields.bytes().isEmpty());
    EXPECT_TRUE(fields.ok());
    // Reading up to the last byte is still fine; it is the read past the end that gives 0 and
    // turns ok() false.
    EXPECT_EQ(fields.int32(), 0);
    EXPECT_FALSE(fields.ok());
}
