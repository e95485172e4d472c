/*
 * Moves contact requests to the front server and its answers back. The public slots take a
 * request, the send signals pass it to the front connection, and the private callback slots take
 * the raw answer, from which the signals inherited from the interface are served. An opaque number
 * goes out with nearly all requests and returns with the answer; the activity status has none, so
 * nothing can be matched to it. The caches and hashes that are keyed by these opaques have no
 * lock, which is why calls from other threads are forwarded first.
 */
#pragma once

#include "core/api/contactsserverapiinterface.h"
#include "core/api/importcontactssessionrequestinfo.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/utils/loginhash_opaques_cache.h"

#include <QHash>
#include <QLoggingCategory>

#include <memory>

class CoreThread;
class LocalCachedRequestsStorageInterface;

Q_DECLARE_LOGGING_CATEGORY(lcContactsServerApi)

// The contacts server API over the front connection, on the connection's
// thread. Changes of the server contact list are stored in the cached
// requests first, with the row id as their opaque, and sent again after
// every sign-in until the server accepts them.
class ContactsServerApi : public ContactsServerApiInterface
{
    Q_OBJECT

public:
    // Contacts per part of an address-book import, and parts per session.
    static constexpr int ImportPartSize = 100;
    // The part number comes back as a signed char in onCallbackImportContactsResult, and 127 is
    // the largest value that type holds on the usual platforms; a higher limit would overflow it.
    // With 100 contacts in a part, one session covers at most 127 * 100 = 12700 contacts.
    static constexpr int ImportMaxPartsPerSession = 127;

    // The connection and the storage are held as shared pointers, so both outlive this object; the
    // thread is not kept in a member here.
    ContactsServerApi(const std::shared_ptr<CoreThread>& thread,
                      std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                      std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequests);
    ~ContactsServerApi() override;

    // The answers arrive as plain 64-bit codes. These static functions map them to the enums of
    // the interface and need no instance, so they can be called without a connection.
    static GetFromServerResult toGetFromServerResult(quint64 result);
    // Adding and removing share one result enum, so the flag tells which of the two operations the
    // code belongs to.
    static BlockListResult toBlockListResult(quint64 result, bool adding);
    static PublishMyVCardResult toPublishMyVCardResult(quint64 result);

