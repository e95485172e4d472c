// Messages and blocks through the loopback deployment: one client posts to the
// message service with its own token, the other hears of it over its front
// connection and fetches the same bytes; a block goes up and comes back.

#include "core/network/http/messageserviceclient.h"
#include "peers/frontpeermessagebytes.h"
#include "support/borroweddevice.h"
#include "support/crossthreadslots.h"
#include "support/loopbacktrust.h"
#include "support/deploymentclient.h"
#include "support/deploymentnotices.h"
#include "support/recordingerrorsreportsapi.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <mutex>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

struct DeploymentMessagesUser
{
    QString login;
    QByteArray loginHash;
    std::unique_ptr<DeploymentClient> client;
    std::shared_ptr<MessageServiceClient> service;
    std::mutex tokenMutex;
    QByteArray token;  // as the login result handed it to the connection
};

class DeploymentMessagesTest : public ::testing::Test
{
protected:
    void listen(const DeploymentMessagesUser& user, DeploymentNotices* heard)
    {
        heard->listen(user.client->connection().get());
    }

    void SetUp() override
    {
        trustLoopbackMessageService();
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
    }

    void TearDown() override
    {
        for (DeploymentMessagesUser* user : {&alice_, &bob_, &carol_, &aliceElsewhere_}) {
            if (user->service)
                user->service->deInitialize();
            user->client.reset();
        }
        deploymentForgetClientSettings();
    }

    // A device certified beforehand signs in with its certificate, and its
    // message-service client gets the token of that session.
    void signIn(DeploymentMessagesUser& user, const QString& login, qint64 deviceHash,
                const std::function<void(FrontendConnection&)>& before = {})
    {
        user.login = login;
        user.loginHash = deployment_.addAccount(login, QStringLiteral("unused")).loginHash;
        const TestCertificateAuthority::Issued device = deployment_.certifyDevice(user.loginHash, deviceHash);
        ASSERT_FALSE(device.certificatePem.isEmpty());
        user.client = std::make_unique<DeploymentClient>(pool_);
        ASSERT_TRUE(user.client->initialize());
        const auto connection = user.client->connection();
        DeploymentMessagesUser* recorded = &user;
        QObject::connect(connection.get(), &FrontendConnectionInterface::callbackSmapiAccessTokenRecieved, &receiver_,
                         [recorded](const QByteArray& token) {
                             std::lock_guard<std::mutex> lock(recorded->tokenMutex);
                             recorded->token = token;
                         },
                         Qt::DirectConnection);
        user.client->onConnection([&] {
            if (before)
                before(*connection);
            connection->prepareForCertLogin(deviceHash, "Linux", "unique", "Desk", login.toUtf8(), device.privateKeyPem,
                                            device.certificatePem);
            connection->connectToServer();
        });
        ASSERT_TRUE(deploymentWaitUntil([&] { return connection->state() == FrontendConnectionInterface::LoggedIn; }));
        std::lock_guard<std::mutex> lock(user.tokenMutex);
        ASSERT_EQ(user.token,
                  LoopbackAccountDirectory::deviceToken(*deployment_.accounts().find(user.loginHash), deviceHash));

        user.service = std::make_shared<MessageServiceClient>(nullptr, reports_, login);
        ASSERT_TRUE(user.service->initialize());
        ApiEndpoint endpoint;
        endpoint.url = QString::fromUtf8(deployment_.serviceUrl());
        endpoint.host = deployment_.host();
        endpoint.port = deployment_.servicePort();
        endpoint.isHttps = true;
        user.service->setApiEndpointInfo(endpoint);
        user.service->setSmapiAccessToken(user.token);
    }

    // Alice signed in on two devices and Bob on one: the single chat of the
    // two (0 when a step failed).
    qint64 aliceOnTwoDevicesWithBob()
    {
        signIn(alice_, QStringLiteral("alice@example.org"), 0xa11ce);
        signIn(aliceElsewhere_, QStringLiteral("alice@example.org"), 0xa11cf);
        signIn(bob_, QStringLiteral("bob@example.org"), 0xb0b);
        return ::testing::Test::HasFatalFailure() ? 0 : singleChat(alice_, bob_);
    }

