#pragma once

#include "repositories/contact.h"
#include "repositories/contactdto.h"
#include "repositories/contactmetainfodto.h"
#include "repositories/corerepository.h"
#include "repositories/entitycache.h"

#include "core/components/delegate.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/models/contactsmodeltypes.h"

#include <QList>
#include <QLoggingCategory>
#include <QSharedPointer>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcContactRepository)

// The desktop's cache of contacts: one shared Contact per id, loaded from the
// core on demand and kept current from the core's contact callbacks, whose
// list, search and removal events it passes on. GUI thread.
class ContactRepository : public CoreRepository
{
    Q_OBJECT

public:
    ContactRepository(std::shared_ptr<CoreService> core, QObject* parent = nullptr);
    ~ContactRepository() override;

    // Null (and a critical line) for id 0.
    QSharedPointer<Contact> getContactById(qint64 id);
    // The cached contact, null when there is none: nothing is created.
    QSharedPointer<Contact> findCachedContact(qint64 id);
    // Only a NotLoaded contact; contactDataChanged follows.
    void load(QSharedPointer<Contact> contact);
    // The signed-in user's contact, never null: Contact(0) until its id is
    // known. The first call starts loading it; the loaded contact is a new
    // object, announced with contactDataChanged.
    QSharedPointer<Contact> getMyContact();
    // "You" for the own contact, the display name of another cached contact,
    // else empty: nothing is created or loaded.
    QString getContactName(qint64 id);

    // The contact-list meta-info provider (ContactListMetaInfoProvider): only
    // one that is NotLoaded; it is set Loading, and every contact's id and
    // display name reach its onMetaInfoLoaded in one list.
    template <typename Provider>
    auto load(Provider* provider) -> decltype(provider->onMetaInfoLoaded(QList<ContactMetaInfoDTO>()), void());
    // The filtered contact-list provider (FilteredContactListProvider): the
    // contacts matching its current filter reach its onFilterResult with that
    // filter, which drops the answer when its filter has changed since.
    template <typename Provider>
    auto load(Provider* provider) -> decltype(provider->onFilterResult(QString(), QList<qint64>()), void());

    // contactListLoaded follows with every contact id.
    void requestContactList();
    // contactSearchResult follows from the core.
    void requestContactSearch(const QString& text);
    void clearCache();

signals:
    void contactListLoaded(QList<qint64> ids);
    void contactDataChanged(QSharedPointer<Contact> contact);
    void contactAdded(QSharedPointer<Contact> contact);
    void contactRemoved(QSharedPointer<Contact> contact);
    void contactSearchResult(qlonglong contactId, CoreApi::SearchContactResult result);

public slots:
    // Core thread: read the contact and post it to the repository.
    void onCallbackContactChanged_nonGUI(qlonglong contactId, CoreApi::ContactChangedField changeDetails);
    void onCallbackContactAdded_nonGUI(qlonglong contactId);
    void onCallbackContactRemoved(qlonglong contactId);

protected:
    bool connectCoreSignals() override;
    // Loads the core dropped when it stopped are tried again on request.
    void coreHasStarted() override;

private:
    std::shared_ptr<CoreApi::ContactsGeneratedInterface> contacts() const;
    // The entity a delivery is for: the one the load set Loading while a
    // holder keeps it, else the cached (or a new) one.
    QSharedPointer<Contact> deliveryTarget(const QWeakPointer<Contact>& loading, qint64 id);
    void onContactChanged(const ContactDTO& dto);
    void onContactAdded(const ContactDTO& dto);
    void onMyContactLoaded(const ContactDTO& dto);

    static QList<ContactMetaInfoDTO> readContactMetaInfo(CoreApi::ContactsGeneratedInterface& contacts);
    static QList<qint64> readFilteredContacts(CoreApi::ContactsGeneratedInterface& contacts, const QString& filter);

    // Set when the core signals are connected; read on the core thread.
    std::weak_ptr<CoreApi::ContactsGeneratedInterface> signalSource_;
    QSharedPointer<Contact> myContact_;
    EntityCache<Contact> cache_;
};

// Builds the record of one contact from the contacts controller, on its thread.
ContactDTO buildContactDTO(CoreApi::ContactsGeneratedInterface& contacts, qint64 contactId);

template <typename Provider>
auto ContactRepository::load(Provider* provider)
    -> decltype(provider->onMetaInfoLoaded(QList<ContactMetaInfoDTO>()), void())
{
    if (provider)
        fillMetaInfoProvider(provider, contacts(), &ContactRepository::readContactMetaInfo);
}

template <typename Provider>
auto ContactRepository::load(Provider* provider)
    -> decltype(provider->onFilterResult(QString(), QList<qint64>()), void())
{
    if (provider)
        fillFilteredProvider(provider, contacts(), &ContactRepository::readFilteredContacts);
}
