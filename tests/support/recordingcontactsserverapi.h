/*
 * Each request override packs its parameters into QVariants and hands them, with a fixed label, to
 * calls.record(); nothing is sent and no state changes. A test runs the component that holds this
 * interface, then checks the labels and arguments in the recorder. Cards and lists become nested
 * QVariantLists, so expected values can be written without the API's own types. Card parsing and
 * building are the exception: they go to VCardData and leave no record.
 */
#pragma once

// The contacts server API as a recorder of the requests made of it; tests
// emit its answer signals themselves. Cards are recorded as
// (name, company, photo, credential hashes). Header-only: only tests that
// link the network library use it.

#include "core/api/contactsserverapiinterface.h"
#include "core/api/vcarddata.h"
#include "support/callrecorder.h"

#include <QVariant>

class RecordingContactsServerApi : public ContactsServerApiInterface
{
public:
    RecordingContactsServerApi()
        : ContactsServerApiInterface(false)
    {
    }

    // Reduces a card to four entries, however many credentials it has. A card named "Ann" of
    // company "X" with credentials h1 and h2 gives {"Ann", "X", photo, [h1, h2]}; with no
    // credentials the last entry is an empty list. Of a credential only its hash is kept, so a
    // difference elsewhere in it does not show in the record.
    static QVariantList cardFields(const VCard& card)
    {
        QVariantList hashes;
        for (const VCardCredential& credential : card.credentials)
            hashes << credential.hash;
        return {card.name, card.company, card.photo, QVariant(hashes)};
    }

    // The two overloads share a name, so the label carries the parameter kind; a test can then
    // tell a request by login from one by hash.
    void requestUserVCard(const QString& login) override
    {
        calls.record(QStringLiteral("requestUserVCard(login)"), {login});
    }
    void requestUserVCard(const QByteArray& loginHash) override
    {
        calls.record(QStringLiteral("requestUserVCard(hash)"), {loginHash});
    }
    void requestUserAvatar(const QString& login) override
    {
        calls.record(QStringLiteral("requestUserAvatar(login)"), {login});
    }
    void requestUserAvatar(const QByteArray& loginHash) override
    {
        calls.record(QStringLiteral("requestUserAvatar(hash)"), {loginHash});
    }
    void publishMyVCard(const VCard& vCard, const QByteArray& encodedAvatar,
                        const QList<QByteArray>& contactsHashes) override
    {
        QVariantList hashes;
        for (const QByteArray& hash : contactsHashes)
            hashes << hash;
        // The card and the hashes are each wrapped in a QVariant, which keeps the record at three
        // arguments: card fields, avatar, list of hashes.
        calls.record(QStringLiteral("publishMyVCard"), {QVariant(cardFields(vCard)), encodedAvatar, QVariant(hashes)});
    }
    void setActivityStatus(const QByteArray& receiverHash, CoreApi::ChatActivity activity) override
    {
        // The enum is stored as its int value, so an expected argument must be cast to int as
        // well.
        calls.record(QStringLiteral("setActivityStatus"), {receiverHash, int(activity)});
    }
    void requestBlockedContactsList(quint64 opaqueData) override
    {
        calls.record(QStringLiteral("requestBlockedContactsList"), {opaqueData});
    }
    void addContactToBlockList(quint64 opaqueData, const QByteArray& loginHash) override
    {
        calls.record(QStringLiteral("addContactToBlockList"), {opaqueData, loginHash});
    }
    void removeContactFromBlockList(quint64 opaqueData, const QByteArray& loginHash) override
    {
        calls.record(QStringLiteral("removeContactFromBlockList"), {opaqueData, loginHash});
    }
    // Recorded as (session id, counts with a credential and of all, then the
    // four lists).
    void importContactsFromAddressbook(const ImportContactsSessionRequest& request) override
    {
        // Turns a list of byte arrays into one QVariant holding a QVariantList. Each of the four
        // lists stays a single argument, and an empty one still takes its place, so the positions
        // of the others do not shift.
        const auto list = [](const QList<QByteArray>& items) {
            QVariantList out;
            for (const QByteArray& item : items)
                out << item;
            return QVariant(out);
        };
        calls.record(QStringLiteral("importContactsFromAddressbook"),
                     {request.sessionId, request.normalizedPhonesCount, request.contactsCount, list(request.hashList),
                      list(request.phoneList), list(request.textList1), list(request.textList2)});
    }
    // Real conversions, so that code under test gets usable cards and data back; neither call
    // appears in the record.
    VCard parseVCard(const QByteArray& data) override { return VCardData::parse(data); }
    QByteArray makeVCardData(const VCard& vCard) override { return VCardData::make(vCard); }
    void requestAddToContactList(const QByteArray& contactLoginHash) override
    {
        calls.record(QStringLiteral("requestAddToContactList"), {contactLoginHash});
    }
    void requestRemoveFromContactList(const QByteArray& contactLoginHash) override
    {
        calls.record(QStringLiteral("requestRemoveFromContactList"), {contactLoginHash});
    }
    void requestGetContactList(quint64 lastUpdateTimestamp) override
    {
        calls.record(QStringLiteral("requestGetContactList"), {lastUpdateTimestamp});
    }
    void requestSaveContactVCard(const QByteArray& loginHash, const VCard& vCard,
                                 const QByteArray& encodedAvatar) override
    {
        calls.record(QStringLiteral("requestSaveContactVCard"),
                     {loginHash, QVariant(cardFields(vCard)), encodedAvatar});
    }
    void requestGetContactVCard(const QByteArray& loginHash) override
    {
        calls.record(QStringLiteral("requestGetContactVCard"), {loginHash});
    }
    void requestGetContactAvatar(const QByteArray& loginHash) override
    {
        calls.record(QStringLiteral("requestGetContactAvatar"), {loginHash});
    }

    // Public, so that tests read the record directly.
    CallRecorder calls;
};
