#pragma once

#include "core/core/apigeneratedinterface.h"
#include "core/cryptocontainer/opencontainerresult.h"

#include <QMap>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>

#include <functional>
#include <memory>

class CDebugTools;
class ChatsLocalStorage;
class ChatsModel;
class ContactsModel;
class ContactsServerApi;
class CoreThreadPool;
class ErrorsReportsApi;
class ExternalStorageManager;
class FrontendConnection;
class GroupChatServerAPI;
class LocalAccountStorage;
class LocalAnalyticsStorage;
class LocalCachedRequestsStorage;
class LocalCallsStorage;
class LocalContactsStorage;
class LocalMessagesStorage;
class LocalSettingsStorage;
class NetworkManager;
class PushMessagesStorage;
class ServiceInfoApi;
class ServiceInfoController;
class ServiceInfoModel;
class SettingsEncryptedController;
class SettingsUnencryptedController;
class StoragePacker;
class StorageRestorer;
class AccountsModel;
class UserMessagesModel;
class AudioRecorderAndPlayerController;
class AudioInputOutputInterface;
class CallApi;
class GroupCallApi;
class CallModelInterface;

namespace CoreApi {
class ContainerManager;
class CryptoContainer;
class DevicesController;
class DevicesModel;
class FilesController;
class ImportAccountDataController;
class LocalCachedCertificatesStorage;
class LogSettings;
class PlatformInterface;
class StateDispatcher;
class StateDispatcherController;
class AccountsController;
class ChatsController;
class ContactsController;
class CallController;
namespace ApiV2 {
class MessageSendReceiveHttpApi;
class MessageServiceClient;
}  // namespace ApiV2
}  // namespace CoreApi

namespace zorvek {
class LocalContactsUnencryptedStorage;
class UnencryptedContactsController;
namespace settings {
class Settings;
}
}  // namespace zorvek

// The one composition root of the client core: builds every component on its
// thread at construction, initialises them in two phases (at start, and once
// the encrypted container is open) and takes them down in reverse at stop.
class Core : public CoreApi::ApiGeneratedInterface, public std::enable_shared_from_this<Core>
{
public:
    // The one core of the process; later calls return it and ignore their
    // arguments. Safe from any thread.
    static std::shared_ptr<Core> create(std::shared_ptr<CoreApi::PlatformInterface> platform,
                                        std::shared_ptr<void> audioFactoryArgument = nullptr);
    ~Core() override;

    void start() override;
    void start(CoreApi::OpResultDelegate delegate);
    bool isStarted() override;
    void stop(CoreApi::OpResultDelegate delegate) override;
    void deleteContainer(CoreApi::OpResultDelegate delegate) override;
    void wipeDataFiles(int mode, CoreApi::OpResultDelegate delegate) override;

    std::shared_ptr<CoreApi::ContainerGeneratedInterface> containerManager() override;
    std::shared_ptr<CoreApi::StatesGeneratedInterface> statesManager() override;
    std::shared_ptr<CoreApi::ImportAccountDataManagerGeneratedInterface> importAccountDataManager() override;
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> accountsManager() override;
    std::shared_ptr<CoreApi::DevicesGeneratedInterface> devicesManager() override;
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> contactsManager() override;
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chatsManager() override;
    std::shared_ptr<CoreApi::FilesGeneratedInterface> filesManager() override;
    std::shared_ptr<CoreApi::SettingsUnencryptedGeneratedInterface> settingsUnencryptedManager() override;
    std::shared_ptr<CoreApi::SettingsEncryptedGeneratedInterface> settingsEncryptedManager() override;
    std::shared_ptr<CoreApi::CallsGeneratedInterface> callsManager() override;
    std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> serviceInfoManager() override;
    std::shared_ptr<CoreApi::UnencryptedContactsStorageGeneratedInterface> unencryptedContactsManager() override;
    std::shared_ptr<CoreApi::AudioRecorderAndPlayerGeneratedInterface> audioRecorderAndPlayerManager() override;

