/*
 * Feeds hand-built answer packets to a connection without a socket and compares the signals it
 * emits with expected texts. A test usually registers a watchdog for a fixed opaque, passes a
 * framed body through the reader, and then looks at the recorded events and at whether the
 * watchdog is gone. Answers that come in parts need the real request to be sent first, since it
 * registers the handler that reads them. Reading is driven by hand, so the results are there as
 * soon as feeding returns.
 */
#include "frontconnectionfixture.h"

#include "peers/frontpeerchatbytes.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "support/arrivingbytes.h"

#include <QCoreApplication>

namespace {

using ChatResultBytes = FrontPeerMessageBytes;
using FrontPeerChatBytes::Member;

// The top bit is set, so the value does not fit a positive qint64; this is why it is cast wherever
// a body is built.
constexpr quint64 kChatOpaque = 0x8000000000000077ull;
// Must stay the lower-case hexadecimal form of the number above, as the recorded events print it.
const QString kChatOpaqueHex = QStringLiteral("8000000000000077");
// 2023-11-14 22:13:20.123 UTC.
constexpr qint64 kChatJulianDay = 2460263;
// Milliseconds since midnight: 80000 seconds for 22:13:20, plus 123.
constexpr quint32 kChatMsecs = 80000123;
const QString kChatDateText = QStringLiteral("2023-11-14T22:13:20.123Z");

// A connection without socket, fed from a device, in the logged-in state so
// that requests register their watchdogs.
class FrontChatResultsTest : public FrontConnectionFixture
{
protected:
    void SetUp() override
    {
        connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
        recordSignals(connection_.get());
        connection_->publishStates(FrontendConnection::LoggedIn, FrontendConnection::Online);
        // Publishing the states emits signals of its own; they are dropped so that a test starts
        // with an empty list.
        clearEvents();
    }
    void TearDown() override
    {
        // The connection goes first: its timers are released then, and the line below can delete
        // them before the base class cleans up.
        connection_.reset();
        // The released watchdog timers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FrontConnectionFixture::TearDown();
    }

    // Frames the body as the peer would and makes the connection read at once. There is no socket
    // to trigger the reading, so without the second step the bytes would just lie in the device.
    void feed(quint16 command, const QByteArray& body)
    {
        arriving_.arrive(FrontPeerPacket::frame(command, body));
        connection_->readPackets(arriving_.device());
    }
    // The sixteen bytes most answers begin with, opaque and then result. The casts only change the
    // type, the bits stay the same.
    QByteArray head(quint64 result) const { return ChatResultBytes().i64(qint64(kChatOpaque)).i64(qint64(result)).data(); }
    void expectRequest(quint64 opaque = kChatOpaque)
    {
        quint64 key = opaque;
        // No handler is given, which suffices for answers that come in one packet. The minute is
        // far longer than a test takes, so the time-out does not interfere. A failing assertion
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(connection_->addWatchDog(key, nullptr, nullptr, QStringLiteral("test"), 60000));
    }
    // Leaves out the state and connection events, so a test can demand that the list holds its own
    // signals and nothing else.
    QStringList chatEvents()
    {
        QStringList found;
        for (const QString& e : eventNames())
            if (!e.startsWith("state:") && !e.startsWith("conn:"))
                found << e;
        return found;
    }

    ArrivingBytes arriving_;
};

}  // namespace

TEST_F(FrontChatResultsTest, AcceptInviteTakesTheThirdFieldAsResultAndTheSecondAsGroupId)
{
    expectRequest();
    // The code is that of the request, 0x0B15, with the top bit set, as for the other answers to
    // requests here. On the wire the 77 stands before the result; in the event it follows it.
    feed(0x8B15, ChatResultBytes().i64(qint64(kChatOpaque)).i64(77).i64(0x4000000200000029ll).data());
    EXPECT_EQ(chatEvents(), QStringList({"accept:" + kChatOpaqueHex + ":4000000200000029:77"}));
    EXPECT_FALSE(connection_->hasWatchDog(kChatOpaque));
}

