/*
 * Carries contact requests from the GUI thread to the contacts manager's thread and passes the
 * answers to the delegates that came with them. Requests are posted through postToContacts() or
 * CoreCalls, while the two byte limits wait for their answer in readOnContacts(). The own
 * contact's id is cached in selfContactId_, which setAccountPresent() fills and empties and which
 * updateSelfContactProfile() needs. start() connects the publish results, so it has to run once
 * the core hands out a manager.
 */
#include "services/contactservice.h"

#include "messenger/text/inputvalidators.h"
#include "services/corecalls.h"
#include "services/coreservice.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcContactService, "app.contactService")

using Contacts = CoreApi::ContactsGeneratedInterface;

namespace {

const char* publishResultName(CoreApi::PublishContactResult result)
{
    // Has no default case, so that a compiler can warn when an enumerator is added; a number
    // outside the enum falls through to the last return.
    switch (result) {
    case CoreApi::PublishContactResult::Ok:
        return "Ok";
    case CoreApi::PublishContactResult::Pending:
        return "Pending";
    case CoreApi::PublishContactResult::UnknownError:
        return "UnknownError";
    case CoreApi::PublishContactResult::NetworkError:
        return "NetworkError";
    }
    return "::CoreApi::PublishContactResult(<Invalid>)";
}

}  // namespace

ContactService::ContactService(std::shared_ptr<CoreService> coreService, QObject* parent)
    : ContactService(
        std::move(coreService),
        [](ClientFeatures::Feature feature) { return ClientFeatures().contains(feature); }, parent)
{
}

ContactService::ContactService(std::shared_ptr<CoreService> coreService, FeatureCheck features, QObject* parent)
    : IContactService(parent)
    , coreService_(std::move(coreService))
    , features_(std::move(features))
{
    setObjectName(QStringLiteral("ContactService"));
    // A queued signal copies its arguments through Qt's meta-type system, and start() connects the
    // publish result queued.
    qRegisterMetaType<CoreApi::PublishContactResult>("::CoreApi::PublishContactResult");
}

ContactService::~ContactService() = default;

std::shared_ptr<Contacts> ContactService::contacts() const
{
    return coreService_ ? coreService_->contactsManager() : nullptr;
}

template <typename Fn>
bool ContactService::postToContacts(Fn fn)
{
    // Weak, so that work still waiting in the manager's queue does not keep the core service
    // alive.
    const std::weak_ptr<CoreService> weakCore = coreService_;
    return CoreCalls::postToReceiver(contacts(), [weakCore, fn = std::move(fn)](Contacts&) mutable {
        const auto core = weakCore.lock();
        fn(core ? core->contactsManager() : nullptr);
    });
}

// Unless told otherwise, an operation whose manager went away before it ran
// answers nothing, as it would not have without a core.

void ContactService::requestContactList(ContactListDelegate delegate)
{
    postToContacts([delegate](const std::shared_ptr<Contacts>& manager) {
        if (manager)
            delegate(manager->getContactsList());
    });
}

void ContactService::requestBlockedContactList(BlockedContactsListDelegate delegate)
{
    CoreCalls::queueToManager(contacts(), [delegate](Contacts& manager) { manager.getBlockedContactsList(delegate); });
}

void ContactService::requestContactDisplayNames(QSet<qint64> contactIds, ContactDisplayNamesDelegate delegate)
{
    postToContacts([contactIds, delegate](const std::shared_ptr<Contacts>& manager) {
        if (!manager)
            return;
        // One answer for the whole set. A QSet has no fixed order, so each name travels with its
        // id; an empty set answers with an empty list.
        QList<QPair<QString, qint64>> names;
        for (const qint64 id : contactIds)
            names.append({manager->getContactDisplayName(id).value, id});
        delegate(names);
    });
}

void ContactService::requestContactDisplayName(qint64 contactId, ContactDisplayNameDelegate delegate)
{
    postToContacts([contactId, delegate](const std::shared_ptr<Contacts>& manager) {
        if (manager)
            delegate(contactId, manager->getContactDisplayName(contactId).value);
    });
}

