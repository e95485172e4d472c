// The contact repository over the fake core on its own thread: the cache and
// its limit, loading, the own contact, the list providers and the contact
// callbacks, and the repository's end while the core still calls it.

#include "repositories/contactrepository.h"

#include "support/desktop/fakelistproviders.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QMap>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using CoreApi::APIResult;

namespace {

// What the fake contacts controller knows, readable from its thread.
class ContactBook
{
public:
    // An Entry made without arguments has an empty name and stands outside the list; lookups of
    // unknown ids rely on these defaults.
    struct Entry
    {
        QString name;
        bool inList = false;
    };

    // Stores or replaces the entry of an id. The lock is needed because tests call this while the
    // core thread may be answering from the same map.
    void put(qint64 id, const QString& name, bool inList)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[id] = Entry{name, inList};
    }
    // Answers the controller's getters from the book; unknown ids answer 1.
    void serve(FakeContactsManager& contacts)
    {
        // The handlers capture this and stay in the fake, so the book must live as long as the
        // core can call them.
        contacts.onGetContactDisplayName = [this](qlonglong id) {
            std::lock_guard<std::mutex> lock(mutex_);
            CoreApi::StringResult result;
            // The explicit lookup separates an unknown id, answered with an error code, from a
            // known contact with an empty name; value() alone would return the same empty text for
            // both.
            if (!entries_.contains(id))
                result.code = APIResult::InvalidId;
            else
                result.value = entries_.value(id).name;
            return result;
        };
        contacts.onInContactsList = [this](qlonglong id) {
            std::lock_guard<std::mutex> lock(mutex_);
            CoreApi::BoolResult result;
            // For an unknown id, value() returns a default Entry, so the answer is false without
            // an error code.
            result.value = entries_.value(id).inList;
            return result;
        };
        // Takes no lock because it reads nothing from the book: every contact counts as having no
        // small avatar.
        contacts.onIsContactSmallAvatarEmpty = [](qlonglong) {
            CoreApi::BoolResult result;
            result.value = true;
            return result;
        };
        contacts.onGetContactsList = [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            // QMap returns its keys in ascending order, whatever the order of put(), so tests can
            // compare lists and positions directly.
            return entries_.keys();
        };
    }

private:
    std::mutex mutex_;
    QMap<qint64, Entry> entries_;
};

class ContactRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handlers are installed before the core starts, so its thread does not run while they
        // are being assigned.
        book_.serve(*test_.core->contacts());
        ASSERT_TRUE(test_.start());
        // Here the repository meets a core that already runs; the opposite order has a test of its
        // own with a second core.
        repository_ = std::make_unique<ContactRepository>(test_.service);
    }

    FakeContactsManager& contacts() { return *test_.core->contacts(); }
    // Runs the emitter on the core thread, where the real callbacks would come from, and then
    // drains, so the signals that follow have reached the test thread when the caller checks them.
    void emitOnCore(const std::function<void(FakeContactsManager&)>& emitter)
    {
        test_.core->onCoreThread([&] { emitter(contacts()); });
        test_.drain();
    }
    // Fetches and loads a contact, then waits until it is no longer Loading. A failed load ends
    // the wait too, so callers must check the final state themselves. EXPECT is used because
    // gtest's ASSERT macros cannot leave a function that returns a value.
    QSharedPointer<Contact> loaded(qint64 id)
    {
        const QSharedPointer<Contact> contact = repository_->getContactById(id);
        repository_->load(contact);
        EXPECT_TRUE(waitUntil([&] { return !contact->isLoading(); }));
        return contact;
    }

    // Members are destroyed in reverse order: first the repository, then the core, and last the
    // book that the core's handlers point into.
    ContactBook book_;
    RepositoryTestCore test_;
    std::unique_ptr<ContactRepository> repository_;
};

// The signals of a repository as "signal:id", in the order they came.
class ContactSignalLog
{
public:
    explicit ContactSignalLog(ContactRepository& repository)
    {
        // Builds one slot per signal name, so that three signals share the code that writes a line
        // and keeps the contact.
        auto record = [this](const char* name) {
            return [this, name](const QSharedPointer<Contact>& contact) {
                lines << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(contact->id());
                last = contact;
            };
        };
        QObject::connect(&repository, &ContactRepository::contactDataChanged, &context_, record("changed"));
        QObject::connect(&repository, &ContactRepository::contactAdded, &context_, record("added"));
        QObject::connect(&repository, &ContactRepository::contactRemoved, &context_, record("removed"));
    }

