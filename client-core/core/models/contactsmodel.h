#pragma once

#include "core/api/contactsserverapiinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/network/contactlistrecord.h"
#include "core/storages/_contact.h"
#include "core/storages/localcontactsstorageinterface.h"
#include "core/storages/localcontactsunencryptedstorageinterface.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <memory>

class CoreThread;
class ErrorsReportsApiInterface;
class LocalSettingsStorage;

namespace CoreApi {
class PlatformInterface;
}

Q_DECLARE_LOGGING_CATEGORY(lcContactsModel)

// The core's one holder of contacts: every contact the account knows, cached
// by id and by the login hash of each credential (both tables share one
// record), written through to the contacts storage and announced by the
// interface's signals. Lives and is used on the core's execution thread.
class ContactsModel : public ContactsModelInterface
{
    Q_OBJECT

public:
    // The name of a contact known only by its login hash until its card
    // arrives; such a contact is asked for again after each start.
    static const QString kNotLoadedName;
    static const QString kSupportLogin;

    struct ImportContactsFromAddressbookResultData
    {
        qint64 sessionId = 0;
        qint64 importedCount = 0;
        qint64 receivedCount = 0;
        qint64 potentialCount = 0;
    };

    ContactsModel(const std::shared_ptr<CoreThread>& thread,
                  std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                  std::shared_ptr<ContactsServerApiInterface> contactsServerApi,
                  std::shared_ptr<LocalContactsStorageInterface> localContactsStorage,
                  std::shared_ptr<zorvek::LocalContactsUnencryptedStorageInterface> unencryptedContactsStorage,
                  std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel,
                  std::shared_ptr<LocalSettingsStorage> settingsStorage,
                  std::shared_ptr<ErrorsReportsApiInterface> errorsReports,
                  std::shared_ptr<CoreApi::PlatformInterface> platform);
    ~ContactsModel() override;

    // The credential read as a phone number: with the country code "+" and
    // the digits (a national number of 10 digits, or 11 starting with 8,
    // becomes +7...), else empty; without it the digits less a leading 8.
    QString normalizePhoneNumber(const QString& phone, bool withCountryCode) const;

    // ContactIdHashConverterInterface.
    QByteArray getHashByContactId(qint64 contactId) override;
    qint64 getContactIdByHash(const QByteArray& hash) override;
    ContactIdAndName getContactIdAndNameByHash(const QByteArray& hash) override;
    bool isContactBlockedByHash(const QByteArray& hash) override;
    utility::optional<qint64> findContactIdByHash(const ContactHashFilter& filter) override;
    qint64 getMyContactId() override;
    QByteArray getMyHash() override;
    qint64 getMyDeviceHash() override;
    void getContactIdByHashWithCallback(const QByteArray& hash,
                                        std::function<void(utility::optional<qint64>)> onResult,
                                        bool keepHidden) override;
    qint64 getContactIdByHashWithName(const QByteArray& hash, const QString& name, const QString& company) override;

