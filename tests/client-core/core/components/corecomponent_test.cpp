/*
 * Checks the life cycle of a component: its own work runs on the thread it lives in, its children
 * are taken down with it in reverse order, and calls queued to it are delivered or dropped
 * according to its state. A test subclass counts its hooks and notes the threads they ran on, then
 * hands over to the base class. Children are listed on a parent beforehand and brought up by the
 * parent's own initialisation, while a shared journal collects the order of the teardown.
 */
#include "core/components/corecomponent.h"
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/utils/logging.h"
#include "runningthread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace {

// Records the order of de-initialisations across all components of a test.
struct Journal
{
    // Components living on different threads write to the same journal, hence the lock.
    QMutex mutex;
    QStringList entries;
    void add(const QString& entry)
    {
        QMutexLocker lock(&mutex);
        entries.append(entry);
    }
};

// The counters and thread pointers are atomic because the hooks may run on another thread than the
// test that reads them.
class TestComponent : public CoreComponent
{
    Q_OBJECT

public:
    TestComponent(QString name, bool filter, Journal* journal = nullptr, QThread* thread = nullptr)
        : CoreComponent(filter)
        , name_(std::move(name))
        , journal_(journal)
    {
        if (thread)
            moveToThread(thread);
    }

    std::atomic<int> initCalls{0};
    std::atomic<int> deinitCalls{0};
    std::atomic<bool> failInit{false};
    std::atomic<QThread*> initThread{nullptr};
    std::atomic<QThread*> deinitThread{nullptr};
    std::atomic<int> slotCalls{0};
    // Runs parallel to childKeys: entry i of one belongs to entry i of the other, so both must
    // grow together, as addChild does.
    std::vector<std::shared_ptr<TestComponent>> childrenToInit;
    std::vector<int> childKeys;

    // The qualified call skips both initialize() and the override below, so the base class code
    // runs on the caller's thread and initCalls stays unchanged.
    bool runDefaultInitializeHere() { return CoreComponent::doInitialize(); }

public slots:
    void ping() { ++slotCalls; }

protected:
    // The attempt is counted before a failure is simulated, so initCalls includes failed ones. A
    // failure returns before the children and the base class are reached; the base call is what
    // marks the component as initialised.
    bool doInitialize() override
    {
        ++initCalls;
        initThread = QThread::currentThread();
        if (failInit.load())
            return false;
        for (size_t i = 0; i < childrenToInit.size(); ++i)
            initializeChild(childKeys[i], childrenToInit[i]);
        return CoreComponent::doInitialize();
    }
    // The name is written before the base class runs. A child found earlier in the journal was
    // therefore already down when its parent's hook began.
    void doDeinitialize() override
    {
        ++deinitCalls;
        deinitThread = QThread::currentThread();
        if (journal_)
            journal_->add(name_);
        CoreComponent::doDeinitialize();
    }

private:
    QString name_;
    // Not owned: a journal must outlive the components that write to it. Null means no record is
    // kept.
    Journal* journal_;
};

// Only lists the child. It comes up when the parent's doInitialize runs, so this has to be called
// before the parent is initialised.
void addChild(TestComponent& parent, int key, std::shared_ptr<TestComponent> child)
{
    parent.childrenToInit.push_back(std::move(child));
    parent.childKeys.push_back(key);
}

}  // namespace

TEST(CoreComponentTest, OwnWorkRunsOnTheComponentsThreadWhoeverAsks)
{
    CoreThreadPool pool;
    auto thread = pool.getThread(CoreThreadPool::CoreExecutionThread);
    ASSERT_TRUE(thread);
    auto component = std::make_shared<TestComponent>(QStringLiteral("c"), true, nullptr, thread.get());

    EXPECT_TRUE(component->initialize());
    EXPECT_TRUE(component->isInitialized());
    EXPECT_EQ(component->initThread.load(), thread.get());

    component->deInitialize();
    EXPECT_FALSE(component->isInitialized());
    EXPECT_EQ(component->deinitThread.load(), thread.get());
}

TEST(CoreComponentTest, ChildrenGoDownInReverseOrderGrandchildrenFirst)
{
    Journal journal;
    CoreThreadPool pool;
    auto core = pool.getThread(CoreThreadPool::CoreExecutionThread);
    auto other = pool.getThread(CoreThreadPool::ServerConnectionThread);
    ASSERT_TRUE(core && other);

    auto make = [&](const char* name, QThread* thread) {
        return std::make_shared<TestComponent>(QString::fromLatin1(name), true, &journal, thread);
    };
    auto root = make("root", core.get());
    auto a = make("A", core.get());
    auto b = make("B", other.get());
    auto c = make("C", core.get());
    auto d = make("D", other.get());
    auto c1 = make("C1", other.get());
    auto c2 = make("C2", core.get());
    addChild(*c, 0, c1);
    addChild(*c, 0, c2);
    addChild(*root, 0, a);
    addChild(*root, 0, b);
    addChild(*root, 1, c);
    addChild(*root, 1, d);

    ASSERT_TRUE(root->initialize());
    for (const auto& component : {a, b, c, d, c1, c2})
        EXPECT_TRUE(component->isInitialized());

    root->deInitialize();
    // Root's children came up as A, B, C, D, so D goes first. C follows, but its own children
    // precede it, again last one first: C2, C1, C. Then come B, A and finally root. Neighbours in
    // this list mostly live on different threads, so the order has to hold across threads too.
    EXPECT_EQ(journal.entries, (QStringList{"D", "C2", "C1", "C", "B", "A", "root"}));
    for (const auto& component : {a, b, c, d, c1, c2})
        EXPECT_FALSE(component->isInitialized());

    // The children were dropped: a second round takes down nothing twice.
    journal.entries.clear();
    // The lists in the test components are kept, so this brings the same children up and registers
    // them again.
    ASSERT_TRUE(root->initialize());
    root->deInitialize();
    EXPECT_EQ(journal.entries.count(QStringLiteral("A")), 1);
}

