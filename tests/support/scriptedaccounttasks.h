/*
 * Stands in for the account tasks a model starts: the overridden calls only store what they were
 * given, and control goes back to the model when a test calls a stored callback or answer(). The
 * model gets its task from the factory as the base type, while the factory keeps the same object
 * under its scripted type, so both sides share one task. start() appends to a vector, and the test
 * reads the arguments there. Where a task has answer(), it uses the newest entry, so a start must
 * come first: back() on an empty vector is undefined behaviour.
 */
#pragma once

// Account tasks that do nothing by themselves: each start is recorded with
// its arguments and callbacks, and the test answers through the callbacks as
// the real task would. The factory makes them and keeps every one it made.
// Header-only: only the tests that link the models use it.

#include "core/models/accounttasks/accounttaskfactory.h"
#include "core/models/accounttasks/checkloginavailabletask.h"
#include "core/models/accounttasks/registeruserwithlogintask.h"
#include "core/models/accounttasks/registeruserwithphoneoremailtask.h"
#include "core/models/accounttasks/renewcertificatestask.h"
#include "core/models/accounttasks/signinbycertificatetask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// Password sign-in with a second step: first starts and 2FA restarts land in separate vectors, so
// a test can tell which call the model made. A restart leaves the starts alone, and answer() goes
// on using the callbacks of the last start.
class ScriptedPasswordSignInTask : public SignInByPasswordAndMakeCertsTask
{
public:
    // An aggregate, filled by braces in start() in the order of its fields. Login and password are
    // both QString, so swapping two such fields here without changing the braces would still
    // compile and record the values under the wrong names.
    struct Start
    {
        QString login;
        QString password;
        qint64 deviceHash = 0;
        QString deviceName;
        QByteArray deviceUniqueHash;
        QString osDescription;
        std::function<void()> onFinalSuccess;
        std::function<void()> onFinalFail;
        TaskResultFunc taskResultFunc;
    };
    // The test judges the code: it runs one of the two callbacks itself, as no method here does.
    struct Restart
    {
        QString code;
        std::function<void()> on2FACodeValid;
        std::function<void()> on2FACodeWrong;
    };

    using SignInByPasswordAndMakeCertsTask::SignInByPasswordAndMakeCertsTask;

    void start(QString login, QString password, qint64 deviceHash, QString deviceName, QByteArray deviceUniqueHash,
               QString osDescription, std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
               TaskResultFunc taskResultFunc) override
    {
        starts.push_back(Start{login, password, deviceHash, deviceName, deviceUniqueHash, osDescription,
                               onFinalSuccess, onFinalFail, taskResultFunc});
    }
    void restartWith2FAValidationCode(QString code, std::function<void()> on2FACodeValid,
                                      std::function<void()> on2FACodeWrong) override
    {
        restarts.push_back(Restart{code, on2FACodeValid, on2FACodeWrong});
    }

    // Answers the last start as the real task does: the result with the final callbacks.
    void answer(CoreApi::SignInResult result)
    {
        // A copy, because the callback may lead the model to start again; push_back could then
        // reallocate the vector and leave a reference dangling while its function still runs.
        const Start start = starts.back();
        start.taskResultFunc(result, std::function<void()>(start.onFinalSuccess),
                             std::function<void()>(start.onFinalFail));
    }

    std::vector<Start> starts;
    std::vector<Restart> restarts;
};

// Certificate sign-in, whose result callback takes the result alone. The final callbacks cannot
// travel with it as they do in the password task, so answer() runs one of them itself.
class ScriptedCertificateSignInTask : public SignInByCertificateTask
{
public:
    struct Start
    {
        QString login;
        QByteArray loginPrivKey;
        QByteArray loginCert;
        qint64 deviceHash = 0;
        QString deviceName;
        QByteArray deviceUniqueHash;
        QString osDescription;
        std::function<void()> onFinalSuccess;
        std::function<void()> onFinalFail;
        std::function<void(CoreApi::SignInResult)> taskResultFunc;
    };

    using SignInByCertificateTask::SignInByCertificateTask;

    void start(QString login, QByteArray loginPrivKey, QByteArray loginCert, qint64 deviceHash, QString deviceName,
               QByteArray deviceUniqueHash, QString osDescription, std::function<void()> onFinalSuccess,
               std::function<void()> onFinalFail, std::function<void(CoreApi::SignInResult)> taskResultFunc) override
    {
        starts.push_back(Start{login, loginPrivKey, loginCert, deviceHash, deviceName, deviceUniqueHash,
                               osDescription, onFinalSuccess, onFinalFail, taskResultFunc});
    }

