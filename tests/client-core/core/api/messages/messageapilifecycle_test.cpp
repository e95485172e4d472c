/*
 * Exercises the start, stop and reconnect behaviour of MessageSendReceiveHttpApi against fake
 * collaborators. The fixture builds an api that is not yet initialised, so a test decides when
 * initialize() runs and what state it finds. Input arrives as signals emitted on the fake front
 * end, the fake service client and the online-state source; results are read back from signal
 * spies, captured logs, the fakes' records and the list of work that the test subclass writes.
 * Several tests go through deInitialize() and a second initialize() to show which state is dropped
 * and which is taken up again.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/queuemanager.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/serverendpoint.h"
#include "core/utils/blockingqueuedcall.h"
#include "core/utils/cityhash.h"
#include "client-core/core/api/messages/messageapitestcomponents.h"
#include "client-core/core/api/messages/messageapitestrecords.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/fakemessageserviceclient.h"
#include "support/logcapture.h"
#include "support/recordingfrontendconnection.h"
#include "support/testcertificates.h"
#include "support/testplatform.h"
#include "support/queuedcallprobe.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

// Records the online work in the order it runs.
class LifecycleTestApi : public MessageSendReceiveHttpApi
{
public:
    using MessageSendReceiveHttpApi::MessageSendReceiveHttpApi;
    using MessageSendReceiveHttpApi::resumePausedTransfers;
    using MessageSendReceiveHttpApi::retryTimer;
    using MessageSendReceiveHttpApi::scheduleRetry;

    // One entry per hook call, appended in call order, so a comparison with a full list checks
    // both which steps ran and their sequence. Tests clear it between phases, or entries from an
    // earlier phase would be counted again.
    QStringList work;

protected:
    // None of these overrides calls its base version, so coming online moves no real transfer and
    // queue contents stay as a test left them. The scheduling around the hooks, such as
    // scheduleRetry() and resumePausedTransfers(), is not overridden and runs as in the real
    // class.
    void processUploads() override { work << QStringLiteral("uploads"); }
    void fetchDownloads() override { work << QStringLiteral("downloads"); }
    void resendPendingHistoryRequests() override { work << QStringLiteral("history"); }
    void replayDeleteMessages() override { work << QStringLiteral("replay12"); }
    void replayReadPointers() override { work << QStringLiteral("replay18"); }
    void replayLastReadServiceMessages() override { work << QStringLiteral("replay20"); }
};

// Hashes exactly size() bytes, so a zero byte inside the data would not end the input early. The
// certificate test uses it to work out the expected cache hash independently of the api.
quint64 lifecycleCityHash(const QByteArray& text)
{
    return cityHash64(text.constData(), size_t(text.size()));
}

// Holds one api built on the shared fakes from MessageApiTestComponents. Tests reach those fakes
// directly, both to emit input and to inspect what the api did with them.
class MessageApiLifecycleTest : public ::testing::Test, protected MessageApiTestComponents
{
protected:
    void SetUp() override
    {
        // The front end is initialised here because the api refuses to start without a running
        // one. The api itself is left uninitialised, so a test can prepare accounts, caches or the
        // online state first.
        ASSERT_TRUE(front_->initialize());
        api_ = makeApi(front_);
    }
    void TearDown() override
    {
        // Two cases need this guard: GoogleTest still calls TearDown() after a fatal failure in
        // SetUp(), when api_ may be null, and some tests never start the api or have already
        // stopped it.
        if (api_ && api_->isInitialized())
            api_->deInitialize();
        api_.reset();
    }

    // The front end and container are parameters so that a test can pass a null or uninitialised
    // one; the other collaborators are the fixture's own. Without a container argument the api
    // gets a null container, which is how most tests here run.
    std::unique_ptr<LifecycleTestApi> makeApi(std::shared_ptr<FrontendConnectionInterface> front,
                                              std::shared_ptr<CryptoContainer> container = nullptr)
    {
        return std::make_unique<LifecycleTestApi>(nullptr, nullptr, nullptr, platform_, account_, std::move(front),
                                                  nullptr, certificates_, std::move(container), nullptr, dispatcher_,
                                                  client_, QHash<QByteArray, QByteArray>(), nullptr);
    }

    std::unique_ptr<LifecycleTestApi> api_;
};

TEST_F(MessageApiLifecycleTest, AFrontEndThatIsMissingOrDownStopsInitialisation)
{
    struct Case
    {
        // False passes a null front end; true passes one that exists but whose initialize() was
        // never called. The two states must produce different messages.
        bool present;
        std::string text;
    };
    for (const Case& c : {Case{false, "an instance of a dependent core component has not been created"},
                          Case{true, "an instance of a dependent core component has not been initialized"}}) {
        auto front = c.present ? std::make_shared<RecordingFrontendConnection>() : nullptr;
        auto api = makeApi(front);
        // GoogleTest allows one stderr capture at a time, so it is opened just before the call
        // under test and closed right after it, in each round of the loop.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(api->initialize());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_FALSE(api->isInitialized());
        // A refused start must leave nothing half built: both queues stay null, as they are before
        // any initialisation.
        EXPECT_EQ(api->messagesQueue(), nullptr);
        EXPECT_EQ(api->filesQueue(), nullptr);
        // Only the second case has an object to emit from. Zero relayed signals shows that the
        // refusal came without leaving the front end's signals connected.
        if (front) {
            QSignalSpy relayed(api.get(), &MessageSendReceiverApiInterface::callbackChatReadPtrNotification);
            emit front->callbackChatReadPtrNotification(ReadPointerData());
            EXPECT_EQ(relayed.count(), 0);
        }
    }
}

TEST_F(MessageApiLifecycleTest, TheWorkDirectoryIsMadeInTheContainer)
{
    QTemporaryDir dir;
    auto container = std::make_shared<CryptoContainer>(nullptr, nullptr, dir.filePath("container.bin"));
    QSignalSpy created(container.get(), &CryptoContainer::callbackCreateContainerResult);
    container->createContainer(dir.filePath("container.bin"), QStringLiteral("secret"), 4 * 1048576);
    // The result signal has to have arrived by the time createContainer() returns, since no event
    // loop runs between the call and this check. The container is usable only after that.
    ASSERT_EQ(created.count(), 1);
    auto api = makeApi(front_, container);
    // A new container has it already; one that lost it gets it back.
    ASSERT_TRUE(container->removeDirectory(QStringLiteral("/.chats"), true));
    // Confirms the precondition: with the directory still there, the later pathExist() check would
    // pass even if initialize() created nothing.
    ASSERT_FALSE(container->pathExist(QStringLiteral("/.chats/")));
    ASSERT_TRUE(api->initialize());
    EXPECT_TRUE(container->pathExist(QStringLiteral("/.chats/")));
    EXPECT_NE(api->messagesQueue(), nullptr);
    EXPECT_EQ(api->messagesQueue()->kind(), QueueManager::MessageQueue);
    EXPECT_EQ(api->filesQueue()->kind(), QueueManager::FileQueue);
    api->deInitialize();
    container.reset();
}

TEST_F(MessageApiLifecycleTest, ReadyComesFromTheSecondFlagAndAgainOnEachLaterOne)
{
    ASSERT_TRUE(api_->initialize());
    QSignalSpy ready(api_.get(), &MessageSendReceiverApiInterface::ready);
    // A failed answer sets nothing.
    emit front_->callbackOwnEncryptionCertsV4Result(1, 0x4000001000000007ull, {}, false);
    // The client is now ready, but the certificate answer before it carried an error code, so one
    // of the two flags is still unset and no signal may come.
    emit client_->callbackReady();
    EXPECT_EQ(ready.count(), 0);
    EXPECT_FALSE(api_->isReady());
    // Error code 0 marks success, even with an empty certificate list. It sets the second flag,
    // which brings the first ready signal.
    emit front_->callbackOwnEncryptionCertsV4Result(2, 0, {}, false);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(api_->isReady());
    emit front_->callbackOwnEncryptionCertsV4Result(3, 0, {}, false);
    emit client_->callbackReady();
    // With both flags set, each further success signals again: one from before, one for the
    // certificate answer and one for the client make 3.
    EXPECT_EQ(ready.count(), 3);

    // The other order.
    api_->deInitialize();
    EXPECT_FALSE(api_->isReady());
    ASSERT_TRUE(api_->initialize());
    emit front_->callbackOwnEncryptionCertsV4Result(4, 0, {}, false);
    // The count staying at 3 shows that stopping cleared both flags. Had the client's flag
    // survived, this certificate answer alone would have raised it to 4.
    EXPECT_EQ(ready.count(), 3);
    emit client_->callbackReady();
    EXPECT_EQ(ready.count(), 4);
}

TEST_F(MessageApiLifecycleTest, OwnCertificatesAreTheVerifiedOnesOfTheAccountAndTheCacheFollowsTheirHash)
{
    using namespace TestCertificates;
    KeyPtr caKey = makeEcKey();
    CertificateFields caFields;
    caFields.commonName = "test root";
    caFields.isCa = true;
    caFields.keyUsage = "critical,keyCertSign,cRLSign";
    CertPtr ca = makeCertificate(caKey.get(), caFields);
    // The pinned certificate is held outside the fixture, so the current value is saved here and
    // put back at the end; otherwise later tests would verify against this test's root.
    const QByteArray builtInCa = pinnedCaCertificate();
    setPinnedCaCertificateForTesting(toPem(ca.get()));
    KeyPtr otherCaKey = makeEcKey();
    // Built from the same fields as the pinned root but with another key. The issuer name
    // therefore looks right, and a check by name alone would not tell the two apart.
    CertPtr otherCa = makeCertificate(otherCaKey.get(), caFields);

    // Each call makes a new key, so certificates differ even for the same login. Only the PEM text
    // leaves the lambda, and the serial serves to recognise a certificate in the log.
    auto issue = [&](const QByteArray& commonName, long serial, X509* issuer, EVP_PKEY* issuerKey) {
        KeyPtr key = makeEcKey();
        CertificateFields fields;
        fields.commonName = commonName;
        fields.serial = serial;
        CertPtr certificate = makeCertificate(key.get(), fields, issuer, issuerKey);
        return toPem(certificate.get());
    };
    const QByteArray own = issue("alice", 1, ca.get(), caKey.get());
    const QByteArray second = issue("alice", 2, ca.get(), caKey.get());
    const QByteArray third = issue("alice", 3, ca.get(), caKey.get());
    const QByteArray foreignCa = issue("alice", 4, otherCa.get(), otherCaKey.get());
    const QByteArray otherLogin = issue("mallory", 5, ca.get(), caKey.get());
    // The login certificate is not in any of the answers below, yet it is expected in the
    // resulting sets, where it comes last.
    account_->setLoginCertificate(own);

    const CertificatesInfo chat = messageApiValidChatKeys(9);
    // An entry for chat 9 is cached beforehand so that the test can see whether a certificate
    // answer throws it out.
    ASSERT_TRUE(certificates_->updateChatCertificatesInfo(chat));

    ASSERT_TRUE(api_->initialize());
    LogCapture warnings("c.mesgs.ap", QtWarningMsg);
    emit front_->callbackOwnEncryptionCertsV4Result(1, 0, {second, foreignCa, third, otherLogin}, false);
    // Of the four certificates sent, second and third pass; serial 4 fails on its issuer and
    // serial 5 on its login. Adding the account's own certificate gives 3.
    EXPECT_EQ(api_->ownCertificates().size(), 3);
    // The hashes are combined with XOR, so the result does not depend on the order of the
    // certificates. The refused ones must not enter it.
    const quint64 expected = lifecycleCityHash(second) ^ lifecycleCityHash(third) ^ lifecycleCityHash(own);
    EXPECT_EQ(certificates_->getOwnCertificatesKnownHash(), expected);
    EXPECT_EQ(certificates_->getCachedCertificatesInfoByChatId(0).knownCertificates,
              (QByteArrayList{second, third, own}));
    // A chatId of -1 means that no entry was found. The hash of the own certificates changed, so
    // the cached chat entry was dropped with it.
    EXPECT_EQ(certificates_->getCachedCertificatesInfoByChatId(9).chatId, -1);
    const QString refused = warnings.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(refused.contains(QStringLiteral("serial: 4"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("serial: 5"))) << refused.toStdString();

    // The same set again leaves the cache alone; appending keeps the list.
    ASSERT_TRUE(certificates_->updateChatCertificatesInfo(chat));
    // Second and third plus the account's own give the same hash as before, so this time the chat
    // entry survives.
    emit front_->callbackOwnEncryptionCertsV4Result(2, 0, {second, third}, false);
    EXPECT_EQ(certificates_->getCachedCertificatesInfoByChatId(9).chatId, 9);
    EXPECT_EQ(api_->ownCertificates().size(), 3);
    const QByteArray fourth = issue("alice", 6, ca.get(), caKey.get());
    // The last argument asks for appending. Second is already held and counts once, so second,
    // third, own and fourth make 4.
    emit front_->callbackOwnEncryptionCertsV4Result(3, 0, {second, fourth}, true);
    EXPECT_EQ(api_->ownCertificates().size(), 4);
    // A hash that matches brings no list: the held certificates stay as they are.
    emit front_->callbackOwnEncryptionCertsV4Result(4, 0, {}, true);
    EXPECT_EQ(api_->ownCertificates().size(), 4);

    // The cache keeps the last answer's set, and the next start takes it.
    EXPECT_EQ(certificates_->getCachedCertificatesInfoByChatId(0).knownCertificates,
              (QByteArrayList{second, fourth, own}));
    // The list in memory and the cached one differ here: 4 certificates are held, while the cache
    // has second, fourth and own. Stopping empties the former, and the restart finds the 3 from
    // the cache.
    api_->deInitialize();
    EXPECT_TRUE(api_->ownCertificates().isEmpty());
    ASSERT_TRUE(api_->initialize());
    EXPECT_EQ(api_->ownCertificates().size(), 3);
    setPinnedCaCertificateForTesting(builtInCa);
}

TEST_F(MessageApiLifecycleTest, ComingOnlineRunsTheTransfersAndReplaysOnce)
{
    ASSERT_TRUE(api_->initialize());
    EXPECT_TRUE(api_->work.isEmpty());
    emitOnline(true);
    // The full list fixes the order: uploads and downloads first, then the history requests, then
    // the three replays.
    EXPECT_EQ(api_->work, (QStringList{"uploads", "downloads", "history", "replay12", "replay18", "replay20"}));
    api_->work.clear();
    // Only the change from offline to online starts work. A repeated online report must not, or
    // pending deletions and read pointers would be replayed again.
    emitOnline(true);
    EXPECT_TRUE(api_->work.isEmpty());
    emitOnline(false);
    EXPECT_TRUE(api_->work.isEmpty());
    EXPECT_FALSE(api_->isOnline());

    api_->deInitialize();
    // After the stop the online signal must no longer reach the api; its queues are already gone,
    // as the null pointer below confirms.
    emitOnline(true);
    EXPECT_TRUE(api_->work.isEmpty());
    EXPECT_EQ(api_->messagesQueue(), nullptr);

    // Starting while online replays only the read pointers.
    dispatcher_->setOnlineState(true);
    api_->work.clear();
    ASSERT_TRUE(api_->initialize());
    EXPECT_TRUE(api_->isOnline());
    // Compared with the change to online above, replay12 and replay20 are absent; the transfers
    // and the history step run in both cases.
    EXPECT_EQ(api_->work, (QStringList{"uploads", "downloads", "history", "replay18"}));

    // Connected once, however often it started.
    QSignalSpy relayed(api_.get(), &MessageSendReceiverApiInterface::callbackChatReadPtrNotification);
    ReadPointerData pointer;
    pointer.chatIdOnServer = 77;
    pointer.lastReadMessageId = 5;
    emit front_->callbackChatReadPtrNotification(pointer);
    // By now the api has been initialised twice. A connection left over from the first start would
    // relay the pointer two times.
    ASSERT_EQ(relayed.count(), 1);
    const auto relayedPointer = relayed.at(0).at(0).value<ReadPointerData>();
    EXPECT_EQ(relayedPointer.chatIdOnServer, 77);
    EXPECT_EQ(relayedPointer.lastReadMessageId, 5);
}

TEST_F(MessageApiLifecycleTest, ARetryPausesTheQueuesUntilOnlineAndNothingOnceDown)
{
    ASSERT_TRUE(api_->initialize());
    // A plain pointer into the api's own queue. It must not be used after deInitialize(), from
    // when messagesQueue() returns null.
    QueueManager* messages = api_->messagesQueue();
    auto upload = std::make_shared<PendingUpload>();
    upload->meta.senderMessageId = 1;
    messages->addUpload(upload);
    // Taking the upload puts it in the state of a running transfer, which is what a retry has to
    // deal with.
    ASSERT_EQ(messages->takeNextUpload(), upload);

    api_->scheduleRetry();
    EXPECT_TRUE(messages->isPaused());
    EXPECT_TRUE(api_->filesQueue()->isPaused());
    // The interrupted upload has to stand at the head of the order again, so that it is the first
    // to be sent once the queue goes on.
    EXPECT_EQ(messages->uploadOrder().first(), upload);
    ASSERT_NE(api_->retryTimer(), nullptr);
    EXPECT_TRUE(api_->retryTimer()->isActive());
    // The delay is checked as a range, from 2500 up to but not including 5000 milliseconds, so the
    // test does not depend on one exact value.
    EXPECT_GE(api_->retryTimer()->interval(), 2500);
    EXPECT_LT(api_->retryTimer()->interval(), 5000);
    EXPECT_TRUE(api_->retryTimer()->isSingleShot());

    // Offline the timer starts again; online the queues go on.
    api_->resumePausedTransfers();
    EXPECT_TRUE(messages->isPaused());
    EXPECT_TRUE(api_->retryTimer()->isActive());
    EXPECT_TRUE(api_->work.isEmpty());
    emitOnline(true);
    // Coming online has just recorded its own six entries; clearing them leaves only what the
    // resume itself starts.
    api_->work.clear();
    api_->resumePausedTransfers();
    EXPECT_FALSE(messages->isPaused());
    EXPECT_FALSE(api_->filesQueue()->isPaused());
    // Resuming restarts the two transfer directions only. The history requests and replays belong
    // to coming online and are not repeated.
    EXPECT_EQ(api_->work, (QStringList{"uploads", "downloads"}));

    // A failure handled after de-initialisation starts nothing.
    api_->deInitialize();
    EXPECT_EQ(api_->retryTimer(), nullptr);
    api_->work.clear();
    // Both calls can still come from a late failure when the queues and the timer no longer exist,
    // so they must return without creating a timer or starting work.
    api_->scheduleRetry();
    api_->resumePausedTransfers();
    EXPECT_EQ(api_->retryTimer(), nullptr);
    EXPECT_TRUE(api_->work.isEmpty());
}

TEST_F(MessageApiLifecycleTest, TheEndpointComesFromTheContoursKeyAndOnlyOverHttps)
{
    ASSERT_TRUE(api_->initialize());
    const QMap<QString, QString> settings = {{QStringLiteral("smapi.endpoint"), QStringLiteral("https://live/api")},
                                             {QStringLiteral("smapi.endpoint.test"), QStringLiteral("https://test:8443")}};
    // The second argument selects the key: 0 reads smapi.endpoint and 1 reads smapi.endpoint.test.
    // The same map is sent each time, so the different results come from that number alone.
    emit front_->callbackClientSettingsResult(settings, 0, 1, true);
    emit front_->callbackClientSettingsResult(settings, 1, 1, true);
    testing::internal::CaptureStderr();
    // No key belongs to the value 2, so two messages are expected: one for the unknown value and
    // one for the endpoint that was therefore not found.
    emit front_->callbackClientSettingsResult(settings, 2, 1, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unhandled countour type in MessageSendReceiveHttpApi::onClientSettingsResult"),
              std::string::npos);
    EXPECT_NE(err.find("No smapi endpoint provided from server..."), std::string::npos);

    // Three answers but two endpoints: the unknown value passed nothing to the client.
    ASSERT_EQ(client_->endpoints().size(), 2);
    EXPECT_EQ(client_->endpoints().at(0).host, QStringLiteral("live"));
    // The first address names no port, so the HTTPS default of 443 applies; the second gives 8443
    // itself.
    EXPECT_EQ(client_->endpoints().at(0).port, 443);
    EXPECT_EQ(client_->endpoints().at(1).host, QStringLiteral("test"));
    EXPECT_EQ(client_->endpoints().at(1).port, 8443);
    EXPECT_EQ(api_->messageServiceEndpoint(), QStringLiteral("https://test:8443"));

    // Capturing starts only now, so the messages provoked above do not count towards the single
    // critical line expected below.
    LogCapture critical("c.mesgs.ap", QtCriticalMsg);
    emit front_->callbackClientSettingsResult({{QStringLiteral("smapi.endpoint"), QStringLiteral("http://plain/api")}},
                                              0, 2, true);
    EXPECT_EQ(client_->endpoints().size(), 2);
    // A refused address does not clear the old one: the client gets no third endpoint and the last
    // accepted address stays in use.
    EXPECT_EQ(api_->messageServiceEndpoint(), QStringLiteral("https://test:8443"));
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().at(0).contains(QStringLiteral("http"))) << critical.lines().at(0).toStdString();
}

TEST_F(MessageApiLifecycleTest, TokensReachTheClientAndAnEmptyOneIsRefused)
{
    ASSERT_TRUE(api_->initialize());
    LogCapture critical("c.mesgs.ap", QtCriticalMsg);
    emit front_->callbackSmapiAccessTokenRecieved("first-token");
    emit front_->callbackSmapiAccessTokenRecieved(QByteArray());
    emit front_->callbackSMAPIRenewTokenResult(5, 0x4000001000000007ull, "refused-token");
    emit front_->callbackSMAPIRenewTokenResult(6, 0, "renewed-token");
    // Of four signals two get through. The empty token is dropped with a critical message, and the
    // token that came with an error code is dropped without one, which is why exactly one line is
    // logged.
    EXPECT_EQ(client_->tokens(), (QList<QByteArray>{"first-token", "renewed-token"}));
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().at(0).contains(QStringLiteral("onSmapiAccessTokenRecieved FAILED!")))
        << critical.lines().at(0).toStdString();
}

TEST_F(MessageApiLifecycleTest, ASessionTicketIsKeptWithTheAccountUntilItsLifetimeEnds)
{
    ASSERT_TRUE(api_->initialize());
    // The clock is read before and after the signals because the api takes the time itself. Each
    // expiry must lie between the two readings plus the lifetime: for 0 seconds between before and
    // after, for 3600 between both moved on by an hour.
    const QDateTime before = QDateTime::currentDateTime();
    emit client_->newSessionTicket("ticket", 0);
    emit client_->newSessionTicket("ticket2", 3600);
    const QDateTime after = QDateTime::currentDateTime();
    const auto tickets = account_->storedTickets();
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_EQ(tickets.at(0).ticket, "ticket");
    EXPECT_GE(tickets.at(0).validTill, before);
    EXPECT_LE(tickets.at(0).validTill, after);
    EXPECT_GE(tickets.at(1).validTill, before.addSecs(3600));
    EXPECT_LE(tickets.at(1).validTill, after.addSecs(3600));
}

TEST_F(MessageApiLifecycleTest, ATicketAnnouncedAgainIsStoredOnce)
{
    ASSERT_TRUE(api_->initialize());
    emit client_->newSessionTicket("ticket", 3600);
    emit client_->newSessionTicket("ticket", 3600);
    emit client_->newSessionTicket("ticket2", 3600);
    emit client_->newSessionTicket("ticket", 3600);
    const auto tickets = account_->storedTickets();
    // A ticket is compared with the one stored last, not with all earlier ones. Of the four
    // signals the second repeats its predecessor and is skipped; the fourth follows ticket2 and is
    // stored again, which makes 3.
    ASSERT_EQ(tickets.size(), 3);
    EXPECT_EQ(tickets.at(0).ticket, "ticket");
    EXPECT_EQ(tickets.at(1).ticket, "ticket2");
    EXPECT_EQ(tickets.at(2).ticket, "ticket");
    // A new session stores it again.
    api_->deInitialize();
    ASSERT_TRUE(api_->initialize());
    emit client_->newSessionTicket("ticket", 3600);
    // Stopping forgets the last ticket while the account keeps its records. The same text is
    // therefore stored once more, taking the count from 3 to 4.
    EXPECT_EQ(account_->storedTickets().size(), 4);
}

TEST_F(MessageApiLifecycleTest, LinkAnswersMapToTheirResults)
{
    ASSERT_TRUE(api_->initialize());
    struct Case
    {
        quint64 code;
        int preview;
        int miniBubble;
    };
    const quint64 request = 0x4000002000000000ull;
    const quint64 transport = 0x4000001000000000ull;
    // The low number alone does not decide the result: 4 gives 4 and 7 under request but 6 and 6
    // under transport, and 1 gives 1 and 1 under request but 7 and 7 under transport. Codes
    // without a mapping, such as request | 6 or one from another group, end at 7 for both.
    const QList<Case> cases = {
        {0, 0, 0},           {request | 1, 1, 1},     {request | 2, 2, 2},      {request | 3, 3, 7},
        {request | 4, 4, 7}, {request | 5, 5, 3},     {request | 55, 7, 4},     {transport | 4, 6, 6},
        {transport | 7, 6, 6}, {transport | 17, 6, 6}, {transport | 1, 7, 7},   {request | 6, 7, 7},
        {0x4000003000000001ull, 7, 7},
    };
    QSignalSpy iv(api_.get(), &MessageSendReceiverApiInterface::callbackIVResult);
    QSignalSpy bubble(api_.get(), &MessageSendReceiverApiInterface::callbackMiniBubbleInfoResult);
    for (const Case& c : cases) {
        // The spies outlive the loop, so they are emptied each round; otherwise index 0 would keep
        // showing the first case.
        iv.clear();
        bubble.clear();
        emit front_->callbackWhichUrlResult(11, c.code, 2, "https://chat/x");
        emit front_->callbackGetChatInfoByChatUrlResult(12, c.code, "join", "title", "avatar");
        ASSERT_EQ(iv.count(), 1);
        ASSERT_EQ(bubble.count(), 1);
        EXPECT_EQ(int(iv.at(0).at(1).value<MessageSendReceiverApiInterface::IVResult>()), c.preview) << c.code;
        EXPECT_EQ(int(bubble.at(0).at(1).value<MessageSendReceiverApiInterface::MiniBubbleResult>()), c.miniBubble)
            << c.code;
        const auto info = iv.at(0).at(2).value<IVUrlInfo>();
        // The answer's data is passed on only with code 0. The fake sends the same address and
        // type 2 with every code, so the empty string and type 0 show that an error discards them.
        EXPECT_EQ(info.ivUrl, c.code == 0 ? QStringLiteral("https://chat/x") : QString()) << c.code;
        EXPECT_EQ(info.type, c.code == 0 ? 2 : 0) << c.code;
        EXPECT_TRUE(info.url.isEmpty());
        EXPECT_EQ(bubble.at(0).at(2).toString(), c.code == 0 ? QStringLiteral("join") : QString()) << c.code;
        EXPECT_EQ(bubble.at(0).at(4).toByteArray(), c.code == 0 ? QByteArray("avatar") : QByteArray()) << c.code;
    }

    // A preview answer for no waiting message, and the content certificate.
    QSignalSpy preview(api_.get(), &MessageSendReceiverApiInterface::callbackPreviewForUrlResult);
    emit front_->callbackGetPreviewForUrlResult(13, 0, "preview");
    // No message here is waiting for a preview, so the successful answer has no receiver and
    // nothing is signalled.
    EXPECT_EQ(preview.count(), 0);
    QSignalSpy cert(api_.get(), &MessageSendReceiverApiInterface::callbackContentCertReceived);
    emit front_->callbackGetContentCertResult(14, 1, "bad");
    emit front_->callbackGetContentCertResult(15, 0, "cert");
    // Two answers and one signal: the answer with error code 1 is dropped together with its data.
    ASSERT_EQ(cert.count(), 1);
    EXPECT_EQ(cert.at(0).at(0).toByteArray(), "cert");
}

TEST_F(MessageApiLifecycleTest, LinkRequestsGoToTheFrontEndOnItsThread)
{
    QThread frontThread;
    // Moving the front end makes a direct call from the test's thread distinguishable from one
    // handed over to the front end's thread. The api is not initialised here, so these requests
    // must work without that.
    front_->moveToThread(&frontThread);
    frontThread.start();
    api_->requestPreviewForUrl(21, "https://a", 10);
    api_->requestWhichUrl(22, "u", "n");
    const qint64 opaque = api_->requestChatInfoByChatUrl("https://chat");
    api_->requestChatUnreadMessageCount(33);
    // The calls arrive asynchronously, so the test polls until all four are recorded, giving up
    // after 500 waits of 5 ms, about 2.5 seconds.
    for (int i = 0; i < 500 && front_->calls().size() < 4; ++i)
        QTest::qWait(5);
    const auto requests = front_->calls();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.at(0).name, QStringLiteral("sendGetPreviewForUrl"));
    EXPECT_EQ(requests.at(0).arguments, (QVariantList{quint64(21), QByteArray("https://a"), 10}));
    EXPECT_EQ(requests.at(1).name, QStringLiteral("sendWhichUrl"));
    EXPECT_EQ(requests.at(1).arguments, (QVariantList{quint64(22), QByteArray("u"), QByteArray("n")}));
    EXPECT_EQ(requests.at(2).name, QStringLiteral("sendGetChatInfoByChatUrl"));
    // For this request the api chooses the identifier and returns it. It must be nonzero and the
    // same one the front end receives, so that the caller can match the answer to the request.
    EXPECT_NE(opaque, 0);
    EXPECT_EQ(requests.at(2).arguments, (QVariantList{quint64(opaque), QByteArray("https://chat")}));
    EXPECT_EQ(requests.at(3).name, QStringLiteral("getChatUnreadMessageCount"));
    // The caller gives one number, and it reaches the front end as both arguments.
    EXPECT_EQ(requests.at(3).arguments, (QVariantList{quint64(33), quint64(33)}));
    EXPECT_TRUE(front_->calledOnlyOnOwnThread());
    // The thread has to be finished before the local QThread object is destroyed, because Qt
    // aborts the program when a running one is deleted.
    frontThread.quit();
    frontThread.wait();
}

}  // namespace

TEST_F(MessageApiLifecycleTest, AStoppedApiSwallowsQueuedCalls)
{
    ASSERT_TRUE(api_->initialize());
    // Serves as a control: the queued call must run while the api is started, or the negative
    // result after the stop would prove nothing.
    EXPECT_TRUE(queuedCallRuns(api_.get()));
    api_->deInitialize();
    EXPECT_FALSE(queuedCallRuns(api_.get()));
}
