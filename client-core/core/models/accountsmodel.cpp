/*
 * Holds the signed-in account in memory, works out the account state and passes settings on to the
 * network connection. doInitialize connects the signals, loads the account and picks the first
 * state; doDeinitialize wipes the account, releases tasks and clears the session tickets. Identity
 * and key getters read account_, while the registration session, salt and credential calls go
 * through to accountStorage_. The login certificate and key are cached beside account_, so the
 * account is to be exchanged through setAccount, which also empties those caches.
 */
#include "core/models/accountsmodel.h"

#include "core/components/corethread.h"
#include "core/components/postfunc.h"
#include "core/components/platforminterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/accountsmodellog.h"
#include "core/models/accounttasks/accounttaskfactory.h"
#include "core/models/accounttasks/checkloginavailabletask.h"
#include "core/models/accounttasks/registeruserwithlogintask.h"
#include "core/models/accounttasks/registeruserwithphoneoremailtask.h"
#include "core/models/accounttasks/renewcertificatestask.h"
#include "core/models/accounttasks/signinbycertificatetask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"
#include "core/network/frontendconnection.h"
#include "core/storages/localaccountstorageinterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/certificateutils.h"
#include "core/utils/secretbytes.h"
#include "core/utils/tlssessionticket.h"

#include <openssl/rand.h>

#include <cstring>

namespace {

// Overwrites the private keys of pairs only this list holds; a list or a key
// still shared (with a caller's copy or a cache) is left to its other holders.
void accountsModelReleaseKeyPairs(QList<_KeyPair>& pairs)
{
    // The test has to precede the loop: a non-const loop over a shared QList makes a private copy
    // first, and the wiping would then work on that copy.
    if (pairs.isDetached()) {
        for (_KeyPair& pair : pairs)
            CoreApi::releaseSecret(pair.privateKey);
    }
    pairs.clear();
}

// The first pair in the given state with a non-empty field, or nothing.
const _KeyPair* accountsModelFirstPair(const QList<_KeyPair>& pairs, CoreApi::CertificateState state,
                                       QByteArray _KeyPair::*field)
{
    // Only the first pair in the state counts. If its field is empty the result is null, even when
    // a later pair in the same state has a value.
    for (const _KeyPair& pair : pairs) {
        if (pair.state == state)
            return (pair.*field).isEmpty() ? nullptr : &pair;
    }
    return nullptr;
}

// With New first and Current second, a New pair that has no certificate yet falls back to the
// Current pair's certificate. If neither has one, the result is empty.
QByteArray accountsModelPreferred(const QList<_KeyPair>& pairs, CoreApi::CertificateState first,
                                  CoreApi::CertificateState second, QByteArray _KeyPair::*field)
{
    const _KeyPair* pair = accountsModelFirstPair(pairs, first, field);
    if (!pair)
        pair = accountsModelFirstPair(pairs, second, field);
    return pair ? pair->*field : QByteArray();
}

}  // namespace

// Without a factory or a clock the model makes its own, the clock reading UTC. After moveToThread,
// slots reached through queued or automatic connections run on the given thread.
AccountsModel::AccountsModel(const std::shared_ptr<CoreThread>& thread,
                             std::shared_ptr<CoreApi::PlatformInterface> platform,
                             std::shared_ptr<LocalAccountStorageInterface> accountStorage,
                             std::shared_ptr<LocalSettingsStorage> settingsStorage,
                             std::shared_ptr<FrontendConnection> frontendConnection,
                             std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface> certificatesStorage,
                             std::shared_ptr<ChatsLocalStorageInterface> chatsStorage,
                             std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                             std::shared_ptr<ErrorsReportsApiInterface> errorsReports,
                             std::shared_ptr<AccountTaskFactory> taskFactory, Clock clock)
    : AccountsModelInterface(true)
    , platform_(std::move(platform))
    , accountStorage_(std::move(accountStorage))
    , settingsStorage_(std::move(settingsStorage))
    , frontendConnection_(std::move(frontendConnection))
    , certificatesStorage_(std::move(certificatesStorage))
    , chatsStorage_(std::move(chatsStorage))
    , stateDispatcher_(std::move(stateDispatcher))
    , errorsReports_(std::move(errorsReports))
    , taskFactory_(taskFactory ? std::move(taskFactory) : std::make_shared<AccountTaskFactory>())
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    setObjectName(QStringLiteral("AccountsModel"));
    // Queued connections look a type up by the name written in the signal or slot, so both
    // spellings are registered.
    qRegisterMetaType<CoreApi::AccountStateResult>("::CoreApi::AccountStateResult");
    qRegisterMetaType<CoreApi::AccountStateResult>("CoreApi::AccountStateResult");
    if (thread)
        moveToThread(thread.get());
}

