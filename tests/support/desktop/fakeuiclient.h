#pragma once

#include "applicationsettings.h"
#include "applinkservice.h"
#include "clientfeatures.h"
#include "clientproperties.h"
#include "ui/iuiclient.h"
#include "ui/uiserviceinterface.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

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
        settings_ = std::make_unique<ApplicationSettings>();
    }

    ~FakeUiClient() override
    {
        settings_.reset();
        QCoreApplication::setOrganizationName(savedOrganization_);
        QStandardPaths::setTestModeEnabled(false);
    }

    ApplicationSettings* applicationSettings() override { return settings_.get(); }
    UiServiceInterface* uiService() override { return uiService_; }
    AppLinkService* appLinkService() override { return &linkService_; }
    ClientFeatures* features() override { return &features_; }
    ClientProperties* properties() override { return &properties_; }

    void setUiService(UiServiceInterface* service) { uiService_ = service; }

private:
    QTemporaryDir settingsDir_;
    QString savedOrganization_;
    std::unique_ptr<ApplicationSettings> settings_;
    AppLinkService linkService_;
    ClientFeatures features_;
    ClientProperties properties_;
    QPointer<UiServiceInterface> uiService_;
};
