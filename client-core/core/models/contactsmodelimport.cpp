/*
 * Sends new address-book entries to the server and turns the cards that come back into contacts.
 * The platform's text is parsed, compared with the entries already stored, and the rest is saved
 * and queued as a session under its own id. The server's result and the card data are taken in
 * separately and meet in importSessions_; the session is complete when the received count equals
 * the announced one. A failed session has its stored entries deleted again, so that a later import
 * sends them anew.
 */
#include "core/models/contactsmodel.h"

#include "core/components/platforminterface.h"
#include "core/storages/errorsreportsapiinterface.h"

#include <QDateTime>

namespace {

// An entry is matched through its trimmed credential, or through its trimmed
// original phone when it has no credential.
struct ContactsModelImportKeys
{
    // Index lists in list order, so the first match is the one taken.
    QHash<QString, QList<int>> byCredential;
    QHash<QString, QList<int>> byPhone;

    // An entry goes into one table only. One with credential "+100" and phone "100" is filed under
    // "+100", and a later entry that has just the phone "100" does not match it. An empty phone is
    // a key like any other. Trimming is done here because stored entries are passed in as they
    // are.
    void add(const _ContactsSyncEntry& entry, int index)
    {
        const QString credential = entry.credential.trimmed();
        if (!credential.isEmpty())
            byCredential[credential].append(index);
        else
            byPhone[entry.originalPhone.trimmed()].append(index);
    }

    bool matches(const _ContactsSyncEntry& entry) const
    {
        // The lookup uses the values untrimmed, so the caller must have trimmed them, as the
        // parser does.
        return (!entry.credential.isEmpty() && byCredential.contains(entry.credential))
               || byPhone.contains(entry.originalPhone);
    }

    // The first listed entry the new one matches, -1 when none; a taken
    // entry cannot match again.
    int take(const _ContactsSyncEntry& entry)
    {
        // An empty credential is not looked up, since add() files such entries by phone.
        auto credentialIt = entry.credential.isEmpty() ? byCredential.end() : byCredential.find(entry.credential);
        auto phoneIt = byPhone.find(entry.originalPhone);
        const int byCredentialIndex = credentialIt == byCredential.end() ? -1 : credentialIt->first();
        const int byPhoneIndex = phoneIt == byPhone.end() ? -1 : phoneIt->first();
        if (byCredentialIndex < 0 && byPhoneIndex < 0)
            return -1;
        // When both tables have a match, the lower list index wins: credential index 4 against
        // phone index 2 takes the phone entry. A missing match is -1 and must not count as the
        // lower one.
        const bool fromCredential = byPhoneIndex < 0 || (byCredentialIndex >= 0 && byCredentialIndex < byPhoneIndex);
        auto& table = fromCredential ? byCredential : byPhone;
        auto it = fromCredential ? credentialIt : phoneIt;
        const int index = it->takeFirst();
        // No empty list may remain in a table, because the next lookup would call first() on it.
        if (it->isEmpty())
            table.erase(it);
        return index;
    }
};

// Platform id, credential, original phone and name, in this order.
constexpr int kContactsModelImportFieldsPerEntry = 4;

}  // namespace

// --- sending -------------------------------------------------------------------

