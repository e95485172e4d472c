/*
 * Decodes the answers to registration requests and emits them as signals of the connection. Four
 * commands have a layout of their own and return from the first switch; the other three share one
 * layout, read between the switches. Each path reads the whole body, checks its end, removes the
 * request's watchdog and only then emits. A malformed body therefore leaves the watchdog in place
 * and emits nothing.
 */
#include "core/network/frontregistrationresultshandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

// Captchas and session ids are never logged.
#define REGISTRATION_RESULT_LOG(name)                                                                             \
    qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName() << name << "opaque:"        \
                                                         << QString::number(opaque, 16)

QVector<quint16> FrontRegistrationResultsHandler::commands() const
{
    // Keep this list in step with the case labels of the two switches in handle().
    return {NewUserResult,       NewCaptchaResult,           CodeResentResult,         CheckLoginResult,
            NewUserVerifyResult, NewUserWithoutCaptchaResult, ChangeLoginPasswordResult};
}

bool FrontRegistrationResultsHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    switch (command) {
    case NewUserResult: {
        // Read only to move past it; without this call the opaque would be taken from the wrong
        // bytes.
        body.readByteArray();  // not used by the client
        const quint64 opaque = body.readUInt64();
        const quint64 result = body.readUInt64();
        const QByteArray captcha = body.readByteArray();
        const qint32 ttl = body.readInt32();
        const QByteArray sessionId = body.readByteArray();
        const qint32 sessionTtl = body.readInt32();
        // Nothing read above may be used before this check, since a short body can leave fields
        // without real content.
        if (!body.finishedExactly())
            return false;
        REGISTRATION_RESULT_LOG("processNewUserResult") << "result:" << QString::number(result, 16) << "ttl:" << ttl
                                                        << "sessionTtl:" << sessionTtl;
        // The opaque is the key that ties the answer to its request, so it goes both to the
        // watchdog and to the signal.
        connection.removeWatchDog(opaque);
        emit connection.callbackNewUserResult(opaque, result, captcha, ttl, sessionId, sessionTtl);
        return true;
    }
    case NewCaptchaResult: {
        const quint64 opaque = body.readUInt64();
        const QByteArray captcha = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        REGISTRATION_RESULT_LOG("processNewCaptcha");
        connection.removeWatchDog(opaque);
        // This answer carries no result code, so the signal gets 0, the value that means success
        // in the verification answer below.
        emit connection.callbackNewCaptcha(opaque, 0, captcha);
        return true;
    }
    case CodeResentResult: {
        const quint64 opaque = body.readUInt64();
        if (!body.finishedExactly())
            return false;
        REGISTRATION_RESULT_LOG("processResendConfirmationCode");
        connection.removeWatchDog(opaque);
        // The body is the opaque alone, so the result is again a fixed 0.
        emit connection.callbackCodeResent(opaque, 0);
        return true;
    }
    case NewUserVerifyResult: {
        const quint64 opaque = body.readUInt64();
        const quint64 result = body.readUInt64();
        const QByteArray newCaptcha = body.readByteArray();
        const QByteArray existentVCardData = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        // Written out instead of using the macro, because this line has its own format, with a 0x
        // prefix on the result.
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection.objectName() << "FrontendConnection::processNewUserVerifyResult"
            << "opaque:" << QString::number(opaque, 16) << "result:" << "0x" + QString::number(result, 16)
            << "existVCardData:" << existentVCardData.toHex();
        // Removed on failure too: a refusal is still an answer, and the request is no longer
        // waiting.
        connection.removeWatchDog(opaque);
        // A failure carries a captcha to try again with, a success the card.
        if (result != 0)
            emit connection.callbackNewUserVerifyResult(opaque, result, newCaptcha, QByteArray());
        else
            emit connection.callbackNewUserVerifyResult(opaque, result, QByteArray(), existentVCardData);
        return true;
    }
    default:
        break;
    }

    // The remaining commands carry just an opaque and a result, 8 bytes each, so a body of 16
    // bytes is accepted and one of 15 or 17 is refused.
    const quint64 opaque = body.readUInt64();
    const quint64 result = body.readUInt64();
    if (!body.finishedExactly())
        return false;
    connection.removeWatchDog(opaque);
    // The shared part is done; this second switch only picks the log name and the signal.
    switch (command) {
    case CheckLoginResult:
        REGISTRATION_RESULT_LOG("processCheckLoginResult") << "result:" << QString::number(result, 16);
        emit connection.callbackCheckLoginResult(opaque, result);
        break;
    case NewUserWithoutCaptchaResult:
        REGISTRATION_RESULT_LOG("processNewUserWithoutCaptchaResult") << "result:" << QString::number(result, 16);
        emit connection.callbackNewUserWithoutCaptchaResult(opaque, result);
        break;
    case ChangeLoginPasswordResult:
        REGISTRATION_RESULT_LOG("processChangeLoginPasswordResult") << "result:" << QString::number(result, 16);
        emit connection.callbackChangeLoginPasswordResult(opaque, result);
        break;
    // A code added to commands() but to neither switch would end here: its watchdog is removed and
    // the packet counts as handled, yet no signal tells the requester.
    default:
        break;
    }
    return true;
}

#undef REGISTRATION_RESULT_LOG
