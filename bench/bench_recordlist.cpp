// Position look-ups of the contact list view model over 50k contacts in about
// 30 sections, beside a plain vector-backed list with a hash index measured in
// the same run.
#include "core/datamodels/contactsrecordviewmodel.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <memory>
#include <random>
#include <vector>

namespace {

// Times two look-ups, position to id and id to position, on the view model and on a std::vector
// paired with a QHash. Both sides come from one shared Fixture: the plain side copies the model's
// own id order, and the same random probes drive all four benchmarks. main runs them first and
// then prints each model time over its plain counterpart.
constexpr int kContacts = 50000;
constexpr int kLetters = 30;

struct Fixture
{
    Fixture()
    {
        QMultiMap<QChar, qint64> byLetter;
        // i % 30 deals the contacts out over 30 consecutive code points from 0x410, so the first
        // 20 letters get 1667 contacts and the other 10 get 1666.
        for (int i = 0; i < kContacts; ++i)
            byLetter.insert(QChar(static_cast<char16_t>(0x410 + i % kLetters)), 1000000 + i);
        model = std::make_unique<ContactsRecordViewModel>(byLetter);
        const QList<qint64> ids = model->recordIds();
        for (int i = 0; i < ids.size(); ++i) {
            plain.push_back(ids.at(i));
            plainIndex.insert(ids.at(i), i);
        }
        std::mt19937 random(42);
        // Both bounds are inclusive, so a probe lies in 0 to 49999; the id look-ups below index
        // plain with it unchecked.
        std::uniform_int_distribution<int> pick(0, kContacts - 1);
        for (int i = 0; i < 1024; ++i)
            probes.push_back(pick(random));
    }

    std::unique_ptr<ContactsRecordViewModel> model;
    std::vector<qint64> plain;
    QHash<qint64, int> plainIndex;
    std::vector<int> probes;
};

Fixture& fixture()
{
    // Built on the first call, which comes before the timed loop, so filling the containers is not
    // measured.
    static Fixture instance;
    return instance;
}

void BM_ModelRecordIdAt(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        // The mask stands for i % 1024 and fits only a power of two: with 1024 probes, i = 1024
        // reads probe 0 again.
        benchmark::DoNotOptimize(f.model->recordIdAt(f.probes[i++ & 1023]));
    }
}
BENCHMARK(BM_ModelRecordIdAt);

void BM_PlainRecordIdAt(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const int position = f.probes[i++ & 1023];
        utility::optional<qint64> id;
        if (position >= 0 && position < static_cast<int>(f.plain.size()))
            id = f.plain[static_cast<size_t>(position)];
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_PlainRecordIdAt);

void BM_ModelIndexPathOfRecord(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.model->indexPathOfRecord(f.plain[static_cast<size_t>(f.probes[i++ & 1023])]));
    }
}
BENCHMARK(BM_ModelIndexPathOfRecord);

void BM_PlainIndexOfRecord(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.plainIndex.value(f.plain[static_cast<size_t>(f.probes[i++ & 1023])], -1));
    }
}
BENCHMARK(BM_PlainIndexOfRecord);


}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ModelRecordIdAt", "BM_PlainRecordIdAt");
    reporter.printRatio("BM_ModelIndexPathOfRecord", "BM_PlainIndexOfRecord");
    benchmark::Shutdown();
    return 0;
}
