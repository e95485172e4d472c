#pragma once

#include "iclientservice.h"
#include "int64.h"

#include <QString>
#include <QUrl>

class QQmlImageProviderBase;
class QWindow;

// The desktop's UI service: switches the top-level screens, raises popups,
// builds image URLs and reports the user's activity in the main window.
// GUI thread only.
class UiServiceInterface : public IClientService
{
    Q_OBJECT

public:
    using IClientService::IClientService;

    bool isMainWindowActive();

public slots:
    virtual void loadUi() = 0;
    virtual void activateWindow() = 0;
    virtual int onUiLoaded() = 0;
    virtual void showSplash() = 0;
    virtual void showOnboarding() = 0;
    virtual void showRegistrationWizard() = 0;
    virtual void showOpenContainer() = 0;
    virtual void showThisSessionDestroyed() = 0;
    virtual void showNeedRecreateContainer() = 0;
    virtual void showImportData() = 0;
    virtual void showMainWindow() = 0;
    virtual void showUpdate() = 0;
    virtual void alert(const QString& text, int durationMsecs) = 0;
    virtual void showNotification(qint64 chatId, qint64 messageId, int lifetimeMsecs) = 0;
    // The popups still up, of a session that has ended.
    virtual void closeAllNotifications() = 0;
    virtual QUrl makeImageUrl(const QString& kind, Int64 id) = 0;
    virtual QUrl makeThumbnailUrl(Int64 id, bool fromThumbnailProvider) = 0;
    virtual QQmlImageProviderBase* imageViewerProvider() = 0;
    virtual QWindow* mainWindow() = 0;
    virtual qint64 lastUserActionTime() = 0;

signals:
    void userFocusLost();
    void userLastActionTimeChanged(qint64 timestamp);
};
