/*
 * Plays the server's part in signing in and continuing a session. The constructor hooks two
 * handlers into the peer: one stores and sends a nonce when a session becomes encrypted, the other
 * sorts incoming packets by command. A login is parsed, checked against fixed expectations,
 * recorded with its list of problems and then answered. The nonce kept per session links the two
 * handlers, since a certificate login's signature is checked against it. Certificates, the
 * expected proof and the scripted answers have to be set before the login that depends on them
 * arrives.
 */
#include "peers/frontloginresponder.h"

#include "peers/frontpeercursor.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>

namespace {

QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian<quint64>(value, bytes.data());
    return bytes;
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray lengthPrefixed(const QByteArray& data)
{
    return be32(quint32(data.size())) + data;
}

}  // namespace

FrontLoginResponder::FrontLoginResponder(FrontServerPeer* peer, const TestCertificateAuthority* ca)
    : QObject(peer)
    , peer_(peer)
    , ca_(ca)
{
    // Both handlers capture this object, which is a child of the peer and so is deleted along with
    // it.
    FrontServerPeer::Script script;
    script.onEncrypted = [this](FrontPeerSession* session) { onEncrypted(session); };
    script.onPacket = [this](FrontPeerSession* session, const FrontPeerPacket& packet) { onPacket(session, packet); };
    peer_->setScript(script);
}

void FrontLoginResponder::registerCertificate(quint64 serial, const QByteArray& certificatePem)
{
    // A serial registered again replaces the earlier certificate.
    certificates_.insert(serial, certificatePem);
}

QByteArray FrontLoginResponder::nonceBody(const QByteArray& nonce)
{
    return lengthPrefixed(nonce);
}

QByteArray FrontLoginResponder::loginResultBody(quint64 opaque, const Answer& answer)
{
    // A refusal ends after the token, so with an empty token it is 8 + 8 + 4 = 20 bytes. The
    // remaining fields are written for result 0 only.
    QByteArray body = be64(opaque) + be64(answer.result) + lengthPrefixed(answer.token);
    if (answer.result != 0)
        return body;
    // The byte tells the reader whether a length and data follow; without them the device count
    // comes next. The default answer adds up to 16 + 15 + 1 + 1 + 8 + 8 = 49 bytes.
    body += char(answer.withOptionalData ? 1 : 0);
    if (answer.withOptionalData)
        body += lengthPrefixed(answer.optionalData);
    body += char(answer.deviceCount);
    body += be64(quint64(answer.serverTimeMs ? answer.serverTimeMs : QDateTime::currentMSecsSinceEpoch()));
    body += lengthPrefixed(answer.textMark);
    return body;
}

QByteArray FrontLoginResponder::continueResultBody(quint64 opaque, quint64 result, qint32 sessionState)
{
    // Fixed at 20 bytes: unlike a login result, the session state is written even when the result
    // is a refusal.
    return be64(opaque) + be64(result) + be32(quint32(sessionState));
}

void FrontLoginResponder::onEncrypted(FrontPeerSession* session)
{
    if (!sendNonce_)
        return;
    // The size is given in advance so that the loop can overwrite each byte; bounded(256) yields 0
    // to 255.
    QByteArray nonce(32, '\0');
    for (char& c : nonce)
        c = char(QRandomGenerator::global()->bounded(256));
    // Stored before it is sent, so the nonce is in place when the login signed over it comes in.
    nonces_.insert(session, nonce);
    session->send(0x0814, nonceBody(nonce));
}

// Collects every mismatch instead of stopping at the first. The flags argument is the value
// expected for the login kind: 9 with a password, 8 with a certificate. Fields that a cut-off body
// never reached keep zero or empty values, so one short body can list several problems.
void FrontLoginResponder::checkCommon(const FrontPeerLogin& login, qint32 flags, QStringList* problems) const
{
    if (!login.valid)
        *problems << login.error;
    if (login.protocolVersion != 18)
        *problems << QStringLiteral("protocol version %1").arg(login.protocolVersion);
    if (login.clientOs != 2)
        *problems << QStringLiteral("client OS %1").arg(login.clientOs);
    if (login.clientByte1 != 0x58 || login.clientByte2 != 0x58)
        *problems << QStringLiteral("client bytes");
    if (login.deviceName.size() > 128)
        *problems << QStringLiteral("device name of %1 bytes").arg(login.deviceName.size());
    if (login.loginHash.size() != 32)
        *problems << QStringLiteral("login hash of %1 bytes").arg(login.loginHash.size());
    if (login.opaque != LoginOpaque)
        *problems << QStringLiteral("opaque %1").arg(login.opaque, 0, 16);
    if (login.flags != flags)
        *problems << QStringLiteral("flags %1").arg(login.flags);
    // One or two bytes pass, and both copies in the packet must be equal.
    if (login.languageCode.isEmpty() || login.languageCode.size() > 2 || login.languageCode != login.languageCodeAgain)
        *problems << QStringLiteral("language code");
}

