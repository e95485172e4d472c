/*
 * Adds call participants by contact id and refreshes their rows when the contact repository
 * reports new data, logging a warning where the registry has no repository.
 */
#include "models/groupcallcontactmodel.h"

#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include <QDebug>

namespace {
constexpr char kNoContactRepository[] = "Contact repository is not accessible";
}  // namespace

GroupCallContactModel::GroupCallContactModel(QObject* parent)
    : AbstractContactListModel(parent)
{
    // There is no first load to wait for: rows come one at a time through addContactById().
    setInitialized(true);
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    // The connection is tried just once, here. A repository registered after construction would
    // never refresh the rows, so it has to exist before this model.
    if (!repository) {
        qWarning() << kNoContactRepository;
        return;
    }
    connect(repository.get(), &ContactRepository::contactDataChanged, this,
            &GroupCallContactModel::onContactDataChanged);
}

GroupCallContactModel::~GroupCallContactModel() = default;

void GroupCallContactModel::addContactById(qint64 contactId)
{
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository) {
        qWarning() << kNoContactRepository;
        return;
    }
    // A fresh entity: its empty name orders participants by id, and its load
    // ends in the change that refreshes the row.
    const QSharedPointer<Contact> contact = QSharedPointer<Contact>::create(contactId);
    repository->load(contact);
    insertContact({contactId, contact->displayName()});
}

void GroupCallContactModel::onContactDataChanged(const QSharedPointer<Contact>& contact)
{
    if (contact)
        refreshContact(contact);
}
