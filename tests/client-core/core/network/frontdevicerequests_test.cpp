/*
 * Checks the requests about devices, push tokens and error reports, both as bytes on the wire and
 * as the signals that end them. Most tests log in to a loopback server, issue requests on the
 * connection's thread, and then compare the packets the peer received or the events the fixture
 * noted. One test works without a server and sets the connection's states by hand, to see which
 * states let a request through.
 */
#include "frontconnectionfixture.h"

#include "core/api/messagingerrorjson.h"
#include "core/network/frontpayloadsplitter.h"
#include "peers/frontpeermessagebytes.h"

namespace {

constexpr quint64 kDeviceWrongState = 0x4000001000000011ull;
constexpr quint64 kDeviceTimedOut = 0x4000001000000007ull;
constexpr quint64 kDeviceTooLarge = 0x4000001000000013ull;

using DeviceBytes = FrontPeerMessageBytes;

class FrontDeviceRequestsTest : public FrontConnectionFixture
{
protected:
    QList<FrontPeerPacket> received() { return frontRequestsReceived(server_->peer()->lastSession()); }
    // A time-out here only records a failure and still returns what has arrived. Callers therefore
    // assert the size before they index into the list.
    QList<FrontPeerPacket> waitForPackets(int count)
    {
        EXPECT_TRUE(frontWaitUntil([&] { return received().size() >= count; })) << received().size();
        return received();
    }
};

// The report is the same at each call, so a test can build the expected JSON from its own copy.
// The test for oversized reports enlarges debugDataJson on top of it.
MessagingErrorInfo deviceErrorReport()
{
    MessagingErrorInfo info;
    info.type = 3;
    info.errorText = QStringLiteral("upload failed");
    info.senderHash = QByteArray::fromHex("01ab");
    info.dateTime = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    info.login = QStringLiteral("alice");
    return info;
}

}  // namespace

TEST_F(FrontDeviceRequestsTest, DeviceAndTokenRequestBodiesAreLaidOutByteForByte)
{
    startLoggedIn();
    // 127 ASCII bytes and then a two-byte character across the limit.
    const QByteArray longName = QByteArray(127, 'n') + QString::fromUtf8("ü").toUtf8() + QByteArray(71, 'm');
    // 127 + 2 + 71 = 200 holds only if the umlaut really became two bytes, which the cut at 128
    // depends on.
    ASSERT_EQ(longName.size(), 200);
    onConnection([&] {
        FrontendConnection& c = *connection_;
        c.sendGetDeviceList(0x41);
        c.sendUpdateCurrentDeviceName(0x42, longName);
        c.sendUpdateCurrentDeviceName(0x43, QByteArray(20, 'd'));
        // The device comes first in the call and the opaque second, but the body carries them the
        // other way round. That row of the table is spelled out in hexadecimal so that a swap
        // shows.
        c.sendRemoveDevice(0x1234, 0x8000000000000005ull);
        c.sendSaveDeviceTokenV2(0x44, PushTokenHuawei, "push-token", -2);
        c.sendSaveAppleVoipToken(0x45, "voip-token", 0x0102);
        c.sendConfirmReceivingDeviceDeleted();
    });
    // The rows stand in the order of the calls above, as packets are compared by index. Each body
    // but the empty last one starts with the eight bytes of the opaque; byte arrays follow with a
    // four-byte length in front, and the token type takes a single byte.
    const QList<QPair<quint16, QByteArray>> expected = {
        {0x0825, DeviceBytes().i64(0x41).data()},
        {0x0824, DeviceBytes().i64(0x42).bytes(longName.left(128)).data()},
        {0x0824, DeviceBytes().i64(0x43).bytes(QByteArray(20, 'd')).data()},
        {0x0826, QByteArray::fromHex("8000000000000005" "0000000000001234")},
        {0x0B5B, DeviceBytes().i64(0x44).i8(4).bytes("push-token").i64(-2).data()},
        {0x090F, DeviceBytes().i64(0x45).bytes("voip-token").i64(0x0102).data()},
        {0x0A27, QByteArray()},
    };
    const QList<FrontPeerPacket> packets = waitForPackets(expected.size());
    // Stops the test before the loop and the check below it index past the end of a short list.
    ASSERT_EQ(packets.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(packets[i].command, expected[i].first) << i;
        EXPECT_EQ(packets[i].body.toHex(), expected[i].second.toHex()) << i;
    }
    // The name is cut inside the character: its first byte is the last one sent.
    EXPECT_EQ(quint8(packets[1].body.at(8 + 4 + 127)), 0xC3);
}

