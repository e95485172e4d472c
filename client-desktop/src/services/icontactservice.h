#pragma once

#include "core/components/delegate.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "iclientservice.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariantMap>

using ContactListDelegate = Delegate<void(QList<qint64>)>;
using ContactDisplayNamesDelegate = Delegate<void(QList<QPair<QString, qint64>>)>;
using ContactDisplayNameDelegate = Delegate<void(qint64, QString)>;
using ContactAvatarDelegate = Delegate<void(qint64, QByteArray)>;
// (contact id, success)
using ContactResultDelegate = Delegate<void(qint64, bool)>;
using ContactBoolDelegate = Delegate<void(bool)>;
using UpdateAvatarDelegate = Delegate<void(CoreApi::UpdateAvatarResult)>;

// What the contact, chat and registration screens ask about contacts beyond
// the cached entities: the own id and profile, names and avatars on demand,
// adding, removing and blocking, the blocked list, the support contact and
// the contact search. Answers arrive through the delegates on the caller's
// thread.
class IContactService : public IClientService
{
    Q_OBJECT

public:
    using IClientService::IClientService;

    virtual void requestContactList(ContactListDelegate delegate) = 0;
    virtual void requestBlockedContactList(BlockedContactsListDelegate delegate) = 0;
    virtual void requestContactDisplayNames(QSet<qint64> contactIds, ContactDisplayNamesDelegate delegate) = 0;
    virtual void requestContactDisplayName(qint64 contactId, ContactDisplayNameDelegate delegate) = 0;
    // The small avatar when the size fits into it, else the big one.
    virtual void requestContactBigAvatar(qint64 contactId, QSize size, ContactAvatarDelegate delegate) = 0;
    virtual void requestContactSearch(QString credential) = 0;
    virtual void requestAddFoundContact(qint64 contactId, ContactResultDelegate delegate) = 0;
    virtual void requestRemoveContact(qint64 contactId, ContactResultDelegate delegate) = 0;
    virtual void requestUpdateContactBlocked(qint64 contactId, bool blocked, ContactResultDelegate delegate) = 0;
    virtual void requestSupportContactId(ContactResultDelegate delegate) = 0;
    // 0 while not known.
    virtual qint64 selfContactId() const = 0;
    virtual void updateSelfContactProfile(QVariantMap profile, ContactBoolDelegate delegate) = 0;
    virtual void updateContactNameStrings(qint64 contactId, QString displayName, QString companyName,
                                          ContactBoolDelegate delegate) = 0;
    virtual void updateContactAvatar(qint64 contactId, QByteArray bigAvatar, QByteArray smallAvatar,
                                     UpdateAvatarDelegate delegate) = 0;
    virtual void requestPublishMyContact() = 0;
    // -1 without a core.
    virtual qint64 maxSmallAvatarBytes() = 0;
    virtual qint64 maxBigAvatarBytes() = 0;
    virtual QSize bigAvatarSize() const = 0;
    virtual QSize smallAvatarSize() const = 0;

signals:
    // Declared for search results; the contact repository carries those.
    void callbackContactSearchResult(qint64 contactId, CoreApi::SearchContactResult result);
    void callbackPublishContactResult(CoreApi::PublishContactResult result);
    void selfContactIdChanged(qint64 contactId);
};
