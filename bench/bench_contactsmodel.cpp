// The contacts model over the contacts storage of an open container with
// 10,000 contacts (two credentials and a 2 KB photo each), measured in one
// run: initialize against the storage's own load of the same rows, and one
// keystroke's filtered sorted list against std::sort of the same matches by
// names lowered beforehand. Goal: one keystroke's list within 16 ms.
//
// The scratch directory is the first argument that is not a benchmark flag,
// or $TMPDIR.
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/contactsmodel.h"
#include "core/storages/localcontactsstorage.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecontactsunencryptedstorage.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/recordingcontactsserverapi.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

using namespace CoreApi;

namespace {

// The number of contacts written by fill() and also the count that the load checks compare
// against.
constexpr int kContacts = 10000;
// 64 MiB. The photos alone take 10,000 times 2,048 bytes, about 20 MB, so the rows fit with room
// to spare.
constexpr qulonglong kContainerSize = 64ULL * 1024 * 1024;
// A keystroke into the search field: matches one contact in nine.
const char kFilter[] = "contact 1";

// main() sets this before the benchmarks run, since the profile's constructor builds its directory
// path from it.
QString g_scratch;

// The filled container and the components that a model needs, shared by the benchmarks of this
// run. The components with default initializers exist before the constructor's body runs, so the
// body can use them.
struct ContactsModelProfile
{
    // QTemporaryDir replaces the X's with a unique suffix and removes the directory when it is
    // destroyed.
    ContactsModelProfile() : dir(g_scratch + QStringLiteral("/contactsmodel-XXXXXX"))
    {
        const QString path = dir.path() + QStringLiteral("/container.bin");
        container = std::make_shared<CryptoContainer>(nullptr, nullptr, path);
        container->createContainer(path, QStringLiteral("bench"), kContainerSize);
        // The storage works on the container's database, so the container has to be created first.
        // The storage must also be initialized before fill() writes through it.
        storage = std::make_shared<LocalContactsStorage>(nullptr, container->database());
        storage->initialize();
        fill();
        _Account own;
        own.id = 1;
        own.contactId = 1;
        account->setAccount(own);
        // The storage is missing from this list because it was initialized above, before the rows
        // were written.
        for (CoreComponent* component :
             std::initializer_list<CoreComponent*>{dispatcher.get(), api.get(), unencrypted.get(), settings.get()})
            component->initialize();
    }
    // The storage lets go of the database before the container closes it. The members are
    // destroyed after this body, so the directory is removed once the container is closed.
    ~ContactsModelProfile()
    {
        storage.reset();
        container->closeDB();
    }

    void fill()
    {
        const QByteArray photo(2048, 'p');
        // One transaction around the whole loop saves a commit for each of the several writes per
        // contact.
        storage->transaction();
        for (int i = 0; i < kContacts; ++i) {
            const QString phone = QStringLiteral("+1666%1").arg(i, 7, 10, QLatin1Char('0'));
            const QString mail = QStringLiteral("contact%1@example.org").arg(i);
            // Filled in by addNewContact(); the name and the photo below are stored under this id.
            qint64 id = 0;
            storage->addNewContact(QList<Credential>{{1, phone}, {2, mail}}, id);
            // 7919 and 10,000 share no factor, so the names use each number from 0 to 9999 once
            // but in scattered order: the second contact is "Contact 7919", the third "Contact
            // 5838". The lists therefore have real sorting to do. 1,111 of these numbers begin
            // with 1, which is what the filter matches.
            storage->setContactNameAndCompany(id, QStringLiteral("Contact %1").arg((i * 7919) % kContacts),
                                              QStringLiteral("Company"));
            storage->setContactPhoto(id, photo);
            // The mail credential is marked as registered; the phone is left as it was added.
            storage->setCredentialRegistered(LocalContactsStorage::credentialHash(mail), true);
        }
        storage->commit();
    }

    bool ok() const { return dir.isValid() && container->isOpen() && storage->isInitialized(); }

    // Returns a new model that is not yet initialized, over the shared components. The caller
    // initializes it and shuts it down.
    std::shared_ptr<ContactsModel> model()
    {
        return std::make_shared<ContactsModel>(nullptr, dispatcher, api, storage, unencrypted, account, settings,
                                               nullptr, nullptr);
    }

