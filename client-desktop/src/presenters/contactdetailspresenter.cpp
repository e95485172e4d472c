/*
 * Presents one contact to the views and turns their actions into requests to the contact and chat
 * services. setContactId picks the contact and takes its entity from the repository, asking for a
 * load if it isn't loaded yet; later repository signals reach onContactChanged, which swaps in the
 * new entity and updates the ready flag. The getters read that entity and return empty values
 * while there is none. Actions look the service up anew on each call, and their outcome comes back
 * later through delegates that emit result signals. Where a precondition or the service is
 * lacking, most of them emit the failure signal at once.
 */
#include "presenters/contactdetailspresenter.h"

#include "imageutils.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"
#include "services/ichatservice.h"
#include "services/icontactservice.h"

#include <QDebug>
#include <QFile>
#include <QLoggingCategory>

// Debug and info messages of this category are off by default; warnings and critical messages
// pass.
Q_LOGGING_CATEGORY(lcContactDetailsPresenter, "app.contactDetailsPresenter", QtWarningMsg)

namespace {

constexpr char kNoContactRepository[] = "Unable to access contacts repository";

const char* updateAvatarResultName(CoreApi::UpdateAvatarResult result)
{
    switch (result) {
    case CoreApi::UpdateAvatarResult::Ok:
        return "Ok";
    case CoreApi::UpdateAvatarResult::AvatarOversize:
        return "AvatarOversize";
    case CoreApi::UpdateAvatarResult::IdNotFound:
        return "IdNotFound";
    case CoreApi::UpdateAvatarResult::UnknownError:
        return "UnknownError";
    }
    // The switch has no default, so a value outside the four named ones ends up here.
    return "Unknown";
}

}  // namespace

ContactDetailsPresenter::ContactDetailsPresenter(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("ContactDetailsPresenter"));
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    // Without the repository the constructor stops here, so the service's signals aren't connected
    // either.
    if (!repository) {
        qCCritical(lcContactDetailsPresenter) << Q_FUNC_INFO << kNoContactRepository;
        return;
    }
    // One slot can serve the three signals because onContactChanged drops contacts with another
    // id.
    connect(repository.get(), &ContactRepository::contactDataChanged, this, &ContactDetailsPresenter::onContactChanged);
    connect(repository.get(), &ContactRepository::contactAdded, this, &ContactDetailsPresenter::onContactChanged);
    connect(repository.get(), &ContactRepository::contactRemoved, this, &ContactDetailsPresenter::onContactChanged);
    IContactService* service = ContactServiceLookup::current();
    if (!service)
        return;
    connect(service, &IContactService::selfContactIdChanged, this, &ContactDetailsPresenter::setSelfContactId);
    // The current id is read after connecting, so a change can't slip by between the two steps.
    selfContactId_ = service->selfContactId();
    if (selfContactId_ != 0)
        emit selfContactIdChanged(Int64(selfContactId_));
    connect(service, &IContactService::callbackPublishContactResult, this, &ContactDetailsPresenter::onPublishResult);
}

ContactDetailsPresenter::~ContactDetailsPresenter() = default;

void ContactDetailsPresenter::onPublishResult(CoreApi::PublishContactResult result)
{
    switch (result) {
    case CoreApi::PublishContactResult::Ok:
        emit contactPublished(true);
        break;
    case CoreApi::PublishContactResult::UnknownError:
    case CoreApi::PublishContactResult::NetworkError:
        emit contactPublished(false);
        break;
    // Other results emit nothing, so contactPublished fires only for a success or one of the two
    // errors above.
    default:
        break;
    }
}

IContactService* ContactDetailsPresenter::contactService(const char* operation) const
{
    // The service is looked up on each call and not kept, so a service that has since gone is not
    // used through an old pointer.
    IContactService* service = ContactServiceLookup::current();
    if (!service)
        qCCritical(lcContactDetailsPresenter).noquote() << objectName() << operation << "Contact service is not available!";
    return service;
}

// These getters can be read before a contact is set or after it was reset; they then give false or
// an empty value.
bool ContactDetailsPresenter::contactIsBlocked() const { return contact_ && contact_->isBlocked(); }
bool ContactDetailsPresenter::inContactListFlag() const { return contact_ && contact_->isInContactList(); }
QUrl ContactDetailsPresenter::avatarUrl() const { return contact_ ? contact_->avatarUrl() : QUrl(); }
QString ContactDetailsPresenter::displayName() const { return contact_ ? contact_->displayName() : QString(); }
QString ContactDetailsPresenter::phone() const { return contact_ ? contact_->phone() : QString(); }

QString ContactDetailsPresenter::youOrDisplayName() const
{
    if (!contact_)
        return {};
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository) {
        qCCritical(lcContactDetailsPresenter) << Q_FUNC_INFO << kNoContactRepository;
        return {};
    }
    // The name comes from the repository, not from the entity, since the repository is what can
    // give the own contact a special name.
    return repository->getContactName(contactId_);
}

