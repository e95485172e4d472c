#pragma once

#include "repositories/entitycache.h"
#include "services/corecalls.h"
#include "services/coreservice.h"

#include "core/components/delegate.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QSharedPointer>
#include <QWeakPointer>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <utility>

// Guards the core signals a repository connects directly: they run on a core
// thread and may fire while the repository is being destroyed. The relay is
// shared with every connection and outlives them; once detached (the first
// step of the repository's destructor, which waits for a call in progress) it
// forwards nothing.
class CoreSignalRelay
{
public:
    template <typename Fn>
    void forward(Fn&& fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (attached_)
            fn();
    }
    void detach()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        attached_ = false;
    }

private:
    std::mutex mutex_;
    bool attached_ = true;
};

// The shape every desktop repository shares: a GUI-thread object that holds
// the core service weakly and reaches a core manager only while the core is
// started; reads run on the manager's thread in functions posted there, and
// results come back by value, posted to the repository or handed to a
// Delegate. Core signals are connected once the managers are there: at
// construction when the core has started, else at the next coreStarted.
class CoreRepository : public QObject
{
    Q_OBJECT

public:
    ~CoreRepository() override;

protected:
    CoreRepository(std::shared_ptr<CoreService> core, const QString& name, QObject* parent);

    // The last step of a derived constructor: connects coreStarted and, when
    // the core is started, the core signals.
    void attachCore();
    // The first step of a derived destructor: no core signal reaches the
    // repository any more.
    void detachCore();

    // Connects the repository's core signals; false when the managers are not
    // there yet (a later coreStarted tries again).
    virtual bool connectCoreSignals() = 0;
    // Every start of the core, after the signals are connected.
    virtual void coreHasStarted() {}

    // The started core's manager, or null (the core is gone or stopped).
    template <typename Manager>
    std::shared_ptr<Manager> manager(std::shared_ptr<Manager> (CoreService::*accessor)() const) const
    {
        const std::shared_ptr<CoreService> core = core_.lock();
        return core ? ((*core).*accessor)() : nullptr;
    }

    // Runs fn(manager) on the manager's thread, labelled with the object name
    // (or unlabelled); dropped when the manager is gone by then.
    template <typename Manager, typename Fn>
    bool postToCore(const std::shared_ptr<Manager>& manager, Fn fn, bool labelled = true) const
    {
        return CoreCalls::postToReceiver(manager, std::move(fn), labelled ? objectName().toUtf8() : QByteArray());
    }

    // A read on the manager's thread whose result reaches take(receiver,
    // result) on the receiver's thread while the receiver exists.
    template <typename Receiver, typename Manager, typename Read, typename Take>
    void readFor(Receiver* receiver, const std::shared_ptr<Manager>& manager, Read read, Take take) const
    {
        using Result = std::decay_t<decltype(read(*manager))>;
        const Delegate<void(Result)> deliver(receiver,
                                             [receiver, take](const Result& result) { take(*receiver, result); });
        postToCore(manager, [deliver, read](Manager& m) { deliver(read(m)); });
    }

    // The pattern's load: only a NotLoaded entity, only while the core is
    // started. It is set Loading; build(manager, id) makes the record on the
    // manager's thread, and deliver(record, the entity held weakly) takes it
    // here.
    template <typename Entity, typename Manager, typename Build, typename Deliver>
    void loadEntity(const QSharedPointer<Entity>& entity, const std::shared_ptr<Manager>& manager, Build build,
                    Deliver deliver)
    {
        if (!entity->isNotLoaded() || !manager)
            return;
        entity->setLoading();
        const qint64 id = entity->id();
        const QWeakPointer<Entity> loading = entity;
        readFor(
            this, manager, [build, id](Manager& m) { return build(m, id); },
            [deliver, loading](CoreRepository&, const auto& record) { deliver(record, loading); });
    }

    // A list meta-info provider (its load state and onMetaInfoLoaded): only a
    // NotLoaded one; it is set Loading and gets what read(manager) answers.
    template <typename Provider, typename Manager, typename Read>
    void fillMetaInfoProvider(Provider* provider, const std::shared_ptr<Manager>& manager, Read read) const
    {
        if (!provider->isNotLoaded() || !manager)
            return;
        provider->setLoading();
        readFor(provider, manager, read, [](Provider& p, const auto& list) { p.onMetaInfoLoaded(list); });
    }

    // A filtered list provider (filterString and onFilterResult): the ids
    // read(manager, filter) answers for the filter it has now.
    template <typename Provider, typename Manager, typename Read>
    void fillFilteredProvider(Provider* provider, const std::shared_ptr<Manager>& manager, Read read) const
    {
        if (!manager)
            return;
        const QString filter = provider->filterString();
        readFor(
            provider, manager, [read, filter](Manager& m) { return read(m, filter); },
            [filter](Provider& p, const QList<qint64>& ids) { p.onFilterResult(filter, ids); });
    }

    // A request without an entity (id 0, a null pointer) is refused so.
    static void logInvalidRequest(const QLoggingCategory& category, const char* signature);
    // The pattern's getXById: null for id 0, else the cached or a new entity.
    template <typename Entity>
    static QSharedPointer<Entity> entityById(EntityCache<Entity>& cache, qint64 id, const QLoggingCategory& category,
                                             const char* signature)
    {
        if (id != 0)
            return cache.get(id);
        logInvalidRequest(category, signature);
        return {};
    }

    // A core signal straight to fn, which runs on the emitting core thread
    // while the repository exists.
    template <typename Manager, typename Signal, typename Fn>
    void connectDirect(const std::shared_ptr<Manager>& manager, Signal signal, Fn fn)
    {
        coreConnections_.append(QObject::connect(manager.get(), signal, [relay = relay_, fn](auto... args) {
            relay->forward([&] { fn(args...); });
        }));
    }
    // A core signal queued to a slot or signal of the repository.
    template <typename Manager, typename Signal, typename Repository, typename Slot>
    void connectQueued(const std::shared_ptr<Manager>& manager, Signal signal, Repository* self, Slot slot)
    {
        coreConnections_.append(QObject::connect(manager.get(), signal, self, slot, Qt::QueuedConnection));
    }

    // A core signal to a slot or signal of the repository with Qt's automatic
    // type, which queues it here when the core emits on its own thread.
    template <typename Manager, typename Signal, typename Repository, typename Slot>
    void connectAutomatic(const std::shared_ptr<Manager>& manager, Signal signal, Repository* self, Slot slot)
    {
        coreConnections_.append(QObject::connect(manager.get(), signal, self, slot));
    }
    // What a function running on a core thread goes through to reach the
    // repository itself (forward), so that it never meets a repository being
    // destroyed.
    std::shared_ptr<CoreSignalRelay> signalRelay() const { return relay_; }

    // Core-thread functions check where they run with this soft assertion.
    static void checkCoreThread(const QObject& manager);

private:
    void onCoreServiceStarted();

    const std::weak_ptr<CoreService> core_;
    const std::shared_ptr<CoreSignalRelay> relay_ = std::make_shared<CoreSignalRelay>();
    QList<QMetaObject::Connection> coreConnections_;
    bool coreSignalsConnected_ = false;
};