    void setLogCategoryStates(const QList<qint8>& states) override;
    QList<qint8> logCategoryStates() override;
    QStringList logAreas() override;
    void setLogFilterRules(const QString& rules) override;
    void setLogsCount(qint8 count) override;
    QString readLogFile(qint8 fileNumber, qint64 byteLimit) override;

    // Makes the one audio device: the system's audio, or a silent device
    // when there is none.
    virtual std::shared_ptr<AudioInputOutputInterface> createAudioInputOutput(std::shared_ptr<void> argument);

    // One wipe of one file (see wipeDataFiles): true when it was overwritten
    // and removed, or did not exist. onCut sees the length after each cut.
    static bool wipeFile(const QString& path, int mode, const std::function<void(qint64)>& onCut = {});

    // The member names of the children recorded under an order key, in the
    // order they were recorded; stop takes them down from last to first.
    QStringList recordedChildren(int orderKey) const;

protected:
    Core(std::shared_ptr<CoreApi::PlatformInterface> platform, std::shared_ptr<void> audioFactoryArgument,
         const QString& namePrefix);

    bool doInitialize() override;
    void doDeinitialize() override;

    // The second phase; runs on the thread that reports the open result.
    void onCryptoContainerOpenResult(CoreApi::OpenContainerResult result);
    bool initializeContainerDependedComponents();

    // Tests reach the internal components through these.
    const std::shared_ptr<CoreApi::StateDispatcher>& stateDispatcher() const { return stateDispatcher_; }
    const std::shared_ptr<CoreApi::CryptoContainer>& cryptoContainer() const { return cryptoContainer_; }
    const std::shared_ptr<CoreThreadPool>& threadPool() const { return threadPool_; }
    const std::shared_ptr<AccountsModel>& accountsModel() const { return accountsModel_; }
    const std::shared_ptr<ContactsModel>& contactsModel() const { return contactsModel_; }
    const std::shared_ptr<FrontendConnection>& frontendConnection() const { return frontendConnection_; }
    const std::shared_ptr<CoreApi::ApiV2::MessageServiceClient>& messageServiceClient() const
    {
        return messageServiceClient_;
    }
    const std::shared_ptr<CoreApi::ApiV2::MessageSendReceiveHttpApi>& messageSendReceiverHttpApi() const
    {
        return messageSendReceiverHttpApi_;
    }
    const std::shared_ptr<ChatsModel>& chatsModel() const { return chatsModel_; }
    const std::shared_ptr<UserMessagesModel>& chatsMessagesModel() const { return chatsMessagesModel_; }
    const std::shared_ptr<CoreApi::AccountsController>& accountsController() const { return accountsController_; }
    const std::shared_ptr<CallModelInterface>& callModel() const { return callModel_; }
    const std::shared_ptr<CallApi>& callApi() const { return callApi_; }
    const std::shared_ptr<GroupCallApi>& groupCallApi() const { return groupCallApi_; }

