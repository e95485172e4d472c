// The account family of the front connection: registration, sign-up check,
// password change, certificates, the message-service token and two-factor,
// and the account results that change the connection's own state.

#include "core/network/frontendconnection.h"

#include "core/network/frontloginpackets.h"
#include "core/network/frontpacketwriter.h"

// Builds and writes the account requests and applies the account answers that alter the connection
// itself. A sender first calls startRequest, which may refuse, report the failure through the
// result signal and leave nothing to send; after that it frames the command and its fields and
// passes the packet to writePacket. That order matters because startRequest may replace an opaque
// of 0 with a fresh one, which then has to go into the packet. sendGetOwnEncryptionCerts is the
// exception: it checks the state itself and has no watchdog. The process methods update the stored
// fields before they emit, so receivers find the connection already changed.
#define ACCOUNT_LOG qCDebug(lcFrontendConnection).noquote() << objectName()

namespace {

// Each code stands for one fixed field order, so a body and its code have to change together. The
// bodies of 0x08C2, 0x08C3 and 0x08C5 begin with the client identification; the older forms 0x08B4
// and 0x08B3 do not have it.
constexpr quint16 kAccountNewUserCommand = 0x08B4;
constexpr quint16 kAccountNewUserV2Command = 0x08C2;
constexpr quint16 kAccountNewUserWithoutCaptchaCommand = 0x08C5;
constexpr quint16 kAccountNewUserVerifyCommand = 0x08B9;
constexpr quint16 kAccountRepeatCodeCommand = 0x08B7;
constexpr quint16 kAccountChangeCaptchaCommand = 0x08B6;
constexpr quint16 kAccountCheckLoginCommand = 0x08B3;
constexpr quint16 kAccountCheckLoginV2Command = 0x08C3;
constexpr quint16 kAccountChangeLoginPasswordCommand = 0x0B31;
constexpr quint16 kAccountCertReqCommand = 0x0820;
constexpr quint16 kAccountCertMakeCommand = 0x0821;
constexpr quint16 kAccountContentCertCommand = 0x0B5A;
constexpr quint16 kAccountEncryptionCertsV4Command = 0x0B50;
constexpr quint16 kAccountRenewTokenCommand = 0x0B55;
constexpr quint16 kAccountIsTwoFAEnabledCommand = 0x0866;
constexpr quint16 kAccountSetTwoFAKeyCommand = 0x0864;

constexpr uchar kAccountTestingContour = 1;
// Has to equal the number that isTester compares with in the class declaration.
constexpr quint8 kAccountTesterClientKind = 4;

}  // namespace

void FrontendConnection::registerAccountMetaTypes()
{
    qRegisterMetaType<CertMakeResultParams>("CertMakeResultParams");
    // QByteArrayList is an alias of QList<QByteArray>. A queued connection looks the type up by
    // the name written in the signal, so the alias needs a registration of its own.
    qRegisterMetaType<QByteArrayList>("QByteArrayList");
    // The name has no space after the comma because Qt normalises signatures that way; a queued
    // signal asks for exactly this spelling.
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<EPushTokenType>("EPushTokenType");
    qRegisterMetaType<MessagingErrorInfo>("MessagingErrorInfo");
}

void FrontendConnection::writeClientIdentification(QDataStream& stream) const
{
    // Writes 4 + 1 + 1 = 6 bytes, and the explicit casts fix that layout whatever the field types
    // are. Going from quint8 to qint8 keeps the bits: a kind of 200 becomes -56 but is still the
    // byte 0xC8 on the wire.
    stream << qint32(clientBuild_) << qint8(clientKind_) << qint8(clientOs_);
}

// --- registration, sign-up check and passwords ------------------------------

