// The real client (its main with the test hook) on a profile of many chats
// against the loopback deployment: from the click on a chat's row to its
// newest message on the screen, 60 opens going round the four one-to-one
// chats on top of the list, on 10,000 chats (10,000 contacts, 1,000,000
// messages) beside the same on 300 chats (300 contacts, 30,000 messages), in
// the same run (BENCH_OPENS: another number of opens).
// Goal: a chat opens within 100 ms whatever the number of chats. Then a
// keystroke of the chats panel's search on the large profile: results within
// 50 ms, the GUI thread never held over 16 ms.
// Needs an X display (xvfb-run -a build-rel/bench/bench_manychats). Sizes of
// the large profile from BENCH_CHATS, BENCH_CONTACTS, BENCH_MESSAGES.
// The search: BENCH_SEARCH_RUNS clients in turn on the one profile (1);
// BENCH_SEARCH_BEFORE_RUN, a command run before each with the run's number
// appended (another build of the program put in place, for interleaved
// runs); BENCH_SEARCH_ATTACH, a command started with the client's process id
// before the keys (a profiler). BENCH_OPEN_HOOK, a command run with "before"
// or "after" and the client's process id around the opens, waited for (a
// profiler started and stopped, an instruction count switched on and off).
#include "benchenvironment.h"
#include "ratioreporter.h"

#ifdef ZORVEK_SHELL_PROGRAM
#include "benchmanychats.h"
#endif

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

#ifdef ZORVEK_SHELL_PROGRAM

constexpr int kChatsRoundedThrough = 4;

struct OpenFigures
{
    QVector<double> ms;
    double firstMs = 0;
    double fillSeconds = 0;
};
std::map<std::string, OpenFigures> gOpens;

BenchManyChats& largeProfile()
{
    static BenchManyChats profile;
    return profile;
}

BenchManyChats& smallProfile()
{
    static BenchManyChats profile(BenchManyChatsSizes{300, 300, 30000});
    return profile;
}

bool inMainView(ShellClient& client, const BenchManyChats& profile)
{
    // Every chat listed (the list's first row, Bob's chat and the filled
    // ones): the start is over.
    if (!client.reachesMainView()
        || !client.waitProp(QStringLiteral("chatList"), QStringLiteral("count"),
                            QString::number(profile.sizes().chats + 2), 120000)
        || !client.waitVisible(QStringLiteral("chatRow:") + profile.chatName(profile.recentChat(0)), 30000))
        return false;
    // Room for the rows the opens click.
    client.resize(1280, 1000);
    client.set(QStringLiteral("autoDownloadImages"), QStringLiteral("false"));
    client.set(QStringLiteral("autoDownloadFiles"), QStringLiteral("false"));
    return true;
}