QString ContactDetailsPresenter::credential() const
{
    if (!contact_)
        return {};
    if (!contact_->phone().isEmpty())
        return contact_->phone();
    if (!contact_->userName().isEmpty())
        return contact_->userName();
    // The last resort is returned unchecked, so the result is empty when the contact has none of
    // the three. With no phone and the user name "anna" the result is "anna", whatever the e-mail
    // address is.
    return contact_->email();
}

QVariantMap ContactDetailsPresenter::detailsInfo() const
{
    if (!contact_)
        return {};
    // The phone number is filled in only when the shown id equals the own id: with own id 7,
    // contact 7 shows its number and contact 8 an empty string. The key stays in the map either
    // way, so views can rely on it.
    return {
        {QStringLiteral("companyName"), contact_->companyName()},
        {QStringLiteral("credential"), contact_->credentials()},
        {QStringLiteral("phoneNumber"), contactId_ == selfContactId_ ? contact_->phone() : QString()},
        {QStringLiteral("email"), contact_->email()},
        {QStringLiteral("username"), contact_->userName()},
    };
}

void ContactDetailsPresenter::emitContactChanges()
{
    // The signals go out without comparing old and new values, so views may read a property that
    // has not changed. displayNameChanged also refreshes youOrDisplayName.
    emit contactIsBlockedChanged();
    emit inContactListFlagChanged();
    emit avatarUrlChanged();
    emit displayNameChanged();
    emit detailsInfoChanged();
    emit phoneChanged();
    emit credentialChanged();
}

void ContactDetailsPresenter::setContactId(Int64 contactId)
{
    if (contactId == contactId_)
        return;
    // The id is stored before any signal or load, because handlers read it back and
    // onContactChanged compares incoming contacts with it.
    contactId_ = contactId;
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    // Id 0 means that no contact is shown, so a lacking repository is worth a message only for
    // other ids.
    if (!repository && contactId_ != 0)
        qCCritical(lcContactDetailsPresenter) << Q_FUNC_INFO << kNoContactRepository;
    if (contactId_ == 0 || !repository) {
        // Dropping the old entity keeps the getters from showing the previous contact's data under
        // the new id.
        contact_.reset();
        setReady(false);
        emit contactIdChanged(contactId);
        emitContactChanges();
        return;
    }
    contact_ = repository->getContactById(contactId_);
    // The order of the signals differs on purpose. For a loaded contact the new id is announced
    // before ready can turn true; otherwise ready falls first, so that the new id is not seen
    // together with the old contact's readiness. In the second case ready turns true later,
    // through onContactChanged.
    if (contact_ && contact_->isLoaded()) {
        emit contactIdChanged(contactId);
        setReady(true);
    } else {
        setReady(false);
        emit contactIdChanged(contactId);
        repository->load(contact_);
    }
    emitContactChanges();
}

void ContactDetailsPresenter::onContactChanged(QSharedPointer<Contact> contact)
{
    // The signals concern any contact in the repository, so those with another id are dropped, as
    // is everything while no contact is set.
    if (!contact || contactId_ == 0 || contact->id() != contactId_)
        return;
    // The repository may hand out a new object for the id.
    contact_ = contact;
    // The properties are announced before ready, so a view that waits for ready finds them up to
    // date.
    emitContactChanges();
    setReady(contact->isLoaded());
}

void ContactDetailsPresenter::setSelfContactId(qlonglong selfId)
{
    if (selfId == selfContactId_)
        return;
    selfContactId_ = selfId;
    emit selfContactIdChanged(Int64(selfId));
}

void ContactDetailsPresenter::setReady(bool ready)
{
    // readyChanged fires only on a real change, so callers may set the same value repeatedly.
    if (ready == ready_)
        return;
    ready_ = ready;
    emit readyChanged();
}

void ContactDetailsPresenter::addContact()
{
    // Adding a contact that is already in the list is reported as a failure without a request.
    // With no entity loaded the request still goes out, as it needs only the id.
    if (contact_ && contact_->isInContactList()) {
        emit contactAddedResult(false);
        return;
    }
    IContactService* service = contactService("addContact");
    if (!service) {
        emit contactAddedResult(false);
        return;
    }
    service->requestAddFoundContact(
        contactId_, ContactResultDelegate(this, [this](qint64, bool succeeded) { emit contactAddedResult(succeeded); }));
}

void ContactDetailsPresenter::removeContact()
{
    // The service stays null when there is no contact, when it isn't in the list, or when the
    // lookup fails. contactService runs only for a listed contact, so just the last case is
    // logged.
    IContactService* service = contact_ && contact_->isInContactList() ? contactService("removeContact") : nullptr;
    if (!service) {
        emit contactRemovedResult(false);
        return;
    }
    service->requestRemoveContact(
        contactId_, ContactResultDelegate(this, [this](qint64, bool succeeded) { emit contactRemovedResult(succeeded); }));
}

void ContactDetailsPresenter::deleteContact() { removeContact(); }

