/*
 * Changes contacts and credentials that are already stored. Nearly every method is a single
 * runStatement call that pairs a Statement with the values for its placeholders, and returns that
 * call's result. updateContact is the exception: it opens a transaction, updates the contact, then
 * passes a filled credential row to updateContactCredential before committing. The hidden-flag
 * setters meet in setContactHiddenFlag, which picks the statement for setting or clearing.
 */
#include "localcontactsstorage.h"

#include <QLoggingCategory>

namespace {
// Logging filter rules match the quoted string, not the C++ name, so changing the string would
// detach rules already written for it.
Q_LOGGING_CATEGORY(lcContactsStorageFields, "c.cntcs.st")
}

bool LocalContactsStorage::updateContact(qint64 contactId, const CoreApi::Credential& credential, const QString& name,
                                         const QString& company, const utility::optional<QByteArray>& photo)
{
    // Checked before the transaction begins, so this early return leaves nothing to roll back.
    if (credential.original.isEmpty()) {
        qCDebug(lcContactsStorageFields) << Q_FUNC_INFO << "ERROR: empty credential!";
        return false;
    }
    transaction();
    // A photo that is present is written even if its byte array is empty; a missing one selects
    // the statement without :photo, which binds nothing for that column. Both variants bind :found
    // to 0, so an update also resets that mark.
    const bool updated =
        photo ? runStatement(UpdateContactWithPhotoStatement,
                             {{":name", name}, {":company", company}, {":found", 0}, {":photo", *photo}, {":id", contactId}})
              : runStatement(UpdateContactStatement,
                             {{":name", name}, {":company", company}, {":found", 0}, {":id", contactId}});
    if (!updated) {
        // Without this the transaction would stay open on the connection and take in later,
        // unrelated writes.
        rollback();
        return false;
    }
    _ContactCredential row;
    row.contactId = contactId;
    // The hash comes from the lower-cased text while the original keeps its capitals. "Ann@x" and
    // "ann@x" therefore give the same hash, and a change of capitals still leads to the same
    // credential.
    row.hash = credentialHash(credential.original);
    row.original = credential.original;
    row.type = credential.type;
    row.registered = true;
    updateContactCredential(row);
    return commitOrRollback();
}

bool LocalContactsStorage::updateContactCredential(const _ContactCredential& credential)
{
    // Opens no transaction of its own, which lets updateContact call it inside the one it has
    // begun.
    return runStatement(UpdateCredentialStatement, {{":original", credential.original},
                                                    {":type", credential.type},
                                                    {":registered", credential.registered},
                                                    {":hash", credential.hash}});
}

bool LocalContactsStorage::setContactNameAndCompany(qint64 contactId, const QString& name, const QString& company)
{
    return runStatement(SetNameAndCompanyStatement, {{":name", name}, {":company", company}, {":id", contactId}});
}

bool LocalContactsStorage::setContactPhoto(qint64 contactId, const QByteArray& photo)
{
    return runStatement(SetPhotoStatement, {{":photo", photo}, {":id", contactId}});
}

bool LocalContactsStorage::setContactBigPhoto(qint64 contactId, const QByteArray& bigPhoto)
{
    // Placeholder names have to match the statement's SQL exactly; here it is :photo_big, unlike
    // the parameter's name.
    return runStatement(SetBigPhotoStatement, {{":photo_big", bigPhoto}, {":id", contactId}});
}

bool LocalContactsStorage::setContactRegistered(qint64 contactId, bool registered)
{
    // The id is bound as :contactId here, where the other contact setters use :id.
    return runStatement(SetContactRegisteredStatement, {{":registered", registered}, {":contactId", contactId}});
}

bool LocalContactsStorage::setCredentialRegistered(const QByteArray& hash, bool registered)
{
    // Expects a hash made the way credentialHash makes it, from lower-cased text; a hash of the
    // text as typed would miss the row if it held capitals.
    return runStatement(SetCredentialRegisteredStatement, {{":registered", registered}, {":hash", hash}});
}

bool LocalContactsStorage::setContactAuthorized(qint64 contactId, bool authorized)
{
    return runStatement(SetAuthorizedStatement, {{":authorized", authorized}, {":id", contactId}});
}

bool LocalContactsStorage::setContactBlocked(qint64 contactId, bool blocked)
{
    return runStatement(SetBlockedStatement, {{":blocked", blocked}, {":id", contactId}});
}

bool LocalContactsStorage::setContactFavorite(qint64 contactId, bool favorite)
{
    return runStatement(SetFavoriteStatement, {{":favorites", favorite}, {":id", contactId}});
}

bool LocalContactsStorage::setContactInvited(qint64 contactId, bool invited)
{
    return runStatement(SetInvitedStatement, {{":invited", invited}, {":id", contactId}});
}

bool LocalContactsStorage::setContactHiddenBit1(qint64 contactId, bool set)
{
    return setContactHiddenFlag(contactId, 0x01, set);
}

bool LocalContactsStorage::setContactHiddenBit8(qint64 contactId, bool set)
{
    return setContactHiddenFlag(contactId, 0x08, set);
}

bool LocalContactsStorage::setContactHiddenBit16(qint64 contactId, bool set)
{
    return setContactHiddenFlag(contactId, 0x10, set);
}

bool LocalContactsStorage::setContactHiddenBit32(qint64 contactId, bool set)
{
    return setContactHiddenFlag(contactId, 0x20, set);
}

bool LocalContactsStorage::setContactHiddenBit2(qint64 contactId, bool set)
{
    return setContactHiddenFlag(contactId, 0x02, set);
}

bool LocalContactsStorage::setContactHiddenBit4(qint64 contactId, bool set)
{
    return setContactHiddenFlag(contactId, 0x04, set);
}

// The bit travels as a bound value, so other flags of the contact need not be read first or known
// to the caller.
bool LocalContactsStorage::setContactHiddenFlag(qint64 contactId, qint64 bit, bool set)
{
    if (set)
        return runStatement(SetHiddenBitStatement, {{":hiddenInContactList", bit}, {":id", contactId}});
    // Clearing passes the complement, a mask with every bit but this one. For 0x04 that is -5, and
    // a stored 13 (8 + 4 + 1) masked with it gives 9, leaving the other two flags as they were.
    return runStatement(ClearHiddenBitStatement, {{":hiddenInContactList", ~bit}, {":id", contactId}});
}

bool LocalContactsStorage::setContactFound(qint64 contactId, bool found)
{
    return runStatement(SetFoundStatement, {{":found", found}, {":id", contactId}});
}

bool LocalContactsStorage::setContactLastRegisteredQuery(qint64 contactId)
{
    // The time is taken at the moment of the call, in milliseconds, through the virtual clock;
    // reading the system clock directly would bypass a test's override.
    return runStatement(SetLastRegisteredQueryStatement,
                        {{":lastRegisteredQuery", currentMSecsSinceEpoch()}, {":id", contactId}});
}