    // ContactsModelInterface.
    int isContactBlocked(qint64 contactId, bool& blocked) override;
    int addNewContact(const QList<CoreApi::Credential>& credentials, qint64& contactId) override;
    int addNewRegisteredContact(const CoreApi::Credential& credential, qint64& contactId) override;
    int addTemporaryContact(const QByteArray& hash, const QByteArray& cardData, qint64& contactId) override;
    int addRegisteredContactFullData(const CoreApi::Credential& credential, const QString& name,
                                     const QString& company, const utility::optional<QByteArray>& photo,
                                     qint64& contactId, const utility::optional<QByteArray>& bigPhoto) override;
    int addFoundContact(qint64 contactId) override;
    void removeContactsFromList(QList<qint64>& out) override;
    int removeContact(qint64 contactId) override;
    int updateContactAuthorized(qint64 contactId, bool authorized) override;
    int updateContactBlocked(qint64 contactId, bool blocked, bool local) override;
    int updateContactFavorites(qint64 contactId, bool favorites) override;
    int updateContactInvited(qint64 contactId, bool invited) override;
    int updateContactLastRegisteredQuery(qint64 contactId) override;
    int addNewContactWithHashOnly(const QByteArray& hash, qint64& contactId) override;
    int updateContactHidden(qint64 contactId, bool hidden, bool local) override;
    int updateCredentialRegistered(const QByteArray& hash, bool registered) override;
    int updateContactNameStrings(qint64 contactId, const QString& name, const QString& company,
                                 bool saveCard) override;
    int updateContactPhoto(qint64 contactId, const QByteArray& photo, bool saveCard, bool notify) override;
    int updateContactAvatarV2(qint64 contactId, const QByteArray& bigPhoto, bool saveCard, bool notify) override;
    int updateContactNameAnonymous(qint64 contactId, const QByteArray& hash, const QString& credentialText,
                                   bool& changed) override;
    void rememberContactBigPhoto(qint64 contactId) override;
    void getContactsList(QList<qint64>& out) override;
    void getContactsListFiltered(const QString& filter, QList<qint64>& out) override;
    void getContactsListSorted(QList<qint64>& out, CoreApi::SortingOrder order, const QString& filter) override;
    void requestBlockedContactsList(QList<qint64>& out, std::function<void(const QList<qint64>&)> delegate) override;
    int getContactName(qint64 contactId, QString& name) override;
    int getContactDisplayName(qint64 contactId, QString& name) override;
    int getContactCompany(qint64 contactId, QString& company) override;
    int getContactPhoto(qint64 contactId, QByteArray& photo) override;
    int getContactBigPhoto(qint64 contactId, QByteArray& photo) override;
    int getContactKnownCredentials(qint64 contactId, QList<CoreApi::Credential>& credentials) override;
    int getContactHash(qint64 contactId, QByteArray& hash) override;
    int getContactIdByMaskedHash(const QByteArray& maskedHash, qint64& contactId) override;
    int isContactRegistered(qint64 contactId, bool& registered) override;
    int isContactAuthorized(qint64 contactId, bool& authorized) override;
    int isContactFavorites(qint64 contactId, bool& favorites) override;
    int isContactInvited(qint64 contactId, bool& invited) override;
    int inContactsList(qint64 contactId, bool& hidden) override;
    int isContactLookupPending(qint64 contactId, bool& lookupPending) override;
    int getContactLastRegisteredQuery(qint64 contactId, QDateTime& date) override;
    int getContactInfo(qint64 contactId, CoreApi::ContactInfo& info) override;
    int sendMyActivityToContact(qint64 contactId, CoreApi::ChatActivity activity) override;
    void requestContactAvatar(qint64 contactId) override;
    void requestContactSearch(const QString& credential, bool ignoreSelf) override;
    void requestContactSearchByHash(const QByteArray& hash, const QString& credential) override;
    bool isContactSearchPending(const QByteArray& hash) override;
    void requestPublishContactV2(qint64 contactId) override;
    void requestContactUpdate(qint64 contactId, std::function<void(bool)> onDone) override;
    void requestContactUpdate(qint64 contactId) override;
    bool markCredentialImported(const QString& credential) override;
    void addContactByHashWithCallback(const QByteArray& hash, std::function<void(utility::optional<qint64>)> onResult,
                                      bool keepHidden) override;
    void addPredefinedContacts() override;
    int getContactColorId(qint64 contactId, qint64& colorId) override;
    utility::optional<qint64> getSupportContactId() override;
    const ContactRecoveryProgress& getContactsRecoveryProgress() override;
    void requestContactList() override;
    bool sendImportContactsFromAddressbook(qint64 contactsCount, const QString& contactsData,
                                           int& sentCount) override;

public slots:
    void onProfileUpdated(QByteArray userHash) override;
    void onProfileUpdatedV2(QByteArray userHash, QByteArray vCard) override;
    void onImportContactsFromAddressbookData(qlonglong sessionId, QByteArrayList data,
                                             std::function<void()> onSuccess) override;
    void onContactUpdatedOnOtherDevice() override;
    void onUserJoinedMessenger(QByteArray joinedUserLoginHash, QByteArray joinedUserVCard) override;
    void onContactListImported() override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onGetUserVCardResultInternal(QByteArray loginHash, ContactsServerApiInterface::GetFromServerResult result,
                                      ContactsServerApiInterface::VCard vCard);
    void onUserActivityReceivedInternal(QByteArray senderHash, CoreApi::ChatActivity activity);
    void onBlockedContactsListReceived(qulonglong opaqueData, ContactsServerApiInterface::BlockListResult result,
                                       QByteArrayList blockList);
    void onAddContactToBlockListResult(qulonglong opaqueData, ContactsServerApiInterface::BlockListResult result);
    void onRemoveContactFromBlockListResult(qulonglong opaqueData,
                                            ContactsServerApiInterface::BlockListResult result);
    void onGetUserAvatarResult(QByteArray loginHash, ContactsServerApiInterface::GetFromServerResult result,
                               QByteArray avatar);
    void onPublishMyVCardResultInternal(ContactsServerApiInterface::PublishMyVCardResult result);
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState);
    void onGetContactAvatarResult(QByteArray loginHash, ContactsServerApiInterface::GetFromServerResult result,
                                  QByteArray avatar);
    void onGetContactListResult(QList<ContactListRecord> contacts,
                                ContactsServerApiInterface::GetFromServerResult result);
    void onGetContactVCardResult(QByteArray loginHash, ContactsServerApiInterface::GetFromServerResult result,
                                 ContactsServerApiInterface::VCard vCard);
    void onGetUserVCardResult(QByteArray loginHash, ContactsServerApiInterface::GetFromServerResult result,
                              ContactsServerApiInterface::VCard vCard);
    void ImportContactsFromAddressbookResult(qlonglong sessionId, ContactsServerApiInterface::GetFromServerResult result,
                                             qlonglong importedContactsCount, qlonglong potentialContactsCount,
                                             qlonglong errorcode);

