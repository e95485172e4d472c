#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/messagestatusv2.h"
#include "core/controllers/state.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/http/messageserviceclient.h"
#include "core/storages/cachedrequesttags.h"
#include "core/utils/certificateutils.h"
#include "core/utils/cityhash.h"
#include "client-core/core/api/messages/messageapitestcomponents.h"
#include "client-core/core/api/messages/messageapitestrecords.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"
#include "support/loopbacktrust.h"
#include "support/testcertificates.h"
#include "support/refusedcommits.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

constexpr qint64 kSendingChatId = 9;
constexpr quint64 kSendingTransportFailure = 0x4000001000000007ull;

// A device certificate of the loopback authority for the login hash, with its key.
struct SendingIdentity
{
    QByteArray certificate;
    QByteArray privateKey;
    QByteArray subjectKeyId;
    quint64 serial = 0;
};

SendingIdentity sendingIssue(const QByteArray& loginHash, quint64 serial)
{
    SendingIdentity identity;
    QByteArray request;
    CertificateUtils::generateEcCsr(serial, QStringLiteral("device"), identity.privateKey, request);
    identity.certificate = LoopbackMessageService::trustedAuthority().issueFromRequest(
        request, serial, QString::fromLatin1(loginHash.toHex()));
    const CertificateUtils::X509Ptr parsed = CertificateUtils::x509FromPem(identity.certificate);
    identity.subjectKeyId = parsed ? CertificateUtils::subjectKeyId(parsed.get()) : QByteArray();
    identity.serial = serial;
    return identity;
}

QByteArray sendingLoginHash(const char* login)
{
    return QCryptographicHash::hash(QByteArray(login), QCryptographicHash::Sha256);
}

QByteArray sendingReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens the retry timer's end so that tests need not wait for it.
class SendingTestApi : public MessageSendReceiveHttpApi
{
public:
    using MessageSendReceiveHttpApi::MessageSendReceiveHttpApi;
    using MessageSendReceiveHttpApi::resumePausedTransfers;
    using MessageSendReceiveHttpApi::retryTimer;
};

class MessageApiSendingTest : public ::testing::Test, protected MessageApiTestComponents
{
protected:
    static void SetUpTestSuite() { trustLoopbackMessageService(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        container_ = makeTestContainer(dir_);
        ASSERT_TRUE(container_);
        requests_ = requestsDatabase_.open();
        ASSERT_TRUE(requests_);
        ASSERT_TRUE(front_->initialize());

        alice_ = sendingIssue(sendingLoginHash("alice"), 11);
        aliceSecond_ = sendingIssue(sendingLoginHash("alice"), 12);
        bob_ = sendingIssue(sendingLoginHash("bob"), 21);
        bobSecond_ = sendingIssue(sendingLoginHash("bob"), 22);
        mallory_ = sendingIssue(sendingLoginHash("mallory"), 31);
        ASSERT_FALSE(alice_.certificate.isEmpty());
        account_->setLoginCertificate(alice_.certificate);
    }

    void TearDown() override
    {
        for (auto* api : {api_.get(), receiverApi_.get()}) {
            if (api && api->isInitialized())
                api->deInitialize();
        }
        api_.reset();
        receiverApi_.reset();
        for (auto& client : {realClient_, receiverClient_}) {
            if (client)
                client->deInitialize();
        }
        requests_.reset();
        requestsDatabase_.close();
        receiverRequests_.reset();
        receiverDatabase_.close();
    }

    // A ready, online API with the own certificates given.
    void start(std::shared_ptr<MessageServiceClientInterface> client, const QByteArrayList& ownCertificates,
               std::shared_ptr<QThread> cryptoThread = nullptr)
    {
        api_ = std::make_unique<SendingTestApi>(nullptr, cryptoThread, nullptr, platform_, account_, front_, requests_,
                                                certificates_, container_, nullptr, dispatcher_, client,
                                                QHash<QByteArray, QByteArray>(), reports_);
        ASSERT_TRUE(api_->initialize());
        emit front_->callbackOwnEncryptionCertsV4Result(1, 0, ownCertificates, false);
        emit client->callbackReady();
        dispatcher_->setOnlineState(true);
        ASSERT_TRUE(api_->isReady());
    }
    void startWithFake() { start(client_, {aliceSecond_.certificate}); }
    std::shared_ptr<MessageServiceClient> peerClient(const QString& name)
    {
        auto client = std::make_shared<MessageServiceClient>(nullptr, reports_, name);
        EXPECT_TRUE(client->initialize());
        client->setApiEndpointInfo(loopbackMessageServiceEndpoint(service_));
        client->setSmapiAccessToken("token");
        return client;
    }
    void startWithPeer()
    {
        ASSERT_TRUE(service_.start());
        realClient_ = peerClient(QStringLiteral("sender"));
        start(realClient_, {aliceSecond_.certificate});
    }

    // Bob's side: his own API over the same service, holding the key of
    // the given certificate only.
    void startReceiver(const SendingIdentity& device)
    {
        receiverRequests_ = receiverDatabase_.open();
        ASSERT_TRUE(receiverRequests_);
        _KeyPair pair;
        pair.privateKey = device.privateKey;
        pair.certificate = device.certificate;
        pair.subjectKeyId = device.subjectKeyId;
        receiverAccount_->setLoginKeyPairs({pair});
        receiverClient_ = peerClient(QStringLiteral("receiver"));
        receiverApi_ = std::make_unique<SendingTestApi>(nullptr, nullptr, nullptr, receiverPlatform_,
                                                        receiverAccount_, receiverFront_, receiverRequests_,
                                                        receiverCertificates_, container_, nullptr, dispatcher_,
                                                        receiverClient_, QHash<QByteArray, QByteArray>(), reports_);
        ASSERT_TRUE(receiverFront_->initialize());
        ASSERT_TRUE(receiverApi_->initialize());
    }

    MessageMetaInfo meta(qint64 senderMessageId, const QByteArray& type = "com.zorvek.textmessage",
                         const QByteArray& text = "hello bob") const
    {
        MessageMetaInfo info;
        info.senderMessageId = senderMessageId;
        info.mimeType = type;
        info.text = text;
        info.chatId = kSendingChatId;
        info.groupId = kSendingChatId;
        return info;
    }
    MessageDestinationInfo toBob() const
    {
        MessageDestinationInfo destination;
        destination.senderHash = sendingLoginHash("alice");
        destination.receivers = {sendingLoginHash("bob")};
        return destination;
    }
    MessageDestinationInfo toSelf() const
    {
        MessageDestinationInfo destination;
        destination.senderHash = sendingLoginHash("alice");
        destination.receivers = {sendingLoginHash("alice")};
        return destination;
    }
    // A source file in the container.
    QString containerFile(const QString& name, const QByteArray& content)
    {
        const QString path = QStringLiteral("/sources/") + name;
        container_->createDirectory(QStringLiteral("/sources"));
        std::unique_ptr<FileGeneratedInterface> file = container_->openFile(path);
        EXPECT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
        EXPECT_EQ(file->write(content), FileOpStatus::Ok);
        file->close();
        return path;
    }
    // An image's two parts, 5000 bytes in all.
    QStringList twoImageParts()
    {
        return {containerFile(QStringLiteral("a.jpg"), QByteArray(3000, 'a')),
                containerFile(QStringLiteral("b.jpg"), QByteArray(2000, 'b'))};
    }
    int ownCertificateRequests()
    {
        int count = 0;
        for (const RecordingFrontendConnection::Call& call : front_->calls())
            count += call.name == QLatin1String("sendGetOwnEncryptionCerts") ? 1 : 0;
        return count;
    }
    QList<RecordingFrontendConnection::Call> certificateRequests()
    {
        settle();
        QList<RecordingFrontendConnection::Call> requests;
        for (const RecordingFrontendConnection::Call& call : front_->calls()) {
            if (call.name == QLatin1String("sendGetEncryptionCertsV4"))
                requests.append(call);
        }
        return requests;
    }
    // A text that is only a link, posted and answered; its preview's edit is
    // then being posted.
    void postLinkUntilItsPreviewsEditIsPosted(qint64 id, qint64 serverId)
    {
        MessageMetaInfo text = meta(id, "com.zorvek.textmessage", "https://example.org");
        text.previewUrl = "https://example.org";
        api_->requestSendTextMessage(text, toSelf(), false);
        settle();
        const quint64 previewOpaque =
            front_->lastCall(QStringLiteral("sendGetPreviewForUrl")).arguments.value(0).toULongLong();
        emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
        emit front_->callbackGetPreviewForUrlResult(previewOpaque, 0, "preview");
        settle();
    }
    int storedUploadRows() { return requests_->getRequestsByTag(CachedPendingUpload).size(); }
    QList<FakeMessageServiceClient::Post> postsOf(qint64 senderMessageId) { return client_->postsOf(senderMessageId); }
    // A prepare's answer: the block's address for its upload and its download.
    static PrepareFileUploadData preparedAt(const QByteArray& block)
    {
        PrepareFileUploadData data;
        data.uploadUrl = "https://127.0.0.1:1/blocks/" + block;
        data.downloadUrl = data.uploadUrl;
        data.fileId = "/blocks/" + block;
        return data;
    }
    // The client's calls of that name for the message.
    int callsOf(const char* name, qint64 senderMessageId)
    {
        int count = 0;
        for (const FakeMessageServiceClient::Call& call : client_->calls(QString::fromLatin1(name)))
            count += call.arguments.value(0).toLongLong() == senderMessageId ? 1 : 0;
        return count;
    }
    QString messageDirectory(qint64 senderMessageId) const
    {
        return api_->uploadsDirectory() + QLatin1Char('/') + QString::number(senderMessageId);
    }
    // Lets queued answers of the encryptor arrive.
    static void settle() { QCoreApplication::processEvents(); }
    void answerBob(quint64 opaque, quint64 result, const QByteArrayList& certificates)
    {
        emit front_->callbackEncryptionCertsV4Result(opaque, result, certificates, 0);
        settle();
    }
    QList<int> errorCodes(const QSignalSpy& errors) const
    {
        QList<int> codes;
        for (const QList<QVariant>& error : errors)
            codes << int(error.at(2).value<MessageSendReceiverApiInterface::Result>());
        return codes;
    }
    // A crypto thread of the test's own that it can hold: what the encryptor
    // is asked meanwhile waits there behind the hold. The API ends first, then
    // the thread.
    class HeldCrypto
    {
    public:
        explicit HeldCrypto(std::unique_ptr<SendingTestApi>& api) : api_(api)
        {
            thread_->start();
            onThread_.moveToThread(thread_.get());
        }
        ~HeldCrypto()
        {
            release();
            if (api_ && api_->isInitialized())
                api_->deInitialize();
            api_.reset();
            thread_->quit();
            thread_->wait();
        }
        const std::shared_ptr<QThread>& thread() const { return thread_; }
        void hold()
        {
            behind([this] { held_.acquire(); });
        }
        void release() { held_.release(); }
        // Runs on the thread behind what waits there already.
        void behind(std::function<void()> step)
        {
            QMetaObject::invokeMethod(&onThread_, std::move(step), Qt::QueuedConnection);
        }
        // Everything asked of the encryptor so far has run.
        bool drained()
        {
            const auto done = std::make_shared<std::atomic_bool>(false);
            behind([done] { *done = true; });
            return QTest::qWaitFor([&] { return done->load(); }, 10000);
        }

    private:
        std::unique_ptr<SendingTestApi>& api_;
        std::shared_ptr<QThread> thread_ = std::make_shared<QThread>();
        QObject onThread_;
        QSemaphore held_;
    };
    // Sends the file to oneself up to its body's transfer, its prepare the
    // message's n-th.
    void sendFileUpToItsBody(qint64 file, const QString& source, int prepare = 1)
    {
        api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), source, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", file) == prepare; }, 5000));
        emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt(QByteArray::number(prepare)));
        ASSERT_EQ(callsOf("beginFileUpload", file), prepare);
    }
    // The file's body is answered, then the post that follows it.
    void postFileFromItsBody(qint64 file)
    {
        emit client_->callbackSendFileResult(file, Success);
        settle();
        ASSERT_EQ(postsOf(file).size(), 1);
        emit client_->callbackSendMessageResult(file, Success, 2 * file, QDateTime());
        settle();
    }
    // Runs the paused transfers again instead of waiting for the timer.
    void resume()
    {
        ASSERT_TRUE(api_->retryTimer()->isActive());
        api_->resumePausedTransfers();
        settle();
    }

    QTemporaryDir dir_;
    CachedRequestsTestDatabase requestsDatabase_{QStringLiteral("messageApiSending")};
    std::shared_ptr<LocalCachedRequestsStorage> requests_;
    std::shared_ptr<CryptoContainer> container_;
    LoopbackMessageService service_;
    std::shared_ptr<MessageServiceClient> realClient_;
    std::unique_ptr<SendingTestApi> api_;
    SendingIdentity alice_, aliceSecond_, bob_, bobSecond_, mallory_;

    CachedRequestsTestDatabase receiverDatabase_{QStringLiteral("messageApiSendingReceiver")};
    std::shared_ptr<LocalCachedRequestsStorage> receiverRequests_;
    std::shared_ptr<TestPlatform> receiverPlatform_ = std::make_shared<TestPlatform>();
    std::shared_ptr<FakeAccountModel> receiverAccount_ = std::make_shared<FakeAccountModel>();
    std::shared_ptr<RecordingFrontendConnection> receiverFront_ = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<FakeCachedCertificatesStorage> receiverCertificates_ =
        std::make_shared<FakeCachedCertificatesStorage>();
    std::shared_ptr<MessageServiceClient> receiverClient_;
    std::unique_ptr<SendingTestApi> receiverApi_;
};

