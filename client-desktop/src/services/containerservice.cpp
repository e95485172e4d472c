/*
 * Carries container and key requests from the GUI side to the core's container and accounts
 * managers, which it fetches from the core service for each request. Most calls are posted and
 * answer later through a delegate or a signal, while containerState() and containerSize() block
 * until the manager has answered. Key export and import check their input first, then work inside
 * the posted call and report through a delegate bound to this service, which turns the result into
 * signals.
 */
#include "services/containerservice.h"

#include "core/controllers/chatresulttypes.h"
#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/models/contactsmodeltypes.h"
#include "services/corecalls.h"
#include "services/coreservice.h"

#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcContainerService, "app.containerService")

#ifndef ZORVEK_DEFAULT_CONTAINER_PASSWORD
#error "ZORVEK_DEFAULT_CONTAINER_PASSWORD is a build setting"
#endif

using Container = CoreApi::ContainerGeneratedInterface;
using Accounts = CoreApi::AccountsGeneratedInterface;

ContainerService::ContainerService(std::shared_ptr<CoreService> coreService, QObject* parent)
    : IClientService(parent)
    , coreService_(std::move(coreService))
{
    // The registrations below let these types travel as arguments of queued signals and calls
    // between threads.
    setObjectName(QStringLiteral("ContainerService"));
    qRegisterMetaType<ContainerCreationResultDelegate>("ContainerCreationResultDelegate");
    qRegisterMetaType<ContainerCreationProgressDelegate>("ContainerCreationProgressDelegate");
    qRegisterMetaType<OpenContainerResultDelegate>("OpenContainerResultDelegate");
    qRegisterMetaType<CoreApi::ContactChangedField>("CoreApi::ContactChangedField");
    qRegisterMetaType<CoreApi::ChatActivity>("CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::SearchContactResult>("CoreApi::SearchContactResult");
}

ContainerService::~ContainerService() = default;

// The password of a container whose user has set none. It comes from the build and must be a
// string literal, as QStringLiteral requires one.
QString ContainerService::defaultPassword()
{
    return QStringLiteral(ZORVEK_DEFAULT_CONTAINER_PASSWORD);
}

std::shared_ptr<Container> ContainerService::container() const
{
    return coreService_ ? coreService_->containerManager() : nullptr;
}

std::shared_ptr<Accounts> ContainerService::accounts() const
{
    return coreService_ ? coreService_->accountsManager() : nullptr;
}

// Runs fn with the container manager in a posted call. The core is held weakly, so a waiting
// request does not prolong its life, and the manager is fetched again when the call runs. If
// either is gone by then, fn is dropped and a delegate inside it gets no answer from here.
template <typename Fn>
void ContainerService::postToContainer(Fn fn)
{
    const std::weak_ptr<CoreService> weakCore = coreService_;
    CoreCalls::postToReceiver(container(), [weakCore, fn = std::move(fn)](Container&) mutable {
        const auto core = weakCore.lock();
        if (const auto manager = core ? core->containerManager() : nullptr)
            fn(*manager);
    });
}

void ContainerService::start() {}

// Cuts every connection made to this object's signals, whoever made it; start() does not restore
// them.
void ContainerService::stop()
{
    disconnect(this, nullptr, nullptr, nullptr);
}

// Returns a set of flags, or ContainerUnavailable when there is no manager. Opened is only added
// to Created, so an open container gives both bits, one that exists but is closed gives Created
// alone, and one not yet created gives 0.
int ContainerService::containerState()
{
    const auto manager = container();
    if (!manager)
        return ContainerUnavailable;
    int state = 0;
    // The lambda writes to a local variable by reference, which is valid only because this call
    // waits for it to finish.
    postFuncAndWait(manager.get(), [&state, manager] {
        // A legacy container is reported alone, and the two questions below are not asked about
        // it.
        if (manager->hasLegacyContainer()) {
            state = ContainerNeedsRecreation;
            return;
        }
        if (manager->isContainerCreated()) {
            state |= ContainerCreated;
            if (manager->isContainerOpened())
                state |= ContainerOpened;
        }
    });
    return state;
}

// The size the manager reports, or -1 when there is no manager to ask. Blocks the caller like
// containerState().
qint64 ContainerService::containerSize()
{
    const auto manager = container();
    if (!manager)
        return -1;
    qint64 size = -1;
    postFuncAndWait(manager.get(), [&size, manager] { size = manager->containerFileSize(); });
    return size;
}

void ContainerService::createContainer(QString password, CreationResultDelegate resultDelegate,
                                       CreationProgressDelegate progressDelegate)
{
    postToContainer([password, resultDelegate, progressDelegate](Container& manager) {
        manager.createContainer(password, kInitialContainerSize, resultDelegate, progressDelegate);
    });
}

void ContainerService::openContainer(QString password, OpenResultDelegate delegate)
{
    // containerOpened goes first: whoever follows it (the account state's
    // refresh) must not see the caller's handler run before.
    const OpenResultDelegate wrapped(this, [this, delegate](CoreApi::OpenContainerResult result) {
        if (result == CoreApi::OpenContainerResult::Ok)
            emit containerOpened();
        delegate(result);
    });
    CoreCalls::queueToManager(container(),
                              [password, wrapped](Container& manager) { manager.openContainer(password, wrapped); });
}

// The caller's delegate goes to the manager unwrapped, so unlike openContainer() this path does
// not itself emit containerOpened.
void ContainerService::openContainerByPinCode(QString pincode, OpenResultDelegate delegate)
{
    postToContainer(
        [pincode, delegate](Container& manager) { manager.openContainerByPinCode(pincode, delegate); });
}

// Hands the tested password back along with the verdict. Asked with defaultPassword(), a true
// verdict means the user has set no password of their own.
void ContainerService::checkPassword(QString password, PasswordCheckDelegate delegate)
{
    postToContainer([password, delegate](Container& manager) {
        delegate(password, manager.isContainerPasswordValid(password));
    });
}

// The delegate gets a plain yes or no, so a caller cannot tell a wrong old password from another
// failure.
void ContainerService::changePassword(QString oldPassword, QString newPassword, PasswordChangeDelegate delegate)
{
    postToContainer([oldPassword, newPassword, delegate](Container& manager) {
        delegate(manager.changeContainerPassword(oldPassword, newPassword));
    });
}

void ContainerService::exportKeys(QUrl path, QString password)
{
    // Only a file of this machine: QSaveFile would take a remote URL's path
    // as a local one.
    if (path.isEmpty() || !path.isValid() || !path.isLocalFile() || password.isEmpty()) {
        emit keysExportError();
        return;
    }
    const auto manager = accounts();
    if (!manager)
        return;
    // The outcome is announced on this service's thread, and only while it
    // exists.
    const Delegate<void(bool)> outcome(this, [this](bool written) {
        if (written)
            emit keysExportSuccess();
        else
            emit keysExportError();
    });
    const QString fileName = path.toLocalFile();
    // The lambda's own shared pointer keeps the accounts manager alive until the export has run.
    CoreCalls::postToReceiver(manager, [outcome, manager, fileName, password](Accounts&) {
        const QByteArray exported = manager->exportKeyPairsAndChatsHorizons(password);
        bool written = false;
        // An empty export is the core's failure: no file is touched then, and
        // a file that fails to be written stays as it was.
        if (!exported.isEmpty()) {
            // The account's private keys, under a password others on the
            // machine could guess at: the owner's alone, even where the file
            // it replaces was readable by others. A file system without
            // permissions (a FAT stick) still takes the export.
            QSaveFile file(fileName);
            // QSaveFile writes to a temporary file and puts it in the target's place only at
            // commit().
            written = file.open(QIODevice::WriteOnly);
            // Done before the first byte is written, so the keys are not in the file while it has
            // wider permissions. A failure is logged and leaves written true, so the export goes
            // on.
            if (written && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                qCWarning(lcContainerService) << "ContainerService exportKeys: the file could not be made private";
            // A short write skips commit(), and the file object then discards its temporary file
            // when it is destroyed. For example, 4000 of 5000 bytes written counts as a failure
            // and the old target stays.
            written = written && file.write(exported) == exported.size() && file.commit();
        }
        if (!written)
            qCWarning(lcContainerService) << "ContainerService exportKeys: the keys were not written";
        // Reached on success and on each failure above, so one posted export gives one outcome.
        outcome(written);
    });
}

void ContainerService::importKeys(QByteArray data, QString password)
{
    // Refused here without asking the core; an empty key file read by the presenter ends up here
    // too.
    if (data.isEmpty() || password.isEmpty()) {
        emit keysImportError(tr("Internal error."));
        return;
    }
    const auto manager = accounts();
    if (!manager)
        return;
    // Bound to this service like the export's outcome, so the signals are not emitted from the
    // posted call itself.
    const Delegate<void(CoreApi::KeysImportResult)> outcome(this, [this](CoreApi::KeysImportResult result) {
        if (result == CoreApi::KeysImportResult::Ok)
            emit keysImportSuccess();
        else
            emit keysImportError(importErrorText(result));
    });
    CoreCalls::postToReceiver(manager, [outcome, manager, data, password](Accounts&) {
        outcome(manager->importKeyPairsAndChatsHorizons(data, password));
    });
}

// The text for a failed import, in the user's language where a translation exists. A result
// without a case of its own gives an empty string; importKeys() handles Ok before calling this.
QString ContainerService::importErrorText(CoreApi::KeysImportResult result)
{
    switch (result) {
    case CoreApi::KeysImportResult::CannotDecrypt:
        return tr("Password isn't match.");
    case CoreApi::KeysImportResult::UnsupportedVersion:
        return tr("Version isn't supported.");
    case CoreApi::KeysImportResult::LoginMismatch:
        return tr("Account isn't match.");
    case CoreApi::KeysImportResult::InvalidData:
        return tr("Data is corrupted.");
    case CoreApi::KeysImportResult::KeyDerivationFailed:
        return tr("Internal error.");
    default:
        return QString();
    }
}