bool ContactsModel::parseAddressbookContacts(const QString& contactsData, QList<_ContactsSyncEntry>& entries,
                                             qint64& normalizedPhonesCount, qint64& duplicatesCount) const
{
    // Empty parts are kept so that the columns stay aligned: "1,a,b,c,2,,d,e" gives two entries,
    // the second without a credential. A comma inside a field would shift the columns. An empty
    // text splits into one empty field and is refused, as 1 is not a multiple of 4.
    const QStringList fields = contactsData.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (fields.isEmpty() || fields.size() % kContactsModelImportFieldsPerEntry != 0)
        return false;
    duplicatesCount = 0;
    ContactsModelImportKeys listed;
    entries.reserve(entries.size() + fields.size() / kContactsModelImportFieldsPerEntry);
    for (int i = 0; i < fields.size(); i += kContactsModelImportFieldsPerEntry) {
        _ContactsSyncEntry entry;
        entry.platformId = fields.at(i);
        // The list may already contain earlier entries at this point, so the caller has to discard
        // it when the result is false.
        if (entry.platformId.isEmpty())
            return false;
        entry.credential = fields.at(i + 1).trimmed();
        // Counted before the duplicate check, so repeated entries are included. The counter is not
        // reset in this method; the caller must start it at 0.
        if (!entry.credential.isEmpty())
            ++normalizedPhonesCount;
        entry.credentialHash = makeLoginHash(entry.credential);
        entry.originalPhone = fields.at(i + 2).trimmed();
        entry.name = fields.at(i + 3).trimmed();
        entry.status = 0;
        if (listed.matches(entry)) {
            ++duplicatesCount;
            continue;
        }
        // The size before the append is the index the entry is about to get.
        listed.add(entry, entries.size());
        entries.append(entry);
    }
    return true;
}

bool ContactsModel::sendImportContactsFromAddressbook(qint64 contactsCount, const QString& contactsData,
                                                      int& sentCount)
{
    // Every way out of this method without a request also sends the result callback, so whoever
    // started the import is not left waiting.
    if (!accountModel_ || !accountModel_->hasAccount()) {
        emit callbackImportContactsFromAddressbookResult(false, 0);
        return false;
    }
    qCDebug(lcContactsModel).noquote() << objectName() << "ContactsModel::sendImportContactsFromAddressbook:"
                                       << contactsCount;
    sentCount = 0;
    // Two imports within one millisecond still get sessions of their own.
    const qint64 sessionId = qMax(QDateTime::currentMSecsSinceEpoch(), lastImportSessionId_ + 1);
    // If the clock still shows 1000 and the last session was 1000, this one becomes 1001.
    lastImportSessionId_ = sessionId;
    QList<_ContactsSyncEntry> stored;
    localContactsStorage_->getContactsSync(stored);

    QList<_ContactsSyncEntry> parsed;
    qint64 normalizedPhonesCount = 0;
    qint64 duplicatesCount = 0;
    // The platform's own count is a cross-check on the text: 5 announced with 1 duplicate must
    // leave 4 parsed entries, otherwise the whole import is refused.
    if (!parseAddressbookContacts(contactsData, parsed, normalizedPhonesCount, duplicatesCount)
        || contactsCount - duplicatesCount != parsed.size()) {
        qCDebug(lcContactsModel).noquote() << objectName() << "sendImportContactsFromAddressbook"
                                           << "malformed data";
        emit callbackImportContactsFromAddressbookResult(false, 0);
        if (errorsReports_) {
            const QString text =
                QStringLiteral("Contacts string from plapform parse error, data size: %1, splitted count: %2, "
                               "contacts count from platform: %3")
                    .arg(contactsData.size())
                    .arg(contactsData.count(QLatin1Char(',')) + 1)
                    .arg(contactsCount);
            errorsReports_->reportContactsImportError(QString::number(sessionId), text);
        }
        return false;
    }
    qCDebug(lcContactsModel).noquote() << objectName() << "ContactsModel::sendImportContactsFromAddressbook"
                                       << "parsed";

    ContactsModelImportKeys storedKeys;
    for (int k = 0; k < stored.size(); ++k)
        storedKeys.add(stored.at(k), k);
    const QByteArray myHash = getMyHash();
    ImportContactsSessionRequest request;
    request.sessionId = sessionId;
    _ContactsSyncSession session;
    session.id = sessionId;
    session.normalizedPhonesCount = normalizedPhonesCount;
    for (const _ContactsSyncEntry& entry : qAsConst(parsed)) {
        // Each stored entry is used up by the first parsed one it matches, so it can hold back a
        // single entry. The own number is left out as well.
        if (storedKeys.take(entry) >= 0 || entry.credentialHash == myHash)
            continue;
        // The four lists run in parallel: the same index in each belongs to the same entry, so all
        // of them must be appended to together, even with an empty value.
        request.hashList.append(entry.credentialHash);
        request.phoneList.append(entry.credential.toUtf8());
        request.textList1.append(entry.originalPhone.toUtf8());
        request.textList2.append(entry.name.toUtf8());
        ++request.contactsCount;
        if (!entry.credential.isEmpty())
            ++request.normalizedPhonesCount;
        session.entries.append(entry);
    }
    sentCount = int(request.contactsCount);
    // Everything was sent before, which is a success with nothing to wait for.
    if (session.entries.isEmpty()) {
        emit callbackImportContactsFromAddressbookResult(true, 0);
        return true;
    }

    // Saved before the request goes out, so the next import skips these entries. The copy in
    // importSessionEntries_ tells dropImportSession what to delete if this one fails.
    localContactsStorage_->addNewContactsSyncSession(session);
    importSessionEntries_.insert(sessionId, session.entries);
    if (errorsReports_)
        errorsReports_->reportContactsImportRequest(QString::number(sessionId), int(visibleContactsCount()),
                                                    sentCount, int(request.normalizedPhonesCount));
    // The call runs later on the thread of the API object, when this method has returned. The
    // lambda therefore holds copies of the request and of the shared pointer, which also keeps the
    // object alive until then.
    const std::shared_ptr<ContactsServerApiInterface> api = contactsServerApi_;
    QMetaObject::invokeMethod(
        api.get(), [api, request]() { api->importContactsFromAddressbook(request); }, Qt::QueuedConnection);
    return true;
}

