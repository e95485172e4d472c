/*
 * Declares the call object that joins three flows: encrypted records from the call server, signal
 * packets that carry the key agreement, and audio datagrams. Server bytes pass through
 * connectionCipher_ and reader_, which calls back into the private record-handler overrides; media
 * has its own UDP and TCP sockets beside that connection. Timers drive the UDP test, the
 * keep-alives and reconnection. Nearly all fields are plain and unlocked, so they belong to the
 * context's thread, while the few atomics are what other threads may read.
 */
#pragma once

#include "core/network/calldefinitionparams.h"
#include "core/network/calls/callcontextbase.h"
#include "core/network/calls/callrecordreader.h"
#include "core/network/calls/callrecords.h"
#include "core/network/calls/directconnectionsinternalobjectinterface.h"
#include "core/rtaudio/directconnectionsenderinterface.h"

#include <QAbstractSocket>
#include <QHostAddress>

#include <optional>

class AudioPlayerOpusDirect;
class CallContextCrypto;
class DirectConnection;
class DirectConnectionEncryptionEstablisher;
class DirectConnectionSignalTransportProtocolImpl;
class QTcpSocket;
class QUdpSocket;

// The live state of a one-to-one call on DirectConnectionThread: the
// encrypted session with the call server, the media paths to the peer
// (relay UDP, forced TCP through the server, or peer to peer), the key
// agreement over the reliable signal layer and reconnection after short
// losses. Only sendAudioPacket runs elsewhere (the audio thread): it reads
// atomics and posts its datagram here.
class CallContext : public CallContextBase,
                    public DirectConnectionsInternalObjectInterface,
                    public DirectConnectionSenderInterface,
                    private CallRecordHandler
{
    Q_OBJECT

public:
    enum class UdpTestStatus : int { Testing = 0, Passed = 1, Failed = 2 };

    // Eight steps of 500 ms come to 4 seconds of testing, and 29 reconnect ticks of 1000 ms to 29
    // seconds; changing an interval or its count alone changes that total as well.
    static constexpr int kUdpTestIntervalMs = 500;
    static constexpr int kUdpTestSteps = 8;
    static constexpr int kUdpKeepAliveMs = 10000;
    static constexpr int kTcpKeepAliveMs = 1000;
    static constexpr int kReconnectTickMs = 1000;
    static constexpr int kReconnectTicks = 29;
    // With 8 bytes of UDP header and 20 of IPv4 header this makes exactly 1500 bytes, the usual
    // Ethernet MTU; a larger payload would be split into fragments there.
    static constexpr int kMaxDatagram = 1472;

    // The API is held weakly, so a call does not keep it alive. The base moves the object to the
    // given thread, and queued slots run there from then on.
    CallContext(const CallEndPoint& endPoint, std::weak_ptr<CallApiInterface> api, QThread* thread,
                bool incoming, CallTimeSource time = CallTimeSource::system());
    // Defined out of line because the unique_ptr members need the complete CallContextCrypto to
    // delete it, and this header only forward declares that class. An inline destructor would fail
    // to compile wherever callcontextcrypto.h is not included.
    ~CallContext() override;

    // These three setters take no lock, so they must run before the context's thread can read the
    // fields. The encodings differ: this one takes DER, the other two PEM.
    void setIntermediateCertificate(const QByteArray& der) { intermediateCertificate_ = der; }
    void setPrivateKey(const QByteArray& pem) { privateKey_ = pem; }
    void setOwnCertificate(const QByteArray& pem) { ownCertificate_ = pem; }

    // The link from callbackDied to the Bye record is made in the base's start(), so it exists
    // only if that runs too.
    void start() override;
    // Reached from the base's timer 1000 ms after death, or earlier through endStopWait().
    void stop() override;
    // The base calls this for Bye through a direct connection, so it then runs on whichever thread
    // called die().
    void sendRecord(quint16 type, const QByteArray& payload) override;
    bool hasCallDefinitions() const override { return hasDefinitions_; }
    std::shared_ptr<AudioInputProcessorOpusDirect> audioInputProcessor() const override { return inputProcessor_; }
    std::shared_ptr<AudioPlayerInterface> audioPlayer() const override;
    // Can stay inline: copying a shared_ptr of the same type works with the forward declaration,
    // while converting it to the interface pointer needs the full class.
    std::shared_ptr<AudioPlayerOpusDirect> directPlayer() const { return player_; }

    // DirectConnectionSenderInterface: any thread.
    void sendAudioPacket(QByteArray packet, int number) override;
    bool sendSignalPacket(const QByteArray& payload);
    // DirectConnectionsInternalObjectInterface.
    void sequentialPacketReceived(const QByteArray& payload) override;
    void sendPacket(const QByteArray& datagram) override;

    bool isAudioBlocked() const { return audioBlocked_.load(); }
    // Neither this nor the tick count is atomic, so both are for the context's thread only, unlike
    // audioBlocked_.
    UdpTestStatus udpTestStatus() const { return udpTestStatus_; }
    int reconnectTicks() const { return reconnectTicks_; }
    // Datagrams some thread other than the context's tried to write; stays 0.
    int foreignThreadWrites() const { return foreignThreadWrites_.load(); }

public slots:
    void onCallDefinitionsArrived(const CallDefinitionParams& params);
    void onStopRinging(quint64 result) override;
    void onConnectionEstablised(CallId callId, const QByteArray& sharedKey, quint16 controlCode);
    void onHandshakingError(CallId callId, quint32 errorCode);
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) override;
    void processIncomingPacket(const QByteArray& data);