void FrontLoginResponder::checkEmbedded(const FrontPeerLogin& login, QStringList* problems) const
{
    // The two arrays are read by the same index, so order counts as well as content. The 25 bytes
    // of 0x0868 are an 8-byte opaque, a 13-byte date-time and a 4-byte flag.
    const quint16 commands[] = {0x0B4B, 0x0868, 0x0B5A, 0x086A};
    const int sizes[] = {16, 25, 8, 8};
    if (login.embedded.size() != 4) {
        *problems << QStringLiteral("%1 embedded requests").arg(login.embedded.size());
        // The loop below indexes four entries, so any other count has to leave here.
        return;
    }
    QSet<quint64> opaques;
    for (int i = 0; i < 4; ++i) {
        const FrontPeerLogin::Embedded& request = login.embedded[i];
        if (request.command != commands[i] || request.body.size() != sizes[i]) {
            *problems << QStringLiteral("embedded request %1").arg(i);
            // A request of the wrong kind or size is not read further, and its opaque does not
            // count towards duplicates.
            continue;
        }
        FrontPeerCursor cursor(request.body);
        const quint64 opaque = cursor.u64();
        // Each opaque needs its top bit set and must differ from those before it: 1 is reported,
        // 0x8000000000000001 passes once and is reported the second time.
        if ((opaque & 0x8000000000000000ull) == 0 || opaques.contains(opaque))
            *problems << QStringLiteral("embedded opaque %1").arg(opaque, 0, 16);
        opaques.insert(opaque);
        if (request.command == 0x0868) {
            // Read only to move past the 13 bytes in front of the flag.
            cursor.dateTime();
            if (cursor.u32() != 1)
                *problems << QStringLiteral("modified-chats flag");
        }
    }
}

// Handles two login commands and two continuation commands; any other packet is ignored here.
void FrontLoginResponder::onPacket(FrontPeerSession* session, const FrontPeerPacket& packet)
{
    if (packet.command == 0x0865 || packet.command == 0x084A) {
        Login login;
        login.command = packet.command;
        // A session without a stored nonce gets an empty one, and the signature is then checked
        // over that.
        login.nonce = nonces_.value(session);
        if (packet.command == 0x0865) {
            login.fields = FrontPeerLogin::parsePassword(packet.body);
            checkCommon(login.fields, 9, &login.problems);
            if (login.fields.clientInfo.size() > 128)
                login.problems << QStringLiteral("client information of %1 bytes").arg(login.fields.clientInfo.size());
            // Until a proof is set the expected one is empty, so only an empty proof matches.
            if (login.fields.passwordProof != expectedProof_)
                login.problems << QStringLiteral("password proof");
        } else {
            login.fields = FrontPeerLogin::parseCertificate(packet.body);
            checkCommon(login.fields, 8, &login.problems);
            if (login.fields.zeroField != 0)
                login.problems << QStringLiteral("field 14 is %1").arg(login.fields.zeroField);
            checkEmbedded(login.fields, &login.problems);
            const QByteArray certificate = certificates_.value(quint64(login.fields.loginCertId));
            if (certificate.isEmpty()) {
                login.problems << QStringLiteral("unknown certificate %1").arg(login.fields.loginCertId);
            } else {
                // Reached for a known serial only; otherwise the recorded signature check keeps
                // its default values.
                login.signature = ca_->checkSignature(certificate, login.nonce, login.fields.signature);
                if (!login.signature.issuedHere)
                    login.problems << QStringLiteral("certificate not issued by the CA");
                if (!login.signature.signatureValid)
                    login.problems << QStringLiteral("signature");
            }
        }
        // Recorded before the answer is decided, so a login shows up in logins() even when the
        // script sends nothing.
        logins_.append(login);
        if (!answer_.send)
            return;
        // Works on a copy, so a refusal caused by this login's problems does not carry over to the
        // next one.
        Answer answer = answer_;
        // A scripted refusal keeps its own code.
        if (!login.problems.isEmpty() && answer.result == 0)
            answer.result = Refused;
        // Both login kinds get the same answer command, and the opaque goes back as received, even
        // if it was reported as wrong.
        const QByteArray bytes = FrontPeerPacket::frame(0x8801, loginResultBody(login.fields.opaque, answer));
        if (answer.delayMs > 0)
            session->sendLater(bytes, answer.delayMs);
        else
            session->sendRaw(bytes);
        return;
    }
    if (packet.command == 0x08B8 || packet.command == 0x08C4) {
        FrontPeerCursor cursor(packet.body);
        // 0x08C4 carries six more bytes (4 + 1 + 1) ahead of the opaque; after them both bodies
        // are read alike.
        if (packet.command == 0x08C4) {
            cursor.u32();
            cursor.u8();
            cursor.u8();
        }
        const quint64 opaque = cursor.u64();
        cursor.bytes();
        // A body that is too short or has bytes left over is neither recorded nor answered.
        if (!cursor.atEnd())
            return;
        continueOpaques_.append(opaque);
        if (!continueAnswer_.send)
            return;
        const QByteArray bytes = FrontPeerPacket::frame(
            0x88B8, continueResultBody(opaque, continueAnswer_.result, continueAnswer_.sessionState));
        if (continueAnswer_.delayMs > 0)
            session->sendLater(bytes, continueAnswer_.delayMs);
        else
            session->sendRaw(bytes);
    }
}
