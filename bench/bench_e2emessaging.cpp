// One text from A's chats controller to B's on loopback: A's send call until
// B's chats controller announces the decrypted message, median and 99th
// percentile over BENCH_E2E_MESSAGES (1000) texts sent one after the other,
// and the throughput of BENCH_E2E_BURST (10,000) texts sent at once. Beside
// them, in the same run, the same number of posts made straight to a loopback
// message-service peer through the message-service client, one after the
// other (each until its answer) and all at once.

#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/network/http/messageserviceclient.h"
#include "peers/loopbackdeployment.h"
#include "support/e2eclient.h"
#include "support/loopbacktrust.h"

#include "benchenvironment.h"
#include "benchrununtil.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace CoreApi;
using namespace CoreApi::ApiV2;

// A and B signed in against the deployment with A's single chat with B open,
// and the count of texts B's chats controller has announced.
struct E2eMessagingEnvironment
{
    static bool failed(const char* step)
    {
        std::fprintf(stderr, "%s\n", step);
        return false;
    }

    bool setUp()
    {
        messages = benchSizeFromEnvironment("BENCH_E2E_MESSAGES", 1000);
        burst = benchSizeFromEnvironment("BENCH_E2E_BURST", 10000);
        trustLoopbackMessageService();
        if (!deployment.start())
            return failed("the deployment did not start");
        deploymentPointClientAt(deployment);
        for (E2eClient* client : {&alice, &bob}) {
            deployment.addAccount(client->login, client->password);
            std::atomic<int> result{-1};
            if (!client->startCore())
                return failed("a core did not start");
            client->requestSignIn(&result);
            if (!benchRunUntil([&] { return result.load() != -1 && client->online(); }, 30000))
                return failed("a sign-in did not reach the full session");
            const auto contacts = client->core->contactsManager();
            client->onCore([contacts] { contacts->requestPublishMyContactV2(); });
        }
        if (!benchRunUntil([&] { return !deployment.accounts().find(bob.loginHash())->vCard.isEmpty(); }, 10000))
            return failed("B's card was not published");

        const auto contacts = alice.core->contactsManager();
        std::atomic<qint64> found{0};
        auto* context = new QObject;
        QObject::connect(contacts.get(), &ContactsGeneratedInterface::callbackContactSearchResult, context,
                         [&found](qlonglong contactId, SearchContactResult) { found = contactId; },
                         Qt::DirectConnection);
        const QString login = bob.login;
        alice.onCore([contacts, login] { contacts->requestContactSearch(login); });
        const bool searched = benchRunUntil([&] { return found.load() != 0; }, 10000);
        delete context;
        if (!searched || found.load() < 0)
            return failed("A did not find B");
        const qint64 contactId = found.load();
        const auto chats = alice.core->chatsManager();
        std::atomic<qint64> opened{-1};
        alice.onCore([&] {
            contacts->addFoundContact(contactId);
            chats->requestOpenSingleChatV2(contactId, OpenSingleChatResultDelegate::direct(
                                                          [&opened](OpenSingleChatResult r, qint64 id) {
                                                              opened = r == OpenSingleChatOk ? id : 0;
                                                          }));
        });
        if (!benchRunUntil([&] { return opened.load() != -1; }, 10000) || opened.load() <= 0)
            return failed("A's chat with B did not open");
        chat = opened.load();
        // Texts only (B's chat opens with a notice of its own), counted on
        // B's core thread, where the controller announces them.
        const auto bobChats = bob.core->chatsManager();
        QObject::connect(bobChats.get(), &ChatsGeneratedInterface::callbackMessageAdded2, &counter,
                         [this, bobChats](qlonglong, qlonglong messageId) {
                             if (bobChats->getMessageMimeType(messageId).value == "com.zorvek.textmessage") {
                                 ++bobAdded;
                                 benchWakeMainThread();
                             }
                         },
                         Qt::DirectConnection);
        // The first text fetches B's certificates and opens B's chat.
        send(QStringLiteral("warm-up"));
        return benchRunUntil([&] { return bobAdded.load() >= 1; }, 20000) || failed("the first text did not arrive");
    }

    void send(const QString& text)
    {
        const auto chats = alice.core->chatsManager();
        const qint64 to = chat;
        QMetaObject::invokeMethod(chats.get(), [chats, to, text] {
            SendOptions options;
            options.linkPreview = false;
            chats->sendChatMessageV3(to, text, options, ChatSendMessageResultDelegate());
        });
    }

    void tearDown()
    {
        alice.stopCore();
        bob.stopCore();
    }

