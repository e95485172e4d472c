// The account side of the loopback deployment: registration by login, phone
// number or e-mail address with confirmation codes, the login check, the
// password change, the two-factor key, the account's devices and the service
// notices a test asks for.

#include "peers/loopbackdeployment.h"

#include "peers/frontpeercursor.h"
#include "peers/frontpeerlogin.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "peers/frontpeertotp.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

Q_LOGGING_CATEGORY(lcLoopbackAccounts, "loopback.deployment.accounts")

constexpr quint16 kAccountNewUser = 0x08B4;
constexpr quint16 kAccountNewUserV2 = 0x08C2;
constexpr quint16 kAccountNewUserWithoutCaptcha = 0x08C5;
constexpr quint16 kAccountNewUserVerify = 0x08B9;
constexpr quint16 kAccountRepeatCode = 0x08B7;
constexpr quint16 kAccountCheckLogin = 0x08B3;
constexpr quint16 kAccountCheckLoginV2 = 0x08C3;
constexpr quint16 kAccountContinueSession = 0x08B8;
constexpr quint16 kAccountContinueSessionV2 = 0x08C4;
constexpr quint16 kAccountChangePassword = 0x0B31;
constexpr quint16 kAccountDeletionConfirmed = 0x0A27;
constexpr quint16 kAccountIsTwoFactorEnabled = 0x0866;
constexpr quint16 kAccountSetTwoFactorKey = 0x0864;
constexpr quint16 kAccountDeviceList = 0x0825;
constexpr quint16 kAccountRenameDevice = 0x0824;
constexpr quint16 kAccountRemoveDevice = 0x0826;
constexpr quint16 kAccountConnectionPreempted = 0x0827;
constexpr quint16 kAccountMoveHorizons = 0x0869;
constexpr quint16 kAccountRenewToken = 0x0B55;
constexpr qint64 kAccountMsPerDay = 86400000;
constexpr qint64 kAccountUnixJulianDay = 2440588;
// The new-user request's login types (phone number, e-mail address).
constexpr qint32 kAccountPhoneLoginType = 4;
constexpr qint32 kAccountEmailLoginType = 5;

QByteArray accountResult(quint64 opaque, quint64 result)
{
    return FrontPeerMessageBytes().i64(qint64(opaque)).i64(qint64(result)).data();
}

QByteArray accountRandom(int size)
{
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// The formats the server takes; the client checks its own before it asks.
// Ours: a login of 3 to 64 lower-case letters, digits, dots, dashes and
// underscores that starts with a letter or digit; a phone number of 5 to 15
// digits after an optional "+"; an e-mail address with one "@" between
// non-empty parts and a dot in its domain, without spaces.
bool accountLoginFormat(const QByteArray& login)
{
    static const QRegularExpression format(QStringLiteral("^[a-z0-9][a-z0-9._-]{2,63}$"));
    return format.match(QString::fromUtf8(login)).hasMatch();
}

bool accountCredentialFormat(const QByteArray& credential, qint32 loginType)
{
    static const QRegularExpression phone(QStringLiteral("^\\+?[0-9]{5,15}$"));
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString text = QString::fromUtf8(credential);
    if (loginType == kAccountPhoneLoginType)
        return phone.match(text).hasMatch();
    if (loginType == kAccountEmailLoginType)
        return email.match(text).hasMatch();
    return false;
}

// The client identification in front of the V2 requests: build, kind, OS.
void accountSkipClient(FrontPeerCursor& cursor)
{
    cursor.u32();
    cursor.u8();
    cursor.u8();
}

}  // namespace

QByteArray LoopbackDeployment::deviceBotLoginHash()
{
    // A login no user can register (the server's own), hashed as logins are.
    return LoopbackAccountDirectory::loginHashOf(QStringLiteral("@devices"));
}

qint64 LoopbackDeployment::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs_;
}

