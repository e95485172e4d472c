#pragma once

#include "navigation.h"
#include "uiserviceinterface.h"

#include <QLocale>
#include <QPointer>
#include <QQmlNetworkAccessManagerFactory>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <memory>

class ApplicationSettings;
class Design;
class INotificationSystem;
class ITrayPresenter;
class QNetworkAccessManager;
class QQmlApplicationEngine;
class QQmlEngine;

// The UI service on Qt Quick: owns the QML engine and what the QML layer
// needs of the program (translations, theme, tray presenter, popups, fonts,
// style, types, network access, image providers, navigation), loads the main
// QML file and watches the main window for user activity.
class UiService_QML : public UiServiceInterface
{
    Q_OBJECT

public:
    // The pieces start builds from classes that live elsewhere, and the
    // outside values it reads. The program's own come from programParts();
    // tests hand doubles. An empty factory builds nothing, and what needs the
    // piece is skipped.
    struct Parts
    {
        std::function<INotificationSystem*(QObject* parent)> makeNotificationSystem;
        std::function<ITrayPresenter*(QObject* parent)> makeTrayPresenter;
        // Called on the engine's loading threads too; the design may be null.
        std::function<QNetworkAccessManager*(Design* design, QObject* parent)> makeAccessManager;
        std::function<QLocale()> systemLocale;
        std::function<qint64()> currentMSecsSinceEpoch;
        QString translationsDirectory;
        QUrl mainQmlUrl;
    };

    // Gives every engine a manager for the current design.
    class NamFactory : public QQmlNetworkAccessManagerFactory
    {
    public:
        explicit NamFactory(std::function<QNetworkAccessManager*(Design*, QObject*)> makeAccessManager);

        void setDesign(Design* design) { design_.store(design); }
        QNetworkAccessManager* create(QObject* parent) override;

    private:
        const std::function<QNetworkAccessManager*(Design*, QObject*)> makeAccessManager_;
        std::atomic<Design*> design_{nullptr};
    };

    static Parts programParts();

    explicit UiService_QML(QObject* parent = nullptr);
    UiService_QML(Parts parts, QObject* parent = nullptr);
    ~UiService_QML() override;

    void start() override;
    void stop() override;

    void loadUi() override;
    void activateWindow() override;
    int onUiLoaded() override;
    void showSplash() override;
    void showOnboarding() override;
    void showRegistrationWizard() override;
    void showOpenContainer() override;
    void showThisSessionDestroyed() override;
    void showNeedRecreateContainer() override;
    void showImportData() override;
    void showMainWindow() override;
    void showUpdate() override;
    void alert(const QString& text, int durationMsecs) override;
    void showNotification(qint64 chatId, qint64 messageId, int lifetimeMsecs) override;
    void closeAllNotifications() override;
    QUrl makeImageUrl(const QString& kind, Int64 id) override;
    QUrl makeThumbnailUrl(Int64 id, bool fromThumbnailProvider) override;
    QQmlImageProviderBase* imageViewerProvider() override;
    QWindow* mainWindow() override;
    qint64 lastUserActionTime() override;

    // Made known to QML once per process, before the first engine exists.
    static void registerQmlTypes();

    // The objects the QML singletons and the tests reach; null while absent.
    QQmlApplicationEngine* engine() const { return engine_; }
    Design* design() const { return design_; }
    ITrayPresenter* trayPresenter() const { return trayPresenter_; }
    Navigation* navigation() { return &navigation_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initLocale();
    static void loadFonts();
    void setupEngine(QQmlEngine& engine);
    void makeConnection();
    void onTotalUnreadMessageCountChanged(int count);
    void onMessageAdded(qint64 chatId, qint64 messageId);

    const Parts parts_;
    QQmlApplicationEngine* engine_ = nullptr;
    const std::unique_ptr<NamFactory> namFactory_;
    Navigation navigation_;
    Design* design_ = nullptr;
    ITrayPresenter* trayPresenter_ = nullptr;
    QPointer<QWindow> mainWindow_;
    QSharedPointer<INotificationSystem> notificationSystem_;
    qint64 lastUserActionTime_ = 0;
};