// Replacing the account with an empty one overwrites the private keys that nobody else shares
// before their memory is freed.
AccountsModel::~AccountsModel() { setAccount(_Account()); }

QDateTime AccountsModel::now() const
{
    return clock_();
}

QString AccountsModel::osDescription() const
{
    return platform_ ? platform_->deviceDescription() : QString();
}

// Without a connection the call is dropped. Callers copy the values they need into the lambda, so
// that it does not read the model when it runs later.
void AccountsModel::postToConnection(std::function<void(FrontendConnection*)> call, const QByteArray& name)
{
    FrontendConnection* connection = frontendConnection_.get();
    if (!connection)
        return;
    postFunc(connection, [connection, call = std::move(call)]() { call(connection); }, name);
}

// The state machine.

CoreApi::AccountStateResult AccountsModel::currentAccountState()
{
    return accountState_;
}

void AccountsModel::setAccountState(CoreApi::AccountStateResult state)
{
    // A repeated state is dropped only once isInitialized() is true; before that even an unchanged
    // state is emitted. The new state is stored before the signal, so a slot that asks
    // currentAccountState gets it.
    if (state == accountState_ && isInitialized())
        return;
    accountState_ = state;
    qCDebug(lcAccountsModel).noquote() << objectName()
                                       << "AccountsModel::setAccountState: " + AccountsModelNames::name(state);
    emit callbackCurrentAccountStateChanged(state);
}

bool AccountsModel::doInitialize()
{
    if (stateDispatcher_) {
        connections_ << connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged,
                                this, &AccountsModel::onStateChanged);
    }
    if (frontendConnection_) {
        FrontendConnectionInterface* connection = frontendConnection_.get();
        connections_ << connect(connection, &FrontendConnectionInterface::newSessionTicketReceived, this,
                                &AccountsModel::onFrontendNewSessionTicketReceived);
        connections_ << connect(connection, &FrontendConnectionInterface::callbackClientSettingsResult, this,
                                &AccountsModel::onClientSettingsResult);
        connections_ << connect(connection, &FrontendConnectionInterface::callbackNowYouTester, this,
                                &AccountsModel::onCallbackNowYouTester);
        connections_ << connect(connection, &FrontendConnectionInterface::callbackSet2FAKeyResultReceived, this,
                                &AccountsModel::onCallbackSet2FAKeyResultReceived);
        connections_ << connect(connection, &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived, this,
                                &AccountsModel::onCallbackIs2FAEnabledResultReceived);
        connections_ << connect(connection, &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult, this,
                                &AccountsModel::onCallbackMoveChatDeviceHorizonsResultReceived);
        if (platform_) {
            const int build = platform_->buildNumber();
            postToConnection([build](FrontendConnection* c) { c->setClientBuild(build); }, "setClientBuild");
        }
    }
    restoreSessionValues();

    // account_ has to be filled before the checks below, because hasLoginCertificate and
    // getTestMark read it and not the storage.
    setAccount(accountStorage_ ? accountStorage_->loadAccount() : _Account());
    if (account_.id != 0) {
        const quint8 mark = getTestMark();
        postToConnection([mark](FrontendConnection* c) { c->setClientKind(mark); }, "setClientKind");
        // The order matters. A repeat authorisation also has a valid registration session, so
        // tested second it would be taken for an unfinished registration. Both come before the
        // certificate, so an account with a certificate and a running repeat authorisation does
        // not start as Ready.
        if (isRepeatAuthorizationPending()) {
            setAccountState(CoreApi::AccountStateResult::AccountRepeatAuthorizationInProcess);
        } else if (hasValidRegisterSession()) {
            setAccountState(CoreApi::AccountStateResult::AccountRegistrationIncomplete);
        } else if (hasLoginCertificate()) {
            if (certificatesStorage_) {
                const qint64 hash = qint64(certificatesStorage_->getOwnCertificatesKnownHash());
                postToConnection([hash](FrontendConnection* c) { c->setOwnCertificatesHash(hash); },
                                 "setOwnCertificatesHash");
            }
            // A certificate alone is not enough for Ready: as long as the name is not marked as
            // published, the state is NeedSetUserName.
            setAccountState(getAccountNamePublished() ? CoreApi::AccountStateResult::Ready
                                                      : CoreApi::AccountStateResult::NeedSetUserName);
        }
    } else {
        setAccountState(CoreApi::AccountStateResult::NoAccountPresent);
    }
    return AccountsModelInterface::doInitialize();
}

