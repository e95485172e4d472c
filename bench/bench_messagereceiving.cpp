// Receiving secret messages through the message API against the loopback
// message service, beside the same header fetches through the message-service
// client and the same decryptions by the decryptor task run directly in the
// same run (goal: at most 1.3x each):
// - 1000 notifications handed over at once, until the last is announced;
// - one history page of 50 secret messages, from request to answer (also
//   under 1 s).
// Every run starts with an empty cache of chat keys, so every header is
// fetched.

#include "ratioreporter.h"
#include "benchenvironment.h"
#include "benchrununtil.h"

#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/getchatmessagesrequestparams.h"
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/http/messageserviceclient.h"
#include "core/utils/certificateutils.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/loopbacktrust.h"
#include "support/recordingfrontendconnection.h"
#include "support/testcertificates.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace CoreApi;
using namespace CoreApi::ApiV2;

// Base of all message times. Notification i is created at this value plus i, stored history
// message i at this value plus 500000 plus i, so the two ranges stay apart for up to 500000
// messages.
constexpr qint64 kReceivingBenchSentMs = 1700000000000;
// History has a chat of its own, while the notifications use chat 9.
constexpr qint64 kReceivingBenchHistoryChat = 20;
// The environment needs at least this many messages: the history benchmarks expect a full page and
// read the prepared messages up to index 49.
constexpr int kReceivingBenchPageSize = 50;

// One prepared message in the parts the benchmarks hand out separately. The loopback service
// serves the public header, the encrypted header travels as the message's data, and the hash is
// what the header is asked for by.
struct ReceivingBenchMessage
{
    QByteArray publicHeader;
    QByteArray encryptedHeader;
    QByteArray headerHash;
};

// Encrypts all messages once and holds what the benchmarks share: the service, the client and the
// receiver's keys. The API and the direct path thus work on identical data, and only the code
// around the fetches and decryptions differs.
struct ReceivingBenchEnvironment
{
    ReceivingBenchEnvironment()
    {
        count = benchSizeFromEnvironment("BENCH_MESSAGES", 1000);
        container = std::make_shared<CryptoContainer>(nullptr, nullptr, dir.filePath("container.bin"));
        container->createContainer(dir.filePath("container.bin"), QStringLiteral("bench"), 4 * 1048576);
        receiverKey = TestCertificates::makeEcKey();
        TestCertificates::CertificateFields fields;
        // The certificate carries the name in hex, 7265636569766572, while the uploads below name
        // the same receiver as plain "receiver". The two have to stay in step.
        fields.commonName = QByteArray("receiver").toHex();
        fields.subjectSerialNumber = "6";
        receiverCertificate = TestCertificates::makeCertificate(receiverKey.get(), fields);
        // The same private key is stored twice: in keys for the decryptor that is run directly,
        // and in the account as a login key pair for the API.
        keys.insert(CertificateUtils::subjectKeyId(receiverCertificate.get()),
                    TestCertificates::privateKeyPem(receiverKey.get()));
        _KeyPair pair;
        pair.privateKey = TestCertificates::privateKeyPem(receiverKey.get());
        pair.subjectKeyId = CertificateUtils::subjectKeyId(receiverCertificate.get());
        account->setLoginKeyPairs({pair});

        trustLoopbackMessageService();
        // The service is started before its endpoint is read for the client further down.
        service.start();
        MessageEncryptorTask encryptor(nullptr, container);
        encryptor.setStopped(false);
        for (int i = 0; i < count; ++i) {
            auto upload = std::make_shared<PendingUpload>();
            upload->blocksDirectory = dir.filePath("up/") + QString::number(i);
            upload->meta.mimeType = "com.zorvek.textmessage";
            upload->meta.text = "message " + QByteArray::number(i);
            upload->meta.chatId = 9;
            upload->destination.receivers = {"receiver"};
            // The receiver's certificate comes with the upload, and it belongs to the key pair
            // registered above, so the receiving side can decrypt the result.
            upload->certificatesInfo.knownCertificates = {TestCertificates::toPem(receiverCertificate.get())};
            encryptor.splitFileIntoBlocks(upload);
            ReceivingBenchMessage message;
            // The encryptor leaves its output as files named by block number, "0" for the public
            // header and "1" for the encrypted one. The direct path rebuilds the same layout
            // before it decrypts.
            message.publicHeader = readFile(upload->blocksDirectory + "/0");
            message.encryptedHeader = readFile(upload->blocksDirectory + "/1");
            // Filled in by splitFileIntoBlocks, so it can be read only after that call.
            message.headerHash = upload->destination.headerHash;
            service.storeHeader(9, message.headerHash, message.publicHeader);
            // The first 50 messages also become the history page. Their headers are stored a
            // second time under the history chat, because the service files a header by chat and
            // hash.
            if (i < kReceivingBenchPageSize) {
                service.storeHeader(kReceivingBenchHistoryChat, message.headerHash, message.publicHeader);
                LoopbackMessageService::StoredMessage stored;
                stored.chatId = kReceivingBenchHistoryChat;
                stored.messageId = 100000 + i;
                stored.senderMessageId = i;
                stored.encryptedData = message.encryptedHeader;
                // BM_DirectHistoryPage passes the same offset of 500000 as its start time; the two
                // should change together.
                stored.created = kReceivingBenchSentMs + 500000 + i;
                service.storeMessage(stored);
            }
            messages.append(message);
        }
        client = std::make_shared<MessageServiceClient>(nullptr, nullptr, QStringLiteral("bench"));
        client->initialize();
        client->setApiEndpointInfo(loopbackMessageServiceEndpoint(service));
        client->setSmapiAccessToken("token");
        front->initialize();
        dispatcher->setOnlineState(true);
    }