QByteArray LoopbackDeployment::lastCode(const QString& credential) const
{
    for (int i = issuedCodes_.size() - 1; i >= 0; --i) {
        if (issuedCodes_.at(i).credential == credential.toLower())
            return issuedCodes_.at(i).code;
    }
    return QByteArray();
}

void LoopbackDeployment::setClientVersionRefused(const QByteArray& loginHash, bool refused)
{
    if (!refused) {
        clientVersionRefused_.remove(loginHash);
        return;
    }
    clientVersionRefused_.insert(loginHash);
    dropSessions(loginHash);
}

void LoopbackDeployment::forgetCertificates(const QByteArray& loginHash)
{
    if (LoopbackAccountDirectory::Account* account = accounts_.find(loginHash)) {
        account->loginSerials.clear();
        account->loginCertificates.clear();
        account->encryptionCertificates.clear();
    }
    dropSessions(loginHash);
}

void LoopbackDeployment::preemptConnections(const QByteArray& loginHash, const QByteArray& otherDeviceName)
{
    for (FrontPeerSession* session : onlineSessions(loginHash))
        session->send(kAccountConnectionPreempted, FrontPeerMessageBytes().bytes(otherDeviceName).data());
}

quint64 LoopbackDeployment::accountRefusal(const LoopbackAccountDirectory::Account& account,
                                           const FrontPeerLogin& login, bool password) const
{
    if (clientVersionRefused_.contains(account.loginHash))
        return ResultClientVersionNotSupported;
    // A removed device is told so at its next certificate login; signing in
    // by password again registers it anew.
    if (!password && account.removedDevices.contains(login.deviceHash))
        return ResultDeviceDeleted;
    if (password && !account.twoFactorKey.isEmpty()) {
        if (login.twoFACode.isEmpty())
            return ResultTwoFactorCodeNeeded;
        bool ok = false;
        const QByteArray key = FrontPeerTotp::base32Decode(account.twoFactorKey, &ok);
        if (!FrontPeerTotp::accepts(key, login.twoFACode, nowMs() / 1000))
            return ResultTwoFactorCodeWrong;
    }
    return 0;
}

void LoopbackDeployment::noteDevice(FrontPeerSession* session, LoopbackAccountDirectory::Account& account,
                                    const FrontPeerLogin& login, bool password)
{
    const QByteArray address = session->socket()->peerAddress().toString().toUtf8();
    if (LoopbackAccountDirectory::Account::Device* known = account.device(login.deviceHash)) {
        known->name = login.deviceName;
        known->address = address;
        known->os = login.clientOs;
        // Its first certificate sign-in: its certificates are the account's
        // now, so a device that asks for them on the notice finds them.
        const auto waiting = newDeviceNotices_.find({account.loginHash, login.deviceHash});
        if (!password && waiting != newDeviceNotices_.end()) {
            const QByteArray clientInfo = waiting.value();
            newDeviceNotices_.erase(waiting);
            postNewDeviceNotice(session, account, *known, clientInfo);
        }
        return;
    }
    if (password)
        account.removedDevices.removeAll(login.deviceHash);
    LoopbackAccountDirectory::Account::Device device;
    device.hash = login.deviceHash;
    device.name = login.deviceName;
    device.os = login.clientOs;
    device.address = address;
    device.registeredMs = nowMs();
    account.devices.append(device);
    if (password && account.devices.size() > 1 && newDeviceNoticeAtPassword_)
        postNewDeviceNotice(session, account, account.devices.last(), login.clientInfo);
    else if (password && account.devices.size() > 1)
        newDeviceNotices_.insert({account.loginHash, device.hash}, login.clientInfo);
}

// The notice comes from the device bot in the single chat with it, once the
// device signed in with the certificates it was given; the new device, which
// would ignore it (it names that device), is not sent it. The third text is
// not laid down: ours is the password login's client information.
void LoopbackDeployment::postNewDeviceNotice(FrontPeerSession* session,
                                             const LoopbackAccountDirectory::Account& account,
                                             const LoopbackAccountDirectory::Account::Device& device,
                                             const QByteArray& clientInfo)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(16);
    stream << device.name << device.address << clientInfo << device.hash;
    Chat single;
    single.id = 0;
    postNotice(single, {account.loginHash}, deviceBotLoginHash(), "com.zorvek.service.newdeviceauthorized", payload,
               session);
}

