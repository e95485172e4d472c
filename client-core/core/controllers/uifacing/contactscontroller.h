/*
 * Implements the generated contacts interface as a Qt object that passes its work to shared
 * contacts and account models. Calls name a contact by a 64-bit id: plain reads and edits answer
 * through their return value, while imports, record data and the sorted view model reach the
 * caller through a delegate or listener. The controller itself keeps little state: a shared view
 * model, weak references to running record requests, and a queue of imports. Setup and teardown go
 * through the doInitialize and doDeinitialize hooks rather than through the constructor alone.
 */
#pragma once

#include "core/controllers/uifacing/contactsgeneratedinterface.h"

#include <QVector>

#include <memory>
#include <mutex>

// Forward declarations are enough here because these types are used only through shared_ptr; a
// source file that calls their methods must include the full headers.
class ContactsModelInterface;
class ContactsRecordViewModel;
class QThread;
class SafeQThread;

namespace CoreApi {

// Declared inside the namespace, unlike the global types above; moving it out would name a
// different type and break the constructor and the member.
class AccountModelInternalInterface;

// The contacts for the desktop over the contacts model: results become the
// interface's records, compound adds un-hide and fill names, and the sorted
// contact view model and per-contact record data are handed out on the UI
// interchange thread.
class ContactsController : public ContactsGeneratedInterface,
                           public std::enable_shared_from_this<ContactsController>
{
    Q_OBJECT

public:
    // Checked apart from the big limit: a size of 60000 exceeds this one yet is well under
    // kBigAvatarMaxSize.
    static constexpr qint64 kSmallAvatarMaxSize = 58100;
    static constexpr qint64 kBigAvatarMaxSize = 1049076;

    // The controller must be owned by a shared_ptr before shared_from_this() is used, so that call
    // cannot be made in the constructor. The three later arguments have matching members that
    // share ownership; thread has none in this class.
    ContactsController(const std::shared_ptr<QThread>& thread, std::shared_ptr<SafeQThread> uiInterchangeThread,
                       std::shared_ptr<AccountModelInternalInterface> accountModel,
                       std::shared_ptr<ContactsModelInterface> contactsModel);
    ~ContactsController() override;

    qint64 getSmallAvatarMaxSize() override;
    qint64 getBigAvatarMaxSize() override;
    BoolResult isContactSmallAvatarEmpty(qint64 contactId) override;
    void cancelAllContactRecordRequests() override;
    // qint64 here and qlonglong in the slots are the same C++ type in Qt, so ids pass between them
    // without conversion.
    std::shared_ptr<Disposer> requestContactRecordData(
        qint64 contactId, const std::shared_ptr<GetContactRecordListener>& listener) override;

public slots:
    // Types in slot signatures carry their namespace because moc records them as text, and
    // string-based connections match on that text.
    qlonglong addNewContact(QList<CoreApi::Credential> credentials) override;
    qlonglong addNewRegisteredContact(QString credentialOriginal) override;
    bool addFoundContact(qlonglong contactId) override;
    // An absent optional and a present but empty byte array are different inputs, so keep them
    // apart when passing the image on.
    qlonglong addRegisteredContactFullData(const CoreApi::Credential& credential, QString name, QString company,
                                           utility::optional<QByteArray> encodedImage) override;
    // Each avatar has its own optional, so either one can be given without the other.
    qlonglong addRegisteredContactFullDataV2(const CoreApi::Credential& credential, QString name, QString company,
                                             utility::optional<QByteArray> encodedBigAvatar,
                                             utility::optional<QByteArray> encodedSmallAvatar) override;
    void addContactByHash(QByteArray hash, AddContactByHashResultDelegate delegate) override;
    bool removeContact(qlonglong contactId) override;
    bool updateContactNameStrings(qlonglong contactId, QString name, QString company) override;
    bool updateContactPhoto(qlonglong contactId, utility::optional<QByteArray> encodedImage) override;
    CoreApi::UpdateAvatarResult updateContactAvatarV2(qlonglong contactId,
                                                      utility::optional<QByteArray> encodedBigAvatar,
                                                      utility::optional<QByteArray> encodedSmallAvatar) override;
    bool updateContactAuthorized(qlonglong contactId, bool value) override;
    bool updateContactBlocked(qlonglong contactId, bool value) override;
    bool updateContactFavorites(qlonglong contactId, bool value) override;
    bool updateContactInvited(qlonglong contactId, bool value) override;
    QList<qint64> getContactsList() override;
    QList<qint64> getContactsListFiltered(QString filter) override;
    QList<qint64> getContactsListSorted(::CoreApi::SortingOrder order) override;
    QList<qint64> getContactsListFilteredSorted(QString filter, ::CoreApi::SortingOrder order) override;
    QList<qint64> getBlockedContactsList(BlockedContactsListDelegate blockedListDelegate) override;
    void requestBlockedContactsList() override;
    qlonglong getMyContactId() override;
    CoreApi::StringResult getContactName(qlonglong contactId) override;
    CoreApi::StringResult getContactCompany(qlonglong contactId) override;
    CoreApi::StringResult getContactDisplayName(qlonglong contactId) override;
    CoreApi::ByteArrayResult getContactPhoto(qlonglong contactId) override;
    CoreApi::ByteArrayResult getContactBigAvatarV2(qlonglong contactId) override;
    CoreApi::ByteArrayResult getContactSmallAvatarV2(qlonglong contactId) override;
    CoreApi::CredentialListResult getContactKnownCredentials(qlonglong contactId) override;
    CoreApi::ByteArrayResult getContactHash(qlonglong contactId) override;
    CoreApi::BoolResult isContactRegistered(qlonglong contactId) override;
    CoreApi::BoolResult isContactAuthorized(qlonglong contactId) override;
    CoreApi::BoolResult isContactBlocked(qlonglong contactId) override;
    CoreApi::BoolResult isContactFavorites(qlonglong contactId) override;
    CoreApi::BoolResult isContactInvited(qlonglong contactId) override;
    CoreApi::BoolResult inContactsList(qlonglong contactId) override;
    CoreApi::ContactInfoResult getContactInfo(qlonglong contactId) override;
    void requestContactSearch(QString credential) override;
    void requestContactSearchV2(QString credential, bool needIgnoreMyContact) override;
    CoreApi::APIResult sendMyActivityToContact(qlonglong contactId, ::CoreApi::ChatActivity activity) override;
    void requestPublishMyContactV2() override;
    void requestContactUpdate(qlonglong contactId) override;
    void requestSortedByNameContactsRecordsDataVM(
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> callback) override;
    void sendImportContactsFromAddressbook(qlonglong contactsCount, QString contactsData,
                                           ImportContactsFromAddressbookDelegate delegate) override;
    CoreApi::Int64Result getContactColorId(qlonglong chatId) override;
    CoreApi::Int64Result getSupportContactId() override;

protected:
    // Runs on a constructed object, so shared_from_this() works here once a shared_ptr owns the
    // controller.
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onCallbackContactUpdateResult(qlonglong contactId, ::CoreApi::UpdateContactResult result);

private:
    // Holds the arguments of one sendImportContactsFromAddressbook call, so that it can be started
    // later and its own delegate answered.
    struct PendingImport
    {
        qint64 contactsCount = 0;
        QString contactsData;
        ImportContactsFromAddressbookDelegate delegate;
    };

    // Un-hides a contact added again; announced whatever the update answers.
    void showAgainIfHidden(qint64 contactId);
    // Works on a contact id, so the contact has to be added before its name can be filled.
    void fillAnonymousName(qint64 contactId, const QString& original);
    // The front entry stays queued while the model works on it. With A and B queued, A must be
    // removed before B is started, or A would be sent again.
    void startNextImport();
    // Keeps the view model in step with the contacts; the reads run here,
    // the view model's calls on its own thread.
    void followContacts(const std::shared_ptr<ContactsRecordViewModel>& viewModel);
    // False only for the user's own contact, so the result can serve directly as a keep condition.
    bool isNotMe(qint64 contactId);

    std::shared_ptr<SafeQThread> uiInterchangeThread_;
    std::shared_ptr<AccountModelInternalInterface> accountModel_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    // Resetting this drops only the controller's reference; a listener that kept its copy still
    // holds the view model.
    std::shared_ptr<RecordListDataViewModel> sortedByNameViewModel_;
    // Weak, so this list does not keep a request alive. Lock each entry and check for null before
    // use; expired entries remain until they are erased.
    QVector<std::weak_ptr<Disposer>> recordRequestDisposers_;
    // Hold this for every access to recordRequestDisposers_. It is not recursive, so a call made
    // under it that locks it again on the same thread would hang.
    std::mutex disposersMutex_;
    // Imports run one at a time; the first is the one the model handles.
    QList<PendingImport> imports_;
};

}  // namespace CoreApi