    // An initialised API over the real client with its own cache of chat keys.
    std::unique_ptr<MessageSendReceiveHttpApi> makeApi(const std::shared_ptr<FakeCachedCertificatesStorage>& cache)
    {
        auto api = std::make_unique<MessageSendReceiveHttpApi>(nullptr, nullptr, nullptr, platform, account, front,
                                                               nullptr, cache, container, nullptr, dispatcher, client,
                                                               QHash<QByteArray, QByteArray>(), nullptr);
        // Done before the API is returned, so callers only have to connect to its signals and send
        // work.
        api->initialize();
        return api;
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened gives an empty array, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // First member, so it is deleted last, after the container whose file it holds.
    QTemporaryDir dir;
    int count = 0;
    std::shared_ptr<CryptoContainer> container;
    TestCertificates::KeyPtr receiverKey;
    TestCertificates::CertPtr receiverCertificate;
    OwnEcKeys keys;
    // These are created by their initialisers before the constructor body runs, which is why the
    // body can use account, front and dispatcher straight away.
    std::shared_ptr<TestPlatform> platform = std::make_shared<TestPlatform>();
    std::shared_ptr<FakeAccountModel> account = std::make_shared<FakeAccountModel>();
    std::shared_ptr<RecordingFrontendConnection> front = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<StateDispatcher> dispatcher = std::make_shared<StateDispatcher>(nullptr);
    LoopbackMessageService service;
    // Shared by all benchmarks and alive between them, so whoever connects to its signals has to
    // see that the connection ends with the run.
    std::shared_ptr<MessageServiceClient> client;
    QList<ReceivingBenchMessage> messages;
};

ReceivingBenchEnvironment& receivingBenchEnvironment()
{
    // Created at the first call, ahead of any timed loop and after main has made the application
    // object. Encrypting the messages is therefore not part of a measurement.
    static ReceivingBenchEnvironment environment;
    return environment;
}

void BM_ApiReceivesNotifications(benchmark::State& state)
{
    ReceivingBenchEnvironment& env = receivingBenchEnvironment();
    // Counts on across iterations, so no server id comes twice: with 1000 messages the second
    // iteration starts at 1001.
    qint64 serverMessageId = 0;
    for (auto _ : state) {
        // The new cache and the new API are made off the clock. Reusing the cache would let later
        // iterations find chat keys from the first.
        state.PauseTiming();
        auto cache = std::make_shared<FakeCachedCertificatesStorage>();
        std::unique_ptr<MessageSendReceiveHttpApi> api = env.makeApi(cache);
        int announced = 0;
        // The API itself is the context object, so the connection, and with it the reference to
        // announced, ends when the API is destroyed.
        QObject::connect(api.get(), &MessageSendReceiverApiInterface::callbackMessageReceivedNotify, api.get(),
                         [&announced] { ++announced; });
        state.ResumeTiming();
        for (int i = 0; i < env.count; ++i) {
            GetChatMessagesRawResult::MessageData message;
            message.messageId = ++serverMessageId;
            message.senderLoginHash = "sender";
            message.serializedMessageData = env.messages.at(i).encryptedHeader;
            message.created = QDateTime::fromMSecsSinceEpoch(kReceivingBenchSentMs + i, Qt::UTC);
            message.secretChat = true;
            // The whole burst is emitted before this function runs the event loop, so the API has
            // to cope with a full backlog rather than one message at a time.
            emit env.front->callbackChatMessageNotification(9, message);
        }
        if (!benchRunUntil([&] { return announced == env.count; }, 120000))
            state.SkipWithError("not every message was announced");
        // The API must be gone before the next iteration: front is shared, and one still connected
        // would take the next burst as well. Timing is resumed afterwards to balance the pause.
        state.PauseTiming();
        api->deInitialize();
        api.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * env.count);
}

// Fetches the header of each message and decrypts it, one after the other as
// the queue does, each with its file "1" written before its header is asked
// for. False when one does not arrive.
bool receivingBenchDirect(ReceivingBenchEnvironment& env, qint64 chatId, int count, qint64 firstMs)
{
    const QString downloads = env.dir.filePath("direct");
    auto cache = std::make_shared<FakeCachedCertificatesStorage>();
    auto decryptor = std::make_unique<MessageDecryptorTask>(nullptr, env.container, QString(), downloads,
                                                            QStringLiteral("/.chats/"), cache);
    // Keys are given before the first header can arrive, as decryption starts from inside the
    // header callback.
    decryptor->setOwnECKeys(env.keys);
    decryptor->setStopped(false);
    // Doubles as the index of the message an answer belongs to. This holds only because a single
    // request is open at a time; with several at once, answers could arrive in another order and
    // be paired with the wrong hash.
    int headers = 0;
    int decrypted = 0;
    // The key given to downloadHeader comes back here and names the message's directory. The
    // header is saved there as "0" and closed before the decryptor is started, so that the file is
    // complete on disk.
    QObject::connect(env.client.get(), &MessageServiceClientInterface::callbackHeaderDownloadResult, decryptor.get(),
                     [&](qulonglong key, MessageServiceRequestResult, QByteArray data) {
                         QFile header(downloads + "/" + QString::number(key) + "/0");
                         if (header.open(QIODevice::WriteOnly))
                             header.write(data);
                         header.close();
                         auto download = std::make_shared<FileForDeviceExInternal2>();
                         download->messageId = qint64(key);
                         download->chatId = chatId;
                         download->headerHash = env.messages.at(headers).headerHash;
                         ++headers;
                         decryptor->onProcessAllMessage(download);
                     });
    QObject::connect(decryptor.get(), &MessageDecryptorTask::callbackProcessAllMessageResult, decryptor.get(),
                     [&decrypted] { ++decrypted; });
    bool complete = true;
    for (int i = 0; i < count && complete; ++i) {
        // Gives each message its own directory and id, 1000 apart: for i = 2 and a start of
        // 1700000000000 it is 1700000000002000.
        const qint64 key = (firstMs + i) * 1000;
        const QString directory = downloads + "/" + QString::number(key);
        QDir().mkpath(directory);
        QFile body(directory + "/1");
        if (body.open(QIODevice::WriteOnly))
            body.write(env.messages.at(i).encryptedHeader);
        // Closing flushes the file. It has to be complete before the request goes out, because the
        // header's arrival sets off the decryption that needs both files.
        body.close();
        env.client->downloadHeader(chatId, quint64(key), env.messages.at(i).headerHash);
        // Waits for this message before the next is sent, which keeps the fetches strictly one by
        // one. A timeout makes complete false and ends the loop.
        complete = benchRunUntil([&] { return decrypted == i + 1; }, 10000);
    }
    // Destroying the decryptor drops both connections. Their lambdas refer to locals of this
    // function while the client lives on, so this has to happen before the return; it also comes
    // before the files are removed.
    decryptor.reset();
    QDir(downloads).removeRecursively();
    return complete;
}

void BM_DirectHeaderFetchesAndDecryptions(benchmark::State& state)
{
    ReceivingBenchEnvironment& env = receivingBenchEnvironment();
    for (auto _ : state) {
        if (!receivingBenchDirect(env, 9, env.count, kReceivingBenchSentMs))
            state.SkipWithError("a header was not fetched");
    }
    state.SetItemsProcessed(state.iterations() * env.count);
}

void BM_ApiHistoryPage(benchmark::State& state)
{
    ReceivingBenchEnvironment& env = receivingBenchEnvironment();
    // Gives every request in the loop a different id, starting at 1.
    qint64 tag = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_shared<FakeCachedCertificatesStorage>();
        std::unique_ptr<MessageSendReceiveHttpApi> api = env.makeApi(cache);
        // -1 stands for no answer yet, which keeps an empty page, 0, distinct from a missing one.
        int messages = -1;
        QObject::connect(api.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult, api.get(),
                         [&messages](qulonglong, MessageSendReceiverApiInterface::ChatMessagesApiResult,
                                     const QList<std::shared_ptr<DownloadedMessage>>& page) { messages = page.size(); });
        auto page = std::make_shared<GetChatMessagesRequestParams>();
        page->requestId = ++tag;
        page->chatIdOnServer = kReceivingBenchHistoryChat;
        page->fromServerMessageId = 0;
        page->serverOffset = 0;
        page->serverCount = kReceivingBenchPageSize;
        state.ResumeTiming();
        api->requestGetChatMessages(page);
        // Any answer ends the wait, and only then is its size checked: a page of 49 fails at once
        // instead of running into the timeout.
        if (!benchRunUntil([&] { return messages >= 0; }, 20000) || messages != kReceivingBenchPageSize)
            state.SkipWithError("the page did not come back whole");
        state.PauseTiming();
        api->deInitialize();
        api.reset();
        state.ResumeTiming();
    }
}

