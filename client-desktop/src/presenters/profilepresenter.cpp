/*
 * Mirrors the signed-in user's contact, connection status and two-factor state from the core,
 * contact and account services into properties, and passes the user's account actions on to those
 * services. The constructor reads the current values first and then connects to the change
 * signals. Name, avatar, phone and credential are not cached: the getters read contact_ each time,
 * and emitContactChanged tells the bindings to read them again. Answers to account requests come
 * back through signals of the account service, or through a delegate for the password change.
 */
#include "presenters/profilepresenter.h"

#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "services/accountservice.h"
#include "services/coreservice.h"
#include "services/icontactservice.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcProfilePresenter, "app.profilePresenter", QtWarningMsg)

namespace {

constexpr char kNoContactsRepository[] = "Unable to access contacts repository";

}  // namespace

ProfilePresenter::ProfilePresenter(std::shared_ptr<CoreService> coreService, IContactService* contactService,
                                   AccountService* accountService, QObject* parent)
    : QObject(parent)
    , coreService_(std::move(coreService))
    , accountService_(accountService)
{
    // The parameter has been moved from by now, so only the member may be used here.
    if (coreService_) {
        // The cast goes by number, so ConnectionStatus has to keep the values of
        // CoreApi::OnlineStatus.
        connectionStatus_ = ConnectionStatus(int(coreService_->onlineStatus()));
        connect(coreService_.get(), &CoreService::callbackOnlineStatusChanged, this,
                &ProfilePresenter::setConnectionStatus);
    }
    if (contactService) {
        // An own id of 0 equals the initial contactId_ and changes nothing; the contact is then
        // looked up when selfContactIdChanged brings another id.
        setContactId(contactService->selfContactId());
        connect(contactService, &IContactService::selfContactIdChanged, this, &ProfilePresenter::setContactId);
    }

    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository) {
        qCCritical(lcProfilePresenter).noquote() << Q_FUNC_INFO << kNoContactsRepository;
        return;
    }
    connect(repository.get(), &ContactRepository::contactDataChanged, this, &ProfilePresenter::onContactEntryChanged);
    if (accountService_) {
        // Signals that a changed account state may affect the credential type. The value itself is
        // worked out from contact_ when it is read.
        connect(accountService_, &AccountService::accountStateChanged, this,
                &ProfilePresenter::credentialTypeChanged);
        connect(accountService_, &AccountService::newTwoFAKey, this, &ProfilePresenter::setTwoFAKey);
        connect(accountService_, &AccountService::enableTwoFAError, this, &ProfilePresenter::enableTwoFAError);
        connect(accountService_, &AccountService::twoFAEnabled, this, &ProfilePresenter::setTwoFAEnabled);
    }
}

ProfilePresenter::~ProfilePresenter() = default;

QString ProfilePresenter::displayName() const
{
    return contact_ ? contact_->displayName() : QString();
}

QUrl ProfilePresenter::avatarUrl() const
{
    return contact_ ? contact_->avatarUrl() : QUrl();
}

QString ProfilePresenter::phoneNumber() const
{
    return contact_ ? contact_->phone() : QString();
}

QString ProfilePresenter::credential() const
{
    if (!contact_)
        return {};
    // The first non-empty one of phone, user name and email wins. credentialType must test in the
    // same order, or the type would not describe the text shown.
    if (!contact_->phone().isEmpty())
        return contact_->phone();
    if (!contact_->userName().isEmpty())
        return contact_->userName();
    return contact_->email();
}

ProfilePresenter::CredentialType ProfilePresenter::credentialType() const
{
    if (!contact_)
        return Unknown;
    if (!contact_->phone().isEmpty())
        return Phone;
    if (!contact_->userName().isEmpty())
        return Username;
    // With phone and user name empty, an email gives Email. With all three empty the result is
    // Unknown, matching the empty string from credential.
    return contact_->email().isEmpty() ? Unknown : Email;
}

void ProfilePresenter::setContactId(qlonglong contactId)
{
    if (contactId == contactId_)
        return;
    contactId_ = contactId;
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (repository) {
        // The lookup may find nothing, which is why contact_ is tested here and in the getters. A
        // contact that is found is also handed to the repository for loading.
        contact_ = repository->getContactById(contactId);
        if (contact_)
            repository->load(contact_);
    } else {
        qCCritical(lcProfilePresenter).noquote() << Q_FUNC_INFO << kNoContactsRepository;
        // Drops the previous contact, so that the getters return empty values instead of data
        // belonging to another id.
        contact_.reset();
    }
    // Sent only after contact_ has been replaced, since bindings read the getters as soon as they
    // are notified. This also happens when no contact was found, which clears the old values on
    // screen.
    emit contactIdChanged();
    emitContactChanged();
}

void ProfilePresenter::onContactEntryChanged(QSharedPointer<Contact> contact)
{
    // The repository reports changes of other contacts too; only those of the own id matter here.
    if (contact && contact->id() == contactId_)
        emitContactChanged();
}

void ProfilePresenter::emitContactChanged()
{
    emit displayNameChanged();
    emit avatarUrlChanged();
    emit phoneNumberChanged();
    emit credentialChanged();
    emit credentialTypeChanged();
}

void ProfilePresenter::setConnectionStatus(CoreApi::OnlineStatus status)
{
    const ConnectionStatus value = ConnectionStatus(int(status));
    if (value == connectionStatus_)
        return;
    connectionStatus_ = value;
    emit connectionStatusChanged(connectionStatus_);
}

void ProfilePresenter::setTwoFAKey(QString key)
{
    // Receiving the same key again gives no signal, so a handler cannot count on one per
    // requestNewTwoFAKey.
    if (key == twoFAKey_)
        return;
    twoFAKey_ = key;
    emit twoFAKeyChanged();
}

void ProfilePresenter::setTwoFAEnabled(bool enabled)
{
    if (enabled == twoFAEnabled_)
        return;
    twoFAEnabled_ = enabled;
    emit twoFAEnabledChanged();
}

void ProfilePresenter::acceptAccountDestruction()
{
    if (coreService_)
        coreService_->restartIfPending();
}

void ProfilePresenter::requestNewTwoFAKey()
{
    if (accountService_)
        accountService_->requestNewTwoFAKey();
}

void ProfilePresenter::updateTwoFAEnabled()
{
    if (accountService_)
        accountService_->updateTwoFAEnabled();
}

void ProfilePresenter::enableTwoFA(QString key, QString code)
{
    // twoFAEnabled_ is not touched here: it follows the service's twoFAEnabled signal, and errors
    // are forwarded as enableTwoFAError.
    if (accountService_)
        accountService_->enableTwoFA(key, code);
}

void ProfilePresenter::disableTwoFA(QString code)
{
    if (accountService_)
        accountService_->disableTwoFA(code);
}

void ProfilePresenter::changeAccountPassword(QString currentPassword, QString newPassword)
{
    // Without an account service no request is made and accountPasswordChangeResult is not
    // emitted.
    if (!accountService_)
        return;
    accountService_->changeAccountPassword(
        currentPassword, newPassword,
        ChangePasswordDelegate(this, [this](CoreApi::ChangeLoginPasswordResult result) {
            onChangeAccountPasswordResult(result);
        }));
}

void ProfilePresenter::onChangeAccountPasswordResult(CoreApi::ChangeLoginPasswordResult result)
{
    // Converted by number, which holds only while PasswordUpdateResult and the core's enum are
    // numbered alike.
    emit accountPasswordChangeResult(PasswordUpdateResult(int(result)));
}
