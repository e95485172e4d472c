// Sending secret texts through the message API against the loopback message
// service: 100 texts to one receiver queued at once, until the last is
// reported complete, beside the same splits by the encryptor task and posts
// through the message-service client made directly, one after the other, in
// the same run (goal: at most 1.3x). Each run starts with an empty cache of
// chat keys: the first text asks for the receiver's certificates and carries
// the header, the others reuse its keys.

#include "ratioreporter.h"
#include "benchenvironment.h"
#include "benchrununtil.h"

#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/http/messageserviceclient.h"
#include "core/utils/certificateutils.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/loopbacktrust.h"
#include "support/recordingfrontendconnection.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace CoreApi;
using namespace CoreApi::ApiV2;

// Used as both the chat id and the group id, so the two benchmarks send to the same conversation.
constexpr qint64 kSendingBenchChat = 9;

// Makes a new key and certificate request and has the loopback authority sign it. The certificate
// name is the hex SHA-256 of the login, the same digest the environment uses in raw form as sender
// or receiver hash. The key is dropped on return; just the certificate is kept.
QByteArray sendingBenchIssue(const char* login, quint64 serial)
{
    QByteArray key;
    QByteArray request;
    CertificateUtils::generateEcCsr(serial, QStringLiteral("device"), key, request);
    const QByteArray hash = QCryptographicHash::hash(QByteArray(login), QCryptographicHash::Sha256);
    return LoopbackMessageService::trustedAuthority().issueFromRequest(request, serial,
                                                                       QString::fromLatin1(hash.toHex()));
}

struct SendingBenchEnvironment
{
    SendingBenchEnvironment()
    {
        count = benchSizeFromEnvironment("BENCH_MESSAGES", 100);
        trustLoopbackMessageService();
        container = std::make_shared<CryptoContainer>(nullptr, nullptr, dir.filePath("container.bin"));
        container->createContainer(dir.filePath("container.bin"), QStringLiteral("bench"), 4 * 1048576);
        sender = QCryptographicHash::hash("alice", QCryptographicHash::Sha256);
        receiver = QCryptographicHash::hash("bob", QCryptographicHash::Sha256);
        account->setLoginCertificate(sendingBenchIssue("alice", 1));
        receiverCertificate = sendingBenchIssue("bob", 2);
        // Started before the client is set up, because the client's endpoint is built from this
        // service.
        service.start();
        client = std::make_shared<MessageServiceClient>(nullptr, nullptr, QStringLiteral("bench"));
        client->initialize();
        client->setApiEndpointInfo(loopbackMessageServiceEndpoint(service));
        client->setSmapiAccessToken("token");
        front->initialize();
        dispatcher->setOnlineState(true);
    }