    QStringList lines;
    // Holds the contact of the latest signal alive, so a test can inspect it even if the cache has
    // let it go.
    QSharedPointer<Contact> last;

private:
    // Receiver of the connections: they end with it, and the slots run in its thread. As the last
    // member it is destroyed first, before the lines and the pointer that the slots write to.
    QObject context_;
};

TEST_F(ContactRepositoryTest, IdZeroIsRefusedAndOneObjectServesAnIdWhileCached)
{
    LogCapture critical("app.contactRepository", QtCriticalMsg);
    EXPECT_TRUE(repository_->getContactById(0).isNull());
    // An ASSERT, since first() below must not be called on an empty list.
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().first().endsWith(QStringLiteral("Invalid request"))) << critical.lines().first().toStdString();

    book_.put(5, QStringLiteral("Ann"), true);
    const QSharedPointer<Contact> first = loaded(5);
    EXPECT_EQ(repository_->getContactById(5), first);
    EXPECT_EQ(first->displayName(), QStringLiteral("Ann"));

    // 1000 other ids push id 5 out: a new object comes, the holder keeps his.
    for (qint64 id = 100; id < 1100; ++id)
        repository_->getContactById(id);
    const QSharedPointer<Contact> second = repository_->getContactById(5);
    EXPECT_NE(second, first);
    // The load state belongs to the object and not to the id, so the new object starts from
    // nothing although id 5 was loaded before.
    EXPECT_TRUE(second->isNotLoaded());
    EXPECT_TRUE(first->isLoaded());
    EXPECT_EQ(first->displayName(), QStringLiteral("Ann"));
}

TEST_F(ContactRepositoryTest, LoadFillsANotLoadedContactOnlyOnTheCoreThread)
{
    book_.put(5, QStringLiteral("Ann"), true);
    // Connected before the load, so that no signal of it is missed.
    ContactSignalLog log(*repository_);
    const QSharedPointer<Contact> contact = loaded(5);
    EXPECT_TRUE(contact->isLoaded());
    EXPECT_TRUE(contact->isInContactList());
    // A plain load announces only the change, although Ann is in the list; "added" comes with
    // callbacks.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("changed:5")});
    ASSERT_EQ(contacts().callCount(QStringLiteral("getContactDisplayName")), 1);
    EXPECT_EQ(contacts().calls(QStringLiteral("getContactDisplayName")).first().thread, test_.core->coreThread());

    // Loaded, or Loading: nothing more is asked.
    repository_->load(contact);
    const QSharedPointer<Contact> busy = repository_->getContactById(6);
    // Sets the state by hand to imitate a load under way, without any request having been sent.
    busy->setLoading();
    repository_->load(busy);
    // Without the drain, a request wrongly queued by either load() could arrive after the count
    // was taken.
    test_.drain();
    EXPECT_EQ(contacts().callCount(QStringLiteral("getContactDisplayName")), 1);

    // An id the core does not know.
    const QSharedPointer<Contact> unknown = loaded(77);
    // The book has no id 77, so the name getter answers InvalidId, which must end as LoadFailed
    // with a readable text.
    EXPECT_EQ(unknown->loadState(), ILoadable::LoadFailed);
    EXPECT_EQ(unknown->errorText(), QStringLiteral("Invalid contact id"));
}

TEST_F(ContactRepositoryTest, AContactDroppedFromTheCacheWhileLoadingStillEndsLoaded)
{
    book_.put(5, QStringLiteral("Ann"), true);
    const QSharedPointer<Contact> held = repository_->getContactById(5);
    // The request is out before the next 1000 ids push id 5 from the cache, leaving this test as
    // the holder of the object.
    repository_->load(held);
    for (qint64 id = 100; id < 1100; ++id)
        repository_->getContactById(id);
    ASSERT_TRUE(waitUntil([&] { return !held->isLoading(); }));
    EXPECT_TRUE(held->isLoaded());
    // The lookup gives the held object again and not a second one, so the finished load must have
    // put it back into the cache.
    EXPECT_EQ(repository_->getContactById(5), held);
}

TEST_F(ContactRepositoryTest, WithoutAStartedCoreNothingLoadsUntilItStarts)
{
    test_.stop();
    const QSharedPointer<Contact> contact = repository_->getContactById(5);
    repository_->load(contact);
    // The contact must not stay in Loading when no core can answer, because load() ignores
    // contacts in that state and a later try would do nothing.
    EXPECT_TRUE(contact->isNotLoaded());

    // A load the stopped core dropped is tried again after the next start.
    const QSharedPointer<Contact> stuck = repository_->getContactById(6);
    // Stands for a request that was lost when the core stopped; nobody will ever answer it.
    stuck->setLoading();
    ASSERT_TRUE(test_.start());
    // Starting the core takes the cached contact out of Loading. This already holds when start()
    // returns, with no drain in between.
    EXPECT_TRUE(stuck->isNotLoaded());
    // Ann enters the book only now, so the load below can succeed only by asking the restarted
    // core.
    book_.put(5, QStringLiteral("Ann"), false);
    repository_->load(contact);
    EXPECT_TRUE(waitUntil([&] { return contact->isLoaded(); }));
}

