// Set-up time of a one-to-one call on loopback: from the caller's
// startNewVoiceCall until both contexts are Established, the callee
// accepting at once and the front server's answers given at once; median of
// 50 calls. Reference in the same run: one TCP connect plus the handshake's
// crypto done inline (two ephemeral keys, two signatures, two verifications,
// two chain checks). Goal: the reference + 20 ms at most.

#include "client-core/core/api/calls/callapirig.h"
#include "core/network/calls/directconnectionencryptionestablisher.h"
#include "core/utils/certificateutils.h"
#include "support/inlinesignalside.h"
#include "support/manualcallclock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace CallApiRig;

namespace {

// Used for the calls and for the reference handshakes alike, so both medians rest on equally many
// samples.
constexpr int kCalls = 50;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy. With an even count it takes the upper of the two middle values: for 50
// samples index 25, the 26th smallest. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Carries the result from BM_CallSetUp to the summary in main(); it is 0 until that benchmark has
// completed all its calls.
double& setupMedian()
{
    static double value = 0;
    return value;
}
double& referenceMedian()
{
    static double value = 0;
    return value;
}

// Plays both users and the front server's answers for one call, each step waiting for the effect
// of the one before. Returns the elapsed milliseconds, or -1 as soon as a wait fails. A new rig
// per call keeps state from being carried over, and building it is not timed.
double oneCall()
{
    ApiRig rig;
    const double start = nowMs();
    rig.startCall(rig.alice, rig.bob);
    // The answer below can be given only once the start command has gone out, and it needs the
    // caller's context.
    if (!waitUntil([&] { return rig.alice.commands().contains("sendStartCall"); }))
        return -1;
    const CallContextPtr caller = rig.alice.context(0);
    // Calls that drive a context go through onContextThread() and are not made directly from the
    // benchmark's thread.
    ApiRig::onContextThread(caller, [caller] { caller->begin(); });
    // Plays the front server's answer to the start command, built with the opaque data of this
    // very context.
    emit rig.alice.frontend->callbackStartCall(rig.definitions(rig.alice, caller->opaqueData()));
    rig.ring(rig.bob, rig.alice);
    if (!waitUntil([&] { return rig.bob.count() == 1; }))
        return -1;
    const CallContextPtr callee = rig.bob.context(0);
    // Both steps are in one function, so accept() follows begin() directly, with no round trip
    // through this thread between them.
    ApiRig::onContextThread(callee, [callee] {
        callee->begin();
        callee->accept();
    });
    if (!waitUntil([&] { return rig.bob.commands().contains("sendAcceptCall"); }))
        return -1;
    // The answer to the accept is given only after the command for it has been seen.
    emit rig.bob.frontend->callbackAcceptCall(rig.definitions(rig.bob, callee->opaqueData()));
    // The end point is the later of the two sides; one Established context does not stop the time.
    if (!waitUntil([&] {
            return caller->callState() == CoreApi::CallState::Established
                   && callee->callState() == CoreApi::CallState::Established;
        }))
        return -1;
    return nowMs() - start;
}

void BM_CallSetUp(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < kCalls; ++i) {
            const double t = oneCall();
            if (t < 0) {
                // One failed call ends the benchmark, so a -1 never enters the median.
                state.SkipWithError("a call did not reach Established");
                return;
            }
            times.push_back(t);
        }
        setupMedian() = median(times);
        state.counters["median_ms"] = setupMedian();
    }
}

// One side of the inline handshake.
struct InlineSide
{
    // The establisher is built from signal.transport, so signal must stay declared before it:
    // members are initialized in declaration order. The callbacks capture this, so an InlineSide
    // must stay where it was constructed.
    explicit InlineSide(ManualCallClock& clock)
        : signal(clock)
        , establisher(std::make_shared<DirectConnectionEncryptionEstablisher>(signal.transport, clock.source()))
    {
        signal.onPayload = [this](const QByteArray& payload) { establisher->processMessage(payload); };
        QObject::connect(establisher.get(), &DirectConnectionEncryptionEstablisher::callbackConnectionEstablised,
                         [this] { done = true; });
    }

    InlineSignalSide signal;
    std::shared_ptr<DirectConnectionEncryptionEstablisher> establisher;
    bool done = false;
};

// Called once per side with the accounts swapped: each gets its own key and certificate and the
// other's certificate and login hash. Call id, curve and certificate chain are the same for both.
EncryptionEstablisherParams inlineParams(const CallPki::Account& own, const CallPki::Account& peer, bool initiator)
{
    EncryptionEstablisherParams p;
    p.callId = 42;
    p.initiator = initiator;
    p.peerCertificate = peer.certificatePem;
    p.privateKey = own.keyPem;
    p.ownCertificate = own.certificatePem;
    p.curveParameters = CertificateUtils::ecParametersPem();
    p.intermediateCertificate = CallPki::pki().intermediateDer;
    p.caCertificate = CallPki::pki().caPem;
    p.peerLoginHash = peer.loginHash;
    return p;
}

void BM_ConnectAndHandshakeReference(benchmark::State& state)
{
    // The accounts are made once, ahead of the loop, so obtaining their keys and certificates is
    // not part of the handshake time.
    const CallPki::Account alice = CallPki::pki().account("alice@example.org", 40);
    const CallPki::Account bob = CallPki::pki().account("bob@example.org", 41);
    QTcpServer server;
    server.listen(QHostAddress(QHostAddress::LocalHost));
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < kCalls; ++i) {
            const double start = nowMs();
            QTcpSocket socket;
            socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
            // Succeeds although this thread runs no accept meanwhile, because the system completes
            // connections to a listening socket by itself.
            socket.waitForConnected(5000);
            ManualCallClock clock;
            InlineSide a(clock);
            InlineSide b(clock);
            // Exactly one side is the initiator, here b. Both are started before pump() carries
            // their messages back and forth.
            b.establisher->start(inlineParams(bob, alice, true));
            a.establisher->start(inlineParams(alice, bob, false));
            InlineSignalPair::pump(clock, a.signal, b.signal);
            // The sample is taken before the clean-up and the check below, so neither is timed.
            times.push_back(nowMs() - start);
            // Deletes the connections the server has accepted so far; as children of the server
            // they would otherwise last until the benchmark ends.
            while (QTcpSocket* accepted = server.nextPendingConnection())
                delete accepted;
            if (!(a.done && b.done)) {
                state.SkipWithError("the inline handshake did not finish");
                return;
            }
        }
        referenceMedian() = median(times);
        state.counters["median_ms"] = referenceMedian();
    }
}

}  // namespace

// One iteration already holds 50 samples. The figure to read is the median_ms counter, as the
// framework's own time covers the whole batch.
BENCHMARK(BM_ConnectAndHandshakeReference)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallSetUp)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerCallMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Medians of 31.5 ms for the calls and 14.0 ms for the reference would be shown as 17.5 ms
    // added.
    std::printf("call set-up: median %.1f ms; reference (connect + inline handshake): median %.1f ms; "
                "added %.1f ms (goal <= 20 ms)\n",
                setupMedian(), referenceMedian(), setupMedian() - referenceMedian());
    return 0;
}
