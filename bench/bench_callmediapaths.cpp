// Jitter of a call's media paths: 50 audio packets a second for 10 s from
// the caller to the callee, over the UDP relay and over forced TCP through
// the loopback call server, beside a bare UDP socket pair through a plain
// forwarding socket in the same event loop. Jitter as RFC 3550 estimates it
// (J += (|D| - J) / 16 over the transit differences D), and the 99th
// percentile of |D|; the goal is an added p99 under 2 ms.

#include "client-core/core/network/calls/callcontextrig.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace CallContextRig;

namespace {

constexpr int kPackets = 500;       // 10 s at 50 packets/s
// Serves both as the sending interval and as the longest time a packet is waited for.
constexpr qint64 kIntervalUs = 20000;

qint64 nowUs()
{
    // The steady clock is not moved by changes of the system time. Sender and receiver share this
    // process, so a transit is a plain difference of two readings with no clock offset in it.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Times are in microseconds. Both stay 0 when fewer than two packets arrive, as there is then no
// transit difference.
struct JitterResult
{
    double rfc3550Us = 0;
    double p99Us = 0;
    int lost = 0;
};

// Filled by report() under the path's name and read by main() after all benchmarks have run; a
// second run of the same path replaces its entry.
std::map<std::string, JitterResult>& results()
{
    static std::map<std::string, JitterResult> all;
    return all;
}

// Sends one packet every 20 ms and stamps its arrival, with the events of
// this thread (sockets, server, both contexts) running in between.
JitterResult measure(const std::function<void(int)>& send, const std::function<int()>& received)
{
    std::vector<double> differences;
    double jitter = 0;
    // A negative value means that no packet has arrived yet, so the first arrival only sets the
    // starting point and adds no difference.
    double lastTransit = -1;
    int lost = 0;
    const qint64 start = nowUs();
    for (int i = 0; i < kPackets; ++i) {
        // Due times are counted from the common start and not from the previous send, so one late
        // packet does not shift those after it: packet 100 is due 2 s after the start.
        while (nowUs() < start + i * kIntervalUs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Read before sending, so that a packet delivered within send() itself is noticed too.
        const int before = received();
        const qint64 sent = nowUs();
        send(i);
        qint64 arrived = 0;
        while (nowUs() - sent < kIntervalUs) {
            // Called without a time limit, it returns once the pending events are handled, so the
            // counter is checked again right away and the arrival is stamped close to its
            // handling.
            QCoreApplication::processEvents();
            if (received() > before) {
                arrived = nowUs();
                break;
            }
        }
        if (!arrived) {
            // A lost packet leaves lastTransit alone; the next difference is taken against the
            // last packet that did arrive.
            ++lost;
            continue;
        }
        const double transit = double(arrived - sent);
        if (lastTransit >= 0) {
            // Transits of 300, 340 and 310 us give differences of 40 and 30; the jitter goes from
            // 0 to 40 / 16 = 2.5 and then to 2.5 + 27.5 / 16, about 4.2 us.
            const double d = std::fabs(transit - lastTransit);
            differences.push_back(d);
            jitter += (d - jitter) / 16.0;
        }
        lastTransit = transit;
    }
    JitterResult result;
    result.rfc3550Us = jitter;
    result.lost = lost;
    if (!differences.empty()) {
        std::sort(differences.begin(), differences.end());
        // Nearest-rank percentile: with no loss there are 499 differences, ceil(494.01) - 1 = 494,
        // so the 495th smallest is taken. The min() keeps the index within the list.
        result.p99Us = differences[size_t(std::min<double>(differences.size() - 1, std::ceil(0.99 * differences.size()) - 1))];
    }
    return result;
}

void report(benchmark::State& state, const std::string& name, const JitterResult& r)
{
    state.counters["jitter_us"] = r.rfc3550Us;
    state.counters["p99_us"] = r.p99Us;
    state.counters["lost"] = r.lost;
    results()[name] = r;
}

// A packet counts as arrived when the callee's jitter buffer counts it, not when a socket receives
// it. Encryption happens inside the send function, after the time stamp, and so is part of the
// transit.
JitterResult measureCall(Rig& rig)
{
    Party& from = rig.caller;
    Party& to = rig.callee;
    auto processor = from.context->audioInputProcessor();
    auto player = to.context->directPlayer();
    const QByteArray frame(60, 'f');
    return measure(
        [&](int n) { from.context->sendAudioPacket(processor->packetCipher().encrypt(frame, quint32(n)), n); },
        [&] { return player->jitterBuffer().receivedCount(); });
}

void BM_RelayUdpPath(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig(false);
        // The server is configured before startCall(), so the set-up of the call already runs
        // under this setting.
        rig.server.setForwardHosts(false);
        rig.startCall();
        // Establishment alone is not enough to start: the wait also lasts until the caller's audio
        // is no longer blocked.
        if (!rig.wait([&] { return rig.bothEstablished() && !rig.caller.context->isAudioBlocked(); })) {
            state.SkipWithError("not established");
            return;
        }
        report(state, "relay UDP", measureCall(rig));
    }
}

void BM_ForcedTcpPath(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig(false);
        rig.server.setDropUdp(true);
        rig.server.setForwardHosts(false);
        rig.startCall();
        // Up to 200 rounds, each advancing the rig's clock by 100 and then running events, so that
        // whatever the clock triggers can be handled before the next step. The loop ends early
        // once both sides are established.
        for (int i = 0; i < 200 && !rig.bothEstablished(); ++i) {
            rig.clock.advance(100);
            runEventsFor(5);
        }
        // An established call does not by itself prove the path, so the server must also report
        // the callee as tunnelled. On failure nothing is recorded, and main() prints no line for
        // this path.
        if (!rig.bothEstablished() || !rig.server.tunnelled(rig.callee.side.loginKey)) {
            state.SkipWithError("not established over forced TCP");
            return;
        }
        report(state, "forced TCP", measureCall(rig));
    }
}

void BM_BareUdpReference(benchmark::State& state)
{
    for (auto _ : state) {
        QUdpSocket a;
        QUdpSocket forwarder;
        QUdpSocket b;
        const QHostAddress loopback(QHostAddress::LocalHost);
        // Port 0 lets the system pick a free port, which localPort() gives back; the sockets must
        // therefore be bound before the addresses are used.
        a.bind(loopback, 0);
        forwarder.bind(loopback, 0);
        b.bind(loopback, 0);
        int count = 0;
        QObject::connect(&forwarder, &QUdpSocket::readyRead, [&] {
            // Reads until nothing is pending, because readyRead is not emitted for each datagram
            // and one signal may stand for several. The handler runs inside the processEvents()
            // calls of measure().
            while (forwarder.hasPendingDatagrams()) {
                QByteArray d(int(forwarder.pendingDatagramSize()), '\0');
                forwarder.readDatagram(d.data(), d.size());
                forwarder.writeDatagram(d, loopback, b.localPort());
            }
        });
        QObject::connect(&b, &QUdpSocket::readyRead, [&] {
            while (b.hasPendingDatagrams()) {
                // A read of size 0 discards the datagram; only the count is needed.
                b.readDatagram(nullptr, 0);
                ++count;
            }
        });
        const QByteArray datagram(62, 'f');
        report(state, "bare UDP",
               measure([&](int) { a.writeDatagram(datagram, loopback, forwarder.localPort()); },
                       [&] { return count; }));
    }
}

}  // namespace

// One iteration is enough, since measure() sends 500 packets over about 10 s by itself.
BENCHMARK(BM_BareUdpReference)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayUdpPath)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForcedTcpPath)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerCallMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto& all = results();
    const auto bare = all.find("bare UDP");
    for (const char* path : {"relay UDP", "forced TCP"}) {
        const auto found = all.find(path);
        // A path is compared only when it and the bare reference both have results.
        if (found == all.end() || bare == all.end())
            continue;
        // The added p99 is a difference of two percentiles: 900 us on the path and 150 us bare
        // give 750 us. It can be negative if the reference was the noisier one.
        std::printf("%s: jitter %.0f us (bare %.0f us), p99 %.0f us, added p99 %.0f us (goal < 2000 us), lost %d\n",
                    path, found->second.rfc3550Us, bare->second.rfc3550Us, found->second.p99Us,
                    found->second.p99Us - bare->second.p99Us, found->second.lost);
    }
    return 0;
}
