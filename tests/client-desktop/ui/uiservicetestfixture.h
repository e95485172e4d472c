/*
 * Sets up a UiService_QML on test doubles and takes it down again after each test. A test
 * registers repositories and calls client() as needed, then calls startService(), or parts() and
 * makeService() when it wants to change a part first. The factories filled in by parts() leave
 * what they make in notificationSystem, tray and accessManagerDesigns, where the test can look at
 * it. Their lambdas hold the fixture's this, so no service may outlive the fixture.
 */
#pragma once

#include "design.h"
#include "serviceregistry.h"
#include "support/desktop/fakenotificationsystem.h"
#include "support/desktop/faketraypresenter.h"
#include "support/desktop/fakeuichatrepository.h"
#include "support/desktop/fakeuiclient.h"
#include "support/desktop/fakeuimessagerepository.h"
#include "ui/uiservice_qml.h"
#include "uitestprobe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QTranslator>

#include <memory>
#include <mutex>

// A UI service over doubles: the tests' own main QML and catalogues, a fixed
// system locale, a manual clock, a recording notification system, tray
// presenter and access-manager factory.
class UiServiceTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerUiTestTypes();
        UiTestProbe::instance().reset();
        // A default-constructed QLocale is the current default, so this keeps the setting that
        // TearDown puts back.
        savedDefaultLocale_ = QLocale();
    }

    void TearDown() override
    {
        // The service goes first, while the repositories, the client and the members its lambdas
        // read still exist.
        service_.reset();
        ServiceRegistry::instance().remove<UiChatRepository>();
        ServiceRegistry::instance().remove<UiMessageRepository>();
        client_.reset();
        // Catalogues stay installed for the process; the next test starts clean.
        for (QTranslator* translator : qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly)) {
            // findChildren returned its own list, so deleting a translator, which takes it out of
            // qApp's children, does not disturb the loop.
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QLocale::setDefault(savedDefaultLocale_);
        UiTestProbe::instance().reset();
    }

    UiService_QML::Parts parts(const QString& mainQml = QStringLiteral("application.qml"))
    {
        UiService_QML::Parts parts = UiService_QML::programParts();
        parts.mainQmlUrl = QUrl(QStringLiteral("qrc:/uitest/qml/") + mainQml);
        parts.translationsDirectory = QStringLiteral(":/uitest/i18n");
        // Locale and clock are read at each call, so a test can change systemLocale or now after
        // the service was made.
        parts.systemLocale = [this] { return systemLocale; };
        parts.currentMSecsSinceEpoch = [this] { return now; };
        parts.makeNotificationSystem = [this](QObject* parent) {
            auto* system = new FakeNotificationSystem(popupLog, parent);
            notificationSystem = system;
            return system;
        };
        parts.makeTrayPresenter = [this](QObject* parent) {
            tray = new FakeTrayPresenter(parent);
            return tray;
        };
        parts.makeAccessManager = [this](Design* design, QObject* parent) {
            // The lock covers calls from several threads; a test reading the list while the
            // service runs needs it too.
            std::lock_guard<std::mutex> lock(accessManagerMutex);
            accessManagerDesigns.append(design);
            return new QNetworkAccessManager(parent);
        };
        return parts;
    }

    UiService_QML& makeService(UiService_QML::Parts serviceParts)
    {
        service_ = std::make_unique<UiService_QML>(std::move(serviceParts));
        // A client is attached only if client() was called before this point; one made later stays
        // unconnected to the service.
        if (client_)
            client_->setUiService(service_.get());
        return *service_;
    }

    UiService_QML& startService(const QString& mainQml = QStringLiteral("application.qml"))
    {
        UiService_QML& service = makeService(parts(mainQml));
        service.start();
        return service;
    }

    FakeUiClient& client()
    {
        if (!client_)
            client_ = std::make_unique<FakeUiClient>();
        return *client_;
    }

    // Registered for the service to find; the registry owns them.
    FakeUiChatRepository* registerChatRepository()
    {
        auto* repository = new FakeUiChatRepository;
        ServiceRegistry::instance().add<UiChatRepository>(repository);
        return repository;
    }

    FakeUiMessageRepository* registerMessageRepository()
    {
        auto* repository = new FakeUiMessageRepository;
        ServiceRegistry::instance().add<UiMessageRepository>(repository);
        return repository;
    }

    QLocale systemLocale{QLocale::Russian, QLocale::Russia};
    // Milliseconds; time stands still until the test moves it, so now += 1000 lets one second
    // pass.
    qint64 now = 1700000000000;
    // The fixture's share keeps the log readable after the notification system is gone.
    std::shared_ptr<FakeNotificationSystem::Log> popupLog = std::make_shared<FakeNotificationSystem::Log>();
    // QPointer turns null once its object is deleted, so these two do not dangle after the service
    // is gone.
    QPointer<FakeNotificationSystem> notificationSystem;
    QPointer<FakeTrayPresenter> tray;
    std::mutex accessManagerMutex;
    QList<Design*> accessManagerDesigns;

private:
    std::unique_ptr<FakeUiClient> client_;
    std::unique_ptr<UiService_QML> service_;
    QLocale savedDefaultLocale_;
};