void ContactService::requestContactBigAvatar(qint64 contactId, QSize size, ContactAvatarDelegate delegate)
{
    static const QSize small = smallAvatarSize();
    // Both sides must fit: with a small avatar of 120 by 120, a request for 48 by 48 reads the
    // small one, and 121 by 40 reads the big one.
    const bool readSmall = size.width() <= small.width() && size.height() <= small.height();
    const bool posted = postToContacts([contactId, readSmall, delegate](const std::shared_ptr<Contacts>& manager) {
        if (!manager) {
            delegate(contactId, QByteArray());
            return;
        }
        const CoreApi::ByteArrayResult avatar =
            readSmall ? manager->getContactSmallAvatarV2(contactId) : manager->getContactBigAvatarV2(contactId);
        // A failed read answers with empty bytes, as do a manager that is gone and a post that did
        // not go through; the caller cannot tell them apart.
        delegate(contactId, avatar.code == CoreApi::APIResult::Ok ? avatar.value : QByteArray());
    });
    if (!posted)
        delegate(contactId, QByteArray());
}

void ContactService::requestContactSearch(QString credential)
{
    // The slot is named by a string, so a rename in the manager would not show here at compile
    // time.
    CoreCalls::invokeSlot(contacts(), "requestContactSearch", Q_ARG(QString, credential));
}

void ContactService::requestAddFoundContact(qint64 contactId, ContactResultDelegate delegate)
{
    postToContacts([contactId, delegate](const std::shared_ptr<Contacts>& manager) {
        if (manager)
            delegate(contactId, manager->addFoundContact(contactId));
    });
}

void ContactService::requestRemoveContact(qint64 contactId, ContactResultDelegate delegate)
{
    postToContacts([contactId, delegate](const std::shared_ptr<Contacts>& manager) {
        if (manager)
            delegate(contactId, manager->removeContact(contactId));
    });
}

void ContactService::requestUpdateContactBlocked(qint64 contactId, bool blocked, ContactResultDelegate delegate)
{
    postToContacts([contactId, blocked, delegate](const std::shared_ptr<Contacts>& manager) {
        if (manager)
            delegate(contactId, manager->updateContactBlocked(contactId, blocked));
    });
}

void ContactService::requestSupportContactId(ContactResultDelegate delegate)
{
    postToContacts([delegate](const std::shared_ptr<Contacts>& manager) {
        if (!manager)
            return;
        const CoreApi::Int64Result support = manager->getSupportContactId();
        // The id is passed on even when the call failed, so the receiver has to look at the flag
        // first.
        delegate(support.value, support.code == CoreApi::APIResult::Ok);
    });
}

void ContactService::updateSelfContactProfile(QVariantMap profile, ContactBoolDelegate delegate)
{
    // Zero stands for no known own contact, so there is nothing to write to yet.
    if (selfContactId_ == 0) {
        delegate(false);
        return;
    }
    // A key missing from the map reads as an empty string: a caller that changes one name has to
    // pass the other as well.
    const QString displayName = profile.value(QStringLiteral("displayName")).toString();
    const QString companyName = profile.value(QStringLiteral("companyName")).toString();
    updateContactNameStrings(selfContactId_, displayName, companyName,
                             ContactBoolDelegate(this, [this, delegate](bool result) {
                                 onUpdateSelfContactProfile_updateStringsResult(result, delegate);
                             }));
}

void ContactService::onUpdateSelfContactProfile_updateStringsResult(bool result, ContactBoolDelegate delegate)
{
    qCDebug(lcContactService) << objectName() << "onUpdateSelfContactProfile_updateStringsResult" << result;
    // Publishing follows only a successful write. The delegate hears of the write alone; how the
    // publishing went comes later through callbackPublishContactResult.
    if (result)
        requestPublishMyContact();
    else
        qCWarning(lcContactService) << objectName() << "onUpdateSelfContactProfile_updateStringsResult"
                                    << "Unable to update profile!";
    delegate(result);
}