TEST_F(MessageApiSendingTest, ATextToAContactIsPostedWithItsHeaderAndTheReceiverDecryptsIt)
{
    startWithPeer();
    QStringList order;
    QObject::connect(api_.get(), &MessageSendReceiverApiInterface::callbackServerMessageIdRecieved, api_.get(),
            [&order](qulonglong, qulonglong serverId) { order << QStringLiteral("id %1").arg(serverId); });
    QObject::connect(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete, api_.get(),
            [&order](qulonglong id, QDateTime) { order << QStringLiteral("complete %1").arg(id); });
    LogCapture refusals("c.mesgs.ap", QtWarningMsg);

    api_->requestSendTextMessage(meta(1001), toBob(), false);
    EXPECT_TRUE(dispatcher_->currentState()->isSendingMessagesState());
    const QList<RecordingFrontendConnection::Call> asked = certificateRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().arguments.at(0).toULongLong(), 1001u);
    EXPECT_EQ(asked.first().arguments.at(1).toByteArray(), sendingLoginHash("bob"));

    // A certificate of another login and an unreadable one are refused.
    answerBob(1001, 0, {bob_.certificate, mallory_.certificate, "garbage", bobSecond_.certificate});
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 10000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("id 1"), QStringLiteral("complete 1001")}));
    EXPECT_TRUE(refusals.lines().join('\n').contains(QStringLiteral("serial: 31")));
    EXPECT_EQ(service_.requestCount("/encrypted_chat_message_v2"), 1);
    ASSERT_EQ(service_.storedMessages().size(), 1);
    const LoopbackMessageService::StoredMessage first = service_.storedMessages().first();
    EXPECT_EQ(first.chatId, kSendingChatId);
    ASSERT_GE(first.headerData.size(), 2);
    // Wrapped for both of Bob's devices and Alice's two.
    const int entries = ((quint8(first.headerData.at(0)) << 8) | quint8(first.headerData.at(1))) & 0x7fff;
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(QCryptographicHash::hash(first.headerData, QCryptographicHash::Sha256), first.headerHash);
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(QDir(messageDirectory(1001)).exists());

    // Within the day the chat's keys are reused: no request, no header.
    api_->requestSendTextMessage(meta(1002, "com.zorvek.textmessage", "and again"), toBob(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, 10000));
    EXPECT_EQ(certificateRequests().size(), 1);
    ASSERT_EQ(service_.storedMessages().size(), 2);
    const LoopbackMessageService::StoredMessage second = service_.storedMessages().at(1);
    EXPECT_TRUE(second.headerData.isEmpty());
    EXPECT_FALSE(dispatcher_->currentState()->isSendingMessagesState());

    // Bob's second device reads both: the header of the first serves the second.
    startReceiver(bobSecond_);
    QSignalSpy received(receiverApi_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    const qint64 sentMs = 1700000000000;
    emit receiverFront_->callbackChatMessageNotification(
        kSendingChatId, messageApiSecretNotification(first.messageId, first.encryptedData, sentMs, sendingLoginHash("alice")));
    emit receiverFront_->callbackChatMessageNotification(
        kSendingChatId, messageApiSecretNotification(second.messageId, second.encryptedData, sentMs + 1, sendingLoginHash("alice")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 10000));
    EXPECT_EQ(received.at(0).at(1).value<DownloadedMessage>().attributes.text, QByteArray("hello bob"));
    EXPECT_EQ(received.at(1).at(1).value<DownloadedMessage>().attributes.text, QByteArray("and again"));
}

TEST_F(MessageApiSendingTest, UploadsToOneReceiverShareOneRequestAndItsFailure)
{
    struct Case
    {
        quint64 result;
        QByteArrayList certificates;
        int code;
    };
    const QList<Case> cases = {
        {kSendingTransportFailure, {}, 2},
        {0x4000002000000001ull, {}, 3},
        {0, {}, 3},
        {0, {"not a certificate"}, 3},
    };
    startWithFake();
    qint64 id = 2000;
    for (const Case& c : cases) {
        front_->clearCalls();
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        const qint64 text = ++id;
        const qint64 file = ++id;
        api_->requestSendTextMessage(meta(text), toBob(), false);
        api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toBob(), "/sources/none", false);
        const QList<RecordingFrontendConnection::Call> asked = certificateRequests();
        ASSERT_EQ(asked.size(), 1) << c.code;
        answerBob(asked.first().arguments.at(0).toULongLong(), c.result, c.certificates);
        ASSERT_EQ(errors.count(), 2) << c.code;
        EXPECT_EQ(errorCodes(errors), (QList<int>{c.code, c.code}));
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_EQ(storedUploadRows(), 0);
    }
    EXPECT_TRUE(client_->posts().isEmpty());
}

TEST_F(MessageApiSendingTest, ThreeImagesArePreparedUploadedAndPostedOnce)
{
    startWithPeer();
    const QByteArrayList contents = {QByteArray(70000, 'a'), QByteArray(1000, 'b'), QByteArray(5000, 'c')};
    QStringList paths;
    for (int i = 0; i < contents.size(); ++i)
        paths << containerFile(QStringLiteral("image%1.jpg").arg(i), contents.at(i));
    QSignalSpy progress(api_.get(), &MessageSendReceiverApiInterface::callbackUploaderProgressChanged);
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);

    api_->requestSendImageMessage(meta(3001, "com.zorvek.imagemessage"), toBob(), paths, QStringLiteral("pics"),
                                  76000 + 3 * 64);
    EXPECT_TRUE(dispatcher_->currentState()->isSendingFilesState());
    // The three parts wait on one request.
    ASSERT_EQ(certificateRequests().size(), 1);
    answerBob(3001, 0, {bob_.certificate});
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 1; }, 20000));

    QList<QJsonObject> prepares;
    QList<QByteArray> bodies;
    for (const LoopbackMessageService::Request& request : service_.requests()) {
        if (request.path == "/prepare_file_upload")
            prepares << QJsonDocument::fromJson(QString::fromLatin1(request.body).toUtf8()).object();
        else if (request.method == "PUT")
            bodies << request.body;
    }
    ASSERT_EQ(prepares.size(), 3);
    ASSERT_EQ(bodies.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject& prepare = prepares.at(i);
        EXPECT_EQ(qint64(prepare.value(QLatin1String("size")).toDouble()), bodies.at(i).size());
        const QByteArray hash = prepare.value(QLatin1String("hash")).toString().toLatin1();
        EXPECT_EQ(hash, QCryptographicHash::hash(bodies.at(i), QCryptographicHash::Sha256)) << i;
        EXPECT_GT(bodies.at(i).size(), contents.at(i).size());
    }
    EXPECT_EQ(service_.requestCount("/encrypted_chat_message_v2"), 1);
    ASSERT_EQ(service_.storedMessages().size(), 1);
    EXPECT_EQ(service_.storedMessages().first().files.size(), 3);
    ASSERT_GE(progress.count(), 1);
    int last = 0;
    for (const QList<QVariant>& step : progress) {
        const int percent = step.at(1).toInt();
        EXPECT_LE(percent, 100);
        EXPECT_GE(percent, last);
        last = percent;
    }
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(QDir(messageDirectory(3001)).exists());
    EXPECT_FALSE(dispatcher_->currentState()->isSendingFilesState());
}

TEST_F(MessageApiSendingTest, FileBodyClosesRetriesAndFailedPreparesEndTheUpload)
{
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy progress(api_.get(), &MessageSendReceiverApiInterface::callbackUploaderProgressChanged);

    api_->requestSendFileMessage(meta(4001, "com.zorvek.filemessage"), toSelf(), source, false);
    settle();
    PrepareFileUploadData prepared;
    prepared.uploadUrl = "https://127.0.0.1:1/blocks/1";
    prepared.downloadUrl = prepared.uploadUrl;
    prepared.fileId = "/blocks/1";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_EQ(client_->calls("sendPrepareFileUploadData").size(), attempt);
        emit client_->callbackPrepareFileUploadDataResult(4001, Success, prepared);
        ASSERT_EQ(client_->calls("beginFileUpload").size(), attempt);
        const QByteArray body = client_->calls("beginFileUpload").last().arguments.at(2).toByteArray();
        EXPECT_EQ(body, sendingReadFile(messageDirectory(4001) + "/0/2"));
        if (attempt == 1) {
            emit client_->callbackUploadProgress(4001, body.size() / 2, body.size());
            emit client_->callbackUploadProgress(4001, body.size() * 2, body.size());
            ASSERT_EQ(progress.count(), 1);
            EXPECT_EQ(progress.first().at(1).toInt(), 50);
        }
        emit client_->callbackSendFileResult(4001, ConnectionClosed);
    }
    EXPECT_EQ(errorCodes(errors), QList<int>{2});
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(QDir(messageDirectory(4001)).exists());

    api_->requestSendFileMessage(meta(4002, "com.zorvek.filemessage"), toSelf(), source, false);
    settle();
    for (int attempt = 1; attempt <= 5; ++attempt) {
        emit client_->callbackPrepareFileUploadDataResult(4002, Failed, PrepareFileUploadData());
        if (attempt < 5)
            resume();
    }
    EXPECT_EQ(client_->calls("sendPrepareFileUploadData").size(), 3 + 5);
    EXPECT_EQ(errorCodes(errors), (QList<int>{2, 4}));
    EXPECT_EQ(storedUploadRows(), 0);
}

TEST_F(MessageApiSendingTest, ACertificateMismatchIsRepairedOnceThenReported)
{
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(2000, 'e'));
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    api_->requestSendFileMessage(meta(5001, "com.zorvek.filemessage"), toBob(), source, false);
    answerBob(5001, 0, {bob_.certificate});
    PrepareFileUploadData prepared;
    prepared.downloadUrl = "https://127.0.0.1:1/blocks/7";
    prepared.fileId = "/blocks/7";
    emit client_->callbackPrepareFileUploadDataResult(5001, Success, prepared);
    emit client_->callbackSendFileResult(5001, Success);
    ASSERT_EQ(client_->posts().size(), 1);
    const FakeMessageServiceClient::Post first = client_->posts().first();
    EXPECT_FALSE(first.header.isEmpty());
    EXPECT_EQ(first.info.certsHash, cityHash64(bob_.certificate.constData(), size_t(bob_.certificate.size())));
    ASSERT_EQ(first.files.size(), 1);
    EXPECT_EQ(first.files.first().downloadUrl, prepared.downloadUrl);
    const QString body = messageDirectory(5001) + "/0/2";
    const QByteArray bodyBefore = sendingReadFile(body);

    client_->setNewCertificates(5001, {bob_.certificate, bobSecond_.certificate});
    emit client_->callbackSendMessageResult(5001, CertificatesChanged, 0, QDateTime());
    settle();
    ASSERT_EQ(client_->posts().size(), 2);
    const FakeMessageServiceClient::Post repaired = client_->posts().at(1);
    EXPECT_NE(repaired.header, first.header);
    EXPECT_NE(repaired.info.headerHash, first.info.headerHash);
    EXPECT_EQ(repaired.info.headerHash, QCryptographicHash::hash(repaired.header, QCryptographicHash::Sha256));
    EXPECT_EQ(sendingReadFile(body), bodyBefore);
    EXPECT_EQ(client_->calls("sendPrepareFileUploadData").size(), 1);
    EXPECT_TRUE(errors.isEmpty());

    client_->setNewCertificates(5001, {bobSecond_.certificate});
    emit client_->callbackSendMessageResult(5001, CertificatesChanged, 0, QDateTime());
    EXPECT_EQ(errorCodes(errors), QList<int>{4});
    const QList<RecordingErrorsReportsApi::Report> sent = reports_->reports;
    ASSERT_EQ(sent.size(), 1);
    const auto hash = [](const QByteArray& pem) { return QString::number(cityHash64(pem.constData(), size_t(pem.size()))); };
    // The cached own set: the device the front end listed, then the account's.
    const QString own = hash(aliceSecond_.certificate) + "; " + hash(alice_.certificate) + "; ";
    EXPECT_EQ(sent.first().errorText,
              QStringLiteral("Repeated certificate mismatch. Server bug. Further sending attempts do not make sense. "
                             "Certs hashes. Own: ")
                  + own + "Session: " + hash(alice_.certificate) + "; Upload: " + hash(bob_.certificate) + "; "
                  + hash(bobSecond_.certificate) + "; New: " + hash(bobSecond_.certificate) + "; ");
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(QDir(messageDirectory(5001)).exists());
}

// An image's post answered with changed certificates during a retry pause is
// repaired on the part that posted it, and posted again once: not also from
// that part taken up again at the resume, with the keys the service refused.
TEST_F(MessageApiSendingTest, AnImagePostWithChangedCertificatesDuringAPauseIsPostedAgainOnce)
{
    startWithFake();
    const qint64 image = 9701;
    const qint64 text = 9702;
    const QStringList paths = twoImageParts();
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    api_->requestSendImageMessage(meta(image, "com.zorvek.imagemessage"), toBob(), paths, QStringLiteral("pics"),
                                  5000);
    answerBob(image, 0, {bob_.certificate});
    for (const QByteArray& block : {QByteArray("a"), QByteArray("b")}) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return client_->calls("sendPrepareFileUploadData").size() == (block == "a" ? 1 : 2); }, 5000));
        emit client_->callbackPrepareFileUploadDataResult(image, Success, preparedAt(block));
        emit client_->callbackSendFileResult(image, Success);
    }
    settle();
    ASSERT_EQ(postsOf(image).size(), 1);
    const QByteArray refusedHeader = postsOf(image).first().header;

    api_->requestSendTextMessage(meta(text), toSelf(), false);
    settle();
    ASSERT_EQ(postsOf(text).size(), 1);
    emit client_->callbackSendMessageResult(text, NetworkProblem, 0, QDateTime());
    client_->setNewCertificates(image, {bob_.certificate, bobSecond_.certificate});
    emit client_->callbackSendMessageResult(image, CertificatesChanged, 0, QDateTime());
    ASSERT_NO_FATAL_FAILURE(resume());
    settle();

    const QList<FakeMessageServiceClient::Post> posted = postsOf(image);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_NE(posted.last().header, refusedHeader);
    EXPECT_EQ(posted.last().files.size(), 2);
    ASSERT_EQ(postsOf(text).size(), 2);
    emit client_->callbackSendMessageResult(text, Success, 99702, QDateTime());
    emit client_->callbackSendMessageResult(image, Success, 99701, QDateTime());
    settle();
    EXPECT_EQ(postsOf(image).size(), 2);
    EXPECT_EQ(complete.count(), 2);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(api_->filesQueue()->hasUploads());
}

// Texts queued behind a post in flight are encrypted and stored with the
// chat's cached keys while they wait: each is posted as soon as the post
// before it has its answer, and never earlier. That answer's writes wait in
// its commit for the answer of the post that left with it, and the last
// answer, with nothing posted after it, is committed at once.
TEST_F(MessageApiSendingTest, AWaitingTextIsPostedWithThePreviousAnswerNotAfterItsCommit)
{
    startWithFake();
    // Only the count closes a group here: a test thread stalled by a loaded
    // machine past the hold's 50 ms would commit early.
    api_->setPostingHeldAnswerMs(60000);
    api_->requestSendTextMessage(meta(7001, "com.zorvek.textmessage", "one"), toBob(), false);
    answerBob(7001, 0, {bob_.certificate});
    ASSERT_EQ(client_->posts().size(), 1);
    const QList<qint64> waiting = {7002, 7003, 7004, 7005, 7006, 7007};
    for (qint64 id : waiting)
        api_->requestSendTextMessage(meta(id, "com.zorvek.textmessage", "more"), toBob(), false);
    settle();
    EXPECT_EQ(client_->posts().size(), 1);

    // The posts made by the time each answer's writes are committed.
    QList<int> postedAtCommit;
    QObject::connect(api_.get(), &MessageSendReceiverApiInterface::callbackServerMessageIdRecieved, api_.get(),
                     [this, &postedAtCommit](qulonglong, qulonglong) {
                         requests_->afterCommit(
                             [this, &postedAtCommit] { postedAtCommit << client_->posts().size(); });
                     });
    // The first answer stores the chat's keys: the second text was waiting
    // for them and follows the commit, the others are encrypted meanwhile.
    for (qint64 id : QList<qint64>{7001} + waiting) {
        const int before = client_->posts().size();
        EXPECT_EQ(client_->posts().last().senderMessageId, id);
        emit client_->callbackSendMessageResult(id, Success, id - 7000, QDateTime());
        settle();
        EXPECT_EQ(client_->posts().size(), id == 7007 ? before : before + 1) << id;
    }
    // The answers from the second on share commits four at a time: the
    // commit of the second to fifth came after the sixth post, which left
    // with the fifth answer. The last answer, with nothing posted after it,
    // is committed at once with the sixth.
    EXPECT_EQ(postedAtCommit, (QList<int>{1, 6, 6, 6, 6, 7, 7}));
    QList<qint64> order;
    for (const FakeMessageServiceClient::Post& post : client_->posts()) {
        order << post.senderMessageId;
        // One key for all: only the first carries the header.
        EXPECT_EQ(post.header.isEmpty(), post.senderMessageId != 7001) << post.senderMessageId;
        EXPECT_EQ(post.info.certsHash, cityHash64(bob_.certificate.constData(), size_t(bob_.certificate.size())));
        EXPECT_FALSE(post.data.isEmpty());
    }
    EXPECT_EQ(order, QList<qint64>{7001} + waiting);
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(api_->messagesQueue()->hasUploads());
}

