/*
 * Gives code that depends on the contacts model constant answers from an empty address book. Int
 * methods return 1 or 2 and leave their reference arguments unwritten, ids are 0 and optionals are
 * empty. Some callbacks run before the call returns, with an empty or false result; those of
 * onImportContactsFromAddressbookData and requestBlockedContactsList are never run. The state is
 * two request counters and the progress value, which a test sets and the code under test reads by
 * reference.
 */
#pragma once

// The contacts model without a server or contacts: requests are counted, the
// test emits the progress itself, and every other operation answers as for
// an unknown contact. Header-only: only tests that link the models use it.

#include "core/models/contactsmodelinterface.h"

class FakeContactsModel : public ContactsModelInterface
{
public:
    FakeContactsModel()
        : ContactsModelInterface(true)
    {
    }

    // Counts the request and delivers nothing, so the test decides when, and whether, anything
    // follows.
    void requestContactList() override { ++contactListRequests; }
    bool sendImportContactsFromAddressbook(qint64, const QString&, int& sentCount) override
    {
        // Written although the call returns false, so the caller's variable has a defined value:
        // nothing was sent. The attempt is counted all the same.
        sentCount = 0;
        ++importRequests;
        return false;
    }

    int contactListRequests = 0;
    int importRequests = 0;

    // ContactIdHashConverterInterface.
    QByteArray getHashByContactId(qint64) override { return QByteArray(); }
    // Returns 0 for every hash and remembers nothing, so asking twice does not create a contact.
    qint64 getContactIdByHash(const QByteArray&) override { return 0; }
    ContactIdAndName getContactIdAndNameByHash(const QByteArray&) override { return ContactIdAndName{}; }
    bool isContactBlockedByHash(const QByteArray&) override { return false; }
    utility::optional<qint64> findContactIdByHash(const ContactHashFilter&) override { return {}; }
    // The same 0 that getContactIdByHash returns, so code that compares the two to recognise its
    // own account finds them equal for any hash.
    qint64 getMyContactId() override { return 0; }
    QByteArray getMyHash() override { return QByteArray(); }
    qint64 getMyDeviceHash() override { return 0; }
    void getContactIdByHashWithCallback(const QByteArray&, std::function<void(utility::optional<qint64>)> onResult,
                                        bool) override
    {
        // Calling an empty std::function throws, hence the check. The callback gets an empty
        // optional and runs inside this call, so the caller's state must be ready before it asks.
        if (onResult)
            onResult({});
    }
    qint64 getContactIdByHashWithName(const QByteArray&, const QString&, const QString&) override { return 0; }
    void onProfileUpdated(QByteArray) override {}
    void onProfileUpdatedV2(QByteArray, QByteArray) override {}
    // The callback is dropped, so code that relies on it to finish an import does not get there.
    void onImportContactsFromAddressbookData(qlonglong, QByteArrayList, std::function<void()>) override {}
    void onContactUpdatedOnOtherDevice() override {}
    void onUserJoinedMessenger(QByteArray, QByteArray) override {}
    void onContactListImported() override {}

