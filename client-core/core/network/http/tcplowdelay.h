#pragma once

#include <QHostAddress>

class QNetworkReply;

namespace Messenger {
namespace smapi {
namespace client {

// Turns off Nagle's algorithm on sockets the process owns but cannot reach
// through Qt: QNetworkAccessManager keeps its connections to itself and
// leaves the option off, and it writes a request's headers and body in two
// pieces, so the body would wait for the server's delayed acknowledgement of
// the headers (about 40 ms per request).
class TcpLowDelay
{
public:
    // Every connected TCP socket of the process whose peer is the port (and
    // the address, unless it is null) gets TCP_NODELAY. Returns how many were
    // switched; 0 where the platform offers no way to find them.
    static int enableForPeer(const QHostAddress& address, quint16 port);
    // Once the reply's connection is encrypted, before the request's body
    // goes out, its sockets to the reply's host and port get TCP_NODELAY.
    // A kept-alive connection keeps the option for later requests.
    static void enableForReply(QNetworkReply* reply);
    // Whether the socket has TCP_NODELAY set.
    static bool isEnabled(int socketDescriptor);
};

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