void FrontendConnection::sendNewUser(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                                     int loginType)
{
    // Logs the first parameter and the login type but not param2; keep it that way when changing
    // the line.
    ACCOUNT_LOG << "FrontendConnection::" << "sendNewUser" << QString::fromUtf8(param1) << loginType;
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.newUser,
                      QStringLiteral("sendNewUser"), &FrontendConnectionInterface::callbackNewUserResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountNewUserCommand);
    // The opaque is the second field here, behind param1, while the verify and check-login bodies
    // start with it. The order belongs to this command and cannot be aligned with the others.
    writer.stream() << param1 << qint64(opaqueData) << qint32(loginType) << param2;
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendNewUserV2(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                                       int loginType)
{
    ACCOUNT_LOG << "FrontendConnection::" << "sendNewUserV2" << QString::fromUtf8(param1) << loginType;
    // Answers through the same signal and with the same time-out as sendNewUser, so a receiver
    // that uses both forms can tell them apart by the opaque alone.
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.newUser,
                      QStringLiteral("sendNewUserV2"), &FrontendConnectionInterface::callbackNewUserResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountNewUserV2Command);
    // The identification has to come before the remaining fields; the rest of the body equals that
    // of sendNewUser.
    writeClientIdentification(writer.stream());
    writer.stream() << param1 << qint64(opaqueData) << qint32(loginType) << param2;
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendNewUserLoginWithoutCaptcha(quint64 opaqueData, const QByteArray& param1,
                                                        const QByteArray& param2)
{
    ACCOUNT_LOG << "FrontendConnection::" << "sendNewUserLoginWithoutCaptcha" << QString::fromUtf8(param1);
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.newUser,
                      QStringLiteral("sendNewUserLoginWithoutCaptcha"),
                      &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountNewUserWithoutCaptchaCommand);
    writeClientIdentification(writer.stream());
    // Carries no login type, unlike the two forms above, so the field must not be copied over from
    // them.
    writer.stream() << param1 << qint64(opaqueData) << param2;
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendNewUserVerify(quint64 opaqueData, const QByteArray& verifyCode)
{
    // The code itself is never logged.
    ACCOUNT_LOG << "FrontendConnection::sendNewUserVerify with opaque" << opaqueData;
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.command,
                      QStringLiteral("sendNewUserVerify"), &FrontendConnectionInterface::callbackNewUserVerifyResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountNewUserVerifyCommand);
    writer.stream() << qint64(opaqueData) << verifyCode;
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendRepeatCode(quint64 opaqueData)
{
    ACCOUNT_LOG << "sendRepeatCode";
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.repeatCode,
                      QStringLiteral("sendRepeatCode"),
                      [this](quint64 opaque, quint64 result) { emit callbackCodeResent(opaque, qint64(result)); }))
        return;
    // opaqueData is nonzero by now even if the caller relied on the default 0, because
    // startRequest has put the drawn number into it. The packet and the watchdog therefore share
    // one opaque.
    writePacket(FrontPacketWriter::opaqueOnlyPacket(kAccountRepeatCodeCommand, opaqueData));
}

void FrontendConnection::sendChangeCaptcha(quint64 opaqueData)
{
    ACCOUNT_LOG << "sendChangeCaptcha";
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.command,
                      QStringLiteral("sendChangeCaptcha"), [this](quint64 opaque, quint64 result) {
                          // The result is passed on as qint64, while the signal overload of
                          // startRequest accepts signals with a quint64 result, so a lambda does
                          // the conversion. The empty array tells receivers that a failure brings
                          // no new captcha.
                          emit callbackNewCaptcha(opaque, qint64(result), QByteArray());
                      }))
        return;
    writePacket(FrontPacketWriter::opaqueOnlyPacket(kAccountChangeCaptchaCommand, opaqueData));
}

void FrontendConnection::sendCheckLogin(quint64 opaqueData, const QByteArray& loginHash)
{
    ACCOUNT_LOG << "sendCheckLogin" << opaqueData;
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.command,
                      QStringLiteral("sendCheckLogin"), &FrontendConnectionInterface::callbackCheckLoginResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountCheckLoginCommand);
    writer.stream() << qint64(opaqueData) << loginHash;
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendCheckLoginV2(quint64 opaqueData, const QByteArray& loginHash)
{
    // The hash is binary, so it is written as hex to keep the log readable.
    ACCOUNT_LOG << "sendCheckLoginV2" << "opaque:" << opaqueData << "loginHash:" << loginHash.toHex();
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.command,
                      QStringLiteral("sendCheckLoginV2"), &FrontendConnectionInterface::callbackCheckLoginResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountCheckLoginV2Command);
    writeClientIdentification(writer.stream());
    writer.stream() << qint64(opaqueData) << loginHash;
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendChangeLoginPassword(quint64 opaqueData, const QByteArray& oldPassword,
                                                 const QByteArray& newPassword)
{
    // Neither digest is logged.
    if (!startRequest(opaqueData, FrontStateRule::AtLeastTlsEncrypted, timeouts_.passwordChange,
                      QStringLiteral("sendChangeLoginPassword"),
                      &FrontendConnectionInterface::callbackChangeLoginPasswordResult))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountChangeLoginPasswordCommand);
    // Old password first, then the new one. Both are QByteArray, so the compiler does not notice a
    // swap, and the server would check the wrong value.
    writer.stream() << qint64(opaqueData) << oldPassword << newPassword;
    writePacket(writer.finishPacket());
}

