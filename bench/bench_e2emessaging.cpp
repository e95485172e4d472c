// One text from A's chats controller to B's on loopback: A's send call until
// B's chats controller announces the decrypted message, median and 99th
// percentile over BENCH_E2E_MESSAGES (1000) texts sent one after the other,
// and the throughput of BENCH_E2E_BURST (10,000) texts sent at once. Beside
// them, in the same run, the same number of posts made straight to a loopback
// message-service peer through the message-service client, one after the
// other (each until its answer) and all at once.
//
// With BENCH_E2E_RECEIVER_PROCESS=1 B's core runs in a child process of this
// program (as two users' clients do) and tells each announced text through a
// pipe; otherwise both cores share this process, and with it the container
// driver's process-wide statement lock.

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
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace CoreApi;
using namespace CoreApi::ApiV2;

// A and B signed in against the deployment with A's single chat with B open,
// and the count of texts B's chats controller has announced.
struct E2eMessagingEnvironment
{
    // Prints the step that went wrong and returns false, so that a caller can report and leave in
    // one return statement.
    static bool failed(const char* step)
    {
        std::fprintf(stderr, "%s\n", step);
        return false;
    }

    // Each step rests on the one before: servers, accounts, sign-ins, B's published card, A's
    // search for B, the open chat and a first delivered text. It returns false at the first step
    // that fails, and main then still calls tearDown.
    bool setUp()
    {
        messages = benchSizeFromEnvironment("BENCH_E2E_MESSAGES", 1000);
        burst = benchSizeFromEnvironment("BENCH_E2E_BURST", 10000);
        trustLoopbackMessageService();
        if (!deployment.start())
            return failed("the deployment did not start");
        deploymentPointClientAt(deployment);
        for (E2eClient* client : {&alice, &bob})
            deployment.addAccount(client->login, client->password);
        // B's process comes after the servers are up and its account exists, because it signs in
        // at once. When this returns true, B is signed in there and its card is published.
        if (qEnvironmentVariableIntValue("BENCH_E2E_RECEIVER_PROCESS") == 1 && !startReceiverProcess())
            return failed("B's process did not start");
        for (E2eClient* client : {&alice, &bob}) {
            // With B in a child process the local bob never starts a core; only its login,
            // password and login hash are used here.
            if (receiver && client == &bob)
                continue;
            std::atomic<int> result{-1};
            if (!client->startCore())
                return failed("a core did not start");
            client->requestSignIn(&result);
            // The sign-in's answer alone is not enough: the client must also be online before it
            // can publish its card.
            if (!benchRunUntil([&] { return result.load() != -1 && client->online(); }, 30000))
                return failed("a sign-in did not reach the full session");
            const auto contacts = client->core->contactsManager();
            client->onCore([contacts] { contacts->requestPublishMyContactV2(); });
        }
        // A finds B by login, so the search has to wait until B's card has reached the deployment.
        if (!benchRunUntil([&] { return !deployment.accounts().find(bob.loginHash())->vCard.isEmpty(); }, 10000))
            return failed("B's card was not published");

        const auto contacts = alice.core->contactsManager();
        std::atomic<qint64> found{0};
        // The connection's lambda refers to the local found, so it must not outlive this function.
        // Deleting the context object cuts the connection as soon as the search is over, whether
        // or not it succeeded.
        auto* context = new QObject;
        QObject::connect(contacts.get(), &ContactsGeneratedInterface::callbackContactSearchResult, context,
                         [&found](qlonglong contactId, SearchContactResult) { found = contactId; },
                         Qt::DirectConnection);
        const QString login = bob.login;
        alice.onCore([contacts, login] { contacts->requestContactSearch(login); });
        // Here 0 means that no answer has come yet, while a negative id is an answer without a
        // usable contact. That is why the wait ends on any value but 0 and the sign is checked
        // afterwards.
        const bool searched = benchRunUntil([&] { return found.load() != 0; }, 10000);
        delete context;
        if (!searched || found.load() < 0)
            return failed("A did not find B");
        const qint64 contactId = found.load();
        const auto chats = alice.core->chatsManager();
        // This is -1 while the request is pending, 0 when it was refused and the chat's id when it
        // opened. A refusal thus ends the wait at once and is caught by the check for a positive
        // id.
        std::atomic<qint64> opened{-1};
        // Both calls go to the core in one piece, so the found contact is added before the chat
        // with it is asked for.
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
        // Only for B in this process; a child's texts are counted from its pipe. The count changes
        // on B's core thread, so the main thread has to be woken to look at it again.
        if (!receiver)
            countTexts(bob, [this] {
                ++bobAdded;
                benchWakeMainThread();
            });
        // The first text fetches B's certificates and opens B's chat.
        send(QStringLiteral("warm-up"));
        // The warm-up text stays in bobAdded, which is why the benchmarks compare against a count
        // taken beforehand and never against zero.
        return benchRunUntil([&] { return bobAdded.load() >= 1; }, 20000) || failed("the first text did not arrive");
    }

