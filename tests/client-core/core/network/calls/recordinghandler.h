/*
 * Each callback becomes one line of text, appended in arrival order, so a test can compare a whole
 * walk with a list of strings. The overrides format their record and hand it to one private
 * helper, whose true result lets the walk go on. Only the peer-connection-lost callback can answer
 * false, and only when the test has set the flag for it.
 */
#pragma once

// A record handler that writes down every call as a line of text. It can
// stop the walk at a peer-connection-lost record. Header-only.

#include "core/network/calls/callrecords.h"

#include <QStringList>

class RecordingCallRecordHandler : public CallRecordHandler
{
public:
    QStringList calls;
    bool stopAtPeerConnectionLost = false;

    bool onEncapsulatedData(const QByteArray& payload) override
    {
        return add("EncapsulatedData " + payload.toHex());
    }
    bool onRelayUdpKeyReceived() override { return add("RelayUdpKeyReceived"); }
    bool onRelayTcpKeyReceived() override { return add("RelayTcpKeyReceived"); }
    bool onStopRinging(const StopRingingRecord& r) override
    {
        // The call id is written in decimal and the reason in hex without a prefix: id 99 with
        // reason 0x1a gives "StopRinging 99 1a".
        return add(QStringLiteral("StopRinging %1 %2").arg(r.callId).arg(r.reason, 0, 16));
    }
    bool onReadyForCall(const QByteArray& pem) override { return add("ReadyForCall " + QString::fromLatin1(pem)); }
    bool onPeerConnectionLost() override
    {
        // The line is added before the flag is looked at, so the record that stops the walk is
        // still in the list.
        add("PeerConnectionLost");
        return !stopAtPeerConnectionLost;
    }
    bool onCallRestored() override { return add("CallRestored"); }
    bool onDirectCallHosts(const DirectCallHostsRecord& r) override
    {
        return add(QStringLiteral("DirectCallHosts %1 %2 %3")
                       .arg(r.localAddress.toString(), r.publicAddress.toString())
                       .arg(r.udpPort));
    }
    bool onRelayLoginResult(const RelayLoginResultRecord& r) override
    {
        // Only the port is decimal. Result 0, port 5000, test key 0x1f and no relogin key give
        // "RelayLoginResult 0 5000 1f none".
        return add(QStringLiteral("RelayLoginResult %1 %2 %3 %4")
                       .arg(r.result, 0, 16)
                       .arg(r.relayUdpPort)
                       .arg(r.udpTestKey, 0, 16)
                       .arg(r.reloginKey ? QString::number(*r.reloginKey, 16) : QStringLiteral("none")));
    }
    bool onRelayForceTcpResult(const RelayForceTcpResultRecord& r) override
    {
        return add(QStringLiteral("RelayForceTcpResult %1 %2 %3")
                       .arg(r.result, 0, 16)
                       .arg(r.tcpRelayPort)
                       .arg(r.tcpRelayKey, 0, 16));
    }

private:
    bool add(const QString& call)
    {
        calls.append(call);
        return true;
    }
};