bool LoopbackDeployment::serveAnonymous(FrontPeerSession* session, const FrontPeerPacket& packet)
{
    const quint16 command = packet.command;
    if (command == kAccountDeletionConfirmed) {
        // A bare header: the device heard that it was deleted.
        if (!packet.body.isEmpty())
            refuse(session, command, QStringLiteral("body of %1 bytes").arg(packet.body.size()), 0, false);
        else
            ++deletionConfirmations_;
        return true;
    }
    FrontPeerCursor cursor(packet.body);
    switch (command) {
    case kAccountCheckLogin:
    case kAccountCheckLoginV2:
        checkLogin(session, cursor, command == kAccountCheckLoginV2);
        return true;
    case kAccountNewUserWithoutCaptcha:
        newUserWithLogin(session, cursor);
        return true;
    case kAccountNewUser:
    case kAccountNewUserV2:
        newUser(session, cursor, command == kAccountNewUserV2);
        return true;
    case kAccountNewUserVerify:
        verifyNewUser(session, cursor);
        return true;
    case kAccountRepeatCode:
        repeatCode(session, cursor);
        return true;
    case kAccountChangePassword:
        changeLoginPassword(session, cursor);
        return true;
    default:
        return false;
    }
}

void LoopbackDeployment::checkLogin(FrontPeerSession* session, FrontPeerCursor& cursor, bool withClient)
{
    if (withClient)
        accountSkipClient(cursor);
    const quint64 opaque = cursor.u64();
    const QByteArray loginHash = cursor.bytes();
    if (!cursor.atEnd() || loginHash.size() != 32) {
        refuse(session, withClient ? kAccountCheckLoginV2 : kAccountCheckLogin, QStringLiteral("malformed"), opaque,
               false);
        if (cursor.position() >= (withClient ? 14 : 8))
            session->send(0x88B3, accountResult(opaque, ResultRefused));
        return;
    }
    // The answer code is the first version's for both (the rule's exception).
    const qint64 now = nowMs();
    const auto last = lastLoginCheckMs_.constFind(session);
    quint64 result = 0;
    if (last != lastLoginCheckMs_.constEnd() && now - last.value() < CheckLoginIntervalMs)
        result = ResultTooOften;
    else
        result = accounts_.find(loginHash) || loginHash == deviceBotLoginHash() ? CheckLoginTaken : CheckLoginFree;
    lastLoginCheckMs_.insert(session, now);
    session->send(0x88B3, accountResult(opaque, result));
}

void LoopbackDeployment::newUserWithLogin(FrontPeerSession* session, FrontPeerCursor& cursor)
{
    accountSkipClient(cursor);
    const QByteArray login = cursor.bytes();
    const quint64 opaque = cursor.u64();
    const QByteArray proof = cursor.bytes();
    if (!cursor.atEnd() || proof.size() != 32) {
        refuse(session, kAccountNewUserWithoutCaptcha, QStringLiteral("malformed"), opaque, cursor.ok());
        return;
    }
    quint64 result = 0;
    if (!accountLoginFormat(login))
        result = ResultInvalidCredential;
    else if (accounts_.find(LoopbackAccountDirectory::loginHashOf(QString::fromUtf8(login))))
        result = ResultLoginTaken;
    if (result == 0) {
        accounts_.addWithProof(QString::fromUtf8(login), proof);
        emit accountRegistered(QString::fromUtf8(login));
    }
    qCDebug(lcLoopbackAccounts).noquote() << "new user by login" << login << "result" << QString::number(result, 16);
    session->send(0x88C5, accountResult(opaque, result));
}