    // Alice posts the notice "service-data" in the chat, and it is taken.
    void aliceNotices(qint64 chatId)
    {
        QSignalSpy sent(alice_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
        UploadFileInfo info;
        info.groupId = chatId;
        alice_.service->sendServiceMessage(12, info, "service-data");
        ASSERT_TRUE(sent.wait(10000));
        ASSERT_EQ(sent.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    }

    qint64 singleChat(DeploymentMessagesUser& from, const DeploymentMessagesUser& to)
    {
        const auto connection = from.client->connection();
        std::mutex mutex;
        QList<qint64> chatIds;
        CrossThreadSlots answers;
        answers.connect(connection.get(), &FrontendConnectionInterface::callbackNewSingleChatResult,
                        [&](quint64, quint64 result, qint64 chatId, qint64, const QByteArray&) {
                            std::lock_guard<std::mutex> lock(mutex);
                            chatIds << (result == 0 ? chatId : -1);
                        });
        from.client->onConnection([&] { connection->sendNewSingleChat(connection->nextOpaque(), to.loginHash, 0); });
        const bool answered = deploymentWaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !chatIds.isEmpty();
        });
        std::lock_guard<std::mutex> lock(mutex);
        return answered ? chatIds.first() : -1;
    }

    // The certificates the chat's members hold now, as senders are handed
    // them.
    QList<QByteArray> membersCertificates(qint64 chatId)
    {
        QList<QByteArray> certificates;
        for (const LoopbackDeployment::Member& member : deployment_.chat(chatId)->members) {
            const LoopbackAccountDirectory::Account* account = deployment_.accounts().find(member.loginHash);
            certificates += account->loginCertificates + account->encryptionCertificates;
        }
        return certificates;
    }

    // The file info of a post to the chat with the public header it names,
    // encrypted to its members' certificates.
    UploadFileInfo postTo(qint64 chatId, const QByteArray& headerHash = "HEADERHASH")
    {
        UploadFileInfo info;
        info.groupId = chatId;
        info.certsHash = LoopbackMessageService::certificateListHash(membersCertificates(chatId));
        info.headerHash = headerHash;
        return info;
    }

    LoopbackDeployment deployment_;
    CoreThreadPool pool_;
    QObject receiver_;
    std::shared_ptr<RecordingErrorsReportsApi> reports_ = std::make_shared<RecordingErrorsReportsApi>();
    DeploymentMessagesUser alice_;
    DeploymentMessagesUser bob_;
    DeploymentMessagesUser carol_;
    DeploymentMessagesUser aliceElsewhere_;
};

