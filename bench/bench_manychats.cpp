// The real client (its main with the test hook) on a profile of many chats
// against the loopback deployment: from the click on a chat's row to its
// newest message on the screen, 60 opens going round the six chats on top of
// the list, on 10,000 chats (10,000 contacts, 1,000,000 messages) beside the
// same on 300 chats (300 contacts, 30,000 messages), in the same run.
// Goal: a chat opens within 100 ms whatever the number of chats.
// Needs an X display (xvfb-run -a build-rel/bench/bench_manychats). Sizes of
// the large profile from BENCH_CHATS, BENCH_CONTACTS, BENCH_MESSAGES.
#include "benchenvironment.h"
#include "ratioreporter.h"

#ifdef ZORVEK_SHELL_PROGRAM
#include "benchmanychats.h"
#endif

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

#ifdef ZORVEK_SHELL_PROGRAM

constexpr int kOpens = 60;
constexpr int kChatsRoundedThrough = 6;

struct OpenFigures
{
    QVector<double> ms;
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
    if (!client.reachesMainView()
        || !client.waitVisible(QStringLiteral("chatRow:") + profile.chatName(profile.recentChat(0)), 120000))
        return false;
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
    for (auto _ : state) {
        ShellClient client(profile.deployment, profile.aliceHome.path());
        if (!inMainView(client, profile)) {
            state.SkipWithError("no main view");
            break;
        }
        for (int i = 0; i < kOpens; ++i) {
            const int chat = profile.recentChat(i % kChatsRoundedThrough);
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
                std::fprintf(stderr, "%s: shown %s\n", qPrintable(row), qPrintable(client.items(QStringLiteral("message:"))));
                state.SkipWithError("the newest message not shown");
                return;
            }
            figures.ms << timer.nsecsElapsed() / 1e6;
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
                    "ms over %d opens (goal: within 100 ms)\n",
                    label.c_str(), figures.fillSeconds, sorted.front(), sorted[sorted.size() / 2], sorted.back(),
                    int(sorted.size()));
    }
#endif
    return 0;
}