TEST_F(ContactRepositoryTest, ARepositoryMadeBeforeTheCoreStartedHearsItsCallbacksAfterwards)
{
    // A second core, not yet started, independent of the one the fixture runs. It is declared
    // before the repository, so it also outlives it.
    RepositoryTestCore late;
    book_.serve(*late.core->contacts());
    book_.put(8, QStringLiteral("Bo"), true);
    ContactRepository repository(late.service);
    ContactSignalLog log(repository);
    ASSERT_TRUE(late.start());
    late.core->onCoreThread([&] { emit late.core->contacts()->callbackContactAdded(8); });
    late.drain();
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("added:8")});
}

TEST_F(ContactRepositoryTest, CallbacksAnnounceWhatTheRecordBrings)
{
    using Field = CoreApi::ContactChangedField;
    // One callback and exactly the signals it must cause, in order.
    struct Step
    {
        const char* what;
        std::function<void(FakeContactsManager&)> emitter;
        QStringList expected;
    };
    book_.put(5, QStringLiteral("Ann"), true);
    book_.put(6, QStringLiteral("Bo"), true);
    // The steps share one repository, so their order matters. The first change finds id 5 uncached
    // and reports "changed" and then "added", as the record shows it in the list; the second finds
    // it already known there and reports only "changed".
    const QList<Step> steps{
        {"changed, uncached, in the list", [](FakeContactsManager& m) { emit m.callbackContactChanged(5, Field::NameOrCompany); },
         {QStringLiteral("changed:5"), QStringLiteral("added:5")}},
        {"the same change again", [](FakeContactsManager& m) { emit m.callbackContactChanged(5, Field::Photo); },
         {QStringLiteral("changed:5")}},
        {"added", [](FakeContactsManager& m) { emit m.callbackContactAdded(6); }, {QStringLiteral("added:6")}},
        {"removed, never loaded", [](FakeContactsManager& m) { emit m.callbackContactRemoved(9); },
         {QStringLiteral("removed:9")}},
        {"removed, id 0", [](FakeContactsManager& m) { emit m.callbackContactRemoved(0); }, {}},
    };
    for (const Step& step : steps) {
        // A new log for each step, so that signals of earlier steps do not count.
        ContactSignalLog log(*repository_);
        emitOnCore(step.emitter);
        EXPECT_EQ(log.lines, step.expected) << step.what;
    }
    // No load() was called in this test: the callbacks alone have filled contacts 5 and 6.
    EXPECT_TRUE(repository_->getContactById(5)->isLoaded());
    EXPECT_EQ(repository_->getContactById(6)->displayName(), QStringLiteral("Bo"));
    const QSharedPointer<Contact> never = repository_->getContactById(9);
    // Removing an id that was never loaded announces it but must not make it look loaded.
    EXPECT_TRUE(never->isNotLoaded());
    EXPECT_FALSE(never->isInContactList());

    // A loaded contact leaves the list.
    ContactSignalLog log(*repository_);
    emitOnCore([](FakeContactsManager& m) { emit m.callbackContactRemoved(5); });
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("removed:5")});
    // The book still lists id 5, so the cleared flag comes from the removal itself and not from a
    // new reading. The loaded data stays.
    EXPECT_FALSE(log.last->isInContactList());
    EXPECT_TRUE(log.last->isLoaded());
}

TEST_F(ContactRepositoryTest, CoreThreadSlotsOnlyReadTheCoreThere)
{
    book_.put(5, QStringLiteral("Ann"), true);
    testing::internal::CaptureStderr();
    emitOnCore([](FakeContactsManager& m) {
        emit m.callbackContactChanged(5, CoreApi::ContactChangedField::NameOrCompany);
        emit m.callbackContactAdded(5);
    });
    const std::string onCore = testing::internal::GetCapturedStderr();
    // Thread checks report on stderr with "[DCHECK", so its absence means that the slots ran where
    // they expect to.
    EXPECT_EQ(onCore.find("[DCHECK"), std::string::npos) << onCore;
    // Goes through every call logged so far: a single getter called from the test thread would
    // fail here.
    for (const FakeCallLog::Call& call : contacts().calls())
        EXPECT_EQ(call.thread, test_.core->coreThread()) << call.name.toStdString();

    // Called from elsewhere, the slot says so and goes on.
    testing::internal::CaptureStderr();
    // A direct call runs in the test thread, unlike the emissions above. The check only reports,
    // so the test can go on and read the text.
    repository_->onCallbackContactChanged_nonGUI(5, CoreApi::ContactChangedField::NameOrCompany);
    const std::string offCore = testing::internal::GetCapturedStderr();
    EXPECT_NE(offCore.find("Can't fetch data from non-core thread"), std::string::npos) << offCore;
}

