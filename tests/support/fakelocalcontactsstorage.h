/*
 * Imitates the contacts storage on plain containers and logs what it is asked. Interface calls
 * pass through record, which notes the name and arguments and then decides by that name whether
 * the call fails; edits of one contact go on through change, which also requires the row to exist,
 * and the boolean setters reach it through flag. New ids come from sequence, which putContact
 * keeps ahead of the rows a test lays out. Loading hands out adjusted copies, so the stored rows
 * stay as they were.
 */
#pragma once

// The contacts storage held in memory: contact rows by id (loaded in id
// order), big photos apart from the rows as the storage keeps them, the
// address-book entries, and a recorder of every call; a call named in
// calls.failing fails and changes nothing. Header-only: only tests that link
// the storages use it.

#include "core/storages/localcontactsstorage.h"
#include "core/storages/localcontactsstorageinterface.h"
#include "support/callrecorder.h"

#include <QHash>
#include <QMap>
#include <QSqlDatabase>
#include <QVariant>

#include <algorithm>
#include <functional>

class FakeLocalContactsStorage : public LocalContactsStorageInterface
{
public:
    FakeLocalContactsStorage()
        : LocalContactsStorageInterface(QSqlDatabase())
    {
    }

    // A stored row, as a test lays it out before the model loads.
    _Contact& putContact(const _Contact& contact)
    {
        // An existing row with this id is replaced. sequence only moves up: after ids 7 and 3 it
        // stays 7, so the next added contact gets 8. The call is not logged, and edits through the
        // returned reference change the stored row.
        rows.insert(contact.id, contact);
        if (contact.id > sequence)
            sequence = contact.id;
        return rows[contact.id];
    }