TEST_F(FrontChatResultsTest, MemberUpdateIgnoresItsSecondField)
{
    // No watchdog is registered here, and the signal is still expected. The 0x7777 must not turn
    // up in the text.
    feed(0x8B05, ChatResultBytes().i64(qint64(kChatOpaque)).i64(0x7777).i64(0x4000000200000029ll).data());
    EXPECT_EQ(chatEvents(), QStringList({"members:" + kChatOpaqueHex + ":4000000200000029"}));
}

TEST_F(FrontChatResultsTest, CheckAndGetReadsOnlyTheAnnouncedFieldsInTheirOrder)
{
    // The number in each member is a set of bits that becomes the three flags in the text. Bit 1
    // clears the first flag, bit 2 sets the second and bit 4 the third: 0 gives 1/0/0, 1 gives
    // 0/0/0, 2 gives 1/1/0, 4 gives 1/0/1, and 7 gives 0/1/1.
    const QList<Member> members = {{"h1", 0, "d1"}, {"h2", 1, ""}, {"h3", 2, ""}, {"h4", 4, ""}, {"h5", 7, "x"}};
    const struct
    {
        // Bit 1 announces the image, 2 the name, 4 the members, and 8 says closed; 15 is all four.
        // A field that is not announced takes no bytes in the body, not even a length.
        quint8 presence;
        QByteArray fields;
        QString expected;
    } rows[] = {
        // Nothing announced: empty name, image and members, not closed.
        {0, {}, "0::::0"},
        // The closed bit carries no data.
        {8, {}, "8::::1"},
        {1, ChatResultBytes().bytes("img").data(), "1:img:::0"},
        {2, ChatResultBytes().bytes("name").data(), "2::name::0"},
        // Image before name before members, whatever the bits' order.
        {15, ChatResultBytes().bytes("img").bytes("name").raw(FrontPeerChatBytes::memberList(members)).data(),
         "15:img:name:h1/1/0/0/d1,h2/0/0/0/,h3/1/1/0/,h4/1/0/1/,h5/0/1/1/x:1"},
    };
    for (const auto& row : rows) {
        clearEvents();
        expectRequest();
        // Starts as the opposite of what is expected, so a signal that never came fails the check
        // too.
        bool pendingWhileEmitting = false;
        // Looks at the watchdog from inside the emission, the only moment that shows whether it
        // ends before or after the signal.
        QMetaObject::Connection probe = QObject::connect(
            connection_.get(), &FrontendConnectionInterface::callbackCheckAndGetChatInfoIfChangedResult, &receiver_,
            [&] { pendingWhileEmitting = connection_->hasWatchDog(kChatOpaque); });
        feed(0x8B33, head(0) + ChatResultBytes().i8(qint8(row.presence)).raw(row.fields).data());
        // The probe refers to a variable of this pass of the loop, so it must be gone before the
        // next pass emits again.
        QObject::disconnect(probe);
        EXPECT_EQ(chatEvents(), QStringList({"changed:" + kChatOpaqueHex + ":0:" + row.expected})) << row.presence;
        // This answer ends its watchdog only after it was emitted.
        EXPECT_TRUE(pendingWhileEmitting) << row.presence;
        EXPECT_FALSE(connection_->hasWatchDog(kChatOpaque)) << row.presence;
    }
}

TEST_F(FrontChatResultsTest, GroupChatInformationCarriesItsRecordAndEndsTheWatchdogAfterwards)
{
    expectRequest();
    bool pendingWhileEmitting = false;
    QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackGetGroupChatV4Result, &receiver_,
                     [&] { pendingWhileEmitting = connection_->hasWatchDog(kChatOpaque); });
    // The member bits work as in the test above: 1 gives 0/0/0, and 6, which is 2 + 4, gives
    // 1/1/1. The last value, 0x801, is printed in hexadecimal.
    const QByteArray record = FrontPeerChatBytes::groupChatV4("Team", "IMG", {{"ha", 1, "boss"}, {"hb", 6, ""}},
                                                              kChatJulianDay, kChatMsecs, 0x801);
    // The chat id stands between the result and the record, and is not part of the record.
    feed(0x8B1B, head(0) + ChatResultBytes().i64(4242).raw(record).data());
    EXPECT_EQ(chatEvents(), QStringList({"groupV4:" + kChatOpaqueHex + ":0:4242:Team:IMG:ha/0/0/0/boss,hb/1/1/1/:"
                                         + kChatDateText + ":801"}));
    EXPECT_TRUE(pendingWhileEmitting);
    EXPECT_FALSE(connection_->hasWatchDog(kChatOpaque));
}