void AccountsModel::doDeinitialize()
{
    // The account goes first, so whoever hears of NoAccountPresent finds no account and no keys
    // left in the model.
    setAccount(_Account());
    setAccountState(CoreApi::AccountStateResult::NoAccountPresent);
    releaseTask(checkLoginTask_);
    releaseTask(signInByPasswordTask_);
    releaseTask(signInByCertificateTask_);
    releaseTask(registerUserWithLoginTask_);
    // A renewal cut here gets no answer (the front end drops its requests
    // with the session), and its new key pair is the signed-out account's.
    releaseTask(renewCertificatesTask_);
    lastAutomaticRenewal_ = QDateTime();
    online_.reset();
    // The tickets are the account's: kept in its storage, read again at the
    // next start, and never offered for another account signing in here.
    CoreApi::frontendSessionTicket().set(QByteArray(), QDateTime());
    CoreApi::messageServiceSessionTicket().set(QByteArray(), QDateTime());
    AccountsModelInterface::doDeinitialize();
}

std::shared_ptr<CoreApi::AccountModelInternalInterface> AccountsModel::internalInterface()
{
    // The model must be owned by a std::shared_ptr, otherwise shared_from_this throws. The caller
    // shares that ownership and keeps the model alive.
    return shared_from_this();
}

// The account.

void AccountsModel::setAccount(const _Account& account)
{
    // May be account_ itself: its copy shares the keys, which stay whole.
    _Account next = account;
    // The caches belong to the old account and would otherwise go on being returned. They are
    // emptied before replaceAccount because the key cache shares its bytes with a pair in
    // account_; once it lets go, that pair can be the only holder and its key is overwritten.
    loginCertificateCache_.clear();
    CoreApi::releaseSecret(loginPrivateKeyCache_);
    replaceAccount(std::move(next));
}

// The old pairs are wiped by hand because the assignment would only free them. The login caches
// are not touched here; setAccount does that.
void AccountsModel::replaceAccount(_Account account)
{
    accountsModelReleaseKeyPairs(account_.loginKeyPairs);
    accountsModelReleaseKeyPairs(account_.encKeyPairs);
    account_ = std::move(account);
}

bool AccountsModel::hasAccount()
{
    return account_.id != 0;
}

// Looks at the first pair whatever its state, unlike getLoginCertificate, which chooses by state.
bool AccountsModel::hasLoginCertificate()
{
    return hasAccount() && !account_.loginKeyPairs.isEmpty()
        && !account_.loginKeyPairs.first().certificate.isEmpty();
}

qint64 AccountsModel::getMyContactId()
{
    return account_.contactId;
}