TEST_F(DeploymentMessagesTest, APostedMessageReachesTheOtherMemberAsTheFrontNotificationAndFetchesTheSameBytes)
{
    signIn(alice_, QStringLiteral("alice@example.org"), 0xa11ce);
    signIn(bob_, QStringLiteral("bob@example.org"), 0xb0b);
    signIn(carol_, QStringLiteral("carol@example.org"), 0xca401);
    const qint64 chatId = singleChat(alice_, bob_);
    ASSERT_GT(chatId, 0);
    EXPECT_EQ(singleChat(bob_, alice_), chatId);

    DeploymentNotices aliceHeard;
    DeploymentNotices bobHeard;
    DeploymentNotices carolHeard;
    listen(alice_, &aliceHeard);
    listen(bob_, &bobHeard);
    listen(carol_, &carolHeard);

    QSignalSpy sent(alice_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    UploadFileInfo info = postTo(chatId);
    const QByteArray cipher = QByteArray("encrypted-hello-").append(QByteArray::number(chatId)).toBase64();
    alice_.service->sendMessage(77, info, {}, cipher, "header-bytes");
    ASSERT_TRUE(sent.wait(10000));
    ASSERT_EQ(sent.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    const qint64 messageId = sent.at(0).at(2).toLongLong();
    const QDateTime created = sent.at(0).at(3).toDateTime();

    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() > 0; }));
    const QPair<qint64, GetChatMessagesRawResult::MessageData> heard = bobHeard.at(0);
    EXPECT_EQ(heard.first, chatId);
    const GetChatMessagesRawResult::MessageData& message = heard.second;
    EXPECT_EQ(message.messageId, messageId);
    EXPECT_EQ(message.senderLoginHash, alice_.loginHash);
    EXPECT_EQ(message.created.toMSecsSinceEpoch(), created.toMSecsSinceEpoch());
    // An encrypted message is announced with the data its receivers decrypt.
    ASSERT_FALSE(deployment_.messageService()->storedMessages().isEmpty());
    EXPECT_EQ(message.serializedMessageData, deployment_.messageService()->storedMessages().last().encryptedData);
    EXPECT_FALSE(message.serializedMessageData.isEmpty());
    EXPECT_TRUE(message.secretChat);
    EXPECT_TRUE(message.files.isEmpty());

    QSignalSpy history(bob_.service.get(), &MessageServiceClientInterface::callbackGetChatMessagesResult);
    ChatMessagesQuery query;
    query.opaque = 5;
    query.chatId = chatId;
    query.count = 10;
    bob_.service->getChatMessages(query);
    ASSERT_TRUE(history.wait(10000));
    ASSERT_EQ(history.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    const GetMessagesResultList messages = history.at(0).at(2).value<GetMessagesResultList>();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0)->messageId, messageId);
    EXPECT_EQ(messages.at(0)->message, cipher);
    // The sender is the login hash's bytes themselves, as the front server's
    // notification names it, so that both reach one stored message.
    EXPECT_EQ(messages.at(0)->senderId, alice_.loginHash);

    // Carol is no member: the service refuses her both the history and a post.
    QSignalSpy refusedHistory(carol_.service.get(), &MessageServiceClientInterface::callbackGetChatMessagesResult);
    query.opaque = 6;
    carol_.service->getChatMessages(query);
    ASSERT_TRUE(refusedHistory.wait(10000));
    EXPECT_NE(refusedHistory.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    QSignalSpy refusedPost(carol_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    carol_.service->sendMessage(78, info, {}, cipher, "header-bytes");
    ASSERT_TRUE(refusedPost.wait(10000));
    EXPECT_NE(refusedPost.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    EXPECT_EQ(deployment_.messageService()->storedMessages().size(), 1);
    // Only Bob heard of it, once.
    EXPECT_EQ(bobHeard.size(), 1);
    EXPECT_EQ(aliceHeard.size(), 0);
    EXPECT_EQ(carolHeard.size(), 0);
}

TEST_F(DeploymentMessagesTest, ABlockUploadedByOneUserAndAnnouncedWithItsMessageDownloadsEqualForTheOther)
{
    signIn(alice_, QStringLiteral("alice@example.org"), 0xa11ce);
    signIn(bob_, QStringLiteral("bob@example.org"), 0xb0b);
    const qint64 chatId = singleChat(alice_, bob_);
    ASSERT_GT(chatId, 0);

    QByteArray content(300 * 1024, '\0');
    QRandomGenerator generator(83);
    for (char& c : content)
        c = char(generator.bounded(256));
    QSignalSpy prepared(alice_.service.get(), &MessageServiceClientInterface::callbackPrepareFileUploadDataResult);
    alice_.service->sendPrepareFileUploadData(9, "content-hash", content.size());
    ASSERT_TRUE(prepared.wait(10000));
    ASSERT_EQ(prepared.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    const PrepareFileUploadData data = prepared.at(0).at(2).value<PrepareFileUploadData>();
    QBuffer body;
    body.setData(content);
    body.open(QIODevice::ReadOnly);
    QSignalSpy uploaded(alice_.service.get(), &MessageServiceClientInterface::callbackSendFileResult);
    alice_.service->beginFileUpload(9, data, borrowedDevice(body));
    ASSERT_TRUE(uploaded.wait(10000));
    ASSERT_EQ(uploaded.at(0).at(1).value<MessageServiceRequestResult>(), Success);

    DeploymentNotices bobHeard;
    listen(bob_, &bobHeard);
    UploadFileInfo info = postTo(chatId, "H");
    UploadFileInfo file;
    file.fileId = data.fileId;
    file.downloadUrl = data.downloadUrl;
    file.fileSize = content.size();
    QSignalSpy sent(alice_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    alice_.service->sendMessage(10, info, {file}, "with-a-file", "header");
    ASSERT_TRUE(sent.wait(10000));
    ASSERT_EQ(sent.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() > 0; }));
    const QList<QPair<QByteArray, qint64>> files = bobHeard.at(0).second.files;
    ASSERT_EQ(files.size(), 1);
    const QPair<QByteArray, qint64> announced = files.first();
    EXPECT_EQ(announced.second, content.size());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("block"));
    QSignalSpy downloaded(bob_.service.get(), &MessageServiceClientInterface::callbackFileDownloadResult);
    bob_.service->downloadFile(1, 0, QString::fromUtf8(announced.first), path);
    ASSERT_TRUE(downloaded.wait(10000));
    ASSERT_EQ(downloaded.at(0).at(2).value<MessageServiceRequestResult>(), Success);
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

TEST_F(DeploymentMessagesTest, AServiceMessageIsAnnouncedWithItsIdAndFetchedByTheOtherMember)
{
    signIn(alice_, QStringLiteral("alice@example.org"), 0xa11ce);
    signIn(bob_, QStringLiteral("bob@example.org"), 0xb0b);
    const qint64 chatId = singleChat(alice_, bob_);
    ASSERT_GT(chatId, 0);
    DeploymentNotices bobHeard;
    listen(bob_, &bobHeard);

    ASSERT_NO_FATAL_FAILURE(aliceNotices(chatId));
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() > 0; }));
    const QList<LoopbackMessageService::StoredServiceMessage> stored =
        deployment_.messageService()->storedServiceMessages();
    ASSERT_EQ(stored.size(), 1);
    const GetChatMessagesRawResult::MessageData notice = bobHeard.at(0).second;
    // The 36-character text form of a time-based id.
    EXPECT_EQ(notice.serviceMessageId, stored[0].idText());
    EXPECT_EQ(notice.serviceMessageId.size(), 36);
    EXPECT_EQ(notice.serviceMessageId.mid(14, 1), "1");
    EXPECT_EQ(notice.senderLoginHash, alice_.loginHash);

    QSignalSpy fetched(bob_.service.get(), &MessageServiceClientInterface::callbackGetServiceMessagesResult);
    ServiceMessagesQuery query;
    query.chatId = chatId;
    bob_.service->requestServiceMessages({query});
    ASSERT_TRUE(fetched.wait(10000));
    ASSERT_EQ(fetched.at(0).at(0).value<MessageServiceRequestResult>(), Success);
    const GetMessagesResultList messages = fetched.at(0).at(1).value<GetMessagesResultList>();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0)->chatId, chatId);
    EXPECT_EQ(messages.at(0)->message, "service-data");
    // A service message's sender comes in the first file URL's place.
    EXPECT_EQ(messages.at(0)->firstFileUrl, alice_.loginHash);
    // From the last one on, nothing is new.
    ServiceMessagesQuery after = query;
    after.lastReadServiceMessageId = QString::fromLatin1(stored[0].idText());
    bob_.service->requestServiceMessages({after});
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_TRUE(fetched.at(1).at(1).value<GetMessagesResultList>().isEmpty());
}