    bool addNewContact(const CoreApi::Credential& credential, const QString& name, const QString& company,
                       const utility::optional<QByteArray>& photo, qint64& contactId) override
    {
        // A call set to fail is logged too, but returns before sequence or contactId changes.
        if (!record(QStringLiteral("addNewContact(credential)"), {credential.original, name, company}))
            return false;
        _Contact row;
        row.id = ++sequence;
        row.name = name;
        row.company = company;
        row.photo = photo.value_or(QByteArray());
        row.credentials.append(credentialRow(row.id, credential));
        rows.insert(row.id, row);
        contactId = row.id;
        return true;
    }
    bool addNewContact(const QList<CoreApi::Credential>& credentials, qint64& contactId) override
    {
        // The log keeps the text of each credential, empty ones included, while the row below
        // skips the empty ones; a list of only empty texts still makes a contact, with no
        // credentials.
        QVariantList texts;
        for (const CoreApi::Credential& credential : credentials)
            texts << credential.original;
        if (!record(QStringLiteral("addNewContact(list)"), texts))
            return false;
        _Contact row;
        row.id = ++sequence;
        for (const CoreApi::Credential& credential : credentials) {
            if (!credential.original.isEmpty())
                row.credentials.append(credentialRow(row.id, credential));
        }
        rows.insert(row.id, row);
        contactId = row.id;
        return true;
    }
    bool addNewContactWithCredentialHashOnly(const QByteArray& credentialHash, qint64& contactId) override
    {
        if (!record(QStringLiteral("addNewContactWithCredentialHashOnly"), {credentialHash}))
            return false;
        // Only the hash is known here, so the credential has no original text; the row starts
        // hidden and with its lookup pending.
        _Contact row;
        row.id = ++sequence;
        row.hidden = true;
        row.lookupPending = true;
        row.credentials.append(_ContactCredential{row.id, credentialHash, QString(), 3, false});
        rows.insert(row.id, row);
        contactId = row.id;
        return true;
    }
    bool updateContact(qint64 contactId, const CoreApi::Credential& credential, const QString& name,
                       const QString& company, const utility::optional<QByteArray>& photo) override
    {
        return change(QStringLiteral("updateContact"), contactId, {credential.original, name, company},
                      [&](_Contact& row) {
                          row.name = name;
                          row.company = company;
                          // No value keeps the stored photo, while an empty one given explicitly
                          // clears it.
                          if (photo)
                              row.photo = *photo;
                      });
    }
    bool getContactsSync(QList<_ContactsSyncEntry>& entries) override
    {
        if (!record(QStringLiteral("getContactsSync")))
            return false;
        // Replaces the caller's list, unlike the by-status query, which appends to it.
        entries = syncEntries;
        return true;
    }
    bool getContactsSyncByStatus(QList<_ContactsSyncEntry>& entries, int status) override
    {
        if (!record(QStringLiteral("getContactsSyncByStatus"), {status}))
            return false;
        for (const _ContactsSyncEntry& entry : qAsConst(syncEntries)) {
            if (entry.status == status)
                entries.append(entry);
        }
        return true;
    }
    bool addNewContactsSyncSession(const _ContactsSyncSession& session) override
    {
        if (!record(QStringLiteral("addNewContactsSyncSession")))
            return false;
        syncEntries.append(session.entries);
        return true;
    }
    bool addNewContactsSync(const QList<_ContactsSyncEntry>& entries, qint64 sessionId) override
    {
        if (!record(QStringLiteral("addNewContactsSync"), {sessionId}))
            return false;
        syncEntries.append(entries);
        return true;
    }
    bool setContactsSyncStatus(const QString& credential, int status) override
    {
        if (!record(QStringLiteral("setContactsSyncStatus"), {credential, status}))
            return false;
        for (_ContactsSyncEntry& entry : syncEntries) {
            if (entry.credential == credential)
                entry.status = status;
        }
        return true;
    }
    bool deleteContactSyncByPlatformId(const QString& platformId) override
    {
        if (!record(QStringLiteral("deleteContactSyncByPlatformId"), {platformId}))
            return false;
        // remove_if moves the kept entries forward and returns where the leftovers begin; erase
        // then cuts that tail off. Without the erase the list would keep its length.
        syncEntries.erase(std::remove_if(syncEntries.begin(), syncEntries.end(),
                                         [&](const _ContactsSyncEntry& e) { return e.platformId == platformId; }),
                          syncEntries.end());
        return true;
    }
    bool deleteContactsSyncByStatus(int status) override
    {
        return record(QStringLiteral("deleteContactsSyncByStatus"), {status});
    }
    bool deleteContactSyncByLoginHash(const QByteArray& credentialHash) override
    {
        if (!record(QStringLiteral("deleteContactSyncByLoginHash"), {credentialHash}))
            return false;
        syncEntries.erase(std::remove_if(syncEntries.begin(), syncEntries.end(),
                                         [&](const _ContactsSyncEntry& e) { return e.credentialHash == credentialHash; }),
                          syncEntries.end());
        return true;
    }
    bool updateContactCredential(const _ContactCredential& credential) override
    {
        return change(QStringLiteral("updateContactCredential"), credential.contactId,
                      {credential.hash, credential.original, credential.type, credential.registered},
                      [&](_Contact& row) {
                          // The hash identifies the credential: a match is overwritten whole,
                          // registered flag included, otherwise the credential is added. The
                          // return leaves the lambda only, so change still reports success.
                          for (_ContactCredential& stored : row.credentials) {
                              if (stored.hash == credential.hash) {
                                  stored = credential;
                                  return;
                              }
                          }
                          row.credentials.append(credential);
                      });
    }
    bool deleteContact(qint64 contactId) override
    {
        // An id that is not stored still gives true, unlike the calls that go through change. The
        // big photo lives outside the row and has to be removed with it.
        if (!record(QStringLiteral("deleteContact"), {contactId}))
            return false;
        rows.remove(contactId);
        bigPhotos.remove(contactId);
        return true;
    }
    bool deleteFoundContacts() override
    {
        if (!record(QStringLiteral("deleteFoundContacts")))
            return false;
        for (auto it = rows.begin(); it != rows.end();) {
            if (it->found)
                it = rows.erase(it);
            else
                ++it;
        }
        return true;
    }
    bool setContactNameAndCompany(qint64 contactId, const QString& name, const QString& company) override
    {
        return change(QStringLiteral("setContactNameAndCompany"), contactId, {name, company}, [&](_Contact& row) {
            row.name = name;
            row.company = company;
        });
    }
    bool setContactPhoto(qint64 contactId, const QByteArray& photo) override
    {
        return change(QStringLiteral("setContactPhoto"), contactId, {photo}, [&](_Contact& row) { row.photo = photo; });
    }
    bool setContactBigPhoto(qint64 contactId, const QByteArray& bigPhoto) override
    {
        // Goes through change for its check that the contact exists, though the photo is put into
        // bigPhotos and the row is left alone.
        return change(QStringLiteral("setContactBigPhoto"), contactId, {bigPhoto},
                      [&](_Contact&) { bigPhotos.insert(contactId, bigPhoto); });
    }
    bool setContactRegistered(qint64 contactId, bool registered) override
    {
        return change(QStringLiteral("setContactRegistered"), contactId, {registered},
                      [&](_Contact& row) {
                          row.registered = registered;
                          // loadAllContacts works registered out again from the credentials, so a
                          // change to the row's own flag alone would be lost on loading.
                          for (_ContactCredential& credential : row.credentials)
                              credential.registered = registered;
                      });
    }
    bool setCredentialRegistered(const QByteArray& credentialHash, bool registered) override
    {
        if (!record(QStringLiteral("setCredentialRegistered"), {credentialHash, registered}))
            return false;
        // Covers the credential under every contact that holds it. The row's own registered flag
        // is not updated here; loading derives it.
        for (_Contact& row : rows) {
            for (_ContactCredential& credential : row.credentials) {
                if (credential.hash == credentialHash)
                    credential.registered = registered;
            }
        }
        return true;
    }
    // Each setter passes the name of its own method, which is what the log and calls.failing go
    // by, and the one field it writes. The hidden bits are separate bool fields here, so setting
    // one cannot disturb another.
    bool setContactAuthorized(qint64 id, bool value) override { return flag("setContactAuthorized", id, value, &_Contact::authorized); }
    bool setContactBlocked(qint64 id, bool value) override { return flag("setContactBlocked", id, value, &_Contact::blocked); }
    bool setContactFavorite(qint64 id, bool value) override { return flag("setContactFavorite", id, value, &_Contact::favorites); }
    bool setContactInvited(qint64 id, bool value) override { return flag("setContactInvited", id, value, &_Contact::invited); }
    bool setContactHiddenBit1(qint64 id, bool value) override { return flag("setContactHiddenBit1", id, value, &_Contact::hidden); }
    bool setContactHiddenBit2(qint64 id, bool value) override { return flag("setContactHiddenBit2", id, value, &_Contact::lookupPending); }
    bool setContactHiddenBit4(qint64 id, bool value) override { return flag("setContactHiddenBit4", id, value, &_Contact::needsUpdate); }
    bool setContactHiddenBit8(qint64 id, bool value) override { return flag("setContactHiddenBit8", id, value, &_Contact::nameFromCard); }
    bool setContactHiddenBit16(qint64 id, bool value) override { return flag("setContactHiddenBit16", id, value, &_Contact::companyFromCard); }
    bool setContactHiddenBit32(qint64 id, bool value) override { return flag("setContactHiddenBit32", id, value, &_Contact::photoFromCard); }
    bool setContactFound(qint64 id, bool value) override { return flag("setContactFound", id, value, &_Contact::found); }
    bool setContactLastRegisteredQuery(qint64 contactId) override
    {
        return change(QStringLiteral("setContactLastRegisteredQuery"), contactId, {},
                      [&](_Contact& row) { row.lastRegisteredQuery = now; });
    }
    bool loadAllContacts(QList<_Contact>& contacts) override
    {
        if (!record(QStringLiteral("loadAllContacts")))
            return false;
        // Taken by value so the adjustments below do not reach rows. registered becomes true if at
        // least one credential has it: false and true give true, no credentials give false,
        // whatever the row's flag said.
        for (_Contact row : qAsConst(rows)) {
            row.registered = false;
            for (const _ContactCredential& credential : qAsConst(row.credentials))
                row.registered = row.registered || credential.registered;
            row.bigPhoto.clear();
            row.colorId = 0;
            contacts.append(row);
        }
        return true;
    }
    bool getContactPhoto(QByteArray& photo, qint64 contactId) override
    {
        // record comes first in the condition so that a request for an unknown contact is logged
        // before it fails; photo is then left untouched.
        if (!record(QStringLiteral("getContactPhoto"), {contactId}) || !rows.contains(contactId))
            return false;
        photo = rows.value(contactId).photo;
        return true;
    }
    bool getContactBigPhoto(QByteArray& bigPhoto, qint64 contactId) override
    {
        if (!record(QStringLiteral("getContactBigPhoto"), {contactId}) || !rows.contains(contactId))
            return false;
        // A stored contact without a big photo gives true and an empty array; false is kept for an
        // unknown contact or a call set to fail.
        bigPhoto = bigPhotos.value(contactId);
        return true;
    }
    bool addContactCertificate(qint64 contactId, _ContactCertificate& certificate) override
    {
        return change(QStringLiteral("addContactCertificate"), contactId, {},
                      [&](_Contact& row) { row.certificates.append(certificate); });
    }

