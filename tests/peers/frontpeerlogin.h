#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A login packet as the front server reads it, field by field in the order
// of the protocol's tables. error names the first field that did not fit;
// a body with bytes after the last field is refused as well.
struct FrontPeerLogin
{
    struct Embedded
    {
        quint16 command = 0;
        QByteArray body;
    };

    bool valid = false;
    QString error;

    qint32 clientBuild = 0;
    quint8 clientKind = 0;
    quint16 protocolVersion = 0;
    quint8 clientOs = 0;
    QByteArray deviceName;
    quint8 clientByte1 = 0;
    quint8 clientByte2 = 0;
    QByteArray loginHash;
    qint64 deviceHash = 0;
    QByteArray deviceUniqueHash;
    QByteArray clientInfo;
    quint64 opaque = 0;
    qint32 flags = 0;
    qint64 clientSettingsHash = 0;
    QByteArray languageCode;
    QByteArray languageCodeAgain;
    // Password login only.
    QByteArray passwordProof;
    QByteArray twoFACode;
    // Certificate login only.
    qint64 loginCertId = 0;
    QByteArray signature;
    qint32 zeroField = -1;
    QString localAddress;
    QList<Embedded> embedded;

    static FrontPeerLogin parsePassword(const QByteArray& body);
    static FrontPeerLogin parseCertificate(const QByteArray& body);
};