// A post that names one of the sender's messages as the one it edits
// replaces that message's content under its id; the others hear of it by an
// unencrypted edit notice whose text is the message's history record, and
// the history serves the new bytes with the time of the change.
TEST_F(DeploymentMessagesTest, AnEditReplacesTheMessageAndReachesTheOtherMemberAsAnEditNotice)
{
    signIn(alice_, QStringLiteral("alice@example.org"), 0xa11ce);
    signIn(bob_, QStringLiteral("bob@example.org"), 0xb0b);
    const qint64 chatId = singleChat(alice_, bob_);
    ASSERT_GT(chatId, 0);
    DeploymentNotices aliceHeard;
    DeploymentNotices bobHeard;
    listen(alice_, &aliceHeard);
    listen(bob_, &bobHeard);

    QSignalSpy sent(alice_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    UploadFileInfo info = postTo(chatId);
    alice_.service->sendMessage(40, info, {}, "first-text", "header-bytes");
    ASSERT_TRUE(sent.wait(10000));
    const qint64 messageId = sent.at(0).at(2).toLongLong();
    const qint64 created = sent.at(0).at(3).toDateTime().toMSecsSinceEpoch();
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() == 1; }));

    UploadFileInfo edit = info;
    edit.editMessageIdCopy = messageId;
    alice_.service->sendMessage(40, edit, {}, "second-text", QByteArray());
    ASSERT_TRUE(sent.wait(10000));
    ASSERT_EQ(sent.at(1).at(1).value<MessageServiceRequestResult>(), Success);
    EXPECT_EQ(sent.at(1).at(2).toLongLong(), messageId);
    const QList<LoopbackMessageService::StoredMessage> stored = deployment_.messageService()->storedMessages();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].encryptedData, "second-text");
    EXPECT_GT(stored[0].changed, created);
    // Sent with the cached keys, the edit keeps the header the message came
    // with: the next edit and the header's readers still find it.
    EXPECT_EQ(stored[0].headerData, "header-bytes");

    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() == 2; }));
    GetChatMessagesRawResult::MessageData notice;
    {
        std::lock_guard<std::mutex> lock(bobHeard.mutex);
        notice = bobHeard.heard.at(1).second;
    }
    EXPECT_FALSE(notice.serviceMessageId.isEmpty());
    EXPECT_FALSE(notice.secretChat);
    EXPECT_EQ(notice.senderLoginHash, alice_.loginHash);
    // The record: "{", data version 2, messageId, senderMessageId, senderId,
    // created, message, encrypted, no file list (0x1E), changed, "}".
    const auto be = [](qint64 value, int size) {
        QByteArray bytes;
        for (int i = size - 1; i >= 0; --i)
            bytes.append(char((quint64(value) >> (8 * i)) & 0xFF));
        return bytes;
    };
    const auto array = [&](const QByteArray& bytes) { return be(bytes.size(), 4) + bytes; };
    const QByteArray record = "{" + be(2, 4) + be(messageId, 8) + be(40, 8) + array(alice_.loginHash) + be(created, 8)
                              + array("second-text") + QByteArray(1, '\x01') + QByteArray(1, '\x1E')
                              + be(stored[0].changed, 8) + "}";
    // The attribute form: the mask of the type (bit 1), the sender (bit 2)
    // and the text (bit 4), then each as a byte array.
    EXPECT_EQ(notice.serializedMessageData.toHex(),
              (be(0x16, 2) + array("com.zorvek.service.editmessage.v2") + array(alice_.loginHash) + array(record)).toHex());
    // The client reads the record as the message it edits.
    std::shared_ptr<GetMessagesResultData> read;
    ASSERT_TRUE(bob_.service->parseRawChatMessage(chatId, record, read));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->messageId, messageId);
    EXPECT_EQ(read->senderMessageId, 40);
    EXPECT_EQ(read->senderId, alice_.loginHash);
    EXPECT_EQ(read->message, "second-text");
    EXPECT_EQ(read->changed.toMSecsSinceEpoch(), stored[0].changed);

    QSignalSpy history(bob_.service.get(), &MessageServiceClientInterface::callbackGetChatMessagesResult);
    ChatMessagesQuery query;
    query.opaque = 5;
    query.chatId = chatId;
    query.count = 10;
    bob_.service->getChatMessages(query);
    ASSERT_TRUE(history.wait(10000));
    const GetMessagesResultList messages = history.at(0).at(2).value<GetMessagesResultList>();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0)->message, "second-text");
    EXPECT_EQ(messages.at(0)->changed.toMSecsSinceEpoch(), stored[0].changed);

    // Bob cannot edit alice's message: his post is a message of his own.
    UploadFileInfo foreign = edit;
    QSignalSpy bobSent(bob_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    bob_.service->sendMessage(41, foreign, {}, "bobs-text", "header-bytes");
    ASSERT_TRUE(bobSent.wait(10000));
    EXPECT_NE(bobSent.at(0).at(2).toLongLong(), messageId);
    ASSERT_EQ(deployment_.messageService()->storedMessages().size(), 2);
    EXPECT_EQ(deployment_.messageService()->storedMessages().at(0).encryptedData, "second-text");
    // Alice hears of neither her own edit nor of her own message.
    ASSERT_TRUE(deploymentWaitUntil([&] { return aliceHeard.size() == 1; }));
    EXPECT_TRUE(aliceHeard.at(0).second.serviceMessageId.isEmpty());
}