// --- certificates, tokens and two-factor ------------------------------------

void FrontendConnection::sendCertReq(quint64 opaqueData, const QByteArray& loginCertReq, const QByteArray& encCertReq)
{
    // PasswordOrLoggedIn is wider than the LoggedIn rule of the requests further down, so a
    // certificate can be requested before the sign-in is complete. sendCertMake uses the same
    // rule, as it continues with the request id.
    if (!startRequest(opaqueData, FrontStateRule::PasswordOrLoggedIn, timeouts_.command, QStringLiteral("sendCertReq"),
                      &FrontendConnectionInterface::callbackCertReq))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountCertReqCommand);
    // The encryption request goes first on the wire.
    writer.stream() << qint64(opaqueData) << encCertReq << loginCertReq;
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendCertMake(quint64 opaqueData, quint64 reqId)
{
    ACCOUNT_LOG << "sendCertMake" << opaqueData << reqId;
    if (!startRequest(opaqueData, FrontStateRule::PasswordOrLoggedIn, timeouts_.command, QStringLiteral("sendCertMake"),
                      &FrontendConnectionInterface::callbackCertMakeResult))
        return;
    FrontPacketWriter writer;
    // The 16 matches the body written next, 8 bytes for each of the two qint64 values. Adjust it
    // if a field is added or resized.
    writer.beginPacket(kAccountCertMakeCommand, 16);
    writer.stream() << qint64(opaqueData) << qint64(reqId);
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendGetContentCert(quint64 opaqueData)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QStringLiteral("sendGetContentCert"),
                      &FrontendConnectionInterface::callbackGetContentCertResult))
        return;
    writePacket(FrontPacketWriter::opaqueOnlyPacket(kAccountContentCertCommand, opaqueData));
}

void FrontendConnection::sendGetOwnEncryptionCerts(quint64 opaqueData)
{
    // As the login's own request: no watchdog, whose answer would touch none.
    // Not signed in, the next sign-in asks for them anyway; the caller, who
    // may hold uploads for the answer, is told nothing was sent.
    if (!frontStateAllows(FrontStateRule::LoggedIn, state_)) {
        // Emitted directly from this call, before it returns, so a caller must be ready for the
        // answer by then. The opaque is passed back unchanged, even when it is 0, since no
        // startRequest has drawn another.
        emit callbackOwnEncryptionCertsV4Result(opaqueData, LocalResultWrongState, {}, false);
        return;
    }
    ACCOUNT_LOG << "sendGetOwnEncryptionCerts" << QString::number(opaqueData, 16);
    // Without a watchdog no time-out reports a missing answer, so a caller that waits for one
    // needs its own limit.
    writePacket(FrontLoginPackets::ownEncryptionCertificatesRequest(opaqueData, ownCertificatesHash_));
}

void FrontendConnection::sendGetEncryptionCertsV4(quint64 opaqueData, const QByteArray& receiverLogin,
                                                  qint64 hashOfKnownCertificates)
{
    ACCOUNT_LOG << "sendGetEncryptionCertsV4" << receiverLogin.toHex();
    // Q_FUNC_INFO yields the full signature in a form that depends on the compiler, so the request
    // name is fit for logs but not for comparisons.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QString::fromLatin1(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackEncryptionCertsV4Result))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountEncryptionCertsV4Command);
    writer.stream() << qint64(opaqueData) << receiverLogin << qint64(hashOfKnownCertificates);
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendSMAPIRenewToken(quint64 opaqueData)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QStringLiteral("sendSMAPIRenewToken"),
                      &FrontendConnectionInterface::callbackSMAPIRenewTokenResult))
        return;
    writePacket(FrontPacketWriter::opaqueOnlyPacket(kAccountRenewTokenCommand, opaqueData));
}