TEST_F(FrontDeviceRequestsTest, ARemovedDeviceIsAnsweredUnderTheOpaqueGivenSecond)
{
    startServer();
    FrontServerPeer::Script script;
    // The first eight bytes of the request body are its opaque. The peer sends them back followed
    // by eight zero bytes, which the client reads as result 0.
    script.onPacket = [](FrontPeerSession* session, const FrontPeerPacket& packet) {
        if (packet.command == 0x0826)
            session->send(0x8826, packet.body.left(8) + QByteArray(8, '\0'));
    };
    server_->peer()->setScript(script);
    createConnection();
    connectAndWaitForTls();
    goLoggedIn();
    onConnection([&] { connection_->sendRemoveDevice(0x1234, 0x8000000000000005ull); });
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("deviceRemoved:").isEmpty(); }));
    // The expected text holds the second argument of the call as opaque, not 0x1234. The final 1
    // goes with success; a refused request ends in 0 instead.
    EXPECT_EQ(eventsStartingWith("deviceRemoved:"), QStringList({"deviceRemoved:8000000000000005:0:1"}));
}

// The report travels as the JSON text inside a byte array, in the envelope
// of the large-payload sender.
TEST_F(FrontDeviceRequestsTest, AnErrorReportCarriesItsJsonTextInTheEnvelope)
{
    startLoggedIn();
    const MessagingErrorInfo info = deviceErrorReport();
    onConnection([&] { connection_->sendMessagingErrorInfo(0x51, info); });
    const QList<FrontPeerPacket> packets = waitForPackets(1);
    ASSERT_EQ(packets.size(), 1);
    EXPECT_EQ(packets[0].command, 0x0A14);
    const FrontPeerPacket::Envelope envelope = packets[0].envelope();
    ASSERT_TRUE(envelope.valid);
    EXPECT_EQ(envelope.opaque, 0x51u);
    EXPECT_EQ(envelope.part, -1);
    // The envelope's data is not the bare JSON: a length precedes the text, as for any byte array
    // in a body. Part -1 above says that the whole payload is in this one packet.
    EXPECT_EQ(envelope.data.toHex(), DeviceBytes().bytes(makeMessagingErrorJson(info)).data().toHex());
    EXPECT_TRUE(envelope.data.contains("\"errorText\":\"upload failed\""));
}