    void announceOwnCardOutdated() { emit callbackNeedUpdateOwnVcard(); }

    // The key must equal the contact's own id, since lookups go by the key and loaded contacts
    // carry the field.
    QMap<qint64, _Contact> rows;
    QHash<qint64, QByteArray> bigPhotos;
    QList<_ContactsSyncEntry> syncEntries;
    qint64 sequence = 0;
    // Takes the place of the clock in setContactLastRegisteredQuery: it stays fixed until a test
    // moves it, so the stored time can be compared exactly.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
    CallRecorder calls;

protected:
    bool doInitialize() override { return CoreComponent::doInitialize(); }
    bool migrate(int) override { return true; }
    int version() const override { return 4; }
    QStringList createTablesQueries() const override { return {}; }

private:
    static _ContactCredential credentialRow(qint64 contactId, const CoreApi::Credential& credential)
    {
        // Hashing with the real storage's function makes these hashes match those computed by code
        // that calls it. A new credential starts unregistered.
        return _ContactCredential{contactId, LocalContactsStorage::credentialHash(credential.original),
                                  credential.original, credential.type, false};
    }
    bool record(const QString& name, const QVariantList& args = {})
    {
        calls.record(name, args);
        return !calls.fails(name);
    }
    bool change(const QString& name, qint64 contactId, QVariantList args, const std::function<void(_Contact&)>& apply)
    {
        // The id leads the logged arguments: name and company for contact 5 are logged as 5, name,
        // company. args is a by-value parameter because of this.
        args.prepend(contactId);
        if (!record(name, args) || !rows.contains(contactId))
            return false;
        // The check above matters because operator[] would create an empty row for an id that is
        // not there.
        apply(rows[contactId]);
        return true;
    }
    // The member pointer picks which bool of the row to write, so one body serves the setters
    // above.
    bool flag(const char* name, qint64 contactId, bool value, bool _Contact::*field)
    {
        return change(QString::fromLatin1(name), contactId, {value},
                      [&](_Contact& row) { row.*field = value; });
    }
};
