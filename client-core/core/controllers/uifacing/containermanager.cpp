/*
 * Drives the encrypted container through the states Closed, Opening and Opened, and looks after
 * the in-memory copies of its password. An open by password stores the delegate, moves the state
 * and calls the container; the result handler then settles the state, seals or keeps the password
 * and answers the delegate. An open by PIN or biometric key first unseals the password and then
 * takes that same path. Changes of the PIN or key arrive as signals from the service info model,
 * connected at the first open. The password data, the path and the state each have their own lock;
 * where two are held together, the data mutex is taken before the state lock.
 */
#include "core/controllers/uifacing/containermanager.h"

#include "core/components/platforminterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/components/dependentcomponents.h"
#include "core/controllers/uifacing/passwordwrap.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/serviceinfomodelinterface.h"
#include "core/storages/settings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

namespace {
Q_LOGGING_CATEGORY(lcContainerManager, "c.files.  ")

const QString kContainerCreatedKey = QStringLiteral("container_created");
}  // namespace

namespace CoreApi {

using DataLock = std::lock_guard<std::recursive_mutex>;

// The thread pointer is used here but not kept, so the caller has to keep the thread alive for as
// long as this object lives on it. With a null thread the object stays on the thread that created
// it.
ContainerManager::ContainerManager(const std::shared_ptr<QThread>& thread,
                                   std::shared_ptr<CryptoContainer> cryptoContainer,
                                   std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel,
                                   const std::shared_ptr<PlatformInterface>& platform,
                                   std::shared_ptr<zorvek::settings::Settings> settings,
                                   std::shared_ptr<StateDispatcherInterface> stateDispatcher,
                                   const QString& containerPath)
    : ContainerGeneratedInterface(true)
    , legacyContainerPath_(platform ? platform->legacyContainerPath() : QString())
    , containerPath_(containerPath)
    , cryptoContainer_(std::move(cryptoContainer))
    , serviceInfoModel_(std::move(serviceInfoModel))
    , settings_(std::move(settings))
    , stateDispatcher_(std::move(stateDispatcher))
{
    // Queued calls copy their arguments through the meta-type system by type name. Without these
    // names, a slot that takes a delegate could not be invoked from another thread.
    qRegisterMetaType<OpenContainerResultDelegate>("OpenContainerResultDelegate");
    qRegisterMetaType<ContainerCreationResultDelegate>("ContainerCreationResultDelegate");
    qRegisterMetaType<ContainerCreationProgressDelegate>("ContainerCreationProgressDelegate");
    if (thread)
        moveToThread(thread.get());
}

ContainerManager::~ContainerManager()
{
    DataLock lock(dataMutex_);
    PasswordWrap::cleanse(password_);
}

void ContainerManager::setContainerPath(const QString& path)
{
    std::lock_guard<std::mutex> lock(pathMutex_);
    containerPath_ = path;
}

QString ContainerManager::containerPath()
{
    std::lock_guard<std::mutex> lock(pathMutex_);
    return containerPath_;
}

bool ContainerManager::isContainerCreated()
{
    // Two things must agree: the mark in the settings, written after a successful creation, and
    // the container's own check that it exists. A file without the mark counts as not created,
    // which is the case moveAsideExistingFile handles.
    if (!settings_ || !cryptoContainer_)
        return false;
    QVariant created;
    settings_->getVariant(kContainerCreatedKey, created);
    return created.toBool() && cryptoContainer_->isContainerExists();
}

bool ContainerManager::isContainerOpened()
{
    auto locker = stateMachine_.readLocker();
    return stateMachine_.state() == State::Opened;
}

bool ContainerManager::canOpenByPinCode()
{
    DataLock lock(dataMutex_);
    return !pinWrappedPassword_.isEmpty();
}

bool ContainerManager::canOpenByBiometricKey()
{
    DataLock lock(dataMutex_);
    return !biometricWrappedPassword_.isEmpty();
}

qint64 ContainerManager::containerFileSize()
{
    // A missing file and an empty one both give 0, so the size cannot serve as a test for
    // existence.
    const QFileInfo info(containerPath());
    return info.exists() ? info.size() : 0;
}

bool ContainerManager::changeContainerPassword(const QString& oldPassword, const QString& newPassword)
{
    // The container changes first. If it refuses, the copies in memory stay as they were and still
    // match it.
    if (!cryptoContainer_ || !cryptoContainer_->changeContainerPassword(containerPath(), oldPassword, newPassword))
        return false;
    DataLock lock(dataMutex_);
    // With a PIN set only the sealed copy exists, so it is sealed anew around the new password;
    // otherwise the next open by PIN would offer the old one. Without a sealed copy the plain
    // password is replaced instead.
    if (!pinWrappedPassword_.isEmpty() && serviceInfoModel_) {
        wrapPassword(newPassword, serviceInfoModel_->getShortPin(), pinWrappedPassword_);
        // The biometric copy follows, or every biometric unlock would fail.
        if (!biometricWrappedPassword_.isEmpty() && serviceInfoModel_->hasBiometricKey())
            wrapPassword(newPassword, serviceInfoModel_->getBiometricKey(), biometricWrappedPassword_);
    } else {
        PasswordWrap::cleanse(password_);
        password_ = newPassword;
    }
    return true;
}

bool ContainerManager::isContainerPasswordValid(const QString& password)
{
    // Only asks the container: neither the state nor the kept password changes, whatever the
    // answer.
    return cryptoContainer_ && cryptoContainer_->isContainerPasswordValid(containerPath(), password);
}

bool ContainerManager::hasLegacyContainer()
{
    // When both paths are the same, the file there is the current container and is not reported as
    // a legacy one.
    return legacyContainerPath_ != containerPath() && QFileInfo::exists(legacyContainerPath_);
}

// Copies that are already sealed are not sealed again here, while unwrapPassword passes on the
// costs that are current when it runs. Set the costs before the first open, not between sealing
// and unsealing.
void ContainerManager::setPasswordWrapCosts(const PasswordWrapCosts& costs)
{
    DataLock lock(dataMutex_);
    wrapCosts_ = costs;
}

void ContainerManager::createContainer(const QString& password, qlonglong initialSize,
                                       ContainerCreationResultDelegate resultDelegate,
                                       ContainerCreationProgressDelegate progressDelegate)
{
    if (password.isEmpty()) {
        resultDelegate.callAndRelease(ContainerCreationResult::IncorrectPassword);
        return;
    }
    // The state is copied out under the lock and judged after it, so the delegate below runs
    // without the state lock and may query the manager.
    bool closed = false;
    {
        auto locker = stateMachine_.readLocker();
        closed = stateMachine_.state() == State::Closed;
    }
    if (!closed || isContainerCreated()) {
        resultDelegate.callAndRelease(ContainerCreationResult::AlreadyExist);
        return;
    }
    // The order matters: with no container object the file is not touched, and a creation refused
    // by the earlier checks does not reach the move either.
    if (!cryptoContainer_ || !moveAsideExistingFile()) {
        resultDelegate.callAndRelease(ContainerCreationResult::UnknownError);
        return;
    }

    // Both delegates are stored before the connections and the call, because a result can arrive
    // while createContainer of the container is still running.
    createResultDelegate_ = std::move(resultDelegate);
    createProgressDelegate_ = std::move(progressDelegate);
    connectUnique(connect(cryptoContainer_.get(), &CryptoContainer::callbackCreateContainerResult, this,
                          &ContainerManager::onCreateContainerResult, Qt::UniqueConnection));
    connectUnique(connect(cryptoContainer_.get(), &CryptoContainer::callbackContainerCreationProgressChanged, this,
                          &ContainerManager::onCreateContainerProgressResult, Qt::UniqueConnection));
    // A negative size is raised to 0 before the cast; -1 would otherwise become
    // 18446744073709551615.
    const auto size = static_cast<qulonglong>(qMax<qlonglong>(0, initialSize));
    cryptoContainer_->createContainer(containerPath(), password, size);
}

bool ContainerManager::moveAsideExistingFile()
{
    const QString path = containerPath();
    if (!QFileInfo::exists(path))
        return true;
    // Without the creation mark the file may still hold the user's data: it
    // is kept beside, never deleted.
    const QString aside = path + QLatin1Char('.')
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"))
                          + QStringLiteral(".bak");
    // QFile::rename does not overwrite. A move at 14:07:09 UTC ends in "-140709.bak", and if that
    // name is already taken the move fails, the file stays in place and createContainer answers
    // UnknownError.
    if (QFile::rename(path, aside)) {
        qCWarning(lcContainerManager).noquote() << objectName() << "kept an earlier container file as" << aside;
        return true;
    }
    qCWarning(lcContainerManager).noquote() << objectName() << "cannot move the earlier container file aside to"
                                            << aside;
    return false;
}

// Progress may come many times, so the delegate is called without being released;
// onCreateContainerResult drops it at the end.
void ContainerManager::onCreateContainerProgressResult(int progress) { createProgressDelegate_(progress); }

void ContainerManager::onCreateContainerResult(ContainerCreationResult result)
{
    // The mark is written before the delegate is answered, so a caller that asks
    // isContainerCreated from its answer already finds it. The state stays Closed: a new container
    // still has to be opened.
    if (result == ContainerCreationResult::Ok && settings_)
        settings_->setVariant(kContainerCreatedKey, true);
    createResultDelegate_.callAndRelease(result);
    createProgressDelegate_ = ContainerCreationProgressDelegate();
}

// A return of true means the delegate has been answered and released, so the caller must return
// without using it again.
bool ContainerManager::refuseOpenWhileBusy(OpenContainerResultDelegate& delegate)
{
    State state = State::Closed;
    {
        auto locker = stateMachine_.readLocker();
        state = stateMachine_.state();
    }
    if (state == State::Closed)
        return false;
    delegate.callAndRelease(state == State::Opened ? OpenContainerResult::AlreadyOpened
                                                   : OpenContainerResult::OpeningInProgress);
    qCDebug(lcContainerManager).noquote().nospace()
        << objectName() << ' ' << "----------- Can't open: " << static_cast<int>(state);
    return true;
}

void ContainerManager::openContainer(const QString& password, OpenContainerResultDelegate delegate)
{
    if (password.isEmpty()) {
        delegate.callAndRelease(OpenContainerResult::WrongPass);
        return;
    }
    // This look gives the precise answer, AlreadyOpened or OpeningInProgress. The transition under
    // the write lock is what really lets just one open through.
    if (refuseOpenWhileBusy(delegate))
        return;
    {
        auto locker = stateMachine_.writeLocker();
        if (!stateMachine_.transition(State::Closed, State::Opening)) {
            // Another thread began an open between the two looks.
            delegate.callAndRelease(OpenContainerResult::OpeningInProgress);
            return;
        }
    }

    // Held until the container's call returns, so a PIN or key change from another thread cannot
    // touch the password while it is in use.
    DataLock lock(dataMutex_);
    // Wiped first, since assigning a new string would merely let go of the old one.
    PasswordWrap::cleanse(password_);
    password_ = password;
    openResultDelegate_ = std::move(delegate);
    connectUnique(connect(cryptoContainer_.get(), &CryptoContainer::callbackOpenContainerResult, this,
                          &ContainerManager::onOpenContainerResult, Qt::UniqueConnection));
    if (serviceInfoModel_) {
        connectUnique(connect(serviceInfoModel_.get(), &ServiceInfoModelInterface::callbackPincodeChanged, this,
                              &ContainerManager::onPincodeChanged, Qt::UniqueConnection));
        connectUnique(connect(serviceInfoModel_.get(), &ServiceInfoModelInterface::callbackBiometricKeyChanged,
                              this, &ContainerManager::onBiometricKeyChanged, Qt::UniqueConnection));
    }
    // The result handler changes password_ within this call.
    const QString opening = password_;
    // The result may be handled within this call, so on return the state can already be Opened or
    // back to Closed.
    cryptoContainer_->openContainer(containerPath(), opening);
}

void ContainerManager::onOpenContainerResult(OpenContainerResult result)
{
    if (result == OpenContainerResult::Ok) {
        {
            auto locker = stateMachine_.writeLocker();
            stateMachine_.transition(State::Opening, State::Opened);
        }
        // The dispatcher is optional, here and in doDeinitialize: a manager without one still
        // opens and closes.
        if (stateDispatcher_)
            stateDispatcher_->setContainerOpenState(true);
        {
            DataLock lock(dataMutex_);
            if (serviceInfoModel_ && serviceInfoModel_->hasShortPin()) {
                // Both seals read the plain password_, so they have to come before it is wiped
                // below.
                wrapPassword(password_, serviceInfoModel_->getShortPin(), pinWrappedPassword_);
                if (serviceInfoModel_->hasBiometricKey())
                    wrapPassword(password_, serviceInfoModel_->getBiometricKey(), biometricWrappedPassword_);
                PasswordWrap::cleanse(password_);
            } else {
                // The password stays: a PIN set later is wrapped around it.
                pinWrappedPassword_.clear();
                // Copies left from an earlier session with a PIN are dropped, so canOpenByPinCode
                // and canOpenByBiometricKey both turn false.
                biometricWrappedPassword_.clear();
            }
        }
        // Answered last, when the state, the dispatcher and the password copies are settled and
        // the caller may query the manager.
        openResultDelegate_.callAndRelease(OpenContainerResult::Ok);
        return;
    }

    {
        // Any result other than Ok ends here. The state goes back to Closed before the delegate is
        // answered, so the caller can start another open from its answer.
        DataLock lock(dataMutex_);
        PasswordWrap::cleanse(password_);
        pinWrappedPassword_.clear();
        auto locker = stateMachine_.writeLocker();
        stateMachine_.transition(State::Opening, State::Closed);
    }
    openResultDelegate_.callAndRelease(result);
}

void ContainerManager::openContainerByPinCode(const QString& pincode, OpenContainerResultDelegate delegate)
{
    // Only a reference to the field is passed; its content is read inside openByWrappedPassword,
    // under the data mutex.
    openByWrappedPassword(pinWrappedPassword_, pincode, std::move(delegate));
}

void ContainerManager::openContainerByBiometricKey(const QString& data, OpenContainerResultDelegate delegate)
{
    openByWrappedPassword(biometricWrappedPassword_, data, std::move(delegate));
}

void ContainerManager::openByWrappedPassword(QByteArray& source, const QString& key,
                                             OpenContainerResultDelegate delegate)
{
    // A busy or open container answers as an open by password would, before
    // any key is tried.
    if (refuseOpenWhileBusy(delegate))
        return;
    QString password;
    {
        DataLock lock(dataMutex_);
        if (source.isEmpty()) {
            delegate.callAndRelease(OpenContainerResult::WrongPass);
            return;
        }
        // An empty string stands for a key that did not fit. It would be no use further on anyway,
        // as openContainer refuses an empty password.
        password = unwrapPassword(source, key);
        if (password.isEmpty()) {
            // A wrong key is a failed open: it must not leave the sealed
            // copy for endless guesses.
            PasswordWrap::cleanse(password_);
            pinWrappedPassword_.clear();
            delegate.callAndRelease(OpenContainerResult::WrongPass);
            return;
        }
    }
    // The data mutex is free again here, so another open may get in first; openContainer then
    // answers this one as busy. On success the password is sealed afresh by the common result
    // handler.
    openContainer(password, std::move(delegate));
    PasswordWrap::cleanse(password);
}

void ContainerManager::onPincodeChanged(QString oldPin, QString newPin)
{
    DataLock lock(dataMutex_);
    if (!oldPin.isEmpty()) {
        // PIN to PIN, say 1234 to 5678: the password is unsealed with 1234 and sealed with 5678,
        // since no plain copy is left to start from. The biometric copy depends on its own key and
        // is not touched.
        if (!newPin.isEmpty() && !pinWrappedPassword_.isEmpty()) {
            QString password = unwrapPassword(pinWrappedPassword_, oldPin);
            wrapPassword(password, newPin, pinWrappedPassword_);
            PasswordWrap::cleanse(password);
        } else {
            pinWrappedPassword_.clear();
        }
    } else if (!newPin.isEmpty() && serviceInfoModel_) {
        // First PIN: the plain password kept since the open is sealed, and only then wiped.
        wrapPassword(password_, serviceInfoModel_->getShortPin(), pinWrappedPassword_);
        PasswordWrap::cleanse(password_);
    } else {
        pinWrappedPassword_.clear();
    }
    // The arguments are taken by value so that the handler has its own strings to wipe.
    PasswordWrap::cleanse(oldPin);
    PasswordWrap::cleanse(newPin);
}

void ContainerManager::onBiometricKeyChanged(QString pin, QString newKey)
{
    DataLock lock(dataMutex_);
    // Once a PIN is set the plain password is gone, so the PIN is needed to unseal it before it
    // can be sealed under the new key. An empty key removes the biometric copy and leaves the PIN
    // copy alone.
    if (!pin.isEmpty() && !pinWrappedPassword_.isEmpty()) {
        if (newKey.isEmpty()) {
            biometricWrappedPassword_.clear();
        } else {
            QString password = unwrapPassword(pinWrappedPassword_, pin);
            wrapPassword(password, newKey, biometricWrappedPassword_);
            PasswordWrap::cleanse(password);
        }
    } else {
        qCWarning(lcContainerManager).noquote() << objectName() << "BiometricKey set without pin!";
    }
    PasswordWrap::cleanse(pin);
    PasswordWrap::cleanse(newKey);
}

void ContainerManager::wrapPassword(const QString& text, const QString& key, QByteArray& target)
{
    // The callers here already hold the data mutex, so both locks in this method re-enter it; a
    // mutex that is not recursive would deadlock.
    PasswordWrapCosts costs;
    {
        DataLock lock(dataMutex_);
        costs = wrapCosts_;
    }
    const QByteArray wrapped = PasswordWrap::wrap(text, key, costs);
    DataLock lock(dataMutex_);
    target = wrapped;
}

QString ContainerManager::unwrapPassword(const QByteArray& source, const QString& key)
{
    DataLock lock(dataMutex_);
    return PasswordWrap::unwrap(source, key, wrapCosts_);
}

void ContainerManager::connectUnique(QMetaObject::Connection connection)
{
    // A refused unique connection is the one made before, already recorded.
    if (connection)
        connections_.append(connection);
}

bool ContainerManager::doInitialize()
{
    // The state dispatcher is not among the required components, which is why it is tested for
    // null at each use.
    if (!dependentComponentsReady({cryptoContainer_.get(), serviceInfoModel_.get(), settings_.get()}))
        return false;
    return ContainerGeneratedInterface::doInitialize();
}

void ContainerManager::doDeinitialize()
{
    {
        auto locker = stateMachine_.writeLocker();
        // A transition has to name the state it leaves, so both states other than Closed are
        // tried; a closed manager matches neither and stays as it is.
        for (State state : {State::Opened, State::Opening}) {
            if (stateMachine_.state() == state && stateMachine_.transition(state, State::Closed))
                break;
        }
    }
    // A caller still waiting for a creation or an open gets no result from here on.
    createResultDelegate_ = ContainerCreationResultDelegate();
    createProgressDelegate_ = ContainerCreationProgressDelegate();
    openResultDelegate_ = OpenContainerResultDelegate();

    // The copy sealed under the PIN outlives the shutdown, and its presence decides what is
    // reported: locked by PIN if it exists, plainly closed if not. It is read in its own block so
    // that the dispatcher is called without the data mutex.
    bool locked = false;
    {
        DataLock lock(dataMutex_);
        locked = !pinWrappedPassword_.isEmpty();
    }
    if (stateDispatcher_) {
        if (locked)
            stateDispatcher_->setContainerLockedByPinState();
        else
            stateDispatcher_->setContainerOpenState(false);
    }
    ContainerGeneratedInterface::doDeinitialize();
}

}  // namespace CoreApi
