// Opening and closing the container 50 times through the container manager
// (by password, with and without a PIN and biometric key, and by PIN) beside
// the crypto container's own open in the same run, and the Argon2id key of
// the password wrapping alone. The manager should cost no more than 1.05x the
// container without a PIN; each wrap or unwrap no more than one key
// derivation of the container's own.
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/containermanager.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/externalstoragemanager.h"
#include "core/storages/settings.h"
#include "support/fakeserviceinfomodel.h"

#include "ratioreporter.h"

#include <argon2.h>
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace CoreApi;

namespace {

// Each benchmark repeats its work this many times per iteration, so a reported time covers 50
// opens and closes, or 50 keys. Ratios between benchmarks hold only while all of them loop by this
// same count.
constexpr int kCycles = 50;
const QString kPassword = QStringLiteral("bench password");

// Chooses both the preparation in runManagerCycles and the manager call in open(); Password and
// PasswordWithPinAndKey make the same call and differ only in what the model holds.
enum class OpenWay { Password, PasswordWithPinAndKey, Pin };

// A profile with a created container and the manager over it.
struct ManagerProfile
{
    // Builds bottom up: settings take the database of the initialized storage, and the manager
    // takes the container, model and settings. The model and dispatcher already exist here through
    // their member initializers.
    ManagerProfile()
    {
        const QString root = dir.path();
        storage = std::make_unique<ExternalStorageManager>(nullptr, root + QStringLiteral("/unencrypted_db_file"));
        storage->initialize();
        settings = std::make_shared<zorvek::settings::Settings>(nullptr, root + QStringLiteral("/settings.json"),
                                                                storage->database());
        settings->initialize();
        model->initialize();
        container = std::make_shared<CryptoContainer>(nullptr, nullptr, path());
        container->initialize();
        manager = std::make_shared<ContainerManager>(nullptr, container, model, nullptr, settings, dispatcher, path());
        manager->initialize();
        // Both delegates are empty, so the outcome is not seen here; without a usable container
        // the first open fails and skips the benchmark.
        manager->createContainer(kPassword, 1048576, ContainerCreationResultDelegate(),
                                 ContainerCreationProgressDelegate());
        // Leaves the container closed, so that the first open has real work to do.
        container->closeDB();
    }
    // Takes things down from the manager to the storage it rests on. Qt wants no QSqlDatabase
    // object left on a connection when it is removed, so the name is copied out first and
    // removeDatabase() comes after settings and storage are gone.
    ~ManagerProfile()
    {
        manager->deInitialize();
        container->deInitialize();
        settings->deInitialize();
        storage->deInitialize();
        manager.reset();
        container.reset();
        settings.reset();
        const QString name = storage->database().connectionName();
        storage.reset();
        QSqlDatabase::removeDatabase(name);
    }

    QString path() const { return dir.path() + QStringLiteral("/container.bin"); }

    // The delegate writes to a local by reference, so the result has to arrive before this
    // returns; if none came, ok stays false and the open counts as failed. The PIN must equal the
    // one runManagerCycles presets.
    bool open(OpenWay way)
    {
        bool ok = false;
        auto delegate =
            OpenContainerResultDelegate::direct([&ok](OpenContainerResult r) { ok = r == OpenContainerResult::Ok; });
        if (way == OpenWay::Pin)
            manager->openContainerByPinCode(QStringLiteral("1234"), delegate);
        else
            manager->openContainer(kPassword, delegate);
        return ok;
    }
    // The manager is shut down before its container closes and initialized again for the next
    // open. Inside the benchmark loop this restart is part of the measured cycle.
    void close()
    {
        manager->deInitialize();
        container->closeDB();
        manager->initialize();
    }

    // Declared first and so destroyed last: the directory is removed only after the objects whose
    // files lie in it.
    QTemporaryDir dir;
    std::unique_ptr<ExternalStorageManager> storage;
    std::shared_ptr<zorvek::settings::Settings> settings;
    std::shared_ptr<StateDispatcher> dispatcher = std::make_shared<StateDispatcher>(nullptr);
    std::shared_ptr<FakeServiceInfoModel> model = std::make_shared<FakeServiceInfoModel>();
    std::shared_ptr<CryptoContainer> container;
    std::shared_ptr<ContainerManager> manager;
};

// The baseline opens the same kind of profile but calls the container directly, leaving out the
// manager's work. Building the profile falls before the loop and is not timed.
void BM_OpenClose_Container(benchmark::State& state)
{
    ManagerProfile profile;
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            profile.container->openContainer(profile.path(), kPassword);
            if (!profile.container->isOpen()) {
                state.SkipWithError("open failed");
                return;
            }
            profile.container->closeDB();
        }
    }
}

