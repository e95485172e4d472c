/*
 * Writes and reads contact records. The writers chain fields onto a byte writer and share one
 * helper for the credentials; the readers run a cursor over the body in the same field order. A
 * reader does not stop at a bad field: the cursor remembers the failure, and the ok member tells
 * at the end whether the whole body fitted.
 */
#include "peers/frontpeercontactbytes.h"

#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"

#include <QtEndian>

namespace {

void frontPeerCredentials(FrontPeerMessageBytes& bytes, const QList<FrontPeerContactBytes::Credential>& credentials)
{
    // The count is one signed byte, so a list may hold at most 127 credentials to be read back by
    // readVCard.
    bytes.i8(qint8(credentials.size()));
    for (const FrontPeerContactBytes::Credential& credential : credentials)
        bytes.i8(credential.type).text(credential.original);
}

QString frontPeerText(FrontPeerCursor& cursor)
{
    bool isNull = false;
    const QByteArray utf16 = cursor.bytes(&isNull);
    // Null, cut-off and odd-length texts all come back as a null string. An odd length alone does
    // not fail the cursor, which has already moved past those bytes.
    if (isNull || !cursor.ok() || utf16.size() % 2 != 0)
        return QString();
    QString text;
    // Two bytes make one UTF-16 unit, high byte first: 00 41 becomes "A".
    for (int i = 0; i < utf16.size(); i += 2)
        text.append(QChar(qFromBigEndian<quint16>(utf16.constData() + i)));
    return text;
}

QList<QByteArray> frontPeerByteList(FrontPeerCursor& cursor)
{
    QList<QByteArray> list;
    const quint32 count = cursor.u32();
    // The cursor check ends the loop at the first failed read, however large the count claims to
    // be. That failed read still adds an empty entry, so the list counts only if the cursor is ok.
    for (quint32 i = 0; i < count && cursor.ok(); ++i)
        list.append(cursor.bytes());
    return list;
}

}  // namespace

QByteArray FrontPeerContactBytes::vCard(const QString& name, const QString& company, const QByteArray& photo,
                                        const QList<Credential>& credentials)
{
    FrontPeerMessageBytes bytes;
    bytes.i8(1).text(name).text(company).bytes(photo);
    frontPeerCredentials(bytes, credentials);
    return bytes.data();
}

QByteArray FrontPeerContactBytes::legacyVCard(const QStringList& parts, const QByteArray& photo,
                                              const QList<Credential>& credentials)
{
    FrontPeerMessageBytes bytes;
    // No version byte is written here, and the number of parts is not checked; the caller supplies
    // the four the form has.
    for (const QString& part : parts)
        bytes.text(part);
    bytes.bytes(photo);
    frontPeerCredentials(bytes, credentials);
    return bytes.data();
}

QByteArray FrontPeerContactBytes::contactListRecord(const QByteArray& loginHash, qint64 value, qint16 flags)
{
    return FrontPeerMessageBytes().bytes(loginHash).i64(value).i16(flags).data();
}

FrontPeerContactBytes::ReadVCard FrontPeerContactBytes::readVCard(const QByteArray& data)
{
    ReadVCard card;
    FrontPeerCursor cursor(data);
    // Stored without being checked, so the caller has to compare it.
    card.version = qint8(cursor.u8());
    card.name = frontPeerText(cursor);
    card.company = frontPeerText(cursor);
    card.photo = cursor.bytes();
    // A count byte above 127 turns negative, and no credentials are read.
    const qint8 count = qint8(cursor.u8());
    for (int i = 0; i < count && cursor.ok(); ++i) {
        Credential credential;
        credential.type = qint8(cursor.u8());
        credential.original = frontPeerText(cursor);
        card.credentials.append(credential);
    }
    // True only if no read failed and no byte is left.
    card.ok = cursor.atEnd();
    return card;
}

FrontPeerContactBytes::ImportPart FrontPeerContactBytes::readImportPart(const QByteArray& body)
{
    ImportPart part;
    FrontPeerCursor cursor(body);
    part.opaque = cursor.u64();
    part.sessionId = qint64(cursor.u64());
    part.partsCount = qint8(cursor.u8());
    part.partNumber = qint8(cursor.u8());
    part.contactsCount = qint64(cursor.u64());
    part.normalizedPhonesCount = qint64(cursor.u64());
    // Four lists follow one another, each with its own count, so a wrong count in one shifts all
    // that come after it.
    part.hashes = frontPeerByteList(cursor);
    part.phones = frontPeerByteList(cursor);
    part.texts1 = frontPeerByteList(cursor);
    part.texts2 = frontPeerByteList(cursor);
    part.ok = cursor.atEnd();
    return part;
}
