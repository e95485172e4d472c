// The datagrams of a direct connection's hole punching as they arrive from
// the peer's announced addresses: probes, answers and anything else, read
// from a real socket on the loopback. Each datagram is a length byte and
// that many bytes. Once a path is established, what arrives on it goes on
// to the call as it came.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/network/calls/direct_connection.h"

#include <QUdpSocket>

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QUdpSocket* const peer = [] {
        auto* socket = new QUdpSocket;
        socket->bind(QHostAddress(QHostAddress::LocalHost), 0);
        return socket;
    }();
    DirectConnection connection;
    if (!connection.start())
        return 0;
    connection.setPeer(QHostAddress::LocalHost, QHostAddress::LocalHost, peer->localPort());
    int passedOn = 0;
    QByteArray lastPassedOn;
    QObject::connect(&connection, &DirectConnection::callbackIncomingPacket, [&](const QByteArray& packet) {
        ++passedOn;
        lastPassedOn = packet;
    });
    FuzzInput input(data, size);
    const QByteArray all = input.rest();
    int at = 0;
    int datagrams = 0;
    while (at < all.size() && datagrams++ < 64) {
        const int length = quint8(all[at++]);
        const QByteArray datagram = all.mid(at, length);
        at += datagram.size();
        if (peer->writeDatagram(datagram, QHostAddress::LocalHost, connection.localPort()) != datagram.size())
            continue;
        const int before = passedOn;
        const bool established = connection.established() != DirectConnection::NotEstablished;
        // Loopback datagrams are there once written.
        connection.onUdpReadyRead();
        if (passedOn > before && (!established || lastPassedOn != datagram))
            std::abort();
    }
    // Answers the connection sent to the peer are read away.
    while (peer->hasPendingDatagrams())
        peer->readDatagram(nullptr, 0);
    return 0;
}