TEST_F(MessageApiSendingTest, MessagesToOneselfNeedNoRequest)
{
    startWithFake();
    QSignalSpy statuses(api_.get(), &MessageSendReceiverApiInterface::callbackMessageStatusesReceivedNotify);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    api_->requestSendTextMessage(meta(6001), toSelf(), false);
    settle();
    EXPECT_TRUE(certificateRequests().isEmpty());
    ASSERT_EQ(client_->posts().size(), 1);
    EXPECT_FALSE(client_->posts().first().header.isEmpty());
    emit client_->callbackSendMessageResult(6001, Success, 77, QDateTime());
    ASSERT_EQ(statuses.count(), 1);
    const QList<MessageStatusV2> reported = statuses.first().first().value<QList<MessageStatusV2>>();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.first().deliveryStatus, 2);
    EXPECT_EQ(reported.first().statusMessageId, 6001);
    EXPECT_EQ(reported.first().statusUser, sendingLoginHash("alice"));

    MessageDestinationInfo unknownDevice = toSelf();
    unknownDevice.ownCertificateNumber = 99;
    api_->requestSendTextMessage(meta(6002), unknownDevice, false);
    MessageDestinationInfo secondDevice = toSelf();
    secondDevice.ownCertificateNumber = qint64(aliceSecond_.serial);
    api_->requestSendTextMessage(meta(6003), secondDevice, false);
    settle();
    EXPECT_EQ(errorCodes(errors), QList<int>{7});
    ASSERT_EQ(client_->posts().size(), 2);
    const QByteArray header = client_->posts().last().header;
    EXPECT_EQ(((quint8(header.at(0)) << 8) | quint8(header.at(1))) & 0x7fff, 1);

    // A service message is posted as it is, never encrypted.
    api_->requestSendTextMessage(meta(6004, "com.zorvek.service.chatrenamed", "renamed"), toBob(), false);
    emit client_->callbackSendMessageResult(6003, Success, 78, QDateTime());
    ASSERT_EQ(client_->posts().size(), 3);
    EXPECT_EQ(client_->posts().last().name, QStringLiteral("sendServiceMessage"));
    EXPECT_FALSE(client_->posts().last().data.isEmpty());
    EXPECT_TRUE(certificateRequests().isEmpty());
    EXPECT_FALSE(QDir(messageDirectory(6004) + "/0/1").exists());
}

// Texts queued in a batch whose commit fails were never stored: their
// caller keeps them as failed, so none is posted, then or later, and neither
// the next text nor a retry waits behind a certificate request that the
// rollback dropped.
TEST_F(MessageApiSendingTest, TextsOfABatchThatWasNotStoredAreForgottenAndTheNextOnesGo)
{
    enum class To { Self, Contact, Group };
    struct Case
    {
        const char* name;
        To to;
    };
    const Case cases[] = {{"to oneself", To::Self}, {"to a contact", To::Contact}, {"to a group", To::Group}};
    qint64 id = 6200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        id += 10;
        startWithFake();
        front_->clearCalls();
        const auto text = [&](qint64 senderMessageId) {
            MessageMetaInfo info = meta(senderMessageId);
            info.undoneByCaller = true;
            // A chat of its own: no keys cached by an earlier case.
            info.chatId = id;
            if (c.to == To::Group) {
                info.isGroupChat = true;
                info.groupId = 50;
            }
            return info;
        };
        const MessageDestinationInfo destination = c.to == To::Self ? toSelf() : toBob();
        const auto asked = [&]() -> QList<quint64> {
            settle();
            QList<quint64> opaques;
            const QString name = c.to == To::Group ? QStringLiteral("sendGetGroupEncryptionCertsV4")
                                                   : QStringLiteral("sendGetEncryptionCertsV4");
            for (const RecordingFrontendConnection::Call& call : front_->calls()) {
                if (call.name == name)
                    opaques << call.arguments.value(0).toULongLong();
            }
            return opaques;
        };
        const auto answer = [&](qint64 senderMessageId) {
            if (c.to == To::Contact)
                answerBob(quint64(senderMessageId), 0, {bob_.certificate});
            else
                emit front_->callbackGetGroupEncryptionCertsV4Result(quint64(senderMessageId), 0, 50,
                                                                     {bob_.certificate}, 0);
        };
        const auto postedLast = [&](qint64 senderMessageId) {
            return QTest::qWaitFor(
                [&] {
                    return !client_->posts().isEmpty() && client_->posts().last().senderMessageId == senderMessageId;
                },
                10000);
        };
        const int before = int(client_->posts().size());
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        {
            RefusedCommits refused(requestsDatabase_.database(), 1);
            ASSERT_TRUE(refused.hooked());
            ASSERT_TRUE(requests_->beginBatch());
            api_->requestSendTextMessage(text(id + 1), destination, false);
            api_->requestSendTextMessage(text(id + 2), destination, false);
            EXPECT_FALSE(requests_->endBatch());
        }
        settle();
        settle();
        EXPECT_EQ(client_->posts().size(), before);
        EXPECT_TRUE(asked().isEmpty());
        EXPECT_EQ(storedUploadRows(), 0);
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_TRUE(errors.isEmpty()) << "the caller shows them failed itself";

        // The person's retry of the first, then a new text: each asks for
        // certificates unless it has them already.
        api_->requestSendTextMessage(text(id + 1), destination, false);
        if (c.to != To::Self) {
            ASSERT_EQ(asked(), QList<quint64>{quint64(id + 1)});
            answer(id + 1);
        }
        ASSERT_TRUE(postedLast(id + 1));
        emit client_->callbackSendMessageResult(id + 1, Success, id + 1, QDateTime());
        api_->requestSendTextMessage(text(id + 3), destination, false);
        const QList<quint64> later = asked();
        if (later.size() > 1) {
            EXPECT_EQ(later.last(), quint64(id + 3));
            answer(id + 3);
        }
        ASSERT_TRUE(postedLast(id + 3));
        EXPECT_EQ(client_->posts().size(), before + 2);
        for (const auto& post : client_->posts())
            EXPECT_NE(post.senderMessageId, id + 2);
        emit client_->callbackSendMessageResult(id + 3, Success, id + 3, QDateTime());
        settle();
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !requests_->groupHeld(); }, 10000));
    }
}

// A text stored earlier that starts inside a batch whose commit fails: its
// certificate request went with the batch, and it asks again.
TEST_F(MessageApiSendingTest, CertificatesAskedForInARolledBackBatchAreAskedForAgain)
{
    struct Case
    {
        const char* name;
        bool group;
        const char* request;
    };
    const Case cases[] = {{"a group", true, "sendGetGroupEncryptionCertsV4"},
                          {"a contact", false, "sendGetEncryptionCertsV4"}};
    qint64 id = 6400;
    startWithFake();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        id += 10;
        dispatcher_->setOnlineState(false);
        const int rows = storedUploadRows();
        MessageMetaInfo text = meta(id);
        text.chatId = id;
        text.isGroupChat = c.group;
        text.groupId = c.group ? 50 : 0;
        api_->requestSendTextMessage(text, toBob(), false);
        // Asking ends the group commit the text was stored in.
        ASSERT_FALSE(requests_->inBatch());
        ASSERT_EQ(storedUploadRows(), rows + 1);
        front_->clearCalls();
        const int before = int(client_->posts().size());
        {
            RefusedCommits refused(requestsDatabase_.database(), 1);
            ASSERT_TRUE(refused.hooked());
            ASSERT_TRUE(requests_->beginBatch());
            dispatcher_->setOnlineState(true);
            EXPECT_FALSE(requests_->endBatch());
        }
        settle();
        settle();
        QList<quint64> asked;
        for (const RecordingFrontendConnection::Call& call : front_->calls()) {
            if (call.name == QLatin1String(c.request))
                asked << call.arguments.value(0).toULongLong();
        }
        ASSERT_EQ(asked, QList<quint64>{quint64(id)});

        if (c.group)
            emit front_->callbackGetGroupEncryptionCertsV4Result(quint64(id), 0, 50, {bob_.certificate}, 0);
        else
            answerBob(quint64(id), 0, {bob_.certificate});
        ASSERT_TRUE(QTest::qWaitFor([&] { return client_->posts().size() == before + 1; }, 10000));
        EXPECT_EQ(client_->posts().last().senderMessageId, id);
        emit client_->callbackSendMessageResult(id, Success, id, QDateTime());
        settle();
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        // The commit held open after the answer is the next case's to refuse otherwise.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !requests_->groupHeld(); }, 10000));
    }
}

// An upload stored earlier that starts inside a batch whose commit fails: its
// request went with the batch, unsent, and the upload starts again rather
// than holding its queue with no answer to come.
TEST_F(MessageApiSendingTest, AnUploadStartedInARolledBackBatchStartsAgain)
{
    struct Case
    {
        const char* name;
        QByteArray type;
        const char* request;  // its first request
    };
    const QList<Case> cases = {{"a text", "com.zorvek.textmessage", "sendMessage"},
                               {"a file", "com.zorvek.filemessage", "sendPrepareFileUploadData"}};
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    qint64 id = 9600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const auto requestsOf = [this, &c, id] {
            int count = 0;
            for (const FakeMessageServiceClient::Post& post : client_->posts())
                count += post.name == QLatin1String(c.request) && post.senderMessageId == id ? 1 : 0;
            for (const FakeMessageServiceClient::Call& call : client_->calls(QString::fromLatin1(c.request)))
                count += call.arguments.value(0).toLongLong() == id ? 1 : 0;
            return count;
        };
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        emitOnline(false);
        if (c.type == "com.zorvek.filemessage")
            api_->requestSendFileMessage(meta(id, c.type), toSelf(), source, false);
        else
            api_->requestSendTextMessage(meta(id, c.type), toSelf(), false);
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests_->groupHeld(); }, 10000));
        ASSERT_EQ(requestsOf(), 0);
        {
            RefusedCommits refused(requestsDatabase_.database(), 1);
            ASSERT_TRUE(refused.hooked());
            ASSERT_TRUE(requests_->beginBatch());
            emitOnline(true);
            EXPECT_FALSE(requests_->endBatch());
        }
        ASSERT_EQ(requestsOf(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestsOf() == 1; }, 5000)) << "its queue waits for good";
        settle();
        EXPECT_EQ(requestsOf(), 1);
        if (c.type == "com.zorvek.filemessage") {
            emit client_->callbackPrepareFileUploadDataResult(id, Success, preparedAt("1"));
            emit client_->callbackSendFileResult(id, Success);
            settle();
        }
        int posts = 0;
        for (const FakeMessageServiceClient::Post& post : client_->posts())
            posts += post.senderMessageId == id ? 1 : 0;
        ASSERT_EQ(posts, 1);
        emit client_->callbackSendMessageResult(id, Success, 90000 + id, QDateTime());
        settle();
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !requests_->groupHeld(); }, 10000));
        EXPECT_EQ(storedUploadRows(), 0) << "a restart would send it again";
    }
}

// A file's post made by its body's answer inside a batch whose commit fails
// went with the batch, unsent: the file is posted from where it stands
// rather than holding its queue with no answer to come, and its stored row
// goes with the post's answer, not left to post it again at a restart.
TEST_F(MessageApiSendingTest, AFilesPostDroppedWithARolledBackBatchIsPostedAgainOnce)
{
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    const qint64 file = 9901;
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    ASSERT_NO_FATAL_FAILURE(sendFileUpToItsBody(file, source));
    // Asking ends the group commit the upload was stored in.
    ASSERT_FALSE(requests_->inBatch());
    ASSERT_EQ(storedUploadRows(), 1);
    {
        RefusedCommits refused(requestsDatabase_.database(), 1);
        ASSERT_TRUE(refused.hooked());
        ASSERT_TRUE(requests_->beginBatch());
        emit client_->callbackSendFileResult(file, Success);
        EXPECT_FALSE(requests_->endBatch());
    }
    EXPECT_TRUE(postsOf(file).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return postsOf(file).size() == 1; }, 5000)) << "its queue waits for good";
    settle();
    EXPECT_EQ(postsOf(file).size(), 1);
    EXPECT_EQ(callsOf("sendPrepareFileUploadData", file), 1);
    emit client_->callbackSendMessageResult(file, Success, 90000 + file, QDateTime());
    settle();
    EXPECT_EQ(complete.count(), 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(api_->filesQueue()->hasUploads());
    EXPECT_EQ(storedUploadRows(), 0) << "a restart would post it again";
}

// An upload whose caller keeps nothing of its own for a rolled-back batch (a
// file, an edit, joining a commit held open after a post's answer) is
// reported failed, not left "uploading" nor dropped silently.
TEST_F(MessageApiSendingTest, AnUploadOfARolledBackBatchThatNoCallerUndoesIsReportedFailed)
{
    startWithFake();
    const QString source = containerFile(QStringLiteral("lost.bin"), QByteArray(1200, 'l'));
    MessageMetaInfo edit = meta(6302, "com.zorvek.textmessage", "edited");
    edit.editMessageId = 6302;
    const MessageMetaInfo file = meta(6301, "com.zorvek.filemessage");
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    {
        RefusedCommits refused(requestsDatabase_.database(), 1);
        ASSERT_TRUE(refused.hooked());
        ASSERT_TRUE(requests_->beginBatch());
        api_->requestSendFileMessage(file, toSelf(), source, false);
        api_->requestSendTextMessage(edit, toSelf(), false);
        EXPECT_FALSE(requests_->endBatch());
    }
    settle();
    settle();
    ASSERT_EQ(errorCodes(errors), (QList<int>{5, 5}));
    EXPECT_EQ(errors.at(0).at(1).toULongLong(), 6301u);
    EXPECT_EQ(errors.at(1).at(1).toULongLong(), 6302u);
    EXPECT_TRUE(client_->posts().isEmpty());
    EXPECT_TRUE(client_->calls("sendPrepareFileUploadData").isEmpty());
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(api_->messagesQueue()->hasUploads());
    EXPECT_FALSE(api_->filesQueue()->hasUploads());

    api_->requestSendTextMessage(meta(6303), toSelf(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->posts().size() == 1; }, 10000));
    EXPECT_EQ(client_->posts().first().senderMessageId, 6303);
}

