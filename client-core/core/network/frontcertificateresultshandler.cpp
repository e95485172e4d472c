/*
 * Reads the answers to certificate, token and two-factor requests and passes them on as signals.
 * All of them begin with the request's opaque number and a result, which are read once before the
 * switch; the cases then read what is left and check that the body ended exactly there. Only after
 * that check is a watchdog removed and the signal emitted, so a malformed answer changes nothing
 * and returns false.
 */
#include "core/network/frontcertificateresultshandler.h"

#include "core/network/frontbodylists.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

// Tokens and certificates are never logged, only counts.
#define CERTIFICATE_RESULT_LOG(name)                                                                              \
    qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName() << name << "opaque:"        \
                                                         << QString::number(opaque, 16)

// These eight commands are the cases of handle(); the two lists have to be changed together.
QVector<quint16> FrontCertificateResultsHandler::commands() const
{
    return {CertReqResult,           CertMakeResult,   SetTwoFAKeyResult, IsTwoFAEnabledResult, OwnEncryptionCertsV4Result,
            EncryptionCertsV4Result, RenewTokenResult, ContentCertResult};
}

bool FrontCertificateResultsHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    // These reads need no check of their own: if the body is too short, the reader stays failed
    // and finishedExactly() in the chosen case returns false.
    const quint64 opaque = body.readUInt64();
    const quint64 result = body.readUInt64();

    switch (command) {
    case CertReqResult: {
        const quint64 reqId = body.readUInt64();
        if (!body.finishedExactly())
            return false;
        CERTIFICATE_RESULT_LOG("processCertReqResult") << "result:" << QString::number(result, 16);
        connection.removeWatchDog(opaque);
        emit connection.callbackCertReq(opaque, result, reqId);
        return true;
    }
    case CertMakeResult: {
        CertMakeResultParams params;
        params.value = body.readInt64();
        // The encryption list comes first. Both lists have the same type and encoding, so swapping
        // the two reads would pass the length check and mix up the certificates unnoticed.
        params.encryptionCertificates = readFrontByteArrayList(body);
        params.loginCertificates = readFrontByteArrayList(body);
        if (!body.finishedExactly())
            return false;
        CERTIFICATE_RESULT_LOG("processCertMakeResult")
            << "result:" << QString::number(result, 16) << "certs count:" << params.encryptionCertificates.size()
            << params.loginCertificates.size();
        // Removed before the signal, so the request no longer has its watchdog when directly
        // connected receivers run.
        connection.removeWatchDog(opaque);
        emit connection.callbackCertMakeResult(opaque, result, params);
        return true;
    }
    case IsTwoFAEnabledResult: {
        const bool enabled = body.readBool();
        if (!body.finishedExactly())
            return false;
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection.objectName() << "FrontendConnection::processIsTwoFAEnabledResult"
            << "opaque:" << QString::number(opaque, 16) << "result:" << QString::number(result, 16)
            << "enabled:" << enabled;
        connection.removeWatchDog(opaque);
        emit connection.callbackIs2FAEnabledResultReceived(opaque, result, enabled);
        return true;
    }
    case OwnEncryptionCertsV4Result: {
        // Asked for inside the login, or again later, without a watchdog.
        // The list follows only a success whose hash did not match.
        bool hashMatches = false;
        QByteArrayList certificates;
        // Reading a list that was not sent would fail the reader and refuse a good answer. With
        // result 0 and byte 0 a list is read; with result 0 and byte 1 the body ends after that
        // byte; with another result it ends after the first 16 bytes, and the receivers get an
        // empty list and false.
        if (result == 0) {
            const qint8 isHashMatch = body.readInt8();
            hashMatches = isHashMatch != 0;
            if (isHashMatch == 0)
                certificates = readFrontByteArrayList(body);
        }
        if (!body.finishedExactly())
            return false;
        CERTIFICATE_RESULT_LOG("processGetOwnEncryptionCertsV4Result")
            << "result:" << QString::number(result, 16) << "isHashMatch" << hashMatches
            << "Own Encryption Certs:" << certificates.size();
        emit connection.callbackOwnEncryptionCertsV4Result(opaque, result, certificates, hashMatches);
        return true;
    }
    case EncryptionCertsV4Result: {
        // The cast keeps the value unsigned: a byte 0xFF is passed on as 255, not -1.
        const quint8 findResult = quint8(body.readInt8());
        const QByteArrayList certificates = readFrontByteArrayList(body);
        if (!body.finishedExactly())
            return false;
        CERTIFICATE_RESULT_LOG("processGetEncryptionCertsV4Result")
            << "result:" << QString::number(result, 16) << "findResult:" << findResult
            << "certs count:" << certificates.size();
        connection.removeWatchDog(opaque);
        emit connection.callbackEncryptionCertsV4Result(opaque, 0, certificates, findResult);
        return true;
    }
    // Both answers carry a single byte array, so they share the reading and the check; the command
    // then selects only the log name and the signal.
    case RenewTokenResult:
    case ContentCertResult: {
        const QByteArray bytes = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        connection.removeWatchDog(opaque);
        if (command == RenewTokenResult) {
            CERTIFICATE_RESULT_LOG("processSMAPIRenewTokenResult") << "result:" << QString::number(result, 16);
            emit connection.callbackSMAPIRenewTokenResult(opaque, result, bytes);
        } else {
            CERTIFICATE_RESULT_LOG("processGetContentCertResult") << "result:" << QString::number(result, 16);
            emit connection.callbackGetContentCertResult(opaque, result, bytes);
        }
        return true;
    }
    // Nothing follows the two common numbers, so the body must be exactly 16 bytes long.
    case SetTwoFAKeyResult:
        if (!body.finishedExactly())
            return false;
        qCDebug(FrontendConnection::logCategory()).noquote()
            << connection.objectName() << "FrontendConnection::processSet2FAKeyResult"
            << "opaque:" << QString::number(opaque, 16) << "result:" << QString::number(result, 16);
        connection.removeWatchDog(opaque);
        emit connection.callbackSet2FAKeyResultReceived(opaque, result);
        return true;
    // Reached only for a command that commands() does not list; the watchdog is left alone.
    default:
        return false;
    }
}

#undef CERTIFICATE_RESULT_LOG
