#pragma once

#include <QByteArray>
#include <QHash>
#include <QTimer>

// Notifications and results without a watchdog that come in parts, keyed by
// (command key, opaque). A packet whose parts stop arriving is forgotten a
// time-out after its last part; nothing is emitted for it.
class FrontPartialPackets
{
public:
    static constexpr qint8 SinglePart = -1;
    static constexpr qint8 LastPart = 127;

    FrontPartialPackets() = default;
    ~FrontPartialPackets();
    FrontPartialPackets(const FrontPartialPackets&) = delete;
    FrontPartialPackets& operator=(const FrontPartialPackets&) = delete;

    void setTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }

    // Adds one part; true with the joined payload when it completed the
    // packet.
    bool join(quint64 commandKey, quint64 opaque, qint8 part, const QByteArray& chunk, QByteArray* joined);
    int pendingCount() const;
    void clear();

private:
    struct Entry
    {
        QTimer* timer = nullptr;
        QByteArray bytes;
    };
    void forget(quint64 commandKey, quint64 opaque);

    int timeoutMs_ = 10000;
    QHash<quint64, QHash<quint64, Entry>> entries_;
};
