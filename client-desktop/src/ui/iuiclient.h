#pragma once

#include <memory>

class AccountService;
class AppLinkService;
class ApplicationSettings;
class ClientFeatures;
class ClientProperties;
class ContainerService;
class CoreService;
class IChatService;
class IContactService;
class IContainerFileService;
class RegistrationService;
class ShareHelper;
class StatisticService;
class UiServiceInterface;

// The composition root as the UI layer sees it. The Client sits above this
// layer; it derives from this (after QObject) and so makes itself known for
// its lifetime. Each accessor gives null while the object does not exist.
// GUI thread only.
class IUiClient
{
public:
    // Null before a Client exists and after it is gone.
    static IUiClient* instance();

    virtual ApplicationSettings* applicationSettings() = 0;
    virtual UiServiceInterface* uiService() = 0;
    virtual AppLinkService* appLinkService() = 0;
    virtual ClientFeatures* features() = 0;
    virtual ClientProperties* properties() = 0;
    virtual StatisticService* statisticService() = 0;
    virtual ShareHelper* shareHelper() = 0;
    // Made and started on the first call.
    virtual RegistrationService* registrationService() = 0;
    virtual IContactService* contactService() { return nullptr; }
    virtual IChatService* chatService() { return nullptr; }
    virtual IContainerFileService* containerFileService() const { return nullptr; }
    virtual ContainerService* containerService() const { return nullptr; }
    virtual AccountService* accountService() const { return nullptr; }
    virtual std::shared_ptr<CoreService> coreService() const = 0;

    IUiClient(const IUiClient&) = delete;
    IUiClient& operator=(const IUiClient&) = delete;

protected:
    IUiClient();
    virtual ~IUiClient();
};
