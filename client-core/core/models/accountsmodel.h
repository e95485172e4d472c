#pragma once

#include "core/controllers/onlinechangedetector.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/models/accountsmodelinterface.h"
#include "core/storages/chatfirstmessagesinfo.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaObject>

#include <functional>
#include <memory>

class AccountTaskFactory;
class ChatsLocalStorageInterface;
class CheckLoginAvailableTask;
class CoreThread;
class ErrorsReportsApiInterface;
class FrontendConnection;
class LocalAccountStorageInterface;
class LocalSettingsStorage;
class RegisterUserWithLoginTask;
class RegisterUserWithPhoneOrEmailTask;
class RenewCertificatesTask;
class SignInByCertificateTask;
class SignInByPasswordAndMakeCertsTask;

namespace CoreApi {
class CoreStateGeneratedInterface;
class LocalCachedCertificatesStorageInterface;
class PlatformInterface;
class StateDispatcherInterface;
}  // namespace CoreApi

// The signed-in account of the profile: the in-memory copy of the stored
// account, the account state machine and the tasks that sign in, register
// and renew certificates over the front connection. Lives on the core's
// execution thread; everything it holds is touched there only.
class AccountsModel : public AccountsModelInterface,
                      public CoreApi::AccountModelInternalInterface,
                      public std::enable_shared_from_this<AccountsModel>
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // The stored forms of the client settings and the cached horizons. A
    // damaged value decodes as empty.
    static QByteArray encodeClientSettings(const QMap<QString, QString>& settings);
    static QMap<QString, QString> decodeClientSettings(const QByteArray& bytes);
    static QByteArray encodeHorizons(const QList<ChatFirstMessagesInfo>& horizons);
    static QList<ChatFirstMessagesInfo> decodeHorizons(const QByteArray& bytes);

    // Without a factory the model runs the real tasks; without a clock the
    // system's is used.
    AccountsModel(const std::shared_ptr<CoreThread>& thread, std::shared_ptr<CoreApi::PlatformInterface> platform,
                  std::shared_ptr<LocalAccountStorageInterface> accountStorage,
                  std::shared_ptr<LocalSettingsStorage> settingsStorage,
                  std::shared_ptr<FrontendConnection> frontendConnection,
                  std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface> certificatesStorage,
                  std::shared_ptr<ChatsLocalStorageInterface> chatsStorage,
                  std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                  std::shared_ptr<ErrorsReportsApiInterface> errorsReports,
                  std::shared_ptr<AccountTaskFactory> taskFactory = nullptr, Clock clock = Clock());
    ~AccountsModel() override;

    // AccountModelInternalInterface.
    void setAccount(const _Account& account) override;
    bool hasAccount() override;
    bool hasLoginCertificate() override;
    qint64 getMyContactId() override;
    qint64 getMyDeviceHash() override;
    QString getCurrentCredentialOrigin() override;
    DeviceIdentity getCurrentDevice() override;
    QByteArray getLoginCertificate() override;
    QByteArray getLoginPrivateKey() override;
    QByteArray getEncryptionPrivateKey() override;
    QList<_KeyPair> getLoginKeyPairs() override;
    QList<QByteArray> getEncryptionSubjectKeyIds() override;
    bool generateSessionSalt() override;
    qint64 getSessionSalt() override;
    void setTestMark(int mark) override;
    quint8 getTestMark() override;
    void setAccountNamePublished() override;
    bool getAccountNamePublished() override;
    PendingRegistration getPendingRegistration() override;
    void setCurrentCredential(int type, const QString& credential) override;
    int getCurrentCredential() override;
    void resetAccount() override;
    bool isRegSessionCodeValid() override;
    void setLastCheckLoginDate() override;
    QDateTime getLastCheckLoginDate() override;
    void setRegisterSessionWithCodeTimes(const QByteArray& sessionId, const QDateTime& endDate,
                                         const QDateTime& codeValidTill,
                                         const QDateTime& codeChangePossibleFrom) override;
    void setRegSessionCodeChangePossibleFrom(const QDateTime& date) override;
    QDateTime getRegSessionCodeChangePossibleFrom() override;
    QByteArray getRegSessionId() override;
    void setRegSessionTmpPassword(const QString& password) override;
    QString getRegSessionTmpPassword() override;
    bool hasValidRegisterSession() override;
    void clearRegisterSession(bool alsoTmpPassword) override;
    void setRegRepeatAuthorization(bool value) override;
    bool isRepeatAuthorizationPending() override;
    bool getRegRepeatAuthorization() override;
    void storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) override;

