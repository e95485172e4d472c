// The contact list models with 10,000 contacts: the full load (one stable
// sort) beside std::stable_sort of the same items; 1,000 renames moved to
// their new rows beside a std::find and a plain list move per rename; 9,000
// contacts loading with the name they were listed with (what a first search
// brings: each load looks its row up), beside one QHash look-up each; and one
// keystroke of the filtered list (every row shown before, so all are matched
// by name) beside a plain QString::contains loop over the names, in the same
// run. Goal: one keystroke within 16 ms.

#include "ratioreporter.h"

#include "models/contactlistmodel.h"
#include "models/contactlistmodelroles.h"
#include "models/filteredcontactlistmodel.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "support/desktop/repositorytestcore.h"

#include "core/utils/qtsingleshottimer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <random>

namespace {

constexpr int kContactBenchContacts = 10000;
constexpr int kContactBenchRenames = 1000;
// Loads are drawn with replacement from the 10,000 contacts, so some contacts load more than once
// and others not at all.
constexpr int kContactBenchLoads = 9000;

// The using declaration makes the load handler public, so the benchmarks can hand a list straight
// to the model.
class BenchContactList : public ContactListModel
{
public:
    using ContactListModel::onFullContactListLoaded;
};

QString contactBenchName(std::mt19937& random)
{
    static const char* const first[] = {"anna", "Boris", "clara", "Dmitri", "elena", "Farid", "gwen", "Hugo"};
    return QStringLiteral("%1 %2").arg(QLatin1String(first[random() % 8])).arg(random() % 100000);
}

// The fixed seed makes every call return the same ids 1 to 10,000 with the same names, so a
// benchmark and its reference work on equal data without sharing a list.
QList<ContactMetaInformation> contactBenchItems()
{
    std::mt19937 random(5);
    QList<ContactMetaInformation> items;
    for (qint64 id = 1; id <= kContactBenchContacts; ++id)
        items.append({id, contactBenchName(random)});
    return items;
}

std::vector<ContactMetaInformation> contactBenchRenames()
{
    std::mt19937 random(13);
    std::vector<ContactMetaInformation> renames;
    // Ids fall between 1 and 10,000, so every rename finds its contact. The same id may come up
    // again, and then the later rename starts from the row the earlier one left.
    for (int k = 0; k < kContactBenchRenames; ++k)
        renames.push_back({qint64(1 + random() % kContactBenchContacts), contactBenchName(random)});
    return renames;
}

void BM_ContactListFullLoad(benchmark::State& state)
{
    const QList<ContactMetaInformation> items = contactBenchItems();
    for (auto _ : state) {
        // The model is created and destroyed inside the measured loop, so both are part of the
        // full load's time.
        BenchContactList model;
        model.onFullContactListLoaded(items);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_ContactStableSortReference(benchmark::State& state)
{
    const QList<ContactMetaInformation> items = contactBenchItems();
    for (auto _ : state) {
        // Each pass needs the unsorted order again. The lists share their data until begin()
        // detaches the copy, so the element copy is measured together with the sort.
        QList<ContactMetaInformation> copy = items;
        std::stable_sort(copy.begin(), copy.end(), contactItemLess);
        benchmark::DoNotOptimize(copy.size());
    }
}

void BM_ContactListRenames(benchmark::State& state)
{
    const QList<ContactMetaInformation> items = contactBenchItems();
    const auto renames = contactBenchRenames();
    for (auto _ : state) {
        // Renames leave the model in a different order, so each pass starts from a freshly loaded
        // one. Loading it here and destroying it below are kept out of the time.
        state.PauseTiming();
        auto model = std::make_unique<BenchContactList>();
        model->onFullContactListLoaded(items);
        state.ResumeTiming();
        for (const ContactMetaInformation& item : renames)
            model->moveContact(item);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}

void BM_ContactFindReference(benchmark::State& state)
{
    QList<ContactMetaInformation> sorted = contactBenchItems();
    std::stable_sort(sorted.begin(), sorted.end(), contactItemLess);
    const auto renames = contactBenchRenames();
    for (auto _ : state) {
        state.PauseTiming();
        QList<ContactMetaInformation> list = sorted;
        state.ResumeTiming();
        for (const ContactMetaInformation& item : renames) {
            // A linear search by id, as the list is sorted by contactItemLess and not by id. The
            // result is used without a test for end(), which holds because renames carry only ids
            // from the list.
            const auto found = std::find_if(list.begin(), list.end(),
                                            [id = item.id](const ContactMetaInformation& r) { return r.id == id; });
            const int i = int(found - list.begin());
            // Searched before the new name is written, while the list is still fully sorted;
            // lower_bound needs that order.
            const int p = int(std::lower_bound(list.begin(), list.end(), item, contactItemLess) - list.begin());
            list[i] = item;
            // Position p was found with the old row still in place. Moving up, it is the target:
            // from 5 with p = 2 the row goes to 2. Moving down, taking the row out shifts the
            // others by one, so from 2 with p = 6 it goes to 5. With p equal to i or i + 1, the
            // row stays where it is.
            list.move(i, p < i ? p : std::max(i, p - 1));
        }
        benchmark::DoNotOptimize(list.size());
    }
}

// Copies whole items, name included, so a load differs in nothing from what the model was given.
std::vector<ContactMetaInformation> contactBenchLoads(const QList<ContactMetaInformation>& items)
{
    std::mt19937 random(17);
    std::vector<ContactMetaInformation> loads;
    for (int k = 0; k < kContactBenchLoads; ++k)
        loads.push_back(items.at(int(random() % kContactBenchContacts)));
    return loads;
}

// Each load carries the name it was listed with, so no row moves: every
// look-up finds its id at the place it was indexed at, and the look around a
// shifted place is never walked (the renames above walk it).
void BM_ContactListLoads(benchmark::State& state)
{
    const QList<ContactMetaInformation> items = contactBenchItems();
    const auto loads = contactBenchLoads(items);
    // One model serves all passes, because loads with unchanged names leave its order as it was.
    BenchContactList model;
    model.onFullContactListLoaded(items);
    for (auto _ : state) {
        for (const ContactMetaInformation& item : loads)
            model.moveContact(item);
    }
}

void BM_ContactHashLookupReference(benchmark::State& state)
{
    const QList<ContactMetaInformation> items = contactBenchItems();
    const auto loads = contactBenchLoads(items);
    QHash<qint64, int> rows;
    for (int row = 0; row < items.size(); ++row)
        rows.insert(items.at(row).id, row);
    for (auto _ : state) {
        int sum = 0;
        // Compares the item found with the one loaded, so the reference also reads the row and
        // does not stop at the hash. Each comparison holds, and the sum comes to 9,000 per pass.
        for (const ContactMetaInformation& item : loads)
            sum += items.at(rows.value(item.id)) == item ? 1 : 0;
        benchmark::DoNotOptimize(sum);
    }
}

struct ContactBenchWorld
{
    // Registers the repository, then gives each contact the name the list model will receive for
    // the same id. The list is loaded last, when all the contacts already carry their data.
    ContactBenchWorld()
    {
        repository = new ContactRepository(core.service);
        ServiceRegistry::instance().add<ContactRepository>(repository);
        const QList<ContactMetaInformation> items = contactBenchItems();
        for (const ContactMetaInformation& item : items) {
            QSharedPointer<Contact> contact = repository->getContactById(item.id);
            contact->setDisplayName(item.name);
            contact->setInContactList(true);
            contact->setLoaded();
            // Holds a strong reference to each contact, so they stay alive for the whole run
            // whatever the repository keeps.
            held.append(contact);
            names.append(item.name);
        }
        list.onFullContactListLoaded(items);
        // Every row has been shown: the local match reads them all.
        for (int row = 0; row < list.rowCount(); ++row)
            list.data(list.index(row), ContactListModelRoles::NameRole);
    }
    ~ContactBenchWorld() { ServiceRegistry::instance().remove<ContactRepository>(); }

    // Declared first, so it outlives the list and the held contacts when the world is destroyed;
    // the repository is built on its service.
    RepositoryTestCore core;
    ContactRepository* repository = nullptr;
    QList<QSharedPointer<Contact>> held;
    QStringList names;
    BenchContactList list;
};

// Benchmark functions receive nothing but their state, so they reach the world through this
// pointer. main sets it before running them and keeps the world alive until they are done.
ContactBenchWorld* contactBenchWorld = nullptr;

void BM_ContactFilterKeystroke(benchmark::State& state)
{
    FilteredContactListModel filtered(QtSingleShotTimer::factory(), nullptr);
    filtered.setSourceModel(&contactBenchWorld->list);
    int k = 0;
    for (auto _ : state) {
        // The digit runs 2, 3 and so on to 9, then 1, so each pass sets a text different from the
        // one before. "a 2" matches a name such as "anna 27": a first name ending in a, then a
        // number starting with that digit.
        filtered.setFilterString(QStringLiteral("a %1").arg(++k % 9 + 1));
        benchmark::DoNotOptimize(filtered.rowCount());
    }
}

void BM_ContactContainsReference(benchmark::State& state)
{
    int k = 0;
    for (auto _ : state) {
        // Builds the same sequence of texts as the model's benchmark, so both sides search for
        // equal strings.
        const QString filter = QStringLiteral("a %1").arg(++k % 9 + 1);
        int matches = 0;
        for (const QString& name : contactBenchWorld->names)
            matches += name.contains(filter, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
}

} // namespace

// The iteration count ends up in the reported name, as "/iterations:20" here and "/iterations:50"
// for the filter pair, and the printRatio calls in main must spell it the same way.
BENCHMARK(BM_ContactListFullLoad)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ContactStableSortReference)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ContactListRenames)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ContactFindReference)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ContactListLoads)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ContactHashLookupReference)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ContactFilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ContactContainsReference)->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The insert and move lines are not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("com.zorvek.models.*=false\ndefault.debug=false"));
    // Created after the application object and so destroyed before it. The constructor fills the
    // contacts and the list before the core is started.
    ContactBenchWorld world;
    if (!world.core.start())
        return 1;
    contactBenchWorld = &world;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ContactListFullLoad/iterations:20", "BM_ContactStableSortReference/iterations:20");
    reporter.printRatio("BM_ContactListRenames/iterations:20", "BM_ContactFindReference/iterations:20");
    reporter.printRatio("BM_ContactListLoads/iterations:20", "BM_ContactHashLookupReference/iterations:20");
    reporter.printRatio("BM_ContactFilterKeystroke/iterations:50", "BM_ContactContainsReference/iterations:50");
    // Stops the core while the world still exists, since its destructor then removes the
    // repository from the registry.
    world.core.stop();
    benchmark::Shutdown();
    return 0;
}
