#pragma once

#include "core/components/platforminterface.h"

#include <QObject>
#include <QString>

// What any desktop system answers the same way: where the profile lives, the
// profile identifier and the build's version.
class PlatformInterfaceDesktop : public QObject, public CoreApi::PlatformInterface
{
    Q_OBJECT

public:
    // The data root is the writable application-data location, created when
    // missing; the organisation and application names must be set before.
    PlatformInterfaceDesktop();
    ~PlatformInterfaceDesktop() override;

    // Only before the core exists: replaces the data root (text unchanged),
    // creates the directory and recomputes the profile id.
    void setProfilePath(const QString& path);
    void setDeviceId(const QString& deviceId);
    // Symbolic links and ".." resolved; empty when the directory is missing.
    QString canonicalDataRoot() const;

    QString dataRoot() override;
    QString profileId() override;
    QString legacyContainerPath() override;
    QString settingsFilePath() override;
    QString unencryptedDbPath() override;
    // Fixed by the first call for the whole process.
    QString logFilePath() override;
    void platformHook() override;
    int buildNumber() override;
    void platformHookWithValue(const QVariant& value) override;
    QString applicationVersion() override;
    QString platformName() override;
    QByteArray addressBookPhoto(const CoreApi::AddressBookSyncEntry& entry) override;
    QByteArray addressBookAvatar(const CoreApi::AddressBookSyncEntry& entry) override;

protected:
    QString deviceId() const { return deviceId_; }

private:
    void updateProfileId();

    QString dataRoot_;
    QString deviceId_;
    QString profileId_;
};