    // The result, then the final callback that goes with it, as the real task calls them.
    void answer(CoreApi::SignInResult result)
    {
        const Start start = starts.back();
        start.taskResultFunc(result);
        // Exactly one final callback runs, and only after the result was delivered. Ok leads to
        // onFinalSuccess; every other value counts as a failure.
        if (result == CoreApi::SignInResult::Ok)
            start.onFinalSuccess();
        else
            start.onFinalFail();
    }

    std::vector<Start> starts;
};

// One callback serves all outcomes, so success and failure differ only in the value passed to
// answer().
class ScriptedRenewCertificatesTask : public RenewCertificatesTask
{
public:
    struct Start
    {
        QString login;
        qint64 deviceHash = 0;
        QString deviceName;
        QByteArray deviceUniqueHash;
        QString osDescription;
        std::function<void(CoreApi::RenewKeyPairsResult)> callback;
    };

    using RenewCertificatesTask::RenewCertificatesTask;

    void start(QString login, qint64 deviceHash, QString deviceName, QByteArray deviceUniqueHash,
               QString osDescription, std::function<void(CoreApi::RenewKeyPairsResult)> callback) override
    {
        starts.push_back(Start{login, deviceHash, deviceName, deviceUniqueHash, osDescription, callback});
    }
    // Answers the newest start. The stored callback must not be empty, as calling an empty
    // std::function throws std::bad_function_call.
    void answer(CoreApi::RenewKeyPairsResult result) { starts.back().callback(result); }

    std::vector<Start> starts;
};

// start() brings no callback, so this task only remembers what was asked and has no answer().
class ScriptedCheckLoginTask : public CheckLoginAvailableTask
{
public:
    struct Start
    {
        QString login;
        DeviceIdentity device;
    };

    using CheckLoginAvailableTask::CheckLoginAvailableTask;

    void start(QString login, DeviceIdentity device) override { starts.push_back(Start{login, device}); }

    std::vector<Start> starts;
};

class ScriptedLoginRegistrationTask : public RegisterUserWithLoginTask
{
public:
    struct Start
    {
        QString login;
        QString password;
        qint64 deviceHash = 0;
        QString deviceName;
        QByteArray deviceUniqueHash;
        QString osDescription;
        std::function<void()> onFinalSuccess;
        std::function<void()> onFinalFail;
        TaskResultFunc taskResultFunc;
    };

    using RegisterUserWithLoginTask::RegisterUserWithLoginTask;

    void start(QString login, QString password, qint64 deviceHash, QString deviceName, QByteArray deviceUniqueHash,
               QString osDescription, std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
               TaskResultFunc taskResultFunc) override
    {
        starts.push_back(Start{login, password, deviceHash, deviceName, deviceUniqueHash, osDescription,
                               onFinalSuccess, onFinalFail, taskResultFunc});
    }
    // The registration result with the login and password the sign-in goes on with.
    void answer(CoreApi::NewAccountResult result, const QString& login, const QString& password)
    {
        const Start start = starts.back();
        // The fourth argument is fixed at false here, where the phone-or-email task passes true.
        // Login and password come from the caller and not from the recorded start, so a test that
        // wants them to match has to pass the same values.
        start.taskResultFunc(result, login, password, false, std::function<void()>(start.onFinalSuccess),
                             std::function<void()>(start.onFinalFail));
    }

    std::vector<Start> starts;
};

// Registration in several steps: the start, then codes to verify or new codes to request, and at
// last answer(). Each kind of call has its own vector and none triggers another, so the test sets
// the order and runs each callback that should have an effect.
class ScriptedPhoneOrEmailRegistrationTask : public RegisterUserWithPhoneOrEmailTask
{
public:
    struct Start
    {
        QString credential;
        int credentialType = 0;
        qint64 deviceHash = 0;
        QString deviceName;
        QByteArray deviceUniqueHash;
        QString osDescription;
        std::function<void()> onFinalSuccess;
        std::function<void()> onFinalFail;
        // answer() does not touch this one: a test that wants the model told to wait for a code
        // calls it on the recorded start, with an int of its choice.
        std::function<void(int)> onWaitForCodeNotify;
        TaskResultFunc taskResultFunc;
    };
    struct Verify
    {
        QString code;
        VerificationResultFunc onResult;
    };

    ScriptedPhoneOrEmailRegistrationTask(std::shared_ptr<FrontendConnectionInterface> connection,
                                         std::shared_ptr<LocalAccountStorageInterface> storage)
        : RegisterUserWithPhoneOrEmailTask(std::move(connection), std::move(storage))
    {
    }

