#pragma once

#include "frontconnectionfixture.h"

#include "peers/frontpeerpacket.h"
#include "support/arrivingbytes.h"

// A signed-in connection without socket on the test's thread, fed packets
// from a device; requests register their watchdogs as they would online.
class FrontFedConnectionTest : public FrontConnectionFixture
{
protected:
    void SetUp() override
    {
        connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
        FrontendTimings timings;
        timings.partialPacketTimeoutMs = 150;
        connection_->setTimings(timings);
        connection_->setRequestTimeouts(timeouts_);
        connection_->publishStates(FrontendConnection::LoggedIn, FrontendConnection::Online);
    }
    void TearDown() override
    {
        connection_.reset();
        FrontConnectionFixture::TearDown();
    }
    void feed(const QByteArray& bytes)
    {
        arriving_.arrive(bytes);
        connection_->readPackets(arriving_.device());
    }
    void feed(quint16 command, const QByteArray& body) { feed(FrontPeerPacket::frame(command, body)); }

    ArrivingBytes arriving_;
    QStringList results_;
};