private slots:
    void onTcpConnected();
    void onReadyRead();
    void onTcpSocketError(QAbstractSocket::SocketError error);
    void onUdpReadyRead();
    void onRelayTcpReadyRead();
    void sendKeepAlive();
    void onUdpKeepAliveTimer();

private:
    // CallRecordHandler.
    bool onRelayUdpKeyReceived() override;
    // As with the other handlers here, a false result stops the reader: it drops what it has
    // buffered and takes no more bytes until reset.
    bool onRelayTcpKeyReceived() override;
    // Overloads the public slot of the same name: this one receives the parsed record, the slot a
    // bare 64-bit result.
    bool onStopRinging(const StopRingingRecord& record) override;
    bool onReadyForCall(const QByteArray& peerCertificatePem) override;
    bool onPeerConnectionLost() override;
    bool onCallRestored() override;
    bool onDirectCallHosts(const DirectCallHostsRecord& record) override;
    bool onRelayLoginResult(const RelayLoginResultRecord& record) override;
    bool onRelayForceTcpResult(const RelayForceTcpResultRecord& record) override;

    void connectToServer();
    void handleStopRingingResult(quint64 result);
    void sendHosts();
    void announceHosts();
    bool ensureDirectConnection();
    void enterReconnection();
    void startReconnectTick();
    void onReconnectTick();
    void doUdpTest(quint16 port, quint64 key, quint32 testId);
    void route(const QByteArray& datagram);
    void writeUdp(QUdpSocket* socket, const QByteArray& datagram, const QHostAddress& to, quint16 port);
    void writeRelayTcp(const QByteArray& datagram);
    bool onContextThread();
    QHostAddress serverAddress() const;

    bool handshakeStarted_ = false;
    std::shared_ptr<DirectConnectionSignalTransportProtocolImpl> transport_;
    std::shared_ptr<DirectConnectionEncryptionEstablisher> establisher_;
    std::shared_ptr<AudioInputProcessorOpusDirect> inputProcessor_;
    std::shared_ptr<AudioPlayerOpusDirect> player_;
    // Starts true, so a new call is blocked until this is cleared. Atomic because the audio thread
    // reads it.
    std::atomic<bool> audioBlocked_{true};
    // A CallContextCrypto carries running chain state, so the signal layer has objects of its own;
    // sharing connectionCipher_ would advance the server connection's chains and garble the
    // records after that.
    std::unique_ptr<CallContextCrypto> signalReceiveCipher_;
    std::unique_ptr<CallContextCrypto> signalSendCipher_;
    bool hasDefinitions_ = false;
    CallDefinitionParams definitions_;
    QTcpSocket* tcpSocket_ = nullptr;

    QUdpSocket* udpSocket_ = nullptr;
    bool relayPortKnown_ = false;
    quint16 relayUdpPort_ = 0;
    UdpTestStatus udpTestStatus_ = UdpTestStatus::Testing;
    quint32 udpTestId_ = 0;
    int udpTestCount_ = 0;
    std::unique_ptr<CallTimer> udpTestTimer_;
    std::unique_ptr<CallTimer> udpKeepAliveTimer_;
    std::unique_ptr<CallTimer> tcpKeepAliveTimer_;
    // Kept beside the key because zero is a possible 64-bit value and could not by itself mean
    // that no key has come.
    bool reloginKeyKnown_ = false;
    quint64 reloginKey_ = 0;
    QTcpSocket* relayTcpSocket_ = nullptr;
    QByteArray relayTcpBuffer_;
    QByteArray receiveBuffer_;

    std::unique_ptr<CallContextCrypto> connectionCipher_;
    // Keeps a raw pointer to its cipher, so replacing the cipher calls for reset() with the new
    // one before the next read. Declared after connectionCipher_, it is destroyed first.
    std::unique_ptr<CallRecordReader> reader_;
    QByteArray intermediateCertificate_;
    QByteArray privateKey_;
    QByteArray ownCertificate_;
    qint64 lastAudioTimeMs_ = 0;
    QHostAddress localAddress_;
    QHostAddress publicAddress_;
    bool hostsPrepared_ = false;
    bool hostsAnnounced_ = false;
    std::shared_ptr<DirectConnection> directConnection_;
    bool online_ = true;
    int reconnectTicks_ = 0;
    std::unique_ptr<CallTimer> reconnectTimer_;
    // Where a call without keys stood when its peer was lost: the restore
    // puts it back there.
    struct StateBeforeLoss
    {
        CoreApi::CallState state;
        CoreApi::CallState2 state2;
        bool audioBlocked;
    };
    // Empty when no such loss is waiting for a restore.
    std::optional<StateBeforeLoss> unkeyedStateBeforeLoss_;
    std::atomic<int> foreignThreadWrites_{0};
    // Keeping the handle allows this one connection to be cut without touching the object's
    // others.
    QMetaObject::Connection sendHostsOnEstablished_;
};
