// A cold core - construction, start and the open of its container by
// password, up to the chats controller's first chat list - beside the
// crypto container's own open of the same file in the same run. The
// difference is what the core adds to the container's key derivation; the
// goal is under 0.5 s, with the process's resident memory under 150 MB.
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/blockingqueuedcall.h"
#include "support/testplatform.h"

#include "benchenvironment.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

const QString kBenchCorePassword = QStringLiteral("bench password");

class BenchCore : public Core
{
public:
    explicit BenchCore(std::shared_ptr<CoreApi::PlatformInterface> platform)
        : Core(std::move(platform), nullptr, QString())
    {
    }
    using Core::cryptoContainer;
};

bool benchCoreOpen(Core& core)
{
    std::atomic<int> result{-1};
    core.containerManager()->openContainer(
        kBenchCorePassword,
        OpenContainerResultDelegate::direct([&result](CoreApi::OpenContainerResult r) { result = int(r); }));
    return QTest::qWaitFor([&result] { return result.load() != -1; }, 60000) && result.load() == 0;
}

// The first chat list, asked on the chats controller's own thread as the
// desktop's calls arrive there.
bool benchCoreFirstChatList(Core& core)
{
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core.chatsManager();
    if (!chats)
        return false;
    QList<qint64> ids;
    return invokeBlockingQueued(chats.get(), [&chats, &ids] { ids = chats->getChatsList(); });
}

// A profile whose container exists and is closed.
std::shared_ptr<TestPlatform> benchCoreProfile()
{
    auto platform = std::make_shared<TestPlatform>();
    auto core = std::make_shared<BenchCore>(platform);
    core->start();
    std::atomic<int> created{-1};
    core->containerManager()->createContainer(
        kBenchCorePassword, 1024 * 1024,
        ContainerCreationResultDelegate::direct([&created](CoreApi::ContainerCreationResult r) { created = int(r); }),
        ContainerCreationProgressDelegate());
    if (!QTest::qWaitFor([&created] { return created.load() != -1; }, 60000))
        return nullptr;
    core->stop(CoreApi::OpResultDelegate());
    return platform;
}

long benchCorePeakRssKb = 0;

void BM_ColdCoreStartAndOpen(benchmark::State& state)
{
    const std::shared_ptr<TestPlatform> platform = benchCoreProfile();
    if (!platform) {
        state.SkipWithError("no profile");
        return;
    }
    for (auto _ : state) {
        auto core = std::make_shared<BenchCore>(platform);
        core->start();
        if (!benchCoreOpen(*core) || !benchCoreFirstChatList(*core)) {
            state.SkipWithError("open failed");
            return;
        }
        state.PauseTiming();
        benchCorePeakRssKb = qMax(benchCorePeakRssKb, benchResidentKb());
        core->stop(CoreApi::OpResultDelegate());
        core.reset();
        state.ResumeTiming();
    }
    state.SetLabel("rss " + std::to_string(benchCorePeakRssKb / 1024) + " MB");
}

void BM_ContainerOpenAlone(benchmark::State& state)
{
    const std::shared_ptr<TestPlatform> platform = benchCoreProfile();
    if (!platform) {
        state.SkipWithError("no profile");
        return;
    }
    const QString path = platform->dataRoot() + QStringLiteral("/container.bin");
    for (auto _ : state) {
        auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
        container->initialize();
        container->openContainer(path, kBenchCorePassword);
        if (!container->isOpen()) {
            state.SkipWithError("open failed");
            return;
        }
        state.PauseTiming();
        container->closeDB();
        container->deInitialize();
        container.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ContainerOpenAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdCoreStartAndOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nc.*=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ColdCoreStartAndOpen/iterations:5", "BM_ContainerOpenAlone/iterations:5");
    const auto& times = reporter.times();
    const auto core = times.find("BM_ColdCoreStartAndOpen/iterations:5");
    const auto alone = times.find("BM_ContainerOpenAlone/iterations:5");
    if (core != times.end() && alone != times.end())
        std::printf("core beyond the container's open: %.1f ms (goal < 500 ms); peak RSS %ld MB (goal < 150 MB)\n",
                    core->second - alone->second, benchCorePeakRssKb / 1024);
    benchmark::Shutdown();
    return 0;
}