// Every request here needs the full session; the deletion confirmation
// needs none and reports nothing.
TEST_F(FrontDeviceRequestsTest, EachRequestNeedsTheLoggedInSession)
{
    // There is no socket and no second thread here, so the requests are called directly and their
    // signals can be checked as soon as the call returns.
    connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
    recordSignals(connection_.get());
    const struct
    {
        const char* name;
        std::function<void(FrontendConnection&, quint64)> call;
        // What follows the result code in the noted text. The signals for the device list and the
        // removed device carry one more value, which is 0 on failure.
        QString failureTail;
    } requests[] = {
        {"devices", [](FrontendConnection& c, quint64 o) { c.sendGetDeviceList(o); }, ":0"},
        {"deviceName", [](FrontendConnection& c, quint64 o) { c.sendUpdateCurrentDeviceName(o, "pc"); }, ""},
        {"deviceRemoved", [](FrontendConnection& c, quint64 o) { c.sendRemoveDevice(7, o); }, ":0"},
        {"tokenV2", [](FrontendConnection& c, quint64 o) { c.sendSaveDeviceTokenV2(o, PushTokenDefault, "t", 1); }, ""},
        {"voipToken", [](FrontendConnection& c, quint64 o) { c.sendSaveAppleVoipToken(o, "t", 1); }, ""},
        {"errorInfo", [](FrontendConnection& c, quint64 o) { c.sendMessagingErrorInfo(o, deviceErrorReport()); }, ""},
    };
    // Noted under the name used in the table row, since the loop looks events up by that prefix.
    QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackSaveTokenV2Result, &receiver_,
                     [this](quint64 o, quint64 r) { note("tokenV2:" + frontHex(o) + ":" + frontHex(r)); });
    // Raised before each use, so the 6 requests in 3 states get 0x201 to 0x212 and no watchdog or
    // event can be mistaken for that of an earlier round.
    quint64 opaque = 0x200;
    for (const auto& request : requests) {
        for (auto state : {FrontendConnection::TlsEncrypted, FrontendConnection::PasswordLoggedIn,
                           FrontendConnection::LoggedIn}) {
            ++opaque;
            connection_->publishStates(state, FrontendConnection::NotConnected);
            clearEvents();
            request.call(*connection_, opaque);
            const bool allowed = state == FrontendConnection::LoggedIn;
            // A request that is let through leaves a watchdog and no event yet. A refused one
            // reports the wrong state at once and leaves no watchdog behind.
            EXPECT_EQ(connection_->hasWatchDog(opaque), allowed) << request.name << " " << state;
            EXPECT_EQ(eventsStartingWith(QString(request.name) + ":"),
                      allowed ? QStringList()
                              : QStringList({QString(request.name) + ":" + frontHex(opaque) + ":"
                                             + frontHex(kDeviceWrongState) + request.failureTail}))
                << request.name << " " << state;
            // Nobody answers the allowed requests, so their watchdogs are taken away here.
            // Otherwise the count of 0 after the loop would not hold.
            connection_->removeWatchDog(opaque);
        }
    }
    clearEvents();
    connection_->publishStates(FrontendConnection::Idle, FrontendConnection::NotConnected);
    connection_->sendConfirmReceivingDeviceDeleted();
    EXPECT_EQ(connection_->watchDogCount(), 0);
    connection_.reset();
}

TEST_F(FrontDeviceRequestsTest, ATokenRegistrationOnlyEverEndsWithItsTimeOut)
{
    // Must be set before the connection is created by startLoggedIn. It keeps the wait for the
    // time-out short.
    timeouts_.command = 150;
    startLoggedIn();
    QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackSaveTokenV2Result, &receiver_,
                     [this](quint64 o, quint64 r) { note("tokenV2:" + frontHex(o) + ":" + frontHex(r)); },
                     Qt::DirectConnection);
    onConnection([&] { connection_->sendSaveDeviceTokenV2(0x61, PushTokenDefault, "token", 5); });
    ASSERT_TRUE(frontWaitUntil([&] { return !eventsStartingWith("tokenV2:").isEmpty(); }));
    // The whole list is compared, so a second signal for the same request would fail the test too.
    EXPECT_EQ(eventsStartingWith("tokenV2:"), QStringList({"tokenV2:61:" + frontHex(kDeviceTimedOut)}));
}

TEST_F(FrontDeviceRequestsTest, AReportTooLargeForTheEnvelopeIsRefused)
{
    startLoggedIn();
    MessagingErrorInfo info = deviceErrorReport();
    // The text alone already has the largest payload size. The rest of the JSON and the length in
    // front push it over the limit.
    info.debugDataJson = QString(FrontPayloadSplitter::kMaxPayloadSize, QLatin1Char('x'));
    onConnection([&] { connection_->sendMessagingErrorInfo(0x71, info); });
    // No wait is needed: the refusal is signalled within the call itself, and onConnection returns
    // after the call has run.
    EXPECT_EQ(eventsStartingWith("errorInfo:"), QStringList({"errorInfo:71:" + frontHex(kDeviceTooLarge)}));
    onConnection([&] { EXPECT_FALSE(connection_->hasWatchDog(0x71)); });
}
