/*
 * Declares what a contact store has to offer as pure virtual slots and leaves the SQL to the
 * implementing class; the connection and a storage name go straight on to the base class. The
 * slots answer with a bool, while rows read and ids of new contacts come back through reference
 * arguments. Such results need a direct or blocking call, because a queued Qt call returns before
 * the slot has run.
 */
#pragma once

#include "core/datamodels/credential.h"
#include "core/storages/_contact.h"
#include "core/storages/_contactcertificate.h"
#include "core/storages/_contactcredential.h"
#include "core/storages/_contactssyncentry.h"
#include "core/storages/_contactssyncsession.h"
#include "core/storages/abstractlocalstorage.h"
#include "core/utils/optional.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The contacts of the account with their credentials and certificates, and
// the bookkeeping of address-book imports. Out arguments of a failed read are
// left unchanged.
class LocalContactsStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    explicit LocalContactsStorageInterface(QSqlDatabase database)
        : AbstractLocalStorage(std::move(database), QStringLiteral("LocalContactsStorage"))
    {
    }

signals:
    // The own contact card has to be published again.
    void callbackNeedUpdateOwnVcard();

public slots:
    // The optional lets a caller tell "no photo given" apart from an empty photo, a difference the
    // plain QByteArray of setContactPhoto cannot express. contactId is an output here but an input
    // in updateContact.
    virtual bool addNewContact(const CoreApi::Credential& credential, const QString& name, const QString& company,
                               const utility::optional<QByteArray>& photo, qint64& contactId) = 0;
    virtual bool addNewContact(const QList<CoreApi::Credential>& credentials, qint64& contactId) = 0;
    virtual bool addNewContactWithCredentialHashOnly(const QByteArray& credentialHash, qint64& contactId) = 0;
    virtual bool updateContact(qint64 contactId, const CoreApi::Credential& credential, const QString& name,
                               const QString& company, const utility::optional<QByteArray>& photo) = 0;
    virtual bool getContactsSync(QList<_ContactsSyncEntry>& entries) = 0;
    virtual bool getContactsSyncByStatus(QList<_ContactsSyncEntry>& entries, int status) = 0;
    // The session comes in const and no id goes out, so the caller must already know the id it
    // later passes to addNewContactsSync.
    virtual bool addNewContactsSyncSession(const _ContactsSyncSession& session) = 0;
    virtual bool addNewContactsSync(const QList<_ContactsSyncEntry>& entries, qint64 sessionId) = 0;
    // Addresses entries by the credential as QString, while deleteContactSyncByLoginHash takes a
    // hash as QByteArray. Qt converts a QByteArray to QString silently unless that cast is
    // disabled, so a hash passed here by mistake can compile.
    virtual bool setContactsSyncStatus(const QString& credential, int status) = 0;
    virtual bool deleteContactSyncByPlatformId(const QString& platformId) = 0;
    virtual bool deleteContactsSyncByStatus(int status) = 0;
    virtual bool deleteContactSyncByLoginHash(const QByteArray& credentialHash) = 0;
    virtual bool updateContactCredential(const _ContactCredential& credential) = 0;
    virtual bool deleteContact(qint64 contactId) = 0;
    virtual bool deleteFoundContacts() = 0;
    virtual bool setContactNameAndCompany(qint64 contactId, const QString& name, const QString& company) = 0;
    virtual bool setContactPhoto(qint64 contactId, const QByteArray& photo) = 0;
    virtual bool setContactBigPhoto(qint64 contactId, const QByteArray& bigPhoto) = 0;
    virtual bool setContactRegistered(qint64 contactId, bool registered) = 0;
    // Keyed by credential hash, not by contact id as setContactRegistered is: a contact can be
    // added with a list of credentials, so one id would not say which of them is meant.
    virtual bool setCredentialRegistered(const QByteArray& credentialHash, bool registered) = 0;
    virtual bool setContactAuthorized(qint64 contactId, bool authorized) = 0;
    virtual bool setContactBlocked(qint64 contactId, bool blocked) = 0;
    virtual bool setContactFavorite(qint64 contactId, bool favorite) = 0;
    virtual bool setContactInvited(qint64 contactId, bool invited) = 0;
    // The six bit setters share one signature, so a mixed-up call compiles unnoticed. They are
    // declared in the order 1, 8, 16, 32, 2, 4, not ascending.
    virtual bool setContactHiddenBit1(qint64 contactId, bool set) = 0;
    virtual bool setContactHiddenBit8(qint64 contactId, bool set) = 0;
    virtual bool setContactHiddenBit16(qint64 contactId, bool set) = 0;
    virtual bool setContactHiddenBit32(qint64 contactId, bool set) = 0;
    virtual bool setContactHiddenBit2(qint64 contactId, bool set) = 0;
    virtual bool setContactHiddenBit4(qint64 contactId, bool set) = 0;
    virtual bool setContactFound(qint64 contactId, bool found) = 0;
    virtual bool setContactLastRegisteredQuery(qint64 contactId) = 0;
    virtual bool loadAllContacts(QList<_Contact>& contacts) = 0;
    // The output comes first and the id second, the reverse of setContactPhoto.
    virtual bool getContactPhoto(QByteArray& photo, qint64 contactId) = 0;
    virtual bool getContactBigPhoto(QByteArray& bigPhoto, qint64 contactId) = 0;
    virtual bool addContactCertificate(qint64 contactId, _ContactCertificate& certificate) = 0;
};