TEST_F(MessageApiSendingTest, WithoutOwnCertificatesAMessageToOneselfFails)
{
    account_->setLoginCertificate(QByteArray());
    start(client_, {});
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    api_->requestSendTextMessage(meta(6101), toSelf(), false);
    EXPECT_EQ(errorCodes(errors), QList<int>{13});
    EXPECT_TRUE(client_->posts().isEmpty());
    EXPECT_EQ(storedUploadRows(), 0);
}

TEST_F(MessageApiSendingTest, StoppingAnUploadReportsOnce)
{
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(2000, 'f'));
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);

    api_->requestSendFileMessage(meta(7001, "com.zorvek.filemessage"), toSelf(), source, false);
    settle();
    PrepareFileUploadData prepared;
    prepared.downloadUrl = "https://127.0.0.1:1/blocks/2";
    emit client_->callbackPrepareFileUploadDataResult(7001, Success, prepared);
    api_->requestStopUploadOperation(7001);
    ASSERT_EQ(client_->calls("cancelUpload").size(), 1);
    EXPECT_TRUE(errors.isEmpty());
    emit client_->callbackSendFileResult(7001, Cancelled);
    EXPECT_EQ(errorCodes(errors), QList<int>{6});
    api_->requestStopUploadOperation(7001);
    EXPECT_EQ(errors.count(), 1);

    // Before the transfer: at once, and the encryptor's answer finds nothing.
    api_->requestSendFileMessage(meta(7002, "com.zorvek.filemessage"), toSelf(), source, false);
    api_->requestStopUploadOperation(7002);
    EXPECT_EQ(errorCodes(errors), (QList<int>{6, 6}));
    settle();
    EXPECT_EQ(client_->calls("sendPrepareFileUploadData").size(), 1);
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(QDir(messageDirectory(7002)).exists());
}

// A chat removed while a part of its file message is being transferred: the
// waiting parts go, and the current one still ends, by its stop or its own
// answer, so that the uploads of other chats follow it.
TEST_F(MessageApiSendingTest, AFileTransferOfARemovedChatStillEndsAndTheNextUploadStarts)
{
    struct Case
    {
        const char* name;
        bool stopped;  // the model stops the transfers of the chat's messages
        MessageServiceRequestResult answer;
    };
    const Case cases[] = {{"stopped with the chat", true, Cancelled}, {"left to finish", false, Success}};
    qint64 id = 7100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        id += 10;
        startWithFake();
        client_->clearCalls();
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        const QStringList paths = twoImageParts();
        api_->requestSendImageMessage(meta(id, "com.zorvek.imagemessage"), toSelf(), paths, QStringLiteral("pics"),
                                      5000);
        settle();
        ASSERT_EQ(client_->calls("sendPrepareFileUploadData").size(), 1);
        PrepareFileUploadData prepared;
        prepared.downloadUrl = "https://127.0.0.1:1/blocks/" + QByteArray::number(id);
        emit client_->callbackPrepareFileUploadDataResult(id, Success, prepared);
        ASSERT_EQ(client_->calls("beginFileUpload").size(), 1);

        api_->removeChatFromQueues(kSendingChatId);
        if (c.stopped) {
            api_->requestStopUploadOperation(id);
            ASSERT_EQ(client_->calls("cancelUpload").size(), 1);
        }
        emit client_->callbackSendFileResult(id, c.answer);
        settle();
        if (!c.stopped) {
            for (const FakeMessageServiceClient::Post& post : client_->posts()) {
                if (post.senderMessageId == id)
                    emit client_->callbackSendMessageResult(id, Success, id, QDateTime());
            }
            settle();
        }
        EXPECT_EQ(errorCodes(errors), c.stopped ? QList<int>{6} : QList<int>{});
        EXPECT_FALSE(api_->filesQueue()->currentUpload());
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_EQ(storedUploadRows(), 0);

        MessageMetaInfo other = meta(id + 1, "com.zorvek.filemessage");
        other.chatId = kSendingChatId + 1;
        api_->requestSendFileMessage(other, toSelf(), paths.first(), false);
        settle();
        EXPECT_EQ(client_->calls("sendPrepareFileUploadData").size(), 2);
        EXPECT_EQ(client_->calls("sendPrepareFileUploadData").last().arguments.at(0).toLongLong(), id + 1);
        api_->deInitialize();
        requests_->removeRequestsByTag(CachedPendingUpload);
    }
}

// Against a message service that takes a file body and then answers nothing:
// the body's upload ends after its idle time-out and fails as a failed body
// upload does (code 4), and the next file message of the queue is sent.
TEST_F(MessageApiSendingTest, AFileBodyUploadThatHangsFailsAndTheNextUploadStarts)
{
    ManualTimerClock clock;
    startWithPeer();
    realClient_->setTransferTimerFactory(clock.factory());
    const QString first = containerFile(QStringLiteral("first.bin"), QByteArray(3000, '1'));
    const QString second = containerFile(QStringLiteral("second.bin"), QByteArray(2000, '2'));
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    service_.queueAnswer("/blocks/1", silent);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    QSignalSpy progress(realClient_.get(), &MessageServiceClientInterface::callbackUploadProgress);

    api_->requestSendFileMessage(meta(8001, "com.zorvek.filemessage"), toSelf(), first, false);
    api_->requestSendFileMessage(meta(8002, "com.zorvek.filemessage"), toSelf(), second, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_.requestCount("/blocks/1") == 1; }, 10000));
    // The body's last progress restarts the wait: the clock moves only after
    // it, so that the wait runs out at 60 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !progress.isEmpty() && progress.last().at(1).toLongLong() == progress.last().at(2).toLongLong(); },
        10000));
    QTest::qWait(50);
    EXPECT_EQ(service_.requestCount("/prepare_file_upload"), 1) << "the second waits for the first";
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(clock.timersMade(), 1);
    ASSERT_EQ(clock.deadlineOf(0), 60000);

    clock.advance(60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 1; }, 10000)) << "the hung upload never ended";
    EXPECT_EQ(errors.at(0).at(0).value<MessageSendReceiverApiInterface::OperationType>(),
              MessageSendReceiverApiInterface::OperationType::Upload);
    EXPECT_EQ(errors.at(0).at(1).toULongLong(), 8001u);
    EXPECT_EQ(errorCodes(errors), QList<int>{4});
    EXPECT_TRUE(errors.at(0).at(3).toByteArray().isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 1; }, 10000)) << "the next upload never went out";
    EXPECT_EQ(complete.at(0).at(0).toULongLong(), 8002u);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(service_.requestCount("/prepare_file_upload"), 2) << "a failed body upload is not tried again";
    QList<QByteArray> puts;
    for (const LoopbackMessageService::Request& request : service_.requests()) {
        if (request.method == "PUT")
            puts.append(request.path);
    }
    EXPECT_EQ(puts, (QList<QByteArray>{"/blocks/1", "/blocks/2"}));
    ASSERT_EQ(service_.storedMessages().size(), 1);
    EXPECT_EQ(service_.storedMessages().first().senderMessageId, 8002);
    ASSERT_EQ(service_.storedMessages().first().files.size(), 1);
    EXPECT_EQ(service_.storedMessages().first().files.first().fileId, "/blocks/2");
    EXPECT_FALSE(service_.storedBlock("/blocks/2").isEmpty());
    EXPECT_FALSE(api_->filesQueue()->hasUploads());
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(QDir(messageDirectory(8001)).exists());
    EXPECT_FALSE(QDir(messageDirectory(8002)).exists());
}

// A failure of one queue's request pauses both queues and hands their current
// uploads back; at the resume, an upload whose request is still out is not
// started a second time beside it: its own answer ends it. Started again, a
// post went out twice, and a file's message went out before its body was up.
TEST_F(MessageApiSendingTest, AnUploadWhoseRequestIsOutAtAResumeIsNotStartedAgain)
{
    enum class Out { FileBody, FilePost, TextPost };
    struct Case
    {
        const char* name;
        Out out;  // what is under way when the other queue's request fails
    };
    const QList<Case> cases = {
        {"a file's body while a text's post fails", Out::FileBody},
        {"a file's post while a text's post fails", Out::FilePost},
        {"a text's post while a file's prepare fails", Out::TextPost},
    };
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    PrepareFileUploadData prepared;
    prepared.uploadUrl = "https://127.0.0.1:1/blocks/1";
    prepared.downloadUrl = prepared.uploadUrl;
    prepared.fileId = "/blocks/1";
    const auto postsOf = [this](qint64 id) {
        int count = 0;
        for (const FakeMessageServiceClient::Post& post : client_->posts())
            count += post.senderMessageId == id ? 1 : 0;
        return count;
    };
    qint64 id = 9100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 file = ++id;
        const qint64 text = ++id;
        QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        if (c.out == Out::TextPost) {
            api_->requestSendTextMessage(meta(text), toSelf(), false);
            settle();
            ASSERT_EQ(postsOf(text), 1);
        }
        api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), source, false);
        settle();
        ASSERT_EQ(callsOf("sendPrepareFileUploadData", file), 1);
        if (c.out == Out::TextPost) {
            emit client_->callbackPrepareFileUploadDataResult(file, NetworkProblem, PrepareFileUploadData());
            ASSERT_NO_FATAL_FAILURE(resume());
            EXPECT_EQ(callsOf("sendPrepareFileUploadData", file), 2) << "the failed prepare is asked again";
            EXPECT_EQ(postsOf(text), 1);
            emit client_->callbackSendMessageResult(text, Success, 2 * id, QDateTime());
        }
        emit client_->callbackPrepareFileUploadDataResult(file, Success, prepared);
        ASSERT_EQ(callsOf("beginFileUpload", file), 1);
        if (c.out == Out::FilePost) {
            emit client_->callbackSendFileResult(file, Success);
            ASSERT_EQ(postsOf(file), 1);
        }
        if (c.out != Out::TextPost) {
            api_->requestSendTextMessage(meta(text), toSelf(), false);
            settle();
            ASSERT_EQ(postsOf(text), 1);
            emit client_->callbackSendMessageResult(text, NetworkProblem, 0, QDateTime());
            ASSERT_NO_FATAL_FAILURE(resume());
            EXPECT_EQ(postsOf(text), 2) << "the failed post goes again";
            EXPECT_EQ(callsOf("beginFileUpload", file), 1);
            EXPECT_EQ(postsOf(file), c.out == Out::FilePost ? 1 : 0);
            emit client_->callbackSendMessageResult(text, Success, 2 * id, QDateTime());
        }
        if (c.out != Out::FilePost) {
            emit client_->callbackSendFileResult(file, Success);
            settle();
        }
        EXPECT_EQ(postsOf(file), 1);
        emit client_->callbackSendMessageResult(file, Success, 2 * id + 1, QDateTime());
        settle();
        EXPECT_EQ(postsOf(file), 1);
        EXPECT_EQ(postsOf(text), c.out == Out::TextPost ? 1 : 2);
        EXPECT_EQ(complete.count(), 2);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
    }
}

// An image's part whose request was out when a retry paused the queues is no
// longer the queue's current upload when its answer comes: the answer is
// still that part's, and the message is posted once, after its last body is
// up, with every part's address.
TEST_F(MessageApiSendingTest, APartAnsweredDuringAPauseGoesOnAndTheImageIsPostedOnce)
{
    enum class Answered { FirstBody, SecondPrepare, SecondBody };
    struct Case
    {
        const char* name;
        Answered answered;  // the answer that comes while the queues are paused
    };
    const QList<Case> cases = {
        {"the first part's body, the second part still to go", Answered::FirstBody},
        {"the second part's prepare", Answered::SecondPrepare},
        {"the second part's body", Answered::SecondBody},
    };
    startWithFake();
    const QStringList paths = twoImageParts();
    qint64 id = 9300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 image = ++id;
        const qint64 text = ++id;
        QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        api_->requestSendImageMessage(meta(image, "com.zorvek.imagemessage"), toSelf(), paths,
                                      QStringLiteral("pics"), 5000);
        settle();
        ASSERT_EQ(callsOf("sendPrepareFileUploadData", image), 1);
        emit client_->callbackPrepareFileUploadDataResult(image, Success, preparedAt("a"));
        ASSERT_EQ(callsOf("beginFileUpload", image), 1);
        if (c.answered != Answered::FirstBody) {
            emit client_->callbackSendFileResult(image, Success);
            ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", image) == 2; }, 5000));
            if (c.answered == Answered::SecondBody) {
                emit client_->callbackPrepareFileUploadDataResult(image, Success, preparedAt("b"));
                ASSERT_EQ(callsOf("beginFileUpload", image), 2);
            }
        }
        // A text's failed post pauses both queues.
        api_->requestSendTextMessage(meta(text), toSelf(), false);
        settle();
        ASSERT_EQ(postsOf(text).size(), 1);
        emit client_->callbackSendMessageResult(text, NetworkProblem, 0, QDateTime());
        switch (c.answered) {
        case Answered::FirstBody:
            emit client_->callbackSendFileResult(image, Success);
            break;
        case Answered::SecondPrepare:
            emit client_->callbackPrepareFileUploadDataResult(image, Success, preparedAt("b"));
            break;
        case Answered::SecondBody:
            emit client_->callbackSendFileResult(image, Success);
            break;
        }
        ASSERT_NO_FATAL_FAILURE(resume());
        ASSERT_EQ(postsOf(text).size(), 2);
        emit client_->callbackSendMessageResult(text, Success, 2 * id, QDateTime());
        settle();
        if (c.answered == Answered::FirstBody) {
            EXPECT_TRUE(postsOf(image).isEmpty()) << "posted before its second body is up";
            ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", image) == 2; }, 5000));
            emit client_->callbackPrepareFileUploadDataResult(image, Success, preparedAt("b"));
        }
        EXPECT_EQ(callsOf("sendPrepareFileUploadData", image), 2) << "each part is prepared once";
        ASSERT_EQ(callsOf("beginFileUpload", image), 2);
        if (c.answered != Answered::SecondBody) {
            EXPECT_TRUE(postsOf(image).isEmpty()) << "posted before its second body is up";
            emit client_->callbackSendFileResult(image, Success);
            settle();
        }
        const QList<FakeMessageServiceClient::Post> posted = postsOf(image);
        ASSERT_EQ(posted.size(), 1);
        QStringList addresses;
        for (const UploadFileInfo& file : posted.first().files)
            addresses << QString::fromLatin1(file.downloadUrl);
        addresses.sort();
        EXPECT_EQ(addresses, (QStringList{QStringLiteral("https://127.0.0.1:1/blocks/a"),
                                          QStringLiteral("https://127.0.0.1:1/blocks/b")}));
        emit client_->callbackSendMessageResult(image, Success, 2 * id + 1, QDateTime());
        settle();
        EXPECT_EQ(postsOf(image).size(), 1);
        EXPECT_EQ(complete.count(), 2);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
    }
}