    // Reads the hash without a lock, so call it on the component's own thread.
    int pendingImportParts() const { return importSessions_.size(); }

public slots:
    // The two overloads differ just in the argument type: a QString is a login, a QByteArray is an
    // already made hash. A connect by member pointer needs qOverload to choose between them.
    void requestUserVCard(const QString& login) override;
    void requestUserVCard(const QByteArray& loginHash) override;
    void requestUserAvatar(const QString& login) override;
    void requestUserAvatar(const QByteArray& loginHash) override;
    // There is one opaque and one pending flag for publishing, so a single publication can be
    // tracked at a time.
    void publishMyVCard(const ContactsServerApiInterface::VCard& vCard, const QByteArray& encodedAvatar,
                        const QList<QByteArray>& contactsHashes) override;
    void setActivityStatus(const QByteArray& receiverHash, CoreApi::ChatActivity activity) override;
    // The block-list calls take the opaque from the caller, and the matching result signals of the
    // interface carry one back, so the caller can pair answers with its requests.
    void requestBlockedContactsList(quint64 opaqueData) override;
    void addContactToBlockList(quint64 opaqueData, const QByteArray& loginHash) override;
    void removeContactFromBlockList(quint64 opaqueData, const QByteArray& loginHash) override;
    void importContactsFromAddressbook(const ImportContactsSessionRequest& request) override;
    ContactsServerApiInterface::VCard parseVCard(const QByteArray& data) override;
    QByteArray makeVCardData(const ContactsServerApiInterface::VCard& vCard) override;
    void requestAddToContactList(const QByteArray& contactLoginHash) override;
    void requestRemoveFromContactList(const QByteArray& contactLoginHash) override;
    void requestGetContactList(quint64 lastUpdateTimestamp) override;
    void requestSaveContactVCard(const QByteArray& loginHash, const ContactsServerApiInterface::VCard& vCard,
                                 const QByteArray& encodedAvatar) override;
    // The vCard and avatar of a contact travel by their own send and result signals, apart from
    // those of requestUserVCard and requestUserAvatar; a listener has to connect to the pair it
    // uses.
    void requestGetContactVCard(const QByteArray& loginHash) override;
    void requestGetContactAvatar(const QByteArray& loginHash) override;

signals:
    void sendGetUserVCardV2(qulonglong opaqueData, const QByteArray& loginHash);
    void sendSetUserVCardV2(qulonglong opaqueData, const QByteArray& vCard, const QByteArray& encodedAvatar,
                            const QByteArrayList& contactsHashes);
    void sendGetUserAvatar(qulonglong opaqueData, const QByteArray& loginHash);
    void sendActivityStatus(const QByteArray& receiverHash, ushort status);
    void sendGetBlockedContactsList(qulonglong opaqueData);
    void sendAddContactToBlockList(qulonglong opaqueData, const QByteArray& loginHash);
    void sendRemoveContactFromBlockList(qulonglong opaqueData, const QByteArray& loginHash);
    void sendAddToContactList(qulonglong opaqueData, const QByteArray& contactLoginHash);
    void sendRemoveFromContactList(qulonglong opaqueData, const QByteArray& contactLoginHash);
    void sendGetContactList(qulonglong opaqueData, qulonglong lastUpdateTimestamp);
    void sendSaveContactVCard(qulonglong opaqueData, const QByteArray& loginHash, const QByteArray& vCard,
                              const QByteArray& encodedAvatar);
    void sendGetContactVCard(qulonglong opaqueData, const QByteArray& loginHash);
    void sendGetContactAvatar(qulonglong opaqueData, const QByteArray& loginHash);

private slots:
    void onGetUserVCardResultInternal(qulonglong opaqueData, qulonglong result, const QByteArray& vCard);
    void onGetUserAvatarResultInternal(qulonglong opaqueData, qulonglong result, const QByteArray& avatar);
    void onPublishMyVCardResultInternal(qulonglong opaqueData, qulonglong result);
    void onContactActivityStatusChangedInternal(const QByteArray& senderHash, ushort status);
    void onCallbackBlockedContactsListReceived(qulonglong opaqueData, qulonglong result,
                                               const QByteArrayList& blockedContacts);
    void onCallbackAddContactToBlockListResult(qulonglong opaqueData, qulonglong result);
    void onCallbackRemoveContactFromBlockListResult(qulonglong opaqueData, qulonglong result);
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onCallbackAddToContactListResult(qulonglong opaqueData, qulonglong resultCode);
    void onCallbackRemoveFromContactListResult(qulonglong opaqueData, qulonglong resultCode);
    void onCallbackGetContactListResult(qulonglong opaqueData, qulonglong resultCode,
                                        const QList<ContactListRecord>& contacts);
    void onCallbackSaveContactVCardResult(qulonglong opaqueData, qulonglong resultCode);
    void onCallbackGetContactVCardResult(qulonglong opaqueData, qulonglong resultCode, const QByteArray& vCard);
    void onCallbackGetContactAvatarResult(qulonglong opaqueData, qulonglong resultCode, const QByteArray& avatar);
    // Besides the opaque, this answer names the session and the part it is about.
    void onCallbackImportContactsResult(qulonglong opaqueData, qulonglong resultCode, qlonglong sessionId,
                                        signed char partNumber, qlonglong importedContactsCount,
                                        qlonglong potentialContactsCount);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // Posts the call to the component's thread when made from another one;
    // true when it did, and the caller returns.
    bool forwardedToOwnThread(std::function<void()> call);
    // Lets vCards and avatars share one request path while each kind keeps its own cache, so a
    // vCard in flight does not stand in the way of the same user's avatar.
    enum class UserRequest { VCard, Avatar };
    // One request per user and kind in flight; a second is answered at once.
    void requestUserInternal(UserRequest kind, const QByteArray& loginHash, const QString& login);
    void sendImportContactsFromAddressbookInternal(const ImportContactsSessionRequest& request);
    // The cached-requests storage, on its own thread; false when the call
    // could not be made.
    qint64 storeCachedRequest(int tag, const QByteArray& request);
    // Takes a row id as storeCachedRequest returned it. The same number is the opaque of the
    // stored change, so an answer is enough to find the row.
    void removeCachedRequest(qint64 id);
    // The row ids come back through the pointer, because the bytes of a request do not name the
    // row they came from.
    QList<QByteArray> cachedRequestsWithTag(int tag, QList<qint64>* ids);

    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequests_;
    LoginHashOpaquesCache vCardCache_;
    LoginHashOpaquesCache avatarCache_;
    // A separate flag marks the pending state, so no opaque value has to be reserved to mean none.
    quint64 publishOpaque_ = 0;
    bool publishPending_ = false;
    // The answers for a contact's vCard and avatar carry the opaque but no login hash, while the
    // interface's result signals name the hash.
    QHash<quint64, QByteArray> pendingContactRequests_;
    QHash<quint64, std::shared_ptr<ImportContactsSessionRequestInfo>> importSessions_;
};
