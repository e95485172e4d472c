#pragma once

#include "core/components/corecomponent.h"
#include "core/models/contacthashfilter.h"
#include "core/models/contactidandname.h"
#include "core/utils/optional.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>

// The contacts model as the chat, message and call components see it: the
// account's own identity, conversions between contact ids and login hashes,
// and profile loading.
class ContactIdHashConverterInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Empty when the contact has no login hash.
    virtual QByteArray getHashByContactId(qint64 contactId) = 0;
    // An unknown hash becomes a hidden hash-only contact; 0 only when that fails.
    virtual qint64 getContactIdByHash(const QByteArray& hash) = 0;
    virtual ContactIdAndName getContactIdAndNameByHash(const QByteArray& hash) = 0;
    virtual bool isContactBlockedByHash(const QByteArray& hash) = 0;
    virtual utility::optional<qint64> findContactIdByHash(const ContactHashFilter& filter) = 0;
    virtual qint64 getMyContactId() = 0;
    virtual QByteArray getMyHash() = 0;
    virtual qint64 getMyDeviceHash() = 0;
    // onResult runs once on the model's thread, empty when loading failed.
    virtual void getContactIdByHashWithCallback(const QByteArray& hash,
                                                std::function<void(utility::optional<qint64>)> onResult,
                                                bool keepHidden) = 0;
    virtual qint64 getContactIdByHashWithName(const QByteArray& hash, const QString& name,
                                              const QString& company) = 0;

public slots:
    virtual void onProfileUpdated(QByteArray userHash) = 0;
    virtual void onProfileUpdatedV2(QByteArray userHash, QByteArray vCard) = 0;
    virtual void onImportContactsFromAddressbookData(qlonglong sessionId, QByteArrayList data,
                                                     std::function<void()> onSuccess) = 0;
    virtual void onContactUpdatedOnOtherDevice() = 0;
    virtual void onUserJoinedMessenger(QByteArray joinedUserLoginHash, QByteArray joinedUserVCard) = 0;
    virtual void onContactListImported() = 0;

signals:
    // The own card has been published.
    void callbackMyProfileUpdated();
};
