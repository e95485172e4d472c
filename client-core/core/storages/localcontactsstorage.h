/*
 * Keeps contacts, their credentials and certificates, and address-book import rows in a database,
 * behind slots that return a success flag and hand data back through reference parameters. A
 * simple setter names an entry of Statement and passes its values to runStatement, which works on
 * one query object kept in statements_. Writes of several steps, such as updateContact, put more
 * than one of these runs inside a single transaction. The kept queries are shared by all calls on
 * the object, so a run has to be finished before the same statement is used again.
 */
#pragma once

#include "core/storages/localcontactsstorageinterface.h"

#include <QSqlQuery>

#include <array>
#include <memory>

class QThread;

// The contacts storage of the encrypted container: tables Contacts,
// ContactCredentials and ContactCertificates, and the address-book import
// tables ContactsSyncSession and ContactsSync.
class LocalContactsStorage : public LocalContactsStorageInterface
{
    Q_OBJECT

public:
    // QSqlDatabase is a handle to a named connection, so passing it by value shares the connection
    // and opens no second one. Qt allows a connection to be used only in the thread it belongs to,
    // which the caller has to respect when choosing the thread given here.
    LocalContactsStorage(std::shared_ptr<QThread> thread, QSqlDatabase database);
    ~LocalContactsStorage() override;

    // SHA-256 of the UTF-8 of the lower-cased text.
    static QByteArray credentialHash(const QString& original);

    // Entries of address-book imports go to the database in batches of this
    // many rows.
    static constexpr int kContactsSyncBatchRows = 1001;

public slots:
    bool addNewContact(const CoreApi::Credential& credential, const QString& name, const QString& company,
                       const utility::optional<QByteArray>& photo, qint64& contactId) override;
    bool addNewContact(const QList<CoreApi::Credential>& credentials, qint64& contactId) override;
    bool addNewContactWithCredentialHashOnly(const QByteArray& credentialHash, qint64& contactId) override;
    bool updateContact(qint64 contactId, const CoreApi::Credential& credential, const QString& name,
                       const QString& company, const utility::optional<QByteArray>& photo) override;
    bool getContactsSync(QList<_ContactsSyncEntry>& entries) override;
    bool getContactsSyncByStatus(QList<_ContactsSyncEntry>& entries, int status) override;
    bool addNewContactsSyncSession(const _ContactsSyncSession& session) override;
    bool addNewContactsSync(const QList<_ContactsSyncEntry>& entries, qint64 sessionId) override;
    bool setContactsSyncStatus(const QString& credential, int status) override;
    bool deleteContactSyncByPlatformId(const QString& platformId) override;
    bool deleteContactsSyncByStatus(int status) override;
    bool deleteContactSyncByLoginHash(const QByteArray& credentialHash) override;
    // The contact is not chosen by credential.contactId: the update binds hash, original, type and
    // registered, so the hash has to be filled in before the call.
    bool updateContactCredential(const _ContactCredential& credential) override;
    bool deleteContact(qint64 contactId) override;
    bool deleteFoundContacts() override;
    bool setContactNameAndCompany(qint64 contactId, const QString& name, const QString& company) override;
    bool setContactPhoto(qint64 contactId, const QByteArray& photo) override;
    bool setContactBigPhoto(qint64 contactId, const QByteArray& bigPhoto) override;
    bool setContactRegistered(qint64 contactId, bool registered) override;
    bool setCredentialRegistered(const QByteArray& credentialHash, bool registered) override;
    bool setContactAuthorized(qint64 contactId, bool authorized) override;
    bool setContactBlocked(qint64 contactId, bool blocked) override;
    bool setContactFavorite(qint64 contactId, bool favorite) override;
    bool setContactInvited(qint64 contactId, bool invited) override;
    // The number in these six names is the decimal value of the mask, not a bit position:
    // HiddenBit16 works on 0x10 and HiddenBit32 on 0x20. Each flag is set and cleared on its own,
    // so a contact can carry several at once; 0x01 and 0x08 together make 9.
    bool setContactHiddenBit1(qint64 contactId, bool set) override;
    bool setContactHiddenBit8(qint64 contactId, bool set) override;
    bool setContactHiddenBit16(qint64 contactId, bool set) override;
    bool setContactHiddenBit32(qint64 contactId, bool set) override;
    bool setContactHiddenBit2(qint64 contactId, bool set) override;
    bool setContactHiddenBit4(qint64 contactId, bool set) override;
    bool setContactFound(qint64 contactId, bool found) override;
    bool setContactLastRegisteredQuery(qint64 contactId) override;
    bool loadAllContacts(QList<_Contact>& contacts) override;
    bool getContactPhoto(QByteArray& photo, qint64 contactId) override;
    bool getContactBigPhoto(QByteArray& bigPhoto, qint64 contactId) override;
    bool addContactCertificate(qint64 contactId, _ContactCertificate& certificate) override;

protected:
    bool createTables() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