    // Hands the text to the chats controller's thread and returns without waiting. The lambda
    // holds its own copies of the pointer and the text, since it runs after this call has ended.
    // The empty delegate drops the send's result: success is judged by B's announcement alone.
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

    // Texts only (B's chat opens with a notice of its own), counted on B's
    // core thread, where the controller announces them.
    void countTexts(E2eClient& client, std::function<void()> counted)
    {
        const auto chats = client.core->chatsManager();
        // The counter object is the connection's context, so the connection ends with it. The
        // lambda also holds the controller's pointer, and counter is declared after both clients
        // so that it is destroyed, and lets go of that pointer, before they are.
        QObject::connect(chats.get(), &ChatsGeneratedInterface::callbackMessageAdded2, &counter,
                         [chats, counted](qlonglong, qlonglong messageId) {
                             // The signal carries only ids, so the type is looked up from the
                             // controller. This runs directly on the thread that emits the signal,
                             // as part of the announcement.
                             if (chats->getMessageMimeType(messageId).value == "com.zorvek.textmessage")
                                 counted();
                         },
                         Qt::DirectConnection);
    }

    // B in a child process: it learns the authorities through files and the
    // servers through the environment, says "r" once signed in with its card
    // published and "t" for every text it announces, and stops when its
    // standard input closes.
    bool startReceiverProcess()
    {
        if (!receiverDir.isValid())
            return false;
        const auto writeFile = [this](const char* name, const QByteArray& bytes) {
            QFile file(receiverDir.filePath(QLatin1String(name)));
            // A short write counts as a failure too, so the child is never started with half a
            // certificate.
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        if (!writeFile("service-ca.pem", LoopbackMessageService::trustedAuthority().certificatePem())
            || !writeFile("deployment-ca.pem", deployment.caPem()))
            return false;
        receiver = std::make_unique<QProcess>();
        // The child gets a copy of this process's environment as it is now. The clients must
        // therefore have been pointed at the deployment before this point, or the child would not
        // learn the servers.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BENCH_E2E_RECEIVER_DIR"), receiverDir.path());
        receiver->setProcessEnvironment(environment);
        // Standard output carries the one-letter protocol, so it stays a pipe of its own, while
        // the child's error messages go straight to this program's standard error.
        receiver->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(receiver.get(), &QProcess::readyReadStandardOutput, &counter, [this] {
            // One signal may bring several letters together: "rtt" marks the child as ready and
            // adds two texts.
            for (const char c : receiver->readAllStandardOutput()) {
                if (c == 't')
                    ++bobAdded;
                else if (c == 'r')
                    receiverReady = true;
            }
        });
        receiver->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--receiver")});
        // The wait also ends when the child exits, so a failed sign-in there shows at once and not
        // after the full minute. receiverReady then tells the two endings apart.
        return receiver->waitForStarted()
               && benchBlockUntil([this] { return receiverReady || receiver->state() == QProcess::NotRunning; }, 60000)
               && receiverReady;
    }

    // Also runs after a setUp that failed halfway. Closing the write channel is the child's signal
    // to stop its core and exit; it is killed only if it has not finished within 30 seconds.
    void tearDown()
    {
        alice.stopCore();
        bob.stopCore();
        if (receiver) {
            receiver->closeWriteChannel();
            if (!receiver->waitForFinished(30000))
                receiver->kill();
        }
    }

    int messages = 0;
    int burst = 0;
    LoopbackDeployment deployment;
    E2eClient alice{QStringLiteral("A"), QStringLiteral("alice"), QStringLiteral("alice's password")};
    E2eClient bob{QStringLiteral("B"), QStringLiteral("bob"), QStringLiteral("bob's password")};
    // The chat's id in A's own core, set once the chat has opened; send() depends on it.
    qint64 chat = 0;
    QObject counter;
    // Atomic because B's core thread raises it when both cores share this process. With a child
    // process, the main thread raises it while reading the pipe.
    std::atomic<int> bobAdded{0};
    QTemporaryDir receiverDir;
    // Null while B runs in this process; setUp and tearDown use that to tell the two modes apart.
    std::unique_ptr<QProcess> receiver;
    bool receiverReady = false;
};

// The child's side: B signed in against the parent's deployment.
int runReceiver()
{
    const QString dir = qEnvironmentVariable("BENCH_E2E_RECEIVER_DIR");
    const auto readFile = [&dir](const char* name) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray serviceCa = readFile("service-ca.pem");
    setPinnedCaCertificateForTesting(serviceCa);
    trustInQtDefaults(serviceCa);
    setPinnedCaCertificateForTesting(readFile("deployment-ca.pem"));
    // Written straight to the descriptor, a byte at a time, so that no output buffer holds a
    // letter back and adds to the latency the parent measures.
    const auto tell = [](char c) {
        const ssize_t written = ::write(STDOUT_FILENO, &c, 1);
        (void)written;
    };

    // Used for its bob, its counter and countTexts only. setUp is not called, so no second
    // deployment is started here.
    E2eMessagingEnvironment environment;
    E2eClient& bob = environment.bob;
    std::atomic<int> result{-1};
    if (!bob.startCore()) {
        E2eMessagingEnvironment::failed("B's core did not start");
        return 1;
    }
    bob.requestSignIn(&result);
    if (!benchRunUntil([&] { return result.load() != -1 && bob.online(); }, 30000)) {
        E2eMessagingEnvironment::failed("B's sign-in did not reach the full session");
        return 1;
    }
    const auto contacts = bob.core->contactsManager();
    std::atomic<bool> published{false};
    // Connected before the request is made, so that a quick answer cannot slip past.
    QObject::connect(contacts.get(), &ContactsGeneratedInterface::callbackPublishContactResult, &environment.counter,
                     [&published](PublishContactResult) { published = true; }, Qt::DirectConnection);
    bob.onCore([contacts] { contacts->requestPublishMyContactV2(); });
    if (!benchRunUntil([&] { return published.load(); }, 10000)) {
        E2eMessagingEnvironment::failed("B's card was not published");
        return 1;
    }
    // Counting is in place before "r" is told: the parent may send as soon as it reads that
    // letter, and a text announced earlier would never be reported.
    environment.countTexts(bob, [tell] { tell('t'); });
    tell('r');

    // The blocking read has a thread of its own because the main thread must keep its event loop
    // running. What arrives is ignored; only the end of input counts, and the quit is queued over
    // to the main thread.
    std::thread input([] {
        char buffer[64];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    // A std::thread that is still joinable when destroyed ends the program. The wait is short, as
    // posting the quit was the thread's last act.
    input.join();
    bob.stopCore();
    return 0;
}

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
        // The counter lives on the main thread, so the answers are counted there. That lets
        // answered be a plain int, but it moves only while the main thread handles its events.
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

// Benchmark functions receive nothing but their state, so main leaves the environment here before
// it runs them.
E2eMessagingEnvironment* e2eMessagingEnvironment = nullptr;

// Takes a copy, since sorting reorders the values. With 1000 latencies the median is the one at
// index 500 and the 99th percentile the one at index 990; with a single latency both are that
// value.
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
        // Only the last iteration's latencies reach the percentiles; the benchmark is registered
        // with one iteration, in which all the texts are sent.
        latencies.clear();
        for (int i = 0; i < env.messages; ++i) {
            // The count is read before the send. Read afterwards, it might already include this
            // text, and the wait would then be for one that never comes.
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

// Builds its own peer and client, outside the timing, so nothing left over from the cores' traffic
// reaches it. Only the number of posts is taken from the shared environment.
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
        // The target is relative to the count at the start. After the warm-up and 1000 latency
        // texts, before is 1001, so a burst of 10,000 is complete at 11,001.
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
        // All the posts are handed over before the wait begins, so the time runs from the first
        // post to the last answer, as it does for the cores' burst.
        for (int i = 0; i < count; ++i)
            direct.post(nextId++);
        if (!benchBlockUntil([&] { return direct.answered >= before + count; }, 600000)) {
            state.SkipWithError("the posts were not all answered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The work is done on other threads, and perhaps in another process, so the main thread's CPU time
// would say little; real time is measured instead. Both settings show up in the reported name,
// which main repeats for the ratios.
BENCHMARK(BM_E2eTextLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DirectPostLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_E2eTextBurst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DirectPostBurst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nc.*=false\nloopback.*=false"));
    // The child's mode branches off before an environment or the benchmark library is set up, but
    // after the application object, whose event loop it needs.
    if (argc > 1 && QByteArray(argv[1]) == "--receiver")
        return runReceiver();
    E2eMessagingEnvironment environment;
    e2eMessagingEnvironment = &environment;
    if (!environment.setUp()) {
        std::fprintf(stderr, "A and B did not reach a chat through the loopback deployment\n");
        // Needed here as well: the cores or the child process may already be running when a later
        // step fails.
        environment.tearDown();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_E2eTextLatency/iterations:1/real_time", "BM_DirectPostLatency/iterations:1/real_time");
    reporter.printRatio("BM_E2eTextBurst/iterations:1/real_time", "BM_DirectPostBurst/iterations:1/real_time");
    benchmark::Shutdown();
    // The cores and the child stop while the deployment they talk to still exists; it goes only
    // when environment is destroyed at the end of main.
    environment.tearDown();
    return 0;
}
