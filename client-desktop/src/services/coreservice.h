#pragma once

#include "core/components/delegate.h"
#include "core/controllers/uifacing/onlinestatus.h"
#include "core/core/apigeneratedinterface.h"
#include "core/models/opresult.h"
#include "core/models/reauthorizereason.h"

#include <QObject>
#include <QString>

#include <memory>

using ServerAddressDelegate = Delegate<void(QString)>;

// The desktop's one handle on the client core: starts and stops it, deletes
// the encrypted container (restarting the core at once or on request),
// relays three notices of the service-information manager onto the GUI
// thread and hands out the core's managers while the core is started.
//
// Lives on the GUI thread; the accessors may be called from any thread.
class CoreService : public QObject
{
    Q_OBJECT

public:
    explicit CoreService(std::shared_ptr<CoreApi::ApiGeneratedInterface> core);
    ~CoreService() override;

    // Blocks while the core initialises; coreStarted follows on a later turn
    // of the event loop, whether the initialisation succeeded or not.
    void start();
    // Blocks while the core de-initialises; the core answers Ok through the
    // delegate when it carries a function.
    void stop(CoreApi::OpResultDelegate delegate);
    // Stops the core, wipes its data files and starts it again whatever the
    // result, unless a restart is pending.
    void deleteContainer();
    // As deleteContainer, but the core stays stopped until restartIfPending.
    void deleteContainerAndRestart();
    void restartIfPending();

    bool isClientVersionSupported() const { return clientVersionSupported_; }
    // Read at once from the manager (an atomic there), started or not;
    // offline without a core or a service-information manager.
    ::CoreApi::OnlineStatus onlineStatus() const;
    // The front server's address, read on the core's thread and handed to the
    // delegate; empty at once without a core.
    void requestServerAddress(ServerAddressDelegate delegate);

    // Empty unless the core reports itself started.
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> accountsManager() const;
    std::shared_ptr<CoreApi::CallsGeneratedInterface> callsManager() const;
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chatsManager() const;
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> contactsManager() const;
    std::shared_ptr<CoreApi::ContainerGeneratedInterface> containerManager() const;
    std::shared_ptr<CoreApi::DevicesGeneratedInterface> devicesManager() const;
    std::shared_ptr<CoreApi::FilesGeneratedInterface> filesManager() const;
    std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface> importAccountDataManager() const;
    std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> serviceInfoManager() const;

signals:
    void coreStarted();
    void containerDeleted();
    void callbackOnlineStatusChanged(::CoreApi::OnlineStatus status);
    void callbackClientVersionNotSupported();
    void needRepeatAuthorization(CoreApi::ReauthorizeReason reason);

protected slots:
    void onClientVersionNotSupported();

private:
    template <typename Manager>
    std::shared_ptr<Manager> whileStarted(std::shared_ptr<Manager> (CoreApi::ApiGeneratedInterface::*getter)()) const;
    void connectRelays();
    void disconnectRelays();
    void onContainerDeleted(CoreApi::OpResult result);

    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core_;
    bool restartPending_ = false;
    bool clientVersionSupported_ = true;
};
