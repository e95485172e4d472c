#pragma once

#include "core/components/netifaceinfo.h"
#include "core/storages/_contactssyncentry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace CoreApi {

class NetworkListenerInterface;
// The address-book photo accessors take the entry as the import stored it.
using AddressBookSyncEntry = ::_ContactsSyncEntry;

// Everything the core asks of the operating system and the application around
// it. Path and identity answers must not change for the life of the process:
// the core calls these from its own threads as well as from the creating one.
class PlatformInterface
{
public:
    virtual ~PlatformInterface() = default;

    virtual QString deviceName() = 0;
    virtual QString deviceDescription() = 0;
    virtual QString dataRoot() = 0;
    virtual QString profileId() = 0;
    virtual QString legacyContainerPath() = 0;
    virtual QString settingsFilePath() = 0;
    virtual QString unencryptedDbPath() = 0;
    // Must create the directory of the log file and keep returning one path.
    virtual QString logFilePath() = 0;
    virtual bool isOnline() = 0;
    virtual void connectNetworkListener(std::shared_ptr<NetworkListenerInterface> listener) = 0;
    virtual QList<NetIfaceInfo> networkConfigurations() = 0;
    virtual void platformHook() = 0;
    virtual int buildNumber() = 0;
    virtual void platformHookWithValue(const QVariant& value) = 0;
    virtual QString applicationVersion() = 0;
    virtual QString platformName() = 0;
    // The big and the small photo of the entry in the platform's address book.
    virtual QByteArray addressBookPhoto(const AddressBookSyncEntry& entry) = 0;
    virtual QByteArray addressBookAvatar(const AddressBookSyncEntry& entry) = 0;
};

}  // namespace CoreApi