TEST(CoreComponentTest, SecondInitializeIsRefusedWithoutDoingWork)
{
    TestComponent component(QStringLiteral("c"), true);
    ASSERT_TRUE(component.initialize());
    testing::internal::CaptureStderr();
    // The result is still true, as the component is up; the log line and the unchanged count show
    // that nothing was done.
    EXPECT_TRUE(component.initialize());
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("]: re-initialization here\n"), std::string::npos) << out;
    EXPECT_EQ(component.initCalls.load(), 1);
}

TEST(CoreComponentTest, DeInitializeOfAnUninitialisedComponentDoesNothing)
{
    TestComponent parent(QStringLiteral("p"), true);
    auto child = std::make_shared<TestComponent>(QStringLiteral("c"), true);
    // A child can be brought up and recorded while its parent is not initialised. The record
    // survives the parent's ignored deInitialize and its later initialize, and is used by the
    // first teardown that really happens.
    ASSERT_TRUE(parent.initializeChild(0, child));
    parent.deInitialize();
    EXPECT_EQ(parent.deinitCalls.load(), 0);
    EXPECT_TRUE(child->isInitialized());  // still recorded, still up

    auto failing = std::make_shared<TestComponent>(QStringLiteral("f"), true);
    failing->failInit = true;
    EXPECT_FALSE(parent.initializeChild(1, failing));
    ASSERT_TRUE(parent.initialize());
    parent.deInitialize();
    EXPECT_FALSE(child->isInitialized());
    EXPECT_EQ(failing->deinitCalls.load(), 0);  // never recorded
}

TEST(CoreComponentTest, DefaultOwnInitialisationOnAForeignThreadIsReported)
{
    auto thread = runningThread("Worker");
    TestComponent component(QStringLiteral("c"), true, nullptr, thread.get());
    testing::internal::CaptureStderr();
    // Called from the test's thread while the component belongs to the worker. This is reported
    // but not refused: the component ends up initialised.
    EXPECT_TRUE(component.runDefaultInitializeHere());
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("]: CoreComponent::initialize should be called from own thread\n"), std::string::npos)
        << out;
    EXPECT_TRUE(component.isInitialized());
    // The component is a local destroyed on the test's thread, so it is brought back while its
    // worker still runs.
    moveBackToMainThread(&component);
}

TEST(CoreComponentTest, ThreadNotRunningFailsTheInitialisation)
{
    SafeQThread stopped("Stopped");
    TestComponent component(QStringLiteral("c"), true, nullptr, &stopped);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(component.initialize());
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("]: thread is not running\n"), std::string::npos) << out;
    EXPECT_EQ(component.initCalls.load(), 0);
    EXPECT_FALSE(component.isInitialized());
}

// Queued slot calls per state, with the filter flag set and unset.
struct FilterCase
{
    const char* name;
    bool filterFlag;
    const char* state;  // constructed, failed, initialised, deinitialised, reinitialised
    bool delivered;
};

class CoreComponentFilterTest : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(CoreComponentFilterTest, QueuedCallsPerState)
{
    const FilterCase& row = GetParam();
    TestComponent component(QStringLiteral("c"), row.filterFlag);
    const std::string state = row.state;
    // A reinitialised component first fails and then succeeds, which shows that a later success
    // lifts the filtering. A constructed one takes none of these steps.
    if (state == "failed" || state == "reinitialised") {
        component.failInit = true;
        EXPECT_FALSE(component.initialize());
    }
    if (state == "reinitialised") {
        component.failInit = false;
        EXPECT_TRUE(component.initialize());
    }
    if (state == "initialised" || state == "deinitialised") {
        EXPECT_TRUE(component.initialize());
    }
    if (state == "deinitialised")
        component.deInitialize();

    // A call by name and a call by functor are both queued, since the filter must treat them
    // alike. The component lives on this thread, so processEvents delivers both: 2 calls, or 0
    // when filtered.
    QMetaObject::invokeMethod(&component, "ping", Qt::QueuedConnection);
    QMetaObject::invokeMethod(&component, [&component] { component.ping(); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_EQ(component.slotCalls.load(), row.delivered ? 2 : 0);

    // Direct calls are never filtered.
    QMetaObject::invokeMethod(&component, "ping", Qt::DirectConnection);
    EXPECT_EQ(component.slotCalls.load(), row.delivered ? 3 : 1);
}

// With the flag set, calls are dropped after a failed initialisation or a teardown, but not before
// the first attempt. Without it they arrive in each state listed. The row names become test name
// suffixes and must be unique.
INSTANTIATE_TEST_SUITE_P(
    States, CoreComponentFilterTest,
    ::testing::Values(FilterCase{"FlagConstructed", true, "constructed", true},
                      FilterCase{"FlagFailed", true, "failed", false},
                      FilterCase{"FlagInitialised", true, "initialised", true},
                      FilterCase{"FlagDeinitialised", true, "deinitialised", false},
                      FilterCase{"FlagReinitialised", true, "reinitialised", true},
                      FilterCase{"NoFlagFailed", false, "failed", true},
                      FilterCase{"NoFlagDeinitialised", false, "deinitialised", true},
                      FilterCase{"NoFlagConstructed", false, "constructed", true}),
    [](const auto& info) { return std::string(info.param.name); });

#include "corecomponent_test.moc"
