/*
 * Passes itself to the contact repository and turns the records that come back into id and name
 * rows, emitted together in one signal.
 */
#include "providers/contactlistmetainfoprovider.h"

#include "repositories/contactrepository.h"
#include "repositories/normalizedisplayname.h"
#include "serviceregistry.h"

ContactListMetaInfoProvider::ContactListMetaInfoProvider(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("ContactMetaInfoProvider"));
}

ContactListMetaInfoProvider::~ContactListMetaInfoProvider() = default;

void ContactListMetaInfoProvider::load()
{
    if (const auto repository = ServiceRegistry::instance().get<ContactRepository>())
        repository->load(this);
}

void ContactListMetaInfoProvider::onMetaInfoLoaded(const QList<ContactMetaInfoDTO>& list)
{
    if (!isLoading())
        return;
    QList<ContactMetaInformation> items;
    items.reserve(list.size());
    for (const ContactMetaInfoDTO& dto : list) {
        ContactMetaInformation item;
        item.id = dto.contactId;
        // A record whose name could not be read keeps its row, with the name left empty.
        if (dto.displayName.code == CoreApi::APIResult::Ok) {
            item.name = dto.displayName.value;
            normalizeDisplayName(item.name);
        }
        items.append(item);
    }
    // The state changes before the signal goes out, so a directly connected slot already finds the
    // provider loaded.
    setLoaded();
    emit loaded(items);
}