void ContactService::updateContactNameStrings(qint64 contactId, QString displayName, QString companyName,
                                              ContactBoolDelegate delegate)
{
    if (!features_(ClientFeatures::CanEditProfile)) {
        delegate(false);
        return;
    }
    // The validator gets the sanitized name, which is also the one stored, so what was checked is
    // what is written.
    const QString cleaned = CoreApi::sanitizeDisplayName(displayName);
    if (CoreApi::validateDisplayName(cleaned) != CoreApi::InputValidator::Ok) {
        delegate(false);
        return;
    }
    postToContacts([contactId, cleaned, companyName, delegate](const std::shared_ptr<Contacts>& manager) {
        // The null test comes first and makes the answer false, so this request is answered even
        // when the manager has gone.
        delegate(manager && manager->updateContactNameStrings(contactId, cleaned, companyName));
    });
}

void ContactService::updateContactAvatar(qint64 contactId, QByteArray bigAvatar, QByteArray smallAvatar,
                                         UpdateAvatarDelegate delegate)
{
    if (!features_(ClientFeatures::CanEditProfile)) {
        delegate(CoreApi::UpdateAvatarResult::UnknownError);
        return;
    }
    postToContacts([contactId, bigAvatar, smallAvatar, delegate](const std::shared_ptr<Contacts>& manager) {
        if (manager)
            delegate(manager->updateContactAvatarV2(contactId, bigAvatar, smallAvatar));
    });
}

void ContactService::requestPublishMyContact()
{
    postToContacts([](const std::shared_ptr<Contacts>& manager) {
        if (manager)
            manager->requestPublishMyContactV2();
    });
}

qint64 ContactService::maxSmallAvatarBytes()
{
    return readOnContacts([](Contacts& manager) { return manager.getSmallAvatarMaxSize(); });
}

qint64 ContactService::maxBigAvatarBytes()
{
    return readOnContacts([](Contacts& manager) { return manager.getBigAvatarMaxSize(); });
}

template <typename Read>
qint64 ContactService::readOnContacts(Read read)
{
    // The manager answers on its own thread only; the GUI thread goes on
    // with its events meanwhile.
    const auto manager = contacts();
    if (!manager)
        return -1;
    qint64 value = -1;
    // The references to value and read hold only because this call waits for the posted function.
    // The captured manager pointer keeps the manager alive while it runs, and value stays -1 until
    // read has answered.
    postFuncAndWait(manager.get(), [&value, &read, manager] { value = read(*manager); });
    return value;
}

void ContactService::setAccountPresent(bool present)
{
    accountPresent_ = present;
    if (!present) {
        // Signals only a real change: a second call without an account is silent.
        if (selfContactId_ != 0) {
            selfContactId_ = 0;
            emit selfContactIdChanged(0);
        }
        return;
    }
    // The answer comes back later, so the account is checked again. If it goes away while id 42 is
    // on its way, the id is already 0 and 42 is dropped here instead of bringing the old account
    // back.
    const Delegate<void(qint64)> deliver(this, [this](qint64 id) {
        if (!accountPresent_ || id == selfContactId_)
            return;
        selfContactId_ = id;
        emit selfContactIdChanged(id);
    });
    CoreCalls::queueToManager(contacts(), [deliver](Contacts& manager) {
        const qint64 id = manager.getMyContactId();
        // Zero is the value for no contact, so it is not delivered and the cached id stays as it
        // was.
        if (id != 0)
            deliver(id);
    });
}

void ContactService::onPublishContactResult(CoreApi::PublishContactResult result)
{
    // Pending counts as a warning too, like everything but Ok; the signal below goes out for each
    // result.
    if (result == CoreApi::PublishContactResult::Ok)
        qCDebug(lcContactService) << objectName() << "onPublishContactResult" << "Ok";
    else
        qCWarning(lcContactService) << objectName() << "onPublishContactResult" << publishResultName(result);
    emit callbackPublishContactResult(result);
}

void ContactService::start()
{
    // Queued, because the result is to be handled on this object's thread, and unique, so that a
    // second start() with the same manager does not handle each result twice.
    if (const auto manager = contacts())
        connect(manager.get(), &Contacts::callbackPublishContactResult, this, &ContactService::onPublishContactResult,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// Leaves the connection made by start() in place; Qt drops it when either object is destroyed.
void ContactService::stop() {}
