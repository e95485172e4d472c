#pragma once

#include "core/network/calls/calltimesource.h"

#include <QByteArray>
#include <QObject>

#include <array>
#include <deque>
#include <utility>

class DirectConnectionsInternalObjectInterface;

// An ordered, acknowledged stream of small messages between the two peers of
// a call, over whatever datagram route the call uses. Each datagram carries a
// 15-bit sequence number (top bit clear: not audio) and the highest sequence
// delivered in order so far. Up to 64 packets wait for their acknowledgement
// and are resent when older than 800 ms, at most 7 times; up to 64 that
// arrive early wait for the gap before them.
class DirectConnectionSignalTransportProtocolImpl : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWindow = 64;
    static constexpr int kResendAfterMs = 800;
    static constexpr int kMaxResends = 7;
    static constexpr int kHeaderSize = 6;
    // What fits one datagram of the call's routes beside the header.
    static constexpr int kMaxPayload = 1466;

    explicit DirectConnectionSignalTransportProtocolImpl(DirectConnectionsInternalObjectInterface* owner,
                                                         CallTimeSource time = CallTimeSource::system(),
                                                         QObject* parent = nullptr);
    ~DirectConnectionSignalTransportProtocolImpl() override;

    // (accepted, sequence). An empty payload sends an acknowledgement only,
    // which is neither stored nor counted.
    std::pair<bool, quint32> sendData(const QByteArray& payload);
    void receivePacket(const QByteArray& datagram);
    void stopTimers();

    quint32 lastSent() const { return lastSent_; }
    quint32 lastDelivered() const { return lastDelivered_; }
    quint32 highestAcknowledged() const { return highestAcknowledged_; }
    int freeSlots() const { return freeSlots_; }
    int waiting() const { return static_cast<int>(waiting_.size()); }
    int buffered() const { return buffered_; }
    bool isRetransmitTimerActive() const { return retransmitTimer_->isActive(); }

signals:
    void connectionDrop();
    void callbackPacketConfirmed(quint32 packetNum);

public slots:
    void onRetransmitTimeout();
    void onAckTimeout();

private:
    struct SendSlot
    {
        quint32 sequence = 0;  // 0: free
        QByteArray payload;
        qint64 sentAt = 0;
        int resends = 0;
    };
    struct Waiting
    {
        QByteArray payload;
        quint32 sequence = 0;
    };
    struct ReceiveSlot
    {
        quint32 sequence = 0;  // 0: empty
        QByteArray payload;
    };

    bool enqueue(const QByteArray& payload, quint32 sequence);
    void putInWindow(const QByteArray& payload, quint32 sequence);
    void send(quint32 sequence, const QByteArray& payload);
    qint64 extendSequence(quint16 wireSequence) const;
    void restartRetransmitTimerAfterReceipt();
    void deliverInOrder();

    DirectConnectionsInternalObjectInterface* const owner_;
    const CallTimeSource time_;
    std::unique_ptr<CallTimer> ackTimer_;
    std::unique_ptr<CallTimer> retransmitTimer_;
    quint32 lastSent_ = 0;
    quint32 highestAcknowledged_ = 0;
    quint32 lastDelivered_ = 0;
    std::array<SendSlot, kWindow> window_;
    int head_ = 0;
    int tail_ = 0;
    int freeSlots_ = kWindow;
    std::deque<Waiting> waiting_;
    std::array<ReceiveSlot, kWindow> received_;
    int readIndex_ = 0;
    int buffered_ = 0;
};