    int messages = 0;
    int burst = 0;
    LoopbackDeployment deployment;
    E2eClient alice{QStringLiteral("A"), QStringLiteral("alice"), QStringLiteral("alice's password")};
    E2eClient bob{QStringLiteral("B"), QStringLiteral("bob"), QStringLiteral("bob's password")};
    qint64 chat = 0;
    QObject counter;
    std::atomic<int> bobAdded{0};
};

// The message-service client posting straight to a peer of its own.
struct E2eMessagingDirect
{
    E2eMessagingDirect()
    {
        service.start();
        client = std::make_shared<MessageServiceClient>(nullptr, nullptr, QStringLiteral("bench"));
        client->initialize();
        client->setApiEndpointInfo(loopbackMessageServiceEndpoint(service));
        client->setSmapiAccessToken("token");
        QObject::connect(client.get(), &MessageServiceClientInterface::callbackSendMessageResult, &counter,
                         [this] { ++answered; });
    }

    // A post of the size of one of the cores' texts: 32 bytes of header hash
    // and the encrypted header.
    void post(qint64 senderMessageId)
    {
        UploadFileInfo info;
        info.groupId = 0;
        info.senderMessageId = senderMessageId;
        info.headerHash = QByteArray(32, 'h');
        client->sendMessage(senderMessageId, info, {}, QByteArray(224, 'e'), QByteArray());
    }

    LoopbackMessageService service;
    std::shared_ptr<MessageServiceClient> client;
    QObject counter;
    int answered = 0;
};

E2eMessagingEnvironment* e2eMessagingEnvironment = nullptr;

void e2eMessagingPercentiles(benchmark::State& state, std::vector<double> latencies)
{
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}

void BM_E2eTextLatency(benchmark::State& state)
{
    E2eMessagingEnvironment& env = *e2eMessagingEnvironment;
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        for (int i = 0; i < env.messages; ++i) {
            const int before = env.bobAdded.load();
            QElapsedTimer timer;
            timer.start();
            env.send(QStringLiteral("latency ") + QString::number(i));
            if (!benchBlockUntil([&] { return env.bobAdded.load() > before; }, 10000)) {
                state.SkipWithError("a text did not arrive");
                return;
            }
            latencies.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    e2eMessagingPercentiles(state, latencies);
    state.SetItemsProcessed(state.iterations() * env.messages);
}

void BM_DirectPostLatency(benchmark::State& state)
{
    E2eMessagingDirect direct;
    const int count = e2eMessagingEnvironment->messages;
    std::vector<double> latencies;
    qint64 nextId = 1;
    for (auto _ : state) {
        latencies.clear();
        for (int i = 0; i < count; ++i) {
            const int before = direct.answered;
            QElapsedTimer timer;
            timer.start();
            direct.post(nextId++);
            if (!benchBlockUntil([&] { return direct.answered > before; }, 10000)) {
                state.SkipWithError("a post was not answered");
                return;
            }
            latencies.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    e2eMessagingPercentiles(state, latencies);
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_E2eTextBurst(benchmark::State& state)
{
    E2eMessagingEnvironment& env = *e2eMessagingEnvironment;
    for (auto _ : state) {
        const int before = env.bobAdded.load();
        for (int i = 0; i < env.burst; ++i)
            env.send(QStringLiteral("burst ") + QString::number(i));
        if (!benchBlockUntil([&] { return env.bobAdded.load() >= before + env.burst; }, 600000)) {
            state.SkipWithError("the burst did not arrive whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * env.burst);
}

void BM_DirectPostBurst(benchmark::State& state)
{
    E2eMessagingDirect direct;
    const int count = e2eMessagingEnvironment->burst;
    qint64 nextId = 1;
    for (auto _ : state) {
        const int before = direct.answered;
        for (int i = 0; i < count; ++i)
            direct.post(nextId++);
        if (!benchBlockUntil([&] { return direct.answered >= before + count; }, 600000)) {
            state.SkipWithError("the posts were not all answered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_E2eTextLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DirectPostLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_E2eTextBurst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DirectPostBurst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nc.*=false\nloopback.*=false"));
    E2eMessagingEnvironment environment;
    e2eMessagingEnvironment = &environment;
    if (!environment.setUp()) {
        std::fprintf(stderr, "A and B did not reach a chat through the loopback deployment\n");
        environment.tearDown();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_E2eTextLatency/iterations:1/real_time", "BM_DirectPostLatency/iterations:1/real_time");
    reporter.printRatio("BM_E2eTextBurst/iterations:1/real_time", "BM_DirectPostBurst/iterations:1/real_time");
    benchmark::Shutdown();
    environment.tearDown();
    return 0;
}
