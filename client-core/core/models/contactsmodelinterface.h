#pragma once

#include "core/controllers/chatresulttypes.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/contactinfo.h"
#include "core/models/contactrecoveryprogress.h"
#include "core/models/contactsmodeltypes.h"
#include "core/datamodels/credential.h"
#include "core/utils/optional.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// The contacts model as the contacts controller drives it. Look-ups answer 0
// with the out-argument written, 1 for an unknown contact id (the
// out-argument left as it was), and higher codes named at each operation.
class ContactsModelInterface : public ContactIdHashConverterInterface
{
    Q_OBJECT

public:
    explicit ContactsModelInterface(bool filterQueuedCalls);

    virtual int isContactBlocked(qint64 contactId, bool& blocked) = 0;
    // Adding answers 0 created, 1 known (id written), 2 failure. These two
    // may be called from any thread: they block until the model's thread
    // has run them.
    virtual int addNewContact(const QList<CoreApi::Credential>& credentials, qint64& contactId) = 0;
    virtual int addNewRegisteredContact(const CoreApi::Credential& credential, qint64& contactId) = 0;
    // 0 added as a hidden contact known only by the hash, 1 known (id
    // written), 2 the storage refused.
    virtual int addNewContactWithHashOnly(const QByteArray& hash, qint64& contactId) = 0;
    // A contact only in memory, with a negative id, built from a card.
    virtual int addTemporaryContact(const QByteArray& hash, const QByteArray& cardData, qint64& contactId) = 0;
    // A registered contact the user adds with name, company and photos; it
    // goes on the server's contact list too.
    virtual int addRegisteredContactFullData(const CoreApi::Credential& credential, const QString& name,
                                             const QString& company, const utility::optional<QByteArray>& photo,
                                             qint64& contactId, const utility::optional<QByteArray>& bigPhoto) = 0;
    // 0 added to the list, 1 unknown, 2 the own contact or already listed.
    virtual int addFoundContact(qint64 contactId) = 0;
    // Removes every contact kept only as a search result; out lists them.
    virtual void removeContactsFromList(QList<qint64>& out) = 0;
    // 0 removed with its hashes outside the container, 1 unknown, 2 a
    // storage step failed and nothing changed.
    virtual int removeContact(qint64 contactId) = 0;
    // The flag setters answer 0 done, 1 unknown contact, 2 the storage
    // refused (the cache then unchanged).
    virtual int updateContactAuthorized(qint64 contactId, bool authorized) = 0;
    // Unless local, the server's block list follows.
    virtual int updateContactBlocked(qint64 contactId, bool blocked, bool local) = 0;
    virtual int updateContactFavorites(qint64 contactId, bool favorites) = 0;
    virtual int updateContactInvited(qint64 contactId, bool invited) = 0;
    virtual int updateContactLastRegisteredQuery(qint64 contactId) = 0;
    // 0 done, 1 unknown contact, 2 the storage refused. A local change
    // leaves the server's contact list alone.
    virtual int updateContactHidden(qint64 contactId, bool hidden, bool local) = 0;
    // Of the contact and of its credential with that login hash; 1 for a
    // hash no cached contact has.
    virtual int updateCredentialRegistered(const QByteArray& hash, bool registered) = 0;
    // With saveCard the contact's private card is saved on the server too.
    virtual int updateContactNameStrings(qint64 contactId, const QString& name, const QString& company,
                                         bool saveCard) = 0;
    virtual int updateContactPhoto(qint64 contactId, const QByteArray& photo, bool saveCard, bool notify) = 0;
    virtual int updateContactAvatarV2(qint64 contactId, const QByteArray& bigPhoto, bool saveCard, bool notify) = 0;
    // 0 done, 2 unknown contact; changed tells whether a text was filled in.
    virtual int updateContactNameAnonymous(qint64 contactId, const QByteArray& hash, const QString& credentialText,
                                           bool& changed) = 0;
    virtual void rememberContactBigPhoto(qint64 contactId) = 0;
    // The lists append to out and leave out hidden and blocked contacts.
    virtual void getContactsList(QList<qint64>& out) = 0;
    virtual void getContactsListFiltered(const QString& filter, QList<qint64>& out) = 0;
    // Sorts the whole of out, including what it held before the call.
    virtual void getContactsListSorted(QList<qint64>& out, CoreApi::SortingOrder order, const QString& filter) = 0;
    // Appends the blocked contacts known here; the delegate later gets the
    // server's block list.
    virtual void requestBlockedContactsList(QList<qint64>& out,
                                            std::function<void(const QList<qint64>&)> delegate) = 0;
    virtual int getContactName(qint64 contactId, QString& name) = 0;
    virtual int getContactDisplayName(qint64 contactId, QString& name) = 0;
    virtual int getContactCompany(qint64 contactId, QString& company) = 0;
    virtual int getContactPhoto(qint64 contactId, QByteArray& photo) = 0;
    // 3: no big photo exists and the small one was written.
    virtual int getContactBigPhoto(qint64 contactId, QByteArray& photo) = 0;
    virtual int getContactKnownCredentials(qint64 contactId, QList<CoreApi::Credential>& credentials) = 0;
    // 2: the contact has no registered credential.
    virtual int getContactHash(qint64 contactId, QByteArray& hash) = 0;
    // 0 with the id of the contact whose login hash the masked one hides, 1
    // when none matches.
    virtual int getContactIdByMaskedHash(const QByteArray& maskedHash, qint64& contactId) = 0;
    virtual int isContactRegistered(qint64 contactId, bool& registered) = 0;
    virtual int isContactAuthorized(qint64 contactId, bool& authorized) = 0;
    virtual int isContactFavorites(qint64 contactId, bool& favorites) = 0;
    virtual int isContactInvited(qint64 contactId, bool& invited) = 0;
    // Writes the hidden flag: true means not shown in the contact list.
    virtual int inContactsList(qint64 contactId, bool& hidden) = 0;
    virtual int isContactLookupPending(qint64 contactId, bool& lookupPending) = 0;
    virtual int getContactLastRegisteredQuery(qint64 contactId, QDateTime& date) = 0;
    virtual int getContactInfo(qint64 contactId, CoreApi::ContactInfo& info) = 0;
    // 0 sent, 1 unknown contact, 2 no registered credential.
    virtual int sendMyActivityToContact(qint64 contactId, CoreApi::ChatActivity activity) = 0;
    virtual void requestContactAvatar(qint64 contactId) = 0;
    // The credential as typed, read as a phone number where it is one.
    virtual void requestContactSearch(const QString& credential, bool ignoreSelf) = 0;
    virtual void requestContactSearchByHash(const QByteArray& hash, const QString& credential) = 0;
    // Whether a search for that hash awaits the server's answer.
    virtual bool isContactSearchPending(const QByteArray& hash) = 0;
    virtual void requestPublishContactV2(qint64 contactId) = 0;
    // onDone(true) once the card was applied, false on any failure.
    virtual void requestContactUpdate(qint64 contactId, std::function<void(bool)> onDone) = 0;
    virtual void requestContactUpdate(qint64 contactId) = 0;
    virtual bool markCredentialImported(const QString& credential) = 0;
    virtual void addContactByHashWithCallback(const QByteArray& hash,
                                              std::function<void(utility::optional<qint64>)> onResult,
                                              bool keepHidden) = 0;
    virtual void addPredefinedContacts() = 0;
    virtual int getContactColorId(qint64 contactId, qint64& colorId) = 0;
    virtual utility::optional<qint64> getSupportContactId() = 0;
    virtual const ContactRecoveryProgress& getContactsRecoveryProgress() = 0;
    virtual void requestContactList() = 0;
    // Imports the address-book text (four fields per entry: platform id,
    // credential, original phone, name); sentCount tells how many entries
    // went to the server. True when started or nothing was left to import;
    // the outcome follows as callbackImportContactsFromAddressbookResult.
    virtual bool sendImportContactsFromAddressbook(qint64 contactsCount, const QString& contactsData,
                                                   int& sentCount) = 0;

signals:
    void callbackImportContactsFromAddressbookResult(bool ok, qlonglong importedContactsCount);
    void callbackContactSearchResult(qlonglong contactId, CoreApi::SearchContactResult result);
    void callbackContactUpdateResult(qlonglong contactId, CoreApi::UpdateContactResult result);
    void callbackPublishContactResult(CoreApi::PublishContactResult result);
    void callbackUserActivityReceived(qlonglong contactId, CoreApi::ChatActivity activity);
    void callbackContactChanged(qlonglong contactId, CoreApi::ContactChangedField changeDetails);
    void callbackContactAdded(qlonglong contactId);
    void callbackContactRemoved(qlonglong contactId);
    void callbackContactsRecoveryProgressChanged(ContactRecoveryProgress progress);
    void callbackUserJoinedMessenger(QString userCredential);
};
