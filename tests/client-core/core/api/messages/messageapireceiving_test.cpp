/*
 * Drives the receiving half of MessageSendReceiveHttpApi by emitting the signals of its front
 * connection, its message service client and its decryptor, then checks the announcements, queues,
 * cached request rows and download directories that result. The fixture encrypts messages for a
 * receiver whose key pair the account holds. It runs the api over a fake client, where the test
 * plays the answers itself, or over the real client and a loopback service. A secret message goes
 * from its notification to file "1" in a directory named by its key, through a header fetch or the
 * key cache to the decryptor, and on to an announcement. Asked-for content takes a second queue
 * and adds file "2". A test must start the api before it connects to api_, and restart tests
 * de-initialize it and start a new one over the same storage.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/http/messageserviceclient.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/utils/certificateutils.h"
#include "client-core/core/api/messages/messageapitestcomponents.h"
#include "client-core/core/api/messages/messageapitestrecords.h"
#include "peers/frontpeermessagebytes.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/fakemessageserviceclient.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"
#include "support/loopbacktrust.h"
#include "support/recordingerrorsreportsapi.h"
#include "support/recordingfrontendconnection.h"
#include "support/testcertificates.h"
#include "support/testplatform.h"
#include "support/refusedcommits.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

// Send time in milliseconds since the epoch. A download's key is this value times 1000, so
// 1700000000123 gives key 1700000000123000. The factor leaves room for further messages of the
// same millisecond, which take the next numbers: the second one gets 1700000000123001.
constexpr qint64 kReceivingSentMs = 1700000000123;

// Opens the receiving operations and records what reaches the history pages.
class ReceivingTestApi : public MessageSendReceiveHttpApi
{
public:
    using MessageSendReceiveHttpApi::MessageSendReceiveHttpApi;
    using MessageSendReceiveHttpApi::fetchDownloads;
    using MessageSendReceiveHttpApi::makeDownloadFromRawMessage;
    using MessageSendReceiveHttpApi::resumePausedTransfers;
    using MessageSendReceiveHttpApi::scheduleRetry;

    // One call of the overridden hook, kept so that a test can check it after the download has
    // left its queue and its directory is gone.
    struct Collected
    {
        qint64 serverMessageId = 0;
        bool success = false;
        // A copy of its own on the heap: the hook receives the message by reference, which need
        // not outlive the call.
        std::shared_ptr<DownloadedMessage> message;
    };
    QList<Collected> collected;

protected:
    // Takes the place of the base handling and does not call it, so results of history downloads
    // end here. That is why the tests find a download built by makeDownloadFromRawMessage in
    // collected and not among the signals of callbackMessageReceivedNotify. Both outcomes arrive
    // here, and success tells them apart.
    void processGetChatMessagesResultMessage(const std::shared_ptr<FileForDeviceExInternal2>& download,
                                             const DownloadedMessage& message, bool success) override
    {
        collected.append(Collected{download->serverMessageId, success, std::make_shared<DownloadedMessage>(message)});
    }
};

// One message as its sender's encryptor writes it.
struct ReceivingEncrypted
{
    // What the service hands out when the header is fetched. Peer tests store it in the loopback
    // service, fake-client tests pass it in the header answer themselves.
    QByteArray publicHeader;     // file "0"
    // Travels inside the notification and is what the api writes as file "1" on arrival. For a
    // text message it holds the text too, so no further file is needed.
    QByteArray encryptedHeader;  // file "1", the serialized message data
    // Names the public header in two places: as hex in the request path, and as the key of the
    // certificate cache entry.
    QByteArray headerHash;
    // Together with aad this is what a fetched public header yields. Putting both into the
    // certificate cache under headerHash lets the message be decrypted with no fetch at all.
    QByteArray key;
    QByteArray aad;
};

// Searches for a substring, not a whole line, so a test can name the telling part of a log text
// and leave out ids. The lines are copied into one local list first because the begin and end
// iterators must belong to the same list.
bool receivingLogged(LogCapture& capture, const char* text)
{
    const QStringList lines = capture.lines();
    return std::any_of(lines.cbegin(), lines.cend(), [text](const QString& line) { return line.contains(QLatin1String(text)); });
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing the
// result with known non-empty bytes therefore also proves that the file exists.
QByteArray receivingReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A secret notification from "sender-hash". The send time decides the download's key, so tests
// that need separate downloads pass different times, and the one about key collisions keeps the
// default for its messages.
GetChatMessagesRawResult::MessageData receivingNotification(qint64 serverMessageId, const QByteArray& data,
                                                            qint64 sentMs = kReceivingSentMs)
{
    return messageApiSecretNotification(serverMessageId, data, sentMs, "sender-hash");
}

// Members used here without a declaration, such as front_, client_, certificates_ and reports_,
// come from the base class. They and the request database live as long as the test, while api_ may
// be replaced several times within it. That is what makes a second start behave like a restart:
// the new api meets the rows, files and cached keys that the first one left.
class MessageApiReceivingTest : public ::testing::Test, protected MessageApiTestComponents
{
protected:
    // Makes the two identities and the storage, but no api: each test picks its client through one
    // of the start methods. A failing ASSERT ends this method early and skips the test body, yet
    // TearDown still runs, so TearDown has to cope with pointers that were not filled.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        container_ = makeTestContainer(dir_);
        ASSERT_TRUE(container_);
        requests_ = requestsDatabase_.open();
        ASSERT_TRUE(requests_);

        senderKey_ = TestCertificates::makeEcKey();
        TestCertificates::CertificateFields senderFields;
        // The common name is the hex form of the login hash that makeUpload uses: "sender" becomes
        // 73656e646572. The receiver's certificate follows the same rule with "receiver". The
        // names in an upload and in its certificates have to change together.
        senderFields.commonName = QByteArray("sender").toHex();
        senderFields.subjectSerialNumber = "5";
        senderCertificate_ = TestCertificates::makeCertificate(senderKey_.get(), senderFields);
        receiverKey_ = TestCertificates::makeEcKey();
        TestCertificates::CertificateFields receiverFields;
        receiverFields.commonName = QByteArray("receiver").toHex();
        receiverFields.subjectSerialNumber = "6";
        receiverCertificate_ = TestCertificates::makeCertificate(receiverKey_.get(), receiverFields);
        // The account gets the receiver's pair and not the sender's, so the api under test can
        // open what encrypt() produces only in the role of the receiver.
        _KeyPair pair;
        pair.privateKey = TestCertificates::privateKeyPem(receiverKey_.get());
        pair.certificate = TestCertificates::toPem(receiverCertificate_.get());
        pair.subjectKeyId = CertificateUtils::subjectKeyId(receiverCertificate_.get());
        account_->setLoginKeyPairs({pair});

        // The sender's side, made apart from the api. encrypt() works with this task alone, so a
        // message can be built whether or not an api is running.
        encryptor_ = std::make_unique<MessageEncryptorTask>(nullptr, container_);
        encryptor_->setStopped(false);
        ASSERT_TRUE(front_->initialize());
    }

    // Tears down from user to used: the api was handed the client and the request storage, so it
    // goes first, then the real client, and the storage is released before its database closes.
    // The isInitialized() check is there because some tests have already de-initialized the api,
    // and one has dropped it altogether.
    void TearDown() override
    {
        if (api_ && api_->isInitialized())
            api_->deInitialize();
        api_.reset();
        if (realClient_)
            realClient_->deInitialize();
        encryptor_.reset();
        requests_.reset();
        requestsDatabase_.close();
    }

    // Builds an api over the fixture's storage and puts it into api_, destroying the one before.
    // Spies and connections made on the earlier object do not carry over, so tests create them
    // after this call. The ASSERT inside ends this helper and not the calling test.
    void start(std::shared_ptr<MessageServiceClientInterface> client)
    {
        // The new api is constructed before the assignment destroys the old one. Restart tests
        // therefore call deInitialize() on the old one first, so that two live apis do not work on
        // the same queue rows and directories.
        api_ = std::make_unique<ReceivingTestApi>(nullptr, nullptr, nullptr, platform_, account_, front_, requests_,
                                                  certificates_, container_, nullptr, dispatcher_, std::move(client),
                                                  QHash<QByteArray, QByteArray>(), reports_);
        ASSERT_TRUE(api_->initialize());
    }
    // Uses the one fake client of the fixture, whose recorded calls outlive a restart. Tests that
    // count calls after a second start clear them in between.
    void startWithFake() { start(client_); }
    // The real client against the loopback message service.
    void startWithPeer(SingleShotTimer::Factory transferTimers = SingleShotTimer::Factory())
    {
        trustLoopbackMessageService();
        ASSERT_TRUE(service_.start());
        realClient_ = std::make_shared<MessageServiceClient>(nullptr, reports_, QStringLiteral("client"));
        // Without a factory the client keeps its own timers. A test that needs a transfer to time
        // out passes the factory of a ManualTimerClock and moves the time on by hand, so it does
        // not wait for real seconds.
        if (transferTimers)
            realClient_->setTransferTimerFactory(std::move(transferTimers));
        ASSERT_TRUE(realClient_->initialize());
        realClient_->setApiEndpointInfo(loopbackMessageServiceEndpoint(service_));
        realClient_->setSmapiAccessToken("token");
        start(realClient_);
    }

    // An upload from the sender to the receiver, of the type, in chat 9 unless set.
    std::shared_ptr<PendingUpload> makeUpload(const QByteArray& mimeType)
    {
        auto upload = std::make_shared<PendingUpload>();
        // A fresh numbered directory for each upload, starting with up/1. The encryptor writes
        // files named "0", "1" and "2", so two uploads sharing a directory would overwrite each
        // other's blocks.
        upload->blocksDirectory = dir_.filePath("up/") + QString::number(++uploads_);
        upload->meta.mimeType = mimeType;
        upload->meta.chatId = 9;
        upload->destination.senderHash = "sender";
        upload->destination.receivers = {"receiver"};
        // Both certificates go in: the sender's as its own, the receiver's as a known one. The
        // receiver's must belong to the key pair that SetUp gave the account, or the api could not
        // open the message.
        upload->destination.ownCertificates = {TestCertificates::toPem(senderCertificate_.get())};
        upload->certificatesInfo.knownCertificates = {TestCertificates::toPem(receiverCertificate_.get())};
        return upload;
    }
    // Runs the encryptor and collects what it wrote to disk and into the upload. The spy exists
    // before the call and its count is read right after it, so the result signal is expected
    // during the call, without an event loop. The hash, the key and the aad are read afterwards
    // because the encryptor fills them in.
    ReceivingEncrypted encrypt(const std::shared_ptr<PendingUpload>& upload)
    {
        QSignalSpy split(encryptor_.get(), &MessageEncryptorTask::callbackSplitResult);
        encryptor_->splitFileIntoBlocks(upload);
        EXPECT_EQ(split.count(), 1);
        ReceivingEncrypted encrypted;
        encrypted.publicHeader = receivingReadFile(upload->blocksDirectory + "/0");
        encrypted.encryptedHeader = receivingReadFile(upload->blocksDirectory + "/1");
        encrypted.headerHash = upload->destination.headerHash;
        encrypted.key = upload->certificatesInfo.key;
        encrypted.aad = upload->certificatesInfo.aad;
        EXPECT_FALSE(encrypted.encryptedHeader.isEmpty());
        return encrypted;
    }

    // The chat id given here must match the chat of the notification and of the stored header, as
    // the header is asked for by chat and hash. The test with two chats passes 9 and 10.
    ReceivingEncrypted encryptText(const QByteArray& text, qint64 chatId)
    {
        auto upload = makeUpload("com.zorvek.textmessage");
        upload->meta.text = text;
        upload->meta.chatId = chatId;
        return encrypt(upload);
    }

    // A file message as its sender's encryptor writes it: file "2" holds the body.
    ReceivingEncrypted encryptFile(const QByteArray& content, const QByteArray& name, QByteArray* body)
    {
        // makeUpload has just raised uploads_, so the source path below takes the same number as
        // the block directory and differs from that of an earlier upload. The body pointer must
        // not be null, since it is written without a check.
        auto upload = makeUpload("com.zorvek.imagemessage");
        upload->meta.contentFileName = name;
        upload->sourcePath = QStringLiteral("/outgoing/") + QString::number(uploads_);
        container_->makePath(QStringLiteral("/outgoing"));
        {
            // The inner scope ends the use of the file before encrypt() reads it from the
            // container by its path.
            auto file = container_->openFile(upload->sourcePath);
            EXPECT_EQ(file->open(FileOpenMode::Write), FileOpStatus::Ok);
            EXPECT_EQ(file->write(content), FileOpStatus::Ok);
            file->close();
        }
        const ReceivingEncrypted encrypted = encrypt(upload);
        // One block means that file "2" alone is the complete body. Content large enough to need a
        // second block would break the callers, which hand out just this file.
        EXPECT_EQ(upload->blocksCount, 1);
        *body = receivingReadFile(upload->blocksDirectory + "/2");
        EXPECT_FALSE(body->isEmpty());
        return encrypted;
    }

    // What the messages model hands over to fetch resize 0 of a received image.
    static DownloadedMessage resizeRequest(qint64 key)
    {
        // Values that could be mixed up differ on purpose in a visible way: chat 900 against
        // fileValue5 7, sender message id 4711 against file message id 801. A field copied to the
        // wrong place then fails a comparison.
        DownloadedMessage request;
        request.fileServerMessageId = 801;
        // The key of the message the content belongs to. Together with the resize number it
        // identifies the download in the files queue, and it also names the directory, which is
        // why content and message share one.
        request.messageId = key;
        request.contentSize = 3000;
        request.fileValue7 = 55;
        // Errors and progress of asked-for content are reported under this id and senderId, not
        // under the server message id that a received message uses.
        request.senderMessageId = 4711;
        request.chatId = 900;
        // Ends up as the download's targetId and as the directory in the container: the decrypted
        // file is expected under /.chats/7, not under /.chats/900.
        request.fileValue5 = 7;
        request.blocksCount = 1;
        request.senderId = "sender-hash";
        request.fileAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        request.contentUrl = QStringLiteral("https://blocks/resize0");
        // A file name with a step to the parent directory. Joined to the target directory
        // unchanged, it would leave .resizes, so it shows whether the path is built from the last
        // part of the name alone.
        request.extraText1 = QStringLiteral("../x.jpg");
        request.extraText2 = QStringLiteral("/.resizes");
        // Resize 0 is a rendition of its own. The transfer of a whole file carries -1 in this
        // place.
        request.resizeNumber = 0;
        return request;
    }

    // The directory is the plain decimal key under the api's downloads directory. It asks api_, so
    // a start method has to run first.
    QString downloadDirectory(qint64 key) const { return api_->downloadsDirectory() + "/" + QString::number(key); }
    // A received file message with its key material cached and its header
    // "1" under the key, where its arrival left it.
    ReceivingEncrypted receivedFileMessage(qint64 key, const QByteArray& content, QByteArray* body)
    {
        const ReceivingEncrypted message = encryptFile(content, "photo.jpg", body);
        // The last field is 1 because an entry with the time stamp 0 does not count, and the
        // header would be fetched. With this entry in place the decryptor finds its key material
        // without a request.
        certificates_->putHeader(CachedPublicHeaderInfo{message.headerHash, message.key, message.aad, 1});
        EXPECT_TRUE(QDir().mkpath(downloadDirectory(key)));
        // The file is flushed and closed when this local goes out of scope at the return, so the
        // caller can rely on the bytes being on disk.
        QFile header(downloadDirectory(key) + "/1");
        EXPECT_TRUE(header.open(QIODevice::WriteOnly));
        header.write(message.encryptedHeader);
        return message;
    }
    // Content asked for of a received message whose block the service serves
    // under the path.
    DownloadedMessage servedContentRequest(const QByteArray& blockPath, const QByteArray& content)
    {
        QByteArray body;
        const qint64 key = kReceivingSentMs * 1000;
        // Leaves the message's header and key in place, so the body is all the api still has to
        // fetch. The key is fixed, so one test can hold one such request at a time.
        receivedFileMessage(key, content, &body);
        service_.storeBlock(blockPath, body);
        DownloadedMessage request = resizeRequest(key);
        // Points the request at the loopback service. The rest of the path is the one under which
        // the body was stored, and the tests count requests by that same path.
        request.contentUrl = QString::fromUtf8(service_.baseUrl() + blockPath);
        return request;
    }
    QByteArray headerPath(qint64 chatId, const ReceivingEncrypted& message) const
    {
        // For chat 9 this gives /encrypted_header/9/ followed by the hash in hex. Tests also count
        // with the bare /encrypted_header/ to prove that no header of another chat or hash was
        // asked for.
        return "/encrypted_header/" + QByteArray::number(chatId) + "/" + message.headerHash.toHex();
    }
    // A download of the message queue waiting for its header (fake client).
    std::shared_ptr<FileForDeviceExInternal2> queuedDownload(qint64 serverMessageId, qint64 sentMs)
    {
        // The download is looked up right after the signal, so the api has to handle the
        // notification within the emit. The lookup goes by the send time: if that key were already
        // taken, the new download would get the next number and the older one would be returned.
        // Callers therefore pass a time of their own per download. The 40 filler bytes cannot be
        // decrypted; the tests supply the decryptor's verdict through deliverDecrypted().
        emit front_->callbackChatMessageNotification(9, receivingNotification(serverMessageId, QByteArray(40, 'h'),
                                                                              sentMs));
        return api_->messagesQueue()->findDownload(sentMs * 1000);
    }
    void deliverDecrypted(const std::shared_ptr<FileForDeviceExInternal2>& download, ParseResult result,
                          const MessageDownloadAttributes& attributes = MessageDownloadAttributes(),
                          const QString& path = QString())
    {
        // Emits the decryptor's own result signal, so a test chooses the outcome without any
        // cryptography. The turn of the event loop afterwards runs what the api or a queued
        // connection posted, which lets callers check the consequences at once.
        emit api_->decryptorTask()->callbackProcessAllMessageResult(download, result, attributes, path);
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last: container_ keeps its files below this directory.
    QTemporaryDir dir_;
    // Belongs to the fixture and not to an api, so rows written before a deInitialize() are there
    // for the next start to restore.
    CachedRequestsTestDatabase requestsDatabase_{QStringLiteral("messageApiReceiving")};
    std::shared_ptr<LocalCachedRequestsStorage> requests_;
    std::shared_ptr<CryptoContainer> container_;
    LoopbackMessageService service_;
    std::shared_ptr<MessageServiceClient> realClient_;
    std::unique_ptr<MessageEncryptorTask> encryptor_;
    TestCertificates::KeyPtr senderKey_;
    TestCertificates::CertPtr senderCertificate_;
    TestCertificates::KeyPtr receiverKey_;
    TestCertificates::CertPtr receiverCertificate_;
    std::unique_ptr<ReceivingTestApi> api_;
    // Number of uploads made so far in this test; it names the block directories and the source
    // files.
    int uploads_ = 0;
};

TEST_F(MessageApiReceivingTest, ASecretNotificationFetchesItsHeaderOnceThenTheCacheServes)
{
    startWithPeer();
    const ReceivingEncrypted message = encryptText("hello there", 9);
    // The header has to be at the service before the notification, as its arrival starts the
    // fetch.
    service_.storeHeader(9, message.headerHash, message.publicHeader);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);

    emit front_->callbackChatMessageNotification(9, receivingNotification(501, message.encryptedHeader));
    const qint64 key = kReceivingSentMs * 1000;
    // File "1" is on disk before anything is fetched.
    EXPECT_EQ(receivingReadFile(downloadDirectory(key) + "/1"), message.encryptedHeader);
    // The state turns to receiving with the notification and must be left again once the queue is
    // empty, which is checked after the announcement.
    EXPECT_TRUE(dispatcher_->currentState()->isReceivingMessagesState());
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
    // The exact path and the bare prefix both count 1: the right header was asked for, once, and
    // no other.
    EXPECT_EQ(service_.requestCount(headerPath(9, message)), 1);
    EXPECT_EQ(service_.requestCount("/encrypted_header/"), 1);
    EXPECT_EQ(received.at(0).at(0).toULongLong(), 501u);
    const DownloadedMessage first = received.at(0).at(1).value<DownloadedMessage>();
    EXPECT_EQ(first.attributes.text, QByteArray("hello there"));
    EXPECT_EQ(first.attributes.mimeType, QByteArray("com.zorvek.textmessage"));
    EXPECT_EQ(first.chatId, 9);
    EXPECT_EQ(first.serverMessageId, 501);
    EXPECT_EQ(first.fileServerMessageId, 501);
    EXPECT_EQ(first.messageId, key);
    EXPECT_EQ(first.senderId, QByteArray("sender-hash"));
    EXPECT_EQ(first.senderMessageId, 4711);
    EXPECT_FALSE(first.isServiceMessage);
    // The third argument tells whether more live texts follow. Nothing waits behind this message,
    // so it is false.
    EXPECT_FALSE(received.at(0).at(2).toBool());
    // After a success nothing of the download may be left: no directory, no receiving state and no
    // row that a restart would take up again.
    EXPECT_FALSE(QDir(downloadDirectory(key)).exists());
    EXPECT_FALSE(dispatcher_->currentState()->isReceivingMessagesState());
    EXPECT_TRUE(requests_->getRequestsByTag(CachedDownload).isEmpty());

    // The same header again: its key material is cached, nothing is fetched.
    emit front_->callbackChatMessageNotification(9, receivingNotification(502, message.encryptedHeader,
                                                                          kReceivingSentMs + 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 10000));
    // The count stays at 1 although a second message was announced, so the key material came from
    // the first fetch. The send time five milliseconds later gives this message a key of its own.
    EXPECT_EQ(service_.requestCount("/encrypted_header/"), 1);
    EXPECT_EQ(received.at(1).at(0).toULongLong(), 502u);

    // A cached entry of time stamp 0 is no entry: the header is fetched.
    const ReceivingEncrypted other = encryptText("second", 9);
    service_.storeHeader(9, other.headerHash, other.publicHeader);
    // The entry holds the right key and aad and would open the message. The time stamp 0 is
    // therefore the one thing that can cause the fetch counted below.
    certificates_->putHeader(CachedPublicHeaderInfo{other.headerHash, other.key, other.aad, 0});
    emit front_->callbackChatMessageNotification(9, receivingNotification(503, other.encryptedHeader,
                                                                          kReceivingSentMs + 9));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 3; }, 10000));
    EXPECT_EQ(service_.requestCount(headerPath(9, other)), 1);
    EXPECT_EQ(received.at(2).at(1).value<DownloadedMessage>().attributes.text, QByteArray("second"));
}

TEST_F(MessageApiReceivingTest, HeaderFetchesThatFailAtThePeerAreRetriedUntilOneArrives)
{
    startWithPeer();
    const ReceivingEncrypted message = encryptText("after failures", 9);
    service_.storeHeader(9, message.headerHash, message.publicHeader);
    // Two kinds of failure are lined up for the same path: two answers with status 500, then a
    // connection that is dropped. That makes three failures, below the five at which a download is
    // given up.
    LoopbackMessageService::Answer failing;
    failing.status = 500;
    service_.failNextRequests(headerPath(9, message), 2, failing);
    LoopbackMessageService::Answer dropped;
    dropped.drop = true;
    service_.failNextRequests(headerPath(9, message), 1, dropped);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    emit front_->callbackChatMessageNotification(9, receivingNotification(601, message.encryptedHeader));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 15000));
    // Two error answers, one dropped connection and the fetch that succeeds make four requests.
    EXPECT_EQ(service_.requestCount(headerPath(9, message)), 4);
    EXPECT_EQ(received.at(0).at(1).value<DownloadedMessage>().attributes.text, QByteArray("after failures"));
}

TEST_F(MessageApiReceivingTest, MessagesOfOneMillisecondKeepTheirOwnKeysAndARepeatIsHeldOnce)
{
    startWithPeer();
    // Two messages with the same send time but different chats and ids. The key is derived from
    // the time alone, so the second has to move on to the next number, or its file "1" would
    // replace that of the first.
    const ReceivingEncrypted first = encryptText("in chat nine", 9);
    const ReceivingEncrypted second = encryptText("in chat ten", 10);
    service_.storeHeader(9, first.headerHash, first.publicHeader);
    service_.storeHeader(10, second.headerHash, second.publicHeader);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    emit front_->callbackChatMessageNotification(9, receivingNotification(701, first.encryptedHeader));
    emit front_->callbackChatMessageNotification(10, receivingNotification(702, second.encryptedHeader));
    // The first one again while it is still queued.
    emit front_->callbackChatMessageNotification(9, receivingNotification(701, first.encryptedHeader));
    const qint64 key = kReceivingSentMs * 1000;
    // Read before any wait, while both downloads are still queued. The repeat of message 701 must
    // neither have changed this file nor taken a third key.
    EXPECT_EQ(receivingReadFile(downloadDirectory(key) + "/1"), first.encryptedHeader);
    EXPECT_EQ(receivingReadFile(downloadDirectory(key + 1) + "/1"), second.encryptedHeader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 10000));
    // Gives a wrongly queued repeat time to arrive. Without the extra wait the count of 2 could be
    // read just before a third announcement.
    QTest::qWait(50);
    ASSERT_EQ(received.count(), 2);
    const DownloadedMessage a = received.at(0).at(1).value<DownloadedMessage>();
    const DownloadedMessage b = received.at(1).at(1).value<DownloadedMessage>();
    EXPECT_EQ(a.attributes.text, QByteArray("in chat nine"));
    EXPECT_EQ(a.messageId, key);
    EXPECT_EQ(b.attributes.text, QByteArray("in chat ten"));
    EXPECT_EQ(b.chatId, 10);
    EXPECT_EQ(b.messageId, key + 1);
}

TEST_F(MessageApiReceivingTest, EmptyDataIsReportedAndAPlainMessageIsAnnouncedAtOnce)
{
    startWithFake();
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    // A secret notification without data leaves nothing to decrypt. It is reported with the chat
    // and the server message id, and no request goes to the service.
    GetChatMessagesRawResult::MessageData empty = receivingNotification(801, QByteArray());
    emit front_->callbackChatMessageNotification(9, empty);
    EXPECT_EQ(received.count(), 0);
    ASSERT_EQ(reports_->reports.size(), 1);
    const RecordingErrorsReportsApi::Report report = reports_->reports.at(0);
    EXPECT_EQ(report.kind, RecordingErrorsReportsApi::DownloadError);
    EXPECT_TRUE(report.errorText.startsWith(
        "onChatMessageNotification messageData.serializedMessageData.isEmpty, secret chat message: 1 sent timestamp: "))
        << report.errorText.toStdString();
    EXPECT_TRUE(report.errorText.endsWith(" server message id: 801")) << report.errorText.toStdString();
    EXPECT_EQ(report.chatIdOnServer, 9);
    EXPECT_TRUE(client_->calls().isEmpty());

    // This upload is not sent. It is filled just so that writeServiceAttributes() turns its fields
    // into the bytes a plain message carries.
    PendingUpload service;
    service.meta.mimeType = "com.zorvek.servicemessage";
    service.meta.text = "joined";
    service.meta.senderMessageId = 31;
    service.meta.chatId = 9;
    writeServiceAttributes(service);
    GetChatMessagesRawResult::MessageData plain = receivingNotification(802, service.serviceAttributes);
    // Marks the data as plain attributes. They need no key, so the message is announced within the
    // emit and the client sees no call.
    plain.secretChat = false;
    plain.serviceMessageId = "svc-1";
    emit front_->callbackChatMessageNotification(9, plain);
    ASSERT_EQ(received.count(), 1);
    const DownloadedMessage message = received.at(0).at(1).value<DownloadedMessage>();
    EXPECT_TRUE(message.isServiceMessage);
    EXPECT_EQ(message.chatId, 9);
    EXPECT_EQ(message.attributes.chatId, 9);
    EXPECT_EQ(message.serviceMessageId, QStringLiteral("svc-1"));
    EXPECT_EQ(message.serverMessageId, 802);
    // For this service message the signal's first argument is the sender message id from the
    // attributes. For a decrypted secret message it is the server message id, as with 501 in the
    // first test.
    EXPECT_EQ(received.at(0).at(0).toULongLong(), qulonglong(message.attributes.senderMessageId));
    EXPECT_FALSE(received.at(0).at(2).toBool());
    EXPECT_TRUE(client_->calls().isEmpty());
}

TEST_F(MessageApiReceivingTest, TheFourthFailureRequeuesTheFifthGivesUpAndAuthorisationAsksForAToken)
{
    startWithFake();
    // Follows one history download through five failures: NetworkProblem, AuthorizationFailed,
    // Failed, ConnectionClosed and NetworkProblem again. They count alike, so the counter stands
    // at 4 after the fourth and the fifth ends the download. The kind of failure decides only what
    // else happens, such as the request for a new token.
    GetMessagesResultData page;
    page.chatId = 9;
    page.messageId = 901;
    page.senderId = "s";
    page.senderMessageId = 5;
    page.created = QDateTime::fromMSecsSinceEpoch(kReceivingSentMs, Qt::UTC);
    // The first 32 bytes of the message are what is sent as the header hash, as the arguments
    // checked below show. The filler is longer than that, so passing the whole message would be
    // noticed.
    page.message = QByteArray(48, 'p');
    // This call writes file "1" at once but leaves the download out of the queue, so the test adds
    // it and starts the fetch itself.
    const std::shared_ptr<FileForDeviceExInternal2> history = api_->makeDownloadFromRawMessage(page);
    ASSERT_TRUE(history);
    // The origin decides where the result goes: 2 leads to the hook recorded in collected, while
    // an edited message carries 4 and ends in callbackMessageEdited.
    EXPECT_EQ(history->originKind, 2);
    EXPECT_EQ(receivingReadFile(history->directory + "/1"), page.message);
    api_->messagesQueue()->addDownload(history);
    api_->fetchDownloads();
    const std::shared_ptr<FileForDeviceExInternal2> other = queuedDownload(902, kReceivingSentMs + 1);
    ASSERT_TRUE(other);
    // Two downloads are in the queue but one request is out: the queue works on a single current
    // download.
    ASSERT_EQ(client_->calls("downloadHeader").size(), 1);
    EXPECT_EQ(client_->calls("downloadHeader").at(0).arguments,
              (QVariantList{qint64(9), quint64(history->messageId), page.message.left(32)}));

    // A failure sends it behind the other download.
    emit client_->callbackHeaderDownloadResult(quint64(history->messageId), NetworkProblem, QByteArray());
    ASSERT_EQ(client_->calls("downloadHeader").size(), 2);
    EXPECT_EQ(client_->calls("downloadHeader").at(1).arguments.at(1).toULongLong(), quint64(other->messageId));
    // A failed fetch stores the download, which gives it a row and an id. The other one has not
    // failed yet, so there is exactly one row.
    EXPECT_NE(history->cacheId, 0);
    EXPECT_EQ(requests_->getRequestsByTag(CachedDownload).size(), 1);
    // With the other download gone, the failed one is alone in the queue. From here on it becomes
    // current again after each failure, and the test can answer it repeatedly.
    api_->messagesQueue()->removeDownload(other);
    api_->fetchDownloads();

    emit client_->callbackHeaderDownloadResult(quint64(history->messageId), AuthorizationFailed, QByteArray());
    // The missing authorisation asks the front connection for a token once and still counts as one
    // of the failures.
    EXPECT_EQ(front_->callNames().count("sendSMAPIRenewToken"), 1);
    emit client_->callbackHeaderDownloadResult(quint64(history->messageId), Failed, QByteArray());
    emit client_->callbackHeaderDownloadResult(quint64(history->messageId), ConnectionClosed, QByteArray());
    EXPECT_EQ(history->failedFetches, 4);
    EXPECT_TRUE(api_->collected.isEmpty());
    // Taken before the fifth failure, so the later comparison shows that giving up sends no
    // further request.
    const int requested = client_->calls("downloadHeader").size();
    EXPECT_EQ(api_->messagesQueue()->currentDownload(), history);

    emit client_->callbackHeaderDownloadResult(quint64(history->messageId), NetworkProblem, QByteArray());
    ASSERT_EQ(api_->collected.size(), 1);
    EXPECT_EQ(api_->collected.at(0).serverMessageId, 901);
    EXPECT_FALSE(api_->collected.at(0).success);
    EXPECT_EQ(client_->calls("downloadHeader").size(), requested);
    EXPECT_FALSE(api_->messagesQueue()->hasDownloads());
    EXPECT_FALSE(QDir(history->directory).exists());

    // An answer for a download no queue knows.
    LogCapture critical("c.mesgs.ap", QtCriticalMsg);
    emit client_->callbackHeaderDownloadResult(quint64(history->messageId), Success, QByteArray("late"));
    EXPECT_TRUE(receivingLogged(critical, "no download"));
}

TEST_F(MessageApiReceivingTest, DecryptorFailuresBecomeErrorCodesAndAMissingHeaderIsFetchedAgain)
{
    startWithFake();
    struct Case
    {
        ParseResult result;
        MessageSendReceiverApiInterface::Result code;
    };
    using Code = MessageSendReceiverApiInterface::Result;
    // Failures of file access share one code, and a body that is absent counts among them. The
    // value 77 is none of the named results and shows that an unknown one is reported as an
    // encryption error.
    const Case cases[] = {{ResultHashFailed, Code::HashError},
                          {ResultIOFailed, Code::FileIoError},
                          {ResultBodyNotExist, Code::FileIoError},
                          {ResultParseFailed, Code::EncryptionError},
                          {ParseResult(77), Code::EncryptionError}};
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    qint64 serverId = 1000;
    for (const Case& c : cases) {
        errors.clear();
        ++serverId;
        // The server id is also added to the send time, so each case has its own key: the first is
        // 1001 with a time 1001 milliseconds after the base.
        const std::shared_ptr<FileForDeviceExInternal2> download = queuedDownload(serverId, kReceivingSentMs + serverId);
        ASSERT_TRUE(download);
        deliverDecrypted(download, c.result);
        ASSERT_EQ(errors.count(), 1) << int(c.result);
        EXPECT_EQ(errors.at(0).at(0).value<MessageSendReceiverApiInterface::OperationType>(),
                  MessageSendReceiverApiInterface::OperationType::Download);
        // A received message reports its failure under the server message id and with an empty
        // sender. Content that the user asked for is reported under its sender message id and
        // sender instead.
        EXPECT_EQ(errors.at(0).at(1).toULongLong(), quint64(serverId));
        EXPECT_EQ(errors.at(0).at(2).value<Code>(), c.code) << int(c.result);
        EXPECT_TRUE(errors.at(0).at(3).toByteArray().isEmpty());
        EXPECT_FALSE(api_->messagesQueue()->hasDownloads());
        EXPECT_FALSE(QDir(download->directory).exists());
    }
    EXPECT_EQ(received.count(), 0);

    errors.clear();
    client_->clearCalls();
    const std::shared_ptr<FileForDeviceExInternal2> download = queuedDownload(2000, kReceivingSentMs + 2000);
    ASSERT_EQ(client_->calls("downloadHeader").size(), 1);
    // This result is no failure: the decryptor merely lacks the public header. The download stays
    // current, keeps its file "1" and asks for the header a second time.
    deliverDecrypted(download, ResultUnencryptedHeaderNeedLoaded);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(client_->calls("downloadHeader").size(), 2);
    EXPECT_EQ(api_->messagesQueue()->currentDownload(), download);
    EXPECT_TRUE(QFile::exists(download->directory + "/1"));
}

TEST_F(MessageApiReceivingTest, AUserFileDownloadReportsProgressAndOneHundredBeforeItsAnnouncement)
{
    startWithFake();
    // Built by hand because a file of the user has no notification behind it. Its directory has to
    // be made here too, as blocks are written into it further down.
    auto file = std::make_shared<FileForDeviceExInternal2>();
    file->messageId = 42;
    file->serverMessageId = 77;
    file->senderMessageId = 7;
    file->senderId = "file-sender";
    file->isFileTransfer = true;
    file->contentUrl = QStringLiteral("https://blocks/42");
    file->directory = api_->downloadsDirectory() + "/42";
    QDir().mkpath(file->directory);
    api_->filesQueue()->addDownload(file);
    // Adding to the queue does not start anything; this call takes the first waiting download and
    // starts its transfer.
    api_->fetchDownloads();
    ASSERT_EQ(client_->calls("downloadFile").size(), 1);
    // The resize number -1 means the file itself and not one of its renditions. The body goes to
    // file "2", beside the header in "1".
    EXPECT_EQ(client_->calls("downloadFile").at(0).arguments,
              (QVariantList{quint64(42), qint8(-1), file->contentUrl, file->directory + "/2"}));
    EXPECT_TRUE(dispatcher_->currentState()->isReceivingFilesState());

    QSignalSpy progress(api_.get(), &MessageSendReceiverApiInterface::callbackDownloaderProgressChanged);
    struct Case
    {
        qint8 resizeNumber;
        qlonglong received;
        qlonglong total;
        int percent;  // -1: nothing
    };
    // 50 of 200 gives 25 and 200 of 200 gives 100. A total of 0 would mean a division by zero, 300
    // of 100 would exceed 100, and -5 is no amount, so these three stay silent. The last case
    // names rendition 2, while the running transfer is -1, so it matches no download.
    for (const Case& c : {Case{-1, 50, 200, 25}, Case{-1, 200, 200, 100}, Case{-1, 50, 0, -1},
                          Case{-1, 300, 100, -1}, Case{-1, -5, 100, -1}, Case{2, 50, 200, -1}}) {
        progress.clear();
        emit client_->callbackDownloadProgress(42, c.resizeNumber, c.received, c.total);
        if (c.percent < 0) {
            EXPECT_EQ(progress.count(), 0) << c.received << "/" << c.total;
            continue;
        }
        ASSERT_EQ(progress.count(), 1);
        // Progress goes by the sender message id 7, but the final announcement below carries the
        // server message id 77. A receiver of both signals has to know both ids.
        EXPECT_EQ(progress.at(0).at(0).toULongLong(), 7u);
        EXPECT_EQ(progress.at(0).at(1).value<uchar>(), uchar(c.percent));
        EXPECT_EQ(progress.at(0).at(2).toByteArray(), QByteArray("file-sender"));
        EXPECT_EQ(progress.at(0).at(3).value<qint8>(), -1);
    }
    // A stopped download keeps quiet even when the amounts are valid. The flag is taken back
    // afterwards because the same download is completed below.
    file->stopped = 1;
    progress.clear();
    emit client_->callbackDownloadProgress(42, -1, 50, 200);
    EXPECT_EQ(progress.count(), 0);
    file->stopped = 0;

    // Decrypted: 100 % first, then the message; the blocks go, "1" stays.
    for (const char* name : {"1", "2"}) {
        QFile block(file->directory + "/" + name);
        ASSERT_TRUE(block.open(QIODevice::WriteOnly));
        block.write("x");
    }
    // Both signals write into one list, since two separate spies could not tell which came first.
    // The receiver lives in the same thread as the sender, so the entries are made in the order of
    // the emits.
    QStringList order;
    QObject::connect(api_.get(), &MessageSendReceiverApiInterface::callbackDownloaderProgressChanged, api_.get(),
            [&order](qulonglong, uchar percent) { order << QString::number(percent); });
    QObject::connect(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify, api_.get(),
            [&order](qulonglong id) { order << "received " + QString::number(id); });
    file->isFileTransferCopy = true;
    MessageDownloadAttributes attributes;
    attributes.mimeType = "com.zorvek.filemessage";
    deliverDecrypted(file, ResultSuccess, attributes, QStringLiteral("/files/42/a.bin"));
    EXPECT_EQ(order, QStringList({"100", "received 77"}));
    EXPECT_FALSE(api_->filesQueue()->hasDownloads());
    EXPECT_TRUE(QFile::exists(file->directory + "/1"));
    EXPECT_FALSE(QFile::exists(file->directory + "/2"));
    EXPECT_FALSE(dispatcher_->currentState()->isReceivingFilesState());
}

// Writes a push payload: a length byte, the sender, an eight-byte value, two flag bytes, a
// two-byte data length and the data. With sender "abc" and ten data bytes that is 1 + 3 + 8 + 2 +
// 2 + 10 = 26 bytes. The lengths are parameters apart from the bytes, so a test can state lengths
// that do not fit.
QByteArray receivingPushPayload(qint8 senderLength, const QByteArray& sender, qint64 value, bool mayBeCut,
                                qint16 dataLength, const QByteArray& data)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // Fixes the stream format, so the bytes do not depend on the default of the Qt library in use.
    stream.setVersion(16);
    stream << senderLength;
    // Raw writing is needed here and for the data: the stream operator would put a four-byte
    // length of its own in front of the bytes.
    stream.writeRawData(sender.constData(), sender.size());
    stream << value << false << mayBeCut << dataLength;
    stream.writeRawData(data.constData(), data.size());
    return payload;
}

TEST_F(MessageApiReceivingTest, PushPayloadsDecryptWithACachedKeyAndTheirTagDecidesWhatIsVerified)
{
    startWithFake();
    const ReceivingEncrypted message = encryptText("pushed text", 9);
    const QByteArray data = message.encryptedHeader;
    DecryptedPushMessage output;

    LogCapture warnings("c.mesgs.ap", QtWarningMsg);
    // With no key cached for this header the push is given up with a warning. The same payload
    // succeeds further down once the cache has the entry, so the key was the only thing lacking.
    EXPECT_FALSE(api_->processPushMessage(receivingPushPayload(3, "abc", 5, false, qint16(data.size()), data), output));
    EXPECT_TRUE(receivingLogged(warnings, "public header not found, push message ignored"));

    ASSERT_TRUE(certificates_->updatePublicHeaderInfo(
        CachedPublicHeaderInfo{message.headerHash, message.key, message.aad, 1}));
    ASSERT_TRUE(api_->processPushMessage(receivingPushPayload(3, "abc", 5, false, qint16(data.size()), data), output));
    EXPECT_EQ(output.sender, QByteArray("abc"));
    EXPECT_EQ(output.value, 5);
    EXPECT_EQ(output.text, QByteArray("pushed text"));
    EXPECT_EQ(output.mimeType, QByteArray("com.zorvek.textmessage"));
    EXPECT_FALSE(output.incomplete);

    // A payload that claims to be cut is still checked, and passes.
    output = DecryptedPushMessage();
    ASSERT_TRUE(api_->processPushMessage(receivingPushPayload(3, "abc", 5, true, qint16(data.size()), data), output));
    EXPECT_FALSE(output.incomplete);
    // One that is cut gives at most an unverified preview, whatever it claims.
    int previews = 0;
    // Each shorter length is tried with the flag saying the data is whole. A result that is still
    // produced must be marked incomplete, which shows that the failed check decides and not the
    // sender's flag. Its text must be a beginning of the real one, and an empty text meets that
    // too.
    for (int cut = 65; cut < data.size(); ++cut) {
        const QByteArray part = data.left(cut);
        // A fresh output for each length, so that text left from an earlier pass cannot satisfy
        // the checks.
        output = DecryptedPushMessage();
        if (!api_->processPushMessage(receivingPushPayload(3, "abc", 5, false, qint16(part.size()), part), output))
            continue;
        ++previews;
        EXPECT_TRUE(output.incomplete) << cut;
        EXPECT_TRUE(QByteArray("pushed text").startsWith(output.text)) << cut;
    }
    // Keeps the loop from passing without having tested anything: at least one cut length must
    // have given a preview.
    EXPECT_GT(previews, 0);

    // Lengths that the payload does not hold.
    for (const QByteArray& bad : {receivingPushPayload(-1, "", 5, false, qint16(data.size()), data),
                                  receivingPushPayload(100, "abc", 5, false, qint16(data.size()), data),
                                  receivingPushPayload(3, "abc", 5, false, -4, data),
                                  receivingPushPayload(3, "abc", 5, false, qint16(data.size() + 10), data),
                                  QByteArray()}) {
        // The payloads give a negative sender length, 100 sender bytes where three follow, a
        // negative data length, ten bytes more than there are, and nothing at all. A length has to
        // be compared with what is left before it is used.
        EXPECT_FALSE(api_->processPushMessage(bad, output));
    }
}

TEST_F(MessageApiReceivingTest, EditedDataIsAnnouncedPlainOrFetchedAndUndecodableDataIsReportedByLength)
{
    startWithFake();
    QSignalSpy edited(api_.get(), &MessageSendReceiverApiInterface::callbackMessageEdited);
    PendingUpload service;
    service.meta.mimeType = "com.zorvek.textmessage";
    service.meta.text = "edited";
    writeServiceAttributes(service);
    GetMessagesResultData plain;
    plain.chatId = 9;
    plain.messageId = 1201;
    plain.created = QDateTime::fromMSecsSinceEpoch(kReceivingSentMs, Qt::UTC);
    // One minute after the creation, so that the two times lead to different keys and a download
    // keyed by the wrong one is not found.
    plain.changed = QDateTime::fromMSecsSinceEpoch(kReceivingSentMs + 60000, Qt::UTC);
    plain.message = service.serviceAttributes;
    plain.serviceMessageId = QStringLiteral("s-9");
    plain.encrypted = false;
    // The fake client returns this record when it is asked to parse these bytes. The test thus
    // covers what happens after parsing, and bytes without an entry count as undecodable.
    client_->setParsedRawMessage("plain-raw", plain);
    api_->processMessageEditedRawData(9, "plain-raw");
    ASSERT_EQ(edited.count(), 1);
    const auto message = edited.at(0).at(0).value<std::shared_ptr<DownloadedMessage>>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->attributes.text, QByteArray("edited"));
    EXPECT_EQ(message->serverMessageId, 1201);
    EXPECT_EQ(message->chatId, 9);
    EXPECT_EQ(message->serviceMessageId, QStringLiteral("s-9"));
    EXPECT_EQ(message->changedAt, plain.changed);

    // Starts as a copy of the plain record, so the times and the service message id are the same.
    // What differs is the id, the data and the flag that sends it through the queue.
    GetMessagesResultData secret = plain;
    secret.messageId = 1202;
    secret.message = QByteArray(40, 'e');
    secret.encrypted = true;
    client_->setParsedRawMessage("secret-raw", secret);
    api_->processMessageEditedRawData(9, "secret-raw");
    // Keyed by the change time.
    const std::shared_ptr<FileForDeviceExInternal2> download =
        api_->messagesQueue()->findDownload((kReceivingSentMs + 60000) * 1000);
    ASSERT_TRUE(download);
    // Origin 4 marks an edited message. It makes the decrypted result come out as
    // callbackMessageEdited and not as a new message.
    EXPECT_EQ(download->originKind, 4);
    EXPECT_EQ(client_->calls("downloadHeader").size(), 1);
    MessageDownloadAttributes attributes;
    attributes.text = "edited secret";
    deliverDecrypted(download, ResultSuccess, attributes);
    ASSERT_EQ(edited.count(), 2);
    EXPECT_EQ(edited.at(1).at(0).value<std::shared_ptr<DownloadedMessage>>()->attributes.text,
              QByteArray("edited secret"));
    EXPECT_EQ(edited.at(1).at(0).value<std::shared_ptr<DownloadedMessage>>()->changedAt, plain.changed);

    LogCapture critical("c.mesgs.ap", QtCriticalMsg);
    // These bytes are eleven characters long, which is the size in the report. The report gives
    // the length and not the data.
    api_->processMessageEditedRawData(9, "undecodable");
    EXPECT_EQ(edited.count(), 2);
    EXPECT_TRUE(receivingLogged(critical, "unable to getMessageDataFromRawData"));
    ASSERT_EQ(reports_->reports.size(), 1);
    EXPECT_EQ(reports_->reports.at(0).errorText,
              QStringLiteral("processMessageEditedRawData serialize error, chatId: 9 messageData size: 11"));
}

// The notice of an edit moves the read position of the account's notices on
// at once, so it is not fetched again: its encrypted message must outlive a
// stop (a kill) before it is decrypted and announced, and be taken up once
// at the next start; once the model has it, nothing is left to restore.
TEST_F(MessageApiReceivingTest, AnEncryptedEditCutByAStopIsTakenUpOnceAtTheNextStart)
{
    // The first start takes in the edit and is stopped before any header answer. No fetch has
    // failed by then, so the stored row must have been written when the edit arrived, unlike that
    // of an ordinary text, which is stored with its first failure.
    startWithFake();
    GetMessagesResultData secret;
    secret.chatId = 9;
    secret.messageId = 1203;
    secret.created = QDateTime::fromMSecsSinceEpoch(kReceivingSentMs, Qt::UTC);
    secret.changed = QDateTime::fromMSecsSinceEpoch(kReceivingSentMs + 60000, Qt::UTC);
    secret.message = QByteArray(40, 'e');
    secret.serviceMessageId = QStringLiteral("s-10");
    secret.encrypted = true;
    client_->setParsedRawMessage("secret-raw", secret);
    api_->processMessageEditedRawData(9, "secret-raw");
    const qint64 key = (kReceivingSentMs + 60000) * 1000;
    ASSERT_TRUE(api_->messagesQueue()->findDownload(key));
    api_->deInitialize();
    // The fake client keeps its calls over the restart, so those of the first start are dropped
    // here.
    client_->clearCalls();

    startWithFake();
    QSignalSpy edited(api_.get(), &MessageSendReceiverApiInterface::callbackMessageEdited);
    // The key comes out the same as before the stop, so the restored download still matches its
    // directory and a repeated notice.
    const std::shared_ptr<FileForDeviceExInternal2> restored = api_->messagesQueue()->findDownload(key);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->originKind, 4);
    EXPECT_EQ(restored->serverMessageId, 1203);
    EXPECT_EQ(restored->chatId, 9);
    // The same notice fetched again, as after a kill before the read
    // position was stored, is not a second download.
    api_->processMessageEditedRawData(9, "secret-raw");
    // The current download is not part of downloadOrder(), so it is added to the number of waiting
    // ones. The sum of 1 shows that the repeat was recognised by its key.
    EXPECT_EQ(api_->messagesQueue()->downloadOrder().size() + (api_->messagesQueue()->currentDownload() ? 1 : 0), 1);
    MessageDownloadAttributes attributes;
    attributes.text = "edited secret";
    deliverDecrypted(restored, ResultSuccess, attributes);
    ASSERT_EQ(edited.count(), 1);
    const auto message = edited.at(0).at(0).value<std::shared_ptr<DownloadedMessage>>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->attributes.text, QByteArray("edited secret"));
    EXPECT_EQ(message->serverMessageId, 1203);
    // Its change time survives too: without it the model cannot tell it from a newer edit.
    EXPECT_EQ(message->changedAt, QDateTime::fromMSecsSinceEpoch(kReceivingSentMs + 60000, Qt::UTC));
    // The row goes away after the announcement has passed through the event queue, so the loop
    // gets one more turn before the cache is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests_->getRequestsByTag(CachedDownload).isEmpty());
    api_->deInitialize();

    // A third start over the same database: with the row gone, the edit must not be announced
    // again.
    startWithFake();
    EXPECT_FALSE(api_->messagesQueue()->hasDownloads());
}

// Every way a plain message comes in: the sender its service attributes name
// must be the one the server announced with it.
TEST_F(MessageApiReceivingTest, APlainMessageTakesTheSenderTheServerAnnouncedAndOneNamingAnotherIsRefused)
{
    startWithFake();
    using Delivery = std::function<QList<DownloadedMessage>(const QByteArray& bytes, const QByteArray& announced)>;
    // Shared by the four deliveries through their captures and raised by each of them, so no
    // message can pass for a repeat of an earlier one.
    qint64 serverMessageId = 1300;
    // Each entry brings the same bytes in by a different way and returns what was announced, so
    // one loop can check them alike. An empty list means the message was refused. The spies are
    // made inside the functions and therefore see only their own delivery.
    const QList<QPair<const char*, Delivery>> entries = {
        {"notification",
         [&](const QByteArray& bytes, const QByteArray& announced) {
             QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
             GetChatMessagesRawResult::MessageData plain = receivingNotification(++serverMessageId, bytes);
             plain.secretChat = false;
             plain.senderLoginHash = announced;
             emit front_->callbackChatMessageNotification(9, plain);
             QList<DownloadedMessage> out;
             for (const QList<QVariant>& signal : received)
                 out << signal.at(1).value<DownloadedMessage>();
             return out;
         }},
        {"fetched service message",
         [&](const QByteArray& bytes, const QByteArray& announced) {
             QSignalSpy results(api_.get(), &MessageSendReceiverApiInterface::callbackGetServiceMessagesResult);
             auto raw = std::make_shared<GetMessagesResultData>();
             raw->chatId = 9;
             raw->messageId = ++serverMessageId;
             raw->message = bytes;
             raw->serviceMessageId = QStringLiteral("s-1");
             // Where the service's answer puts the sender of a service message.
             raw->firstFileUrl = announced;
             emit client_->callbackGetServiceMessagesResult(Success, {raw}, {});
             QList<DownloadedMessage> out;
             // The value() calls give an empty default where nothing was recorded, so a signal
             // that did not come ends as an empty list and a failed check, not as an access out of
             // range.
             for (const std::shared_ptr<DownloadedMessage>& message :
                  results.value(0).value(1).value<QList<std::shared_ptr<DownloadedMessage>>>())
                 out << *message;
             return out;
         }},
        {"edited message",
         [&](const QByteArray& bytes, const QByteArray& announced) {
             QSignalSpy edited(api_.get(), &MessageSendReceiverApiInterface::callbackMessageEdited);
             GetMessagesResultData raw;
             raw.chatId = 9;
             raw.messageId = ++serverMessageId;
             raw.senderId = announced;
             raw.message = bytes;
             raw.encrypted = false;
             // A parse key of its own for each edit; with a fixed one the fake client would hold
             // one record for several deliveries.
             const QByteArray key = "edit-" + QByteArray::number(serverMessageId);
             client_->setParsedRawMessage(key, raw);
             api_->processMessageEditedRawData(9, key);
             QList<DownloadedMessage> out;
             for (const QList<QVariant>& signal : edited)
                 out << *signal.at(0).value<std::shared_ptr<DownloadedMessage>>();
             return out;
         }},
        {"last message of a changed chat",
         [&](const QByteArray& bytes, const QByteArray& announced) {
             QSignalSpy last(api_.get(), &MessageSendReceiverApiInterface::callbackLastMessageReceivedNotify);
             ModifiedChatsInfoV6Item item;
             item.chatId = 9;
             item.lastMessageId = ++serverMessageId;
             item.lastMessageCreated = QDateTime::fromMSecsSinceEpoch(kReceivingSentMs, Qt::UTC);
             item.lastMessageSerializedData = bytes;
             item.lastMessageSenderLoginHash = announced;
             emit front_->callbackGetModifiedChatsInfoV6Result(1, 0, {item});
             QList<DownloadedMessage> out;
             for (const QList<QVariant>& signal : last)
                 out << signal.at(1).value<DownloadedMessage>();
             return out;
         }},
    };
    struct Claim
    {
        const char* name;
        QByteArray named;
        QByteArray announced;
        bool accepted;
    };
    // An attribute that names nobody is accepted and takes the announced sender. One that names
    // somebody needs the same name from the server, and an empty announcement is not enough. With
    // four ways in, this makes sixteen combinations.
    const QList<Claim> claims = {
        {"named by its sender", "alice-hash", "alice-hash", true},
        {"naming nobody", QByteArray(), "alice-hash", true},
        {"naming another sender", "alice-hash", "carol-hash", false},
        {"naming a sender the server did not announce", "alice-hash", QByteArray(), false},
    };
    for (const auto& entry : entries) {
        for (const Claim& claim : claims) {
            SCOPED_TRACE(std::string(entry.first) + ", " + claim.name);
            PendingUpload upload;
            upload.meta.mimeType = "com.zorvek.textmessage";
            upload.meta.text = "hello";
            upload.meta.senderMessageId = 77;
            upload.destination.senderHash = claim.named;
            writeServiceAttributes(upload);
            // A new capture for each combination, so a refusal logged by an earlier one cannot be
            // found here.
            LogCapture warnings("c.mesgs.ap", QtWarningMsg);
            const QList<DownloadedMessage> out = entry.second(upload.serviceAttributes, claim.announced);
            if (claim.accepted) {
                ASSERT_EQ(out.size(), 1);
                EXPECT_EQ(out.at(0).senderId, claim.announced);
                EXPECT_EQ(out.at(0).attributes.text, QByteArray("hello"));
                EXPECT_FALSE(receivingLogged(warnings, "refused"));
            } else {
                EXPECT_TRUE(out.isEmpty());
                EXPECT_TRUE(receivingLogged(warnings, "refused: the message names the sender"));
            }
        }
    }
}

TEST_F(MessageApiReceivingTest, RandomPushPayloadsAndEditedDataCrashNothing)
{
    startWithFake();
    const ReceivingEncrypted message = encryptText("fuzzed", 9);
    ASSERT_TRUE(certificates_->updatePublicHeaderInfo(
        CachedPublicHeaderInfo{message.headerHash, message.key, message.aad, 1}));
    const QByteArray valid = receivingPushPayload(3, "abc", 5, false, qint16(message.encryptedHeader.size()),
                                                  message.encryptedHeader);
    // The fixed seed gives the same sequence in each run, so a payload that crashes can be
    // reproduced.
    QRandomGenerator random(20261217);
    for (int i = 0; i < 1500; ++i) {
        QByteArray payload = valid;
        // Of the 1500 passes, 500 use up to 199 random bytes, including none at all. The other
        // 1000 start from a valid payload and overwrite one to four bytes, which gets past the
        // first length checks and reaches the deeper code. In 200 of those, where the index is
        // divisible by 5 but not by 3, the end is cut off as well.
        if (i % 3 == 0) {
            payload = QByteArray(int(random.bounded(200)), Qt::Uninitialized);
            for (char& byte : payload)
                byte = char(random.bounded(256));
        } else {
            const int flips = 1 + int(random.bounded(4));
            for (int f = 0; f < flips; ++f)
                payload[int(random.bounded(payload.size()))] = char(random.bounded(256));
            if (i % 5 == 0)
                payload.truncate(int(random.bounded(payload.size())));
        }
        DecryptedPushMessage output;
        // The results are ignored on purpose, as an altered payload may still be accepted. What
        // counts is that both calls return.
        api_->processPushMessage(payload, output);
        api_->processMessageEditedRawData(qint64(random.generate()), payload);
    }
    SUCCEED();
}

TEST_F(MessageApiReceivingTest, AskedForContentIsDecryptedIntoTheLocalChatsDirectoryUnderASafeName)
{
    startWithFake();
    QByteArray body;
    const QByteArray content = "resized image bytes";
    const qint64 key = kReceivingSentMs * 1000;
    // The returned message is not needed here: its header and key are in place, and the body is
    // handed out through the pointer.
    receivedFileMessage(key, content, &body);

    api_->requestDownload(resizeRequest(key));
    const std::shared_ptr<FileForDeviceExInternal2> download = api_->filesQueue()->findDownload(key, 0);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->serverMessageId, 801);
    EXPECT_EQ(download->chatId, 900);
    EXPECT_EQ(download->contentSize, 3000);
    EXPECT_EQ(download->fileValue7, 55);
    EXPECT_EQ(download->senderMessageId, 4711);
    EXPECT_EQ(download->senderId, QByteArray("sender-hash"));
    EXPECT_EQ(download->fileAddress, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(download->fileValue5, 7);
    // The target comes from fileValue5 and not from the chat id 900. It decides the directory in
    // which the decrypted file is found below.
    EXPECT_EQ(download->targetId, 7);
    EXPECT_EQ(download->extraText1, QStringLiteral("../x.jpg"));
    EXPECT_EQ(download->extraText2, QStringLiteral("/.resizes"));
    EXPECT_EQ(download->blocksCount, 1);
    EXPECT_TRUE(download->isFileTransfer);
    EXPECT_EQ(download->directory, downloadDirectory(key));
    ASSERT_EQ(client_->calls("downloadFile").size(), 1);
    EXPECT_EQ(client_->calls("downloadFile").at(0).arguments,
              (QVariantList{quint64(key), qint8(0), QStringLiteral("https://blocks/resize0"),
                            downloadDirectory(key) + "/2"}));
    // The same rendition again is already queued.
    api_->requestDownload(resizeRequest(key));
    EXPECT_EQ(client_->calls("downloadFile").size(), 1);

    // The fake client transfers nothing, so the test writes the body where the transfer would have
    // put it. This has to be done and closed before the success is reported, because the report
    // starts the decryption that reads the file.
    QFile fetched(downloadDirectory(key) + "/2");
    ASSERT_TRUE(fetched.open(QIODevice::WriteOnly));
    fetched.write(body);
    fetched.close();
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    emit client_->callbackFileDownloadResult(quint64(key), 0, Success);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
    const DownloadedMessage done = received.at(0).at(1).value<DownloadedMessage>();
    // "../x.jpg" leaves neither the chat's resizes directory nor the chat's.
    EXPECT_EQ(done.filePath, QStringLiteral("/.chats/7/.resizes/x.jpg"));
    EXPECT_TRUE(container_->fileExist(QStringLiteral("/.chats/7/.resizes/x.jpg")));
    EXPECT_FALSE(container_->fileExist(QStringLiteral("/.chats/7/x.jpg")));
    EXPECT_EQ(done.fileValue5, 7);
    EXPECT_EQ(done.resizeNumber, 0);
    EXPECT_TRUE(done.isFileDownload);
    auto file = container_->openFile(done.filePath);
    ASSERT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
    // The content is 19 bytes long, so a read of up to 1024 returns all of it, and extra bytes at
    // the end would show.
    EXPECT_EQ(file->read(1024).value, content);
    EXPECT_FALSE(api_->filesQueue()->hasDownloads());
}

// The public header of the message is neither cached any more nor on disk:
// it is fetched for the asked-for content, which is then decrypted.
TEST_F(MessageApiReceivingTest, AskedForContentWhosePublicHeaderIsGoneFetchesItAndIsDecrypted)
{
    startWithFake();
    QByteArray body;
    const QByteArray content = "resized image bytes";
    // Unlike the test before, nothing is put into the certificate cache. The decryptor has both
    // files but no key, which leads it to ask for the public header.
    const ReceivingEncrypted message = encryptFile(content, "photo.jpg", &body);
    const qint64 key = kReceivingSentMs * 1000;
    ASSERT_TRUE(QDir().mkpath(downloadDirectory(key)));
    for (const auto& block : {std::make_pair("/1", message.encryptedHeader), std::make_pair("/2", body)}) {
        QFile file(downloadDirectory(key) + block.first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(block.second);
    }
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    api_->requestDownload(resizeRequest(key));
    emit client_->callbackFileDownloadResult(quint64(key), 0, Success);
    // The successful transfer leads to a header request instead of an announcement. The request
    // goes out under the key of the content, so its answer finds the download in the files queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->calls("downloadHeader").size() == 1; }, 10000));
    EXPECT_EQ(client_->calls("downloadHeader").at(0).arguments.at(1).toULongLong(), quint64(key));

    emit client_->callbackHeaderDownloadResult(quint64(key), Success, message.publicHeader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
    const DownloadedMessage done = received.at(0).at(1).value<DownloadedMessage>();
    EXPECT_EQ(done.filePath, QStringLiteral("/.chats/7/.resizes/x.jpg"));
    EXPECT_TRUE(done.isFileDownload);
    auto file = container_->openFile(done.filePath);
    ASSERT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_EQ(file->read(1024).value, content);
    EXPECT_FALSE(api_->filesQueue()->hasDownloads()) << "the files queue goes on with the next download";
}

// Asked-for content shares its message's block directory: a try that cannot
// open the message's header leaves that header for a later try.
TEST_F(MessageApiReceivingTest, AskedForContentWhoseHeaderFailsKeepsTheMessagesHeaderForALaterTry)
{
    startWithFake();
    QByteArray body;
    const QByteArray content = "resized image bytes";
    const ReceivingEncrypted message = encryptFile(content, "photo.jpg", &body);
    // A cached key that does not open the header.
    certificates_->putHeader(
        CachedPublicHeaderInfo{message.headerHash, QByteArray(message.key.size(), 'k'), message.aad, 1});
    const qint64 key = kReceivingSentMs * 1000;
    ASSERT_TRUE(QDir().mkpath(downloadDirectory(key)));
    {
        QFile header(downloadDirectory(key) + "/1");
        ASSERT_TRUE(header.open(QIODevice::WriteOnly));
        header.write(message.encryptedHeader);
    }
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    // Asks for the content, places the body and reports the transfer as done, in this order. The
    // body is written anew each time, so the second try does not depend on what the failed one
    // left behind.
    const auto fetch = [&] {
        api_->requestDownload(resizeRequest(key));
        QFile fetched(downloadDirectory(key) + "/2");
        ASSERT_TRUE(fetched.open(QIODevice::WriteOnly));
        fetched.write(body);
        fetched.close();
        emit client_->callbackFileDownloadResult(quint64(key), 0, Success);
    };
    fetch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 1; }, 10000));
    EXPECT_EQ(received.count(), 0);
    // The content's failure must not clear the directory the way a failed message does, for this
    // header is all that is left to open the content with.
    EXPECT_EQ(receivingReadFile(downloadDirectory(key) + "/1"), message.encryptedHeader);

    // Replaces the wrong key under the same hash. Nothing else changes between the tries, so the
    // success below depends on the header that was kept.
    certificates_->putHeader(CachedPublicHeaderInfo{message.headerHash, message.key, message.aad, 1});
    fetch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
    const DownloadedMessage done = received.at(0).at(1).value<DownloadedMessage>();
    auto file = container_->openFile(done.filePath);
    ASSERT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_EQ(file->read(1024).value, content);
}

TEST_F(MessageApiReceivingTest, AskedForContentThatFailsIsReportedUnderItsMessagesSenderIdentity)
{
    startWithFake();
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    using Code = MessageSendReceiverApiInterface::Result;
    // Expects exactly one error since the last clear(), so callers empty the spy between the
    // parts. The id 4711 and the sender come from resizeRequest().
    const auto expectError = [&](Code code) {
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).value<MessageSendReceiverApiInterface::OperationType>(),
                  MessageSendReceiverApiInterface::OperationType::Download);
        EXPECT_EQ(errors.at(0).at(1).toULongLong(), 4711u);
        EXPECT_EQ(errors.at(0).at(2).value<Code>(), code);
        EXPECT_EQ(errors.at(0).at(3).toByteArray(), QByteArray("sender-hash"));
    };

    // The decryptor refuses the content.
    const qint64 first = kReceivingSentMs * 1000;
    api_->requestDownload(resizeRequest(first));
    const std::shared_ptr<FileForDeviceExInternal2> download = api_->filesQueue()->findDownload(first, 0);
    ASSERT_TRUE(download);
    download->isFileTransferCopy = true;
    deliverDecrypted(download, ResultIOFailed);
    expectError(Code::FileIoError);
    EXPECT_FALSE(api_->filesQueue()->hasDownloads());

    // Five failed fetches give it up, and that is said too.
    errors.clear();
    const qint64 second = first + 1000;
    api_->requestDownload(resizeRequest(second));
    // The download is alone in the queue and becomes current again after each failure, so the
    // answers can follow one another directly. Four of them stay silent; the fifth reports the
    // network error and removes the download.
    for (int attempt = 1; attempt <= 4; ++attempt)
        emit client_->callbackFileDownloadResult(quint64(second), 0, NetworkProblem);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(api_->filesQueue()->hasDownload(second, 0));
    emit client_->callbackFileDownloadResult(quint64(second), 0, NetworkProblem);
    expectError(Code::NetworkError);
    EXPECT_FALSE(api_->filesQueue()->hasDownloads());

    // One the user stopped ends as stopped, not as failed, with the first answer.
    errors.clear();
    const qint64 third = second + 1000;
    api_->requestDownload(resizeRequest(third));
    // The stop is recorded at once, but the error comes with the answer of the running transfer.
    // The same answer without a stop would be treated as a failed try.
    api_->requestStopDownloadOperation(third, 0);
    emit client_->callbackFileDownloadResult(quint64(third), 0, Cancelled);
    expectError(Code::Stopped);
}

// A stop ends the transfer with the answer it waits for, whatever that is:
// the abort's Cancelled, or a fetch that was done before the abort reached it.
TEST_F(MessageApiReceivingTest, AStoppedDownloadEndsWithItsAnswerAndIsNotFetchedAgain)
{
    startWithFake();
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy progress(api_.get(), &MessageSendReceiverApiInterface::callbackDownloaderProgressChanged);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    using Code = MessageSendReceiverApiInterface::Result;
    // One of these is a success and two are ordinary failures. After a stop they must lead to the
    // same end as Cancelled: reported as stopped, with no announcement and no retry.
    const MessageServiceRequestResult answers[] = {Cancelled, Success, NetworkProblem, Failed};
    qint64 key = kReceivingSentMs * 1000;
    for (const MessageServiceRequestResult answer : answers) {
        SCOPED_TRACE(int(answer));
        // One millisecond further in each round, which gives each answer its own key, directory
        // and row.
        key += 1000;
        errors.clear();
        client_->clearCalls();
        ASSERT_TRUE(QDir().mkpath(downloadDirectory(key)));
        for (const char* name : {"/1", "/2"}) {
            QFile block(downloadDirectory(key) + name);
            ASSERT_TRUE(block.open(QIODevice::WriteOnly));
            block.write("bytes");
        }
        api_->requestDownload(resizeRequest(key));
        ASSERT_EQ(client_->calls("downloadFile").size(), 1);
        // The row exists before any failure: content that was asked for is stored with the
        // request, so that it survives a restart.
        ASSERT_EQ(requests_->getRequestsByTag(CachedDownload).size(), 1);

        api_->requestStopDownloadOperation(key, 0);
        ASSERT_EQ(client_->calls("cancelDownload").size(), 1);
        EXPECT_EQ(client_->calls("cancelDownload").at(0).arguments, (QVariantList{quint64(key), qint8(0)}));
        // Until its answer the transfer is still under way, and silent.
        EXPECT_TRUE(api_->filesQueue()->hasDownload(key, 0));
        // Valid amounts for a download that is still in the queue, yet nothing may be shown. The
        // progress spy is not cleared in the loop, so its final count of 0 covers all the rounds.
        emit client_->callbackDownloadProgress(quint64(key), 0, 50, 200);
        EXPECT_EQ(errors.count(), 0);

        emit client_->callbackFileDownloadResult(quint64(key), 0, answer);
        QCoreApplication::processEvents();
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).value<MessageSendReceiverApiInterface::OperationType>(),
                  MessageSendReceiverApiInterface::OperationType::Download);
        EXPECT_EQ(errors.at(0).at(1).toULongLong(), 4711u);
        EXPECT_EQ(errors.at(0).at(2).value<Code>(), Code::Stopped);
        EXPECT_EQ(errors.at(0).at(3).toByteArray(), QByteArray("sender-hash"));
        EXPECT_EQ(client_->calls("downloadFile").size(), 1) << "a stopped download is not fetched again";
        EXPECT_FALSE(api_->filesQueue()->hasDownloads());
        EXPECT_TRUE(requests_->getRequestsByTag(CachedDownload).isEmpty());
        // The partial body goes, the message's header stays for a later request.
        EXPECT_FALSE(QFile::exists(downloadDirectory(key) + "/2"));
        EXPECT_TRUE(QFile::exists(downloadDirectory(key) + "/1"));
        // A late report of the ended transfer changes nothing.
        emit client_->callbackFileDownloadResult(quint64(key), 0, Cancelled);
        EXPECT_EQ(errors.count(), 1);
        EXPECT_EQ(client_->calls("downloadFile").size(), 1);

        // Asked for again, it is fetched again.
        api_->requestDownload(resizeRequest(key));
        // The stop does not stick to the key. The calls were cleared at the start of the round, so
        // the first transfer and this one make two.
        EXPECT_EQ(client_->calls("downloadFile").size(), 2);
        api_->requestStopDownloadOperation(key, 0);
        emit client_->callbackFileDownloadResult(quint64(key), 0, Cancelled);
    }
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(received.count(), 0);
}

// Only the current download has a transfer to wait for: a waiting one ends
// at its stop and is never started.
TEST_F(MessageApiReceivingTest, AWaitingDownloadThatIsStoppedEndsAtOnceAndIsNeverStarted)
{
    startWithFake();
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    const qint64 first = kReceivingSentMs * 1000;
    // The second request waits, because the files queue runs one transfer at a time. It has no
    // answer coming that could end it later, so its stop must do so at once.
    const qint64 waiting = first + 1000;
    api_->requestDownload(resizeRequest(first));
    api_->requestDownload(resizeRequest(waiting));
    ASSERT_EQ(client_->calls("downloadFile").size(), 1);

    api_->requestStopDownloadOperation(waiting, 0);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(2).value<MessageSendReceiverApiInterface::Result>(),
              MessageSendReceiverApiInterface::Result::Stopped);
    EXPECT_FALSE(api_->filesQueue()->hasDownload(waiting, 0));
    // The row left over is that of the first download. The stopped one must lose its row here, or
    // a restart would fetch it.
    EXPECT_EQ(requests_->getRequestsByTag(CachedDownload).size(), 1);
    // A second stop of it is no second report.
    api_->requestStopDownloadOperation(waiting, 0);
    EXPECT_EQ(errors.count(), 1);

    // The current one goes on; when it is given up, nothing else starts.
    for (int attempt = 1; attempt <= 5; ++attempt)
        emit client_->callbackFileDownloadResult(quint64(first), 0, NetworkProblem);
    const QList<FakeMessageServiceClient::Call> fetches = client_->calls("downloadFile");
    // The first fetch and the four retries make five; the fifth failure starts none. A fetch of
    // the stopped download would raise the number or show another key in the loop.
    EXPECT_EQ(fetches.size(), 5);
    for (const FakeMessageServiceClient::Call& fetch : fetches)
        EXPECT_EQ(fetch.arguments.at(0).toULongLong(), quint64(first));
    EXPECT_FALSE(api_->filesQueue()->hasDownloads());
}

// Content asked for again before its stop was answered goes on: the abort's
// answer starts it anew and is not counted as a failed fetch.
TEST_F(MessageApiReceivingTest, ContentAskedForAgainBeforeItsStopIsAnsweredIsFetchedAnew)
{
    startWithFake();
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy progress(api_.get(), &MessageSendReceiverApiInterface::callbackDownloaderProgressChanged);
    const qint64 key = kReceivingSentMs * 1000;
    api_->requestDownload(resizeRequest(key));
    api_->requestStopDownloadOperation(key, 0);
    // Withdraws the stop without starting a transfer beside the one that is still being aborted.
    // Both would write to the same file "2".
    api_->requestDownload(resizeRequest(key));
    EXPECT_EQ(client_->calls("downloadFile").size(), 1);

    emit client_->callbackFileDownloadResult(quint64(key), 0, Cancelled);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(client_->calls("downloadFile").size(), 2);
    const std::shared_ptr<FileForDeviceExInternal2> download = api_->filesQueue()->findDownload(key, 0);
    ASSERT_TRUE(download);
    // The abort was wanted and says nothing about the network, so the counter is still 0 and the
    // new transfer has its full five tries.
    EXPECT_EQ(download->failedFetches, 0);
    // Progress is audible again, 50 of 200 as 25 percent, which shows that the stop mark is gone
    // from the download.
    emit client_->callbackDownloadProgress(quint64(key), 0, 50, 200);
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(1).toUInt(), 25u);

    // Real failures keep their five tries.
    for (int attempt = 1; attempt <= 4; ++attempt)
        emit client_->callbackFileDownloadResult(quint64(key), 0, NetworkProblem);
    EXPECT_EQ(errors.count(), 0);
    emit client_->callbackFileDownloadResult(quint64(key), 0, NetworkProblem);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(2).value<MessageSendReceiverApiInterface::Result>(),
              MessageSendReceiverApiInterface::Result::NetworkError);
}

// Against the message service's block storage: the transfer stopped while
// under way is aborted and not fetched again; asked for again, it completes.
TEST_F(MessageApiReceivingTest, AContentTransferStoppedUnderWayIsNotFetchedAgainAndCompletesWhenAskedForAgain)
{
    startWithPeer();
    const QByteArray content = "resized image bytes";
    const QByteArray blockPath = "/blocks/stopped-content";
    const DownloadedMessage request = servedContentRequest(blockPath, content);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);

    // The service takes the request but keeps its answer back. Once one answer is held, the
    // transfer is known to be under way, so the stop cannot come too early or too late.
    service_.setHoldAnswers(true);
    api_->requestDownload(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service_.heldAnswerCount() == 1; }, 10000));
    api_->requestStopDownloadOperation(request.messageId, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 1; }, 10000));
    EXPECT_EQ(errors.at(0).at(2).value<MessageSendReceiverApiInterface::Result>(),
              MessageSendReceiverApiInterface::Result::Stopped);
    EXPECT_FALSE(api_->filesQueue()->hasDownloads());
    // The stop has been reported and the queue is empty, and the service has seen no more than the
    // first request.
    EXPECT_EQ(service_.requestCount(blockPath), 1);

    service_.setHoldAnswers(false);
    api_->requestDownload(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
    // The count runs over the whole test: the aborted request and the one that succeeded.
    EXPECT_EQ(service_.requestCount(blockPath), 2);
    EXPECT_EQ(errors.count(), 1);
    const DownloadedMessage done = received.at(0).at(1).value<DownloadedMessage>();
    EXPECT_TRUE(done.isFileDownload);
    auto file = container_->openFile(done.filePath);
    ASSERT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_EQ(file->read(1024).value, content);
}


// Against a message service that accepts the block request and then sends
// nothing: each try ends after its idle time-out, is fetched anew and in the
// end given up with an error; the files queue goes on.
TEST_F(MessageApiReceivingTest, ContentWhoseTransferHangsIsTriedAgainThenGivenUpAndTheQueueGoesOn)
{
    // Time moves only through advance(), so five idle time-outs pass without waiting for them.
    ManualTimerClock clock;
    startWithPeer(clock.factory());
    const QByteArray content = "resized image bytes";
    const QByteArray blockPath = "/blocks/hanging-content";
    const DownloadedMessage request = servedContentRequest(blockPath, content);
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    constexpr int kTries = 5;
    // As many silent answers as there are tries. The sixth request is served from the stored
    // block, which the last part of the test uses.
    service_.failNextRequests(blockPath, kTries, silent);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);

    api_->requestDownload(request);
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        // The request has to reach the service before the clock moves on; otherwise the time would
        // pass before the timer of this try is running. No error may be out yet, as the earlier
        // time-outs are followed by a retry.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service_.requestCount(blockPath) == attempt; }, 10000))
            << "try " << attempt;
        EXPECT_EQ(errors.count(), 0) << "try " << attempt;
        // One minute in a single step, which is enough to run out the idle timer of the current
        // try.
        clock.advance(60000);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 1; }, 10000));
    EXPECT_EQ(errors.at(0).at(0).value<MessageSendReceiverApiInterface::OperationType>(),
              MessageSendReceiverApiInterface::OperationType::Download);
    EXPECT_EQ(errors.at(0).at(1).toULongLong(), quint64(request.senderMessageId));
    EXPECT_EQ(errors.at(0).at(2).value<MessageSendReceiverApiInterface::Result>(),
              MessageSendReceiverApiInterface::Result::NetworkError);
    EXPECT_EQ(service_.requestCount(blockPath), kTries);
    EXPECT_FALSE(api_->filesQueue()->hasDownloads());
    EXPECT_TRUE(requests_->getRequestsByTag(CachedDownload).isEmpty());

    // The service answers again: the content asked for anew arrives.
    api_->requestDownload(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
    EXPECT_EQ(errors.count(), 1);
    const DownloadedMessage done = received.at(0).at(1).value<DownloadedMessage>();
    auto file = container_->openFile(done.filePath);
    ASSERT_EQ(file->open(FileOpenMode::Read), FileOpStatus::Ok);
    EXPECT_EQ(file->read(1024).value, content);
}

}  // namespace

// A plain message names its sender message id only in its attributes; the
// message itself is known by it wherever it comes in. A service message keeps
// none of its own.
TEST_F(MessageApiReceivingTest, APlainChatMessageIsKnownByTheSenderMessageIdOfItsAttributes)
{
    startWithFake();
    // Writes the attribute bytes by hand, so the reader is tested against a fixed layout and not
    // against the program's own writer. The mask is 2 + 4 + 16 + 256 = 278. The fields follow in
    // the order of their bits, and a field whose bit is not set takes up no room.
    const auto attributes = [](const QByteArray& type, qint64 senderMessageId) {
        // Presence mask, then type (bit 1), sender (bit 2), text (bit 4), sender message id (bit 8).
        constexpr qint16 kMask = (1 << 1) | (1 << 2) | (1 << 4) | (1 << 8);
        return FrontPeerMessageBytes()
            .i16(kMask)
            .bytes(type)
            .bytes("alice-hash")
            .bytes("hello")
            .i64(senderMessageId)
            .data();
    };
    qint64 serverMessageId = 1400;
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    GetChatMessagesRawResult::MessageData notice =
        receivingNotification(++serverMessageId, attributes("com.zorvek.textmessage", 81));
    notice.secretChat = false;
    // Must equal the sender written into the attributes, or the message would be refused before
    // its id matters.
    notice.senderLoginHash = "alice-hash";
    emit front_->callbackChatMessageNotification(9, notice);
    notice = receivingNotification(++serverMessageId, attributes("com.zorvek.service.editmessage.v2", 82));
    notice.secretChat = false;
    notice.senderLoginHash = "alice-hash";
    emit front_->callbackChatMessageNotification(9, notice);
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received.at(0).at(1).value<DownloadedMessage>().senderMessageId, 81);
    // The message of the service type keeps 0 as its own id, while its attributes still hold 82.
    // Code that needs the id of a service message has to read it from the attributes.
    EXPECT_EQ(received.at(1).at(1).value<DownloadedMessage>().senderMessageId, 0);
    EXPECT_EQ(received.at(1).at(1).value<DownloadedMessage>().attributes.senderMessageId, 82);

    QSignalSpy edited(api_.get(), &MessageSendReceiverApiInterface::callbackMessageEdited);
    // The same attributes arrive as an edit and then as the last message of a changed chat. Each
    // has a number of its own, so an id carried over from an earlier message would show.
    GetMessagesResultData raw;
    raw.chatId = 9;
    raw.messageId = ++serverMessageId;
    raw.senderId = "alice-hash";
    raw.message = attributes("com.zorvek.textmessage", 83);
    raw.encrypted = false;
    client_->setParsedRawMessage("plain-edit", raw);
    api_->processMessageEditedRawData(9, "plain-edit");
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<std::shared_ptr<DownloadedMessage>>()->senderMessageId, 83);

    QSignalSpy last(api_.get(), &MessageSendReceiverApiInterface::callbackLastMessageReceivedNotify);
    ModifiedChatsInfoV6Item item;
    item.chatId = 9;
    item.lastMessageId = ++serverMessageId;
    item.lastMessageCreated = QDateTime::fromMSecsSinceEpoch(kReceivingSentMs, Qt::UTC);
    item.lastMessageSerializedData = attributes("com.zorvek.textmessage", 84);
    item.lastMessageSenderLoginHash = "alice-hash";
    emit front_->callbackGetModifiedChatsInfoV6Result(1, 0, {item});
    ASSERT_EQ(last.count(), 1);
    EXPECT_EQ(last.at(0).at(1).value<DownloadedMessage>().senderMessageId, 84);
}

// Live texts that queue behind each other are announced with more to follow,
// so that the messages model stores them in one commit; the last, and one
// with only another kind of download behind it, ends the pack.
TEST_F(MessageApiReceivingTest, ATextWithALiveTextWaitingBehindItIsAnnouncedWithMoreToFollow)
{
    startWithFake();
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    MessageDownloadAttributes text;
    text.mimeType = "com.zorvek.textmessage";
    // Makes and queues a download as a history page does, with origin 2. It does not start a
    // fetch, so the download waits behind the current one.
    const auto historyDownload = [this](qint64 serverMessageId, qint64 sentMs) {
        GetMessagesResultData page;
        page.chatId = 9;
        page.messageId = serverMessageId;
        page.senderId = "sender-hash";
        page.senderMessageId = serverMessageId;
        page.created = QDateTime::fromMSecsSinceEpoch(sentMs, Qt::UTC);
        page.message = QByteArray(48, 'p');
        const std::shared_ptr<FileForDeviceExInternal2> download = api_->makeDownloadFromRawMessage(page);
        EXPECT_TRUE(download);
        api_->messagesQueue()->addDownload(download);
        return download;
    };

    const auto first = queuedDownload(1501, kReceivingSentMs + 1);
    const auto second = queuedDownload(1502, kReceivingSentMs + 2);
    const auto history = historyDownload(1503, kReceivingSentMs + 3);
    const auto third = queuedDownload(1504, kReceivingSentMs + 4);
    ASSERT_TRUE(first && second && history && third);
    // A result is handed in for the current download only, so the order is checked before each
    // delivery. It also shows that the queue moves on by itself after each one.
    ASSERT_EQ(api_->messagesQueue()->currentDownload(), first);
    deliverDecrypted(first, ResultSuccess, text);
    ASSERT_EQ(api_->messagesQueue()->currentDownload(), second);
    deliverDecrypted(second, ResultSuccess, text);
    ASSERT_EQ(api_->messagesQueue()->currentDownload(), history);
    deliverDecrypted(history, ResultSuccess, text);
    ASSERT_EQ(api_->messagesQueue()->currentDownload(), third);
    deliverDecrypted(third, ResultSuccess, text);
    // Only a history page's download behind it: that one is no live text.
    const auto alone = queuedDownload(1505, kReceivingSentMs + 5);
    historyDownload(1506, kReceivingSentMs + 6);
    deliverDecrypted(alone, ResultSuccess, text);

    QList<quint64> ids;
    QList<bool> more;
    for (const QList<QVariant>& announced : qAsConst(received)) {
        ids << announced.at(0).toULongLong();
        more << announced.at(2).toBool();
    }
    // The history message 1503 is not among them, as its result goes to the hook. Message 1502 has
    // that download right behind it and is still announced with more to follow, because the live
    // text 1504 waits further back: the whole queue is searched, not just the next place.
    EXPECT_EQ(ids, (QList<quint64>{1501, 1502, 1504, 1505}));
    EXPECT_EQ(more, (QList<bool>{true, true, false, false}));
    ASSERT_EQ(api_->collected.size(), 1);
    EXPECT_EQ(api_->collected.at(0).serverMessageId, 1503);
}

// A text announced with more to follow whose live download behind it then
// fails for good (it does not decrypt, or its fetch is given up after five
// tries), or waits in a queue that pauses, leaves the model's pack open; the
// batch is told ended instead, after the announcements, as the model takes
// them from this thread's queue.
TEST_F(MessageApiReceivingTest, ABatchWhoseLastLiveTextFailsForGoodIsToldEndedAfterItsAnnouncements)
{
    // The three ways in which the download 1702 fails to bring the last announcement of a pack.
    enum Failure { DoesNotDecrypt, FetchGivenUp, QueuePauses };
    struct Case
    {
        const char* name;
        QList<qint64> queued;  // server message ids, in arrival order
        Failure failure;       // of the second download
        QStringList told;
    };
    // The message 1702 fails in each case. When 1703 still waits, its own announcement ends the
    // pack and no separate notice is due. When nothing was announced before, no pack is open and
    // the model is told nothing.
    const Case cases[] = {
        {"the last does not decrypt", {1701, 1702}, DoesNotDecrypt, {"1701 more", "ended"}},
        {"the last is given up", {1701, 1702}, FetchGivenUp, {"1701 more", "ended"}},
        {"the queue pauses before the last", {1701, 1702}, QueuePauses, {"1701 more", "ended"}},
        {"a live text still waits behind the failure", {1701, 1702, 1703}, DoesNotDecrypt,
         {"1701 more", "1703 last"}},
        {"nothing was announced with more to follow", {1702}, DoesNotDecrypt, {}},
    };
    MessageDownloadAttributes text;
    text.mimeType = "com.zorvek.textmessage";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWithFake();
        QStringList told;
        // Context of the two queued connections. It is created in each round and goes out of scope
        // before the list it writes to, which cuts the connections in time.
        QObject model;
        QObject::connect(
            api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify, &model,
            [&told](qulonglong id, DownloadedMessage, bool more) {
                told << QString::number(id) + (more ? " more" : " last");
            },
            Qt::QueuedConnection);
        QObject::connect(
            api_.get(), &MessageSendReceiverApiInterface::callbackReceivedBatchEnded, &model,
            [&told] { told << QStringLiteral("ended"); }, Qt::QueuedConnection);
        QList<std::shared_ptr<FileForDeviceExInternal2>> downloads;
        for (const qint64 id : c.queued) {
            downloads << queuedDownload(id, kReceivingSentMs + id);
            ASSERT_TRUE(downloads.last());
        }
        for (const auto& download : qAsConst(downloads)) {
            ASSERT_EQ(api_->messagesQueue()->currentDownload(), download);
            // Any other download succeeds; its announcement carries the flag that the case
            // expects.
            if (download->serverMessageId != 1702) {
                deliverDecrypted(download, ResultSuccess, text);
            } else if (c.failure == DoesNotDecrypt) {
                deliverDecrypted(download, ResultParseFailed);
            } else if (c.failure == QueuePauses) {
                // As after a post that met a network problem.
                api_->scheduleRetry();
                EXPECT_TRUE(api_->messagesQueue()->isPaused());
            } else {
                // Nothing else is left in the queue, so the download is current again after each
                // failure until the fifth gives it up.
                for (int fetch = 1; fetch <= 5; ++fetch) {
                    ASSERT_EQ(api_->messagesQueue()->currentDownload(), download) << fetch;
                    emit client_->callbackHeaderDownloadResult(quint64(download->messageId), NetworkProblem,
                                                               QByteArray());
                }
                QCoreApplication::processEvents();
            }
        }
        // What the last answer posted to this thread's queue.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(api_->messagesQueue()->currentDownload());
        EXPECT_EQ(told, c.told) << told.join(QStringLiteral(", ")).toStdString();
        // The next case has to begin with an empty queue and without a pack left open.
        api_->deInitialize();
        api_.reset();
    }
}

// A download that failed a fetch is stored in the cache of requests so that a
// restart takes it up again. Its row and its directory stay until the
// messages model, which takes the announcement through this thread's queue,
// has stored the text; it ends a pack, which is committed with it.
TEST_F(MessageApiReceivingTest, AStoredDownloadKeepsItsRowAndDirectoryUntilTheModelHasTakenItsText)
{
    startWithFake();
    MessageDownloadAttributes text;
    text.mimeType = "com.zorvek.textmessage";
    const auto stored = queuedDownload(1601, kReceivingSentMs + 1);
    const auto behind = queuedDownload(1602, kReceivingSentMs + 2);
    ASSERT_TRUE(stored && behind);
    // Failing once gives this download its row and puts it behind the second one. After the third
    // arrives, the order is 1602, 1601, 1603.
    emit client_->callbackHeaderDownloadResult(quint64(stored->messageId), NetworkProblem, QByteArray());
    ASSERT_NE(stored->cacheId, 0);
    ASSERT_EQ(api_->messagesQueue()->currentDownload(), behind);
    const auto last = queuedDownload(1603, kReceivingSentMs + 3);
    ASSERT_TRUE(last);
    deliverDecrypted(behind, ResultSuccess, text);
    ASSERT_EQ(api_->messagesQueue()->currentDownload(), stored);

    // What the model would find at the moment it takes an announcement. The rows start at -1, so a
    // record that was not filled in differs from one that saw no rows.
    struct Seen
    {
        quint64 id = 0;
        bool more = false;
        int rows = -1;
        bool header = false;
    };
    QList<Seen> seen;
    std::shared_ptr<FileForDeviceExInternal2> sameMillisecond;
    QObject model;
    QObject::connect(
        api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify, &model,
        [&](qulonglong id, DownloadedMessage, bool more) {
            // Read inside the handler, because that is the moment in question: the text is on its
            // way into the model, so the row and the file "1" must still be there.
            seen << Seen{id, more, int(requests_->getRequestsByTag(CachedDownload).size()),
                         QFile::exists(stored->directory + "/1")};
            if (id != 1601)
                return;
            // Another message of the same millisecond arriving now gets a key of its own.
            emit front_->callbackChatMessageNotification(
                9, receivingNotification(1604, QByteArray(40, 'n'), kReceivingSentMs + 1));
            // Searched by the server message id, as the key it was given is what the test wants to
            // find out.
            for (const auto& download : api_->messagesQueue()->downloadOrder()) {
                if (download->serverMessageId == 1604)
                    sameMillisecond = download;
            }
        },
        Qt::QueuedConnection);
    deliverDecrypted(stored, ResultSuccess, text);
    QCoreApplication::processEvents();

    // The announcement of 1602 came before this connection was made, so 1601 is the only one seen.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.at(0).id, 1601u);
    // A live text waits behind it, yet it ends the pack.
    EXPECT_FALSE(seen.at(0).more);
    EXPECT_EQ(seen.at(0).rows, 1);
    EXPECT_TRUE(seen.at(0).header);
    // After the handler has returned, both are gone: the text is taken and nothing needs to be
    // restored.
    EXPECT_TRUE(requests_->getRequestsByTag(CachedDownload).isEmpty());
    EXPECT_FALSE(QDir(stored->directory).exists());
    ASSERT_TRUE(sameMillisecond);
    // The directory of 1601 still existed when 1604 came in. With the same key, clearing up after
    // 1601 would have deleted the header of the new message.
    EXPECT_NE(sameMillisecond->messageId, stored->messageId);
    EXPECT_EQ(receivingReadFile(sameMillisecond->directory + "/1"), QByteArray(40, 'n'));
}

// A commit that fails after a stored download of a message with a file was
// announced may be the one that held the message: the row and the header
// stay, and the next start brings the download back.
TEST_F(MessageApiReceivingTest, AStoredDownloadStaysWhenACommitFailsAfterItsAnnouncement)
{
    startWithFake();
    MessageDownloadAttributes file;
    file.mimeType = "com.zorvek.filemessage";
    GetChatMessagesRawResult::MessageData notification =
        receivingNotification(1701, QByteArray(40, 'h'), kReceivingSentMs + 1);
    // The file makes this a message with content to fetch later, and not a mere text.
    notification.files = {{"https://blocks/1701", 3000}};
    emit front_->callbackChatMessageNotification(9, notification);
    const auto stored = api_->messagesQueue()->findDownload((kReceivingSentMs + 1) * 1000);
    ASSERT_TRUE(stored);
    emit client_->callbackHeaderDownloadResult(quint64(stored->messageId), NetworkProblem, QByteArray());
    ASSERT_NE(stored->cacheId, 0);
    ASSERT_EQ(api_->messagesQueue()->currentDownload(), stored);

    // Makes the next commit on this database fail, and only that one.
    RefusedCommits refused(requestsDatabase_.database(), 1);
    ASSERT_TRUE(refused.hooked());
    // The model stand-in takes the text in a batch whose commit fails.
    int announced = 0;
    QObject model;
    QObject::connect(
        api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify, &model,
        [&](qulonglong, DownloadedMessage, bool) {
            ++announced;
            // The model's writes go into one batch. Its commit is refused, so endBatch() reports
            // false and the announced message is not stored.
            ASSERT_TRUE(requests_->beginBatch());
            requests_->addNewRequest(CachedPendingUpload, "a write of the batch");
            EXPECT_FALSE(requests_->endBatch());
        },
        Qt::QueuedConnection);
    deliverDecrypted(stored, ResultSuccess, file);
    QCoreApplication::processEvents();
    ASSERT_EQ(announced, 1);
    // Shows that the refused commit was the one in the handler, so the rows below are judged after
    // the failure that was meant.
    ASSERT_EQ(refused.left(), 0);

    const QList<CachedRequest> rows = requests_->getRequestsByTag(CachedDownload);
    ASSERT_EQ(rows.size(), 1);
    // The same row as before the announcement, not a new one written in its place.
    EXPECT_EQ(rows.first().id, stored->cacheId);
    EXPECT_TRUE(QFile::exists(stored->directory + "/1"));

    api_->deInitialize();
    startWithFake();
    const std::shared_ptr<FileForDeviceExInternal2> current = api_->messagesQueue()->currentDownload();
    // The restored download may already have been taken up as the current one, or may still be
    // waiting; either will do.
    const std::shared_ptr<FileForDeviceExInternal2> restored =
        current ? current : api_->messagesQueue()->downloadOrder().value(0);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->messageId, stored->messageId);
    EXPECT_EQ(restored->serverMessageId, 1701);
}

// A download fetched again after a failure is stored again: one row per
// download whatever its failures, and a restart brings it back once, with
// the failures it had.
TEST_F(MessageApiReceivingTest, ADownloadThatFailsKeepsOneRowAndARestartBringsItBackOnce)
{
    struct Case
    {
        const char* name;
        // Decides which queue holds the download and which answer signal fails it: the files queue
        // with file answers, or the messages queue with header answers.
        bool asked;  // content the model asked for, else a received message with a file
        qint64 sentMs;
    };
    const Case cases[] = {{"content asked for", true, kReceivingSentMs},
                          {"a received message with a file", false, kReceivingSentMs + 1}};
    // Fewer than the five at which a download is given up, so it is still there to be restored.
    constexpr int kFailures = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWithFake();
        const qint64 key = c.sentMs * 1000;
        if (c.asked) {
            api_->requestDownload(resizeRequest(key));
        } else {
            GetChatMessagesRawResult::MessageData message =
                receivingNotification(803, QByteArray(40, 'h'), c.sentMs);
            message.files = {{"https://blocks/803", 3000}};
            emit front_->callbackChatMessageNotification(9, message);
        }
        // This pointer belongs to the present api. After the restart the queues have to be asked
        // for again.
        QueueManager* queue = c.asked ? api_->filesQueue() : api_->messagesQueue();
        const std::shared_ptr<FileForDeviceExInternal2> download =
            c.asked ? queue->findDownload(key, 0) : queue->findDownload(key);
        ASSERT_TRUE(download);
        for (int failure = 1; failure <= kFailures; ++failure) {
            if (c.asked)
                emit client_->callbackFileDownloadResult(quint64(key), 0, NetworkProblem);
            else
                emit client_->callbackHeaderDownloadResult(quint64(key), NetworkProblem, QByteArray());
            const QList<CachedRequest> rows = requests_->getRequestsByTag(CachedDownload);
            EXPECT_EQ(rows.size(), 1) << "after failure " << failure;
            if (!rows.isEmpty()) {
                // The row may be written anew after a failure, so the download must know the id of
                // the one that exists, or it could not remove it later. The content is compared as
                // well, because the row has to carry the raised failure count.
                EXPECT_EQ(rows.last().id, download->cacheId);
                EXPECT_EQ(rows.last().request, writeDownloadEntry(*download));
            }
        }
        ASSERT_EQ(download->failedFetches, kFailures);

        api_->deInitialize();
        startWithFake();
        QueueManager* restoredQueue = c.asked ? api_->filesQueue() : api_->messagesQueue();
        QueueManager* otherQueue = c.asked ? api_->messagesQueue() : api_->filesQueue();
        const QList<std::shared_ptr<FileForDeviceExInternal2>> held = restoredQueue->downloadOrder();
        const std::shared_ptr<FileForDeviceExInternal2> current = restoredQueue->currentDownload();
        const int count = held.size() + (current ? 1 : 0);
        EXPECT_EQ(count, 1);
        const std::shared_ptr<FileForDeviceExInternal2> restored = current ? current : held.value(0);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->messageId, key);
        EXPECT_EQ(restored->failedFetches, kFailures);
        // The stored entry has to say which queue it came from; content restored as a message
        // would be sent for a header.
        EXPECT_FALSE(otherQueue->hasDownloads());
        const QList<CachedRequest> rows = requests_->getRequestsByTag(CachedDownload);
        EXPECT_EQ(rows.size(), 1);
        EXPECT_TRUE(requests_->isRequestExist(restored->cacheId));

        // Given up in the end, it leaves nothing to restore.
        for (int failure = kFailures + 1; failure <= 5; ++failure) {
            if (c.asked)
                emit client_->callbackFileDownloadResult(quint64(key), 0, NetworkProblem);
            else
                emit client_->callbackHeaderDownloadResult(quint64(key), NetworkProblem, QByteArray());
        }
        EXPECT_FALSE(restoredQueue->hasDownloads());
        EXPECT_TRUE(requests_->getRequestsByTag(CachedDownload).isEmpty());
        api_->deInitialize();
        client_->clearCalls();
    }
}

// A pause (a post's network problem) hands the current download back to its
// queue while its transfer still runs; the resume must not start a second
// transfer into the same file beside it, and the answer on its way must still
// end the download so that the files queue goes on.
TEST_F(MessageApiReceivingTest, AResumeAfterAPauseStartsNoSecondTransferOfARunningDownload)
{
    // The cases differ in what is running when the pause comes and in whether its answer arrives
    // before or after the resume. The last number is how many transfers may have been started once
    // the queue is resumed.
    struct Case
    {
        const char* name;
        bool headerGone;
        bool answeredWhilePaused;
        MessageServiceRequestResult answer;
        int transfersAtResume;
    };
    const Case cases[] = {
        {"resumed while the transfer runs", false, false, NetworkProblem, 1},
        {"its failure answered while paused", false, true, NetworkProblem, 2},
        {"answered while paused, resumed while it is decrypted", false, true, Success, 1},
        {"its public header fetched again, answered while paused", true, true, Success, 1},
    };
    const QByteArray content = "resized image bytes";
    qint64 key = kReceivingSentMs * 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        key += 1000;
        dispatcher_->setOnlineState(true);
        startWithFake();
        client_->clearCalls();
        QByteArray body;
        QByteArray publicHeader;
        if (c.headerGone) {
            // Neither cached nor on disk: only the message's header "1" is left.
            const ReceivingEncrypted message = encryptFile(content, "photo.jpg", &body);
            publicHeader = message.publicHeader;
            ASSERT_TRUE(QDir().mkpath(downloadDirectory(key)));
            QFile header(downloadDirectory(key) + "/1");
            ASSERT_TRUE(header.open(QIODevice::WriteOnly));
            header.write(message.encryptedHeader);
        } else {
            receivedFileMessage(key, content, &body);
        }
        {
            // What the transfer brings.
            QFile fetched(downloadDirectory(key) + "/2");
            ASSERT_TRUE(fetched.open(QIODevice::WriteOnly));
            fetched.write(body);
        }
        QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
        api_->requestDownload(resizeRequest(key));
        ASSERT_EQ(client_->calls("downloadFile").size(), 1);
        // The transfer ends well, but the decryptor has no key. From here on the running request
        // is the one for the header, and the pause below meets that.
        if (c.headerGone) {
            emit client_->callbackFileDownloadResult(quint64(key), 0, Success);
            ASSERT_TRUE(QTest::qWaitFor([&] { return client_->calls("downloadHeader").size() == 1; }, 10000));
        }

        // Pauses the queues as a failed post does. The request already sent is not taken back, so
        // its answer is still to come.
        api_->scheduleRetry();
        if (c.answeredWhilePaused && c.headerGone)
            emit client_->callbackHeaderDownloadResult(quint64(key), c.answer, publicHeader);
        else if (c.answeredWhilePaused)
            emit client_->callbackFileDownloadResult(quint64(key), 0, c.answer);
        api_->resumePausedTransfers();
        // A failure answered during the pause leaves nothing running, so the resume starts the
        // second transfer. A running transfer, or a download already at the decryptor, stays the
        // first and only one.
        EXPECT_EQ(client_->calls("downloadFile").size(), c.transfersAtResume);
        if (!c.answeredWhilePaused) {
            // The running transfer's answer ends it; the retry is the second transfer.
            emit client_->callbackFileDownloadResult(quint64(key), 0, c.answer);
            EXPECT_EQ(client_->calls("downloadFile").size(), 2);
        }
        // In both cases with a failure a second transfer is out by now, and its success completes
        // the download. In the other two the success has already been given.
        if (client_->calls("downloadFile").size() == 2)
            emit client_->callbackFileDownloadResult(quint64(key), 0, Success);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
        EXPECT_TRUE(received.at(0).at(1).value<DownloadedMessage>().isFileDownload);

        // The files queue is free: the next content asked for is fetched at once.
        EXPECT_FALSE(api_->filesQueue()->hasDownloads());
        // The loop moves the key on by 1000, so adding 1 here does not meet the key of the next
        // case.
        const qint64 next = key + 1;
        ASSERT_TRUE(QDir().mkpath(downloadDirectory(next)));
        api_->requestDownload(resizeRequest(next));
        const auto transfers = client_->calls("downloadFile");
        ASSERT_FALSE(transfers.isEmpty());
        EXPECT_EQ(transfers.last().arguments.at(0).toULongLong(), quint64(next));
        QCoreApplication::processEvents();
        api_->deInitialize();
        // The content asked for last has left a row. It has to go, or the next start would restore
        // it and occupy the files queue.
        requests_->removeRequestsByTag(CachedDownload);
    }
}

// The same for a message's header: a second request beside the first would
// decrypt and announce the message twice.
TEST_F(MessageApiReceivingTest, AResumeAfterAPauseAsksNoSecondHeaderOfAMessageWaitingForOne)
{
    dispatcher_->setOnlineState(true);
    startWithFake();
    const ReceivingEncrypted message = encryptText("hello there", 9);
    QSignalSpy received(api_.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    QSignalSpy errors(api_.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred);
    emit front_->callbackChatMessageNotification(9, receivingNotification(601, message.encryptedHeader));
    const qint64 key = kReceivingSentMs * 1000;
    // The header request is out before the pause, and its answer is held back by the test until
    // after the resume.
    ASSERT_EQ(client_->calls("downloadHeader").size(), 1);

    api_->scheduleRetry();
    api_->resumePausedTransfers();
    EXPECT_EQ(client_->calls("downloadHeader").size(), 1);
    // Answers as many times as headers were asked for, so a second request would get its answer
    // too and show itself as a second announcement.
    for (int answer = 0; answer < client_->calls("downloadHeader").size(); ++answer)
        emit client_->callbackHeaderDownloadResult(quint64(key), Success, message.publicHeader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() >= 1; }, 5000));
    // Time for an unwanted second announcement to arrive before the count is taken as final.
    QTest::qWait(50);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(1).value<DownloadedMessage>().attributes.text, QByteArray("hello there"));
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(api_->messagesQueue()->hasDownloads());
}