TEST_F(FrontChatResultsTest, ChatInformationByIdAndByLinkCarryTheNameAsTextAndBothLinks)
{
    // The two bytes C3 A4 are one character in UTF-8, so the name only matches if it is decoded as
    // text and not passed on byte by byte.
    const QByteArray record = FrontPeerChatBytes::chatInfo(QString::fromUtf8("Gruppe \xc3\xa4"), "I", {{"m", 2, "d"}},
                                                           kChatJulianDay, kChatMsecs, 0x10, "parent", "ref");
    const QString values = QString::fromUtf8(":Gruppe \xc3\xa4:I:m/1/1/0/d:") + kChatDateText + ":10:parent:ref";
    // Both answers have the same layout and differ only in the signal they lead to, so one record
    // and one expected text serve for both.
    for (quint16 command : {quint16(0x8B2B), quint16(0x8B2D)}) {
        clearEvents();
        expectRequest();
        // Starts as true because false is expected here; a probe that was not called would
        // otherwise go unnoticed.
        bool pendingWhileEmitting = true;
        const auto probe = [&] { pendingWhileEmitting = connection_->hasWatchDog(kChatOpaque); };
        QMetaObject::Connection a = QObject::connect(
            connection_.get(), &FrontendConnectionInterface::callbackGetChatInfoByChatIdResult, &receiver_, probe);
        QMetaObject::Connection b = QObject::connect(
            connection_.get(), &FrontendConnectionInterface::callbackGetLinkedChatInfoByUrlResult, &receiver_, probe);
        // A result other than zero does not keep the record back: the 5 is reported along with
        // chat 99 and all its values.
        feed(command, head(5) + ChatResultBytes().i64(99).raw(record).data());
        QObject::disconnect(a);
        QObject::disconnect(b);
        const QString name = command == 0x8B2B ? "infoById:" : "linkedInfo:";
        EXPECT_EQ(chatEvents(), QStringList({name + kChatOpaqueHex + ":5:99" + values}));
        // These end their watchdog before emitting.
        EXPECT_FALSE(pendingWhileEmitting) << command;
    }
}

TEST_F(FrontChatResultsTest, ChatByLinkEmitsOnlyLinkTitleAndAvatar)
{
    // The ids 11 and 12 and the date are in the body and have to be read past, but they do not
    // appear in the event.
    feed(0x8B57, head(0) + ChatResultBytes()
                               .i64(11)
                               .bytes("https://z.example/c")
                               .bytes("Title")
                               .bytes("AV")
                               .i64(12)
                               .utcDateTime(kChatJulianDay, kChatMsecs)
                               .data());
    EXPECT_EQ(chatEvents(), QStringList({"infoByUrl:" + kChatOpaqueHex + ":0:https://z.example/c:Title:AV"}));
}

