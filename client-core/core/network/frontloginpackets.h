#pragma once

#include "core/network/frontloginfields.h"

#include <QDateTime>
#include <QLocale>

// The packets of signing in and of continuing a session.
class FrontLoginPackets
{
public:
    static constexpr quint16 NonceCommand = 0x0814;
    static constexpr quint16 PasswordLoginCommand = 0x0865;
    static constexpr quint16 CertificateLoginCommand = 0x084A;
    static constexpr quint16 LoginResultCommand = 0x8801;
    static constexpr quint16 ContinueSessionCommand = 0x08B8;
    static constexpr quint16 ContinueSessionV2Command = 0x08C4;
    static constexpr quint16 ContinueSessionResultCommand = 0x88B8;
    static constexpr quint16 DeviceDeletedConfirmationCommand = 0x0A27;
    static constexpr quint16 OwnEncryptionCertificatesCommand = 0x0B4B;
    static constexpr quint16 ModifiedChatsCommand = 0x0868;
    static constexpr quint16 ContentCertificateCommand = 0x0B5A;
    static constexpr quint16 UnreadServiceMessagesCommand = 0x086A;

    static constexpr qint16 ProtocolVersion = 18;
    static constexpr qint32 PasswordLoginFlags = 9;
    static constexpr qint32 CertificateLoginFlags = 8;
    static constexpr int MaxNameBytes = 128;

    // The first two bytes of the UTF-8 name of the locale ("en" for "en_US",
    // "C" for the C locale).
    static QByteArray languageCode(const QLocale& locale);

    // Both carry the login's fixed opaque.
    static QByteArray passwordLogin(const FrontLoginFields& fields, quint64 opaque);
    static QByteArray certificateLogin(const FrontLoginFields& fields, quint64 opaque);

    // The requests sent inside the certificate login.
    static QByteArray ownEncryptionCertificatesRequest(quint64 opaque, qint64 ownCertificatesHash);
    static QByteArray modifiedChatsRequest(quint64 opaque, const QDateTime& timestamp);
    static QByteArray contentCertificateRequest(quint64 opaque);
    static QByteArray unreadServiceMessagesRequest(quint64 opaque);

    static QByteArray continueSession(quint64 opaque, const QByteArray& sessionId);
    static QByteArray continueSessionV2(qint32 clientBuild, quint8 clientKind, quint8 clientOs, quint64 opaque,
                                        const QByteArray& sessionId);
    // Header only.
    static QByteArray deviceDeletedConfirmation();
};