signals:
    // Declared for the controller's wiring; never emitted.
    void sigVerifyCaptchaCode(QString captchaCode);
    void sigRequestNewCaptcha();
    void sigVerifyConfirmationPhoneCode(QString confirmationCode);
    void sigRequestNewPhoneVerificationCode();
    void sigVerifyConfirmationEmailCode(QString confirmationCode);
    void sigRequestNewEmailVerificationCode();
    void sigSubmit2FAValidationCode(QString validationCode);

public slots:
    void onCallbackNowYouTester();
    void onClientSettingsResult(QMap<QString, QString> clientSettings, uchar contour, qulonglong clientSettingsHash,
                                bool changed);
    void onCallbackSet2FAKeyResultReceived(qulonglong opaqueData, qulonglong resultCode);
    void onCallbackIs2FAEnabledResultReceived(qulonglong opaqueData, qulonglong resultCode, bool enabled);
    void onCallbackMoveChatDeviceHorizonsResultReceived(qulonglong opaqueData, qulonglong resultCode);
    void onCallbackChangeLoginPasswordResult(qulonglong opaqueData, qulonglong result);
    void onFrontendNewSessionTicketReceived();

    // AccountsModelInterface.
    CoreApi::AccountStateResult currentAccountState() override;
    PendingRegistration pendingRegistration() override;
    void checkLogin(QString login, DeviceIdentity device) override;
    void requestRenewKeyPairs() override;
    void requestSignIn(qint64 contactId, QString login, QString password, DeviceIdentity device) override;
    void requestNewAccountWithPhone(qint64 contactId, QString phoneNumber, DeviceIdentity device) override;
    void requestNewAccountWithLogin(qint64 contactId, QString login, QString password,
                                    DeviceIdentity device) override;
    void requestNewAccountWithEmail(qint64 contactId, QString emailAddress, DeviceIdentity device) override;
    void requestNewAccountWithLoginWithoutCaptcha(qint64 contactId, QString login, QString password,
                                                  DeviceIdentity device) override;
    void verifyCaptchaCode(QString captchaCode) override;
    void verifyConfirmationPhoneCode(QString confirmationCode) override;
    void verifyConfirmationEmailCode(QString confirmationCode) override;
    void disconnectFromServer() override;
    void requestNewCaptcha() override;
    void requestNewPhoneVerificationCode() override;
    void requestNewEmailVerificationCode() override;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> internalInterface() override;
    void requestChangeLoginPassword(QString oldPassword, QString newPassword) override;
    void setAccount2FAKey(QString secretKey, QString verificationCode, QString oldKeyVerificationCode) override;
    TwoFAKeyData generateTwoFAKey() override;
    void submit2FAValidationCode(QString validationCode) override;
    void requestTwoFAEnabled() override;
    void signInAgainWithCertificate() override;
    void onAccountNamePublished() override;
    void simulateCertificatesWillExpired() override;
    QByteArray exportKeyPairsAndChatsHorizons(QString password) override;
    CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray importData, QString password) override;
    // The import under the 64 bytes already derived from the password and the
    // blob's salt; the password form derives them and comes here. Argon2 is
    // the slow part, so the fuzz harness derives once and calls this.
    CoreApi::KeysImportResult importKeyPairsAndChatsHorizonsUnderKey(const QByteArray& importData, QByteArray key);

    virtual void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // Keeps the front connection's TLS session ticket for the next connection.
    void storeFrontendSessionTicket(const QByteArray& ticket, int lifetimeHintSecs);
    enum class RenewalTrigger { Request, Automatic, Simulation };

    void setAccountState(CoreApi::AccountStateResult state);
    // Takes the account's place, overwriting the key pairs let go of; the
    // cached login values stay.
    void replaceAccount(_Account account);
    QDateTime now() const;
    QString osDescription() const;
    // Runs call on the connection's thread, in posting order: its setters are
    // not safe from the model's thread.
    void postToConnection(std::function<void(FrontendConnection*)> call, const QByteArray& name);
    // The login key of the first login pair, which the certificate step
    // signs in with; false when the account has none.
    bool firstLoginKeyPair(_KeyPair& pair) const;
    // Keeps the task alive until the current call has returned: its own
    // callbacks release it while it is still running.
    template <typename Task>
    void releaseTask(std::shared_ptr<Task>& task);

    // Sign-in.
    void certLogin();
    // The certificate step of a sign-in or registration, after its password step.
    void startCertificateStep(const QString& logText, std::function<void()> onFinalSuccess,
                              std::function<void()> onFinalFail);

    using PasswordStepFunc = std::function<void(CoreApi::SignInResult, const std::function<void()>&&,
                                                const std::function<void()>&&)>;
    // The password step of a registration, with the account's device.
    void startPasswordStep(const QString& login, const QString& password, std::function<void()> onFinalSuccess,
                           std::function<void()> onFinalFail, PasswordStepFunc onPasswordStep);

    // Registration.
    void registerWithPhoneOrEmail(qint64 contactId, const QString& credential, int credentialType,
                                  const DeviceIdentity& device);
    void emitCodeVerification(bool phone, CoreApi::CodeVerificationResult result, const QByteArray& existentVCardData);
    // Made on first use: a code can be verified before any registration.
    void ensurePhoneOrEmailTask();
    void verifyCode(bool phone, const QString& code);
    void requestNewCode(bool phone);

    // Session values.
    void restoreSessionValues();
    void sendCachedHorizons();

    // Certificates.
    void checkAndUpdateCertificatesStatuses();
    void checkForNeedRenewKeyPairs();
    void startRenewal(RenewalTrigger trigger);
    void onCertificateSuccessfulRenewed();

    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    std::shared_ptr<LocalSettingsStorage> settingsStorage_;
    std::shared_ptr<FrontendConnection> frontendConnection_;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface> certificatesStorage_;
    std::shared_ptr<ChatsLocalStorageInterface> chatsStorage_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReports_;
    std::shared_ptr<AccountTaskFactory> taskFactory_;
    Clock clock_;

    CoreApi::AccountStateResult accountState_ = CoreApi::AccountStateResult::NoAccountPresent;
    QByteArray existentVCardData_;
    _Account account_;
    OnlineChangeDetector online_;
    QList<ChatFirstMessagesInfo> cachedHorizons_;
    QByteArray loginCertificateCache_;
    QByteArray loginPrivateKeyCache_;
    // The request numbers of the last two-factor and password requests; an
    // answer with another number is not theirs. 0: none outstanding.
    quint64 set2FAKeyOpaque_ = 0;
    quint64 isTwoFAEnabledOpaque_ = 0;
    quint64 changePasswordOpaque_ = 0;
    quint64 horizonsOpaque_ = 0;

    std::shared_ptr<CheckLoginAvailableTask> checkLoginTask_;
    std::shared_ptr<SignInByPasswordAndMakeCertsTask> signInByPasswordTask_;
    std::shared_ptr<SignInByCertificateTask> signInByCertificateTask_;
    std::shared_ptr<RegisterUserWithLoginTask> registerUserWithLoginTask_;
    std::shared_ptr<RegisterUserWithPhoneOrEmailTask> registerUserWithPhoneOrEmailTask_;
    std::shared_ptr<RenewCertificatesTask> renewCertificatesTask_;
    // When the last automatic renewal of this session succeeded (invalid:
    // none yet).
    QDateTime lastAutomaticRenewal_;
};

template <typename Task>
inline void AccountsModel::releaseTask(std::shared_ptr<Task>& task)
{
    if (!task)
        return;
    // The last reference goes with the posted call, after the task's own
    // call that led here has returned.
    std::shared_ptr<Task> held = std::move(task);
    QMetaObject::invokeMethod(
        this, [held]() {}, Qt::QueuedConnection);
}