qint64 AccountsModel::getMyDeviceHash()
{
    return qint64(account_.deviceHash);
}

QString AccountsModel::getCurrentCredentialOrigin()
{
    return accountStorage_->getCurrentCredentialOrigin();
}

DeviceIdentity AccountsModel::getCurrentDevice()
{
    if (!hasAccount())
        return DeviceIdentity();
    return DeviceIdentity{qint64(account_.deviceHash), account_.deviceName, account_.deviceUniqueHash};
}

// The choice is made once and kept until setAccount clears it. An empty result is not kept, so the
// pairs are searched again on the next call.
QByteArray AccountsModel::getLoginCertificate()
{
    if (!hasAccount())
        return QByteArray();
    if (loginCertificateCache_.isEmpty()) {
        loginCertificateCache_ = accountsModelPreferred(account_.loginKeyPairs, CoreApi::CertificateState::New,
                                                        CoreApi::CertificateState::Current, &_KeyPair::certificate);
    }
    return loginCertificateCache_;
}

QByteArray AccountsModel::getLoginPrivateKey()
{
    if (!hasAccount())
        return QByteArray();
    if (loginPrivateKeyCache_.isEmpty()) {
        loginPrivateKeyCache_ = accountsModelPreferred(account_.loginKeyPairs, CoreApi::CertificateState::New,
                                                       CoreApi::CertificateState::Current, &_KeyPair::privateKey);
    }
    return loginPrivateKeyCache_;
}

QByteArray AccountsModel::getEncryptionPrivateKey()
{
    return accountsModelPreferred(account_.encKeyPairs, CoreApi::CertificateState::Current,
                                  CoreApi::CertificateState::New, &_KeyPair::privateKey);
}

// The returned list shares its data with account_. While a caller keeps it, setAccount does not
// overwrite these keys, which leaves the caller's list usable.
QList<_KeyPair> AccountsModel::getLoginKeyPairs()
{
    return account_.loginKeyPairs;
}

QList<QByteArray> AccountsModel::getEncryptionSubjectKeyIds()
{
    QList<QByteArray> ids;
    for (const _KeyPair& pair : account_.encKeyPairs) {
        const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(pair.certificate);
        // A certificate that cannot be read still adds an empty entry, so that entry i belongs to
        // encryption pair i.
        ids.append(certificate ? CertificateUtils::subjectKeyId(certificate.get()) : QByteArray());
    }
    return ids;
}

bool AccountsModel::generateSessionSalt()
{
    unsigned char bytes[sizeof(quint64)] = {};
    // On failure the salt already stored stays in force.
    if (RAND_bytes(bytes, int(sizeof(bytes))) != 1) {
        qCWarning(lcAccountsModel).noquote() << objectName() << "generateSessionSalt" << "no random bytes";
        return false;
    }
    quint64 salt = 0;
    // Copied bytewise, as the char array need not be aligned for a quint64.
    std::memcpy(&salt, bytes, sizeof(salt));
    accountStorage_->setSalt(qint64(salt));
    return true;
}

qint64 AccountsModel::getSessionSalt()
{
    return accountStorage_->getSalt();
}

void AccountsModel::setTestMark(int mark)
{
    accountStorage_->setTestMark(mark);
}

quint8 AccountsModel::getTestMark()
{
    // Only the low 8 bits are kept: 300 would come back as 44.
    return quint8(account_.testMark & 0xFF);
}

void AccountsModel::setAccountNamePublished()
{
    accountStorage_->setAccountNamePublished();
}

bool AccountsModel::getAccountNamePublished()
{
    return accountStorage_->getAccountNamePublished();
}