// A file still being encrypted when a retry's resume takes it up again is not
// encrypted a second time beside the first: that would write its blocks anew
// while the first encryption's are posted.
TEST_F(MessageApiSendingTest, AFileStillBeingEncryptedAtAResumeIsEncryptedOnce)
{
    HeldCrypto crypto(api_);
    start(client_, {aliceSecond_.certificate}, crypto.thread());
    const qint64 file = 9501;
    const qint64 text = 9502;
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    crypto.hold();
    LogCapture writes("c.files.ap", QtDebugMsg);
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);

    api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), source, false);
    api_->requestSendTextMessage(meta(text), toSelf(), false);
    settle();
    ASSERT_EQ(client_->posts().size(), 1);
    emit client_->callbackSendMessageResult(text, NetworkProblem, 0, QDateTime());
    ASSERT_NO_FATAL_FAILURE(resume());
    crypto.release();
    ASSERT_TRUE(crypto.drained());
    // The prepare leaves once the commit held for the text's answer is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client_->calls("sendPrepareFileUploadData").isEmpty(); }, 10000));
    settle();

    // Each encryption writes the message's first block anew.
    const QString firstBlock = QStringLiteral("/%1/0/0\"").arg(file);
    int encryptions = 0;
    for (const QString& line : writes.lines())
        encryptions += line.contains(QStringLiteral("writeFile")) && line.contains(firstBlock) ? 1 : 0;
    EXPECT_EQ(encryptions, 1);
    EXPECT_TRUE(errors.isEmpty()) << "its blocks went from under its post";
    EXPECT_EQ(client_->calls("sendPrepareFileUploadData").size(), 1);
    emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt("1"));
    emit client_->callbackSendFileResult(file, Success);
    settle();
    for (const qint64 id : {text, file}) {
        emit client_->callbackSendMessageResult(id, Success, 90000 + id, QDateTime());
        settle();
    }
    EXPECT_EQ(client_->posts().size(), 3);
    EXPECT_EQ(complete.count(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

// A file whose next request (its encryption, its prepare, its message's post)
// waits for the commit of the batch it was started in is under way already:
// a pause and a resume before that commit do not start it a second time.
// Started again, the message went out twice, or its file was prepared or
// encrypted twice.
TEST_F(MessageApiSendingTest, AFileWhoseRequestWaitsForTheCommitIsStartedOnceAtAResume)
{
    enum class Step { Certificates, ClosedTransfer, BodyUp };
    struct Case
    {
        const char* name;
        Step step;  // the answer, inside the batch, that starts the file's next request
        const char* request;
        int before;  // that request's calls before the batch
    };
    const QList<Case> cases = {
        {"its encryption, after the receiver's certificates", Step::Certificates, "sendPrepareFileUploadData", 0},
        {"its prepare, after its body's transfer was closed", Step::ClosedTransfer, "sendPrepareFileUploadData", 1},
        {"its post, after its body is up", Step::BodyUp, "sendMessage", 0},
    };
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    qint64 id = 9700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 file = ++id;
        const qint64 text = ++id;
        const auto requestsOf = [this, &c, file] {
            return QLatin1String(c.request) == QLatin1String("sendMessage") ? postsOf(file).size()
                                                                            : callsOf(c.request, file);
        };
        QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        front_->clearCalls();
        api_->requestSendTextMessage(meta(text), toSelf(), false);
        api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), c.step == Step::Certificates ? toBob()
                                                                                                      : toSelf(),
                                     source, false);
        settle();
        ASSERT_EQ(postsOf(text).size(), 1);
        quint64 asked = 0;
        if (c.step == Step::Certificates) {
            const QList<RecordingFrontendConnection::Call> requests = certificateRequests();
            ASSERT_EQ(requests.size(), 1);
            asked = requests.first().arguments.at(0).toULongLong();
        } else {
            ASSERT_EQ(callsOf("sendPrepareFileUploadData", file), 1);
            emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt(QByteArray::number(file)));
            ASSERT_EQ(callsOf("beginFileUpload", file), 1);
        }
        ASSERT_EQ(requestsOf(), c.before);

        ASSERT_TRUE(requests_->beginBatch());
        switch (c.step) {
        case Step::Certificates:
            emit front_->callbackEncryptionCertsV4Result(asked, 0, {bob_.certificate}, 0);
            break;
        case Step::ClosedTransfer:
            emit client_->callbackSendFileResult(file, ConnectionClosed);
            break;
        case Step::BodyUp:
            emit client_->callbackSendFileResult(file, Success);
            break;
        }
        // The text's failed post pauses both queues; the resume comes before
        // the batch is committed.
        emit client_->callbackSendMessageResult(text, NetworkProblem, 0, QDateTime());
        ASSERT_NO_FATAL_FAILURE(resume());
        ASSERT_EQ(requestsOf(), c.before) << "went out before the commit";
        ASSERT_TRUE(requests_->endBatch());
        settle();
        EXPECT_EQ(requestsOf(), c.before + 1);
        EXPECT_EQ(postsOf(text).size(), 2) << "the failed post goes again";

        // The rest of the way, each request answered once.
        emit client_->callbackSendMessageResult(text, Success, 2 * id, QDateTime());
        settle();
        if (c.step != Step::BodyUp) {
            ASSERT_EQ(callsOf("sendPrepareFileUploadData", file), c.before + 1);
            emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt(QByteArray::number(file)));
            EXPECT_EQ(callsOf("beginFileUpload", file), c.step == Step::Certificates ? 1 : 2);
            emit client_->callbackSendFileResult(file, Success);
            settle();
        }
        EXPECT_EQ(postsOf(file).size(), 1);
        emit client_->callbackSendMessageResult(file, Success, 2 * id + 1, QDateTime());
        settle();
        EXPECT_EQ(postsOf(file).size(), 1);
        EXPECT_EQ(complete.count(), 2);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_EQ(storedUploadRows(), 0);
    }
}

// A file message stopped once a body is up, its post out, about to leave or
// an image's next part still to go: no transfer runs whose Cancelled answer
// could report the stop. It ends as a stop before the body ends, reported
// once with code 6; the post's answer, whatever it is, no longer makes it a
// sent message nor sends it again, and no later part posts it.
TEST_F(MessageApiSendingTest, AFileStoppedWithItsPostOutIsNotCompletedByThePostsAnswer)
{
    enum class Post { Out, WaitingForTheCommit, OutDuringAPause, NextPartToGoDuringAPause };
    struct Case
    {
        const char* name;
        Post post;
        int parts;
        MessageServiceRequestResult answer;  // of the post, when it is out
    };
    const QList<Case> cases = {
        {"a file, the post answered", Post::Out, 1, Success},
        {"a file, the post failed on the network", Post::Out, 1, NetworkProblem},
        {"a file, the post waiting for the commit", Post::WaitingForTheCommit, 1, Success},
        {"an image, a retry pause handed its post back", Post::OutDuringAPause, 2, Success},
        {"an image, its first body answered during a retry pause", Post::NextPartToGoDuringAPause, 2, Success},
    };
    startWithFake();
    const QStringList paths = twoImageParts();
    qint64 id = 9800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 file = ++id;
        const qint64 text = ++id;
        const bool paused = c.post == Post::OutDuringAPause || c.post == Post::NextPartToGoDuringAPause;
        const int bodies = c.post == Post::NextPartToGoDuringAPause ? 1 : c.parts;
        QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        // A text's failed post pauses both queues.
        const auto pauseWithAText = [&] {
            api_->requestSendTextMessage(meta(text), toSelf(), false);
            settle();
            ASSERT_EQ(postsOf(text).size(), 1);
            emit client_->callbackSendMessageResult(text, NetworkProblem, 0, QDateTime());
            ASSERT_FALSE(api_->filesQueue()->currentUpload());
        };
        if (c.parts == 1)
            api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), paths.first(), false);
        else
            api_->requestSendImageMessage(meta(file, "com.zorvek.imagemessage"), toSelf(), paths,
                                          QStringLiteral("pics"), 5000);
        settle();
        for (int part = 0; part < bodies; ++part) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", file) == part + 1; }, 5000));
            emit client_->callbackPrepareFileUploadDataResult(file, Success,
                                                              preparedAt(QByteArray::number(file * 10 + part)));
            ASSERT_EQ(callsOf("beginFileUpload", file), part + 1);
            if (part + 1 < bodies || c.post == Post::Out || c.post == Post::OutDuringAPause)
                emit client_->callbackSendFileResult(file, Success);
        }
        switch (c.post) {
        case Post::Out:
            ASSERT_EQ(postsOf(file).size(), 1);
            break;
        case Post::WaitingForTheCommit:
            ASSERT_TRUE(requests_->beginBatch());
            emit client_->callbackSendFileResult(file, Success);
            break;
        case Post::OutDuringAPause:
            ASSERT_EQ(postsOf(file).size(), 1);
            ASSERT_NO_FATAL_FAILURE(pauseWithAText());
            break;
        case Post::NextPartToGoDuringAPause:
            ASSERT_NO_FATAL_FAILURE(pauseWithAText());
            emit client_->callbackSendFileResult(file, Success);
            break;
        }

        api_->requestStopUploadOperation(file);
        if (c.post == Post::WaitingForTheCommit) {
            ASSERT_TRUE(requests_->endBatch());
            settle();
            EXPECT_TRUE(postsOf(file).isEmpty()) << "posted after its stop";
        } else if (c.post != Post::NextPartToGoDuringAPause) {
            emit client_->callbackSendMessageResult(file, c.answer, 2 * id, QDateTime());
            settle();
        }
        if (api_->retryTimer()->isActive()) {
            ASSERT_NO_FATAL_FAILURE(resume());
        }
        if (paused) {
            ASSERT_EQ(postsOf(text).size(), 2);
            emit client_->callbackSendMessageResult(text, Success, 2 * id + 1, QDateTime());
            settle();
        }
        EXPECT_EQ(callsOf("sendPrepareFileUploadData", file), bodies) << "a part prepared after the stop";
        EXPECT_EQ(postsOf(file).size(), c.post == Post::Out || c.post == Post::OutDuringAPause ? 1 : 0);
        EXPECT_EQ(errorCodes(errors), QList<int>{6});
        EXPECT_EQ(complete.count(), paused ? 1 : 0);
        if (!complete.isEmpty()) {
            EXPECT_EQ(complete.first().at(0).toLongLong(), text);
        }
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_EQ(storedUploadRows(), 0);
    }
}

// A file stopped with its prepare or its post out is sent again under the
// same message id before that request's answer comes. The late answer is the
// stopped upload's: it neither completes, pauses nor redirects the new one,
// which goes its own way, prepared and posted once.
TEST_F(MessageApiSendingTest, AStoppedFilesLateAnswerLeavesItsResentUploadAlone)
{
    enum class Out { Prepare, Post };
    struct Case
    {
        const char* name;
        Out out;  // the stopped upload's request whose answer comes late
        MessageServiceRequestResult answer;
    };
    const QList<Case> cases = {
        {"its post, answered", Out::Post, Success},
        {"its post, failed on the network", Out::Post, NetworkProblem},
        {"its prepare, answered", Out::Prepare, Success},
        {"its prepare, failed on the network", Out::Prepare, NetworkProblem},
    };
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    qint64 file = 9950;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++file;
        const int bodies = c.out == Out::Post ? 1 : 0;
        QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), source, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", file) == 1; }, 5000));
        if (c.out == Out::Post) {
            emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt("old"));
            emit client_->callbackSendFileResult(file, Success);
            ASSERT_EQ(postsOf(file).size(), 1);
        }
        api_->requestStopUploadOperation(file);
        settle();
        ASSERT_EQ(errorCodes(errors), QList<int>{6});

        api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), source, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", file) == 2; }, 5000));
        if (c.out == Out::Post)
            emit client_->callbackSendMessageResult(file, c.answer, 2 * file, QDateTime());
        else
            emit client_->callbackPrepareFileUploadDataResult(file, c.answer, preparedAt("old"));
        settle();
        if (api_->retryTimer()->isActive()) {
            ASSERT_NO_FATAL_FAILURE(resume());
        }
        EXPECT_EQ(complete.count(), 0) << "the stopped post completed the new upload";
        EXPECT_EQ(callsOf("sendPrepareFileUploadData", file), 2) << "the new upload prepared again";
        EXPECT_EQ(callsOf("beginFileUpload", file), bodies) << "the new upload's body left on the old answer";

        emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt("new"));
        ASSERT_EQ(callsOf("beginFileUpload", file), bodies + 1);
        emit client_->callbackSendFileResult(file, Success);
        settle();
        ASSERT_EQ(postsOf(file).size(), bodies + 1);
        emit client_->callbackSendMessageResult(file, Success, 2 * file + 1, QDateTime());
        settle();
        EXPECT_EQ(postsOf(file).size(), bodies + 1);
        EXPECT_EQ(complete.count(), 1);
        EXPECT_EQ(errorCodes(errors), QList<int>{6});
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_EQ(storedUploadRows(), 0);
    }
}

// A file stopped while it is being encrypted and sent again under the same
// id before that encryption ends: the stopped encryption's end is that
// upload's alone, and neither removes the new one nor the files it encrypts.
TEST_F(MessageApiSendingTest, AStoppedFilesLateEncryptionLeavesItsResentUploadAlone)
{
    HeldCrypto crypto(api_);
    start(client_, {aliceSecond_.certificate}, crypto.thread());
    const qint64 file = 9990;
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    crypto.hold();
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);

    api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), source, false);
    settle();
    api_->requestStopUploadOperation(file);
    settle();
    ASSERT_EQ(errorCodes(errors), QList<int>{6});
    api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), source, false);
    settle();
    crypto.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", file) == 1; }, 10000))
        << "the new upload went with the stopped encryption";
    ASSERT_TRUE(crypto.drained());
    settle();
    EXPECT_EQ(callsOf("sendPrepareFileUploadData", file), 1);

    emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt("new"));
    ASSERT_EQ(callsOf("beginFileUpload", file), 1);
    const QString body = api_->filesQueue()->findUpload(file)->blocksDirectory + QStringLiteral("/2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(body); }, 1000) && QFileInfo::exists(body))
        << "the new upload's body was removed";
    ASSERT_NO_FATAL_FAILURE(postFileFromItsBody(file));
    EXPECT_EQ(complete.count(), 1);
    EXPECT_EQ(errorCodes(errors), QList<int>{6});
    EXPECT_FALSE(api_->filesQueue()->hasUploads());
    EXPECT_EQ(storedUploadRows(), 0);
}

// A file stopped while its post waits for the commit of a batch that is then
// rolled back: that post never leaves, so no answer of it is due, and the
// file sent again under the same id is completed by its own post's answer.
// The stop holds: its stored row does not come back with the rollback.
TEST_F(MessageApiSendingTest, AFileStoppedWithItsPostInARolledBackBatchIsCompletedWhenSentAgain)
{
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    const qint64 file = 9995;
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    ASSERT_NO_FATAL_FAILURE(sendFileUpToItsBody(file, source));
    {
        RefusedCommits refused(requestsDatabase_.database(), 1);
        ASSERT_TRUE(refused.hooked());
        ASSERT_TRUE(requests_->beginBatch());
        emit client_->callbackSendFileResult(file, Success);
        api_->requestStopUploadOperation(file);
        EXPECT_FALSE(requests_->endBatch());
    }
    settle();
    EXPECT_TRUE(postsOf(file).isEmpty());
    ASSERT_EQ(errorCodes(errors), QList<int>{6});
    EXPECT_EQ(storedUploadRows(), 0) << "a restart would send the stopped file";

    ASSERT_NO_FATAL_FAILURE(sendFileUpToItsBody(file, source, 2));
    ASSERT_NO_FATAL_FAILURE(postFileFromItsBody(file));
    EXPECT_EQ(complete.count(), 1) << "its own post's answer was taken for the stopped one's";
    EXPECT_EQ(errorCodes(errors), QList<int>{6});
    EXPECT_FALSE(api_->filesQueue()->hasUploads());
    EXPECT_EQ(storedUploadRows(), 0);
}