// A post encrypted to certificates the members no longer all hold (one of
// them signed in again on new keys) is refused with the ones they hold now
// and stored nowhere; posted again for those, it is taken and announced.
TEST_F(DeploymentMessagesTest, APostToOutdatedCertificatesIsAnsweredWithTheCurrentOnesAndTakenForThem)
{
    signIn(alice_, QStringLiteral("alice@example.org"), 0xa11ce);
    signIn(bob_, QStringLiteral("bob@example.org"), 0xb0b);
    const qint64 chatId = singleChat(alice_, bob_);
    ASSERT_GT(chatId, 0);
    const UploadFileInfo before = postTo(chatId);
    ASSERT_FALSE(deployment_.certifyDevice(bob_.loginHash, 0xb0b2).certificatePem.isEmpty());
    const QList<QByteArray> current = membersCertificates(chatId);
    ASSERT_EQ(current.size(), 3);
    DeploymentNotices bobHeard;
    listen(bob_, &bobHeard);

    QSignalSpy sent(alice_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    alice_.service->sendMessage(90, before, {}, "for-the-old-keys", "header-bytes");
    ASSERT_TRUE(sent.wait(10000));
    EXPECT_EQ(sent.at(0).at(0).toLongLong(), 90);
    EXPECT_EQ(sent.at(0).at(1).value<MessageServiceRequestResult>(), CertificatesChanged);
    EXPECT_EQ(sent.at(0).at(2).toLongLong(), 0);
    QByteArrayList taken;
    ASSERT_TRUE(alice_.service->takeNewCertificates(90, taken));
    EXPECT_EQ(taken, QByteArrayList(current));
    EXPECT_TRUE(deployment_.messageService()->storedMessages().isEmpty());
    EXPECT_TRUE(reports_->reports.isEmpty());

    const UploadFileInfo after = postTo(chatId);
    EXPECT_NE(after.certsHash, before.certsHash);
    alice_.service->sendMessage(90, after, {}, "for-every-device", "new-header-bytes");
    ASSERT_TRUE(sent.wait(10000));
    EXPECT_EQ(sent.at(1).at(1).value<MessageServiceRequestResult>(), Success);
    ASSERT_EQ(deployment_.messageService()->storedMessages().size(), 1);
    EXPECT_EQ(deployment_.messageService()->storedMessages().at(0).encryptedData, QByteArray("for-every-device"));
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() == 1; }));
    EXPECT_EQ(bobHeard.at(0).second.serializedMessageData, QByteArray("for-every-device"));
}