// Counts as unfinished when an account has no login certificate or when the repeat flag is set.
// Whether the registration session is still running is not asked here.
PendingRegistration AccountsModel::getPendingRegistration()
{
    PendingRegistration pending;
    const bool unfinished = (hasAccount() && !hasLoginCertificate()) || getRegRepeatAuthorization();
    if (!unfinished)
        return pending;
    const int type = getCurrentCredential();
    const QString credential = getCurrentCredentialOrigin();
    if (type == 3 || credential.isEmpty())
        return pending;
    pending.valid = true;
    pending.credentialType = type;
    pending.credential = credential;
    // 90 seconds before the deadline gives 90000; 5 seconds after it gives -5000, which becomes 0.
    // An expired code thus leaves the registration valid with no time left.
    const qint64 left = now().msecsTo(accountStorage_->getRegSessionCodeValidTill());
    pending.codeValidMsecs = left > 0 ? left : 0;
    return pending;
}

PendingRegistration AccountsModel::pendingRegistration()
{
    return getPendingRegistration();
}

void AccountsModel::setCurrentCredential(int type, const QString& credential)
{
    accountStorage_->setCurrentCredential(type, credential);
}

int AccountsModel::getCurrentCredential()
{
    return accountStorage_->getCurrentCredential();
}

// Unlike doDeinitialize, this leaves the account state and the tasks as they are, so a caller that
// needs another state must set it.
void AccountsModel::resetAccount()
{
    setAccount(_Account());
    accountStorage_->clearSessionValues();
}

bool AccountsModel::isRegSessionCodeValid()
{
    // At the exact deadline the code is no longer valid, which agrees with getPendingRegistration
    // giving 0 milliseconds at that moment.
    return now() < accountStorage_->getRegSessionCodeValidTill();
}

void AccountsModel::setLastCheckLoginDate()
{
    accountStorage_->setLastCheckLoginDate();
}

QDateTime AccountsModel::getLastCheckLoginDate()
{
    return accountStorage_->getLastCheckLoginDate();
}

void AccountsModel::setRegisterSessionWithCodeTimes(const QByteArray& sessionId, const QDateTime& endDate,
                                                    const QDateTime& codeValidTill,
                                                    const QDateTime& codeChangePossibleFrom)
{
    accountStorage_->setRegisterSessionWithCodeTimes(sessionId, endDate, codeValidTill, codeChangePossibleFrom);
}

void AccountsModel::setRegSessionCodeChangePossibleFrom(const QDateTime& date)
{
    accountStorage_->setRegSessionCodeChangePossibleFrom(date);
}

QDateTime AccountsModel::getRegSessionCodeChangePossibleFrom()
{
    return accountStorage_->getRegSessionCodeChangePossibleFrom();
}

QByteArray AccountsModel::getRegSessionId()
{
    return accountStorage_->getRegSessionId();
}

void AccountsModel::setRegSessionTmpPassword(const QString& password)
{
    accountStorage_->setRegSessionTmpPassword(password);
}

QString AccountsModel::getRegSessionTmpPassword()
{
    return accountStorage_->getRegSessionTmpPassword();
}

bool AccountsModel::hasValidRegisterSession()
{
    return accountStorage_->isRegisterSessionValid();
}

void AccountsModel::clearRegisterSession(bool alsoTmpPassword)
{
    accountStorage_->clearRegisterSession(alsoTmpPassword);
}

void AccountsModel::setRegRepeatAuthorization(bool value)
{
    accountStorage_->setRegRepeatAuthorization(value);
}

bool AccountsModel::isRepeatAuthorizationPending()
{
    // The stored flag alone is not enough: when the registration session has run out, doInitialize
    // moves on to its next cases, while getPendingRegistration still goes by the flag.
    return getRegRepeatAuthorization() && hasValidRegisterSession();
}

bool AccountsModel::getRegRepeatAuthorization()
{
    return accountStorage_->getRegRepeatAuthorization();
}

// On false, pair is left as it was. On true it is a copy that shares the private key with
// account_.
bool AccountsModel::firstLoginKeyPair(_KeyPair& pair) const
{
    if (account_.loginKeyPairs.isEmpty())
        return false;
    pair = account_.loginKeyPairs.first();
    return true;
}
