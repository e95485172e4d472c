/*
 * Declares the abstract contacts component: each operation is pure virtual, so the code here fixes
 * signatures and an implementation supplies the behaviour. Contacts travel as 64-bit ids: the list
 * functions return ids, and the per-contact getters and update slots take one. Answers that are
 * not return values come by one of three routes: a delegate passed with the call, a listener
 * object, or a signal. A signal goes to whoever is connected, not just to the caller that asked,
 * so a receiver has to match it to its own request by the arguments it carries.
 */
#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/controllers/chatresulttypes.h"
#include "core/controllers/uifacing/addcontactbyhashresult.h"
#include "core/controllers/uifacing/apiresult.h"
#include "core/controllers/uifacing/boolresult.h"
#include "core/controllers/uifacing/bytearrayresult.h"
#include "core/controllers/uifacing/contactinforesult.h"
#include "core/controllers/uifacing/credentiallistresult.h"
#include "core/controllers/uifacing/getcontactrecordlistener.h"
#include "core/controllers/uifacing/getrecordlistdataviewmodellistener.h"
#include "core/controllers/uifacing/int64result.h"
#include "core/controllers/uifacing/stringresult.h"
#include "core/controllers/uifacing/updateavatarresult.h"
#include "core/datamodels/credential.h"
#include "core/datamodels/disposer.h"
#include "core/models/contactsmodeltypes.h"
#include "core/utils/optional.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

using AddContactByHashResultDelegate = Delegate<void(CoreApi::AddContactByHashResult, qint64)>;
using BlockedContactsListDelegate = Delegate<void(QList<qint64>)>;
using ImportContactsFromAddressbookDelegate = Delegate<void(bool, qint64)>;

