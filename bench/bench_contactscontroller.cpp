// The contacts controller's first sorted contact view model over 10,000
// cached contacts, from the request on the core thread until the listener has
// it on the UI interchange thread, beside filling a std::multimap with the
// same 10,000 (character, id) pairs. Goal: the list appears within 100 ms.
#include "core/components/safeqthread.h"
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/contactscontroller.h"
#include "core/models/contactsmodel.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecontactsunencryptedstorage.h"
#include "support/fakelocalcontactsstorage.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/recordingcontactsserverapi.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Ids run from 1 to this count in the storage and in the multimap's pairs, so both benchmarks
// handle the same contacts.
constexpr int kContactsControllerBenchContacts = 10000;

QString contactsControllerBenchName(int i)
{
    // 7919 leaves 15 when divided by 26, so id 1 gives "Pontact 1" and id 2 gives "Eontact 2". 15
    // and 26 share no factor, so 26 ids in a row start with 26 different letters, and neighbouring
    // ids do not arrive in sorted order.
    return QStringLiteral("%1ontact %2").arg(QChar('A' + (i * 7919) % 26)).arg(i);
}

// Hands the view model from the thread that calls back to the benchmark's thread, which blocks in
// wait().
struct ContactsControllerBenchListener : CoreApi::GetRecordListDataViewModelListener
{
    void onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        delivered = viewModel;
        condition.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a delivery that came before the wait began as well as a spurious
        // wakeup. A null view model would not end the wait.
        condition.wait(lock, [this]() { return bool(delivered); });
        // Emptied so that the next wait() blocks until a new delivery instead of returning at once
        // with this one.
        delivered.reset();
    }
    std::mutex mutex;
    std::condition_variable condition;
    std::shared_ptr<CoreApi::RecordListDataViewModel> delivered;
};

void BM_ContactsControllerFirstSortedViewModel(benchmark::State& state)
{
    auto dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    auto api = std::make_shared<RecordingContactsServerApi>();
    auto storage = std::make_shared<FakeLocalContactsStorage>();
    auto unencrypted = std::make_shared<FakeContactsUnencryptedStorage>();
    auto account = std::make_shared<FakeAccountModel>();
    auto settings = std::make_shared<FakeLocalSettingsStorage>();
    for (int i = 1; i <= kContactsControllerBenchContacts; ++i) {
        _Contact contact;
        contact.id = i;
        contact.name = contactsControllerBenchName(i);
        const QString login = QStringLiteral("user%1").arg(i);
        contact.credentials.append(_ContactCredential{i, makeLoginHash(login), login, 0, true});
        storage->putContact(contact);
    }
    _Account own;
    own.id = 1;
    // Contact 1 from the loop above is the account's own contact.
    own.contactId = 1;
    account->setAccount(own);
    // The storage is filled and the parts are initialized before the model is built on them.
    for (CoreComponent* component : std::initializer_list<CoreComponent*>{dispatcher.get(), api.get(), storage.get(),
                                                                           unencrypted.get(), settings.get()})
        component->initialize();
    auto model = std::make_shared<ContactsModel>(nullptr, dispatcher, api, storage, unencrypted, account, settings,
                                                 nullptr, nullptr);
    model->initialize();
    auto ui = std::make_shared<SafeQThread>("UIInterchangeThread");
    ui->start();
    auto controller = std::make_shared<CoreApi::ContactsController>(nullptr, ui, account, model);
    controller->initialize();
    auto listener = std::make_shared<ContactsControllerBenchListener>();
    for (auto _ : state) {
        controller->requestSortedByNameContactsRecordsDataVM(listener);
        listener->wait();
        // Tearing the controller down and setting it up again stays out of the time. The last
        // iteration also ends initialized, which the deInitialize() after the loop matches.
        state.PauseTiming();
        // A new view model next time.
        controller->deInitialize();
        controller->initialize();
        state.ResumeTiming();
    }
    // The controller was given the thread and the model, so it goes first. Then the thread's event
    // loop is told to quit and is joined, and the model is shut down last.
    controller->deInitialize();
    controller.reset();
    ui->quit();
    ui->wait();
    model->deInitialize();
}

void BM_StdMultimapOfPairs(benchmark::State& state)
{
    // Names are built here, before the loop, so that the time covers filling the map and not
    // formatting strings.
    std::vector<std::pair<QChar, qint64>> pairs;
    for (int i = 1; i <= kContactsControllerBenchContacts; ++i)
        pairs.emplace_back(contactsControllerBenchName(i).at(0), i);
    for (auto _ : state) {
        std::multimap<QChar, qint64> byCharacter;
        // The lower bound as hint puts a new pair in front of those with the same letter: ids 1
        // and 27 both start with 'P' and end up as 27, 1.
        for (const auto& pair : pairs)
            byCharacter.emplace_hint(byCharacter.lower_bound(pair.first), pair.first, pair.second);
        benchmark::DoNotOptimize(byCharacter);
    }
}

}  // namespace

// The fixed iteration count becomes part of the reported name, "/iterations:10", which main()
// looks up. Change both together.
BENCHMARK(BM_ContactsControllerFirstSortedViewModel)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StdMultimapOfPairs)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ContactsControllerFirstSortedViewModel/iterations:10", "BM_StdMultimapOfPairs/iterations:10");
    const auto first = reporter.times().find("BM_ContactsControllerFirstSortedViewModel/iterations:10");
    // A benchmark filter on the command line can leave this benchmark out, and then there is no
    // time to print.
    if (first != reporter.times().end())
        std::printf("first sorted view model of %d contacts: %.2f ms (goal: within 100 ms)\n",
                    kContactsControllerBenchContacts, first->second);
    benchmark::Shutdown();
    return 0;
}
