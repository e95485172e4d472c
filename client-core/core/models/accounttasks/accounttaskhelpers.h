#pragma once

// What the account tasks share in talking to the front connection: the
// client-side codes that count as network errors, the password digest, and
// posting to the connection's thread.

#include "core/datamodels/deviceidentity.h"

#include <QByteArray>
#include <QString>

#include <functional>

class FrontendConnectionInterface;
class QObject;

namespace AccountTasks {

// Dropped with the connection, timed out, or refused for the session state. A
// request that could not be registered (0x4000001000000001) is not one.
bool isNetworkError(quint64 code);

// What the server gets in place of a password: SHA-256 of its UTF-8 bytes.
// Login refusals that the tasks treat as network conditions.
bool isLoginNetworkCondition(quint64 code);

QByteArray passwordDigest(const QString& password);

QString hexCode(quint64 code);

// Bytes of the cryptographic random generator.
QByteArray randomBytes(int count);

// Runs call on the connection's thread, in posting order, only while the
// connection exists. Every hand-over and socket action goes this way, so the
// values reach the connection ahead of the connect that uses them.
void post(FrontendConnectionInterface* connection, std::function<void(FrontendConnectionInterface*)> call,
          const QByteArray& name);

// How a task connects. A task's own step connects at once. A drop to state 0
// reconnects at once only when the connection has no retry of its own due:
// after a refused or failed connect its reconnect timer paces the attempts,
// and connecting on every refusal would spin.
enum class ConnectMode { Now, UnlessRetryDue };

void postConnect(FrontendConnectionInterface* connection, ConnectMode mode = ConnectMode::Now);
// Drops the session without reconnecting; state 0 follows.
void postDisconnect(FrontendConnectionInterface* connection);

// Hands over the device identity (and the OS description, when given), asks
// for no login after connecting and connects: the anonymous session of the
// login check and the registrations.
void connectAnonymously(FrontendConnectionInterface* connection, const DeviceIdentity& device,
                        const QString* osDescription, ConnectMode mode = ConnectMode::Now);

// The common drive step by connection state: 0 runs whenDisconnected; 2 or 3
// runs whenEncrypted, or drops the session when there is none (a sign-in logs
// in on a session of its own); 4 or 5 drops the session; 1 and other states
// wait. A drop comes back through state 0.
void drive(FrontendConnectionInterface* connection, const std::function<void()>& whenDisconnected,
           const std::function<void()>& whenEncrypted);

// What a login hand-over tells the connection of the device and the account.
struct LoginIdentity
{
    qint64 deviceHash = 0;
    QByteArray clientInfo;
    QByteArray deviceUniqueHash;
    QByteArray deviceName;
    QByteArray login;
};

// Hand over a password (digest) or certificate login, then connect.
void postPasswordLogin(FrontendConnectionInterface* connection, const LoginIdentity& identity,
                       const QByteArray& passwordDigest, const QByteArray& twoFACode,
                       ConnectMode mode = ConnectMode::Now);
void postCertificateLogin(FrontendConnectionInterface* connection, const LoginIdentity& identity,
                          const QByteArray& privateKeyPem, const QByteArray& certificatePem,
                          ConnectMode mode = ConnectMode::Now);

// Detaches every signal of the connection from the task.
void detach(FrontendConnectionInterface* connection, QObject* task);

}  // namespace AccountTasks