TEST_F(ContactRepositoryTest, OwnContactWaitsForAnAccount)
{
    // Atomic because the test thread changes the state while the handler reads it on the core
    // thread.
    std::atomic<int> state{int(CoreApi::AccountStateResult::NoAccountPresent)};
    test_.core->accounts()->onCurrentAccountState = [&] { return CoreApi::AccountStateResult(state.load()); };
    contacts().onGetMyContactId = [] { return qlonglong(7); };
    book_.put(7, QStringLiteral("Me"), false);
    ContactSignalLog log(*repository_);

    // Until the own id is known, callers get a placeholder with id 0, an id that getContactById()
    // refuses.
    const QSharedPointer<Contact> placeholder = repository_->getMyContact();
    EXPECT_EQ(placeholder->id(), 0);
    EXPECT_TRUE(placeholder->isLoading());
    test_.drain();
    // Without an account the placeholder falls back to NotLoaded, silently, so that the next
    // getMyContact() can try again.
    EXPECT_TRUE(placeholder->isNotLoaded());
    EXPECT_TRUE(log.lines.isEmpty());
    // The account state is asked first, and the own id is not requested while there is no account.
    EXPECT_EQ(contacts().callCount(QStringLiteral("getMyContactId")), 0);

    state = int(CoreApi::AccountStateResult::Ready);
    // This call still returns the placeholder, but it starts the new attempt whose result arrives
    // with the drain.
    EXPECT_EQ(repository_->getMyContact(), placeholder);
    test_.drain();
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("changed:7")});
    const QSharedPointer<Contact> mine = repository_->getMyContact();
    EXPECT_EQ(mine->id(), 7);
    EXPECT_TRUE(mine->isLoaded());
    // The placeholder is not turned into contact 7; another object takes its place. Holders must
    // call getMyContact() again after the signal.
    EXPECT_EQ(placeholder->id(), 0);

    // The name of the own id is "You" once that id is cached, and the cached
    // contact is another object than the own contact.
    EXPECT_EQ(repository_->getContactName(7), QString());
    const QSharedPointer<Contact> cached = loaded(7);
    EXPECT_NE(cached, mine);
    EXPECT_EQ(repository_->getContactName(7), QStringLiteral("You"));
    book_.put(8, QStringLiteral("Bo"), true);
    loaded(8);
    EXPECT_EQ(repository_->getContactName(8), QStringLiteral("Bo"));
    // Id 9 was never cached, so the name is empty; getContactName() starts no visible load for it.
    EXPECT_EQ(repository_->getContactName(9), QString());
    // The own id is fetched once and then remembered, through all the calls above.
    EXPECT_EQ(contacts().callCount(QStringLiteral("getMyContactId")), 1);
}

TEST_F(ContactRepositoryTest, MetaInfoProviderIsFilledOnceWithEveryContact)
{
    book_.put(3, QStringLiteral("Cy"), true);
    book_.put(4, QStringLiteral("Di"), true);
    FakeListMetaInfoProvider<ContactMetaInfoDTO> provider;
    repository_->load(&provider);
    // The provider is marked as loading within the call itself, before the core has answered.
    EXPECT_TRUE(provider.isLoading());
    ASSERT_TRUE(waitUntil([&] { return provider.isLoaded(); }));
    ASSERT_EQ(provider.received.size(), 2);
    // Positions are fixed because the book hands out its ids in ascending order.
    EXPECT_EQ(provider.received.at(0).contactId, 3);
    EXPECT_EQ(provider.received.at(0).displayName.value, QStringLiteral("Cy"));
    EXPECT_EQ(provider.received.at(1).contactId, 4);

    // The provider is already loaded, so this call must neither reach the core nor deliver again.
    repository_->load(&provider);
    test_.drain();
    EXPECT_EQ(provider.deliveries, 1);
    EXPECT_EQ(contacts().callCount(QStringLiteral("getContactsList")), 1);
}