// A group its members' stored profiles hold from before (as a profile filled
// beside the deployment names it) is theirs on the service as one made
// through the front server: its history is served to a member, a member's
// post reaches the others, and anybody else is refused.
TEST_F(DeploymentMessagesTest, AGroupKnownFromBeforeServesItsMembersAndRefusesOthers)
{
    signIn(alice_, QStringLiteral("alice@example.org"), 0xa11ce);
    signIn(bob_, QStringLiteral("bob@example.org"), 0xb0b);
    signIn(carol_, QStringLiteral("carol@example.org"), 0xca401);
    constexpr qint64 groupId = 700000042;
    LoopbackDeployment::Chat group;
    group.id = groupId;
    group.group = true;
    group.name = "Crew";
    group.members = {LoopbackDeployment::Member{alice_.loginHash, true, {}},
                     LoopbackDeployment::Member{bob_.loginHash, false, {}}};
    ASSERT_TRUE(deployment_.addGroup(group));
    EXPECT_FALSE(deployment_.addGroup(group));
    LoopbackDeployment::Chat single = group;
    single.id = groupId + 1;
    single.group = false;
    EXPECT_FALSE(deployment_.addGroup(single));
    // A chat made later gets an id of its own.
    EXPECT_GT(singleChat(alice_, carol_), groupId);

    ChatMessagesQuery query;
    query.opaque = 5;
    query.chatId = groupId;
    query.count = 10;
    QSignalSpy history(alice_.service.get(), &MessageServiceClientInterface::callbackGetChatMessagesResult);
    alice_.service->getChatMessages(query);
    ASSERT_TRUE(history.wait(10000));
    EXPECT_EQ(history.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    EXPECT_TRUE(history.at(0).at(2).value<GetMessagesResultList>().isEmpty());

    DeploymentNotices bobHeard;
    listen(bob_, &bobHeard);
    QSignalSpy sent(alice_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    alice_.service->sendMessage(91, postTo(groupId), {}, "to-the-crew", "header-bytes");
    ASSERT_TRUE(sent.wait(10000));
    EXPECT_EQ(sent.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() == 1; }));
    EXPECT_EQ(bobHeard.at(0).first, groupId);

    QSignalSpy refused(carol_.service.get(), &MessageServiceClientInterface::callbackGetChatMessagesResult);
    carol_.service->getChatMessages(query);
    ASSERT_TRUE(refused.wait(10000));
    EXPECT_NE(refused.at(0).at(1).value<MessageServiceRequestResult>(), Success);
}

