#pragma once

#include "applicationsettings.h"
#include "services/applinkservice.h"
#include "clientfeatures.h"
#include "clientproperties.h"
#include "services/ichatservice.h"
#include "services/icontactservice.h"
#include "services/icontainerfileservice.h"
#include "services/statisticservice.h"
#include "services/coreservice.h"
#include "ui/iuiclient.h"
#include "ui/sharehelper.h"
#include "ui/uiserviceinterface.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// The Client as the UI layer sees it, with the objects it serves. The
// settings store lies in a temporary directory under a test organisation, so
// the user's real settings are never touched.
class FakeUiClient : public IUiClient
{
public:
    FakeUiClient()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        savedOrganization_ = QCoreApplication::organizationName();
        QCoreApplication::setOrganizationName(QStringLiteral("ZorvekUiTest"));
        settings_ = new ApplicationSettings;
    }

    // Deletes what is still alive: an object a QML engine deleted by mistake
    // shows as a null accessor in the test instead of a double deletion.
    ~FakeUiClient() override
    {
        delete settings_.data();
        delete linkService_.data();
        delete features_.data();
        delete properties_.data();
        delete statisticService_.data();
        delete shareHelper_.data();
        QCoreApplication::setOrganizationName(savedOrganization_);
        QStandardPaths::setTestModeEnabled(false);
    }

    ApplicationSettings* applicationSettings() override { return settings_; }
    UiServiceInterface* uiService() override { return uiService_; }
    AppLinkService* appLinkService() override { return linkService_; }
    ClientFeatures* features() override { return features_; }
    ClientProperties* properties() override { return properties_; }
    StatisticService* statisticService() override { return statisticService_; }
    ShareHelper* shareHelper() override { return shareHelper_; }
    // The registration service needs the account services: none here.
    RegistrationService* registrationService() override { return nullptr; }

    IContactService* contactService() override { return contactService_; }
    IChatService* chatService() override { return chatService_; }
    IContainerFileService* containerFileService() const override { return containerFileService_; }

    void setUiService(UiServiceInterface* service) { uiService_ = service; }
    void setContactService(IContactService* service) { contactService_ = service; }
    void setChatService(IChatService* service) { chatService_ = service; }
    void setContainerFileService(IContainerFileService* service) { containerFileService_ = service; }
    std::shared_ptr<CoreService> coreService() const override { return coreService_; }
    void setCoreService(std::shared_ptr<CoreService> service) { coreService_ = std::move(service); }
    // Takes the object; the one it replaces is deleted.
    void setAppLinkService(AppLinkService* service)
    {
        delete linkService_.data();
        linkService_ = service;
    }

private:
    QTemporaryDir settingsDir_;
    QString savedOrganization_;
    QPointer<ApplicationSettings> settings_;
    QPointer<AppLinkService> linkService_ = new AppLinkService;
    QPointer<ClientFeatures> features_ = new ClientFeatures;
    QPointer<ClientProperties> properties_ = new ClientProperties;
    QPointer<UiServiceInterface> uiService_;
    QPointer<IContactService> contactService_;
    QPointer<IChatService> chatService_;
    QPointer<IContainerFileService> containerFileService_;
    QPointer<StatisticService> statisticService_ = new StatisticService;
    // Made after the service pointers it asks for its limits.
    QPointer<ShareHelper> shareHelper_ = new ShareHelper;
    std::shared_ptr<CoreService> coreService_;
};