// --- results -------------------------------------------------------------------

void ContactsModel::ImportContactsFromAddressbookResult(qlonglong sessionId,
                                                        ContactsServerApiInterface::GetFromServerResult result,
                                                        qlonglong importedContactsCount,
                                                        qlonglong potentialContactsCount, qlonglong errorcode)
{
    if (result == ContactsServerApiInterface::NetworkError) {
        qCDebug(lcContactsModel).noquote() << objectName() << "ImportContactsFromAddressbookResult"
                                           << "Network error, will try again later...";
        // Deletes the saved entries before the callback, so an import started in response already
        // treats them as new.
        dropImportSession(sessionId);
        emit callbackImportContactsFromAddressbookResult(false, 0);
        return;
    }
    if (result != ContactsServerApiInterface::Success) {
        qCDebug(lcContactsModel).noquote() << objectName() << "ImportContactsFromAddressbookResult"
                                           << "Session id: " << sessionId << "Error: " << int(result);
        if (errorsReports_)
            errorsReports_->reportContactsImportError(QString::number(sessionId), QString::number(errorcode));
        dropImportSession(sessionId);
        emit callbackImportContactsFromAddressbookResult(false, 0);
        return;
    }
    qCDebug(lcContactsModel).noquote() << objectName() << "ImportContactsFromAddressbookResult"
                                       << "Success"
                                       << "session id: " << sessionId << "Count: " << importedContactsCount;
    // The card data may have come first, in which case the session exists and its received count
    // is kept.
    std::shared_ptr<ImportContactsFromAddressbookResultData>& session = importSessions_[sessionId];
    if (!session) {
        session = std::make_shared<ImportContactsFromAddressbookResultData>();
        session->sessionId = sessionId;
    }
    session->importedCount = importedContactsCount;
    session->potentialCount = potentialContactsCount;
    // With 5 announced and 3 received the session stays open, and the data handler completes it
    // once the other 2 arrive.
    if (session->importedCount == session->receivedCount)
        completeImportSession(*session);
}

