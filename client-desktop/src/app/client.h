#pragma once

#include "services/containerfileservice.h"
#include "ui/iuiclient.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class AccountService;
class AppLinkService;
class ApplicationSettings;
class ChatRepository;
class ClientFeatures;
class ClientProperties;
class ContactRepository;
class ContactService;
class ContainerService;
class CoreService;
class DeviceService;
class IAudioDeviceRepository;
class ICallRepository;
class IChatService;
class IContactService;
class IFileRepository;
class IMessageRepository;
class ImportAccountDataService;
class LastMessageProvider;
class RegistrationService;
class ShareHelper;
class StatisticService;
class UiServiceInterface;

namespace CoreApi {
class AccountsGeneratedInterface;
class ApiGeneratedInterface;
class CallsGeneratedInterface;
class ChatsGeneratedInterface;
class ContactsGeneratedInterface;
class ContainerGeneratedInterface;
class DevicesGeneratedInterface;
class FilesGeneratedInterface;
class ServiceInfoGeneratedInterface;
enum class AccountStateResult : int;
}  // namespace CoreApi

// The desktop's composition root: one per process. Owns the UI service, the
// settings and the desktop services, registers the repositories, drives the
// top-level screens from the container and account state, keeps the links
// that arrive before the account is ready, and takes everything down in
// order when the event loop ends. GUI thread only.
class Client : public QObject, public IUiClient
{
    Q_OBJECT

public:
    // What the client builds, each from the client it is built for (its core,
    // its core service, and the client as parent where the object has one).
    // The program's own come from programParts(); tests hand recording
    // doubles.
    struct Parts
    {
        template <class T>
        using Make = std::function<T*(Client& client)>;

        // From setCore (they need the core service).
        Make<ContainerService> makeContainerService;
        Make<ContactService> makeContactService;
        // initialize, in creation order.
        Make<UiServiceInterface> makeUiService;
        Make<ApplicationSettings> makeApplicationSettings;
        Make<AccountService> makeAccountService;
        Make<AppLinkService> makeAppLinkService;
        Make<StatisticService> makeStatisticService;
        Make<IChatService> makeChatService;
        Make<ContainerFileService> makeContainerFileService;
        Make<ShareHelper> makeShareHelper;
        Make<DeviceService> makeDeviceService;
        // The repositories, in registration order.
        Make<IAudioDeviceRepository> makeAudioDeviceRepository;
        Make<ContactRepository> makeContactRepository;
        Make<ChatRepository> makeChatRepository;
        Make<IFileRepository> makeFileRepository;
        Make<ICallRepository> makeCallRepository;
        Make<IMessageRepository> makeMessageRepository;
        Make<LastMessageProvider> makeLastMessageProvider;
        // On demand.
        Make<RegistrationService> makeRegistrationService;
        Make<ImportAccountDataService> makeImportAccountDataService;
    };

    // At most this many links wait for the account; later ones are dropped.
    static constexpr int kMaxPendingUrls = 100;

    static Parts programParts();

    explicit Client(QObject* parent = nullptr);
    Client(Parts parts, QObject* parent = nullptr);
    ~Client() override;

    // Null before the one Client exists and after it is gone.
    static Client* instance();

    // Wraps the core in the core service, makes the container and contact
    // services, which hold it, and connects the core service's notices.
    // Meant once, before initialize.
    void setCore(std::shared_ptr<CoreApi::ApiGeneratedInterface> core);
    // Starts the core, builds and starts the desktop. The screen follows when
    // the core service reports the start, from the event loop.
    bool initialize();
    // The event loop, then deinitialize; the loop's exit code.
    int exec();
    // Stops the services, removes the repositories, stops the core with an
    // empty delegate and lets go of it.
    void deinitialize();

    std::shared_ptr<CoreApi::ApiGeneratedInterface> core() const { return core_; }
    std::shared_ptr<CoreService> coreService() const override { return coreService_; }
    ContainerService* containerService() const override;
    AccountService* accountService() const override;
    ContainerFileService* containerFileService() const override;
    DeviceService* deviceService() const;

    ApplicationSettings* applicationSettings() override;
    UiServiceInterface* uiService() override;
    AppLinkService* appLinkService() override;
    ClientFeatures* features() override;
    ClientProperties* properties() override;
    StatisticService* statisticService() override;
    ShareHelper* shareHelper() override;

    IContactService* contactService() override;
    // Null before initialize.
    IChatService* chatService() override;

    // Made, with the client as parent, and started on the first call.
    RegistrationService* registrationService() override;

    // The core's managers while it runs, else empty. GUI thread only: another
    // thread gets a soft assertion and an empty pointer.
    std::shared_ptr<CoreApi::AccountsGeneratedInterface> accountsManager() const;
    std::shared_ptr<CoreApi::CallsGeneratedInterface> callsManager() const;
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chatsManager() const;
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> contactsManager() const;
    std::shared_ptr<CoreApi::ContainerGeneratedInterface> containerManager() const;
    std::shared_ptr<CoreApi::DevicesGeneratedInterface> devicesManager() const;
    std::shared_ptr<CoreApi::FilesGeneratedInterface> filesManager() const;
    std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> serviceInfoManager() const;

    // The links waiting for the account, in arrival order.
    QStringList pendingUrls() const { return pendingUrls_; }

public slots:
    // Queues a link from outside (command line, second instance, file-open)
    // and opens the waiting ones if the account is ready.
    void openUrl(const QString& url);

private slots:
    void onCoreStarted();
    void onAccountStateChanged(CoreApi::AccountStateResult state);
    void onCertificatesUpdated();
    void onContainerDeleted();
    void onDeviceDeletedByUser();
    void onOpenSupportChat();

private:
    template <class Manager>
    std::shared_ptr<Manager> managerOnGuiThread(std::shared_ptr<Manager> (CoreService::*getter)() const,
                                                const char* name) const;
    void onSupportContactIdResolved(qint64 contactId, bool success);
    void processPendingUrls();
    void removeRepositories();

    const Parts parts_;
    std::shared_ptr<CoreApi::ApiGeneratedInterface> core_;
    std::shared_ptr<CoreService> coreService_;
    std::unique_ptr<ContainerService> containerService_;
    QPointer<AccountService> accountService_;
    std::unique_ptr<ContactService> contactService_;
    QPointer<UiServiceInterface> uiService_;
    QPointer<IChatService> chatService_;
    ClientFeatures* const features_;
    ClientProperties* const properties_;
    QPointer<RegistrationService> registrationService_;
    QPointer<ContainerFileService> containerFileService_;
    QPointer<AppLinkService> appLinkService_;
    QStringList pendingUrls_;
    QPointer<StatisticService> statisticService_;
    QPointer<ApplicationSettings> applicationSettings_;
    QPointer<ShareHelper> shareHelper_;
    QPointer<DeviceService> deviceService_;
    bool repositoriesRegistered_ = false;
    // Set from the device's deletion until the core starts afresh: the account
    // states still arriving from the old session must not leave its notice.
    bool sessionDestroyed_ = false;
};
