#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The contact family's bytes as the front server writes and reads them,
// built from the protocol's layout (big-endian, 32-bit lengths, texts as
// UTF-16 big-endian) without the client's writer or reader.
class FrontPeerContactBytes
{
public:
    struct Credential
    {
        qint8 type = 0;
        QString original;
    };

    // Version 1: name, company, photo, count byte, then type and login each.
    static QByteArray vCard(const QString& name, const QString& company, const QByteArray& photo,
                            const QList<Credential>& credentials);
    // The older form: four name parts, photo, then the credentials.
    static QByteArray legacyVCard(const QStringList& parts, const QByteArray& photo,
                                  const QList<Credential>& credentials);
    static QByteArray contactListRecord(const QByteArray& loginHash, qint64 value, qint16 flags);

    struct ReadVCard
    {
        bool ok = false;  // read to its last byte, no more, no less
        qint8 version = 0;
        QString name;
        QString company;
        QByteArray photo;
        QList<Credential> credentials;
    };
    static ReadVCard readVCard(const QByteArray& data);

    // The body of an address-book import part (0x0A22).
    struct ImportPart
    {
        bool ok = false;
        quint64 opaque = 0;
        qint64 sessionId = 0;
        qint8 partsCount = 0;
        qint8 partNumber = 0;
        qint64 contactsCount = 0;
        qint64 normalizedPhonesCount = 0;
        QList<QByteArray> hashes;
        QList<QByteArray> phones;
        QList<QByteArray> texts1;
        QList<QByteArray> texts2;
    };
    static ImportPart readImportPart(const QByteArray& body);
};