TEST_F(FrontChatResultsTest, SingleFieldAnswersCarryTheirValues)
{
    const struct
    {
        quint16 command;
        // What follows the opaque and the result; for answers that only report success or failure
        // it is empty, and the body is the bare sixteen bytes.
        QByteArray rest;
        QString expected;
    } rows[] = {
        {0x8B16, ChatResultBytes().i32(3).i64(5).i64(6).i64(7).data(), "userGroups:" + kChatOpaqueHex + ":0:5,6,7"},
        {0x8B16, ChatResultBytes().i32(0).data(), "userGroups:" + kChatOpaqueHex + ":0:"},
        {0x8B1A, ChatResultBytes().i64(31).data(), "newGroup:" + kChatOpaqueHex + ":0:31"},
        {0x8B32, ChatResultBytes().i64(32).data(), "createOrJoin:" + kChatOpaqueHex + ":0:32"},
        {0x8B2C, ChatResultBytes().i64(33).bytes("https://z.example/j").data(),
         "shortUrl:" + kChatOpaqueHex + ":0:33:https://z.example/j"},
        {0x8B2E, ChatResultBytes().i64(34).i64(35).bytes("svc").data(), "single:" + kChatOpaqueHex + ":0:34:35:svc"},
        {0x8B53, ChatResultBytes().i32(2).bytes("zorvek://chat/1").data(), "whichUrl:" + kChatOpaqueHex + ":0:2:zorvek://chat/1"},
        // Every byte after the result, with no length before it, possibly none.
        {0x8B52, QByteArray("\x00\x01\xFF", 3), "preview:" + kChatOpaqueHex + ":0:0001ff"},
        {0x8B52, QByteArray(), "preview:" + kChatOpaqueHex + ":0:"},
        {0x8861, {}, "deleteForAll:" + kChatOpaqueHex + ":0"},
        {0x8B03, {}, "exclude:" + kChatOpaqueHex + ":0"},
        {0x8B04, {}, "close:" + kChatOpaqueHex + ":0"},
        {0x8B07, {}, "unsubscribe:" + kChatOpaqueHex + ":0"},
        {0x8B0B, {}, "avatar:" + kChatOpaqueHex + ":0"},
        {0x8B10, {}, "name:" + kChatOpaqueHex + ":0"},
        {0x8B17, {}, "mute:" + kChatOpaqueHex + ":0"},
        {0x8B18, {}, "admin:" + kChatOpaqueHex + ":0"},
        {0x8B1C, {}, "addUser:" + kChatOpaqueHex + ":0"},
        {0x8B2A, {}, "join:" + kChatOpaqueHex + ":0"},
        {0x8C0A, {}, "deleteChat:" + kChatOpaqueHex + ":0"},
        {0x8C0C, {}, "screenshot:" + kChatOpaqueHex + ":0"},
    };
    for (const auto& row : rows) {
        clearEvents();
        // The same opaque serves all rows, which works because each answer ends its watchdog
        // before the next row registers it again.
        expectRequest();
        feed(row.command, head(0) + row.rest);
        // Comparing the whole list also shows that no second signal was emitted for the same
        // packet.
        EXPECT_EQ(chatEvents(), QStringList({row.expected})) << std::hex << row.command;
        EXPECT_FALSE(connection_->hasWatchDog(kChatOpaque)) << std::hex << row.command;
    }
}

TEST_F(FrontChatResultsTest, GroupActivityPassesTheStatusAsUnsignedAndANewLinkIsOnlyLogged)
{
    // These two codes lack the top bit: they answer no request, so the body has neither opaque nor
    // result. The status FFFE must come out as 65534; read as signed it would be -2.
    feed(0x0B09, ChatResultBytes().bytes("member").i64(808).i16(qint16(0xFFFE)).data());
    feed(0x0B54, ChatResultBytes().i64(808).bytes("https://z.example/new").data());
    EXPECT_EQ(chatEvents(), QStringList({"groupActivity:member:808:65534"}));
}

// The answers in parts are read by the handler the request registered.
TEST_F(FrontChatResultsTest, GroupCertificatesReportResultZeroAndTheGroupIdOfTheirPayload)
{
    // Sends the real request, because the handler that reads the joined parts is registered with
    // it; the plain watchdog of expectRequest has none.
    connection_->sendGetGroupEncryptionCertsV4(kChatOpaque, 5, 9);
    // The payload holds no result of its own, so the event shows 0. The byte FE is reported as
    // 254, not as -2.
    const QByteArray payload = ChatResultBytes().i64(606).i8(qint8(0xFE)).i32(2).bytes("c1").bytes("c2").data();
    // Cut after seven bytes, inside the eight-byte group id, so neither part can be read alone.
    // The part marked 0 must only be kept; the one marked 127 completes the payload.
    feed(0x8B51, FrontPeerPacket::envelopeBody(kChatOpaque, 0, payload.left(7)));
    EXPECT_TRUE(chatEvents().isEmpty());
    feed(0x8B51, FrontPeerPacket::envelopeBody(kChatOpaque, 127, payload.mid(7)));
    EXPECT_EQ(chatEvents(), QStringList({"groupCerts:" + kChatOpaqueHex + ":0:606:c1,c2:254"}));
    EXPECT_FALSE(connection_->hasWatchDog(kChatOpaque));
}