private:
    using ContactPtr = std::shared_ptr<_Contact>;

    void loadContacts();
    // The body addNewContact and addNewRegisteredContact share, on the
    // model's thread.
    int addNewContactFromAnyThread(const QList<CoreApi::Credential>& credentials, bool registered,
                                   qint64& contactId);
    int addNewContactHere(const QList<CoreApi::Credential>& credentials, bool registered, qint64& contactId);
    // An update of a contact without a small photo: queued behind the one
    // outstanding, else asked for now.
    void queueOrRequestUpdate(qint64 contactId);
    int updateContactFound(qint64 contactId, bool found);
    bool removeContactSaltedHashesBEGIN(const _Contact& contact);
    bool removeContactSaltedHashesFINISH(const _Contact& contact);
    // One step on each credential's salted hash, in one transaction of the
    // unencrypted storage; a contact without credentials passes.
    bool runSaltedHashPhase(const _Contact& contact,
                            bool (zorvek::LocalContactsUnencryptedStorageInterface::*step)(const QByteArray&));
    // The block list once every asynchronous update of it has ended.
    void deliverBlockedList();
    void processAsUpdateResult(qint64 contactId, const ContactsServerApiInterface::VCard& card,
                               ContactsServerApiInterface::GetFromServerResult result);
    void processAsSearchResult(const ContactsServerApiInterface::VCard& card,
                               ContactsServerApiInterface::GetFromServerResult result);
    // Name and company from the card unless the user's own are kept.
    void applyCardNames(const _Contact& contact, const ContactsServerApiInterface::VCard& card);
    // The card's avatar as the small photo, unless the user's own is kept.
    void applyCardPhoto(_Contact& contact, const ContactsServerApiInterface::VCard& card);
    ContactPtr contactById(qint64 contactId) const;
    ContactPtr contactByHash(const QByteArray& hash) const;
    QString displayName(const _Contact& contact) const;
    QByteArray getRegisteredHash(const _Contact& contact) const;
    QString getRegisteredCredential(const _Contact& contact) const;
    qint64 visibleContactsCount() const;
    // The hash of a credential as the unencrypted storage keys it.
    static QByteArray saltedHash(const QByteArray& loginHash, qint64 salt);
    // Both 16-byte halves XORed with the salt's little-endian bytes twice.
    static QByteArray maskedHash(const QByteArray& hash, qint64 salt);
    ContactsServerApiInterface::VCard makeCard(const _Contact& contact, bool withCredentials) const;

    // Takes the next queued entry of the contact-list synchronisation.
    void fetchContact();
    // Ends the pass on a failed answer. The entry in flight keeps its place
    // (a retry may still answer it) but its time stamp is stored only once
    // an answer for it arrives, so the next pass asks for it again.
    void stopContactListSync(ContactsServerApiInterface::GetFromServerResult result);
    void storeContactListTimestamp(qint64 timestamp);
    void emitRecoveryProgress(int state);
    // Splits the address-book text into entries, dropping repeats; false on
    // malformed text.
    bool parseAddressbookContacts(const QString& contactsData, QList<_ContactsSyncEntry>& entries,
                                  qint64& normalizedPhonesCount, qint64& duplicatesCount) const;
    void completeImportSession(const ImportContactsFromAddressbookResultData& session);
    // Forgets a failed session's entries so that the next import sends them.
    void dropImportSession(qint64 sessionId);

    void setFetchingContactData(const QString& operation);
    // Clears the flag once no search, update or own-card publish is pending.
    void clearFetchingContactDataWhenIdle();

    std::shared_ptr<ContactsServerApiInterface> contactsServerApi_;
    std::shared_ptr<LocalContactsStorageInterface> localContactsStorage_;
    std::shared_ptr<zorvek::LocalContactsUnencryptedStorageInterface> unencryptedContactsStorage_;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel_;
    std::shared_ptr<LocalSettingsStorage> settingsStorage_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    QHash<qint64, ContactPtr> contactsById_;
    QHash<QByteArray, ContactPtr> contactsByHash_;
    QHash<qint64, QByteArray> avatarRequests_;
    QHash<QByteArray, QString> pendingSearches_;
    QHash<QByteArray, qint64> pendingUpdates_;
    QHash<qint64, int> updateRetries_;
    QHash<qint64, std::shared_ptr<ImportContactsFromAddressbookResultData>> importSessions_;
    // The entries each open import session stored, until it ends.
    QHash<qint64, QList<_ContactsSyncEntry>> importSessionEntries_;
    qint64 lastImportSessionId_ = 0;
    QList<qint64> blockedAccumulator_;
    // Updates of hash-only contacts of the block list being applied that
    // have not ended yet.
    int blockedUpdatesRunning_ = 0;
    quint64 blockedListGeneration_ = 0;
    // Every caller waiting for the server's block list.
    QList<std::function<void(const QList<qint64>&)>> blockedListDelegates_;
    bool publishInProgress_ = false;
    bool online_ = false;
    bool ownCardPublishPending_ = false;
    bool hasSupportContact_ = false;
    qint64 supportContactId_ = -1;
    qint64 lastTemporaryContactId_ = -2;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReports_;
    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    QList<qint64> updateQueue_;
    utility::optional<ContactListRecord> currentRecord_;
    bool currentRecordFailed_ = false;
    QSet<QByteArray> queuedHashes_;
    QList<ContactListRecord> fetchQueue_;
    ContactRecoveryProgress recoveryProgress_;
    bool importingAccountData_ = false;
    bool contactListImported_ = false;
    QList<qint64> deferredUpdates_;
};