void BM_DirectHistoryPage(benchmark::State& state)
{
    ReceivingBenchEnvironment& env = receivingBenchEnvironment();
    for (auto _ : state) {
        bool answered = false;
        // Exists only to bound the connection. The client outlives the iteration, and deleting
        // this object disconnects the lambda before answered goes out of scope.
        auto* context = new QObject;
        QObject::connect(env.client.get(), &MessageServiceClientInterface::callbackGetChatMessagesResult, context,
                         [&answered] { answered = true; });
        ChatMessagesQuery query;
        query.opaque = 1;
        query.chatId = kReceivingBenchHistoryChat;
        query.count = kReceivingBenchPageSize;
        env.client->getChatMessages(query);
        // The headers are fetched only once the page has been answered. They are taken from the
        // prepared messages, whose first 50 are the ones stored as history, so the page's own
        // content is not needed.
        const bool ok = benchRunUntil([&] { return answered; }, 20000)
                        && receivingBenchDirect(env, kReceivingBenchHistoryChat, kReceivingBenchPageSize,
                                                kReceivingBenchSentMs + 500000);
        delete context;
        if (!ok)
            state.SkipWithError("the page was not fetched");
    }
}

// Wall time is used because much of a run is spent waiting for the service, which CPU time would
// leave out. The fixed iteration counts also end up in the benchmark names.
BENCHMARK(BM_ApiReceivesNotifications)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DirectHeaderFetchesAndDecryptions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ApiHistoryPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_DirectHistoryPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Goal: 1.3 or less.
    reporter.printRatio("BM_ApiReceivesNotifications/iterations:3/real_time",
                        "BM_DirectHeaderFetchesAndDecryptions/iterations:3/real_time");
    // Names are matched as text, so "/iterations:10/real_time" has to follow the registrations
    // above; changing a count or dropping UseRealTime there changes the name to look up.
    reporter.printRatio("BM_ApiHistoryPage/iterations:10/real_time", "BM_DirectHistoryPage/iterations:10/real_time");
    return 0;
}
