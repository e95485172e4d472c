/*
 * Serves the user interface with service-wide matters: push token, PIN and biometric key, online
 * status, analytics and the moves between background and foreground. Most calls go straight to the
 * service info model, whose notifications are forwarded as this object's own signals once
 * doInitialize has connected them. Online status takes another way: the state dispatcher's changes
 * arrive queued, and the result is kept in onlineStatus_ for direct reading. Going to the
 * background starts a timer; if it runs out before the return, the busy flags still set are logged
 * and most of them are cleared through the dispatcher.
 */
#include "core/controllers/uifacing/serviceinfocontroller.h"

#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/components/dependentcomponents.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/serviceinfomodelinterface.h"
#include "core/network/serverendpoint.h"
#include "core/utils/qtsingleshottimer.h"

#include <QLoggingCategory>
#include <QThread>

namespace {
Q_LOGGING_CATEGORY(lcServiceInfoController, "c.srinf.cn")

// The busy flags the time-out reports, in report order, with their labels;
// the core's own phases are reported but left alone.
struct ServiceInfoBusyFlag
{
    // Pointers to members let one loop ask the state object for a flag and reset it through the
    // dispatcher, two different interfaces.
    bool (CoreApi::CoreStateGeneratedInterface::*isSet)() const;
    const char* label;
    bool (CoreApi::StateDispatcherInterface::*clear)(bool);
};

using View = CoreApi::CoreStateGeneratedInterface;
using Dispatcher = CoreApi::StateDispatcherInterface;

// The labels are joined as they stand, separators included, so row order and punctuation shape the
// log line. A busy flag without a row here is neither reported nor cleared by the time-out.
const ServiceInfoBusyFlag kServiceInfoBusyFlags[] = {
    {&View::isStartingNewCallState, "isStartingNewCallState, ", &Dispatcher::setStartingNewCallState},
    {&View::isStartingNewGroupCallState, "isStartingNewGroupCallState,", &Dispatcher::setStartingNewGroupCallState},
    {&View::isCallInProcessState, "isCallInProcessState,", &Dispatcher::setCallInProcessState},
    {&View::isSendingMessagesState, "isSendingMessagesState,", &Dispatcher::setSendingMessagesState},
    {&View::isSendingFilesState, "isSendingFilesState,", &Dispatcher::setSendingFilesState},
    {&View::isReceivingMessagesState, "isReceivingMessagesState,", &Dispatcher::setReceivingMessagesState},
    {&View::isReceivingFilesState, "isReceivingFilesState,", &Dispatcher::setReceivingFilesState},
    {&View::isPlayingAudioMsgState, "isPlayingAudioMsgState,", &Dispatcher::setPlayingAudioMsgState},
    {&View::isCoreIsStartingState, "isCoreIsStartingState,", nullptr},
    {&View::isCoreIsStoppingState, "isCoreIsStoppingState,", nullptr},
    {&View::isCoreStoppedState, "isCoreStoppedState,", nullptr},
    {&View::isFetchingContactDataState, "isFetchingContactDataState,", &Dispatcher::setFetchingContactDataState},
    {&View::isFetchingGroupsDataState, "isFetchingGroupsDataState,", &Dispatcher::setFetchingGroupsDataState},
    {&View::isWritingContainerFileState, "isWritingContainerFileState,", &Dispatcher::setWritingContainerFileState},
    {&View::isToneIsPlayingState, "isToneIsPlayingState,", &Dispatcher::setToneIsPlayingState},
    {&View::isImportingAccountDataState, "isImportingAccountDataState,", &Dispatcher::setImportingAccountDataState},
};

}  // namespace

