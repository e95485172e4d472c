#pragma once

#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/cryptocontainer/containercreationresult.h"
#include "core/cryptocontainer/opencontainerresult.h"
#include "core/utils/singleshottimer.h"
#include "services/accountservice.h"
#include "iclientservice.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class ContainerService;
class IContactService;

// Drives the sign-in and sign-up screens: each step the user takes goes to
// the account, container or contact service, and each answer becomes either
// a flow signal (the next page) or a user text in errorOccurred. One step at
// a time (busy); a countdown until a new code may be asked for. Before any
// sign-in the container is created and opened with the default password.
class RegistrationService : public IClientService
{
    Q_OBJECT
    Q_PROPERTY(int newCodeTimeout READ newCodeTimeout NOTIFY newCodeTimeoutChanged)
    Q_PROPERTY(int codeTimeoutConst READ codeTimeoutConst CONSTANT)
    Q_PROPERTY(bool canRequestNewCode READ canRequestNewCode NOTIFY canRequestNewCodeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool authCodeAccepted READ authCodeAccepted NOTIFY authCodeAcceptedChanged)
    // The container is open: the steps that reach the account may go.
    Q_PROPERTY(bool containerReady READ containerReady NOTIFY containerReadyChanged)

public:
    static constexpr int kCodeTimeoutSeconds = 60;

    RegistrationService(AccountService* accountService, ContainerService* containerService,
                        IContactService* contactService, QObject* parent = nullptr);
    // Tests drive the countdown through their own timer factory.
    RegistrationService(AccountService* accountService, ContainerService* containerService,
                        IContactService* contactService, SingleShotTimer::Factory timerFactory,
                        QObject* parent = nullptr);
    ~RegistrationService() override;

    int newCodeTimeout() const { return newCodeTimeout_; }
    int codeTimeoutConst() const { return kCodeTimeoutSeconds; }
    bool canRequestNewCode() const { return canRequestNewCode_; }
    bool busy() const { return busy_; }
    bool authCodeAccepted() const { return authCodeAccepted_; }
    bool containerReady() const { return containerReady_; }

    void setBusy(bool busy);

signals:
    void errorOccurred(QVariantMap errorDetails);
    void phoneAuthCodeRequested();
    void emailAuthCodeRequested();
    void profileSetupRequired();
    void twoFARequested();
    void authorizationCompleted();
    void loginFree();
    void loginTaken();
    void newCodeTimeoutChanged(int seconds);
    void canRequestNewCodeChanged();
    void busyChanged(bool busy);
    void authCodeAcceptedChanged(bool authCodeAccepted);
    void containerReadyChanged();

public slots:
    void start() override;
    void stop() override;
    void activate();
    void signIn(QString username, QString password);
    void signUp(QString username, QString password);
    void submitPhoneNumber(QString phoneNumber);
    void submitPhoneCode(QString authCode);
    void submitProfile(QString displayName, QUrl avatarUrl);
    void submitEmail(QString email);
    void submitEmailCode(QString code);
    void submitTwoFACode(QString code);
    void checkUsername(QString login);
    bool requestNewPhoneCode();
    bool requestNewEmailCode();
    void raiseError(QString text);

private:
    void onAccountStateChanged(CoreApi::AccountStateResult state);
    void onSignInResult(CoreApi::SignInResult result);
    void onSignUpResult(CoreApi::NewAccountResult result);
    void handleNewAccountWithPhoneResult(CoreApi::NewAccountResult result, int seconds);
    void handleNewAccountWithEmailResult(CoreApi::NewAccountResult result, int seconds);
    void handlePhoneCodeVerificationResult(CoreApi::CodeVerificationResult result);
    void onCheckUsernameResult(CoreApi::CheckLoginResult result);
    void onNewCodeResult(CoreApi::OpResult result, int seconds);
    void onSelfContactProfileUpdated(bool updated);
    void onRegistrationComplete();
    void createContainer(const QString& password);
    void onContainerCreated(CoreApi::ContainerCreationResult result);
    void openContainer(const QString& password);
    void handleOpenContainerResult(CoreApi::OpenContainerResult result);
    void setNewCodeTimeout(int seconds);
    void setAuthCodeAccepted(bool accepted);
    void setContainerReady();
    // A step the account service could not send: no core answers it.
    void notSent();
    bool requestNewCode(bool phone);
    // The busy rule of a step: false when refused or not sent.
    bool runStep(const std::function<bool(AccountService&)>& send);
    PhoneCodeVerificationResultDelegate codeVerificationDelegate();
    static QString networkText();
    // The text of a failed new-account answer; nothing for Ok.
    void raiseNewAccountFailure(CoreApi::NewAccountResult result, const QString& formatText);

    AccountService* const accountService_;
    ContainerService* const containerService_;
    IContactService* const contactService_;
    const SingleShotTimer::Factory timerFactory_;
    std::unique_ptr<SingleShotTimer> codeTimer_;
    int newCodeTimeout_ = -1;
    bool canRequestNewCode_ = false;
    bool busy_ = false;
    bool authCodeAccepted_ = false;
    bool containerReady_ = false;
    QString phoneNumber_;
    QString email_;
};