    void start(QString credential, int newCredentialType, qint64 deviceHash, QString deviceName,
               QByteArray deviceUniqueHash, QString osDescription, std::function<void()> onFinalSuccess,
               std::function<void()> onFinalFail, std::function<void(int)> onWaitForCodeNotify,
               TaskResultFunc taskResultFunc) override
    {
        starts.push_back(Start{credential, newCredentialType, deviceHash, deviceName, deviceUniqueHash, osDescription,
                               onFinalSuccess, onFinalFail, onWaitForCodeNotify, taskResultFunc});
    }
    void verifyCode(QString code, VerificationResultFunc onVerificationCodeResult) override
    {
        verifies.push_back(Verify{code, onVerificationCodeResult});
    }
    // The call has no other arguments, so the callback itself is the record, and the size of the
    // vector tells how many times a new code was requested.
    void requestNewCode(NewCodeResultFunc onNewCodeResult) override { newCodeRequests.push_back(onNewCodeResult); }

    // The registration result after an accepted code.
    void answer(CoreApi::NewAccountResult result, const QString& login, const QString& password,
                const QByteArray& existentVCardData)
    {
        const Start start = starts.back();
        start.taskResultFunc(result, login, password, true, existentVCardData,
                             std::function<void()>(start.onFinalSuccess), std::function<void()>(start.onFinalFail));
    }

    std::vector<Start> starts;
    std::vector<Verify> verifies;
    std::vector<NewCodeResultFunc> newCodeRequests;
};

// Each make method builds a new scripted task and returns it through keep(), so every call adds
// one entry to the vector of its kind, even when the model asks for the same kind twice. A test
// can therefore count the tasks made by the size of the vector.
class ScriptedAccountTaskFactory : public AccountTaskFactory
{
public:
    std::shared_ptr<CheckLoginAvailableTask> makeCheckLoginAvailableTask(Connection connection) override
    {
        return keep(checkLoginTasks, std::make_shared<ScriptedCheckLoginTask>(std::move(connection)));
    }
    std::shared_ptr<SignInByPasswordAndMakeCertsTask> makeSignInByPasswordAndMakeCertsTask(
        Connection connection, AccountStorage storage) override
    {
        return keep(passwordTasks, std::make_shared<ScriptedPasswordSignInTask>(std::move(connection), std::move(storage)));
    }
    std::shared_ptr<SignInByCertificateTask> makeSignInByCertificateTask(Connection connection) override
    {
        return keep(certificateTasks, std::make_shared<ScriptedCertificateSignInTask>(std::move(connection)));
    }
    std::shared_ptr<RegisterUserWithLoginTask> makeRegisterUserWithLoginTask(Connection connection,
                                                                            AccountStorage storage) override
    {
        return keep(loginRegistrationTasks,
                    std::make_shared<ScriptedLoginRegistrationTask>(std::move(connection), std::move(storage)));
    }
    std::shared_ptr<RegisterUserWithPhoneOrEmailTask> makeRegisterUserWithPhoneOrEmailTask(
        Connection connection, AccountStorage storage) override
    {
        return keep(phoneOrEmailRegistrationTasks,
                    std::make_shared<ScriptedPhoneOrEmailRegistrationTask>(std::move(connection), std::move(storage)));
    }
    std::shared_ptr<RenewCertificatesTask> makeRenewCertificatesTask(Connection connection,
                                                                    AccountStorage storage) override
    {
        return keep(renewTasks, std::make_shared<ScriptedRenewCertificatesTask>(std::move(connection), std::move(storage)));
    }

    // Every task made, oldest first; a released one is gone from the model
    // but stays here.
    std::vector<std::shared_ptr<ScriptedCheckLoginTask>> checkLoginTasks;
    // A test answers the newest attempt through back(), for example
    // passwordTasks.back()->answer(result), once the model has started that task.
    std::vector<std::shared_ptr<ScriptedPasswordSignInTask>> passwordTasks;
    std::vector<std::shared_ptr<ScriptedCertificateSignInTask>> certificateTasks;
    std::vector<std::shared_ptr<ScriptedLoginRegistrationTask>> loginRegistrationTasks;
    std::vector<std::shared_ptr<ScriptedPhoneOrEmailRegistrationTask>> phoneOrEmailRegistrationTasks;
    std::vector<std::shared_ptr<ScriptedRenewCertificatesTask>> renewTasks;

private:
    // Task is deduced from both arguments and must come out the same, so putting a task in the
    // vector of another kind does not compile.
    template <typename Task>
    static std::shared_ptr<Task> keep(std::vector<std::shared_ptr<Task>>& tasks, std::shared_ptr<Task> task)
    {
        // The pointer is copied, so the factory shares ownership: the task lives at least as long
        // as its entry here, whatever the model does with its own pointer.
        tasks.push_back(task);
        return task;
    }
};
