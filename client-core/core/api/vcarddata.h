#pragma once

#include "core/api/contactsserverapiinterface.h"

// The byte form of a vCard as it travels in the vCard requests and results:
// version 1, name, company, photo, then the credentials (type byte and login
// each). Cards without the version byte are the older form of four name
// parts. The login hashes are not carried; the reader computes them.
class VCardData
{
public:
    static constexpr int MaxCredentials = 127;

    // Empty when the card has more credentials than the count byte holds.
    static QByteArray make(const ContactsServerApiInterface::VCard& vCard);
    // Short or damaged data gives a card that is partly or wholly empty.
    static ContactsServerApiInterface::VCard parse(const QByteArray& data);
    // The answer to a user-vCard request, made sure to name the login that was
    // asked for: by its text when one was given, by its hash otherwise.
    static ContactsServerApiInterface::VCard parseUserVCard(const QByteArray& data, const QByteArray& requestedHash,
                                                            const QString& requestedLogin);
};