void FrontendConnection::sendIsTwoFAEnabled(quint64 opaqueData)
{
    ACCOUNT_LOG << "FrontendConnection::sendIsTwoFAEnabled";
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QString::fromLatin1(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived))
        return;
    writePacket(FrontPacketWriter::opaqueOnlyPacket(kAccountIsTwoFAEnabledCommand, opaqueData));
}

void FrontendConnection::sendSetAccount2FAKey(quint64 opaqueData, const QByteArray& secretKey,
                                              const QByteArray& newKeyVerificationCode,
                                              const QByteArray& oldKeyVerificationCode)
{
    // Only the length: neither the secret nor the codes are logged.
    ACCOUNT_LOG << "sendSetAccount2FAKey" << "secretKey length:" << secretKey.size();
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, QStringLiteral("sendSetAccount2FAKey"),
                      &FrontendConnectionInterface::callbackSet2FAKeyResultReceived))
        return;
    FrontPacketWriter writer;
    writer.beginPacket(kAccountSetTwoFAKeyCommand);
    // The code for the new key goes before the one for the old key, which follows the parameter
    // order. All three values share one type, so only the position tells them apart.
    writer.stream() << qint64(opaqueData) << secretKey << newKeyVerificationCode << oldKeyVerificationCode;
    writePacket(writer.finishPacket());
}

// --- results that change the connection -------------------------------------

void FrontendConnection::processDeviceList(quint64 opaque, quint64 result, const QList<DeviceInfo>& devices)
{
    deviceList_ = devices;
    // Ends the wait for this request. If the watchdog stayed, its time-out would later report a
    // failure for an opaque that has already been answered.
    removeWatchDog(opaque);
    // Emits the stored list, so a receiver that calls deviceList() inside its slot sees the same
    // content as the argument.
    emit callbackDeviceList(opaque, result, deviceList_);
}

void FrontendConnection::processClientSettings(quint8 contourInfo, const QMap<QString, QString>& settings,
                                               qulonglong hash)
{
    // Only contour 1 changes the kind; with another value clientKind_ stays as it was. The signal
    // is emitted for each delivery with contour 1, even if the settings are unchanged, and comes
    // before the settings result.
    if (contourInfo == kAccountTestingContour) {
        setClientKind(kAccountTesterClientKind);
        emit callbackNowYouTester();
    }
    // Hash 0 never matches: such settings always count as new.
    const bool changed = hash == 0 || hash != qulonglong(clientSettingsHash_);
    // With a stored hash of 7, an incoming 7 keeps the cached map and ignores the one passed in,
    // whereas 9 replaces both. An incoming 0 replaces the map and stores 0, so the next delivery
    // counts as new whatever its hash is.
    if (changed) {
        cachedClientSettings_ = settings;
        clientSettingsHash_ = qint64(hash);
    }
    ACCOUNT_LOG << "processClientSettings" << "contour:" << contourInfo << "count:" << settings.size()
                << "changed:" << changed;
    // Sends the cached map and not the parameter, so receivers get the settings in force even when
    // an unchanged delivery was not stored. The last argument lets them skip applying the same
    // values again.
    emit callbackClientSettingsResult(cachedClientSettings_, contourInfo, qulonglong(clientSettingsHash_), changed);
}

void FrontendConnection::processConnectionPreempted(const QByteArray& otherDeviceName)
{
    ACCOUNT_LOG << "processConnectionPreemptedNotify" << QString::fromUtf8(otherDeviceName);
    // The receivers see a connection that is already going down.
    disconnectFromHost();
    // otherDeviceName is a reference that is read after the disconnect, so the caller must not
    // pass a field that disconnecting clears.
    emit callbackConnectionPreempted(otherDeviceName);
}

#undef ACCOUNT_LOG
