/*
 * Declares the one object through which the UI drives the core and reaches its controllers. A
 * caller starts the core first, fetches the controllers it needs by the getters and talks to those
 * directly afterwards. Stopping and the two deletions report through an OpResult delegate, while
 * start() has none here and is followed by isStarted(). Log settings and log files are served by
 * the same object.
 */
#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/models/opresult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace CoreApi {

// Forward declarations are enough here because the getters only return shared pointers; a caller
// includes the header of the interface it uses.
class AccountsGeneratedInterface;
class AudioRecorderAndPlayerGeneratedInterface;
class CallsGeneratedInterface;
class ChatsGeneratedInterface;
class ContactsGeneratedInterface;
class ContainerGeneratedInterface;
class DevicesGeneratedInterface;
class FilesGeneratedInterface;
class ImportAccountDataManagerGeneratedInterface;
class ServiceInfoGeneratedInterface;
class SettingsEncryptedGeneratedInterface;
class SettingsUnencryptedGeneratedInterface;
class StatesGeneratedInterface;
class UnencryptedContactsStorageGeneratedInterface;

using OpResultDelegate = Delegate<void(CoreApi::OpResult)>;

// What the desktop sees of the core: start and stop, deletion of the local
// data, one getter per UI-facing controller and the log settings. Everything
// runs on the calling thread (the GUI thread on the desktop).
class ApiGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual void start() = 0;
    virtual bool isStarted() = 0;
    virtual void stop(OpResultDelegate delegate) = 0;
    // Stops the core before it removes the files, so it can be called while the core runs, unlike
    // wipeDataFiles().
    virtual void deleteContainer(OpResultDelegate delegate) = 0;
    // Fails at once if the core is started. In Core, mode 1 shortens long files step by step, mode
    // 2 also overwrites each piece before cutting it off, and other values go straight to
    // overwriting the beginning.
    virtual void wipeDataFiles(int mode, OpResultDelegate delegate) = 0;

    virtual std::shared_ptr<ContainerGeneratedInterface> containerManager() = 0;
    virtual std::shared_ptr<StatesGeneratedInterface> statesManager() = 0;
    virtual std::shared_ptr<ImportAccountDataManagerGeneratedInterface> importAccountDataManager() = 0;
    virtual std::shared_ptr<AccountsGeneratedInterface> accountsManager() = 0;
    virtual std::shared_ptr<DevicesGeneratedInterface> devicesManager() = 0;
    virtual std::shared_ptr<ContactsGeneratedInterface> contactsManager() = 0;
    virtual std::shared_ptr<ChatsGeneratedInterface> chatsManager() = 0;
    virtual std::shared_ptr<FilesGeneratedInterface> filesManager() = 0;
    virtual std::shared_ptr<SettingsUnencryptedGeneratedInterface> settingsUnencryptedManager() = 0;
    virtual std::shared_ptr<SettingsEncryptedGeneratedInterface> settingsEncryptedManager() = 0;
    virtual std::shared_ptr<CallsGeneratedInterface> callsManager() = 0;
    virtual std::shared_ptr<ServiceInfoGeneratedInterface> serviceInfoManager() = 0;
    virtual std::shared_ptr<UnencryptedContactsStorageGeneratedInterface> unencryptedContactsManager() = 0;
    virtual std::shared_ptr<AudioRecorderAndPlayerGeneratedInterface> audioRecorderAndPlayerManager() = 0;

    virtual void setLogCategoryStates(const QList<qint8>& states) = 0;
    virtual QList<qint8> logCategoryStates() = 0;
    virtual QStringList logAreas() = 0;
    virtual void setLogFilterRules(const QString& rules) = 0;
    virtual void setLogsCount(qint8 count) = 0;
    // File number 0 is the current log; a negative byteLimit reads the whole file, any other value
    // at most that many bytes from its end.
    virtual QString readLogFile(qint8 fileNumber, qint64 byteLimit) = 0;
};

}  // namespace CoreApi
