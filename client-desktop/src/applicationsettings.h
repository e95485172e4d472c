#pragma once

#include <QSettings>
#include <QString>
#include <QVariantList>

// The user's choices about the desktop interface, stored per user in the
// platform's native settings store (selected by the organisation and
// application names), outside the profile and the container. Every read goes
// to the store.
class ApplicationSettings : public QSettings
{
    Q_OBJECT
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool stayInTray READ stayInTray WRITE setStayInTray NOTIFY stayInTrayChanged)
    Q_PROPERTY(bool showNotificationInTray READ showNotificationInTray WRITE setShowNotificationInTray NOTIFY
                   showNotificationInTrayChanged)
    Q_PROPERTY(NotificationPlacement notificationPlacement READ notificationPlacement WRITE setNotificationPlacement
                   NOTIFY notificationPlacementChanged)
    Q_PROPERTY(bool playNotificationSound READ playNotificationSound WRITE setPlayNotificationSound NOTIFY
                   playNotificationSoundChanged)
    Q_PROPERTY(bool showNotifications READ showNotifications WRITE setShowNotifications NOTIFY showNotificationsChanged)
    Q_PROPERTY(bool showAuthorInNotification READ showAuthorInNotification WRITE setShowAuthorInNotification NOTIFY
                   showAuthorInNotificationChanged)
    Q_PROPERTY(bool showPreviewInNotification READ showPreviewInNotification WRITE setShowPreviewInNotification NOTIFY
                   showPreviewInNotificationChanged)
    Q_PROPERTY(int notificationCount READ notificationCount WRITE setNotificationCount NOTIFY notificationCountChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool autoDownloadImages READ autoDownloadImages WRITE setAutoDownloadImages NOTIFY
                   autoDownloadImagesChanged)
    Q_PROPERTY(bool autoDownloadFiles READ autoDownloadFiles WRITE setAutoDownloadFiles NOTIFY autoDownloadFilesChanged)
    Q_PROPERTY(int autoDownloadFilesMb READ autoDownloadFilesMb WRITE setAutoDownloadFilesMb NOTIFY
                   autoDownloadFilesMbChanged)

public:
    enum NotificationPlacement {
        TopLeft = 0,
        TopRight = 1,
        BottomLeft = 2,
        BottomRight = 3,
    };
    Q_ENUM(NotificationPlacement)

    explicit ApplicationSettings(QObject* parent = nullptr);

    QString theme() const;
    bool stayInTray() const;
    bool showNotificationInTray() const;
    NotificationPlacement notificationPlacement() const;
    bool playNotificationSound() const;
    bool showNotifications() const;
    bool showAuthorInNotification() const;
    bool showPreviewInNotification() const;
    int notificationCount() const;
    int fontSize() const;
    bool autoDownloadImages() const;
    bool autoDownloadFiles() const;
    int autoDownloadFilesMb() const;

    void setTheme(const QString& theme);
    void setStayInTray(bool value);
    void setShowNotificationInTray(bool value);
    void setNotificationPlacement(NotificationPlacement value);
    void setPlayNotificationSound(bool value);
    void setShowNotifications(bool value);
    void setShowAuthorInNotification(bool value);
    void setShowPreviewInNotification(bool value);
    void setNotificationCount(int value);
    void setFontSize(int value);
    void setAutoDownloadImages(bool value);
    void setAutoDownloadFiles(bool value);
    void setAutoDownloadFilesMb(int value);

    Q_INVOKABLE QVariantList possibleFontSizes() const;
    Q_INVOKABLE QString getFontSizeName(int fontSize) const;

    // In 64 bits: the megabyte setting may exceed what fits an int in bytes.
    qint64 autoDownloadMaxBytes() const;

    // Removes every key, writes the store at once and announces the theme.
    void reset();

signals:
    void themeChanged(QString theme);
    void stayInTrayChanged(bool value);
    void showNotificationInTrayChanged(bool value);
    void notificationPlacementChanged(NotificationPlacement value);
    void playNotificationSoundChanged(bool value);
    void showNotificationsChanged(bool value);
    void showAuthorInNotificationChanged(bool value);
    void showPreviewInNotificationChanged(bool value);
    void notificationCountChanged(int value);
    void autoDownloadImagesChanged(bool value);
    void autoDownloadFilesChanged(bool value);
    void autoDownloadFilesMbChanged(int value);
    void fontSizeChanged();

private:
    bool readBool(const QString& key, bool fallback) const;
    int readInt(const QString& key, int fallback) const;
    // Stores and signals only when the value differs from what reads now.
    template <class T, class Signal>
    void write(const QString& key, T current, T value, Signal signal);
};