// Any of the shared components may be null: the calls below check for that, and doInitialize
// refuses to go on. An empty timer factory is replaced by the Qt one, so timerFactory_ can be
// called without a check.
ServiceInfoController::ServiceInfoController(const std::shared_ptr<QThread>& thread,
                                             std::shared_ptr<CoreApi::CryptoContainer> cryptoContainer,
                                             std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel,
                                             std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                                             SingleShotTimer::Factory timerFactory)
    : ServiceInfoGeneratedInterface(true)
    , cryptoContainer_(std::move(cryptoContainer))
    , serviceInfoModel_(std::move(serviceInfoModel))
    , stateDispatcher_(std::move(stateDispatcher))
    , timerFactory_(timerFactory ? std::move(timerFactory) : QtSingleShotTimer::factory())
{
    // Each enum is registered under both spellings, because Qt looks up metatypes by name and a
    // signature may be written with or without the leading colons.
    qRegisterMetaType<CoreApi::OnlineStatus>("::CoreApi::OnlineStatus");
    qRegisterMetaType<CoreApi::OnlineStatus>("CoreApi::OnlineStatus");
    qRegisterMetaType<CoreApi::ReauthorizeReason>("::CoreApi::ReauthorizeReason");
    qRegisterMetaType<CoreApi::ReauthorizeReason>("CoreApi::ReauthorizeReason");
    qRegisterMetaType<DidEnterBackgroundResultDelegate>("DidEnterBackgroundResultDelegate");
    qRegisterMetaType<DidEnterForegroundResultDelegate>("DidEnterForegroundResultDelegate");
    // From here on queued calls run in the given thread's event loop. The shared pointer is not
    // stored, so the caller has to keep the thread alive.
    if (thread)
        moveToThread(thread.get());
}

ServiceInfoController::~ServiceInfoController() = default;

// The type is the number of a PushTokenType value, cast as it is. Without a model the token is
// dropped silently.
void ServiceInfoController::setPushToken(const QString& token, int type)
{
    if (serviceInfoModel_)
        serviceInfoModel_->requestSaveTokenV2(token.toUtf8(), static_cast<CoreApi::PushTokenType>(type));
}

// Reads the value onStateChanged stored last, 0 for offline or 1 for online, without asking the
// dispatcher.
int ServiceInfoController::onlineStatus() { return onlineStatus_.load(); }

// False means either that the model refused or that there is no model; the PIN, biometric key and
// frontend calls below fold the two cases together in the same way.
bool ServiceInfoController::setPincode(const QString& pin)
{
    return serviceInfoModel_ && serviceInfoModel_->setShortPin(pin);
}

bool ServiceInfoController::checkPincode(const QString& pin)
{
    return serviceInfoModel_ && serviceInfoModel_->checkShortPin(pin);
}

bool ServiceInfoController::isPincodeSet() { return serviceInfoModel_ && serviceInfoModel_->hasShortPin(); }

bool ServiceInfoController::setBiometricKey(const QString& key)
{
    return serviceInfoModel_ && serviceInfoModel_->setBiometricKey(key);
}

bool ServiceInfoController::isBiometricKeySet()
{
    return serviceInfoModel_ && serviceInfoModel_->hasBiometricKey();
}

bool ServiceInfoController::isFrontendConnected()
{
    return serviceInfoModel_ && serviceInfoModel_->checkFrontendMode();
}

QString ServiceInfoController::serverTextMark()
{
    return serviceInfoModel_ ? serviceInfoModel_->getServerTextMark() : QString();
}

// The address comes from serverEntryPoint(); the model only decides whether one is given at all.
QString ServiceInfoController::serverAddress() { return serviceInfoModel_ ? serverEntryPoint() : QString(); }

// The shared precondition of both background and foreground reports: initialised, with an open
// container and a model to tell.
bool ServiceInfoController::canReportBackground() const
{
    return isInitialized() && cryptoContainer_ && cryptoContainer_->isOpen() && serviceInfoModel_;
}

// The delegate is called and released exactly once on either path. The model hears of the change
// before the answer is given, and the timer starts only after it.
void ServiceInfoController::didEnterBackground(DidEnterBackgroundResultDelegate delegate)
{
    if (!canReportBackground()) {
        delegate.callAndRelease(false);
        return;
    }
    serviceInfoModel_->didEnterBackground();
    delegate.callAndRelease(true);
    // Created on the first move to the background and reused for later ones, so the other methods
    // must expect a null timer.
    if (!backgroundTimer_)
        backgroundTimer_ = timerFactory_(backgroundWorkTimeoutMs, [this] { onBackgroundWorkTimeout(); });
    backgroundTimer_->start();
}