void ContactDetailsPresenter::blockContact()
{
    // Unlike unblocking, blocking doesn't look at the entity, so an id whose contact isn't loaded
    // can be blocked too.
    IContactService* service = contactService("blockContact");
    if (!service) {
        emit contactBlockedResult(false);
        return;
    }
    service->requestUpdateContactBlocked(
        contactId_, true,
        ContactResultDelegate(this, [this](qint64, bool succeeded) { emit contactBlockedResult(succeeded); }));
}

void ContactDetailsPresenter::unblockContact()
{
    // A contact that is absent or not blocked gives a null service and an immediate failure,
    // without a log line.
    IContactService* service = contact_ && contact_->isBlocked() ? contactService("unblockContact") : nullptr;
    if (!service) {
        emit contactUnblockedResult(false);
        return;
    }
    service->requestUpdateContactBlocked(
        contactId_, false,
        ContactResultDelegate(this, [this](qint64, bool succeeded) { emit contactUnblockedResult(succeeded); }));
}

void ContactDetailsPresenter::updateContactNameStrings(QString displayName, QString companyName)
{
    IContactService* service = contactService("updateContactNameStrings");
    if (!service) {
        emit displayNameChangeError();
        return;
    }
    service->updateContactNameStrings(contactId_, displayName, companyName,
                                      ContactBoolDelegate(this, [this](bool succeeded) {
                                          // One of the two signals follows each answer. On success
                                          // displayNameChanged makes the views read the name
                                          // again.
                                          if (succeeded)
                                              emit displayNameChanged();
                                          else
                                              emit displayNameChangeError();
                                      }));
}

void ContactDetailsPresenter::updateContactAvatar(QUrl fileUrl)
{
    // Only files on this machine can be opened below; an http URL, for example, is turned down
    // here.
    if (!fileUrl.isLocalFile()) {
        emit contactAvatarUploaded(false);
        return;
    }
    QFile file(fileUrl.toLocalFile());
    if (!openAvatarFile(file)) {
        qCWarning(lcContactDetailsPresenter) << "Failed to open avatar file: " << file.fileName();
        emit contactAvatarUploaded(false);
        return;
    }
    // The user picks the file: its size, its signature and its declared pixel
    // size are checked before anything is decoded.
    const QByteArray bytes = readAvatarFile(file);
    // The bytes are in memory now, so the file needn't stay open during decoding and scaling.
    file.close();
    const QImage image = decodeImageData(bytes);
    if (image.isNull()) {
        qCWarning(lcContactDetailsPresenter) << "Failed to open avatar file as image!";
        emit contactAvatarUploaded(false);
        return;
    }
    // The service is needed before scaling because it supplies the two avatar sizes.
    IContactService* service = contactService("updateContactAvatar");
    if (!service) {
        emit contactAvatarUploaded(false);
        return;
    }
    // Both versions are made from the full picture, so the small one doesn't inherit losses from
    // the big one.
    const QByteArray big = makeAvatarPng(image, service->bigAvatarSize());
    const QByteArray small = makeAvatarPng(image, service->smallAvatarSize());
    service->updateContactAvatar(contactId_, big, small,
                                 UpdateAvatarDelegate(this, [this](CoreApi::UpdateAvatarResult result) {
                                     if (result != CoreApi::UpdateAvatarResult::Ok)
                                         qWarning() << "requestUpdateContactAvatar result:"
                                                    << updateAvatarResultName(result);
                                     emit contactAvatarUploaded(result == CoreApi::UpdateAvatarResult::Ok);
                                 }));
}

void ContactDetailsPresenter::deleteContactAvatar()
{
    IContactService* service = contactService("deleteContactAvatar");
    if (!service)
        return;
    // Deleting uses the same request as uploading, with both pictures empty. contactAvatarDeleted
    // follows only when the answer is Ok.
    service->updateContactAvatar(contactId_, {}, {},
                                 UpdateAvatarDelegate(this, [this](CoreApi::UpdateAvatarResult result) {
                                     if (result == CoreApi::UpdateAvatarResult::Ok)
                                         emit contactAvatarDeleted();
                                 }));
}

void ContactDetailsPresenter::requestPublishMyContact()
{
    // The outcome arrives separately, through onPublishResult.
    if (IContactService* service = contactService("requestPublishMyContact"))
        service->requestPublishMyContact();
}

void ContactDetailsPresenter::shareContact(Int64 destinationId, Int64 contactId, bool isDestinationChat)
{
    IChatService* service = ChatServiceLookup::current();
    if (!service) {
        qCCritical(lcContactDetailsPresenter).noquote() << objectName() << "shareContact"
                                                        << "Chat service is not available!";
        return;
    }
    if (isDestinationChat) {
        service->requestShareContact(destinationId, contactId);
        return;
    }
    // The id is copied into a plain integer so that the callback, which runs later, holds its own
    // value.
    const qint64 shared = contactId;
    service->requestOpenSingleChat(destinationId, OpenChatResultDelegate(this, [shared](OpenChatResult result,
                                                                                       qint64 chatId) {
                                       if (result != OpenChatResult::Opened)
                                           return;
                                       // The service may have gone while the chat opened.
                                       if (IChatService* current = ChatServiceLookup::current())
                                           current->requestShareContact(chatId, shared);
                                   }));
}
