/*
 * Converts vCards to and from their byte form. Both parsers read the head through readVCardHead,
 * which accepts either form, then a count byte and that many credentials through
 * readVCardCredential. They share one reader, whose position carries over from step to step, so
 * the reads must keep the order in which make writes. parseUserVCard also checks that the card
 * names the login that was asked for and adds it if it does not.
 */
#include "core/api/vcarddata.h"

#include "core/api/contactsserverapi.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontpacketwriter.h"

#include <QDataStream>

namespace {

// Fields 1 to 4 of the card, of either form.
ContactsServerApiInterface::VCard readVCardHead(const QByteArray& data, FrontBodyReader& reader)
{
    // Both branches leave the reader just before the credential count, which the callers read
    // next.
    ContactsServerApiInterface::VCard card;
    if (reader.readInt8() != 0) {
        card.name = reader.readString();
        card.company = reader.readString();
        card.photo = reader.readByteArray();
        return card;
    }
    // The older form has no version byte: the zero read was the high byte of
    // the first name part's length.
    reader = FrontBodyReader(data);
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << reader.readString();
    // Only the outer spaces go: "Ann", "", "Lee", "" gives "Ann  Lee" with two spaces inside. The
    // company stays empty in this form.
    card.name = parts.join(QLatin1Char(' ')).trimmed();
    card.photo = reader.readByteArray();
    return card;
}

ContactsServerApiInterface::VCardCredential readVCardCredential(FrontBodyReader& reader)
{
    ContactsServerApiInterface::VCardCredential credential;
    credential.type = reader.readInt8();
    credential.original = reader.readString();
    credential.hash = makeLoginHash(credential.original);
    return credential;
}

}  // namespace

QByteArray VCardData::make(const ContactsServerApiInterface::VCard& vCard)
{
    // The count is written as a signed byte: 127 still fits, while 128 would turn into -128.
    if (vCard.credentials.size() > MaxCredentials) {
        qCWarning(lcContactsServerApi) << "makeVCardData" << "too many credentials:" << vCard.credentials.size();
        return QByteArray();
    }
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    // Pins the encoding, so the bytes do not change with the Qt release the program is built
    // against.
    stream.setVersion(FrontPacketWriter::kStreamVersion);
    stream << qint8(1) << vCard.name << vCard.company << vCard.photo << qint8(vCard.credentials.size());
    for (const ContactsServerApiInterface::VCardCredential& credential : vCard.credentials)
        stream << qint8(credential.type) << credential.original;
    return data;
}

ContactsServerApiInterface::VCard VCardData::parse(const QByteArray& data)
{
    FrontBodyReader reader(data);
    ContactsServerApiInterface::VCard card = readVCardHead(data, reader);
    const int count = reader.readInt8();
    qCDebug(lcContactsServerApi) << "parseVCard" << count;
    for (int i = 0; i < count; ++i) {
        ContactsServerApiInterface::VCardCredential credential = readVCardCredential(reader);
        // A credential cut off by the end of the data is dropped, and those read before it are
        // kept.
        if (!reader.ok())
            break;
        card.credentials.append(credential);
    }
    return card;
}

ContactsServerApiInterface::VCard VCardData::parseUserVCard(const QByteArray& data, const QByteArray& requestedHash,
                                                            const QString& requestedLogin)
{
    FrontBodyReader reader(data);
    ContactsServerApiInterface::VCard card = readVCardHead(data, reader);
    if (card.name.isEmpty())
        qCCritical(lcContactsServerApi).noquote()
            << "onGetUserVCardResultInternal vCard.name.isEmpty!, hash=" + QString::fromLatin1(requestedHash.toHex());
    const int count = reader.readInt8();
    bool matched = false;
    for (int i = 0; i < count; ++i) {
        ContactsServerApiInterface::VCardCredential credential = readVCardCredential(reader);
        if (!reader.ok())
            break;
        if (!matched) {
            // The login text decides when one was given, the hash otherwise. The card's login is
            // lowered for the comparison, while requestedLogin is taken as it is.
            matched = requestedLogin.isEmpty() ? credential.hash == requestedHash
                                               : credential.original.toLower() == requestedLogin;
        }
        card.credentials.append(credential);
    }
    // Also covers a card with no readable credentials, so the result has at least one entry. For a
    // request by hash alone that entry has an empty login.
    if (!matched)
        card.credentials.append({requestedLogin.toLower(), requestedHash, 0});
    return card;
}
