/*
 * Runs the core's life cycle and passes on its notices and managers. Starting brings the core up,
 * connects the relays and queues coreStarted, while stopping takes the relays down first. A
 * deletion ends in onContainerDeleted, which either starts the core again or, with restartPending_
 * set, leaves that to restartIfPending. The manager accessors go through whileStarted and give
 * nothing until the core reports itself started, whereas the relays, the online status and the
 * server address ask the core directly.
 */
#include "services/coreservice.h"

#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/controllers/uifacing/devicesgeneratedinterface.h"
#include "core/controllers/uifacing/filesgeneratedinterface.h"
#include "core/controllers/uifacing/importaccountdatamanagergeneratedinterface.h"
#include "core/controllers/uifacing/serviceinfogeneratedinterface.h"
#include "services/corecalls.h"

#include <QLoggingCategory>
#include <QMetaObject>

Q_LOGGING_CATEGORY(lcCoreService, "app.coreService")

CoreService::CoreService(std::shared_ptr<CoreApi::ApiGeneratedInterface> core)
    : QObject(nullptr)
    , core_(std::move(core))
{
    setObjectName(QStringLiteral("CoreService"));
    // Queued delivery copies a signal's arguments and may look their types up by registered name;
    // for an unknown name Qt prints a warning and delivers nothing. The names must therefore exist
    // before connectRelays sets up its queued connections.
    qRegisterMetaType<CoreApi::OpResultDelegate>("OpResultDelegate");
    qRegisterMetaType<CoreApi::OnlineStatus>("::CoreApi::OnlineStatus");
    // The core's signal and this service's name the type differently.
    qRegisterMetaType<CoreApi::ReauthorizeReason>("::CoreApi::ReauthorizeReason");
    qRegisterMetaType<CoreApi::ReauthorizeReason>("CoreApi::ReauthorizeReason");
}

CoreService::~CoreService() = default;

void CoreService::start()
{
    if (!core_)
        return;
    core_->start();
    if (core_->isStarted())
        qCInfo(lcCoreService) << objectName() << "start: the core is started";
    else
        qCWarning(lcCoreService) << objectName() << "start: the core failed to initialise";
    // Also done after a failed initialisation, since a service-information manager may exist even
    // then; connectRelays returns by itself when there is none.
    connectRelays();
    // Queued so that a caller may connect to coreStarted after start has returned and still
    // receive it. With this object as the context, the event is dropped if the service is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { emit coreStarted(); }, Qt::QueuedConnection);
}

void CoreService::stop(CoreApi::OpResultDelegate delegate)
{
    if (!core_)
        return;
    // Disconnected before the core goes down, so that notices emitted during the shutdown are not
    // relayed. One already queued before this point still arrives.
    disconnectRelays();
    core_->stop(std::move(delegate));
    qCInfo(lcCoreService) << objectName() << "stop: the core is stopped";
}

void CoreService::deleteContainer()
{
    if (!core_)
        return;
    core_->deleteContainer(
        CoreApi::OpResultDelegate(this, [this](CoreApi::OpResult result) { onContainerDeleted(result); }));
}

void CoreService::deleteContainerAndRestart()
{
    // Set before the deletion is requested, because onContainerDeleted reads it to decide whether
    // to start the core, however early the answer comes.
    restartPending_ = true;
    deleteContainer();
}

void CoreService::restartIfPending()
{
    if (!restartPending_)
        return;
    // Cleared even when no start follows, so a second call does nothing. If the deletion is
    // unanswered and the core still reports itself started, start is skipped here, and
    // onContainerDeleted then finds the flag cleared and starts the core.
    restartPending_ = false;
    if (core_ && !core_->isStarted())
        start();
}

void CoreService::onContainerDeleted(CoreApi::OpResult result)
{
    if (result == CoreApi::OpResult::Ok) {
        qCInfo(lcCoreService) << objectName() << "deleteContainer: the container is deleted";
        // Emitted before the restart below, so directly connected listeners run first.
        emit containerDeleted();
    } else {
        qCWarning(lcCoreService) << objectName() << "deleteContainer: the deletion failed, result" << int(result);
    }
    if (!restartPending_)
        start();
}

::CoreApi::OnlineStatus CoreService::onlineStatus() const
{
    const auto serviceInfo = core_ ? core_->serviceInfoManager() : nullptr;
    if (!serviceInfo)
        return CoreApi::OnlineStatus::Offline;
    return static_cast<CoreApi::OnlineStatus>(serviceInfo->onlineStatus());
}

