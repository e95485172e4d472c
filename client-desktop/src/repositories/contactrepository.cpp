/*
 * Keeps the desktop's contacts in step with the core's contacts controller. Data is read on the
 * core's thread into a ContactDTO, posted by value to the GUI thread, mapped there onto a shared
 * Contact and then announced by a signal. Loads and controller callbacks both take this path,
 * except removal, which needs only the id. The cache holds contacts by id, while the user's own
 * contact is kept apart from it in myContact_.
 */
#include "repositories/contactrepository.h"

#include "repositories/mapper.h"

#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/utils/dcheckmessage.h"

#include <QThread>

Q_LOGGING_CATEGORY(lcContactRepository, "app.contactRepository", QtWarningMsg)

ContactDTO buildContactDTO(CoreApi::ContactsGeneratedInterface& contacts, qint64 contactId)
{
    DCHECK(contacts.thread() == QThread::currentThread()) << "Can't fetch data from non-core thread";
    ContactDTO dto;
    dto.contactId = contactId;
    dto.displayName = contacts.getContactDisplayName(contactId);
    dto.company = contacts.getContactCompany(contactId);
    // The controller reports emptiness, so the value is inverted: code Ok with true gives
    // hasAvatar false. A failed read is inverted as well, so the value means something only after
    // the code has been checked.
    const CoreApi::BoolResult avatarEmpty = contacts.isContactSmallAvatarEmpty(contactId);
    dto.hasAvatar.code = avatarEmpty.code;
    dto.hasAvatar.value = !avatarEmpty.value;
    dto.blocked = contacts.isContactBlocked(contactId);
    dto.inContactList = contacts.inContactsList(contactId);
    dto.knownCredentials = contacts.getContactKnownCredentials(contactId);
    return dto;
}

// myContact_ starts as a placeholder with id 0, so it is never null and getMyContact() can always
// return an object.
ContactRepository::ContactRepository(std::shared_ptr<CoreService> core, QObject* parent)
    : CoreRepository(std::move(core), QStringLiteral("ContactRepository"), parent)
    , myContact_(QSharedPointer<Contact>::create(0))
{
    qRegisterMetaType<QSharedPointer<Contact>>();
    qRegisterMetaType<ContactDTO>();
    qRegisterMetaType<QList<ContactMetaInfoDTO>>();
    qRegisterMetaType<CoreApi::SearchContactResult>();
    attachCore();
    cache_.setMaxCost(1000);
}

// Detaching in the destructor body happens while the cache and the other members still exist; the
// connected callbacks use them.
ContactRepository::~ContactRepository() { detachCore(); }

std::shared_ptr<CoreApi::ContactsGeneratedInterface> ContactRepository::contacts() const
{
    return manager(&CoreService::contactsManager);
}

bool ContactRepository::connectCoreSignals()
{
    const auto contacts = this->contacts();
    if (!contacts)
        return false;
    using Contacts = CoreApi::ContactsGeneratedInterface;
    // Stored before the connections are made, because a direct callback may run on the core's
    // thread at once and locks this pointer. Being weak, it does not keep the controller alive.
    signalSource_ = contacts;
    // Changed and added are connected directly, so their handlers can reread the contact on the
    // emitting thread. The removal and the search result need no reread and are queued to this
    // object.
    connectDirect(contacts, &Contacts::callbackContactChanged,
                  [this](qlonglong id, CoreApi::ContactChangedField field) { onCallbackContactChanged_nonGUI(id, field); });
    connectDirect(contacts, &Contacts::callbackContactAdded,
                  [this](qlonglong id) { onCallbackContactAdded_nonGUI(id); });
    connectQueued(contacts, &Contacts::callbackContactRemoved, this, &ContactRepository::onCallbackContactRemoved);
    connectQueued(contacts, &Contacts::callbackContactSearchResult, this, &ContactRepository::contactSearchResult);
    return true;
}

void ContactRepository::coreHasStarted()
{
    // An answer from before the start may never come. getMyContact() asks only when the contact is
    // NotLoaded, so one left in Loading would never be requested again.
    cache_.resetLoading();
    if (myContact_->isLoading())
        myContact_->resetLoadState();
}

QSharedPointer<Contact> ContactRepository::getContactById(qint64 id)
{
    return entityById(cache_, id, lcContactRepository(), Q_FUNC_INFO);
}

QSharedPointer<Contact> ContactRepository::findCachedContact(qint64 id) { return cache_.find(id); }

void ContactRepository::load(QSharedPointer<Contact> contact)
{
    if (!contact)
        return logInvalidRequest(lcContactRepository(), Q_FUNC_INFO);
    loadEntity(contact, contacts(), &buildContactDTO, [this](const ContactDTO& dto, const QWeakPointer<Contact>& loading) {
        const QSharedPointer<Contact> target = deliveryTarget(loading, dto.contactId);
        mapContact(target, dto);
        emit contactDataChanged(target);
    });
}

// Prefers the object the load was started for, so whoever still holds it sees the data. If adopt
// gives none, the cache's contact for that id is filled instead.
QSharedPointer<Contact> ContactRepository::deliveryTarget(const QWeakPointer<Contact>& loading, qint64 id)
{
    if (const QSharedPointer<Contact> held = cache_.adopt(loading))
        return held;
    return cache_.get(id);
}

