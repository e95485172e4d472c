/*
 * Stands between the service API and its users: it relays API notices as its own signals, uploads
 * push tokens, reports background periods and keeps a PIN and a biometric key. A token is written
 * to the settings as waiting, sent under an id the API returns, and moved to the uploaded entry
 * once the answer with that id carries code 0. The two secrets come from the section store and
 * stay cached from first use until deinitialization. Token and background calls need a successful
 * initialization, which is what guarantees the API and the state dispatcher.
 */
#include "core/models/serviceinfomodel.h"

#include "core/api/serviceinfoapiinterface.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/network/networkmanagerinterface.h"
#include "core/storages/settings.h"
#include "core/utils/dcheckmessage.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QThread>

#include <openssl/crypto.h>

namespace {

Q_LOGGING_CATEGORY(lcServiceInfoModel, "c.srinf.md")

const char kServiceInfoModelSection[] = "ServiceInfoModel";
const char kServiceInfoShortPinKey[] = "ShortPin";
const char kServiceInfoBiometricKey[] = "BiometricKey";
// Both token prefixes are completed with the number of the token type, so that types do not
// overwrite each other: a type numbered 2 gives "AlreadyUploadedToken2" and "TokenToUpload2".
const char kServiceInfoUploadedTokenPrefix[] = "AlreadyUploadedToken";
const char kServiceInfoWaitingTokenPrefix[] = "TokenToUpload";

constexpr int kServiceInfoCertificatesExpiredReason = 21;

QString serviceInfoTokenKey(const char* prefix, CoreApi::PushTokenType type)
{
    return QString::fromLatin1(prefix) + QString::number(static_cast<int>(type));
}

// Equal texts whatever their lengths, in time that tells nothing of either.
bool serviceInfoSecretsEqual(const QString& first, const QString& second)
{
    // Hashing brings both texts to the same 32 bytes, which the fixed-length comparison below
    // requires. A null and an empty text have the same hash and so count as equal; hasShortPin
    // relies on that.
    const QByteArray a = QCryptographicHash::hash(first.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(second.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace

ServiceInfoModel::ServiceInfoModel(const std::shared_ptr<QThread>& thread,
                                   std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi,
                                   std::shared_ptr<LocalSettingsStorage> settingsStorage,
                                   std::shared_ptr<NetworkManagerInterface> networkManager,
                                   std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                                   std::shared_ptr<zorvek::settings::Settings> settings)
    : ServiceInfoModelInterface(true)
    , KeyValueSectionProxy(std::move(settingsStorage), QString::fromLatin1(kServiceInfoModelSection))
    , serviceInfoApi_(std::move(serviceInfoApi))
    , networkManager_(std::move(networkManager))
    , stateDispatcher_(std::move(stateDispatcher))
    , settings_(std::move(settings))
{
    // Without a thread the model stays on the one that created it.
    if (thread)
        moveToThread(thread.get());
    // Queued delivery finds an argument type by its registered name, so this name keeps the
    // leading colons with which the signal declares its parameter.
    qRegisterMetaType<CoreApi::ReauthorizeReason>("::CoreApi::ReauthorizeReason");
    qRegisterMetaType<CoreApi::PushTokenType>("CoreApi::PushTokenType");
}

ServiceInfoModel::~ServiceInfoModel() = default;

// Connects the signals, then looks for tokens left waiting by an earlier run, and reports the
// foreground last, after the base class has succeeded.
bool ServiceInfoModel::doInitialize()
{
    // Every operation needs both; the network manager may be missing.
    if (!serviceInfoApi_ || !stateDispatcher_) {
        DCHECK(false) << "an instance of a dependent core component has not been created";
        return false;
    }
    // Without a network manager no free-network notice arrives, and didEnterBackground then sets
    // just the state flag and the pending mark.
    if (networkManager_)
        connections_ << connect(networkManager_.get(), &NetworkManagerInterface::callbackNetworkFree, this,
                                &ServiceInfoModel::onCallbackNetworkFree);
    connections_ << connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &ServiceInfoModel::onStateChanged);

    using Api = ServiceInfoApiInterface;
    Api* api = serviceInfoApi_.get();
    connections_ << connect(api, &Api::callbackSaveAppleVoipTokenResult, this,
                            &ServiceInfoModelInterface::callbackSaveAppleVoipTokenResult);
    // Not relayed like its neighbours: the answer has to be matched with the upload that it
    // belongs to.
    connections_ << connect(api, &Api::callbackSaveTokenV2Result, this, &ServiceInfoModel::onSaveTokenV2Result);
    connections_ << connect(api, &Api::callbackFirewallWarning, this,
                            &ServiceInfoModelInterface::callbackFirewallWarning);
    connections_ << connect(api, &Api::callbackClientVersionNotSupported, this,
                            &ServiceInfoModelInterface::callbackClientVersionNotSupported);
    connections_ << connect(api, &Api::callbackDeviceDeletedByUser, this,
                            &ServiceInfoModelInterface::callbackDeviceDeletedByUser);
    connections_ << connect(api, &Api::callbackNeedRepeatAuthorization, this,
                            &ServiceInfoModel::onNeedRepeatAuthorization);
    // The service-information controller tells the user another device took
    // the session over.
    connections_ << connect(api, &Api::callbackConnectionPreempted, this,
                            &ServiceInfoModelInterface::callbackConnectionPreempted);

    // The flag is not stored itself, so it is rebuilt from the waiting entries. The next change to
    // online then sends them.
    if (!settingsText(serviceInfoTokenKey(kServiceInfoWaitingTokenPrefix, CoreApi::PushTokenType::Default)).isEmpty()
        || !settingsText(serviceInfoTokenKey(kServiceInfoWaitingTokenPrefix, CoreApi::PushTokenType::Huawei)).isEmpty())
        tokensToUpload_ = true;

    if (!ServiceInfoModelInterface::doInitialize())
        return false;
    // Clears the background flag in the core state. The server is told just if a background entry
    // was marked before, which is not so on a plain start.
    didEnterForeground();
    return true;
}

// Drops the cached secrets together with their loaded flags. If a flag stayed set, the next
// session would get an empty secret from memory instead of reading its own container.
void ServiceInfoModel::doDeinitialize()
{
    backgroundPending_.store(false);
    shortPin_.clear();
    shortPinLoaded_ = false;
    biometricKey_.clear();
    biometricKeyLoaded_ = false;
    ServiceInfoModelInterface::doDeinitialize();
}

void ServiceInfoModel::requestSaveAppleVoipToken(const QByteArray& token, qint64 salt)
{
    qCDebug(lcServiceInfoModel).noquote() << objectName() << "requestSaveAppleVoipToken";
    serviceInfoApi_->requestSaveAppleVoipToken(token, salt);
}

// With "A" already uploaded, a new "B" is stored as waiting and sent once online, while a repeated
// "A" leaves the settings alone and is sent just when online now.
void ServiceInfoModel::requestSaveTokenV2(const QByteArray& token, CoreApi::PushTokenType type)
{
    const QString text = QString::fromUtf8(token);
    if (text != settingsText(serviceInfoTokenKey(kServiceInfoUploadedTokenPrefix, type))) {
        // Stored before any sending, so that a token handed over offline, or lost with a failed
        // request, can still be sent later.
        setSettingsText(serviceInfoTokenKey(kServiceInfoWaitingTokenPrefix, type), text);
        tokensToUpload_ = true;
    }
    // Sent while online even when the server has it: it may have forgotten.
    if (online_.online())
        sendToken(type, text);
}

void ServiceInfoModel::didEnterBackground()
{
    qCDebug(lcServiceInfoModel).noquote() << objectName() << Q_FUNC_INFO;
    stateDispatcher_->setApplicationInBackgroundState(true);
    // Marking and testing are one atomic step: the first call of a period gets false and stops
    // there, a second gets true and may report at once if the network can be switched.
    const bool alreadyPending = backgroundPending_.exchange(true);
    // The first entry only marks the period; the server hears of it once the
    // network may be given up.
    if (alreadyPending && networkManager_ && networkManager_->canSwitchNetwork())
        serviceInfoApi_->didEnterBackground();
}

// Delivers the background report that didEnterBackground held back. The mark stays set, because
// didEnterForeground needs it to know that a return must be reported.
void ServiceInfoModel::onCallbackNetworkFree()
{
    qCDebug(lcServiceInfoModel).noquote() << objectName() << Q_FUNC_INFO;
    if (backgroundPending_.load())
        serviceInfoApi_->didEnterBackground();
}

void ServiceInfoModel::didEnterForeground()
{
    qCDebug(lcServiceInfoModel).noquote() << objectName() << Q_FUNC_INFO;
    stateDispatcher_->setApplicationInBackgroundState(false);
    // Taking the mark back makes a second call in a row silent towards the server. The mark says
    // that background was entered, not that the server heard of it.
    if (backgroundPending_.exchange(false))
        serviceInfoApi_->didEnterForeground();
}

QString ServiceInfoModel::getShortPin()
{
    // The flag, not the text, tells whether the store was read, so an empty PIN is not looked up
    // again at each call.
    if (!shortPinLoaded_) {
        shortPin_ = sectionValue(QString::fromLatin1(kServiceInfoShortPinKey)).toString();
        shortPinLoaded_ = true;
    }
    return shortPin_;
}

bool ServiceInfoModel::setShortPin(const QString& pin)
{
    // Read before the write, since the signal carries the old PIN too. When storing fails, the
    // cached PIN stays as it was and no signal goes out.
    const QString oldPin = getShortPin();
    if (!setSectionValue(QString::fromLatin1(kServiceInfoShortPinKey), pin, false)) {
        qCWarning(lcServiceInfoModel).noquote() << objectName() << "setShortPin" << "the PIN could not be stored";
        return false;
    }
    shortPin_ = pin;
    shortPinLoaded_ = true;
    emit callbackPincodeChanged(oldPin, pin);
    return true;
}

// With no PIN stored, an empty input matches.
bool ServiceInfoModel::checkShortPin(const QString& pin) { return serviceInfoSecretsEqual(getShortPin(), pin); }

// A PIN is set when the stored text differs from the empty one.
bool ServiceInfoModel::hasShortPin() { return !checkShortPin(QString()); }

bool ServiceInfoModel::setBiometricKey(const QString& key)
{
    if (!setSectionValue(QString::fromLatin1(kServiceInfoBiometricKey), key, false)) {
        qCWarning(lcServiceInfoModel).noquote() << objectName() << "setBiometricKey" << "the key could not be stored";
        return false;
    }
    biometricKey_ = key;
    biometricKeyLoaded_ = true;
    // The first argument is the current PIN, not the former key, so the signal may trigger the
    // first read of the PIN.
    emit callbackBiometricKeyChanged(getShortPin(), key);
    return true;
}

bool ServiceInfoModel::hasBiometricKey() { return !getBiometricKey().isEmpty(); }

QString ServiceInfoModel::getBiometricKey()
{
    if (!biometricKeyLoaded_) {
        biometricKey_ = sectionValue(QString::fromLatin1(kServiceInfoBiometricKey)).toString();
        biometricKeyLoaded_ = true;
    }
    return biometricKey_;
}

// This and the two methods below also work without an API object: they give false, an empty text,
// or do nothing.
bool ServiceInfoModel::checkFrontendMode() { return serviceInfoApi_ && serviceInfoApi_->isTester(); }

QString ServiceInfoModel::getServerTextMark() { return serviceInfoApi_ ? serviceInfoApi_->textMark() : QString(); }

void ServiceInfoModel::addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties,
                                         const QString& userProperties)
{
    if (serviceInfoApi_)
        serviceInfoApi_->addAnalyticsEvent(static_cast<int>(type), properties, userProperties);
}

void ServiceInfoModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state)
{
    // changed() stands first so that the detector sees each state, even while offline or with no
    // token waiting. A repeated online state sends nothing.
    if (!online_.changed(state) || !online_.online() || !tokensToUpload_)
        return;
    // A VoIP token is sent only when the desktop hands one over.
    sendWaitingToken(CoreApi::PushTokenType::Default);
    sendWaitingToken(CoreApi::PushTokenType::Huawei);
}

void ServiceInfoModel::sendWaitingToken(CoreApi::PushTokenType type)
{
    const QString token = settingsText(serviceInfoTokenKey(kServiceInfoWaitingTokenPrefix, type));
    if (!token.isEmpty())
        sendToken(type, token);
}

// The answer carries just the id, so type and token are kept under it. The API must answer after
// this call has returned, since an id not yet in the table is ignored.
void ServiceInfoModel::sendToken(CoreApi::PushTokenType type, const QString& token)
{
    const qulonglong opaque = serviceInfoApi_->requestSaveTokenV2(token.toUtf8(), 0, type);
    pendingTokenUploads_.insert(opaque, PendingTokenUpload{type, token});
}

void ServiceInfoModel::onSaveTokenV2Result(qulonglong opaqueData, qulonglong resultCode)
{
    const auto found = pendingTokenUploads_.find(opaqueData);
    if (found == pendingTokenUploads_.end())
        return;
    // Copied because erasing the entry ends the life of what the iterator points to.
    const PendingTokenUpload upload = found.value();
    pendingTokenUploads_.erase(found);
    if (resultCode == 0) {
        // The uploaded entry is written before the waiting one is emptied: if the program stops in
        // between, the token is sent once more instead of being lost.
        setSettingsText(serviceInfoTokenKey(kServiceInfoUploadedTokenPrefix, upload.type), upload.token);
        setSettingsText(serviceInfoTokenKey(kServiceInfoWaitingTokenPrefix, upload.type), QString());
    } else {
        qCDebug(lcServiceInfoModel).noquote() << objectName() << "onSaveTokenV2Result" << Qt::hex << resultCode;
    }
    // A failed token stays stored and goes out again after the next start.
    if (pendingTokenUploads_.isEmpty())
        tokensToUpload_ = false;
}

// Narrows the API's number to two cases: 21 becomes CertificatesExpired, any other value, such as
// 20, becomes UnknownError.
void ServiceInfoModel::onNeedRepeatAuthorization(int reason)
{
    emit callbackNeedRepeatAuthorization(reason == kServiceInfoCertificatesExpiredReason
                                             ? CoreApi::ReauthorizeReason::CertificatesExpired
                                             : CoreApi::ReauthorizeReason::UnknownError);
}

// Without a settings object the result is empty, which callers take as "no token".
QString ServiceInfoModel::settingsText(const QString& key) const
{
    QVariant value;
    if (settings_)
        settings_->getVariant(key, value);
    return value.toString();
}

// A failed write is logged and not returned, so callers go on. The log names the key and leaves
// the token out.
void ServiceInfoModel::setSettingsText(const QString& key, const QString& value)
{
    if (settings_ && !settings_->setVariant(key, value))
        qCWarning(lcServiceInfoModel).noquote() << objectName() << "the push-token setting was not stored" << key;
}