void CoreService::requestServerAddress(ServerAddressDelegate delegate)
{
    if (!core_) {
        // Answered within the call, so the caller's delegate may run before requestServerAddress
        // returns.
        delegate(QString());
        return;
    }
    // The core is held weakly: a core gone before the call runs answers
    // empty, and the posted call never keeps it alive.
    const std::weak_ptr<CoreApi::ApiGeneratedInterface> weakCore = core_;
    postFunc(
        core_.get(),
        [weakCore, delegate] {
            // Stays empty when the core or its manager is gone, and the delegate is called either
            // way.
            QString address;
            if (const auto core = weakCore.lock()) {
                if (const auto serviceInfo = core->serviceInfoManager())
                    address = serviceInfo->serverAddress();
            }
            delegate(address);
        },
        QByteArray());
}

void CoreService::onClientVersionNotSupported()
{
    // Recorded before the signal, so a listener asking isClientVersionSupported already gets
    // false. Nothing in this class sets it back, not even a restart of the core.
    clientVersionSupported_ = false;
    emit callbackClientVersionNotSupported();
}

// Unique connections: a deletion stops and restarts the core without stop,
// and each notice must still arrive once.
void CoreService::connectRelays()
{
    const auto serviceInfo = core_->serviceInfoManager();
    if (!serviceInfo)
        return;
    // Queuing moves each notice from the emitting thread to this object's thread. Qt detects
    // duplicates only for member functions, so a lambda used as a slot here would be connected
    // again on each restart.
    const auto type = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    using ServiceInfo = CoreApi::ServiceInfoGeneratedInterface;
    connect(serviceInfo.get(), &ServiceInfo::callbackOnlineStatusChanged, this,
            &CoreService::callbackOnlineStatusChanged, type);
    // Goes through a slot, unlike the two signal-to-signal relays around it, because the flag has
    // to be recorded as well.
    connect(serviceInfo.get(), &ServiceInfo::callbackClientVersionNotSupported, this,
            &CoreService::onClientVersionNotSupported, type);
    connect(serviceInfo.get(), &ServiceInfo::callbackNeedRepeatAuthorization, this,
            &CoreService::needRepeatAuthorization, type);
}

// Mirrors connectRelays pair by pair; a relay added there needs its counterpart here, or it stays
// connected after stop.
void CoreService::disconnectRelays()
{
    const auto serviceInfo = core_->serviceInfoManager();
    if (!serviceInfo)
        return;
    using ServiceInfo = CoreApi::ServiceInfoGeneratedInterface;
    disconnect(serviceInfo.get(), &ServiceInfo::callbackOnlineStatusChanged, this,
               &CoreService::callbackOnlineStatusChanged);
    disconnect(serviceInfo.get(), &ServiceInfo::callbackClientVersionNotSupported, this,
               &CoreService::onClientVersionNotSupported);
    disconnect(serviceInfo.get(), &ServiceInfo::callbackNeedRepeatAuthorization, this,
               &CoreService::needRepeatAuthorization);
}

// The getter is called only once the core reports itself started. That holds for the moment of the
// check: the returned pointer keeps the manager object alive, not the core running.
template <typename Manager>
std::shared_ptr<Manager> CoreService::whileStarted(
    std::shared_ptr<Manager> (CoreApi::ApiGeneratedInterface::*getter)()) const
{
    if (!core_ || !core_->isStarted())
        return nullptr;
    return (core_.get()->*getter)();
}

// Like the accessors below, it differs from the others only in the getter it passes. Callers
// should test each result for null, since a manager obtained earlier says nothing about the core's
// present state.
std::shared_ptr<CoreApi::AccountsGeneratedInterface> CoreService::accountsManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::accountsManager);
}
std::shared_ptr<CoreApi::CallsGeneratedInterface> CoreService::callsManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::callsManager);
}
std::shared_ptr<CoreApi::ChatsGeneratedInterface> CoreService::chatsManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::chatsManager);
}
std::shared_ptr<CoreApi::ContactsGeneratedInterface> CoreService::contactsManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::contactsManager);
}
std::shared_ptr<CoreApi::ContainerGeneratedInterface> CoreService::containerManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::containerManager);
}
std::shared_ptr<CoreApi::DevicesGeneratedInterface> CoreService::devicesManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::devicesManager);
}
std::shared_ptr<CoreApi::FilesGeneratedInterface> CoreService::filesManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::filesManager);
}
std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface> CoreService::importAccountDataManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::importAccountDataManager);
}
std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> CoreService::serviceInfoManager() const
{
    return whileStarted(&CoreApi::ApiGeneratedInterface::serviceInfoManager);
}
