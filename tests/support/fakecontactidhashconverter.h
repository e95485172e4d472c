/*
 * Maps contact ids to login hashes both ways and answers lookups from those two tables. addContact
 * fills both; the constructor uses it for the account itself and getContactIdByHash uses it to
 * give unseen hashes an id. Lookups with a callback are not answered at once but parked in
 * profileRequests until the test runs the stored function. The notification handlers only record
 * their arguments, apart from the address book import, which also reports success.
 */
#pragma once

// The contacts model as a table of contact ids and login hashes. Header-only:
// only tests that link the models use it.

#include "core/models/contactidhashconverterinterface.h"
#include "support/callrecorder.h"

#include <QHash>
#include <QList>

#include <utility>

class FakeContactIdHashConverter : public ContactIdHashConverterInterface
{
public:
    // The account itself is contact myId with hash myHash.
    FakeContactIdHashConverter(qint64 myId, QByteArray myHash)
        : ContactIdHashConverterInterface(false)
        , myId_(myId)
        , myHash_(std::move(myHash))
    {
        // Makes the account's own hash resolve to its own id instead of getting a new one. The
        // parameter has been moved from by now, so the field must be used.
        addContact(myId_, myHash_);
    }

    void addContact(qint64 id, const QByteArray& hash)
    {
        // Both tables have to be filled together, or a contact would be found in one direction
        // only.
        hashes_.insert(id, hash);
        ids_.insert(hash, id);
    }

    QByteArray getHashByContactId(qint64 contactId) override { return hashes_.value(contactId); }
    // Unknown hashes become new contacts, as the contacts model does.
    qint64 getContactIdByHash(const QByteArray& hash) override
    {
        // With the defaults the first unknown hash gets 9000, the next one 9001, and asking for
        // the first again gives 9000. An empty hash is never added and yields 0.
        if (!ids_.contains(hash) && !hash.isEmpty() && addUnknownHashes)
            addContact(nextContactId++, hash);
        return ids_.value(hash);
    }
    ContactIdAndName getContactIdAndNameByHash(const QByteArray& hash) override
    {
        // Unlike getContactIdByHash this adds nothing: an unknown hash gives id 0. The name is
        // empty even for known contacts.
        return ContactIdAndName{ids_.value(hash), QString()};
    }
    bool isContactBlockedByHash(const QByteArray& hash) override { return blocked.contains(hash); }
    utility::optional<qint64> findContactIdByHash(const ContactHashFilter& filter) override
    {
        // Of the filter only the hash is looked at. A miss is an empty optional rather than 0, and
        // adds no contact.
        if (!ids_.contains(filter.hash))
            return {};
        return ids_.value(filter.hash);
    }
    qint64 getMyContactId() override { return myId_; }
    QByteArray getMyHash() override { return myHash_; }
    qint64 getMyDeviceHash() override { return 77; }
    void getContactIdByHashWithCallback(const QByteArray& hash, std::function<void(utility::optional<qint64>)> onResult,
                                        bool keepHidden) override
    {
        calls.record(QStringLiteral("getContactIdByHashWithCallback"), {hash, keepHidden});
        // The request is parked even when the hash is already in the tables. Entries stay in the
        // list after the test has run them.
        profileRequests.append(qMakePair(hash, std::move(onResult)));
    }
    qint64 getContactIdByHashWithName(const QByteArray& hash, const QString& name, const QString& company) override
    {
        // The name and company are recorded but not kept with the contact.
        calls.record(QStringLiteral("getContactIdByHashWithName"), {hash, name, company});
        return getContactIdByHash(hash);
    }

    void onProfileUpdated(QByteArray userHash) override { calls.record(QStringLiteral("onProfileUpdated"), {userHash}); }
    void onProfileUpdatedV2(QByteArray userHash, QByteArray vCard) override
    {
        calls.record(QStringLiteral("onProfileUpdatedV2"), {userHash, vCard});
    }
    void onImportContactsFromAddressbookData(qlonglong sessionId, QByteArrayList data,
                                             std::function<void()> onSuccess) override
    {
        // The data is recorded by its number of entries, and onSuccess runs before this call
        // returns.
        calls.record(QStringLiteral("onImportContactsFromAddressbookData"), {sessionId, data.size()});
        if (onSuccess)
            onSuccess();
    }
    void onContactUpdatedOnOtherDevice() override { calls.record(QStringLiteral("onContactUpdatedOnOtherDevice")); }
    void onUserJoinedMessenger(QByteArray joinedUserLoginHash, QByteArray joinedUserVCard) override
    {
        calls.record(QStringLiteral("onUserJoinedMessenger"), {joinedUserLoginHash, joinedUserVCard});
    }
    void onContactListImported() override { calls.record(QStringLiteral("onContactListImported")); }

    CallRecorder calls;
    QList<QByteArray> blocked;
    bool addUnknownHashes = true;
    qint64 nextContactId = 9000;
    // Profile loads waiting for the test to complete them.
    QList<QPair<QByteArray, std::function<void(utility::optional<qint64>)>>> profileRequests;

private:
    const qint64 myId_;
    const QByteArray myHash_;
    QHash<qint64, QByteArray> hashes_;
    QHash<QByteArray, qint64> ids_;
};
