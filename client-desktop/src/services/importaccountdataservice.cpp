#include "services/importaccountdataservice.h"

#include "core/controllers/uifacing/importaccountdatamanagergeneratedinterface.h"
#include "services/corecalls.h"

using ImportManager = CoreApi::ImportAccountDataManagerGeneratedInterface;

ImportAccountDataService::ImportAccountDataService(std::shared_ptr<CoreApi::ApiGeneratedInterface> core,
                                                   QObject* parent)
    : IClientService(parent)
    , manager_(core ? core->importAccountDataManager() : nullptr)
{
    setObjectName(QStringLiteral("ImportAccountDataService"));
    qRegisterMetaType<CoreApi::ImportAccountDataState>("::CoreApi::ImportAccountDataState");
    qRegisterMetaType<CoreApi::ImportAccountDataState>("CoreApi::ImportAccountDataState");
    if (!manager_)
        return;
    // Queued from the manager's thread, direct on this one.
    connect(manager_.get(), &ImportManager::callbackCurrentContactsCountChanged, this,
            &ImportAccountDataService::callbackCurrentContactsCountChanged);
    connect(manager_.get(), &ImportManager::callbackCurrentMessagesCountChanged, this,
            &ImportAccountDataService::callbackCurrentMessagesCountChanged);
    connect(manager_.get(), &ImportManager::callbackStateChanged, this,
            &ImportAccountDataService::callbackStateChanged);
}

ImportAccountDataService::~ImportAccountDataService() = default;

CoreApi::ImportAccountDataState ImportAccountDataService::state() const
{
    return manager_ ? manager_->currentState() : CoreApi::ImportAccountDataState::ImportError;
}

qint64 ImportAccountDataService::totalContactsCount() const
{
    return manager_ ? manager_->totalContactsCount() : 0;
}

qint64 ImportAccountDataService::totalMessagesCount() const
{
    return manager_ ? manager_->totalMessagesCount() : 0;
}

template <typename Fn>
bool ImportAccountDataService::postToManager(Fn fn)
{
    return CoreCalls::postToReceiver(manager_, std::move(fn), objectName().toUtf8());
}

bool ImportAccountDataService::requestCurrentContactsCount(ImportCountDelegate delegate)
{
    return postToManager([delegate](ImportManager& manager) { delegate(manager.currentContactsCount()); });
}

bool ImportAccountDataService::requestCurrentMessagesCount(ImportCountDelegate delegate)
{
    return postToManager([delegate](ImportManager& manager) { delegate(manager.currentMessagesCount()); });
}

void ImportAccountDataService::requestStart()
{
    postToManager([](ImportManager& manager) { manager.start(); });
}

void ImportAccountDataService::requestRetry()
{
    postToManager([](ImportManager& manager) { manager.retry(); });
}

void ImportAccountDataService::requestAbort()
{
    postToManager([](ImportManager& manager) { manager.abort(); });
}