TEST_F(FrontChatResultsTest, EveryAnswerInPartsReachesItsSignal)
{
    const struct
    {
        // Registers the watchdog and the handler, so these rows do without expectRequest.
        std::function<void()> send;
        quint16 command;
        // Unlike the certificates above, these payloads begin with a result. In the first row the
        // flag comes before the list on the wire but after it in the event.
        QByteArray payload;
        QString expected;
    } rows[] = {
        {[this] { connection_->sendGetChatMembersInfoV2(kChatOpaque, 1, 2); }, 0x8A20,
         ChatResultBytes().i64(0).boolean(true).i32(2).bytes("x").bytes("y").data(), "membersInfo:" + kChatOpaqueHex + ":0:x,y:1"},
        {[this] { connection_->sendGetGroupAvatarV2(kChatOpaque, 1); }, 0x8B0D,
         ChatResultBytes().i64(0).i64(44).bytes("BIG").data(), "groupAvatar:" + kChatOpaqueHex + ":0:44:BIG"},
        {[this] { connection_->sendGetChatCommentsInfoByUrl(kChatOpaque, "u"); }, 0x8B2F,
         ChatResultBytes().i64(0).i64(45).i32(12).i32(2).bytes("a").bytes("1").bytes("b").bytes("2").data(),
         "comments:" + kChatOpaqueHex + ":0:45:12:a=1,b=2"},
        // A joined answer without its form ends the request as dropped.
        {[this] { connection_->sendGetGroupAvatarV2(kChatOpaque, 1); }, 0x8B0D, ChatResultBytes().i64(0).i64(44).data(),
         "groupAvatar:" + kChatOpaqueHex + ":4000001000000004:0:"},
    };
    for (const auto& row : rows) {
        clearEvents();
        row.send();
        // The mark -1 says that the envelope holds the whole payload, so the handler runs after
        // this single packet.
        feed(row.command, FrontPeerPacket::envelopeBody(kChatOpaque, -1, row.payload));
        EXPECT_EQ(chatEvents(), QStringList({row.expected})) << std::hex << row.command;
        // Holds for the dropped answer as well: it is reported with an error result and an empty
        // image, and the request does not stay open.
        EXPECT_FALSE(connection_->hasWatchDog(kChatOpaque));
    }
}

TEST_F(FrontChatResultsTest, ABodyCutShortOrRunningOnEmitsNothing)
{
    // A complete body of 24 bytes, which the test then spoils in both directions: one byte less
    // and one byte more.
    const QByteArray accept = ChatResultBytes().i64(qint64(kChatOpaque)).i64(77).i64(0).data();
    expectRequest();
    feed(0x8B15, accept.left(accept.size() - 1));
    feed(0x8B15, accept + "x");
    const QByteArray record = FrontPeerChatBytes::groupChatV4("T", "", {{"a", 0, ""}}, kChatJulianDay, kChatMsecs, 0);
    // Three bytes short at the end, so the earlier fields are readable and only the last one is
    // cut. Nothing may be emitted from the part that was read.
    feed(0x8B1B, head(0) + ChatResultBytes().i64(1).raw(record.left(record.size() - 3)).data());
    EXPECT_TRUE(chatEvents().isEmpty());
    // A body that cannot be read does not count as an answer, so the request stays open under its
    // watchdog after all three packets.
    EXPECT_TRUE(connection_->hasWatchDog(kChatOpaque));
}
