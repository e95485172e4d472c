/*
 * Parses the two login bodies into one structure. Both start with the same head, then each parser
 * reads its own fields in wire order, and a shared last step sets the error and the valid flag.
 * Only the layout is judged here; whether the values are acceptable is left to the caller.
 */
#include "peers/frontpeerlogin.h"

#include "peers/frontpeercursor.h"

namespace {

void readLoginHead(FrontPeerCursor& cursor, FrontPeerLogin& login)
{
    login.clientBuild = qint32(cursor.u32());
    login.clientKind = cursor.u8();
    login.protocolVersion = cursor.u16();
    login.clientOs = cursor.u8();
    login.deviceName = cursor.bytes();
    login.clientByte1 = cursor.u8();
    login.clientByte2 = cursor.u8();
    login.loginHash = cursor.bytes();
    login.deviceHash = qint64(cursor.u64());
}

void finish(FrontPeerCursor& cursor, FrontPeerLogin& login)
{
    // A failed cursor is never at its end either, so this test has to come first to give the right
    // message.
    if (!cursor.ok())
        login.error = QStringLiteral("body ends inside a field");
    else if (!cursor.atEnd())
        login.error = QStringLiteral("bytes after the last field");
    login.valid = login.error.isEmpty();
}

}  // namespace

FrontPeerLogin FrontPeerLogin::parsePassword(const QByteArray& body)
{
    FrontPeerLogin login;
    FrontPeerCursor cursor(body);
    readLoginHead(cursor, login);
    // Only the password body has this field between the head and the client information.
    login.deviceUniqueHash = cursor.bytes();
    login.clientInfo = cursor.bytes();
    login.opaque = cursor.u64();
    login.passwordProof = cursor.bytes();
    login.flags = qint32(cursor.u32());
    login.clientSettingsHash = qint64(cursor.u64());
    login.languageCode = cursor.bytes();
    login.languageCodeAgain = cursor.bytes();
    login.twoFACode = cursor.bytes();
    finish(cursor, login);
    return login;
}

FrontPeerLogin FrontPeerLogin::parseCertificate(const QByteArray& body)
{
    FrontPeerLogin login;
    FrontPeerCursor cursor(body);
    readLoginHead(cursor, login);
    login.clientInfo = cursor.bytes();
    login.opaque = cursor.u64();
    login.loginCertId = qint64(cursor.u64());
    login.signature = cursor.bytes();
    login.zeroField = qint32(cursor.u32());
    // Its size depends on the protocol byte: 5 bytes for IPv4, at least 21 for IPv6. The fields
    // after it have no fixed offset.
    login.localAddress = cursor.hostAddress();
    login.flags = qint32(cursor.u32());
    login.clientSettingsHash = qint64(cursor.u64());
    login.languageCode = cursor.bytes();
    login.languageCodeAgain = cursor.bytes();
    const quint32 count = cursor.u32();
    // Stops at the first failed read, so an overstated count cannot keep the loop running.
    for (quint32 i = 0; i < count && cursor.ok(); ++i) {
        Embedded request;
        request.command = cursor.u16();
        request.body = cursor.bytes();
        // Only requests read in full are kept; one cut off by the end of the body shows up as the
        // error instead.
        if (cursor.ok())
            login.embedded.append(request);
    }
    finish(cursor, login);
    return login;
}