    // The text contains the id, so no two messages of a run are equal: id 7 gives "message 7".
    MessageMetaInfo meta(qint64 senderMessageId) const
    {
        MessageMetaInfo info;
        info.senderMessageId = senderMessageId;
        info.mimeType = "com.zorvek.textmessage";
        info.text = "message " + QByteArray::number(senderMessageId);
        info.chatId = kSendingBenchChat;
        info.groupId = kSendingBenchChat;
        return info;
    }
    MessageDestinationInfo destination() const
    {
        MessageDestinationInfo info;
        info.senderHash = sender;
        info.receivers = {receiver};
        return info;
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed after
    // the container and the client have been released.
    QTemporaryDir dir;
    int count = 0;
    QByteArray sender;
    QByteArray receiver;
    QByteArray receiverCertificate;
    std::shared_ptr<CryptoContainer> container;
    std::shared_ptr<TestPlatform> platform = std::make_shared<TestPlatform>();
    std::shared_ptr<FakeAccountModel> account = std::make_shared<FakeAccountModel>();
    std::shared_ptr<RecordingFrontendConnection> front = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<StateDispatcher> dispatcher = std::make_shared<StateDispatcher>(nullptr);
    LoopbackMessageService service;
    std::shared_ptr<MessageServiceClient> client;
};

// Built on first use, which is inside a benchmark and so after main has made the application
// object. Both benchmarks share the one service, client and container.
SendingBenchEnvironment& sendingBenchEnvironment()
{
    static SendingBenchEnvironment environment;
    return environment;
}

void BM_ApiSendsTexts(benchmark::State& state)
{
    SendingBenchEnvironment& env = sendingBenchEnvironment();
    // Runs on through the iterations, so no id is sent twice: with 100 texts the first takes 1 to
    // 100, the second 101 to 200. The direct benchmark counts from 1000000 to keep clear of these.
    qint64 nextId = 0;
    for (auto _ : state) {
        // Making the API object with its empty certificate cache is left out of the measured time.
        state.PauseTiming();
        auto cache = std::make_shared<FakeCachedCertificatesStorage>();
        auto api = std::make_unique<MessageSendReceiveHttpApi>(nullptr, nullptr, nullptr, env.platform, env.account,
                                                               env.front, nullptr, cache, env.container, nullptr,
                                                               env.dispatcher, env.client,
                                                               QHash<QByteArray, QByteArray>(), nullptr);
        api->initialize();
        // The answer about the own certificates, here an empty list, and the client's ready signal
        // are raised by hand before any text is queued.
        emit env.front->callbackOwnEncryptionCertsV4Result(1, 0, {}, false);
        emit env.client->callbackReady();
        int complete = 0;
        QObject::connect(api.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete, api.get(),
                         [&complete] { ++complete; });
        // The connection is shared by all iterations, so calls recorded so far are dropped.
        env.front->clearCalls();
        // The certificate answer below must name the text that asked for it. The loop increments
        // before use, so after 100 texts the next one to ask is 101.
        const qint64 firstId = nextId + 1;
        state.ResumeTiming();
        for (int i = 0; i < env.count; ++i)
            api->requestSendTextMessage(env.meta(++nextId), env.destination(), false);
        // Lets events posted by the requests run before the certificate answer arrives.
        QCoreApplication::processEvents();
        emit env.front->callbackEncryptionCertsV4Result(quint64(firstId), 0, {env.receiverCertificate}, 0);
        // Turns the event loop until each queued text has been reported, for at most two minutes.
        if (!benchRunUntil([&] { return complete == env.count; }, 120000))
            state.SkipWithError("not every text was posted");
        state.PauseTiming();
        api->deInitialize();
        // Destroying the object here also ends the connection to the counter, which is declared
        // later and would otherwise go out of scope first.
        api.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * env.count);
}

// Splits each text and posts it, waiting for each answer as the queue does;
// the first carries the header and lends its keys to the others.
void BM_DirectSplitsAndPosts(benchmark::State& state)
{
    SendingBenchEnvironment& env = sendingBenchEnvironment();
    MessageEncryptorTask encryptor(nullptr, env.container);
    encryptor.setStopped(false);
    qint64 nextId = 1000000;
    for (auto _ : state) {
        int answered = 0;
        // Owns the connection for one iteration. The client outlives the loop, so without deleting
        // this object old handlers would go on writing to counters that no longer exist.
        auto* context = new QObject;
        QObject::connect(env.client.get(), &MessageServiceClientInterface::callbackSendMessageResult, context,
                         [&answered] { ++answered; });
        // Empty again in each iteration, so each one pays once for making keys and header, as the
        // API does with its new cache.
        CertificatesInfo keys;
        bool complete = true;
        for (int i = 0; i < env.count && complete; ++i) {
            auto upload = std::make_shared<PendingUpload>();
            upload->meta = env.meta(++nextId);
            upload->destination = env.destination();
            upload->destination.ownCertificates = {env.account->getLoginCertificate()};
            // Each message gets its own block directory, such as direct/1000001, so blocks of
            // different messages cannot mix.
            upload->blocksDirectory = env.dir.filePath("direct/") + QString::number(nextId);
            if (i == 0)
                upload->certificatesInfo.knownCertificates = {env.receiverCertificate};
            else
                upload->certificatesInfo = keys;
            encryptor.splitFileIntoBlocks(upload);
            // Copied after the split, because the split is what fills in the keys that the later
            // texts take over.
            if (i == 0)
                keys = upload->certificatesInfo;
            // A text this short is posted from its first block file alone.
            QFile content(upload->blocksDirectory + "/1");
            content.open(QIODevice::ReadOnly);
            UploadFileInfo info = upload->getFileInfo({});
            info.certsHash = upload->certificatesInfo.knownCertsHash;
            env.client->sendMessage(nextId, info, {}, content.readAll(),
                                    i == 0 ? upload->certificatesInfo.encodedPublicHeader : QByteArray());
            // One post is in flight at a time: with i = 3 this waits for the fourth answer, up to
            // ten seconds, and a timeout ends the loop.
            complete = benchRunUntil([&] { return answered == i + 1; }, 10000);
            QDir(upload->blocksDirectory).removeRecursively();
        }
        delete context;
        if (!complete)
            state.SkipWithError("a post was not answered");
    }
    state.SetItemsProcessed(state.iterations() * env.count);
}

// Wall time is compared because much of the work is waiting for answers, which CPU time would not
// show. The fixed count and the real-time setting become part of the names that main passes to
// printRatio.
BENCHMARK(BM_ApiSendsTexts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DirectSplitsAndPosts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Goal: 1.3 or less.
    reporter.printRatio("BM_ApiSendsTexts/iterations:5/real_time", "BM_DirectSplitsAndPosts/iterations:5/real_time");
    return 0;
}