void ServiceInfoController::didEnterForeground(DidEnterForegroundResultDelegate delegate)
{
    if (!canReportBackground()) {
        delegate.callAndRelease(false);
        return;
    }
    serviceInfoModel_->didEnterForeground();
    delegate.callAndRelease(true);
    // A return in time stops the countdown, so work still under way keeps its busy flags.
    if (backgroundTimer_)
        backgroundTimer_->stop();
}

void ServiceInfoController::addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties)
{
    if (serviceInfoModel_)
        serviceInfoModel_->addAnalyticsEvent(type, properties, QString());
}

void ServiceInfoController::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state)
{
    // State changes that leave the online value as it was end here, without a signal.
    if (!online_.changed(state))
        return;
    const auto status = online_.online() ? CoreApi::OnlineStatus::Online : CoreApi::OnlineStatus::Offline;
    // Stored before the signal goes out, so that a receiver that calls onlineStatus() in its
    // handler reads the new value.
    onlineStatus_.store(static_cast<int>(status));
    emit callbackOnlineStatusChanged(status);
}

// Gathers the flags still set into one log line and clears those that have a setter. With messages
// being sent while the core stops, the line reads "Background work timeout:
// isSendingMessagesState,isCoreIsStoppingState, Operation: " and the operation's text, and only
// the sending flag is cleared.
void ServiceInfoController::onBackgroundWorkTimeout()
{
    if (!stateDispatcher_)
        return;
    const std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state = stateDispatcher_->currentState();
    QString message = QStringLiteral("Background work timeout: ");
    for (const ServiceInfoBusyFlag& flag : kServiceInfoBusyFlags) {
        // Without a state no flag is named or cleared, but the line with the current operation is
        // still logged.
        if (!state || !((*state).*flag.isSet)())
            continue;
        message += QLatin1String(flag.label);
        if (flag.clear)
            ((*stateDispatcher_).*flag.clear)(false);
    }
    message += QStringLiteral(" Operation: ") + stateDispatcher_->operation();
    qCCritical(lcServiceInfoController).noquote() << objectName() << message;
}

bool ServiceInfoController::doInitialize()
{
    // Checked before the first connection is made, so a refusal leaves nothing connected.
    if (!dependentComponentsReady({cryptoContainer_.get(), serviceInfoModel_.get(), stateDispatcher_.get()}))
        return false;
    using Model = ServiceInfoModelInterface;
    // Queued, so onStateChanged runs from this object's own event loop whichever thread reports
    // the change, and never inside the dispatcher's call.
    connections_ << connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &ServiceInfoController::onStateChanged, Qt::QueuedConnection);
    // This and the four below connect signal to signal: the model's notification is emitted again
    // by this object with the same arguments, with no slot between.
    connections_ << connect(serviceInfoModel_.get(), &Model::callbackFirewallWarning, this,
                            &ServiceInfoController::callbackFirewallWarning);
    connections_ << connect(serviceInfoModel_.get(), &Model::callbackConnectionPreempted, this,
                            &ServiceInfoController::callbackConnectionPreempted);
    connections_ << connect(serviceInfoModel_.get(), &Model::callbackClientVersionNotSupported, this,
                            &ServiceInfoController::callbackClientVersionNotSupported);
    connections_ << connect(serviceInfoModel_.get(), &Model::callbackDeviceDeletedByUser, this,
                            &ServiceInfoController::callbackDeviceDeletedByUser);
    connections_ << connect(serviceInfoModel_.get(), &Model::callbackNeedRepeatAuthorization, this,
                            &ServiceInfoController::callbackNeedRepeatAuthorization);
    // The base class comes last, when the connections are in place; its answer is the result.
    return ServiceInfoGeneratedInterface::doInitialize();
}

void ServiceInfoController::doDeinitialize()
{
    // Back to offline without a signal: callbackOnlineStatusChanged is not emitted for this
    // change.
    onlineStatus_.store(0);
    online_.reset();
    // Keeps a countdown begun in the background from clearing flags after the controller has been
    // shut down.
    if (backgroundTimer_)
        backgroundTimer_->stop();
    ServiceInfoGeneratedInterface::doDeinitialize();
}
