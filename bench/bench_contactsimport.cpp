// Preparing an address-book import: a book of N entries (one in ten a repeat)
// against N stored entries of earlier imports that match half of it, through
// the contacts model's import call (parse, repeats, matching, the request),
// beside splitting the same text and filling a QHash with its entries.
// Goal: under 200 ms for 5,000 entries, growing linearly to 50,000.
#include "core/controllers/statedispatcher.h"
#include "core/models/contactsmodel.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecontactsunencryptedstorage.h"
#include "support/fakelocalcontactsstorage.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/recordingcontactsserverapi.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>

#include <memory>

namespace {

// Builds the address book as one comma-joined text with four fields per entry: id, phone with +7,
// the same phone with 8, and name. Entry 0 reads "0,+7 916 0000000,8 916 0000000,Contact 0". No
// field contains a comma, so splitting the text gives exactly four fields per entry.
QString contactsImportBook(int entries)
{
    QStringList fields;
    fields.reserve(entries * 4);
    for (int i = 0; i < entries; ++i) {
        // An entry whose index ends in 9 takes the number before it: entry 9 has the phones of
        // entry 8 but its own id and name. 5,000 entries therefore hold 4,500 different numbers.
        const int number = i % 10 == 9 ? i - 1 : i;
        fields << QString::number(i) << QStringLiteral("+7 916 %1").arg(number, 7, 10, QLatin1Char('0'))
               << QStringLiteral("8 916 %1").arg(number, 7, 10, QLatin1Char('0'))
               << QStringLiteral("Contact %1").arg(i);
    }
    return fields.join(QLatin1Char(','));
}

// Builds the entries left by earlier imports. Their platform ids start with "old" while the book's
// are bare digits, so an entry can match the book by its credential but not by its id.
QList<_ContactsSyncEntry> contactsImportStored(int entries)
{
    QList<_ContactsSyncEntry> stored;
    stored.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        _ContactsSyncEntry entry;
        entry.platformId = QStringLiteral("old%1").arg(i);
        // Every other entry of the book was imported before.
        entry.credential = QStringLiteral("+7 916 %1").arg(i % 2 == 0 ? i : entries + i, 7, 10, QLatin1Char('0'));
        // Hashed from the credential just set, so the two fields agree.
        entry.credentialHash = makeLoginHash(entry.credential);
        entry.status = 2;
        stored.append(entry);
    }
    return stored;
}

// Times the import call alone. The components, the book and the stored entries are made once
// before the loop.
void BM_ContactsModelPrepareImport(benchmark::State& state)
{
    const int entries = int(state.range(0));
    auto dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    auto api = std::make_shared<RecordingContactsServerApi>();
    auto storage = std::make_shared<FakeLocalContactsStorage>();
    auto unencrypted = std::make_shared<FakeContactsUnencryptedStorage>();
    auto account = std::make_shared<FakeAccountModel>();
    auto settings = std::make_shared<FakeLocalSettingsStorage>();
    _Account own;
    own.id = 1;
    own.contactId = 1;
    account->setAccount(own);
    // The account's contactId points at this contact, the one contact in the storage.
    _Contact me;
    me.id = 1;
    me.name = QStringLiteral("Me");
    me.credentials.append(_ContactCredential{1, makeLoginHash(QStringLiteral("me")), QStringLiteral("me"), 0, true});
    storage->putContact(me);
    for (CoreComponent* component : std::initializer_list<CoreComponent*>{dispatcher.get(), api.get(), storage.get(),
                                                                           unencrypted.get(), settings.get()})
        component->initialize();
    auto model = std::make_shared<ContactsModel>(nullptr, dispatcher, api, storage, unencrypted, account, settings,
                                                 nullptr, nullptr);
    model->initialize();
    const QString book = contactsImportBook(entries);
    const QList<_ContactsSyncEntry> stored = contactsImportStored(entries);
    for (auto _ : state) {
        state.PauseTiming();
        // Puts back the same starting list, so that whatever the previous import left there does
        // not change the work of this one.
        storage->syncEntries = stored;
        state.ResumeTiming();
        int sent = 0;
        // The call reports through its result and through sent. Sending nothing counts as a
        // failure too, since the time of an import that found nothing to send would say little.
        if (!model->sendImportContactsFromAddressbook(entries, book, sent) || sent == 0)
            state.SkipWithError("nothing sent");
        state.PauseTiming();
        // Events that the import queued on this thread are handled while the clock is stopped, and
        // the recorded calls are dropped so that they do not pile up over the iterations.
        QCoreApplication::processEvents();
        api->calls.clear();
        state.ResumeTiming();
    }
    model->deInitialize();
}

// The baseline: the least work that any import of this text needs, with no hashing and no matching
// against stored entries.
void BM_SplitIntoQHash(benchmark::State& state)
{
    const int entries = int(state.range(0));
    const QString book = contactsImportBook(entries);
    for (auto _ : state) {
        const QStringList fields = book.split(QLatin1Char(','));
        QHash<QString, int> byCredential;
        byCredential.reserve(fields.size() / 4);
        // i steps over whole entries, and i + 3 keeps an incomplete last one out. The key is the
        // +7 phone. A repeat overwrites the earlier value, so entry 9, at field 36, replaces entry
        // 8, at field 32.
        for (int i = 0; i + 3 < fields.size(); i += 4)
            byCredential.insert(fields.at(i + 1).trimmed(), i);
        benchmark::DoNotOptimize(byCredential);
    }
}

}  // namespace

// The argument and the iteration count both enter the reported name, as in "/5000/iterations:5",
// and main() looks the times up by these names.
BENCHMARK(BM_ContactsModelPrepareImport)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SplitIntoQHash)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ContactsModelPrepareImport/5000/iterations:5", "BM_SplitIntoQHash/5000/iterations:5");
    reporter.printRatio("BM_ContactsModelPrepareImport/50000/iterations:5", "BM_SplitIntoQHash/50000/iterations:5");
    const auto small = reporter.times().find("BM_ContactsModelPrepareImport/5000/iterations:5");
    const auto large = reporter.times().find("BM_ContactsModelPrepareImport/50000/iterations:5");
    // Both sizes are needed for the growth figure. With 80 ms for 5,000 entries and 800 ms for
    // 50,000 it prints 10.0, which is linear.
    if (small != reporter.times().end() && large != reporter.times().end())
        std::printf("5,000 entries: %.2f ms (goal: under 200 ms); 50,000 entries: %.1f times as long "
                    "(linear: 10)\n",
                    small->second, large->second / small->second);
    benchmark::Shutdown();
    return 0;
}