void LoopbackDeployment::issueCode(Registration& registration)
{
    const qint64 now = nowMs();
    registration.code = QByteArray::number(QRandomGenerator::system()->bounded(1000000)).rightJustified(6, '0');
    registration.codeValidTillMs = now + CodeLifetimeSeconds * 1000;
    registration.newCodeFromMs = now + NewCodeWaitSeconds * 1000;
    issuedCodes_.append({registration.credential, registration.code, registration.codeValidTillMs});
    emit codeIssued(registration.credential, registration.code);
}

void LoopbackDeployment::newUser(FrontPeerSession* session, FrontPeerCursor& cursor, bool withClient)
{
    if (withClient)
        accountSkipClient(cursor);
    const QByteArray credential = cursor.bytes();
    const quint64 opaque = cursor.u64();
    const qint32 loginType = qint32(cursor.u32());
    const QByteArray proof = cursor.bytes();
    const quint16 command = withClient ? kAccountNewUserV2 : kAccountNewUser;
    // The answer of both versions: an echo of the credential (which the
    // client reads and ignores), opaque, result, captcha, the code's time to
    // live, the session id and its time to live.
    const auto answer = [&](quint64 result, const QByteArray& sessionId) {
        FrontPeerMessageBytes body;
        body.bytes(credential).i64(qint64(opaque)).i64(qint64(result)).bytes(QByteArray(""));
        body.i32(result == 0 ? CodeLifetimeSeconds : 0)
            .bytes(result == 0 ? sessionId : QByteArray(""))
            .i32(result == 0 ? RegistrationSessionSeconds : 0);
        session->send(0x8806, body.data());
    };
    if (!cursor.atEnd() || proof.size() != 32) {
        refuse(session, command, QStringLiteral("malformed"), opaque, false);
        if (cursor.ok())
            answer(ResultRefused, QByteArray());
        return;
    }
    const QString text = QString::fromUtf8(credential).toLower();
    if (!accountCredentialFormat(credential, loginType)) {
        answer(ResultInvalidCredential, QByteArray());
        return;
    }
    // Sessions past their end are forgotten; a new request for the
    // credential within the wait gets no new code.
    const qint64 now = nowMs();
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        if (it->sessionEndMs <= now) {
            it = registrations_.erase(it);
            continue;
        }
        if (it->credential == text && it->newCodeFromMs > now) {
            answer(ResultTooOften, QByteArray());
            return;
        }
        ++it;
    }
    Registration registration;
    registration.credential = text;
    registration.loginType = loginType;
    registration.passwordProof = proof;
    registration.sessionEndMs = now + RegistrationSessionSeconds * 1000;
    issueCode(registration);
    const QByteArray sessionId = accountRandom(16).toHex();
    registrations_.remove(registrationOf_.value(session));
    registrations_.insert(sessionId, registration);
    registrationOf_.insert(session, sessionId);
    answer(0, sessionId);
}

void LoopbackDeployment::verifyNewUser(FrontPeerSession* session, FrontPeerCursor& cursor)
{
    const quint64 opaque = cursor.u64();
    const QByteArray code = cursor.bytes();
    if (!cursor.atEnd()) {
        refuse(session, kAccountNewUserVerify, QStringLiteral("malformed"), opaque, cursor.position() >= 8);
        return;
    }
    const auto answer = [&](quint64 result, const QByteArray& existentCard) {
        session->send(0x88B9, FrontPeerMessageBytes()
                                  .i64(qint64(opaque))
                                  .i64(qint64(result))
                                  .bytes(QByteArray(""))
                                  .bytes(existentCard.isNull() ? QByteArray("") : existentCard)
                                  .data());
    };
    const QByteArray sessionId = registrationOf_.value(session);
    const auto found = registrations_.find(sessionId);
    const qint64 now = nowMs();
    if (found == registrations_.end() || found->sessionEndMs <= now) {
        answer(ResultRegistrationSessionExpired, QByteArray());
        return;
    }
    if (found->codeValidTillMs <= now) {
        answer(ResultCodeExpired, QByteArray());
        return;
    }
    if (code != found->code) {
        answer(ResultWrongCode, QByteArray());
        return;
    }
    // The credential proven: a new account, or the one it already has, which
    // from now on takes the password this registration brought (the user
    // owns the number or address). Its profile goes back to the client.
    const Registration registration = registrations_.take(sessionId);
    registrationOf_.remove(session);
    LoopbackAccountDirectory::Account* existing =
        accounts_.find(LoopbackAccountDirectory::loginHashOf(registration.credential));
    QByteArray card;
    if (existing) {
        existing->passwordProof = registration.passwordProof;
        card = existing->vCard;
    } else {
        accounts_.addWithProof(registration.credential, registration.passwordProof);
        emit accountRegistered(registration.credential);
    }
    answer(0, card);
}