// The hash senders give of the certificates they encrypted to: the XOR of
// each one's 64-bit CityHash 1.1, as the reference values have it.
TEST(LoopbackMessageServiceHashTest, TheCertificateListHashIsTheXorOfTheCityHashesOfItsEntries)
{
    QFile file(QStringLiteral(ZORVEK_SHARED_DIR "/testdata/cityhash-1.1.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Input of length n: byte k is (k*31 + n) mod 256.
    const auto input = [](int n) {
        QByteArray bytes(n, Qt::Uninitialized);
        for (int k = 0; k < n; ++k)
            bytes[k] = char((k * 31 + n) % 256);
        return bytes;
    };
    QHash<int, quint64> reference;
    while (!file.atEnd()) {
        const QList<QByteArray> columns = file.readLine().trimmed().split('\t');
        if (columns.size() >= 2 && !columns.at(0).startsWith('#'))
            reference.insert(columns.at(0).toInt(), columns.at(1).toULongLong(nullptr, 16));
    }
    ASSERT_TRUE(reference.contains(0) && reference.contains(1) && reference.contains(2));
    const struct
    {
        QList<int> lengths;
        quint64 expected;
    } cases[] = {
        {{}, 0},
        {{0}, reference.value(0)},
        {{1, 2}, reference.value(1) ^ reference.value(2)},
        {{2, 2}, 0},
        {{0, 1, 2}, reference.value(0) ^ reference.value(1) ^ reference.value(2)},
    };
    for (const auto& c : cases) {
        QList<QByteArray> certificates;
        for (const int n : c.lengths)
            certificates.append(input(n));
        EXPECT_EQ(LoopbackMessageService::certificateListHash(certificates), c.expected) << c.lengths.size();
    }
}

}  // namespace

// What one device of an account posts reaches the account's other device
// online as it reaches the receiver, and never the device it came from:
// encrypted and in the clear, to a chat and one-to-one in the clear (chat 0,
// addressed by the receivers its attribute form names).
TEST_F(DeploymentMessagesTest, APostReachesTheSendersOtherDeviceOnlineAndNotTheOneItCameFrom)
{
    const qint64 chatId = aliceOnTwoDevicesWithBob();
    ASSERT_GT(chatId, 0);
    EXPECT_NE(alice_.token, aliceElsewhere_.token);
    DeploymentNotices aliceHeard;
    DeploymentNotices elsewhereHeard;
    DeploymentNotices bobHeard;
    listen(alice_, &aliceHeard);
    listen(aliceElsewhere_, &elsewhereHeard);
    listen(bob_, &bobHeard);

    QSignalSpy sent(alice_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    UploadFileInfo info = postTo(chatId);
    alice_.service->sendMessage(77, info, {}, QByteArray("sealed").toBase64(), "header-bytes");
    ASSERT_TRUE(sent.wait(10000));
    alice_.service->sendNonSecretMessage(78, info, "in the clear");
    ASSERT_TRUE(deploymentWaitUntil([&] { return sent.count() == 2; }));
    // The attribute form: the presence mask, then the type (bit 1), the
    // sender (2), the text (4) and the receivers (5).
    const QByteArray form = FrontPeerMessageBytes()
                                .i16((1 << 1) | (1 << 2) | (1 << 4) | (1 << 5))
                                .bytes("com.zorvek.textmessage")
                                .bytes(alice_.loginHash)
                                .bytes("to bob alone")
                                .i32(2)
                                .bytes(bob_.loginHash)
                                .bytes(alice_.loginHash)
                                .data();
    info.groupId = 0;
    alice_.service->sendNonSecretMessage(79, info, form);
    ASSERT_TRUE(deploymentWaitUntil([&] { return sent.count() == 3; }));
    for (const QList<QVariant>& answer : sent)
        ASSERT_EQ(answer.at(1).value<MessageServiceRequestResult>(), Success);

    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() == 3 && elsewhereHeard.size() == 3; }))
        << bobHeard.size() << " " << elsewhereHeard.size();
    std::lock_guard<std::mutex> lock(elsewhereHeard.mutex);
    const QList<qint64> chats{chatId, chatId, 0};
    const QList<bool> secret{true, false, false};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(elsewhereHeard.heard.at(i).first, chats.at(i)) << i;
        EXPECT_EQ(elsewhereHeard.heard.at(i).second.senderLoginHash, alice_.loginHash) << i;
        EXPECT_EQ(elsewhereHeard.heard.at(i).second.secretChat, secret.at(i)) << i;
    }
    EXPECT_EQ(elsewhereHeard.heard.at(2).second.serializedMessageData, form);
    EXPECT_EQ(aliceHeard.size(), 0);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// An edit and a notice made on one device of an account reach its other