void ContactsModel::onImportContactsFromAddressbookData(qlonglong sessionId, QByteArrayList data,
                                                        std::function<void()> onSuccess)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "onImportContactsFromAddressbookData"
                                       << "Session id: " << sessionId << "cnt:" << data.size();
    QList<_ContactsSyncEntry> stored;
    localContactsStorage_->getContactsSync(stored);
    for (const QByteArray& cardData : qAsConst(data)) {
        const ContactsServerApiInterface::VCard card = contactsServerApi_->parseVCard(cardData);
        if (card.credentials.isEmpty()) {
            qCWarning(lcContactsModel).noquote() << objectName() << "onImportContactsFromAddressbookData"
                                                 << "card without credentials, size:" << cardData.size();
            continue;
        }
        CoreApi::Credential credential;
        credential.type = 1;
        credential.original = card.credentials.first().original;
        qint64 contactId = 0;
        const int added = addNewRegisteredContact(credential, contactId);
        bool isNew = added == 0;
        // The contact existed already. If it was hidden, it is revealed here, also on the server,
        // and counts as new for the listeners.
        if (added == 1) {
            bool hidden = false;
            if (inContactsList(contactId, hidden) == 0 && hidden && updateContactHidden(contactId, false, false) == 0)
                isNew = true;
        } else if (added != 0) {
            qCWarning(lcContactsModel).noquote() << objectName() << "onImportContactsFromAddressbookData"
                                                 << "contact not added";
            continue;
        }
        // Passes the card on as if it had been requested for this contact. This comes before
        // callbackContactAdded, so listeners find the card's data already processed.
        onGetContactVCardResult(card.credentials.first().hash, ContactsServerApiInterface::Success, card);
        localContactsStorage_->setContactsSyncStatus(credential.original, 2);
        if (isNew)
            emit callbackContactAdded(contactId);
        if (!platform_)
            continue;
        // Images from the address book go over those of the card. If several stored entries have
        // this credential, each is applied in turn and the last image that is not empty remains.
        for (const _ContactsSyncEntry& entry : qAsConst(stored)) {
            if (entry.credential != credential.original)
                continue;
            // An empty address-book photo would wipe the card's.
            const QByteArray bigPhoto = platform_->addressBookPhoto(entry);
            const QByteArray photo = platform_->addressBookAvatar(entry);
            if (!bigPhoto.isEmpty())
                updateContactAvatarV2(contactId, bigPhoto, true, true);
            if (!photo.isEmpty())
                updateContactPhoto(contactId, photo, true, true);
        }
    }
    if (onSuccess)
        onSuccess();

    // Looked up after onSuccess on purpose: the callback may change importSessions_, and a
    // reference into a QHash does not survive that.
    std::shared_ptr<ImportContactsFromAddressbookResultData>& session = importSessions_[sessionId];
    if (!session) {
        // Cannot complete before the result announces the imported count.
        session = std::make_shared<ImportContactsFromAddressbookResultData>();
        session->sessionId = sessionId;
        session->receivedCount = data.size();
        return;
    }
    // Counts the delivered cards, including those skipped above; otherwise the total could not
    // reach the announced count.
    session->receivedCount += data.size();
    if (session->receivedCount == session->importedCount)
        completeImportSession(*session);
}

void ContactsModel::completeImportSession(const ImportContactsFromAddressbookResultData& session)
{
    // The argument belongs to the map entry removed below, so a copy is needed for the report and
    // the final callback.
    const ImportContactsFromAddressbookResultData done = session;
    if (errorsReports_)
        errorsReports_->reportContactsImportResult(QString::number(done.sessionId), int(visibleContactsCount()),
                                                   int(done.receivedCount), int(done.potentialCount));
    importSessions_.remove(done.sessionId);
    importSessionEntries_.remove(done.sessionId);
    emit callbackImportContactsFromAddressbookResult(true, done.receivedCount);
}

void ContactsModel::dropImportSession(qint64 sessionId)
{
    importSessions_.remove(sessionId);
    // For an unknown session id take() gives an empty list and nothing is deleted.
    const QList<_ContactsSyncEntry> entries = importSessionEntries_.take(sessionId);
    for (const _ContactsSyncEntry& entry : entries) {
        // Entries without a credential share one hash; their platform id
        // tells them apart.
        if (entry.credential.isEmpty())
            localContactsStorage_->deleteContactSyncByPlatformId(entry.platformId);
        else
            localContactsStorage_->deleteContactSyncByLoginHash(entry.credentialHash);
    }
}