// An upload ended inside a batch whose commit fails: reported failed, or
// posted, or taken out with its chat, it is gone from its queue, and its
// stored row stays gone, or the next start would send it again.
TEST_F(MessageApiSendingTest, AnUploadEndedInARolledBackBatchLeavesNoStoredRow)
{
    enum class End { BodyFailed, PostRefused, PostAnswered, ChatRemoved };
    struct Case
    {
        const char* name;
        End end;
        QList<int> errors;
        int completed;
    };
    const QList<Case> cases = {
        {"a file whose body's upload failed", End::BodyFailed, {4}, 0},
        {"a text whose changed certificates came without any", End::PostRefused, {4}, 0},
        {"a text whose post was answered", End::PostAnswered, {}, 1},
        {"a waiting text of a removed chat", End::ChatRemoved, {}, 0},
    };
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    qint64 id = 9700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const bool posted = c.end == End::PostRefused || c.end == End::PostAnswered;
        // A row a failed case left behind is not the next one's.
        const int rows = storedUploadRows();
        QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        if (c.end == End::BodyFailed) {
            ASSERT_NO_FATAL_FAILURE(sendFileUpToItsBody(id, source, 1));
        } else {
            emitOnline(c.end != End::ChatRemoved);
            api_->requestSendTextMessage(meta(id), toSelf(), false);
            settle();
            ASSERT_EQ(postsOf(id).size(), posted ? 1 : 0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests_->groupHeld(); }, 10000));
        ASSERT_EQ(storedUploadRows(), rows + 1);
        {
            RefusedCommits refused(requestsDatabase_.database(), 1);
            ASSERT_TRUE(refused.hooked());
            ASSERT_TRUE(requests_->beginBatch());
            switch (c.end) {
            case End::BodyFailed:
                emit client_->callbackSendFileResult(id, Failed);
                break;
            case End::PostRefused:
                emit client_->callbackSendMessageResult(id, CertificatesChanged, 0, QDateTime());
                break;
            case End::PostAnswered:
                emit client_->callbackSendMessageResult(id, Success, 90000 + id, QDateTime());
                break;
            case End::ChatRemoved:
                api_->removeChatFromQueues(kSendingChatId);
                break;
            }
            EXPECT_FALSE(requests_->endBatch());
        }
        settle();
        emitOnline(true);
        settle();
        EXPECT_EQ(errorCodes(errors), c.errors);
        EXPECT_EQ(complete.count(), c.completed);
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_EQ(postsOf(id).size(), posted ? 1 : 0);
        EXPECT_EQ(storedUploadRows(), rows) << "the next start would send it again";
    }
}

// A post that waits for the commit of the open batch belongs to an upload
// that leaves its queue another way before that commit: nothing goes out for
// it, which would deliver a message of a removed chat, or one reported failed.
TEST_F(MessageApiSendingTest, APostWaitingForTheCommitOfAnUploadRemovedMeanwhileStaysUnsent)
{
    enum class Removed { WithItsChatDuringAPause, ByAFailedCertificateAnswer };
    struct Case
    {
        const char* name;
        Removed removed;
        QList<int> errors;
    };
    const QList<Case> cases = {
        {"a file's post, its chat removed during a pause", Removed::WithItsChatDuringAPause, {}},
        {"a group text's post, failed by a certificate answer nobody waits for", Removed::ByAFailedCertificateAnswer,
         {2}},
    };
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    qint64 id = 9750;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 removed = ++id;
        const qint64 other = ++id;
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        MessageMetaInfo text = meta(removed);
        text.chatId = removed;
        text.isGroupChat = true;
        text.groupId = 50;
        const auto answerGroup = [&](quint64 result) {
            emit front_->callbackGetGroupEncryptionCertsV4Result(quint64(removed), result, 50, {bob_.certificate}, 0);
        };
        if (c.removed == Removed::WithItsChatDuringAPause) {
            ASSERT_NO_FATAL_FAILURE(sendFileUpToItsBody(removed, source));
            // A text of another chat whose failed post pauses both queues.
            MessageMetaInfo elsewhere = meta(other);
            elsewhere.chatId = kSendingChatId + 1;
            api_->requestSendTextMessage(elsewhere, toSelf(), false);
            settle();
            ASSERT_EQ(postsOf(other).size(), 1);
        } else {
            front_->clearCalls();
            api_->requestSendTextMessage(text, toBob(), false);
            settle();
            int asked = 0;
            for (const RecordingFrontendConnection::Call& call : front_->calls())
                asked += call.name == QLatin1String("sendGetGroupEncryptionCertsV4") ? 1 : 0;
            ASSERT_EQ(asked, 1);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests_->groupHeld(); }, 10000));

        ASSERT_TRUE(requests_->beginBatch());
        if (c.removed == Removed::WithItsChatDuringAPause) {
            emit client_->callbackSendFileResult(removed, Success);
            emit client_->callbackSendMessageResult(other, NetworkProblem, 0, QDateTime());
            ASSERT_FALSE(api_->filesQueue()->currentUpload());
            api_->removeChatFromQueues(kSendingChatId);
        } else {
            answerGroup(0);
            // The same request's second answer, timed out: no upload waits for it.
            answerGroup(kSendingTransportFailure);
        }
        ASSERT_TRUE(requests_->endBatch());
        settle();
        EXPECT_TRUE(postsOf(removed).isEmpty()) << "posted after it left its queue";
        EXPECT_EQ(errorCodes(errors), c.errors);
        if (c.removed == Removed::WithItsChatDuringAPause) {
            ASSERT_NO_FATAL_FAILURE(resume());
            ASSERT_EQ(postsOf(other).size(), 2);
            emit client_->callbackSendMessageResult(other, Success, 90000 + other, QDateTime());
            settle();
        }
        EXPECT_TRUE(postsOf(removed).isEmpty());
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !requests_->groupHeld(); }, 10000));
        EXPECT_EQ(storedUploadRows(), 0);
    }
}

// A file stopped during its body's transfer is sent again under the same id
// before that transfer's Cancelled answer. The answer is the stopped
// transfer's: it neither fails the new upload nor reports the stop over it,
// and the new upload goes its own way, whenever the answer comes.
TEST_F(MessageApiSendingTest, AFileSentAgainBeforeItsStoppedTransfersAnswerGoesOnItsOwn)
{
    enum class Answer { BeforeTheNewPrepare, DuringTheNewBody };
    struct Case
    {
        const char* name;
        Answer answer;
    };
    const QList<Case> cases = {
        {"the stopped transfer answered before the new upload's prepare", Answer::BeforeTheNewPrepare},
        {"the stopped transfer answered during the new upload's body", Answer::DuringTheNewBody},
    };
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    qint64 file = 9760;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++file;
        QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        const int cancels = int(client_->calls("cancelUpload").size());
        ASSERT_NO_FATAL_FAILURE(sendFileUpToItsBody(file, source));
        api_->requestStopUploadOperation(file);
        ASSERT_EQ(client_->calls("cancelUpload").size(), cancels + 1);
        ASSERT_TRUE(errors.isEmpty()) << "the Cancelled answer reports the stop";

        api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(), source, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", file) == 2; }, 5000))
            << "the new upload waits behind the stopped one";
        if (c.answer == Answer::BeforeTheNewPrepare)
            emit client_->callbackSendFileResult(file, Cancelled);
        emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt("new"));
        ASSERT_EQ(callsOf("beginFileUpload", file), 2);
        EXPECT_FALSE(client_->calls("beginFileUpload").last().arguments.value(2).toByteArray().isEmpty())
            << "the new body is not handed to its transfer";
        if (c.answer == Answer::DuringTheNewBody)
            emit client_->callbackSendFileResult(file, Cancelled);
        settle();
        EXPECT_TRUE(errors.isEmpty()) << "the new upload failed with the stopped transfer's answer";
        EXPECT_TRUE(postsOf(file).isEmpty());

        ASSERT_NO_FATAL_FAILURE(postFileFromItsBody(file));
        EXPECT_EQ(complete.count(), 1);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(callsOf("sendPrepareFileUploadData", file), 2);
        EXPECT_FALSE(api_->filesQueue()->hasUploads());
        EXPECT_EQ(storedUploadRows(), 0) << "a restart would send it again";
    }
}

// A file stopped during its body's transfer ends with that transfer's
// Cancelled answer. A client ended before the answer keeps the file's row,
// and a stop is not stored: the next start sends the file, once.
TEST_F(MessageApiSendingTest, AFileStoppedDuringItsTransferAndEndedBeforeTheAnswerIsSentOnceAtTheNextStart)
{
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    const qint64 file = 9770;
    ASSERT_NO_FATAL_FAILURE(sendFileUpToItsBody(file, source));
    api_->requestStopUploadOperation(file);
    ASSERT_EQ(client_->calls("cancelUpload").size(), 1);
    api_->deInitialize();
    ASSERT_EQ(storedUploadRows(), 1);

    startWithFake();
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("sendPrepareFileUploadData", file) == 2; }, 5000));
    emit client_->callbackPrepareFileUploadDataResult(file, Success, preparedAt("again"));
    ASSERT_EQ(callsOf("beginFileUpload", file), 2);
    ASSERT_NO_FATAL_FAILURE(postFileFromItsBody(file));
    EXPECT_EQ(complete.count(), 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(callsOf("sendPrepareFileUploadData", file), 2);
    EXPECT_EQ(postsOf(file).size(), 1);
    EXPECT_EQ(storedUploadRows(), 0);
}

// A file stopped during its body's transfer while a retry pause has handed it
// back, then taken out with its chat before the transfer's Cancelled answer.
// Its message went with the chat, so the stop has no one to be told to; the
// late answer must hold nothing either: no row stays, nothing of the file is
// posted, and the next upload goes on.
TEST_F(MessageApiSendingTest, AStoppedTransferTakenOutWithItsChatDuringAPauseHoldsNothing)
{
    startWithFake();
    const QString source = containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd'));
    const qint64 file = 9951;
    const qint64 text = 9952;
    const qint64 next = 9953;
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    ASSERT_NO_FATAL_FAILURE(sendFileUpToItsBody(file, source));
    // A text's failed post pauses both queues.
    api_->requestSendTextMessage(meta(text), toSelf(), false);
    settle();
    ASSERT_EQ(postsOf(text).size(), 1);
    emit client_->callbackSendMessageResult(text, NetworkProblem, 0, QDateTime());
    ASSERT_FALSE(api_->filesQueue()->currentUpload()) << "the pause did not hand the file back";
    api_->requestStopUploadOperation(file);
    ASSERT_EQ(client_->calls("cancelUpload").size(), 1);
    api_->removeChatFromQueues(kSendingChatId);
    emit client_->callbackSendFileResult(file, Cancelled);
    settle();
    EXPECT_EQ(storedUploadRows(), 0) << "a restart would send it again";

    MessageMetaInfo elsewhere = meta(next);
    elsewhere.chatId = kSendingChatId + 1;
    elsewhere.groupId = kSendingChatId + 1;
    api_->requestSendTextMessage(elsewhere, toSelf(), false);
    ASSERT_NO_FATAL_FAILURE(resume());
    ASSERT_TRUE(QTest::qWaitFor([&] { return postsOf(next).size() == 1; }, 5000)) << "the queues are held";
    emit client_->callbackSendMessageResult(next, Success, 2 * next, QDateTime());
    settle();
    ASSERT_EQ(complete.count(), 1);
    EXPECT_EQ(complete.first().at(0).toULongLong(), qulonglong(next));
    EXPECT_TRUE(postsOf(file).isEmpty());
    EXPECT_EQ(postsOf(text).size(), 1);
    EXPECT_EQ(storedUploadRows(), 0);
    EXPECT_FALSE(api_->messagesQueue()->hasUploads());
    EXPECT_FALSE(api_->filesQueue()->hasUploads());
}

TEST_F(MessageApiSendingTest, APreviewArrivingBeforeThePostEditsTheMessageSilently)
{
    startWithFake();
    for (const bool previewFails : {false, true}) {
        const qint64 id = previewFails ? 8002 : 8001;
        client_->clearCalls();
        front_->clearCalls();
        MessageMetaInfo text = meta(id, "com.zorvek.textmessage", "see https://example.org");
        text.previewUrl = "https://example.org";
        api_->requestSendTextMessage(text, toSelf(), false);
        settle();
        const RecordingFrontendConnection::Call asked = front_->lastCall(QStringLiteral("sendGetPreviewForUrl"));
        ASSERT_EQ(asked.arguments.size(), 3);
        EXPECT_EQ(asked.arguments.at(1).toByteArray(), QByteArray("https://example.org"));
        EXPECT_EQ(asked.arguments.at(2).toInt(), 10);
        const int postsBefore = client_->posts().size();
        emit front_->callbackGetPreviewForUrlResult(asked.arguments.at(0).toULongLong(),
                                                    previewFails ? 0x4000002000000001ull : 0, "preview");
        emit client_->callbackSendMessageResult(id, Success, 900 + id, QDateTime());
        settle();
        if (previewFails) {
            EXPECT_EQ(client_->posts().size(), postsBefore);
            continue;
        }
        ASSERT_EQ(client_->posts().size(), postsBefore + 1);
        const FakeMessageServiceClient::Post edit = client_->posts().last();
        EXPECT_EQ(edit.info.editMessageIdCopy, 900 + id);
        EXPECT_TRUE(edit.info.silent);
        const std::shared_ptr<PendingUpload> queued = api_->messagesQueue()->findUpload(id);
        ASSERT_TRUE(queued);
        EXPECT_EQ(queued->meta.mimeType, QByteArray("com.zorvek.textmessagewithpreview"));
        EXPECT_EQ(queued->meta.previewData, QByteArray("preview"));
        emit client_->callbackSendMessageResult(id, Success, 1900, QDateTime());
    }
}

