/*
 * Keeps contact rows in step with two sources: a provider that loads the list on demand through
 * fetchMore(), and the contact repository, whose signals then add, remove, move or refresh single
 * rows.
 */
#include "models/contactlistmodel.h"

#include "providers/contactlistmetainfoprovider.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include <QDebug>

ContactListModel::ContactListModel(QObject* parent)
    : AbstractContactListModel(parent)
    , provider_(new ContactListMetaInfoProvider(this))
{
    setObjectName(QStringLiteral("ContactListModel"));
    makeConnections();
}

ContactListModel::~ContactListModel() = default;

void ContactListModel::makeConnections()
{
    qDebug() << "ContactListModel::makeConnections()" << this;
    connect(provider_, &ContactListMetaInfoProvider::loaded, this, &ContactListModel::onFullContactListLoaded);
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    // Without a repository the list can still be loaded through provider_, connected above, but no
    // later change reaches it.
    if (!repository)
        return;
    connect(repository.get(), &ContactRepository::contactAdded, this, &ContactListModel::onAddContact);
    connect(repository.get(), &ContactRepository::contactRemoved, this, &ContactListModel::onDeleteContact);
    connect(repository.get(), &ContactRepository::contactDataChanged, this, &ContactListModel::onContactDataChanged);
}

bool ContactListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && provider_->isNotLoaded();
}

void ContactListModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        provider_->load();
}

void ContactListModel::onContactDataChanged(QSharedPointer<Contact> contact)
{
    if (!contact || !acceptsContactChange("onContactDataChanged", contact->id()))
        return;
    // A contact can leave the contact list through a mere data change, so its row goes here
    // without waiting for contactRemoved.
    if (!contact->isInContactList()) {
        removeContact(contact->id());
        return;
    }
    // The new display name goes along because a rename can change the row's place in the sorted
    // list. The refresh follows for changes that leave the place alone.
    moveContact({contact->id(), contact->displayName()});
    refreshContact(contact);
}
