#pragma once

#include "core/network/calls/calltimesource.h"
#include "core/network/calls/relayconnection.h"
#include "core/network/groupcallserverkeysparams.h"
#include "core/rtaudio/directconnectionsenderinterface.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class AudioPlayerInterface;
class QUdpSocket;

// The audio path of a group call to its server: a UDP socket and a relay
// connection that tests it, falling back to the relay's TCP connection.
// Outgoing packets carry a signed 32-bit number, incoming ones a 16-bit one.
// Lives on the call thread; only sendAudioPacket is entered from the audio
// thread, and it posts its datagram here.
class GroupCallConnection : public QObject,
                            public DirectConnectionSenderInterface,
                            public std::enable_shared_from_this<GroupCallConnection>
{
    Q_OBJECT

public:
    static constexpr int kReceiveBufferSize = 1472;

    explicit GroupCallConnection(CallTimeSource time = CallTimeSource::system());
    ~GroupCallConnection() override;

    // DirectConnectionSenderInterface: false while stopped.
    void sendAudioPacket(QByteArray packet, int number) override;
    bool sendPacket(const QByteArray& packet, int number);
    // Group calls carry no signal packets.
    bool sendSignalPacket(const QByteArray& payload);

    // Any IPv4 address unless a test sets another.
    void setBindAddress(const QHostAddress& address) { bindAddress_ = address; }
    void setStopped(bool stopped) { stopped_.store(stopped); }
    bool isStopped() const { return stopped_.load(); }
    bool isStarted() const { return started_.load(); }
    RelayConnection* relay() const { return relay_; }
    QUdpSocket* udpSocket() const { return udpSocket_; }

signals:
    void callbackIncomingPacket(QByteArray ba);
    void callbackError(CoreApi::CalledPartyReturnCode err);

public slots:
    // isOk runs once, with the first tunnel result, before the datagrams
    // that came earlier are read. A second start before stop does nothing.
    void start(GroupCallServerKeysParams params, bool isUdpBlocked, std::function<void(bool)> isOk);
    void stop();

private slots:
    void onUdpReadyRead();

private:
    void writePacket(const QByteArray& datagram);
    void release();

    const CallTimeSource time_;
    QHostAddress bindAddress_{QHostAddress::AnyIPv4};
    QUdpSocket* udpSocket_ = nullptr;
    RelayConnection* relay_ = nullptr;
    QMetaObject::Connection firstResult_;
    QByteArray receiveBuffer_;
    std::atomic<bool> stopped_{true};
    std::atomic<bool> started_{false};
};

// Feeds what the group connection receives to the group player: the 16-bit
// number's low 15 bits (the player's wire number) and the bundle after it.
class GroupCallAudioProcessor : public QObject
{
    Q_OBJECT

public:
    void setPlayer(std::shared_ptr<AudioPlayerInterface> player) { player_ = std::move(player); }
    void setPaused(bool paused) { paused_ = paused; }
    bool isPaused() const { return paused_; }

public slots:
    void onIncomingPacket(QByteArray packet);

private:
    std::shared_ptr<AudioPlayerInterface> player_;
    bool paused_ = false;
};