// A link-only text whose sender changes it before its preview's edit has gone
// out: the receiver must end with the sender's text, never with the first text
// and its preview.
TEST_F(MessageApiSendingTest, AnEditMadeBeforeThePreviewsEditGoesOutIsTheLastWord)
{
    enum class Moment {
        // The post is answered, the edit is posted, the preview comes after.
        PreviewAfterTheEdit,
        // The preview comes first; the edit, made before the post's answer, is
        // handed over with that answer, as the messages model does.
        EditHeldForTheAnswer,
        // Offline: the preview's edit waits in the queue when the edit comes.
        PreviewsEditStillQueued,
        // Offline: an earlier edit of the person's waits in the queue.
        EarlierEditStillQueued,
        // The preview's edit has been posted and waits for its answer; the
        // person edits twice meanwhile.
        PreviewsEditBeingPosted,
        // The preview's edit is being posted when the person edits; its post
        // fails on the network and waits for the retry when they edit again.
        PreviewsEditPausedBetweenTwoEdits,
    };
    struct Case
    {
        const char* name;
        Moment moment;
        QByteArray editType;
    };
    const Case cases[] = {
        {"an edit, then the preview", Moment::PreviewAfterTheEdit, "com.zorvek.textmessage"},
        {"a removal, then the preview", Moment::PreviewAfterTheEdit, "com.zorvek.removedmessage"},
        {"the preview, then an edit held for the answer", Moment::EditHeldForTheAnswer, "com.zorvek.textmessage"},
        {"an edit while the preview's edit is queued", Moment::PreviewsEditStillQueued, "com.zorvek.textmessage"},
        {"a removal while the preview's edit is queued", Moment::PreviewsEditStillQueued,
         "com.zorvek.removedmessage"},
        {"an edit while an earlier edit is queued", Moment::EarlierEditStillQueued, "com.zorvek.textmessage"},
        {"two edits while the preview's edit is being posted", Moment::PreviewsEditBeingPosted,
         "com.zorvek.textmessage"},
        {"two edits around a network failure of the preview's edit", Moment::PreviewsEditPausedBetweenTwoEdits,
         "com.zorvek.textmessage"},
    };
    startWithFake();
    QSignalSpy previews(api_.get(), &MessageSendReceiverApiInterface::callbackPreviewForUrlResult);
    qint64 id = 8100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const qint64 serverId = 5000 + id;
        client_->clearCalls();
        front_->clearCalls();
        previews.clear();
        MessageMetaInfo text = meta(id, "com.zorvek.textmessage", "https://example.org");
        text.previewUrl = "https://example.org";
        MessageMetaInfo edit = meta(id, c.editType, "https://example.org is down, try later");
        edit.editMessageId = serverId;
        QMetaObject::Connection heldEdit;
        if (c.moment == Moment::EditHeldForTheAnswer) {
            heldEdit = QObject::connect(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete,
                                        [&](qulonglong answered, const QDateTime&) {
                                            if (qint64(answered) == id)
                                                api_->requestSendTextMessage(edit, toSelf(), false);
                                        });
        }
        const int base = client_->posts().size();
        api_->requestSendTextMessage(text, toSelf(), false);
        settle();
        const quint64 previewOpaque =
            front_->lastCall(QStringLiteral("sendGetPreviewForUrl")).arguments.value(0).toULongLong();
        ASSERT_NE(previewOpaque, 0u);
        ASSERT_EQ(client_->posts().size(), base + 1);
        const auto previewArrives = [&] {
            emit front_->callbackGetPreviewForUrlResult(previewOpaque, 0, "preview");
            settle();
        };

        switch (c.moment) {
        case Moment::PreviewAfterTheEdit:
            emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
            api_->requestSendTextMessage(edit, toSelf(), false);
            settle();
            ASSERT_EQ(client_->posts().size(), base + 2);
            previewArrives();
            break;
        case Moment::EditHeldForTheAnswer:
            previewArrives();
            emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
            settle();
            QObject::disconnect(heldEdit);
            break;
        case Moment::PreviewsEditStillQueued:
            emitOnline(false);
            emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
            previewArrives();
            api_->requestSendTextMessage(edit, toSelf(), false);
            emitOnline(true);
            settle();
            break;
        case Moment::EarlierEditStillQueued: {
            emitOnline(false);
            emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
            previewArrives();
            MessageMetaInfo earlier = meta(id, "com.zorvek.textmessage", "https://example.org!");
            earlier.editMessageId = serverId;
            api_->requestSendTextMessage(earlier, toSelf(), false);
            api_->requestSendTextMessage(edit, toSelf(), false);
            emitOnline(true);
            settle();
            break;
        }
        case Moment::PreviewsEditBeingPosted: {
            emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
            previewArrives();
            ASSERT_EQ(client_->posts().size(), base + 2);
            ASSERT_EQ(api_->messagesQueue()->findUpload(id)->meta.mimeType,
                      QByteArray("com.zorvek.textmessagewithpreview"));
            MessageMetaInfo earlier = meta(id, "com.zorvek.textmessage", "https://example.org!");
            earlier.editMessageId = serverId;
            api_->requestSendTextMessage(earlier, toSelf(), false);
            api_->requestSendTextMessage(edit, toSelf(), false);
            settle();
            EXPECT_EQ(client_->posts().size(), base + 2);
            emit client_->callbackSendMessageResult(id, Success, serverId + 2, QDateTime());
            settle();
            break;
        }
        case Moment::PreviewsEditPausedBetweenTwoEdits: {
            emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
            previewArrives();
            ASSERT_EQ(client_->posts().size(), base + 2);
            MessageMetaInfo earlier = meta(id, "com.zorvek.textmessage", "https://example.org!");
            earlier.editMessageId = serverId;
            api_->requestSendTextMessage(earlier, toSelf(), false);
            settle();
            emit client_->callbackSendMessageResult(id, NetworkProblem, 0, QDateTime());
            settle();
            api_->requestSendTextMessage(edit, toSelf(), false);
            resume();
            break;
        }
        }

        // The one post after the text (and a preview's edit already on its
        // way) is the person's edit, as they made it.
        const bool previewsEditPosted =
            c.moment == Moment::PreviewsEditBeingPosted || c.moment == Moment::PreviewsEditPausedBetweenTwoEdits;
        const int posts = base + (previewsEditPosted ? 3 : 2);
        ASSERT_EQ(client_->posts().size(), posts);
        const FakeMessageServiceClient::Post posted = client_->posts().last();
        EXPECT_EQ(posted.info.editMessageIdCopy, serverId);
        EXPECT_FALSE(posted.info.silent);
        const std::shared_ptr<PendingUpload> inFlight = api_->messagesQueue()->findUpload(id);
        ASSERT_TRUE(inFlight);
        EXPECT_EQ(inFlight->meta.mimeType, c.editType);
        EXPECT_EQ(inFlight->meta.text, QByteArray("https://example.org is down, try later"));
        EXPECT_TRUE(inFlight->meta.previewData.isEmpty());
        emit client_->callbackSendMessageResult(id, Success, serverId + 1, QDateTime());
        settle();
        EXPECT_EQ(client_->posts().size(), posts);
        // Nothing is left to go out later, not even after a restart.
        EXPECT_FALSE(api_->messagesQueue()->hasUpload(id));
        EXPECT_EQ(storedUploadRows(), 0);
        // A preview that came after the edit belongs to a text no longer there.
        if (c.moment == Moment::PreviewAfterTheEdit) {
            EXPECT_EQ(previews.count(), 0);
        }
    }
}

// A preview that came before the post's answer goes out as an edit with that
// answer, inside the answer's commit. When that commit rolls back, the post
// stays answered: the preview's edit goes once from where the queue stands,
// its row kept until its answer, rather than being lost with the batch. An
// edit of the person's made meanwhile is the last word: the preview's edit
// then stays unsent, or it would bring the first text back.
TEST_F(MessageApiSendingTest, APreviewsEditDroppedWithARolledBackAnswerGoesOnce)
{
    struct Case
    {
        const char* name;
        bool editedMeanwhile;
    };
    const Case cases[] = {
        {"the preview's edit alone", false},
        {"an edit of the person's right after the rollback", true},
    };
    startWithFake();
    qint64 id = 8300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const qint64 serverId = 5000 + id;
        front_->clearCalls();
        QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
        MessageMetaInfo text = meta(id, "com.zorvek.textmessage", "https://example.org");
        text.previewUrl = "https://example.org";
        // As the messages model posts a text: it keeps the text itself if
        // the post's own commit fails.
        text.undoneByCaller = true;
        api_->requestSendTextMessage(text, toSelf(), false);
        settle();
        ASSERT_EQ(postsOf(id).size(), 1);
        const RecordingFrontendConnection::Call asked = front_->lastCall(QStringLiteral("sendGetPreviewForUrl"));
        ASSERT_EQ(asked.arguments.size(), 3);
        emit front_->callbackGetPreviewForUrlResult(asked.arguments.at(0).toULongLong(), 0, "preview");
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests_->groupHeld(); }, 10000));
        {
            RefusedCommits refused(requestsDatabase_.database(), 1);
            ASSERT_TRUE(refused.hooked());
            emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
            ASSERT_EQ(refused.left(), 0) << "the answer's commit was not refused";
        }
        if (c.editedMeanwhile) {
            MessageMetaInfo edit = meta(id, "com.zorvek.textmessage", "https://example.org is down");
            edit.editMessageId = serverId;
            api_->requestSendTextMessage(edit, toSelf(), false);
        }
        settle();
        settle();
        EXPECT_TRUE(errors.isEmpty());
        const QList<FakeMessageServiceClient::Post> posts = postsOf(id);
        ASSERT_EQ(posts.size(), 2) << "the preview's edit was lost with the batch";
        EXPECT_EQ(posts.at(1).info.editMessageIdCopy, serverId);
        EXPECT_EQ(posts.at(1).info.silent, !c.editedMeanwhile);
        EXPECT_EQ(storedUploadRows(), 1) << "its row is not kept until its answer";
        const std::shared_ptr<PendingUpload> queued = api_->messagesQueue()->findUpload(id);
        ASSERT_TRUE(queued);
        EXPECT_EQ(queued->meta.previewData, c.editedMeanwhile ? QByteArray() : QByteArray("preview"));

        emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
        settle();
        settle();
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(postsOf(id).size(), 2);
        EXPECT_EQ(storedUploadRows(), 0) << "a restart would send it again";
        EXPECT_FALSE(api_->messagesQueue()->hasUploads());
    }
}

// A retry's pause hands an edit whose post is out back to the queue; a newer
// edit made meanwhile waits for that post's answer and then goes out once,
// retried like any post, rather than beside it (where the older text could
// land last, and the first answer would end the newer one).
TEST_F(MessageApiSendingTest, AnEditMadeWhileAnOlderOneIsOutDuringAPauseFollowsItsAnswer)
{
    startWithFake();
    const qint64 id = 9401;
    const qint64 serverId = 99401;
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    api_->requestSendTextMessage(meta(id), toSelf(), false);
    settle();
    emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
    settle();
    MessageMetaInfo older = meta(id, "com.zorvek.textmessage", "hello bob, first edit");
    older.editMessageId = serverId;
    api_->requestSendTextMessage(older, toSelf(), false);
    settle();
    ASSERT_EQ(postsOf(id).size(), 2);

    // A file's failed prepare pauses both queues.
    const qint64 file = id + 1;
    api_->requestSendFileMessage(meta(file, "com.zorvek.filemessage"), toSelf(),
                                 containerFile(QStringLiteral("doc.bin"), QByteArray(3000, 'd')), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client_->calls("sendPrepareFileUploadData").isEmpty(); }, 5000));
    emit client_->callbackPrepareFileUploadDataResult(file, NetworkProblem, PrepareFileUploadData());
    MessageMetaInfo newer = meta(id, "com.zorvek.textmessage", "hello bob, second edit");
    newer.editMessageId = serverId;
    api_->requestSendTextMessage(newer, toSelf(), false);
    ASSERT_NO_FATAL_FAILURE(resume());
    EXPECT_EQ(postsOf(id).size(), 2) << "the newer edit went out beside the older one";

    emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
    settle();
    ASSERT_EQ(postsOf(id).size(), 3);
    EXPECT_EQ(postsOf(id).last().info.editMessageIdCopy, serverId);
    const std::shared_ptr<PendingUpload> out = api_->messagesQueue()->findUpload(id);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->meta.text, QByteArray("hello bob, second edit"));
    emit client_->callbackSendMessageResult(id, NetworkProblem, 0, QDateTime());
    ASSERT_NO_FATAL_FAILURE(resume());
    ASSERT_EQ(postsOf(id).size(), 4) << "the newer edit is posted again after its failure";
    emit client_->callbackSendMessageResult(id, Success, serverId, QDateTime());
    settle();
    EXPECT_EQ(postsOf(id).size(), 4);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(api_->messagesQueue()->hasUploads());
}

// The post ahead of the person's removal fails for good: the removal still
// goes out, and the desktop hears of that, not of the failure (which would
// delete the removed message's row while its removal is posted).
TEST_F(MessageApiSendingTest, APostThatFailsWithAnEditBehindItIsNotReportedAsFailed)
{
    startWithFake();
    const qint64 id = 8301;
    const qint64 serverId = 5000 + id;
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy completed(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    postLinkUntilItsPreviewsEditIsPosted(id, serverId);
    const int base = client_->posts().size();
    MessageMetaInfo removal = meta(id, "com.zorvek.removedmessage", "removed");
    removal.editMessageId = serverId;
    api_->requestSendTextMessage(removal, toSelf(), false);
    settle();
    // Changed certificates the service client holds none of: the post fails.
    emit client_->callbackSendMessageResult(id, CertificatesChanged, 0, QDateTime());
    settle();
    EXPECT_EQ(errors.count(), 0);
    ASSERT_EQ(client_->posts().size(), base + 1);
    EXPECT_EQ(client_->posts().last().info.editMessageIdCopy, serverId);
    completed.clear();
    emit client_->callbackSendMessageResult(id, Success, serverId + 1, QDateTime());
    settle();
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(api_->messagesQueue()->hasUpload(id));
    EXPECT_EQ(storedUploadRows(), 0);
}

// The person edits the text while the preview's edit is being posted, and
// the client restarts before that post's answer: after the restart the
// person's edit is what goes out, once, and nothing is left stored.
TEST_F(MessageApiSendingTest, AnEditWaitingBehindAPostOutlivesARestart)
{
    struct Case
    {
        const char* name;
        // The post fails on the network and goes out again after the edit.
        bool postRetriedAfterTheEdit;
    };
    const Case cases[] = {
        {"restart while the post waits for its answer", false},
        {"the post is retried after the edit, then the restart", true},
    };
    qint64 id = 8200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const qint64 serverId = 5000 + id;
        ASSERT_EQ(storedUploadRows(), 0);
        startWithFake();
        postLinkUntilItsPreviewsEditIsPosted(id, serverId);
        ASSERT_EQ(api_->messagesQueue()->findUpload(id)->meta.mimeType,
                  QByteArray("com.zorvek.textmessagewithpreview"));
        MessageMetaInfo edit = meta(id, "com.zorvek.removedmessage", "https://example.org is down, try later");
        edit.editMessageId = serverId;
        api_->requestSendTextMessage(edit, toSelf(), false);
        settle();
        if (c.postRetriedAfterTheEdit) {
            emit client_->callbackSendMessageResult(id, NetworkProblem, 0, QDateTime());
            settle();
            resume();
        }

        api_->deInitialize();
        const int base = client_->posts().size();
        startWithFake();
        settle();
        const QList<std::shared_ptr<PendingUpload>> restored = api_->messagesQueue()->uploadsOf(id);
        ASSERT_EQ(restored.size(), 1);
        EXPECT_EQ(restored.first()->meta.mimeType, QByteArray("com.zorvek.removedmessage"));
        EXPECT_EQ(restored.first()->meta.text, QByteArray("https://example.org is down, try later"));
        ASSERT_EQ(client_->posts().size(), base + 1);
        EXPECT_EQ(client_->posts().last().info.editMessageIdCopy, serverId);
        emit client_->callbackSendMessageResult(id, Success, serverId + 1, QDateTime());
        settle();
        EXPECT_EQ(client_->posts().size(), base + 1);
        EXPECT_FALSE(api_->messagesQueue()->hasUpload(id));
        EXPECT_EQ(storedUploadRows(), 0);
        api_->deInitialize();
    }
}

}  // namespace