    // ContactsModelInterface.
    int isContactBlocked(qint64, bool&) override { return 1; }
    // The methods that add a contact by credential or hash return 2, where lookups by id return 1.
    // The new contact's id is not written.
    int addNewContact(const QList<CoreApi::Credential>&, qint64&) override { return 2; }
    int addNewRegisteredContact(const CoreApi::Credential&, qint64&) override { return 2; }
    int addNewContactWithHashOnly(const QByteArray&, qint64&) override { return 2; }
    int addTemporaryContact(const QByteArray&, const QByteArray&, qint64&) override { return 2; }
    int addRegisteredContactFullData(const CoreApi::Credential&, const QString&, const QString&,
                                     const utility::optional<QByteArray>&, qint64&,
                                     const utility::optional<QByteArray>&) override
    {
        return 2;
    }
    // Takes the id of a contact rather than its data, and answers 1 like the lookups and updates
    // by id.
    int addFoundContact(qint64) override { return 1; }
    // The list can be changed by the callee but is left as passed.
    void removeContactsFromList(QList<qint64>&) override {}
    int removeContact(qint64) override { return 1; }
    int updateContactAuthorized(qint64, bool) override { return 1; }
    int updateContactBlocked(qint64, bool, bool) override { return 1; }
    int updateContactFavorites(qint64, bool) override { return 1; }
    int updateContactInvited(qint64, bool) override { return 1; }
    int updateContactLastRegisteredQuery(qint64) override { return 1; }
    int updateContactHidden(qint64, bool, bool) override { return 1; }
    int updateCredentialRegistered(const QByteArray&, bool) override { return 1; }
    int updateContactNameStrings(qint64, const QString&, const QString&, bool) override { return 1; }
    int updateContactPhoto(qint64, const QByteArray&, bool, bool) override { return 1; }
    int updateContactAvatarV2(qint64, const QByteArray&, bool, bool) override { return 1; }
    // Returns 2, unlike the updates around it, and leaves the bool argument unset.
    int updateContactNameAnonymous(qint64, const QByteArray&, const QString&, bool&) override { return 2; }
    void rememberContactBigPhoto(qint64) override {}
    // The list is neither cleared nor filled, so a caller that passes an empty one sees no
    // contacts. The filtered and sorted variants behave the same.
    void getContactsList(QList<qint64>&) override {}
    void getContactsListFiltered(const QString&, QList<qint64>&) override {}
    void getContactsListSorted(QList<qint64>&, CoreApi::SortingOrder, const QString&) override {}
    // Neither the list nor the callback is used, so code that waits for the blocked contacts gets
    // no answer.
    void requestBlockedContactsList(QList<qint64>&, std::function<void(const QList<qint64>&)>) override {}
    int getContactName(qint64, QString&) override { return 1; }
    int getContactDisplayName(qint64, QString&) override { return 1; }
    int getContactCompany(qint64, QString&) override { return 1; }
    int getContactPhoto(qint64, QByteArray&) override { return 1; }
    int getContactBigPhoto(qint64, QByteArray&) override { return 1; }
    int getContactKnownCredentials(qint64, QList<CoreApi::Credential>&) override { return 1; }
    int getContactHash(qint64, QByteArray&) override { return 1; }
    int getContactIdByMaskedHash(const QByteArray&, qint64&) override { return 1; }
    // The flag is not set to false, it is not set at all. Callers have to check the code or
    // initialise the variable first, here and in the flag lookups below.
    int isContactRegistered(qint64, bool&) override { return 1; }
    int isContactAuthorized(qint64, bool&) override { return 1; }
    int isContactFavorites(qint64, bool&) override { return 1; }
    int isContactInvited(qint64, bool&) override { return 1; }
    int inContactsList(qint64, bool&) override { return 1; }
    int isContactLookupPending(qint64, bool&) override { return 1; }
    int getContactLastRegisteredQuery(qint64, QDateTime&) override { return 1; }
    // The structure keeps whatever the caller had in it, so only the returned code tells that
    // there is no contact.
    int getContactInfo(qint64, CoreApi::ContactInfo&) override { return 1; }
    int sendMyActivityToContact(qint64, CoreApi::ChatActivity) override { return 1; }
    void requestContactAvatar(qint64) override {}
    void requestContactSearch(const QString&, bool) override {}
    void requestContactSearchByHash(const QByteArray&, const QString&) override {}
    bool isContactSearchPending(const QByteArray&) override { return false; }
    void requestPublishContactV2(qint64) override {}
    void requestContactUpdate(qint64, std::function<void(bool)> onDone) override
    {
        // Reports failure at once, inside the call, which lets a test reach the caller's error
        // path without waiting.
        if (onDone)
            onDone(false);
    }
    // The overload without a callback gives no sign of the outcome.
    void requestContactUpdate(qint64) override {}
    bool markCredentialImported(const QString&) override { return false; }
    void addContactByHashWithCallback(const QByteArray&, std::function<void(utility::optional<qint64>)> onResult,
                                      bool) override
    {
        // Nothing is added; the empty optional tells the caller that no contact came of it, again
        // before the call returns.
        if (onResult)
            onResult({});
    }
    void addPredefinedContacts() override {}
    int getContactColorId(qint64, qint64&) override { return 1; }
    // An empty optional, so callers take their path for having no support contact.
    utility::optional<qint64> getSupportContactId() override { return {}; }
    // Returns the member itself and not a copy: a change the test makes to progress is seen at
    // once through a reference taken earlier, which stays valid only as long as this model lives.
    const ContactRecoveryProgress& getContactsRecoveryProgress() override { return progress; }

    // Set this before emitting the progress, so that code reading it in response finds the new
    // values.
    ContactRecoveryProgress progress;
};
