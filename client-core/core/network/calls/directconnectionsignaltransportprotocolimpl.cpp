/*
 * Turns an unreliable datagram route into an ordered stream, with sending and receiving in one
 * object. Outgoing payloads get a number in sendData and enter the window, or a queue while it is
 * full; receivePacket frees acknowledged slots, delivers what is next in order, then refills the
 * window from the queue. Each header carries the acknowledgement, so a bare one serves when no
 * payload is going out. Sequence numbers start at 1, because 0 marks an empty slot in both rings.
 */
#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"

#include "core/network/calls/calllogging.h"
#include "core/network/calls/directconnectionsinternalobjectinterface.h"

#include <QTime>
#include <QtEndian>

namespace {
constexpr qint64 kSequenceSpan = 0x8000;
}

DirectConnectionSignalTransportProtocolImpl::DirectConnectionSignalTransportProtocolImpl(
    DirectConnectionsInternalObjectInterface* owner, CallTimeSource time, QObject* parent)
    : QObject(parent)
    , owner_(owner)
    , time_(std::move(time))
{
    ackTimer_ = time_.makeTimer(CallTimeSource::Mode::SingleShot, [this] { onAckTimeout(); });
    // Repeating, because onRetransmitTimeout sets a new interval only when a packet it did not
    // resend has some age; otherwise the running one carries on.
    retransmitTimer_ = time_.makeTimer(CallTimeSource::Mode::Repeating, [this] { onRetransmitTimeout(); });
}

DirectConnectionSignalTransportProtocolImpl::~DirectConnectionSignalTransportProtocolImpl() = default;

std::pair<bool, quint32> DirectConnectionSignalTransportProtocolImpl::sendData(const QByteArray& payload)
{
    if (payload.isEmpty()) {
        // The number is only borrowed: the receiving side skips its sequence handling for an empty
        // payload, so the next real packet can still use it.
        send(lastSent_ + 1, QByteArray());
        return {true, lastSent_ + 1};
    }
    if (payload.size() > kMaxPayload) {
        qCWarning(lcCallsUtilsNt).noquote() << objectName() << "sendData: payload too large:" << payload.size();
        return {false, 0};
    }
    // Taken before enqueue, which may send at once. A refusal gives the number back, as the peer
    // would wait forever for a gap.
    ++lastSent_;
    if (!enqueue(payload, lastSent_)) {
        --lastSent_;
        return {false, 0};
    }
    return {true, lastSent_};
}

bool DirectConnectionSignalTransportProtocolImpl::enqueue(const QByteArray& payload, quint32 sequence)
{
    if (freeSlots_ > 0) {
        putInWindow(payload, sequence);
        return true;
    }
    if (waiting_.size() > kWindow - 1)
        return false;
    waiting_.push_back({payload, sequence});
    return true;
}

void DirectConnectionSignalTransportProtocolImpl::putInWindow(const QByteArray& payload, quint32 sequence)
{
    // The age counts from here and not from sendData, so time spent in the queue does not bring a
    // resend closer.
    window_[head_] = {sequence, payload, time_.nowMs(), 0};
    head_ = (head_ + 1) % kWindow;
    --freeSlots_;
    send(sequence, payload);
    // A running timer may be set for an older packet; starting it again would put off that resend.
    if (!retransmitTimer_->isActive())
        retransmitTimer_->start(kResendAfterMs);
}

void DirectConnectionSignalTransportProtocolImpl::send(quint32 sequence, const QByteArray& payload)
{
    // The packet carries the acknowledgement itself.
    ackTimer_->stop();
    QByteArray datagram(kHeaderSize + payload.size(), Qt::Uninitialized);
    // Sequence 32769 goes out as 1, and extendSequence restores it on the other side. The
    // acknowledgement keeps its full 32 bits.
    qToBigEndian<quint16>(static_cast<quint16>(sequence & 0x7FFF), datagram.data());
    qToBigEndian<quint32>(lastDelivered_, datagram.data() + 2);
    if (!payload.isEmpty())
        memcpy(datagram.data() + kHeaderSize, payload.constData(), payload.size());
    owner_->sendPacket(datagram);
}

void DirectConnectionSignalTransportProtocolImpl::onAckTimeout() { sendData(QByteArray()); }

void DirectConnectionSignalTransportProtocolImpl::onRetransmitTimeout()
{
    const qint64 now = time_.nowMs();
    qint64 largestAge = 0;
    for (int i = 0; i < kWindow; ++i) {
        SendSlot& slot = window_[(tail_ + i) % kWindow];
        if (slot.sequence == 0)
            continue;
        if (now > slot.sentAt + kResendAfterMs) {
            // A packet that falls due for the eighth time ends the stream; the remaining slots are
            // not looked at.
            if (++slot.resends > kMaxResends) {
                retransmitTimer_->stop();
                qCWarning(lcCallsUtilsNt).noquote()
                    << objectName() << "connection drop: packet" << slot.sequence << "unacknowledged";
                emit connectionDrop();
                return;
            }
            slot.sentAt = now;
            send(slot.sequence, slot.payload);
        } else {
            largestAge = qMax(largestAge, now - slot.sentAt);
        }
    }
    // At least 1 ms: a packet exactly 800 ms old is not due yet, and a 0 ms
    // timer would spin until the clock moves on.
    if (largestAge > 0)
        retransmitTimer_->start(int(qMax<qint64>(1, kResendAfterMs - largestAge)));
}