TEST_F(ContactRepositoryTest, FilteredProviderTakesOnlyTheAnswerToItsCurrentFilter)
{
    // Gives each filter a different list, so the result shows which answer was taken.
    contacts().onGetContactsListFiltered = [](QString filter) {
        return filter == QStringLiteral("ab") ? QList<qint64>{2} : QList<qint64>{1, 2, 3};
    };
    FakeFilteredListProvider provider;
    provider.setFilterString(QStringLiteral("a"));
    repository_->load(&provider);
    // The filter changes before any wait, while the request for "a" is still open. Its answer then
    // meets a provider that wants "ab".
    provider.setFilterString(QStringLiteral("ab"));
    repository_->load(&provider);
    ASSERT_TRUE(waitUntil([&] { return provider.answers == 2; }));
    // Both answers arrived, but {1, 2, 3} belongs to "a" and is dropped; only {2} for "ab" is
    // kept.
    EXPECT_EQ(provider.loaded, QList<QList<qint64>>{{2}});
}

TEST_F(ContactRepositoryTest, ListAndSearchGoThroughTheCore)
{
    book_.put(3, QStringLiteral("Cy"), true);
    QSignalSpy lists(repository_.get(), &ContactRepository::contactListLoaded);
    repository_->requestContactList();
    // The list never comes within the call: it has to travel to the core thread and back.
    EXPECT_EQ(lists.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return lists.count() == 1; }));
    EXPECT_EQ(lists.first().first().value<QList<qint64>>(), QList<qint64>{3});

    QSignalSpy results(repository_.get(), &ContactRepository::contactSearchResult);
    repository_->requestContactSearch(QStringLiteral("cy@example.org"));
    // The request is handed to the core thread, so the test must wait for the call before reading
    // its arguments.
    ASSERT_TRUE(contacts().waitForCalls(QStringLiteral("requestContactSearch")));
    const FakeCallLog::Call search = contacts().calls(QStringLiteral("requestContactSearch")).first();
    EXPECT_EQ(search.arguments.first().toString(), QStringLiteral("cy@example.org"));
    EXPECT_EQ(search.thread, test_.core->coreThread());
    // The search call gives no result by itself; it comes later as a callback, which the test
    // emits.
    emitOnCore([](FakeContactsManager& m) { emit m.callbackContactSearchResult(3, CoreApi::SearchContactResult::Found); });
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.first().at(0).toLongLong(), 3);
    EXPECT_EQ(results.first().at(1).value<CoreApi::SearchContactResult>(), CoreApi::SearchContactResult::Found);
}

TEST_F(ContactRepositoryTest, ClearCacheLeavesHeldContactsAlone)
{
    book_.put(5, QStringLiteral("Ann"), true);
    const QSharedPointer<Contact> held = loaded(5);
    repository_->clearCache();
    EXPECT_EQ(held->displayName(), QStringLiteral("Ann"));
    const QSharedPointer<Contact> fresh = repository_->getContactById(5);
    // Clearing drops only the cache's own references. The held object lives on through its shared
    // pointer, while the next lookup creates a new one.
    EXPECT_NE(fresh, held);
    EXPECT_TRUE(fresh->isNotLoaded());
}

TEST_F(ContactRepositoryTest, DestroyedWhileTheCoreKeepsCalling)
{
    book_.put(5, QStringLiteral("Ann"), true);
    std::atomic<bool> firing{true};
    std::atomic<int> fired{0};
    // Taken on the test thread and captured by value, so the loop does not go through the fixture.
    FakeContactsManager* manager = &contacts();
    // The manager lives on the core thread, so the loop runs there and keeps that thread busy
    // until firing turns false.
    QMetaObject::invokeMethod(manager, [&, manager] {
        while (firing.load()) {
            emit manager->callbackContactChanged(5, CoreApi::ContactChangedField::NameOrCompany);
            ++fired;
        }
    });
    // Some emissions must have gone through first, so that the repository is destroyed in the
    // middle of the stream.
    ASSERT_TRUE(waitUntil([&] { return fired.load() > 50; }));
    // The loop ends only further down, so a destructor that waited for the core thread to become
    // idle would hang here.
    repository_.reset();
    const int atReset = fired.load();
    // Fifty more emissions after the end show that the core goes on calling without a receiver.
    ASSERT_TRUE(waitUntil([&] { return fired.load() > atReset + 50; }));
    // Must come before the drain, which could not finish while the loop occupies the core thread.
    firing = false;
    test_.drain();
    // Delivers what is still queued for the test thread, so that late calls run within this test.
    QCoreApplication::processEvents();
}

}  // namespace
