/*
 * Checks on Linux that TcpLowDelay switches the intended TCP sockets and no others. One test calls
 * it directly on two plain loopback connections; the other posts a chat message through
 * SMAPIClient, then looks up the process's own sockets to the service and expects the option on
 * each.
 */
#include "core/network/http/smapiclient.h"
#include "core/network/http/tcplowdelay.h"
#include "peers/loopbackmessageservice.h"
#include "support/loopbacktrust.h"
#include "messenger/postchatmessagedata_v3.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <sys/socket.h>
#endif

using namespace Messenger;
using namespace Messenger::smapi::client;

namespace {

#ifdef Q_OS_LINUX

// Descriptors of the process's sockets whose peer listens on the port.
QList<int> tcpLowDelaySocketsTo(quint16 port)
{
    QList<int> found;
    // Socket entries here are links to names such as "socket:[123]" that resolve to no file;
    // QDir::System keeps such dangling links in the listing.
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries) {
        const int fd = entry.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        // getpeername fails for descriptors that are not connected sockets, which drops them. The
        // port arrives in network order: 8080 (0x1F90) would read as 36895 on a little-endian
        // machine without ntohs.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET
            && ntohs(peer.sin_port) == port)
            found.append(fd);
    }
    return found;
}

TEST(TcpLowDelayTest, OnlySocketsToTheGivenPeerAreSwitched)
{
    QTcpServer first;
    QTcpServer second;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost));
    QTcpSocket toFirst;
    QTcpSocket toSecond;
    toFirst.connectToHost(QHostAddress::LocalHost, first.serverPort());
    toSecond.connectToHost(QHostAddress::LocalHost, second.serverPort());
    // The kernel completes the handshake from the listen queue, so neither server has to accept or
    // run an event loop.
    ASSERT_TRUE(toFirst.waitForConnected(5000));
    ASSERT_TRUE(toSecond.waitForConnected(5000));
    ASSERT_FALSE(TcpLowDelay::isEnabled(int(toFirst.socketDescriptor())));

    // The port matches but the address does not, so nothing is switched.
    EXPECT_EQ(TcpLowDelay::enableForPeer(QHostAddress(QStringLiteral("127.0.0.2")), first.serverPort()), 0);
    EXPECT_EQ(TcpLowDelay::enableForPeer(QHostAddress::LocalHost, first.serverPort()), 1);
    EXPECT_TRUE(TcpLowDelay::isEnabled(int(toFirst.socketDescriptor())));
    EXPECT_FALSE(TcpLowDelay::isEnabled(int(toSecond.socketDescriptor())));
    // Already switched: nothing left to do.
    EXPECT_EQ(TcpLowDelay::enableForPeer(QHostAddress(), first.serverPort()), 0);
}

TEST(TcpLowDelayTest, TheEnginesConnectionsToTheServiceSendWithoutDelay)
{
    trustLoopbackMessageService();
    LoopbackMessageService service;
    ASSERT_TRUE(service.start());
    SMAPIClient client;
    client.setBaseUrls({service.baseUrl()});
    client.setDataType(DataSerializer::JsonStream);
    client.setSslConfiguration(pinnedSslConfiguration());
    int answered = 0;
    QObject::connect(&client, &SMAPIClient::postChatMessageResponse, &client,
                     [&answered](RequestId, Error, PostChatMessageResponseData) { ++answered; });
    PostChatMessageData_v3 record;
    record.chatId = 77;
    record.senderMessageId = 1;
    record.data = "hello";
    ASSERT_NE(client.post("/chat_message_v2", SMAPIClient::Post, client.dataType(), record,
                          client.responseHandler("/chat_message_v2", &SMAPIClient::postChatMessageResponse)),
              0);
    // Runs the event loop so the response can be delivered; once it has, a connection to the
    // service must have been made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 1; }, 5000));

    const QList<int> sockets = tcpLowDelaySocketsTo(service.port());
    // With no sockets found, the loop below would pass without checking anything.
    ASSERT_FALSE(sockets.isEmpty());
    for (const int fd : sockets)
        EXPECT_TRUE(TcpLowDelay::isEnabled(fd)) << fd;
}

#endif

}  // namespace