// The code-resent answer carries nothing but the opaque, so a resend asked
// for too early, or without a registration, is answered all the same: no new
// code is sent and the earlier one stays as it was; the refusal is logged.
void LoopbackDeployment::repeatCode(FrontPeerSession* session, FrontPeerCursor& cursor)
{
    const quint64 opaque = cursor.u64();
    if (!cursor.atEnd()) {
        refuse(session, kAccountRepeatCode, QStringLiteral("malformed"), opaque, false);
        return;
    }
    const auto found = registrations_.find(registrationOf_.value(session));
    const qint64 now = nowMs();
    if (found == registrations_.end() || found->sessionEndMs <= now)
        refuse(session, kAccountRepeatCode, QStringLiteral("no registration session"), opaque, false);
    else if (found->newCodeFromMs > now)
        refuse(session, kAccountRepeatCode, QStringLiteral("too often"), opaque, false);
    else
        issueCode(found.value());
    session->send(0x8819, FrontPeerMessageBytes().i64(qint64(opaque)).data());
}

void LoopbackDeployment::beforeContinue(FrontPeerSession* session, const FrontPeerPacket& packet)
{
    FrontPeerCursor cursor(packet.body);
    if (packet.command == kAccountContinueSessionV2)
        accountSkipClient(cursor);
    cursor.u64();
    const QByteArray sessionId = cursor.bytes();
    FrontLoginResponder::ContinueAnswer answer;
    const auto found = registrations_.constFind(sessionId);
    if (!cursor.atEnd() || found == registrations_.constEnd() || found->sessionEndMs <= nowMs()) {
        answer.result = ResultRegistrationSessionExpired;
    } else {
        registrationOf_.insert(session, sessionId);
        // The session goes on in the state it needs: connected, not signed in.
        answer.sessionState = 4;
    }
    logins_->setContinueAnswer(answer);
}

void LoopbackDeployment::changeLoginPassword(FrontPeerSession* session, FrontPeerCursor& cursor)
{
    const quint64 opaque = cursor.u64();
    const QByteArray oldProof = cursor.bytes();
    const QByteArray newProof = cursor.bytes();
    if (!cursor.atEnd() || oldProof.size() != 32 || newProof.size() != 32) {
        refuse(session, kAccountChangePassword, QStringLiteral("malformed"), opaque, cursor.position() >= 8);
        return;
    }
    // The password of the account the session signed in to (by password or
    // certificate); a session that is not signed in has none to change.
    const auto signedIn = sessions_.constFind(session);
    LoopbackAccountDirectory::Account* account =
        signedIn == sessions_.constEnd() ? nullptr : accounts_.find(signedIn->loginHash);
    if (!account) {
        refuse(session, kAccountChangePassword, QStringLiteral("session not signed in"), opaque, true);
        return;
    }
    if (account->passwordProof != oldProof) {
        session->send(0x8B31, accountResult(opaque, ResultOldPasswordRejected));
        return;
    }
    account->passwordProof = newProof;
    session->send(0x8B31, accountResult(opaque, 0));
}

