/*
 * Declares one virtual make method for each kind of account task, all handing the task back as a
 * shared_ptr. The front connection goes to all of them, while the login check and the certificate
 * sign-in take no account storage. A substitute factory overrides the methods it needs and
 * inherits the rest.
 */
#pragma once

#include <memory>

// Forward declarations are enough for signatures that only name shared_ptr types; code that uses a
// returned task must include that task's header.
class CheckLoginAvailableTask;
class FrontendConnectionInterface;
class LocalAccountStorageInterface;
class RegisterUserWithLoginTask;
class RegisterUserWithPhoneOrEmailTask;
class RenewCertificatesTask;
class SignInByCertificateTask;
class SignInByPasswordAndMakeCertsTask;

// Makes the account tasks the accounts model runs; tests put scripted tasks
// in their place.
class AccountTaskFactory
{
public:
    using Connection = std::shared_ptr<FrontendConnectionInterface>;
    using AccountStorage = std::shared_ptr<LocalAccountStorageInterface>;

    // Virtual, so a substitute can be deleted through a pointer to this class.
    virtual ~AccountTaskFactory() = default;

    virtual std::shared_ptr<CheckLoginAvailableTask> makeCheckLoginAvailableTask(Connection connection);
    virtual std::shared_ptr<SignInByPasswordAndMakeCertsTask> makeSignInByPasswordAndMakeCertsTask(
        Connection connection, AccountStorage storage);
    virtual std::shared_ptr<SignInByCertificateTask> makeSignInByCertificateTask(Connection connection);
    virtual std::shared_ptr<RegisterUserWithLoginTask> makeRegisterUserWithLoginTask(Connection connection,
                                                                                    AccountStorage storage);
    virtual std::shared_ptr<RegisterUserWithPhoneOrEmailTask> makeRegisterUserWithPhoneOrEmailTask(
        Connection connection, AccountStorage storage);
    virtual std::shared_ptr<RenewCertificatesTask> makeRenewCertificatesTask(Connection connection,
                                                                            AccountStorage storage);
};