void openChats(benchmark::State& state, BenchManyChats& profile, const char* label)
{
    if (!profile.error.isEmpty()) {
        state.SkipWithError(qPrintable(profile.error));
        return;
    }
    OpenFigures& figures = gOpens[label];
    figures.fillSeconds = profile.fillSeconds();
    const int opens = benchSizeFromEnvironment("BENCH_OPENS", 60);
    for (auto _ : state) {
        ShellClient client(profile.deployment, profile.aliceHome.path());
        if (!inMainView(client, profile)) {
            state.SkipWithError("no main view");
            break;
        }
        // One-to-one chats only: the deployment knows none of the filled
        // groups and refuses their history (see bench/README.md). The first
        // open after the start is counted apart.
        QVector<int> opened;
        for (int r = 0; opened.size() < kChatsRoundedThrough && profile.recentChat(r) != 0; ++r) {
            if (profile.isOneToOne(profile.recentChat(r)))
                opened << profile.recentChat(r);
        }
        const QByteArray hook = qgetenv("BENCH_OPEN_HOOK");
        const auto runHook = [&](const char* when) {
            const QByteArray line =
                hook + ' ' + when + ' ' + QByteArray::number(client.process().processId());
            return hook.isEmpty() || std::system(line.constData()) == 0;
        };
        if (!runHook("before")) {
            state.SkipWithError("BENCH_OPEN_HOOK failed");
            break;
        }
        for (int i = -1; i < opens; ++i) {
            const int chat = opened.at((i + 1) % opened.size());
            const QString row = QStringLiteral("chatRow:") + profile.chatName(chat);
            const QString newest = QStringLiteral("message:") + profile.newestText(chat);
            if (!client.waitVisible(row, 30000)) {
                state.SkipWithError("the chat's row is not shown");
                return;
            }
            QElapsedTimer timer;
            timer.start();
            client.click(row);
            if (!client.waitProp(newest, QStringLiteral("inView"), QStringLiteral("true"), 60000)) {
                std::fprintf(stderr, "%s: shown %s; the workspace's chat %s, focus %s\n", qPrintable(row),
                             qPrintable(client.items(QStringLiteral("message:"))),
                             qPrintable(client.prop(QStringLiteral("workspace"), QStringLiteral("chatId"))),
                             qPrintable(client.command(QStringLiteral("focus"), QStringLiteral("focus "))));
                state.SkipWithError("the newest message not shown");
                return;
            }
            if (i < 0)
                figures.firstMs = timer.nsecsElapsed() / 1e6;
            else
                figures.ms << timer.nsecsElapsed() / 1e6;
        }
        if (!runHook("after")) {
            state.SkipWithError("BENCH_OPEN_HOOK failed");
            break;
        }
        std::vector<double> sorted(figures.ms.begin(), figures.ms.end());
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted.empty() ? 0 : sorted[sorted.size() / 2] / 1000.0);
    }
}

void BM_OpenChat_300Chats(benchmark::State& state)
{
    openChats(state, smallProfile(), "300 chats");
}
BENCHMARK(BM_OpenChat_300Chats)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenChat_ManyChats(benchmark::State& state)
{
    openChats(state, largeProfile(), "many chats");
}
BENCHMARK(BM_OpenChat_ManyChats)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One keystroke in the chats panel's search: the ms from the key to the next
// frame on the screen (the results' rows are the lists' counts then), the
// ms until the counts last changed, settled when they stay for 1.5 s (the
// core's own chat search follows 1,250 ms after the first key of a burst),
// and the GUI thread's longest turn meanwhile.
struct SearchStep
{
    QString term;
    double frameMs = -1;
    QString frameCounts;
    double resultsMs = 0;
    double longestTurnMs = 0;
    int longTurns = 0;
    QString counts;
};
// By run.
std::map<int, QVector<SearchStep>> gSearchRuns;

QString searchCounts(ShellClient& client)
{
    // A list with no rows is hidden.
    const auto count = [&](const char* list) {
        const QString rows = client.prop(QLatin1String(list), QStringLiteral("count"));
        return rows == QLatin1String("<none>") ? QStringLiteral("-1") : rows;
    };
    return count("chatList") + QLatin1Char('/') + count("contactResults");
}

// Types one letter ("" takes the last one back) and waits for the results.
SearchStep searchKeystroke(ShellClient& client, const QString& letter, const QString& term)
{
    SearchStep step;
    step.term = term;
    QString counts = searchCounts(client);
    client.command(QStringLiteral("turns start"), QStringLiteral("turns started"));
    QElapsedTimer timer;
    timer.start();
    const QStringList frame =
        client.command(QStringLiteral("typeframe ") + (letter.isEmpty() ? QStringLiteral("-") : letter),
                       QStringLiteral("typeframe "))
            .split(QLatin1Char(' '));
    if (frame.size() == 4) {
        step.frameMs = frame.at(1).toDouble();
        step.frameCounts = frame.at(2) + QLatin1Char('/') + frame.at(3);
    }
    double lastChange = 0;
    while (timer.elapsed() - lastChange < 1500 && timer.elapsed() < 60000) {
        // Spaced: asked back to back, the counts would keep the client's
        // event loop from ever waiting, and its turns would be the polls'.
        QTest::qWait(25);
        const QString now = searchCounts(client);
        if (now != counts) {
            counts = now;
            lastChange = timer.nsecsElapsed() / 1e6;
        }
    }
    const QStringList turns =
        client.command(QStringLiteral("turns stop"), QStringLiteral("turns ")).split(QLatin1Char(' '));
    step.resultsMs = lastChange;
    step.counts = counts;
    if (turns.size() == 3) {
        step.longTurns = turns.at(1).toInt();
        step.longestTurnMs = turns.at(2).toDouble();
    }
    return step;
}

