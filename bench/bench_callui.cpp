// From bob pressing accept in his call window to the first audio frame
// alice's client plays aloud (a tone at his microphone), two real clients on
// loopback; median of 20 calls. Reference in the same run: from the same
// press to alice's window showing the call connected, the call API's own
// connection time as it reaches her.

#include "client-desktop/shell/shellprocess.h"
#include "peers/frontpeercontactbytes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Calls made one after another between the same two signed-in clients; starting the clients is
// therefore not repeated per sample.
constexpr int kUiCalls = 20;
const char kUiPassword[] = "secret";

// For 20 samples this picks index 10, the 11th smallest, which is the upper of the two middle
// values. An empty list gives 0.
double uiMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Holds the median in milliseconds for the summary in main(); it stays 0 unless all calls of the
// benchmark succeed.
double& firstFrameMedian()
{
    static double value = 0;
    return value;
}
double& connectedMedian()
{
    static double value = 0;
    return value;
}

// The number at the end of the hook's answer line.
qint64 answer(ShellProcess& process, const QString& command, const QString& prefix)
{
    // The text after the prefix is read as a number: "firstsound 1234" gives 1234. Where no number
    // follows, the result is 0, which the callers treat as "not yet" or ignore.
    process.send(command);
    return process.waitFor(prefix, 10000).mid(prefix.size()).toLongLong();
}

bool windowShown(ShellProcess& process, bool shown)
{
    const QString want = QStringLiteral("windowinfo callWindow visible=") + (shown ? QLatin1Char('1') : QLatin1Char('0'));
    // The question is sent anew in each round, because one answer tells only the state at that
    // moment. Comparing just the start of the line leaves room for further fields after the
    // visible flag.
    return QTest::qWaitFor(
        [&] {
            process.send(QStringLiteral("windowinfo callWindow"));
            return process.waitFor(QStringLiteral("windowinfo callWindow "), 10000).startsWith(want);
        },
        30000);
}

void BM_AcceptToFirstFramePlayed(benchmark::State& state)
{
    // Declared first and so destroyed last, after both clients that are connected to it.
    LoopbackDeployment deployment;
    for (const auto& person : {std::make_pair("alice", "Alice"), std::make_pair("bob", "Bob")}) {
        auto& account = deployment.addAccount(QLatin1String(person.first), QLatin1String(kUiPassword));
        account.vCard = FrontPeerContactBytes::vCard(QLatin1String(person.second), QString(), QByteArray(),
                                                     {{1, QLatin1String(person.first)}});
    }
    // Each account is entered in the other's contacts before the deployment starts; alice later
    // reaches bob through his contact row. The lookups rely on both accounts having been added
    // above.
    deployment.accounts().find(LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")))->contacts.append(
        LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")));
    deployment.accounts().find(LoopbackAccountDirectory::loginHashOf(QStringLiteral("bob")))->contacts.append(
        LoopbackAccountDirectory::loginHashOf(QStringLiteral("alice")));
    if (!deployment.start()) {
        state.SkipWithError("the deployment did not start");
        return;
    }
    // A separate home for each client keeps their data apart. Both are declared before the
    // processes, so the directories are removed only after the process objects are gone.
    QTemporaryDir aliceHome;
    QTemporaryDir bobHome;
    ShellProcess bob(deployment, bobHome.path());
    ShellProcess alice(deployment, aliceHome.path());
    if (!bob.signIn(QStringLiteral("bob"), QLatin1String(kUiPassword))
        || !alice.signIn(QStringLiteral("alice"), QLatin1String(kUiPassword))) {
        state.SkipWithError("a client did not sign in");
        return;
    }
    // The tone is on before the first call, so there is something to hear from the moment a call
    // carries audio.
    bob.send(QStringLiteral("tone on"));
    // Each step needs the view opened by the one before, and && stops at the first that fails. The
    // click on bob's row is retried for up to 30 s, as the row may not be there at once. The chat
    // then stays open for all calls.
    const bool chatOpen = alice.click(QStringLiteral("sideContacts"))
                          && QTest::qWaitFor([&] { return alice.click(QStringLiteral("contactRow:Bob")); }, 30000)
                          && alice.propBecomes(QStringLiteral("contactDetailsDialog"), QStringLiteral("opened"), QStringLiteral("true"))
                          && alice.click(QStringLiteral("contactOpenChat"))
                          && alice.propBecomes(QStringLiteral("workspaceTitle"), QStringLiteral("text"), QStringLiteral("Bob"));
    if (!chatOpen) {
        state.SkipWithError("alice did not open the chat with bob");
        return;
    }
    for (auto _ : state) {
        std::vector<double> firstFrame;
        std::vector<double> connected;
        for (int i = 0; i < kUiCalls; ++i) {
            // Waits for the accept button as well as the window, since the click below must hit a
            // visible button.
            if (!alice.click(QStringLiteral("headerCall")) || !windowShown(bob, true)
                || !bob.propBecomes(QStringLiteral("callAccept"), QStringLiteral("visible"), QStringLiteral("true"))) {
                state.SkipWithError("the call did not ring");
                return;
            }
            // Done before the accept, so that the first sound reported belongs to this call and
            // not to an earlier one. Only the confirmation matters; the number returned is unused.
            answer(alice, QStringLiteral("armsound"), QStringLiteral("armed"));
            bob.click(QStringLiteral("callAccept"));
            // The moment of the press is asked from bob's client afterwards, so the time the
            // test's own commands take to travel is not counted.
            const qint64 pressed = answer(bob, QStringLiteral("lastclick"), QStringLiteral("lastclick "));
            qint64 played = 0;
            // Asks again until a positive time comes back, for at most 15 s. How often it asks
            // does not affect the sample, which is the time the client itself reports.
            if (!QTest::qWaitFor(
                    [&] { return (played = answer(alice, QStringLiteral("firstsound"), QStringLiteral("firstsound "))) > 0; },
                    15000))
                played = 0;
            const qint64 shown = alice.prop(QStringLiteral("callWindow"), QStringLiteral("connectedAt")).toDouble();
            // A value of 0 means that the event has no time yet, and subtracting from it would
            // give a meaningless sample.
            if (played <= 0 || shown <= 0) {
                state.SkipWithError("no sound or no connected call at alice's");
                return;
            }
            // The stamps come from two processes, so the difference holds only while both clients
            // take them from the same clock.
            firstFrame.push_back(double(played - pressed));
            connected.push_back(double(shown - pressed));
            bob.click(QStringLiteral("callHangup"));
            // Both windows must be gone before the next round; otherwise its check for bob's
            // window could be met by the one of this call.
            if (!windowShown(alice, false) || !windowShown(bob, false)) {
                state.SkipWithError("a call window stayed");
                return;
            }
        }
        firstFrameMedian() = uiMedian(firstFrame);
        connectedMedian() = uiMedian(connected);
        state.counters["first_frame_ms"] = firstFrameMedian();
        state.counters["connected_ms"] = connectedMedian();
    }
}

}  // namespace

// A single iteration makes all 20 calls; the results are in the two counters, not in the
// framework's time.
BENCHMARK(BM_AcceptToFirstFramePlayed)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A first-frame median of 240 ms beside 200 ms for the connection gives a ratio of 1.20. With
    // no reference the ratio is printed as 0.00, which avoids a division by zero.
    std::printf("accept to the first frame played on the other side: median %.0f ms; reference (accept to the "
                "call connected there): median %.0f ms; ratio %.2f\n",
                firstFrameMedian(), connectedMedian(),
                connectedMedian() > 0 ? firstFrameMedian() / connectedMedian() : 0.0);
    return 0;
}
