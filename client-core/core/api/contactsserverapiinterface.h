#pragma once

#include "core/api/importcontactssessionrequest.h"
#include "core/components/corecomponent.h"
#include "core/controllers/chatresulttypes.h"
#include "core/network/contactlistrecord.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

// The SHA-256 digest of the login in lower case, as UTF-8: the login's
// identity towards the front server.
QByteArray makeLoginHash(const QString& login);

// The contacts model's way to the front server for everything about other
// users: their vCards and avatars, the own vCard, the server contact list,
// the block list, activity notices and the address-book import. Operations
// called from another thread are forwarded to the component's own; every
// outcome arrives as a signal from there.
class ContactsServerApiInterface : public CoreComponent
{
    Q_OBJECT

public:
    enum GetFromServerResult {
        Success = 0,
        NotFound = 1,
        AlreadyRequested = 2,
        UnknownError = 3,
        Rejected = 4,
        NetworkError = 5,
    };
    Q_ENUM(GetFromServerResult)
    using GetUserVCardResult = GetFromServerResult;

    enum class PublishMyVCardResult {
        Success = 0,
        AlreadyInProgress = 1,
        UnknownError = 2,
        NetworkError = 3,
    };
    Q_ENUM(PublishMyVCardResult)

    enum class BlockListResult {
        Success = 0,
        Rejected = 1,
        UnknownError = 2,
    };
    Q_ENUM(BlockListResult)

    struct VCardCredential
    {
        QString original;  // the login as typed
        QByteArray hash;   // its login hash
        int type = 0;      // the credential type byte of the card
    };

    struct VCard
    {
        QString name;
        QString company;
        QByteArray photo;
        QList<VCardCredential> credentials;
    };

    explicit ContactsServerApiInterface(bool filterQueuedCalls);

public slots:
    virtual void requestUserVCard(const QString& login) = 0;
    virtual void requestUserVCard(const QByteArray& loginHash) = 0;
    virtual void requestUserAvatar(const QString& login) = 0;
    virtual void requestUserAvatar(const QByteArray& loginHash) = 0;
    virtual void publishMyVCard(const ContactsServerApiInterface::VCard& vCard, const QByteArray& encodedAvatar,
                                const QList<QByteArray>& contactsHashes) = 0;
    virtual void setActivityStatus(const QByteArray& receiverHash, CoreApi::ChatActivity activity) = 0;
    virtual void requestBlockedContactsList(quint64 opaqueData) = 0;
    virtual void addContactToBlockList(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void removeContactFromBlockList(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void importContactsFromAddressbook(const ImportContactsSessionRequest& request) = 0;
    // The two conversions keep no state and may run on any thread.
    virtual ContactsServerApiInterface::VCard parseVCard(const QByteArray& data) = 0;
    // Empty for a card that the byte form cannot hold (more than 127 credentials).
    virtual QByteArray makeVCardData(const ContactsServerApiInterface::VCard& vCard) = 0;
    virtual void requestAddToContactList(const QByteArray& contactLoginHash) = 0;
    virtual void requestRemoveFromContactList(const QByteArray& contactLoginHash) = 0;
    virtual void requestGetContactList(quint64 lastUpdateTimestamp) = 0;
    virtual void requestSaveContactVCard(const QByteArray& loginHash, const ContactsServerApiInterface::VCard& vCard,
                                         const QByteArray& encodedAvatar) = 0;
    virtual void requestGetContactVCard(const QByteArray& loginHash) = 0;
    virtual void requestGetContactAvatar(const QByteArray& loginHash) = 0;

signals:
    void callbackGetUserVCardResult(const QByteArray& loginHashSearched,
                                    ContactsServerApiInterface::GetFromServerResult result,
                                    const ContactsServerApiInterface::VCard& vCard);
    void callbackGetUserAvatarResult(const QByteArray& loginHashSearched,
                                     ContactsServerApiInterface::GetFromServerResult result, const QByteArray& avatar);
    void callbackPublishMyVCardResult(ContactsServerApiInterface::PublishMyVCardResult result);
    void callbackUserActivityReceived(const QByteArray& senderHash, CoreApi::ChatActivity activity);
    void callbackBlockedContactsListReceived(qulonglong opaqueData, ContactsServerApiInterface::BlockListResult result,
                                             const QByteArrayList& blockedContacts);
    void callbackAddContactToBlockListResult(qulonglong opaqueData, ContactsServerApiInterface::BlockListResult result);
    void callbackRemoveContactFromBlockListResult(qulonglong opaqueData,
                                                  ContactsServerApiInterface::BlockListResult result);
    void callbackImportContactsFromAddressbookResult(qlonglong sessionId,
                                                     ContactsServerApiInterface::GetFromServerResult result,
                                                     qlonglong importedContactsCount, qlonglong potentialContactsCount,
                                                     qlonglong errorcode);
    void callbackGetContactListResult(const QList<ContactListRecord>& contacts,
                                      ContactsServerApiInterface::GetFromServerResult result);
    void callbackGetContactVCardResult(const QByteArray& loginHash, ContactsServerApiInterface::GetFromServerResult result,
                                       const ContactsServerApiInterface::VCard& vCard);
    void callbackGetContactAvatarResult(const QByteArray& loginHash,
                                        ContactsServerApiInterface::GetFromServerResult result,
                                        const QByteArray& avatar);
};

Q_DECLARE_METATYPE(ContactsServerApiInterface::VCard)
Q_DECLARE_METATYPE(ContactsServerApiInterface::VCardCredential)