    QTemporaryDir dir;
    std::shared_ptr<CryptoContainer> container;
    std::shared_ptr<LocalContactsStorage> storage;
    std::shared_ptr<StateDispatcher> dispatcher = std::make_shared<StateDispatcher>(nullptr);
    std::shared_ptr<RecordingContactsServerApi> api = std::make_shared<RecordingContactsServerApi>();
    std::shared_ptr<FakeContactsUnencryptedStorage> unencrypted = std::make_shared<FakeContactsUnencryptedStorage>();
    std::shared_ptr<FakeAccountModel> account = std::make_shared<FakeAccountModel>();
    std::shared_ptr<FakeLocalSettingsStorage> settings = std::make_shared<FakeLocalSettingsStorage>();
};

// Built on the first call and then kept, so the 10,000 contacts are written once. The benchmarks
// call it ahead of their loops, which keeps that work out of their times.
ContactsModelProfile& profile()
{
    static ContactsModelProfile instance;
    return instance;
}

void BM_ContactsModelInitialize(benchmark::State& state)
{
    ContactsModelProfile& p = profile();
    if (!p.ok()) {
        state.SkipWithError("no container");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new model each time, so that initialize() starts without contacts cached by an earlier
        // iteration.
        std::shared_ptr<ContactsModel> model = p.model();
        state.ResumeTiming();
        model->initialize();
        state.PauseTiming();
        QList<qint64> ids;
        // Checks with the clock stopped that initialize() really loaded the contacts; a quick but
        // incomplete load would otherwise look like a good time.
        model->getContactsList(ids);
        if (ids.size() != kContacts)
            state.SkipWithError("not every contact is cached");
        model->deInitialize();
        state.ResumeTiming();
    }
}

// The same SELECT statements through the container, as the storage runs them.
void BM_StorageLoadAllContacts(benchmark::State& state)
{
    ContactsModelProfile& p = profile();
    for (auto _ : state) {
        QList<_Contact> contacts;
        if (!p.storage->loadAllContacts(contacts) || contacts.size() != kContacts)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(contacts);
    }
}

void BM_ContactsModelFilteredSortedList(benchmark::State& state)
{
    ContactsModelProfile& p = profile();
    std::shared_ptr<ContactsModel> model = p.model();
    // Loading happens before the loop, so the time covers filtering and sorting of contacts that
    // are already in memory.
    model->initialize();
    for (auto _ : state) {
        QList<qint64> ids;
        // A new list and the same filter each time, as if the user typed the same key again.
        model->getContactsListSorted(ids, SortingOrder::Ascending, QString::fromLatin1(kFilter));
        benchmark::DoNotOptimize(ids);
    }
    model->deInitialize();
}

// The same matches sorted by names lowered beforehand.
void BM_StdSortPrecomputedNames(benchmark::State& state)
{
    ContactsModelProfile& p = profile();
    QList<_Contact> contacts;
    p.storage->loadAllContacts(contacts);
    std::vector<std::pair<QString, qint64>> matches;
    // Picks the contacts whose name contains the filter in either case and lowers their names
    // here, outside the time. What remains in the loop is the bare sort.
    for (const _Contact& contact : qAsConst(contacts)) {
        if (contact.name.contains(QString::fromLatin1(kFilter), Qt::CaseInsensitive))
            matches.emplace_back(contact.name.toLower(), contact.id);
    }
    for (auto _ : state) {
        // Sorting works on a copy, because otherwise the second iteration would get input that is
        // already sorted. The copy is part of the time.
        std::vector<std::pair<QString, qint64>> sorted = matches;
        // Comparing the names is enough, since no two contacts share one. The order is by text, so
        // "contact 10" comes before "contact 2".
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::pair<QString, qint64>& a, const std::pair<QString, qint64>& b) {
                      return a.first < b.first;
                  });
        benchmark::DoNotOptimize(sorted);
    }
}

}  // namespace

// The two benchmarks of a pair use the same iteration count, and that count is part of the names
// that main() passes to printRatio().
BENCHMARK(BM_ContactsModelInitialize)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StorageLoadAllContacts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContactsModelFilteredSortedList)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StdSortPrecomputedNames)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    // Initialize() has already taken the benchmark flags out of argv, so what is left at index 1
    // is the directory.
    g_scratch = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ContactsModelInitialize/iterations:5", "BM_StorageLoadAllContacts/iterations:5");
    reporter.printRatio("BM_ContactsModelFilteredSortedList/iterations:20",
                        "BM_StdSortPrecomputedNames/iterations:20");
    const auto keystroke = reporter.times().find("BM_ContactsModelFilteredSortedList/iterations:20");
    // The entry is absent when a filter on the command line excluded this benchmark.
    if (keystroke != reporter.times().end())
        std::printf("one keystroke's sorted list over %d contacts: %.2f ms (goal: within 16 ms)\n", kContacts,
                    keystroke->second);
    benchmark::Shutdown();
    return 0;
}