// device online as they reach the receiver (that device applies them, as
// made elsewhere), and never the device they came from; an edit made on the
// other device reaches the one that first posted the message.
TEST_F(DeploymentMessagesTest, AnEditAndANoticeReachTheSendersOtherDeviceOnlineAndNotTheOneTheyCameFrom)
{
    const qint64 chatId = aliceOnTwoDevicesWithBob();
    ASSERT_GT(chatId, 0);
    DeploymentNotices aliceHeard;
    DeploymentNotices elsewhereHeard;
    DeploymentNotices bobHeard;
    listen(alice_, &aliceHeard);
    listen(aliceElsewhere_, &elsewhereHeard);
    listen(bob_, &bobHeard);

    QSignalSpy sent(alice_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    UploadFileInfo info = postTo(chatId);
    alice_.service->sendMessage(90, info, {}, "first-text", "header-bytes");
    ASSERT_TRUE(sent.wait(10000));
    const qint64 messageId = sent.at(0).at(2).toLongLong();
    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() == 1 && elsewhereHeard.size() == 1; }));

    UploadFileInfo edit = info;
    edit.editMessageIdCopy = messageId;
    alice_.service->sendMessage(90, edit, {}, "second-text", QByteArray());
    ASSERT_TRUE(deploymentWaitUntil([&] { return sent.count() == 2; }));
    UploadFileInfo notice;
    notice.groupId = chatId;
    alice_.service->sendServiceMessage(91, notice, "service-data");
    ASSERT_TRUE(deploymentWaitUntil([&] { return sent.count() == 3; }));
    for (const QList<QVariant>& answer : sent)
        ASSERT_EQ(answer.at(1).value<MessageServiceRequestResult>(), Success);

    ASSERT_TRUE(deploymentWaitUntil([&] { return bobHeard.size() == 3 && elsewhereHeard.size() == 3; }))
        << bobHeard.size() << " " << elsewhereHeard.size();
    {
        std::lock_guard<std::mutex> lock(elsewhereHeard.mutex);
        const GetChatMessagesRawResult::MessageData editNotice = elsewhereHeard.heard.at(1).second;
        EXPECT_FALSE(editNotice.serviceMessageId.isEmpty());
        EXPECT_EQ(editNotice.senderLoginHash, alice_.loginHash);
        EXPECT_TRUE(editNotice.serializedMessageData.contains("com.zorvek.service.editmessage.v2"));
        EXPECT_TRUE(editNotice.serializedMessageData.contains("second-text"));
        EXPECT_EQ(elsewhereHeard.heard.at(2).second.serializedMessageData, "service-data");
    }
    EXPECT_EQ(aliceHeard.size(), 0);

    // Edited again on the other device: the first one hears of it, that
    // one does not.
    QSignalSpy sentElsewhere(aliceElsewhere_.service.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    aliceElsewhere_.service->sendMessage(90, edit, {}, "third-text", QByteArray());
    ASSERT_TRUE(sentElsewhere.wait(10000));
    ASSERT_EQ(sentElsewhere.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    EXPECT_EQ(sentElsewhere.at(0).at(2).toLongLong(), messageId);
    ASSERT_TRUE(deploymentWaitUntil([&] { return aliceHeard.size() == 1 && bobHeard.size() == 4; }))
        << aliceHeard.size() << " " << bobHeard.size();
    EXPECT_TRUE(aliceHeard.at(0).second.serializedMessageData.contains("third-text"));
    EXPECT_EQ(elsewhereHeard.size(), 3);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}

// A notice posted in a chat on one device while the account's other device
// is off reaches that device once, when it is back: the chat is listed
// among those with service messages unread there, and the notice is not
// also pushed at the sign-in.
TEST_F(DeploymentMessagesTest, AChatsNoticePostedWhileTheAccountsOtherDeviceIsOffIsListedThereOnceAndNotPushed)
{
    const qint64 chatId = aliceOnTwoDevicesWithBob();
    ASSERT_GT(chatId, 0);
    aliceElsewhere_.service->deInitialize();
    aliceElsewhere_.service.reset();
    aliceElsewhere_.client.reset();
    ASSERT_TRUE(deploymentWaitUntil([&] { return deployment_.onlineSessions(alice_.loginHash).size() == 1; }));

    ASSERT_NO_FATAL_FAILURE(aliceNotices(chatId));

    DeploymentNotices heard;
    std::mutex mutex;
    QList<qint64> listed{-1};
    CrossThreadSlots answers;
    signIn(aliceElsewhere_, QStringLiteral("alice@example.org"), 0xa11cf, [&](FrontendConnection& connection) {
        heard.listen(&connection);
        answers.connect(&connection, &FrontendConnectionInterface::callbackGetChatsWithUnreadServiceMessageForDeviceResult,
                        [&](quint64, quint64, const QList<qint64>& chatIds) {
                            std::lock_guard<std::mutex> lock(mutex);
                            listed = chatIds;
                        });
    });
    ASSERT_TRUE(deploymentWaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return listed != QList<qint64>{-1};
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(listed, QList<qint64>{chatId});
    }
    // A request answered after everything the sign-in pushes.
    EXPECT_EQ(singleChat(aliceElsewhere_, bob_), chatId);
    EXPECT_EQ(heard.size(), 0);
    EXPECT_TRUE(deployment_.refusals().isEmpty()) << deployment_.refusals().join("\n").toStdString();
}