bool LoopbackDeployment::serveAccount(FrontPeerSession* session, LoopbackAccountDirectory::Account& account,
                                      qint64 deviceHash, quint16 command, quint64 opaque, FrontPeerCursor& cursor)
{
    switch (command) {
    case kAccountIsTwoFactorEnabled:
        if (!cursor.atEnd()) {
            refuse(session, command, QStringLiteral("malformed"), opaque, true);
            return true;
        }
        session->send(0x8866,
                      FrontPeerMessageBytes().i64(qint64(opaque)).i64(0).boolean(!account.twoFactorKey.isEmpty()).data());
        return true;
    case kAccountSetTwoFactorKey:
        setTwoFactorKey(session, account, opaque, cursor);
        return true;
    case kAccountDeviceList:
        if (!cursor.atEnd()) {
            refuse(session, command, QStringLiteral("malformed"), opaque, true);
            return true;
        }
        listDevices(session, account, opaque);
        return true;
    case kAccountRenameDevice: {
        const QByteArray name = cursor.bytes();
        if (!cursor.atEnd() || name.size() > 128) {
            refuse(session, command, QStringLiteral("malformed"), opaque, true);
            return true;
        }
        if (LoopbackAccountDirectory::Account::Device* device = account.device(deviceHash))
            device->name = name;
        session->send(0x8824, accountResult(opaque, 0));
        return true;
    }
    case kAccountRemoveDevice:
        removeDevice(session, account, deviceHash, opaque, cursor);
        return true;
    case kAccountMoveHorizons:
        moveHorizons(session, account, deviceHash, opaque, cursor);
        return true;
    case kAccountRenewToken:
        if (!cursor.atEnd()) {
            refuse(session, command, QStringLiteral("malformed"), opaque, true);
            return true;
        }
        // The session's own token: the service keeps taking it.
        session->send(0x8B55, FrontPeerMessageBytes()
                                  .i64(qint64(opaque))
                                  .i64(0)
                                  .bytes(LoopbackAccountDirectory::deviceToken(account, deviceHash))
                                  .data());
        return true;
    default:
        return false;
    }
}

// Setting a key needs a code of the new key, and, while one is set, a code of
// the current key as well (the client sends none then, so a key is replaced
// by removing it first); removing it needs a code of the current key.
void LoopbackDeployment::setTwoFactorKey(FrontPeerSession* session, LoopbackAccountDirectory::Account& account,
                                         quint64 opaque, FrontPeerCursor& cursor)
{
    const QByteArray secret = cursor.bytes();
    const QByteArray newCode = cursor.bytes();
    const QByteArray oldCode = cursor.bytes();
    if (!cursor.atEnd()) {
        refuse(session, kAccountSetTwoFactorKey, QStringLiteral("malformed"), opaque, true);
        return;
    }
    const qint64 seconds = nowMs() / 1000;
    bool currentOk = false;
    const QByteArray currentKey = FrontPeerTotp::base32Decode(account.twoFactorKey, &currentOk);
    quint64 result = 0;
    if (secret.isEmpty()) {
        if (account.twoFactorKey.isEmpty())
            result = ResultRefused;
        else if (!FrontPeerTotp::accepts(currentKey, oldCode, seconds))
            result = ResultOldKeyCodeMismatch;
        else
            account.twoFactorKey.clear();
    } else {
        bool ok = false;
        const QByteArray key = FrontPeerTotp::base32Decode(secret, &ok);
        // At least 80 bits, as RFC 4226 asks of a shared secret.
        if (!ok || key.size() < 10)
            result = ResultRefused;
        else if (!account.twoFactorKey.isEmpty() && !FrontPeerTotp::accepts(currentKey, oldCode, seconds))
            result = ResultOldKeyCodeMismatch;
        else if (!FrontPeerTotp::accepts(key, newCode, seconds))
            result = ResultNewKeyCodeMismatch;
        else
            account.twoFactorKey = secret;
    }
    if (result == ResultRefused)
        refuse(session, kAccountSetTwoFactorKey, QStringLiteral("no key to change"), opaque, false);
    session->send(0x8864, accountResult(opaque, result));
}

