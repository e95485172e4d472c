/*
 * Checks a registry that keeps one owned object under a type and hands out shared references to
 * it. Several tests take an object through add, get and remove and read a counter raised by its
 * destructor, which makes the moment of deletion visible from outside. The last test has four
 * threads looking up while the test thread adds and removes; it joins them before delivering
 * deferred deletions and comparing the counters.
 */
#include "serviceregistry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The counter belongs to the test and outlives the object, so it can still be read once the object
// is gone.
struct Counted
{
    explicit Counted(int* deaths) : deaths_(deaths) {}
    virtual ~Counted() { ++*deaths_; }
    int* deaths_;
};

struct IRepository
{
    virtual ~IRepository() = default;
    virtual int value() const = 0;
};

struct Repository : IRepository
{
    int value() const override { return 7; }
};

// A registered object whose destructor asks the registry again, as a
// repository that looks up its neighbours while going away would.
struct UsesRegistryOnDestruction
{
    explicit UsesRegistryOnDestruction(ServiceRegistry* registry) : registry_(registry) {}
    ~UsesRegistryOnDestruction()
    {
        // Has to be null while this destructor is still running, so the entry must leave the
        // registry before its object is destroyed.
        sawItselfGone = !registry_->get<UsesRegistryOnDestruction>();
        // The key is deduced from the pointer as Repository, not IRepository, and the test looks
        // it up under that type.
        registry_->add(new Repository);
    }
    ServiceRegistry* registry_;
    // Static because the test reads it after the object has died.
    static bool sawItselfGone;
};
bool UsesRegistryOnDestruction::sawItselfGone = false;

class LivesOnGuiThread : public QObject
{
public:
    LivesOnGuiThread(std::atomic<int>* deaths, std::atomic<int>* offThread) : deaths_(deaths), offThread_(offThread) {}
    ~LivesOnGuiThread() override
    {
        // Both counters are atomic because a wrong-thread destructor would run beside the GUI
        // thread's own.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++*offThread_;
        ++*deaths_;
    }
    std::atomic<int>* deaths_;
    std::atomic<int>* offThread_;
};

}  // namespace

TEST(ServiceRegistryTest, GetBeforeAddIsNullAndAfterAddIsTheObject)
{
    ServiceRegistry registry;
    EXPECT_EQ(registry.get<IRepository>(), nullptr);
    auto* repository = new Repository;
    EXPECT_TRUE(registry.add<IRepository>(repository));
    ASSERT_EQ(registry.get<IRepository>().get(), repository);
    EXPECT_EQ(registry.get<IRepository>()->value(), 7);
    registry.remove<IRepository>();
    EXPECT_EQ(registry.get<IRepository>(), nullptr);
}

TEST(ServiceRegistryTest, LookupUnderTheConcreteTypeDoesNotFindAnInterfaceRegistration)
{
    ServiceRegistry registry;
    // The explicit argument makes the interface the key; a deduced one would be Repository.
    registry.add<IRepository>(new Repository);
    EXPECT_EQ(registry.get<Repository>(), nullptr);
    registry.remove<Repository>();  // absent: nothing happens
    EXPECT_NE(registry.get<IRepository>(), nullptr);
    registry.remove<IRepository>();
}

TEST(ServiceRegistryTest, SecondAddKeepsTheFirstAndLeavesTheSecondWithItsCaller)
{
    ServiceRegistry registry;
    int deaths = 0;
    auto* first = new Counted(&deaths);
    auto* second = new Counted(&deaths);
    EXPECT_TRUE(registry.add(first));
    EXPECT_FALSE(registry.add(second));
    EXPECT_EQ(registry.get<Counted>().get(), first);
    EXPECT_EQ(deaths, 0);
    delete second;  // still the caller's
    EXPECT_EQ(deaths, 1);
    registry.remove<Counted>();
    EXPECT_EQ(deaths, 2);
}

TEST(ServiceRegistryTest, NullObjectIsIgnored)
{
    ServiceRegistry registry;
    EXPECT_FALSE(registry.add<Counted>(nullptr));
    EXPECT_EQ(registry.get<Counted>(), nullptr);
}

TEST(ServiceRegistryTest, RemoveDeletesTheObject)
{
    ServiceRegistry registry;
    int deaths = 0;
    registry.add(new Counted(&deaths));
    registry.remove<Counted>();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(registry.get<Counted>(), nullptr);
    // A second removal finds no entry, so the count stays at 1.
    registry.remove<Counted>();
    EXPECT_EQ(deaths, 1);
}

TEST(ServiceRegistryTest, ObjectHeldByAReaderOutlivesItsRemoval)
{
    ServiceRegistry registry;
    int deaths = 0;
    registry.add(new Counted(&deaths));
    // This reference shares ownership: the removal empties the entry at once, yet deaths goes from
    // 0 to 1 only at the reset.
    auto held = registry.get<Counted>();
    registry.remove<Counted>();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(registry.get<Counted>(), nullptr);
    held.reset();
    EXPECT_EQ(deaths, 1);
}

TEST(ServiceRegistryTest, DestructorThatUsesTheRegistryDoesNotDeadlock)
{
    ServiceRegistry registry;
    UsesRegistryOnDestruction::sawItselfGone = false;
    registry.add(new UsesRegistryOnDestruction(&registry));
    registry.remove<UsesRegistryOnDestruction>();
    EXPECT_TRUE(UsesRegistryOnDestruction::sawItselfGone);
    EXPECT_NE(registry.get<Repository>(), nullptr);
    registry.remove<Repository>();
}

TEST(ServiceRegistryTest, InstanceIsOneRegistry)
{
    EXPECT_EQ(&ServiceRegistry::instance(), &ServiceRegistry::instance());
}

// Core threads look objects up while the GUI thread adds and removes them;
// a reader that still holds a removed QObject lets it go on the reader's
// thread, and the object still dies on the GUI thread.
TEST(ServiceRegistryTest, LookupsFromSeveralThreadsWhileTheGuiThreadAddsAndRemoves)
{
    ServiceRegistry registry;
    std::atomic<int> deaths{0};
    std::atomic<int> offThread{0};
    std::atomic<bool> stop{false};
    std::atomic<int> hits{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (auto object = registry.get<LivesOnGuiThread>()) {
                    // Reading through the reference must stay valid.
                    if (object->deaths_ == &deaths)
                        ++hits;
                }
            }
        });
    }
    int added = 0;
    for (int round = 0; round < 2000; ++round) {
        // Succeeds in each round because the previous removal freed the entry, even if a reader
        // still holds the old object.
        if (registry.add(new LivesOnGuiThread(&deaths, &offThread)))
            ++added;
        registry.remove<LivesOnGuiThread>();
        if (round % 100 == 0)
            QCoreApplication::processEvents();
    }
    // After the joins no reader holds a reference, so what remains is deletion work for this
    // thread.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    // Naming DeferredDelete delivers deletions that a plain processEvents() can leave queued
    // outside a running event loop. Ten passes at most, so a lost deletion fails the check below
    // instead of hanging.
    for (int i = 0; i < 10 && deaths.load() < added; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(added, 2000);
    EXPECT_EQ(deaths.load(), added);
    EXPECT_EQ(offThread.load(), 0);
}