    // Called after the second phase: the stored push messages into chat
    // messages, then a sign-in of the stored account. Tests count them.
    virtual void processStoredPushMessages();
    virtual void signInAgainWithStoredAccount();

private:
    void createComponents();
    bool initializeNamedChild(int orderKey, const char* memberName, const char* phase,
                              std::shared_ptr<CoreComponent> child);
    void releaseMembers();
    // A handle to a member that keeps the whole core (its threads and the
    // member's dependencies) alive while it is held, so that the core goes
    // with its last handle, each object on its own thread.
    template <typename T, typename M>
    std::shared_ptr<T> handleTo(const std::shared_ptr<M>& member)
    {
        if (!member)
            return nullptr;
        const std::shared_ptr<Core> self = weak_from_this().lock();
        return self ? std::shared_ptr<T>(self, member.get()) : std::shared_ptr<T>(member);
    }

    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::shared_ptr<void> audioFactoryArgument_;
    std::shared_ptr<CoreThreadPool> threadPool_;
    std::shared_ptr<ExternalStorageManager> externalStorageManager_;
    std::shared_ptr<NetworkManager> networkManager_;
    std::shared_ptr<CoreApi::CryptoContainer> cryptoContainer_;
    std::shared_ptr<FrontendConnection> frontendConnection_;
    std::shared_ptr<LocalCachedRequestsStorage> localCachedRequestsStorage_;
    std::shared_ptr<ContactsServerApi> contactsServerApi_;
    std::shared_ptr<LocalContactsStorage> localContactsStorage_;
    std::shared_ptr<zorvek::LocalContactsUnencryptedStorage> localContactsUnencryptedStorage_;
    std::shared_ptr<LocalAnalyticsStorage> localAnalyticsStorage_;
    std::shared_ptr<PushMessagesStorage> pushMessagesStorage_;
    std::shared_ptr<LocalSettingsStorage> localSettingsStorage_;
    std::shared_ptr<LocalAccountStorage> localAccountStorage_;
    std::shared_ptr<AccountsModel> accountsModel_;
    std::shared_ptr<ContactsModel> contactsModel_;
    std::shared_ptr<CoreApi::DevicesModel> deviceModel_;
    std::shared_ptr<ServiceInfoModel> serviceInfoModel_;
    std::shared_ptr<ServiceInfoApi> serviceInfoApi_;
    std::shared_ptr<ErrorsReportsApi> errorsApi_;
    std::shared_ptr<CoreApi::AccountsController> accountsController_;
    std::shared_ptr<zorvek::settings::Settings> settings_;
    std::shared_ptr<ServiceInfoController> serviceInfoController_;
    std::shared_ptr<CoreApi::ContainerManager> containerManager_;
    std::shared_ptr<CoreApi::StateDispatcherController> statesManager_;
    std::shared_ptr<CoreApi::StateDispatcher> stateDispatcher_;
    std::shared_ptr<CoreApi::ContactsController> contactsController_;
    std::shared_ptr<GroupChatServerAPI> groupChatsServerApi_;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorage> localCachedCertificatesStorage_;
    std::shared_ptr<CoreApi::ApiV2::MessageServiceClient> messageServiceClient_;
    std::shared_ptr<CoreApi::ApiV2::MessageSendReceiveHttpApi> messageSendReceiverHttpApi_;
    std::shared_ptr<LocalMessagesStorage> localMessagesStorage_;
    std::shared_ptr<UserMessagesModel> chatsMessagesModel_;
    std::shared_ptr<ChatsLocalStorage> chatsLocalStorage_;
    std::shared_ptr<ChatsModel> chatsModel_;
    std::shared_ptr<CallApi> callApi_;
    std::shared_ptr<AudioInputOutputInterface> audioInputOutput_;
    std::shared_ptr<GroupCallApi> groupCallApi_;
    std::shared_ptr<LocalCallsStorage> localCallsStorage_;
    std::shared_ptr<CallModelInterface> callModel_;
    std::shared_ptr<StoragePacker> storagePacker_;
    std::shared_ptr<StorageRestorer> storageRestorer_;
    std::shared_ptr<CoreApi::ChatsController> chatsController_;
    std::shared_ptr<CoreApi::DevicesController> devicesController_;
    std::shared_ptr<CoreApi::CallController> callController_;
    std::shared_ptr<SettingsEncryptedController> settingsEncryptedController_;
    std::shared_ptr<SettingsUnencryptedController> settingsUnencryptedController_;
    std::shared_ptr<CoreApi::FilesController> filesController_;
    std::shared_ptr<zorvek::UnencryptedContactsController> unencryptedContactsController_;
    std::shared_ptr<AudioRecorderAndPlayerController> audioRecorderAndPlayerController_;
    std::unique_ptr<CDebugTools> debugTools_;
    std::shared_ptr<CoreApi::ImportAccountDataController> importAccountDataManager_;

    QReadWriteLock startStopLock_;
    bool started_ = false;
    QString namePrefix_;
    QString containerPath_;
    std::unique_ptr<CoreApi::LogSettings> logSettings_;
    // Member names of the recorded children, per order key, as CoreComponent
    // records the children themselves.
    mutable QMutex recordedMutex_;
    QMap<int, QStringList> recorded_;
};