// The horizons a device brings from another of the account: per chat its id,
// the first message id and the first service message id (a text). All of
// them are taken, or none when one names a chat the account is not in. Chat
// 0 is a chat the client keeps that has no id on the server yet (a single
// chat without messages): there is nothing to move, and it is passed over.
void LoopbackDeployment::moveHorizons(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                                      qint64 deviceHash, quint64 opaque, FrontPeerCursor& cursor)
{
    QHash<qint64, qint64> moved;
    const quint32 count = cursor.u32();
    bool readable = true;
    for (quint32 i = 0; i < count && cursor.ok() && readable; ++i) {
        const qint64 chatId = qint64(cursor.u64());
        const qint64 firstMessageId = qint64(cursor.u64());
        // A text: a 32-bit byte length (0xFFFFFFFF for none) and UTF-16.
        bool isNull = false;
        const QByteArray firstServiceMessage = cursor.bytes(&isNull);
        readable = firstServiceMessage.size() % 2 == 0;
        if (chatId != 0)
            moved.insert(chatId, firstMessageId);
    }
    if (!cursor.atEnd() || !readable) {
        refuse(session, kAccountMoveHorizons, QStringLiteral("malformed"), opaque, true);
        return;
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
        const Chat* found = chat(it.key());
        if (!found || !found->member(account.loginHash)) {
            refuse(session, kAccountMoveHorizons, QStringLiteral("not a member of chat %1").arg(it.key()), opaque, true);
            return;
        }
    }
    QHash<qint64, qint64>& stored = horizons_[{account.loginHash, deviceHash}];
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        stored.insert(it.key(), it.value());
    session->send(0x8869, accountResult(opaque, 0));
}

// A device record: a 64-bit field the client does not use (ours: the
// device's place in the account's list, from 1), the device hash, its name,
// when it registered, its address and its client OS byte.
void LoopbackDeployment::listDevices(FrontPeerSession* session, const LoopbackAccountDirectory::Account& account,
                                     quint64 opaque)
{
    FrontPeerMessageBytes body;
    body.i64(qint64(opaque)).i64(0).i32(account.devices.size());
    qint64 place = 0;
    for (const LoopbackAccountDirectory::Account::Device& device : account.devices) {
        const qint64 day = device.registeredMs / kAccountMsPerDay;
        body.i64(++place)
            .i64(device.hash)
            .bytes(device.name)
            .utcDateTime(kAccountUnixJulianDay + day, quint32(device.registeredMs - day * kAccountMsPerDay))
            .bytes(device.address)
            .i8(qint8(device.os));
    }
    session->send(0x8825, body.data());
}

void LoopbackDeployment::removeDevice(FrontPeerSession* session, LoopbackAccountDirectory::Account& account,
                                      qint64 deviceHash, quint64 opaque, FrontPeerCursor& cursor)
{
    const qint64 removed = qint64(cursor.u64());
    if (!cursor.atEnd()) {
        refuse(session, kAccountRemoveDevice, QStringLiteral("malformed"), opaque, true);
        return;
    }
    // A device signs out by itself; removing the one that asks is refused as
    // a device that is not among the others.
    int index = -1;
    for (int i = 0; i < account.devices.size(); ++i) {
        if (account.devices.at(i).hash == removed)
            index = i;
    }
    if (index < 0 || removed == deviceHash) {
        session->send(0x8826, accountResult(opaque, ResultNoSuchDevice));
        return;
    }
    account.devices.removeAt(index);
    account.removedDevices.append(removed);
    session->send(0x8826, accountResult(opaque, 0));
    // Its sessions end now; its next login hears that it was deleted.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->loginHash == account.loginHash && it->deviceHash == removed) {
            if (!it.key()->isClosed())
                it.key()->close();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}
