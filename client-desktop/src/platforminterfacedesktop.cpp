/*
 * Holds the data root and derives the profile's file paths and identifier from it. The constructor
 * and setProfilePath create the directory and recompute the identifier, as setDeviceId does for
 * its own input, so the identifier matches the current values. Paths are joined on request and
 * follow a changed root, except the log path, which is shared by the process.
 */
#include "platforminterfacedesktop.h"

#include "appinfo.h"
#include "core/utils/privatefiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

// Guards the path below, which belongs to the process and not to one instance.
QMutex logFilePathMutex;
QString processLogFilePath;

}  // namespace

PlatformInterfaceDesktop::PlatformInterfaceDesktop()
    : QObject(nullptr)
    , dataRoot_(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
{
    CoreApi::makePrivateDirectory(dataRoot_);
    updateProfileId();
}

PlatformInterfaceDesktop::~PlatformInterfaceDesktop() = default;

void PlatformInterfaceDesktop::setProfilePath(const QString& path)
{
    dataRoot_ = path;
    CoreApi::makePrivateDirectory(dataRoot_);
    updateProfileId();
}

void PlatformInterfaceDesktop::setDeviceId(const QString& deviceId)
{
    // Until this is called, the identifier is computed from an empty device id and the data root
    // alone.
    deviceId_ = deviceId;
    updateProfileId();
}

QString PlatformInterfaceDesktop::canonicalDataRoot() const
{
    return QFileInfo(dataRoot_).canonicalFilePath();
}

void PlatformInterfaceDesktop::updateProfileId()
{
    // The hash takes the root as text, not as a resolved path: "/data/a" and "/data/a/" name one
    // directory but give two identifiers. The result is 64 hexadecimal digits.
    const QByteArray digest = QCryptographicHash::hash((deviceId_ + dataRoot_).toUtf8(), QCryptographicHash::Sha256);
    profileId_ = QString::fromLatin1(digest.toHex());
}

QString PlatformInterfaceDesktop::dataRoot() { return dataRoot_; }
QString PlatformInterfaceDesktop::profileId() { return profileId_; }
QString PlatformInterfaceDesktop::legacyContainerPath() { return dataRoot_ + QStringLiteral("/container"); }
QString PlatformInterfaceDesktop::settingsFilePath() { return dataRoot_ + QStringLiteral("/settings.json"); }
QString PlatformInterfaceDesktop::unencryptedDbPath() { return dataRoot_ + QStringLiteral("/unencrypted_db_file"); }

QString PlatformInterfaceDesktop::logFilePath()
{
    QMutexLocker lock(&logFilePathMutex);
    // The first caller's data root wins; a later setProfilePath moves the other paths but not the
    // log.
    if (processLogFilePath.isEmpty()) {
        const QString dir = dataRoot_ + QStringLiteral("/logs");
        CoreApi::makePrivateDirectory(dir);
        processLogFilePath = dir + QStringLiteral("/debug.log");
    }
    return processLogFilePath;
}

void PlatformInterfaceDesktop::platformHook() {}
int PlatformInterfaceDesktop::buildNumber() { return AppInfo::buildNumber(); }
void PlatformInterfaceDesktop::platformHookWithValue(const QVariant&) {}
QString PlatformInterfaceDesktop::applicationVersion() { return AppInfo::versionString(); }
// The operating-system family the client reports itself as; kept as the
// client family name peers know, whatever the host system is.
QString PlatformInterfaceDesktop::platformName() { return QStringLiteral("Windows"); }
// No address book is read here, so both the photo and the avatar are empty for any entry.
QByteArray PlatformInterfaceDesktop::addressBookPhoto(const CoreApi::AddressBookSyncEntry&) { return {}; }
QByteArray PlatformInterfaceDesktop::addressBookAvatar(const CoreApi::AddressBookSyncEntry&) { return {}; }
