/*
 * Carries the account tasks' work over to the front connection's thread. The hand-over helpers
 * copy their values into a posted lambda and post the connect after it, so the values are in place
 * when the socket action runs. drive, by contrast, reads the connection state on the caller's
 * thread and picks one step; the states that follow reach the task through its own slot.
 */
#include "core/models/accounttasks/accounttaskhelpers.h"

#include "core/components/postfunc.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/utils/secretbytes.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace AccountTasks {

bool isNetworkError(quint64 code)
{
    return code == FrontendConnectionInterface::LocalResultDropped
           || code == FrontendConnectionInterface::LocalResultTimedOut
           || code == FrontendConnectionInterface::LocalResultWrongState;
}

bool isLoginNetworkCondition(quint64 code)
{
    // Wider than isNetworkError by two codes: both give true here and false there.
    return code == 0x4000000500000019ull || code == 0x4000000500000031ull || isNetworkError(code);
}

QByteArray passwordDigest(const QString& password)
{
    // OpenSSL overwrites its digest state; Qt's hash leaves the password's
    // last block behind in freed memory.
    QByteArray utf8 = password.toUtf8();
    // EVP_Digest writes into this buffer, so it must already have the 32 bytes of a SHA-256
    // result; the size check below relies on that length too.
    QByteArray digest(32, '\0');
    unsigned int size = 0;
    if (EVP_Digest(utf8.constData(), size_t(utf8.size()), reinterpret_cast<unsigned char*>(digest.data()), &size,
                   EVP_sha256(), nullptr) != 1
        || size != unsigned(digest.size()))
        digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
    // Covers only the UTF-8 copy made here; the QString stays with the caller.
    CoreApi::releaseSecret(utf8);
    return digest;
}

QString hexCode(quint64 code)
{
    // Lower-case and unpadded: 0 gives "0x0", 43 gives "0x2b".
    return QStringLiteral("0x") + QString::number(code, 16);
}

QByteArray randomBytes(int count)
{
    // May start uninitialized because either RAND_bytes or the fallback loop writes every byte.
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        for (char& byte : bytes)
            byte = char(QRandomGenerator::system()->bounded(256));
    }
    return bytes;
}

void post(FrontendConnectionInterface* connection, std::function<void(FrontendConnectionInterface*)> call,
          const QByteArray& name)
{
    if (!connection)
        return;
    // Captures the raw pointer, so a queued call does not prolong the connection's life.
    postFunc(connection, [connection, call = std::move(call)] { call(connection); }, name);
}

void postConnect(FrontendConnectionInterface* connection, ConnectMode mode)
{
    // Decided on the connection's thread, after the state change that brought
    // the task here has run to its end there (the timer is started, or stopped
    // by disconnectAndStopTrying). A running timer is not enough: its ticks
    // connect only once the reconnect guard is free.
    post(connection,
         [mode](FrontendConnectionInterface* c) {
             // With Now the retry question is not even asked; with UnlessRetryDue a due retry
             // leaves the connecting to the connection.
             if (mode == ConnectMode::Now || !c->willRetryOnItsOwn())
                 c->connectToServer();
         },
         "connectToServer");
}

void postDisconnect(FrontendConnectionInterface* connection)
{
    post(connection, [](FrontendConnectionInterface* c) { c->disconnectAndStopTrying(); }, "disconnectAndStopTrying");
}

void connectAnonymously(FrontendConnectionInterface* connection, const DeviceIdentity& device,
                        const QString* osDescription, ConnectMode mode)
{
    // Converted before posting, so the pointer need only be valid during this call. The separate
    // flag tells a null pointer, which leaves the client info alone, from an empty string, which
    // sets it empty.
    const QByteArray os = osDescription ? osDescription->toUtf8() : QByteArray();
    const bool withOs = osDescription != nullptr;
    post(connection,
         [device, os, withOs](FrontendConnectionInterface* c) {
             c->setDeviceHash(device.deviceHash);
             c->setDeviceName(device.deviceName.toUtf8());
             c->setDeviceUniqueHash(device.deviceUniqueHash);
             if (withOs)
                 c->setClientInfo(os);
             c->setCommandAfterConnect(0);
         },
         "AccountTasks::handOverDevice");
    postConnect(connection, mode);
}

void drive(FrontendConnectionInterface* connection, const std::function<void()>& whenDisconnected,
           const std::function<void()>& whenEncrypted)
{
    // Both callbacks run before drive returns, so lambdas built in the call are fine. In state 3
    // with an empty whenEncrypted, for example, the session is dropped and the task goes on from
    // the state 0 signal.
    switch (int(connection->connectionState())) {
    case 0:
        whenDisconnected();
        break;
    case 2:
    case 3:
        if (whenEncrypted)
            whenEncrypted();
        else
            postDisconnect(connection);
        break;
    case 4:
    case 5:
        postDisconnect(connection);
        break;
    default:
        break;
    }
}

void postPasswordLogin(FrontendConnectionInterface* connection, const LoginIdentity& identity,
                       const QByteArray& passwordDigest, const QByteArray& twoFACode, ConnectMode mode)
{
    // Everything is captured by value because the lambda runs later, when the caller's own copies
    // may have changed or gone.
    post(connection,
         [identity, passwordDigest, twoFACode](FrontendConnectionInterface* c) {
             c->prepareForPasswordLogin(identity.deviceHash, identity.clientInfo, identity.deviceUniqueHash,
                                        identity.deviceName, identity.login, passwordDigest, twoFACode);
         },
         "prepareForPasswordLogin");
    postConnect(connection, mode);
}

void postCertificateLogin(FrontendConnectionInterface* connection, const LoginIdentity& identity,
                          const QByteArray& privateKeyPem, const QByteArray& certificatePem, ConnectMode mode)
{
    post(connection,
         [identity, privateKeyPem, certificatePem](FrontendConnectionInterface* c) {
             c->prepareForCertLogin(identity.deviceHash, identity.clientInfo, identity.deviceUniqueHash,
                                    identity.deviceName, identity.login, privateKeyPem, certificatePem);
         },
         "prepareForCertLogin");
    postConnect(connection, mode);
}

void detach(FrontendConnectionInterface* connection, QObject* task)
{
    // The null signal and slot act as wildcards for this one receiver; other receivers stay
    // connected. A queued call already under way can still arrive, which the tasks' engaged_ test
    // turns away.
    if (connection)
        QObject::disconnect(connection, nullptr, task, nullptr);
}

}  // namespace AccountTasks
