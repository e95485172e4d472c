#include "applicationsettings.h"

#include "design.h"
#include "globalconstants.h"

namespace Keys = GlobalConstants::SettingsKeys;

namespace {

constexpr bool kDefaultFlag = true;
constexpr int kDefaultNotificationCount = 3;
constexpr int kDefaultFontSize = 16;
constexpr int kDefaultAutoDownloadFilesMb = 3;

}  // namespace

ApplicationSettings::ApplicationSettings(QObject* parent)
    : QSettings(parent)
{
}

bool ApplicationSettings::readBool(const QString& key, bool fallback) const
{
    return value(key, fallback).toBool();
}

int ApplicationSettings::readInt(const QString& key, int fallback) const
{
    return value(key, fallback).toInt();
}

template <class T, class Signal>
void ApplicationSettings::write(const QString& key, T current, T newValue, Signal signal)
{
    if (current == newValue)
        return;
    setValue(key, newValue);
    emit(this->*signal)(newValue);
}

QString ApplicationSettings::theme() const
{
    const QString stored = value(Keys::kTheme, Design::defaultTheme()).toString();
    return Design::availableThemes().contains(stored) ? stored : Design::defaultTheme();
}

bool ApplicationSettings::stayInTray() const { return readBool(Keys::kStayInTray, kDefaultFlag); }
bool ApplicationSettings::showNotificationInTray() const { return readBool(Keys::kShowNotificationInTray, kDefaultFlag); }

ApplicationSettings::NotificationPlacement ApplicationSettings::notificationPlacement() const
{
    const int stored = readInt(Keys::kNotificationPlacement, -1);
    return stored < 0 ? BottomRight : static_cast<NotificationPlacement>(stored);
}

bool ApplicationSettings::playNotificationSound() const { return readBool(Keys::kPlayNotificationSound, kDefaultFlag); }
bool ApplicationSettings::showNotifications() const { return readBool(Keys::kShowNotifications, kDefaultFlag); }
bool ApplicationSettings::showAuthorInNotification() const { return readBool(Keys::kShowAuthorInNotification, kDefaultFlag); }
bool ApplicationSettings::showPreviewInNotification() const { return readBool(Keys::kShowPreviewInNotification, kDefaultFlag); }
int ApplicationSettings::notificationCount() const { return readInt(Keys::kNotificationCount, kDefaultNotificationCount); }
int ApplicationSettings::fontSize() const { return readInt(Keys::kFontSize, kDefaultFontSize); }
bool ApplicationSettings::autoDownloadImages() const { return readBool(Keys::kAutoDownloadImages, kDefaultFlag); }
bool ApplicationSettings::autoDownloadFiles() const { return readBool(Keys::kAutoDownloadFiles, kDefaultFlag); }
int ApplicationSettings::autoDownloadFilesMb() const { return readInt(Keys::kAutoDownloadFilesMb, kDefaultAutoDownloadFilesMb); }

void ApplicationSettings::setTheme(const QString& theme)
{
    // Stored as given; the getter falls back for a name it does not know.
    write(Keys::kTheme, this->theme(), theme, &ApplicationSettings::themeChanged);
}

void ApplicationSettings::setStayInTray(bool v) { write(Keys::kStayInTray, stayInTray(), v, &ApplicationSettings::stayInTrayChanged); }

void ApplicationSettings::setShowNotificationInTray(bool v)
{
    write(Keys::kShowNotificationInTray, showNotificationInTray(), v, &ApplicationSettings::showNotificationInTrayChanged);
}

void ApplicationSettings::setNotificationPlacement(NotificationPlacement v)
{
    if (notificationPlacement() == v)
        return;
    setValue(Keys::kNotificationPlacement, static_cast<int>(v));
    emit notificationPlacementChanged(v);
}

void ApplicationSettings::setPlayNotificationSound(bool v)
{
    write(Keys::kPlayNotificationSound, playNotificationSound(), v, &ApplicationSettings::playNotificationSoundChanged);
}

void ApplicationSettings::setShowNotifications(bool v)
{
    write(Keys::kShowNotifications, showNotifications(), v, &ApplicationSettings::showNotificationsChanged);
}

void ApplicationSettings::setShowAuthorInNotification(bool v)
{
    write(Keys::kShowAuthorInNotification, showAuthorInNotification(), v,
          &ApplicationSettings::showAuthorInNotificationChanged);
}

void ApplicationSettings::setShowPreviewInNotification(bool v)
{
    write(Keys::kShowPreviewInNotification, showPreviewInNotification(), v,
          &ApplicationSettings::showPreviewInNotificationChanged);
}

void ApplicationSettings::setNotificationCount(int v)
{
    write(Keys::kNotificationCount, notificationCount(), v, &ApplicationSettings::notificationCountChanged);
}

void ApplicationSettings::setFontSize(int v)
{
    // Unlike the others, an unset key counts as a change: the first choice is
    // always stored, even the default.
    const QVariant stored = value(Keys::kFontSize);
    if (stored.isValid() && stored.toInt() == v)
        return;
    setValue(Keys::kFontSize, v);
    emit fontSizeChanged();
}

void ApplicationSettings::setAutoDownloadImages(bool v)
{
    write(Keys::kAutoDownloadImages, autoDownloadImages(), v, &ApplicationSettings::autoDownloadImagesChanged);
}

void ApplicationSettings::setAutoDownloadFiles(bool v)
{
    write(Keys::kAutoDownloadFiles, autoDownloadFiles(), v, &ApplicationSettings::autoDownloadFilesChanged);
}

void ApplicationSettings::setAutoDownloadFilesMb(int v)
{
    write(Keys::kAutoDownloadFilesMb, autoDownloadFilesMb(), v, &ApplicationSettings::autoDownloadFilesMbChanged);
}

QVariantList ApplicationSettings::possibleFontSizes() const
{
    return {14, 16, 20};
}

QString ApplicationSettings::getFontSizeName(int fontSize) const
{
    switch (fontSize) {
    case 14:
        return tr("Small");
    case 16:
        return tr("Medium");
    case 20:
        return tr("Large");
    default:
        return tr("Invalid");
    }
}

qint64 ApplicationSettings::autoDownloadMaxBytes() const
{
    return static_cast<qint64>(autoDownloadFilesMb()) * 1048576;
}

void ApplicationSettings::reset()
{
    clear();
    sync();
    emit themeChanged(theme());
}
