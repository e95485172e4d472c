#pragma once

#include "inotificationsystem.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class NotificationSound;
class QQuickView;
class QScreen;

// New incoming messages as small frameless windows in a corner of the
// screen: at most the configured number at once, stacked away from the
// corner, with a sound; a click brings the main window forward. Each popup is
// a top-level view with its own engine. GUI thread only.
class NotificationSystem : public INotificationSystem
{
    Q_OBJECT

public:
    // What the system takes from outside; tests hand their own.
    struct Options
    {
        QUrl popupUrl{QStringLiteral("qrc:/qml/NotificationPopup.qml")};
        // The desktop without the taskbar on that screen.
        std::function<QRect(QScreen* screen)> availableGeometry;
        std::function<NotificationSound*(QObject* parent)> makeSound;
    };
    static constexpr int kDefaultTtlMsecs = 5000;

    explicit NotificationSystem(QObject* parent = nullptr);
    NotificationSystem(Options options, QObject* parent = nullptr);
    ~NotificationSystem() override;

    void setNetworkAccessManagerFactory(QQmlNetworkAccessManagerFactory* factory) override;

    // The open popups, oldest first.
    const QList<QQuickView*>& popups() const { return popups_; }

public slots:
    void setApplicationWindow(QWindow* window) override;
    void showNotification(qlonglong chatId, qlonglong messageId, int ttlMsecs) override;
    void showNotification(qlonglong chatId, qlonglong messageId);
    void closeAllNotifications() override;
    void onClicked();

private:
    QQuickView* createPopup(const QVariantMap& initialProperties);
    QPoint popupPosition(const QSize& size) const;
    void restackPopups();
    void playSound();
    void onPopupHidden(QQuickView* view);

    const Options options_;
    QQmlNetworkAccessManagerFactory* factory_ = nullptr;
    QPointer<QWindow> applicationWindow_;
    QList<QQuickView*> popups_;
    int marginX_ = 0;
    int marginY_ = 0;
    int spacing_ = 0;
    NotificationSound* sound_ = nullptr;
};