// Returns at once, possibly with the id 0 placeholder. The answer does not fill that object but
// replaces it, so callers must call again after contactDataChanged instead of keeping the first
// pointer.
QSharedPointer<Contact> ContactRepository::getMyContact()
{
    const QSharedPointer<Contact> current = myContact_;
    if (!current->isNotLoaded())
        return current;
    // Checked before setLoading(), so that without a controller the contact stays NotLoaded and a
    // later call tries again.
    const auto contacts = this->contacts();
    if (!contacts)
        return current;
    current->setLoading();
    const std::weak_ptr<CoreApi::AccountsGeneratedInterface> accounts = manager(&CoreService::accountsManager);
    const Delegate<void(ContactDTO)> deliver(this, [this](const ContactDTO& dto) { onMyContactLoaded(dto); });
    postToCore(contacts, [deliver, accounts](CoreApi::ContactsGeneratedInterface& contacts) {
        // The account state is read on the core's thread. With no account, or no accounts
        // controller left, the record is built for id 0, which onMyContactLoaded takes as "nothing
        // yet".
        const auto accountsManager = accounts.lock();
        const bool accountPresent = accountsManager
                                    && accountsManager->currentAccountState()
                                           != CoreApi::AccountStateResult::NoAccountPresent;
        deliver(buildContactDTO(contacts, accountPresent ? contacts.getMyContactId() : 0));
    });
    return current;
}

void ContactRepository::onMyContactLoaded(const ContactDTO& dto)
{
    if (dto.contactId == 0) {
        // No account yet: the next call asks again.
        myContact_->resetLoadState();
        return;
    }
    // A new object is needed because the placeholder was created with id 0.
    const auto contact = QSharedPointer<Contact>::create(dto.contactId);
    contact->setLoading();
    mapContact(contact, dto);
    myContact_ = contact;
    emit contactDataChanged(contact);
}

// Answers from the cache only: an unknown id gives an empty string and starts no load of that
// contact. The call to getMyContact() may start the load of the user's own contact; until that
// arrives, the user's own id yields the display name, not "You".
QString ContactRepository::getContactName(qint64 id)
{
    const QSharedPointer<Contact> cached = id == 0 ? QSharedPointer<Contact>() : cache_.find(id);
    if (!cached)
        return {};
    if (id == getMyContact()->id())
        return tr("You");
    return cached->displayName();
}

QList<ContactMetaInfoDTO> ContactRepository::readContactMetaInfo(CoreApi::ContactsGeneratedInterface& contacts)
{
    QList<ContactMetaInfoDTO> list;
    const QList<qint64> ids = contacts.getContactsList();
    list.reserve(ids.size());
    // A contact whose name cannot be read still gets its entry, with the failure in the name's
    // code.
    for (const qint64 id : ids)
        list.append(ContactMetaInfoDTO{id, contacts.getContactDisplayName(id)});
    return list;
}

QList<qint64> ContactRepository::readFilteredContacts(CoreApi::ContactsGeneratedInterface& contacts,
                                                      const QString& filter)
{
    return contacts.getContactsListFiltered(filter);
}

void ContactRepository::requestContactList()
{
    readFor(
        this, contacts(), [](CoreApi::ContactsGeneratedInterface& m) { return m.getContactsList(); },
        [](ContactRepository& repository, const QList<qint64>& ids) { emit repository.contactListLoaded(ids); });
}

void ContactRepository::requestContactSearch(const QString& text)
{
    const auto manager = contacts();
    if (!manager)
        return;
    // The slot is found by its name at run time, so renaming it in the controller would show up
    // only in this check. The answer arrives as contactSearchResult.
    const bool sent = CoreCalls::invokeSlot(manager, "requestContactSearch", Q_ARG(QString, text));
    DCHECK(sent) << "requestContactSearch was not sent";
}

// myContact_ is not part of the cache and survives this.
void ContactRepository::clearCache() { cache_.clear(); }

void ContactRepository::onCallbackContactChanged_nonGUI(qlonglong contactId, CoreApi::ContactChangedField)
{
    const auto contacts = signalSource_.lock();
    if (!contacts)
        return;
    checkCoreThread(*contacts);
    // Whatever changed, the whole record is read again.
    const ContactDTO dto = buildContactDTO(*contacts, contactId);
    // The record is captured by value, since the lambda runs after this function has returned.
    postFunc(this, [this, dto] { onContactChanged(dto); });
}

void ContactRepository::onCallbackContactAdded_nonGUI(qlonglong contactId)
{
    const auto contacts = signalSource_.lock();
    if (!contacts)
        return;
    checkCoreThread(*contacts);
    const ContactDTO dto = buildContactDTO(*contacts, contactId);
    postFunc(this, [this, dto] { onContactAdded(dto); });
}

void ContactRepository::onContactChanged(const ContactDTO& dto)
{
    const QSharedPointer<Contact> contact = getContactById(dto.contactId);
    if (!contact)
        return;
    // Must be worked out before mapContact() overwrites the old flag. A contact at false with a
    // record of Ok and true is announced as changed and then as added; if it was already true,
    // only as changed. A failed read never counts as joining.
    const bool joinsList = dto.inContactList.code == CoreApi::APIResult::Ok && dto.inContactList.value
                           && !contact->isInContactList();
    contact->setLoading();
    mapContact(contact, dto);
    emit contactDataChanged(contact);
    if (joinsList)
        emit contactAdded(contact);
}

void ContactRepository::onContactAdded(const ContactDTO& dto)
{
    const QSharedPointer<Contact> contact = getContactById(dto.contactId);
    if (!contact)
        return;
    contact->setLoading();
    mapContact(contact, dto);
    // Only contactAdded is emitted on this path, not contactDataChanged.
    emit contactAdded(contact);
}

void ContactRepository::onCallbackContactRemoved(qlonglong contactId)
{
    // The contact is used below without a null check, so id 0 has to be turned away first.
    if (contactId == 0)
        return;
    const QSharedPointer<Contact> contact = getContactById(contactId);
    // Only a loaded contact has its flag cleared, but contactRemoved is emitted in either case.
    // The object is not taken out of the cache here.
    if (contact->isLoaded())
        contact->setInContactList(false);
    emit contactRemoved(contact);
}
