/*
 * Builds the account tasks, each call giving a new shared object that holds the connection and,
 * where the task needs it, the account storage. Nothing is started here: the caller keeps the
 * pointer and calls start itself, as the accounts model does, which asks for a new task only when
 * it holds none.
 */
#include "core/models/accounttasks/accounttaskfactory.h"

#include "core/models/accounttasks/checkloginavailabletask.h"
#include "core/models/accounttasks/registeruserwithlogintask.h"
#include "core/models/accounttasks/registeruserwithphoneoremailtask.h"
#include "core/models/accounttasks/renewcertificatestask.h"
#include "core/models/accounttasks/signinbycertificatetask.h"
#include "core/models/accounttasks/signinbypasswordandmakecertstask.h"
#include "core/storages/localaccountstorageinterface.h"

std::shared_ptr<CheckLoginAvailableTask> AccountTaskFactory::makeCheckLoginAvailableTask(Connection connection)
{
    return std::make_shared<CheckLoginAvailableTask>(std::move(connection));
}

std::shared_ptr<SignInByPasswordAndMakeCertsTask> AccountTaskFactory::makeSignInByPasswordAndMakeCertsTask(
    Connection connection, AccountStorage storage)
{
    return std::make_shared<SignInByPasswordAndMakeCertsTask>(std::move(connection), std::move(storage));
}

// Takes no storage, since the key pair, certificate and device data are passed to the task's
// start.
std::shared_ptr<SignInByCertificateTask> AccountTaskFactory::makeSignInByCertificateTask(Connection connection)
{
    return std::make_shared<SignInByCertificateTask>(std::move(connection));
}

std::shared_ptr<RegisterUserWithLoginTask> AccountTaskFactory::makeRegisterUserWithLoginTask(Connection connection,
                                                                                            AccountStorage storage)
{
    return std::make_shared<RegisterUserWithLoginTask>(std::move(connection), std::move(storage));
}

std::shared_ptr<RegisterUserWithPhoneOrEmailTask> AccountTaskFactory::makeRegisterUserWithPhoneOrEmailTask(
    Connection connection, AccountStorage storage)
{
    return std::make_shared<RegisterUserWithPhoneOrEmailTask>(std::move(connection), std::move(storage));
}

// The accounts model passes in its own storage and reloads the account from it after a successful
// renewal.
std::shared_ptr<RenewCertificatesTask> AccountTaskFactory::makeRenewCertificatesTask(Connection connection,
                                                                                    AccountStorage storage)
{
    return std::make_shared<RenewCertificatesTask>(std::move(connection), std::move(storage));
}
