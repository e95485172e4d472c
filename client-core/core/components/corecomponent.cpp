/*
 * Runs the life cycle of a component on the thread it lives on and keeps its children in order.
 * initialize() and deInitialize() may be called from another thread; runOnOwnThread then carries
 * the virtual step over and waits. The flag initialized_ tells whether the component is up, and
 * together with filterInstalled_ it decides whether eventFilter swallows queued calls.
 */
#include "core/components/corecomponent.h"

#include "core/components/blockingcall.h"
#include "core/utils/dcheckmessage.h"
#include "core/utils/threadsanitizer.h"

#include <QEvent>
#include <QThread>

namespace {
constexpr int kOwnThreadStartTimeoutMs = 30000;
}

CoreComponent::CoreComponent(bool filterQueuedCalls)
    : QObject(nullptr)
    , filterQueuedCalls_(filterQueuedCalls)
{
    installEventFilter(this);
    // The component reaches its thread through Qt's own (uninstrumented)
    // hand-over; the event filter is the first code of ours to run there.
    tsanRelease(this);
}

CoreComponent::~CoreComponent() = default;

bool CoreComponent::initialize()
{
    if (initialized_.load()) {
        DCHECK(false) << "re-initialization here";
        return true;
    }
    // initialized_ is still false while doInitialize runs, so an active filter would swallow
    // queued calls arriving during set-up. A failure puts the filter back.
    if (filterQueuedCalls_)
        setFilterInstalled(false);

    if (runOnOwnThread(true))
        return true;

    if (filterQueuedCalls_)
        setFilterInstalled(true);
    return false;
}

void CoreComponent::deInitialize()
{
    if (!initialized_.load())
        return;

    // The loop walks a copy because it removes keys from children_ as it goes. Children stop in
    // reverse order, before their parent: with 1: A, B and 2: C the order is C, B, A.
    const auto snapshot = children_;
    for (auto key = snapshot.keyEnd(); key != snapshot.keyBegin();) {
        --key;
        const QList<std::shared_ptr<CoreComponent>>& list = snapshot.value(*key);
        for (auto child = list.crbegin(); child != list.crend(); ++child)
            (*child)->deInitialize();
        children_.remove(*key);
    }
    children_.clear();

    runOnOwnThread(false);
}

bool CoreComponent::initializeChild(int orderKey, std::shared_ptr<CoreComponent> child)
{
    if (!child || !child->initialize())
        return false;
    // Stored only after it has initialised, so deInitialize() does not meet a child that failed.
    children_[orderKey].append(std::move(child));
    return true;
}

bool CoreComponent::runOnOwnThread(bool initializing)
{
    if (QThread::currentThread() == thread()) {
        if (initializing)
            return doInitialize();
        doDeinitialize();
        return true;
    }
    // Passed as a plain QObject, as every caller of the blocking call does.
    QObject* self = this;
    if (initializing) {
        // False covers both a set-up that failed and one that never started in time.
        bool result = false;
        if (!invokeBlockedQueuedConnectionWithoutDeadlock(self, [this] { return doInitialize(); }, &result,
                                                          kOwnThreadStartTimeoutMs))
            return false;
        return result;
    }
    return invokeBlockedQueuedConnectionWithoutDeadlock(self, [this] { doDeinitialize(); }, kOwnThreadStartTimeoutMs);
}

bool CoreComponent::doInitialize()
{
    DCHECK(QThread::currentThread() == thread()) << "CoreComponent::initialize should be called from own thread";
    initialized_.store(true);
    return true;
}

void CoreComponent::doDeinitialize()
{
    for (const QMetaObject::Connection& connection : qAsConst(connections_))
        QObject::disconnect(connection);
    // The filter goes on before initialized_ is cleared; the other way round, a queued call could
    // slip through between the two.
    if (filterQueuedCalls_)
        setFilterInstalled(true);
    connections_.clear();
    initialized_.store(false);
}

void CoreComponent::setFilterInstalled(bool installed) { filterInstalled_.store(installed); }

bool CoreComponent::eventFilter(QObject* watched, QEvent* event)
{
    tsanAcquire(this);
    // A posted function's event announces itself at its own address.
    tsanAcquire(event);
    if (event->type() == QEvent::MetaCall)
        tsanAcquire(tsanQueuedArgumentsKey());
    // Returning true discards the event. Before the first initialize() filterInstalled_ is false,
    // so early queued calls pass.
    return watched == this && event->type() == QEvent::MetaCall && filterInstalled_.load() && !initialized_.load();
}
