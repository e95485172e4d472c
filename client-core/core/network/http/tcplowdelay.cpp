/*
 * Qt does not expose the sockets behind its network replies, so on Linux the process's own
 * descriptors are searched for them. When a reply reports its connection as encrypted, each
 * descriptor listed by the kernel is compared with the reply's host and port, and matching TCP
 * sockets get TCP_NODELAY. Elsewhere the same functions exist but find and change nothing.
 */
#include "core/network/http/tcplowdelay.h"

#include <QNetworkReply>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace Messenger {
namespace smapi {
namespace client {

void TcpLowDelay::enableForReply(QNetworkReply* reply)
{
    if (!reply)
        return;
    // Direct: the header is on the wire already and the body follows as soon
    // as the reply's thread hands it over.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply] {
        const QUrl url = reply->url();
        // QHostAddress does not resolve names, so a host given as a name yields a null address and
        // the search goes by port alone; a numeric host narrows it to that peer.
        enableForPeer(QHostAddress(url.host()), quint16(url.port(443)));
    }, Qt::DirectConnection);
}

#ifdef Q_OS_LINUX

namespace {

bool tcpLowDelayPeerMatches(int fd, const QHostAddress& address, quint16 port)
{
    int type = 0;
    socklen_t typeLength = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return false;
    // Large enough for either address family; the family field then decides which layout is read.
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)
        return false;
    QHostAddress peerAddress;
    quint16 peerPort = 0;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        peerAddress.setAddress(ntohl(in->sin_addr.s_addr));
        peerPort = ntohs(in->sin_port);
    } else {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        peerAddress.setAddress(in6->sin6_addr.s6_addr);
        peerPort = ntohs(in6->sin6_port);
    }
    // The tolerant comparison lets an IPv4 peer match when a dual-stack socket reports it in its
    // IPv6-mapped form.
    return peerPort == port && (address.isNull() || peerAddress.isEqual(address, QHostAddress::TolerantConversion));
}

}  // namespace

int TcpLowDelay::enableForPeer(const QHostAddress& address, quint16 port)
{
    int switched = 0;
    // Sockets appear here as links whose targets are not real paths, and QDir lists such links
    // only with the System filter.
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries) {
        bool numeric = false;
        const int fd = entry.toInt(&numeric);
        // A descriptor may have been closed since the listing; its socket queries then fail and it
        // is skipped. Sockets already switched are not counted: of three matches with one already
        // set, the result is 2.
        if (!numeric || !tcpLowDelayPeerMatches(fd, address, port) || isEnabled(fd))
            continue;
        const int on = 1;
        if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0)
            ++switched;
    }
    return switched;
}

bool TcpLowDelay::isEnabled(int socketDescriptor)
{
    int value = 0;
    socklen_t length = sizeof(value);
    // A closed descriptor or one that is not a TCP socket also gives false.
    return getsockopt(socketDescriptor, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 && value != 0;
}

#else

int TcpLowDelay::enableForPeer(const QHostAddress&, quint16)
{
    return 0;
}

bool TcpLowDelay::isEnabled(int)
{
    return false;
}

#endif

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