// For the ways with a PIN, the presets and one password open and close run before the timed loop,
// so their cost stays out of the figures.
void runManagerCycles(benchmark::State& state, OpenWay way)
{
    ManagerProfile profile;
    if (way != OpenWay::Password) {
        profile.model->presetPin(QStringLiteral("1234"));
        if (way == OpenWay::PasswordWithPinAndKey)
            profile.model->presetBiometricKey(QStringLiteral("biometric key"));
        // The PIN copy the PIN opens with.
        if (!profile.open(OpenWay::Password)) {
            state.SkipWithError("first open failed");
            return;
        }
        profile.close();
    }
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            if (!profile.open(way)) {
                state.SkipWithError("open failed");
                return;
            }
            profile.close();
        }
    }
}

void BM_OpenClose_Manager(benchmark::State& state) { runManagerCycles(state, OpenWay::Password); }
void BM_OpenClose_ManagerWithPinAndKey(benchmark::State& state)
{
    runManagerCycles(state, OpenWay::PasswordWithPinAndKey);
}
void BM_OpenClose_ManagerByPin(benchmark::State& state) { runManagerCycles(state, OpenWay::Pin); }

// One Argon2id key of the wrapping per cycle, at its default costs.
void BM_WrapKey_Argon2id(benchmark::State& state)
{
    const PasswordWrapCosts costs;
    const QByteArray pin("1234");
    unsigned char salt[16] = {};
    unsigned char key[32];
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            // Gives each cycle of an iteration its own salt; i stays below 50 and fits the byte.
            salt[0] = static_cast<unsigned char>(i);
            argon2id_hash_raw(costs.timeCost, costs.memoryCostKiB, costs.parallelism, pin.constData(),
                              static_cast<size_t>(pin.size()), salt, sizeof salt, key, sizeof key);
        }
        benchmark::DoNotOptimize(key);
    }
}

// The fixed iteration count becomes part of the reported name, as "/iterations:3". The lookups in
// main() and printAddedDerivations() spell it out, so changing it here means changing those
// strings too.
BENCHMARK(BM_OpenClose_Container)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenClose_Manager)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenClose_ManagerWithPinAndKey)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenClose_ManagerByPin)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WrapKey_Argon2id)->Unit(benchmark::kMillisecond)->Iterations(3);

// Key derivations a way adds per cycle beyond the container's own open.
void printAddedDerivations(const RatioReporter& reporter, const char* name, int expected)
{
    // A benchmark left out by a filter has no time here; then nothing is printed, and the check on
    // the key time also prevents a division by zero.
    const auto& times = reporter.times();
    const auto measured = times.find(name);
    const auto base = times.find("BM_OpenClose_Container/iterations:3");
    const auto key = times.find("BM_WrapKey_Argon2id/iterations:3");
    if (measured == times.end() || base == times.end() || key == times.end() || key->second <= 0)
        return;
    // All three times cover 50 cycles, so the count cancels out: 1400 ms measured, 1000 ms base
    // and 200 ms for the keys give 2.00 per cycle. The expected number is only printed beside it,
    // not compared.
    std::printf("%s: %.2f key derivations added per cycle (%d wraps or unwraps)\n", name,
                (measured->second - base->second) / key->second, expected);
}

}  // namespace

// The application object exists before any profile uses Qt, and the "c." logging categories are
// silenced so that their output does not weigh on the timings. The ratios come after the run
// because the reporter has its times only then.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_OpenClose_Manager/iterations:3", "BM_OpenClose_Container/iterations:3");
    reporter.printRatio("BM_WrapKey_Argon2id/iterations:3", "BM_OpenClose_Container/iterations:3");
    printAddedDerivations(reporter, "BM_OpenClose_ManagerWithPinAndKey/iterations:3", 2);
    printAddedDerivations(reporter, "BM_OpenClose_ManagerByPin/iterations:3", 2);
    benchmark::Shutdown();
    return 0;
}