namespace CoreApi {

// The desktop's entry to the contacts: getters answer at once, requests
// through delegates or the callback signals.
class ContactsGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // The functions before the slots section are plain virtuals: moc does not list them, so they
    // cannot be invoked by name through the meta-object system and need a direct call on the
    // object.
    virtual qint64 getSmallAvatarMaxSize() = 0;
    virtual qint64 getBigAvatarMaxSize() = 0;
    virtual BoolResult isContactSmallAvatarEmpty(qint64 contactId) = 0;
    // Takes no id or handle, so it cannot single out one request; the Disposer returned by
    // requestContactRecordData belongs to a single one.
    virtual void cancelAllContactRecordRequests() = 0;
    virtual std::shared_ptr<Disposer> requestContactRecordData(
        qint64 contactId, const std::shared_ptr<GetContactRecordListener>& listener) = 0;

public slots:
    virtual qlonglong addNewContact(QList<CoreApi::Credential> credentials) = 0;
    virtual qlonglong addNewRegisteredContact(QString credentialOriginal) = 0;
    virtual bool addFoundContact(qlonglong contactId) = 0;
    // An optional image has two distinct blanks: no value at all, and a value that holds an empty
    // array. Test for the value before reading it.
    virtual qlonglong addRegisteredContactFullData(const CoreApi::Credential& credential, QString name,
                                                   QString company, utility::optional<QByteArray> encodedImage) = 0;
    virtual qlonglong addRegisteredContactFullDataV2(const CoreApi::Credential& credential, QString name,
                                                     QString company, utility::optional<QByteArray> encodedBigAvatar,
                                                     utility::optional<QByteArray> encodedSmallAvatar) = 0;
    virtual void addContactByHash(QByteArray hash, AddContactByHashResultDelegate delegate) = 0;
    virtual bool removeContact(qlonglong contactId) = 0;
    virtual bool updateContactNameStrings(qlonglong contactId, QString name, QString company) = 0;
    virtual bool updateContactPhoto(qlonglong contactId, utility::optional<QByteArray> encodedImage) = 0;
    // Both avatars go in one call, each optional on its own, so one size can be passed without the
    // other.
    virtual CoreApi::UpdateAvatarResult updateContactAvatarV2(qlonglong contactId,
                                                              utility::optional<QByteArray> encodedBigAvatar,
                                                              utility::optional<QByteArray> encodedSmallAvatar) = 0;
    virtual bool updateContactAuthorized(qlonglong contactId, bool value) = 0;
    virtual bool updateContactBlocked(qlonglong contactId, bool value) = 0;
    virtual bool updateContactFavorites(qlonglong contactId, bool value) = 0;
    virtual bool updateContactInvited(qlonglong contactId, bool value) = 0;
    virtual QList<qint64> getContactsList() = 0;
    virtual QList<qint64> getContactsListFiltered(QString filter) = 0;
    virtual QList<qint64> getContactsListSorted(::CoreApi::SortingOrder order) = 0;
    virtual QList<qint64> getContactsListFilteredSorted(QString filter, ::CoreApi::SortingOrder order) = 0;
    // Offers two ways to the ids: the list returned by the call and the list passed to the
    // delegate. requestBlockedContactsList has neither, which leaves a signal as its only way to
    // answer.
    virtual QList<qint64> getBlockedContactsList(BlockedContactsListDelegate blockedListDelegate) = 0;
    virtual void requestBlockedContactsList() = 0;
    virtual qlonglong getMyContactId() = 0;
    virtual CoreApi::StringResult getContactName(qlonglong contactId) = 0;
    virtual CoreApi::StringResult getContactCompany(qlonglong contactId) = 0;
    virtual CoreApi::StringResult getContactDisplayName(qlonglong contactId) = 0;
    virtual CoreApi::ByteArrayResult getContactPhoto(qlonglong contactId) = 0;
    virtual CoreApi::ByteArrayResult getContactBigAvatarV2(qlonglong contactId) = 0;
    virtual CoreApi::ByteArrayResult getContactSmallAvatarV2(qlonglong contactId) = 0;
    // Check the code before the list. The result starts as APIResult::Ok with an empty list, so an
    // implementation that fails has to set the code itself, or the failure reads as a contact
    // without credentials.
    virtual CoreApi::CredentialListResult getContactKnownCredentials(qlonglong contactId) = 0;
    virtual CoreApi::ByteArrayResult getContactHash(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactRegistered(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactAuthorized(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactBlocked(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactFavorites(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactInvited(qlonglong contactId) = 0;
    // True when the contact is shown in the contact list.
    virtual CoreApi::BoolResult inContactsList(qlonglong contactId) = 0;
    virtual CoreApi::ContactInfoResult getContactInfo(qlonglong contactId) = 0;
    // The answer signal, callbackContactSearchResult, carries a contact id and a result but not
    // the credential searched for. A receiver that runs several searches at once cannot tell from
    // the arguments alone which one was answered.
    virtual void requestContactSearch(QString credential) = 0;
    virtual void requestContactSearchV2(QString credential, bool needIgnoreMyContact) = 0;
    virtual CoreApi::APIResult sendMyActivityToContact(qlonglong contactId, ::CoreApi::ChatActivity activity) = 0;
    virtual void requestPublishMyContactV2() = 0;
    virtual void requestContactUpdate(qlonglong contactId) = 0;
    // The listener comes as a shared pointer by value, so an implementation can keep it alive for
    // as long as answers may arrive.
    virtual void requestSortedByNameContactsRecordsDataVM(
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> callback) = 0;
    virtual void sendImportContactsFromAddressbook(qlonglong contactsCount, QString contactsData,
                                                   ImportContactsFromAddressbookDelegate delegate) = 0;
    virtual CoreApi::Int64Result getContactColorId(qlonglong chatId) = 0;
    virtual CoreApi::Int64Result getSupportContactId() = 0;

signals:
    // Carries only the id: a receiver that needs the name, the avatars or the flags asks the
    // getters for them.
    void callbackContactAdded(qlonglong contactId);
    void callbackContactRemoved(qlonglong contactId);
    // For a receiver on another thread the argument types must be known to Qt's meta-type system,
    // because queued arguments are copied through it.
    void callbackContactChanged(qlonglong contactId, ::CoreApi::ContactChangedField changeDetails);
    void callbackUserActivityReceived(qlonglong contactId, ::CoreApi::ChatActivity activity);
    void callbackContactSearchResult(qlonglong contactId, ::CoreApi::SearchContactResult result);
    void callbackPublishContactResult(::CoreApi::PublishContactResult result);
    // The id lets a receiver tell overlapping updates of several contacts apart; two updates of
    // the same contact look alike.
    void callbackContactUpdateResult(qlonglong contactId, ::CoreApi::UpdateContactResult result);
    void callbackBlockedContactsListResult(QList<qint64> blockedContacts);
    // Brings a credential string instead of a contact id, so it cannot be handed to the getters
    // that take an id.
    void callbackUserJoinedMessenger(QString credential);
};

}  // namespace CoreApi
