#pragma once

#include "core/network/importcontactssessionrequestnetworkdata.h"

#include <QByteArray>
#include <QByteArrayList>

// The packets of the contact requests: vCards and avatars of users and
// contacts, the server contact list, the block list and the address-book
// import. A direct request whose body does not fit the 16-bit length field
// comes back empty: it cannot be framed.
class FrontContactPackets
{
public:
    static constexpr quint16 ImportContactsCommand = 0x0A22;
    static constexpr quint16 GetBlockedContactsCommand = 0x0B12;
    static constexpr quint16 AddToBlockListCommand = 0x0B13;
    static constexpr quint16 RemoveFromBlockListCommand = 0x0B14;
    static constexpr quint16 GetUserVCardCommand = 0x0B47;
    static constexpr quint16 SetUserVCardCommand = 0x0B48;
    static constexpr quint16 GetUserAvatarCommand = 0x0B49;
    static constexpr quint16 AddToContactListCommand = 0x0C01;
    static constexpr quint16 RemoveFromContactListCommand = 0x0C02;
    static constexpr quint16 GetContactListCommand = 0x0C03;
    static constexpr quint16 SaveContactVCardCommand = 0x0C04;
    static constexpr quint16 GetContactVCardCommand = 0x0C05;
    static constexpr quint16 GetContactAvatarCommand = 0x0C06;

    // Opaque and one login hash.
    static QByteArray withLoginHash(quint16 command, quint64 opaque, const QByteArray& loginHash);
    static QByteArray getContactList(quint64 opaque, quint64 lastUpdateTimestamp);
    static QByteArray importContacts(const ImportContactsSessionRequestNetworkData& data);

    // Payloads of the parted requests, before they are cut into parts. The
    // hashes of the own card's contacts go raw, one after the other.
    static QByteArray setUserVCardPayload(const QByteArray& vCard, const QByteArray& encodedAvatar,
                                          const QByteArrayList& contactsHashes);
    static QByteArray saveContactVCardPayload(const QByteArray& loginHash, const QByteArray& vCard,
                                              const QByteArray& encodedAvatar);
};