namespace {

TEST_F(MessageApiSendingTest, GroupCertificatesNameTheGroupsMembers)
{
    startWithFake();
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    MessageMetaInfo group = meta(9001);
    group.isGroupChat = true;
    group.groupId = 50;
    api_->requestSendTextMessage(group, toBob(), false);
    settle();
    const RecordingFrontendConnection::Call asked = front_->lastCall(QStringLiteral("sendGetGroupEncryptionCertsV4"));
    ASSERT_EQ(asked.arguments.size(), 3);
    EXPECT_EQ(asked.arguments.at(0).toULongLong(), 9001u);
    EXPECT_EQ(asked.arguments.at(1).toLongLong(), 50);

    // An answer for a group nobody waits on still ends the upload it names.
    emit front_->callbackGetGroupEncryptionCertsV4Result(9001, kSendingTransportFailure, 51, {}, 0);
    EXPECT_EQ(errorCodes(errors), QList<int>{2});

    group.senderMessageId = 9002;
    front_->clearCalls();
    api_->requestSendTextMessage(group, toBob(), false);
    settle();
    ASSERT_EQ(front_->lastCall(QStringLiteral("sendGetGroupEncryptionCertsV4")).arguments.value(0).toULongLong(),
              9002u);
    // Mallory is no member named by the message.
    emit front_->callbackGetGroupEncryptionCertsV4Result(9002, 0, 50, {bob_.certificate, mallory_.certificate}, 0);
    settle();
    ASSERT_EQ(client_->posts().size(), 1);
    const QByteArray header = client_->posts().first().header;
    ASSERT_GE(header.size(), 2);
    EXPECT_EQ(((quint8(header.at(0)) << 8) | quint8(header.at(1))) & 0x7fff, 3);
    EXPECT_EQ(client_->posts().first().info.certsHash,
              cityHash64(bob_.certificate.constData(), size_t(bob_.certificate.size())));
    EXPECT_EQ(errors.count(), 1);
}

}  // namespace

namespace {

// Signing out ends the session with the front end's requests dropped without
// an answer (its watchdogs go silently). The uploads that waited for
// certificates went with the session: the next session's first text to the
// same contact, or file to the same group, asks for certificates again
// instead of waiting behind them for an answer that never comes.
TEST_F(MessageApiSendingTest, CertificatesAskedForInAnEndedSessionHoldNothingOfTheNext)
{
    const QString path = containerFile(QStringLiteral("team.bin"), QByteArray(1500, 't'));
    MessageMetaInfo groupFile = meta(9102, "com.zorvek.filemessage");
    groupFile.isGroupChat = true;
    groupFile.groupId = 50;

    startWithFake();
    api_->requestSendTextMessage(meta(9101), toBob(), false);
    api_->requestSendFileMessage(groupFile, toBob(), path, false);
    settle();
    ASSERT_EQ(certificateRequests().size(), 1);
    ASSERT_FALSE(front_->lastCall(QStringLiteral("sendGetGroupEncryptionCertsV4")).name.isEmpty());

    // Signed out: the session's rows went with its container.
    api_->deInitialize();
    front_->deInitialize();
    requests_->removeRequestsByTag(CachedPendingUpload);
    ASSERT_TRUE(front_->initialize());
    front_->clearCalls();
    dispatcher_->setOnlineState(false);
    ASSERT_TRUE(api_->initialize());
    emit front_->callbackOwnEncryptionCertsV4Result(1, 0, {aliceSecond_.certificate}, false);
    emit client_->callbackReady();
    dispatcher_->setOnlineState(true);
    ASSERT_TRUE(api_->isReady());

    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    api_->requestSendTextMessage(meta(9201), toBob(), false);
    groupFile.senderMessageId = 9202;
    api_->requestSendFileMessage(groupFile, toBob(), path, false);
    const QList<RecordingFrontendConnection::Call> asked = certificateRequests();
    ASSERT_EQ(asked.size(), 1) << "the text waits behind the ended session's request";
    EXPECT_EQ(asked.first().arguments.at(0).toULongLong(), 9201u);
    const RecordingFrontendConnection::Call group = front_->lastCall(QStringLiteral("sendGetGroupEncryptionCertsV4"));
    ASSERT_FALSE(group.name.isEmpty()) << "the file waits behind the ended session's request";
    EXPECT_EQ(group.arguments.value(0).toULongLong(), 9202u);

    // And the answers serve this session's uploads.
    answerBob(9201, 0, {bob_.certificate});
    emit front_->callbackGetGroupEncryptionCertsV4Result(9202, 0, 50, {bob_.certificate}, 0);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return client_->posts().size() == 1; }, 10000));
    EXPECT_EQ(client_->posts().first().senderMessageId, 9201);
    EXPECT_TRUE(errors.isEmpty());
    api_->deInitialize();
}

}  // namespace

namespace {

// The download's block files, as the decryptor reads them.
QHash<QString, QByteArray> sendingSnapshot(const QString& directory)
{
    QHash<QString, QByteArray> files;
    for (const QString& name : QDir(directory).entryList(QDir::Files))
        files.insert(name, sendingReadFile(directory + QLatin1Char('/') + name));
    return files;
}

void sendingRestore(const QString& directory, const QHash<QString, QByteArray>& files)
{
    QDir().mkpath(directory);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(directory + QLatin1Char('/') + it.key());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(it.value());
    }
}

}  // namespace

// Signed out, the decryptor holds no key of the account: a message of that
// session, handed to it again with its header and blocks, is not read.
TEST_F(MessageApiSendingTest, TheDecryptorOfAnEndedSessionReadsNoneOfItsMessages)
{
    startWithPeer();
    QSignalSpy complete(api_.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete);
    api_->requestSendTextMessage(meta(1101), toBob(), false);
    ASSERT_EQ(certificateRequests().size(), 1);
    answerBob(1101, 0, {bobSecond_.certificate});
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 1; }, 10000));
    const LoopbackMessageService::StoredMessage sent = service_.storedMessages().first();

    startReceiver(bobSecond_);
    MessageDecryptorTask* decryptor = receiverApi_->decryptorTask().get();
    std::shared_ptr<FileForDeviceExInternal2> download;
    QHash<QString, QByteArray> blocks;
    // Runs before the API's queued handler removes the files.
    QObject::connect(decryptor, &MessageDecryptorTask::callbackProcessAllMessageResult, decryptor,
                     [&](std::shared_ptr<FileForDeviceExInternal2> msg, ParseResult result) {
                         if (result == ResultSuccess && !download) {
                             download = msg;
                             blocks = sendingSnapshot(msg->directory);
                         }
                     });
    QSignalSpy received(receiverApi_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    emit receiverFront_->callbackChatMessageNotification(
        kSendingChatId,
        messageApiSecretNotification(sent.messageId, sent.encryptedData, 1700000000000, sendingLoginHash("alice")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
    EXPECT_EQ(received.at(0).at(1).value<DownloadedMessage>().attributes.text, QByteArray("hello bob"));
    ASSERT_TRUE(download);
    ASSERT_TRUE(blocks.contains(QStringLiteral("1"))) << blocks.keys().join(' ').toStdString();
    // The header opened once is gone from the directory; fetched again, it
    // is the one the service holds.
    blocks.insert(QStringLiteral("0"), sent.headerData);

    // Signed out: the container, with its cache of opened headers, is gone.
    receiverApi_->deInitialize();
    settle();
    receiverCertificates_->clearAllInCache();
    QObject::disconnect(decryptor, nullptr, receiverApi_.get(), nullptr);
    sendingRestore(download->directory, blocks);
    QSignalSpy again(decryptor, &MessageDecryptorTask::callbackProcessAllMessageResult);
    decryptor->setStopped(false);
    decryptor->onProcessAllMessage(download);
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.at(0).at(1).value<ParseResult>(), ResultParseFailed);
    EXPECT_TRUE(again.at(0).at(2).value<MessageDownloadAttributes>().text.isEmpty());
    EXPECT_TRUE(decryptor->lastErrorDetails().contains("foundKeyIndex == -1")) << decryptor->lastErrorDetails().constData();
}

namespace {

// How many descriptors of this process have the file open.
int sendingOpenDescriptors(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& entry : descriptors.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (!target.isEmpty() && entry.symLinkTarget() == target)
            ++count;
    }
    return count;
}

// A new device of the account may have no certificates yet when the others
// hear of it: the set is asked for once for a burst of notices, and once more
// before the next upload while nothing new came.
TEST_F(MessageApiSendingTest, AnAnnouncedDeviceIsAskedForAgainBeforeTheNextUpload)
{
    const SendingIdentity aliceThird = sendingIssue(sendingLoginHash("alice"), 13);
    startWithFake();
    front_->clearCalls();

    // Notices fetched together after a sign-in: one request.
    for (int i = 0; i < 3; ++i)
        api_->requestOwnEncryptionCertificates();
    settle();
    EXPECT_EQ(ownCertificateRequests(), 1);
    // The new device had none yet: the answer brings nothing new.
    emit front_->callbackOwnEncryptionCertsV4Result(2, 0, {aliceSecond_.certificate}, false);
    settle();
    EXPECT_EQ(api_->ownCertificates().size(), 2);

    // The next upload waits for the set asked again, and goes with it.
    api_->requestSendTextMessage(meta(9301), toBob(), false);
    settle();
    EXPECT_EQ(ownCertificateRequests(), 2);
    EXPECT_TRUE(certificateRequests().isEmpty());
    emit front_->callbackOwnEncryptionCertsV4Result(3, 0, {aliceSecond_.certificate, aliceThird.certificate}, false);
    settle();
    EXPECT_EQ(api_->ownCertificates().size(), 3);
    EXPECT_EQ(certificateRequests().size(), 1);
    // A certificate new to the set: the next upload is not held.
    api_->requestSendTextMessage(meta(9302), toBob(), false);
    settle();
    EXPECT_EQ(ownCertificateRequests(), 2);
    api_->deInitialize();
}

// A failed answer is told, and the set asked again before the next upload.
TEST_F(MessageApiSendingTest, AFailedOwnCertificatesAnswerIsToldAndAskedAgainBeforeTheNextUpload)
{
    startWithFake();
    front_->clearCalls();
    api_->requestOwnEncryptionCertificates();
    {
        LogCapture warnings("c.mesgs.ap", QtWarningMsg);
        emit front_->callbackOwnEncryptionCertsV4Result(2, 0x4000001000000007ull, {}, false);
        const QString told = warnings.lines().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral(
            "onOwnEncryptionCertsV4Result failed, result: 4000001000000007 asked again before the next upload")))
            << told.toStdString();
    }
    settle();
    EXPECT_EQ(ownCertificateRequests(), 1);
    api_->requestSendTextMessage(meta(9401), toBob(), false);
    settle();
    EXPECT_EQ(ownCertificateRequests(), 2);
    EXPECT_TRUE(certificateRequests().isEmpty());
    emit front_->callbackOwnEncryptionCertsV4Result(3, 0, {aliceSecond_.certificate}, false);
    settle();
    EXPECT_EQ(certificateRequests().size(), 1);
    api_->deInitialize();
}

// The set asked again before an upload is asked once per notice: unanswered,
// the upload goes when the wait ends, and the next one does not wait again.
TEST_F(MessageApiSendingTest, AnUnansweredRecheckHoldsOnlyTheUploadsOfItsNotice)
{
    startWithFake();
    api_->setOwnCertificatesWaitMs(50);
    front_->clearCalls();
    api_->requestOwnEncryptionCertificates();
    settle();
    emit front_->callbackOwnEncryptionCertsV4Result(2, 0, {aliceSecond_.certificate}, false);
    settle();

    api_->requestSendTextMessage(meta(9501), toBob(), false);
    settle();
    EXPECT_EQ(ownCertificateRequests(), 2);
    EXPECT_TRUE(certificateRequests().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !certificateRequests().isEmpty(); }, 5000)) << "held for good";
    api_->requestSendTextMessage(meta(9502), toSelf(), false);
    settle();
    EXPECT_EQ(ownCertificateRequests(), 2);

    // A new notice asks again, once.
    api_->requestOwnEncryptionCertificates();
    settle();
    EXPECT_EQ(ownCertificateRequests(), 3);
    api_->deInitialize();
}

// A recheck the connection cannot write (it is not signed in) is answered as
// failed at once: the upload goes then, and the next one asks nothing more.
TEST_F(MessageApiSendingTest, ARecheckThatCannotBeWrittenDoesNotHoldTheUpload)
{
    constexpr quint64 wrongState = 0x4000001000000011ull;
    startWithFake();
    front_->clearCalls();
    api_->requestOwnEncryptionCertificates();
    settle();
    emit front_->callbackOwnEncryptionCertsV4Result(2, wrongState, {}, false);
    settle();

    api_->requestSendTextMessage(meta(9601), toBob(), false);
    settle();
    ASSERT_EQ(ownCertificateRequests(), 2);
    const quint64 recheck = front_->lastCall(QStringLiteral("sendGetOwnEncryptionCerts")).arguments.value(0).toULongLong();
    emit front_->callbackOwnEncryptionCertsV4Result(recheck, wrongState, {}, false);
    settle();
    EXPECT_EQ(certificateRequests().size(), 1);
    api_->requestSendTextMessage(meta(9602), toSelf(), false);
    settle();
    EXPECT_EQ(ownCertificateRequests(), 2);
    api_->deInitialize();
}

}  // namespace

// Signed out with a file body on its way: the body stays open as long as the
// transfer reads it, and is closed once the transfer has gone with the session.
TEST_F(MessageApiSendingTest, AFileBodyInFlightAtTheEndOfTheSessionClosesOnceItsTransferHasGone)
{
    startWithPeer();
    const QString source = containerFile(QStringLiteral("away.bin"), QByteArray(3000, 'w'));
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    service_.queueAnswer("/blocks/1", silent);
    api_->requestSendFileMessage(meta(8101, "com.zorvek.filemessage"), toSelf(), source, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_.requestCount("/blocks/1") == 1; }, 10000));
    const QString body = messageDirectory(8101) + QStringLiteral("/0/2");
    ASSERT_EQ(sendingOpenDescriptors(body), 1);

    // The API ends first; the client's transfer still holds the body.
    api_->deInitialize();
    settle();
    EXPECT_EQ(sendingOpenDescriptors(body), 1) << "closed under a live transfer";
    realClient_->deInitialize();
    settle();
    EXPECT_EQ(sendingOpenDescriptors(body), 0) << "the ended session's body stays open";
}
