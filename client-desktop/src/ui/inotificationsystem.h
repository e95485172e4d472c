#pragma once

#include <QObject>

class QQmlNetworkAccessManagerFactory;
class QWindow;

// What the UI service needs of the popup notification system, which it
// creates when it starts and drops when it stops.
class INotificationSystem : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The popups' engines load network resources through the main engine's
    // factory; it outlives the notification system.
    virtual void setNetworkAccessManagerFactory(QQmlNetworkAccessManagerFactory* factory) = 0;

public slots:
    virtual void setApplicationWindow(QWindow* window) = 0;
    virtual void showNotification(qlonglong chatId, qlonglong messageId, int ttlMsecs) = 0;
    virtual void closeAllNotifications() = 0;
};
