#pragma once

#include "services/corecalls.h"
#include "services/coreservice.h"

#include <QByteArray>
#include <QList>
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

    // Core-thread functions check where they run with this soft assertion.
    static void checkCoreThread(const QObject& manager);

private:
    void onCoreServiceStarted();

    const std::weak_ptr<CoreService> core_;
    const std::shared_ptr<CoreSignalRelay> relay_ = std::make_shared<CoreSignalRelay>();
    QList<QMetaObject::Connection> coreConnections_;
    bool coreSignalsConnected_ = false;
};