// The search typed letter by letter and taken back, twice: the first search
// loads the recipients.
void BM_SearchKeystroke_ManyChats(benchmark::State& state)
{
    BenchManyChats& profile = largeProfile();
    if (!profile.error.isEmpty()) {
        state.SkipWithError(qPrintable(profile.error));
        return;
    }
    // Each letter typed, or "" for one taken back, from an empty field to an
    // empty field.
    const char* const letters[] = {"1", "2", "3", "4", "", "", "", "", "9", "8", "7", "", "", ""};
    int run = 0;
    for (auto _ : state) {
        const QByteArray beforeRun = qgetenv("BENCH_SEARCH_BEFORE_RUN");
        if (!beforeRun.isEmpty() && std::system((beforeRun + ' ' + QByteArray::number(run)).constData()) != 0) {
            state.SkipWithError("BENCH_SEARCH_BEFORE_RUN failed");
            break;
        }
        ShellClient client(profile.deployment, profile.aliceHome.path());
        if (!inMainView(client, profile) || !client.click(QStringLiteral("chatSearch"))) {
            state.SkipWithError("no search field");
            break;
        }
        // A profiler attached to the client for the keys, given its process id.
        const QByteArray attach = qgetenv("BENCH_SEARCH_ATTACH");
        if (!attach.isEmpty()) {
            QProcess::startDetached(QString::fromLocal8Bit(attach),
                                    {QString::number(client.process().processId())});
            QTest::qWait(2000);
        }
        QVector<SearchStep>& steps = gSearchRuns[run++];
        for (int round = 0; round < 2; ++round) {
            QString term;
            for (const char* letter : letters) {
                if (*letter)
                    term += QLatin1String(letter);
                else
                    term.chop(1);
                steps << searchKeystroke(client, QLatin1String(letter),
                                                (term.isEmpty() ? QStringLiteral("(empty)") : term)
                                                    + (round == 0 ? QStringLiteral(" first") : QString()));
            }
        }
        double longest = 0;
        for (const SearchStep& step : qAsConst(steps))
            longest = std::max(longest, step.resultsMs);
        state.SetIterationTime(longest / 1000.0);
    }
}
BENCHMARK(BM_SearchKeystroke_ManyChats)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchSizeFromEnvironment("BENCH_SEARCH_RUNS", 1));

#endif

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef ZORVEK_SHELL_PROGRAM
    for (const auto& [label, figures] : gOpens) {
        std::vector<double> sorted(figures.ms.begin(), figures.ms.end());
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty())
            continue;
        std::printf("open a chat to its newest message, %s (profile filled in %.1f s): min %.1f, median %.1f, max %.1f "
                    "ms over %d opens (goal: within 100 ms); the first open after the start %.1f ms\n",
                    label.c_str(), figures.fillSeconds, sorted.front(), sorted[sorted.size() / 2], sorted.back(),
                    int(sorted.size()), figures.firstMs);
        QStringList each;
        for (const double ms : figures.ms)
            each << QString::number(ms, 'f', 0);
        std::printf("  each open in turn: %s\n", qPrintable(each.join(QLatin1Char(' '))));
    }
    for (const auto& [run, steps] : gSearchRuns) {
        std::printf("search keystrokes in the chats panel, run %d (goal: results within 50 ms, no GUI turn over "
                    "16 ms):\n", run);
        for (const SearchStep& step : steps)
            std::printf("  %-14s next frame %6.1f ms (rows of chats/contacts %s), last change %7.1f ms (%s), longest "
                        "GUI turn %6.1f ms, %d turns over 16 ms\n",
                        qPrintable(step.term), step.frameMs, qPrintable(step.frameCounts), step.resultsMs,
                        qPrintable(step.counts), step.longestTurnMs, step.longTurns);
    }
#endif
    return 0;
}