    // Milliseconds since the epoch; tests put their own clock in place.
    virtual qint64 currentMSecsSinceEpoch() const;

private:
    // The statements kept for the life of the storage, prepared on first use.
    enum Statement {
        AddContactStatement,
        AddContactDefaultsStatement,
        AddHashOnlyContactStatement,
        UpdateContactWithPhotoStatement,
        UpdateContactStatement,
        GetContactsSyncStatement,
        GetContactsSyncByStatusStatement,
        AddContactsSyncStatement,
        SetContactsSyncStatusStatement,
        DeleteSyncByPlatformIdStatement,
        DeleteSyncByStatusStatement,
        UpdateCredentialStatement,
        DeleteContactStatement,
        DeleteFoundContactsStatement,
        SetNameAndCompanyStatement,
        SetPhotoStatement,
        SetBigPhotoStatement,
        SetContactRegisteredStatement,
        SetCredentialRegisteredStatement,
        SetAuthorizedStatement,
        SetBlockedStatement,
        SetFavoriteStatement,
        SetInvitedStatement,
        // One pair of statements serves all six hidden flags, because the mask is a bound value
        // and not part of the choice of statement.
        SetHiddenBitStatement,
        ClearHiddenBitStatement,
        SetFoundStatement,
        SetLastRegisteredQueryStatement,
        LoadAllContactsStatement,
        GetPhotoStatement,
        GetBigPhotoStatement,
        AddCertificateStatement,
        // Must stay last: its value is the number of entries above it and gives statements_ its
        // size. A new statement goes before it, otherwise its index would fall outside the array.
        StatementCount
    };

    // Returns a reference to the kept query, not a copy, so values bound or results left open by
    // one user are seen by the next user of the same id.
    QSqlQuery& statement(Statement id);
    // Binds the named values, runs the kept statement and finishes it.
    bool runStatement(Statement id, std::initializer_list<std::pair<const char*, QVariant>> values);
    // Takes a mask with a single bit in it. The mask is 64 bits wide so that its complement, used
    // for clearing, keeps every higher bit of the stored value.
    bool setContactHiddenFlag(qint64 contactId, qint64 bit, bool set);
    // Begins the transaction of an addition and runs the contact's insert;
    // rolled back on failure.
    bool beginContactInsert(QSqlQuery& query, qint64& contactId);
    // The hash is passed beside the original text because a contact can be added by hash alone,
    // when there is no text to compute it from.
    bool insertCredential(qint64 contactId, const QByteArray& hash, const QString& original, int type,
                          bool registered);
    // Writes the entries inside the caller's transaction.
    bool writeContactsSync(const QList<_ContactsSyncEntry>& entries, qint64 sessionId);
    bool readContactsSync(QSqlQuery& query, QList<_ContactsSyncEntry>& entries);
    bool readPhoto(Statement id, QByteArray& photo, qint64 contactId);
    bool addTablesAfterCreationAndMigration();

    // Indexed by Statement. A slot starts as a null pointer and is filled when its statement is
    // first asked for, so go through statement() and don't dereference a slot directly.
    std::array<std::unique_ptr<QSqlQuery>, StatementCount> statements_;
};