qint64 DirectConnectionSignalTransportProtocolImpl::extendSequence(quint16 wireSequence) const
{
    // The value with these 15 bits nearest the next one expected: a late
    // resend from before a wrap stays behind, an early packet after one ahead.
    const qint64 expected = qint64(lastDelivered_) + 1;
    // The remainder keeps the sign of the dividend, hence the correction below. With 32767
    // delivered, 32768 is expected: wire value 0 gives distance 0 and thus 32768, while wire value
    // 32767 ends at distance -1 and counts as already delivered.
    qint64 distance = (qint64(wireSequence) - expected) % kSequenceSpan;
    if (distance < 0)
        distance += kSequenceSpan;
    if (distance >= kSequenceSpan / 2)
        distance -= kSequenceSpan;
    return expected + distance;
}

void DirectConnectionSignalTransportProtocolImpl::receivePacket(const QByteArray& datagram)
{
    if (datagram.size() < kHeaderSize) {
        qCWarning(lcCallsUtilsNt).noquote() << objectName() << "receivePacket: short datagram:" << datagram.size();
        return;
    }
    const qint64 sequence = extendSequence(qFromBigEndian<quint16>(datagram.constData()) & 0x7FFF);
    const quint32 acknowledged = qFromBigEndian<quint32>(datagram.constData() + 2);
    const int payloadSize = datagram.size() - kHeaderSize;

    retransmitTimer_->stop();
    // Carries the raw field ahead of the range check, so listeners can see the same number many
    // times.
    emit callbackPacketConfirmed(acknowledged);

    // The peer cannot acknowledge what was never sent; a forged one would free
    // the slots of packets it never received.
    if (acknowledged > highestAcknowledged_ && acknowledged <= lastSent_) {
        // Acknowledgements are cumulative: going from 7 to 10 frees three slots from tail_ on.
        // lastSent_ also covers queued packets, so the difference can exceed the 64 slots and is
        // capped.
        quint32 count = acknowledged - highestAcknowledged_;
        if (count > quint32(kWindow)) {
            if (count > 1000000u) {
                qCWarning(lcCallsUtilsNt).noquote() << QTime::currentTime().toString("hh:mm:ss.zzz")
                                                    << "WRONG confirmedPacket!!";
            }
            count = kWindow;
        }
        for (quint32 i = 0; i < count && freeSlots_ < kWindow; ++i) {
            window_[tail_] = SendSlot();
            tail_ = (tail_ + 1) % kWindow;
            ++freeSlots_;
        }
        highestAcknowledged_ = acknowledged;
    }
    restartRetransmitTimerAfterReceipt();

    bool ackOwed = false;
    if (payloadSize > 0) {
        const QByteArray payload = datagram.mid(kHeaderSize);
        const qint64 next = qint64(lastDelivered_) + 1;
        if (sequence == next) {
            // Started before delivery, so that a reply sent from within sequentialPacketReceived
            // carries the acknowledgement and stops the timer again.
            ackTimer_->start(0);
            received_[readIndex_] = {quint32(sequence), payload};
            ++buffered_;
            deliverInOrder();
        } else if (sequence < next) {
            // A packet seen before suggests that its acknowledgement was lost; without another one
            // the peer would keep resending until it gives up.
            ackOwed = true;
        } else if (sequence <= qint64(lastDelivered_) + kWindow) {
            // The slot lies as far past readIndex_ as the packet is early: with 5 next, packet 7
            // goes two slots on. A repeated early packet overwrites its slot and is counted once.
            // Packets beyond the window are dropped and left to the peer's resend.
            ReceiveSlot& slot = received_[(readIndex_ + (sequence - next)) % kWindow];
            if (slot.sequence == 0)
                ++buffered_;
            slot = {quint32(sequence), payload};
        }
    }

    while (freeSlots_ > 0) {
        if (!waiting_.empty()) {
            // Copied, since pop_front destroys the element. Its packet carries the current
            // acknowledgement, which settles an owed one.
            const Waiting first = waiting_.front();
            waiting_.pop_front();
            putInWindow(first.payload, first.sequence);
            ackOwed = false;
        } else {
            if (ackOwed)
                sendData(QByteArray());
            break;
        }
    }
}

void DirectConnectionSignalTransportProtocolImpl::restartRetransmitTimerAfterReceipt()
{
    // Every packet still waiting keeps the timer going, also one sent in this
    // very millisecond: without a timer it would never be resent.
    const qint64 now = time_.nowMs();
    bool anyInUse = false;
    qint64 largestAge = 0;
    for (const SendSlot& slot : window_) {
        if (slot.sequence == 0)
            continue;
        anyInUse = true;
        largestAge = qMax(largestAge, now - slot.sentAt);
    }
    // Set for the oldest packet: an age of 300 ms leaves 500 ms, and one already overdue gets 1
    // ms.
    if (anyInUse)
        retransmitTimer_->start(int(qMax<qint64>(1, kResendAfterMs - largestAge)));
}

void DirectConnectionSignalTransportProtocolImpl::deliverInOrder()
{
    // With 4 delivered and 6 and 7 buffered, the arrival of 5 hands over all three. Slot, index
    // and lastDelivered_ are updated before the owner is called, so a packet it sends from there
    // acknowledges this one.
    while (received_[readIndex_].sequence != 0) {
        ReceiveSlot slot = std::move(received_[readIndex_]);
        received_[readIndex_] = ReceiveSlot();
        readIndex_ = (readIndex_ + 1) % kWindow;
        --buffered_;
        lastDelivered_ = slot.sequence;
        owner_->sequentialPacketReceived(slot.payload);
    }
}

void DirectConnectionSignalTransportProtocolImpl::stopTimers()
{
    // Window and queue keep their contents, and a later payload put into the window starts the
    // resend timer again.
    ackTimer_->stop();
    retransmitTimer_->stop();
}
