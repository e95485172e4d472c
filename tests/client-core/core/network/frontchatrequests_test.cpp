/*
 * Checks what chat requests put on the wire and how they are tracked while they wait for an
 * answer. Most tests log in against a loopback peer, send through the connection, and compare the
 * packet bodies the peer received with bodies built by hand. Others look at requests refused
 * before anything is written, at the opaque chosen for a zero, and at watchdogs and their
 * time-outs. The last two need no peer: they build a connection of their own and set its logged-in
 * state directly.
 */
#include "frontconnectionfixture.h"

#include "core/storages/externalstoragemanager.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

namespace {

using ChatRequestBytes = FrontPeerMessageBytes;

// The two results below are produced on the client's side, without an answer from the peer; the
// tests find them in the recorded events as hexadecimal text.
constexpr quint64 kChatRequestTooLarge = 0x4000001000000013ull;
constexpr quint64 kChatRequestWrongState = 0x4000001000000011ull;

// A logged-in connection against the loopback peer, which records what the
// requests put on the wire.
class FrontChatRequestsTest : public FrontConnectionFixture
{
protected:
    // Asked for anew on each use, so a helper looks at the latest session instead of keeping a
    // pointer to an earlier one.
    FrontPeerSession* session() { return server_->peer()->lastSession(); }
    // The bodies of the packets received with a code, waiting for count.
    QList<QByteArray> bodiesOf(quint16 command, int count = 1)
    {
        // Running out of the three seconds is not a failure here: the helper then returns the
        // fewer bodies that did arrive, and it is up to the caller to check their number or
        // content. It may also return more than count.
        frontWaitUntil([&] { return session()->receivedWithCommand(command).size() >= count; }, 3000);
        QList<QByteArray> bodies;
        for (const FrontPeerPacket& packet : session()->receivedWithCommand(command))
            bodies << packet.body;
        return bodies;
    }
    int pendingWatchDogs()
    {
        // Starts at -1, which no real count can be, so a lambda that did not run cannot pass for
        // an empty tracker.
        int count = -1;
        // The watchdogs belong to the connection, so they are counted through the same helper that
        // sends the requests. The local is read right afterwards, which relies on the lambda
        // having finished by then.
        onConnection([&] { count = connection_->watchDogCount(); });
        return count;
    }
};

}  // namespace

// A table of requests, each with the command code it must use and its exact body. The rows are
// sent one at a time, and the next one goes out only after the peer has received the one before.
TEST_F(FrontChatRequestsTest, TrackedRequestsPutTheOpaqueAndTheirFieldsInOrder)
{
    startLoggedIn();
    // Becomes Julian day 2460263 and the milliseconds since midnight in the expected body:
    // 22:13:20 is 79200 + 780 + 20 = 80000 seconds, so with the fraction it is 80000123.
    const QDateTime since(QDate(2023, 11, 14), QTime(22, 13, 20, 123), Qt::UTC);
    const struct
    {
        std::function<void(FrontendConnection&)> send;
        quint16 command;
        // The body alone, without the packet's frame; it starts with the opaque as eight bytes.
        QByteArray body;
    } rows[] = {
        {[](FrontendConnection& c) { c.sendSetGroupChatMute(9, 5, true); }, 0x0B17,
         ChatRequestBytes().i64(9).i64(5).i8(1).data()},
        // Both lists empty still carry their counts.
        {[](FrontendConnection& c) { c.sendUpdateGroupChatMembers(0x21, 6, {}, {}); }, 0x0B05,
         ChatRequestBytes().i64(0x21).i64(6).i32(0).i32(0).data()},
        {[](FrontendConnection& c) { c.sendUpdateGroupChatMembers(0x22, 6, {{"add", "desc"}}, {"gone"}); }, 0x0B05,
         ChatRequestBytes().i64(0x22).i64(6).i32(1).bytes("add").bytes("desc").i32(1).bytes("gone").data()},
        {[](FrontendConnection& c) { c.sendNewSingleChat(0x23, "mate", 0x40); }, 0x0B2E,
         ChatRequestBytes().i64(0x23).bytes("mate").i64(0x40).data()},
        {[](FrontendConnection& c) { c.sendGetGroupChatV4(0x24, 77); }, 0x0B1B, ChatRequestBytes().i64(0x24).i64(77).data()},
        {[](FrontendConnection& c) { c.sendCheckAndGetChatInfoIfChanged(0x25, 7, 1, 2, 3); }, 0x0B33,
         ChatRequestBytes().i64(0x25).i64(7).i64(1).i64(2).i64(3).data()},
        {[](FrontendConnection& c) { c.sendJoinToChat(0x26, 8, 99, "ref", true); }, 0x0B2A,
         ChatRequestBytes().i64(0x26).i64(8).i64(99).bytes("ref").i8(1).data()},
        {[](FrontendConnection& c) { c.sendWhichUrl(0x27, "https://z.example/a", QByteArray()); }, 0x0B53,
         ChatRequestBytes().i64(0x27).bytes("https://z.example/a").bytes(QByteArray()).data()},
        {[](FrontendConnection& c) { c.sendGetPreviewForUrl(0x28, "u", 1500); }, 0x0B52,
         ChatRequestBytes().i64(0x28).bytes("u").i32(1500).data()},
        {[](FrontendConnection& c) { c.sendSetGroupChatAdmin(0x29, 5, "who", false); }, 0x0B18,
         ChatRequestBytes().i64(0x29).i64(5).bytes("who").i8(0).data()},
        {[](FrontendConnection& c) { c.sendAddNewGroupChatUserV2(0x2A, 5, "new", "about"); }, 0x0B1C,
         ChatRequestBytes().i64(0x2A).i64(5).bytes("new").bytes("about").data()},
        {[](FrontendConnection& c) { c.sendScreenshotTaken(0x2B, 12, "mate"); }, 0x0C0C,
         ChatRequestBytes().i64(0x2B).i64(12).bytes("mate").data()},
        {[](FrontendConnection& c) { c.sendDeleteMessages(0x2C, {{"sender", 3}}, true); }, 0x0C09,
         ChatRequestBytes().i64(0x2C).i8(1).i32(1).bytes("sender").i64(3).data()},
        {[](FrontendConnection& c) { c.sendMoveChatDeviceHorizons(0x2D, {{1, 2, "x"}}); }, 0x0869,
         ChatRequestBytes().i64(0x2D).i32(1).i64(1).i64(2).text("x").data()},
        {[](FrontendConnection& c) { c.sendSetChatsLastReadServiceMessageForDevice(0x2E, {{4, "sid"}}); }, 0x086B,
         ChatRequestBytes().i64(0x2E).i32(1).i64(4).bytes("sid").data()},
        {[](FrontendConnection& c) { c.updateChatLastReadPtr(0x2F, 4, 5); }, 0x0856,
         ChatRequestBytes().i64(0x2F).i64(4).i64(5).data()},
        {[since](FrontendConnection& c) { c.getModifiedChatsInfoV4(0x30, since); }, 0x0863,
         ChatRequestBytes().i64(0x30).utcDateTime(2460263, 80000123).i32(1).data()},
        {[](FrontendConnection& c) { c.getChatUnreadMessageCount(0x31, 44); }, 0x0857,
         ChatRequestBytes().i64(0x31).i64(44).data()},
        {[](FrontendConnection& c) { c.sendGetChatMembersInfoV2(0x32, 44, 45); }, 0x0A20,
         ChatRequestBytes().i64(0x32).i64(44).i64(45).data()},
        {[](FrontendConnection& c) { c.sendGetGroupEncryptionCertsV4(0x33, 44, 46); }, 0x0B51,
         ChatRequestBytes().i64(0x33).i64(44).i64(46).data()},
        {[](FrontendConnection& c) { c.sendUpdateGroupName(0x34, 44, "Name"); }, 0x0B10,
         ChatRequestBytes().i64(0x34).i64(44).bytes("Name").data()},
        {[](FrontendConnection& c) { c.sendDeleteChatForAll(0x35, 44); }, 0x0861, ChatRequestBytes().i64(0x35).i64(44).data()},
        {[](FrontendConnection& c) { c.sendDeleteGroupChat(0x36, 44); }, 0x0C0A, ChatRequestBytes().i64(0x36).i64(44).data()},
        {[](FrontendConnection& c) { c.sendAcceptGroupChatInvite(0x37, 44); }, 0x0B15,
         ChatRequestBytes().i64(0x37).i64(44).data()},
        {[](FrontendConnection& c) { c.sendGetChatInfoByChatUrl(0x38, "l"); }, 0x0B57,
         ChatRequestBytes().i64(0x38).bytes("l").data()},
    };
    // Counts how often a code has been used, because the peer keeps all bodies of the session and
    // 0x0B05 occurs in two rows. For the second of them the test waits for two bodies and compares
    // the last.
    QHash<quint16, int> sent;
    for (const auto& row : rows) {
        onConnection([&] { row.send(*connection_); });
        // The count is raised before the wait, so the helper waits for this row's packet and does
        // not return early with only an earlier one of the same code.
        const QList<QByteArray> bodies = bodiesOf(row.command, ++sent[row.command]);
        // An exact match also catches a request that was written twice by the time the peer is
        // asked.
        ASSERT_EQ(bodies.size(), sent[row.command]) << std::hex << row.command;
        ASSERT_FALSE(bodies.isEmpty()) << std::hex << row.command;
        // Compared as hexadecimal text so that a failure shows the differing bytes in readable
        // form.
        EXPECT_EQ(bodies.last().toHex(), row.body.toHex()) << std::hex << row.command;
    }
}

TEST_F(FrontChatRequestsTest, LargeRequestsTravelAsOneEnvelopeWithTheirPayload)
{
    // Three requests with distinct codes are sent first and checked together at the end, so no
    // counting per code is needed.
    startLoggedIn();
    onConnection([&] { connection_->sendNewGroupChatV4(0x40, "Team", "BIG", "SM", {{"m", "d"}}, 0x10, "creator"); });
    CreateOrJoinNewGroupChatData data;
    data.parentUrl = "https://z.example/p";
    data.referrer = "https://z.example/r";
    data.chatPropertiesBits = 3;
    data.temporary = true;
    onConnection([&] { connection_->sendCreateOrJoinNewGroupChat(0x41, data); });
    onConnection([&] { connection_->sendUpdateGroupAvatarV2(0x42, 5, "BIG", "SM"); });

    // The payload holds no opaque; that goes into the envelope around it, unlike the plain
    // requests, whose body begins with it.
    const QByteArray newGroup =
        ChatRequestBytes().bytes("Team").bytes("BIG").bytes("SM").i32(1).bytes("m").bytes("d").i64(0x10).bytes("creator").data();
    // Link, properties and flag first; the unset fields are null arrays.
    const QByteArray createOrJoin = ChatRequestBytes()
                                        .bytes("https://z.example/p")
                                        .i64(3)
                                        .i8(1)
                                        .i32(0)
                                        .bytes("https://z.example/r")
                                        .bytes(QByteArray())
                                        .bytes(QByteArray())
                                        .bytes(QByteArray())
                                        .bytes(QByteArray())
                                        .data();
    const QByteArray avatar = ChatRequestBytes().i64(5).bytes("BIG").bytes("SM").data();
    // If nothing arrived in time, value(0) yields an empty array and the comparison fails, where
    // first() on an empty list would be invalid. The -1 goes with a payload that travels whole in
    // one envelope.
    EXPECT_EQ(bodiesOf(0x0B1A).value(0).toHex(), FrontPeerPacket::envelopeBody(0x40, -1, newGroup).toHex());
    EXPECT_EQ(bodiesOf(0x0B32).value(0).toHex(), FrontPeerPacket::envelopeBody(0x41, -1, createOrJoin).toHex());
    EXPECT_EQ(bodiesOf(0x0B0B).value(0).toHex(), FrontPeerPacket::envelopeBody(0x42, -1, avatar).toHex());
}

TEST_F(FrontChatRequestsTest, AnOversizedNewGroupChatIsRefusedLocallyAndNothingIsWritten)
{
    startLoggedIn();
    // The image alone already fills the largest payload allowed, so the name, the small image and
    // the creator around it push the request over the limit.
    const QByteArray huge(FrontPayloadSplitter::kMaxPayloadSize, 'a');
    onConnection([&] { connection_->sendNewGroupChatV4(0x50, "Team", huge, "SM", {}, 0, "creator"); });
    // The refusal comes through the same signal as a real answer: the opaque 50 in hexadecimal,
    // the result, and 0 in place of a chat id.
    EXPECT_EQ(eventsStartingWith("newGroup:"), QStringList({"newGroup:50:" + frontHex(kChatRequestTooLarge) + ":0"}));
    // A refused request must not stay tracked, or its time-out could report a second result for
    // the same opaque.
    EXPECT_EQ(pendingWatchDogs(), 0);
    // A request behind it arrives first and alone.
    onConnection([&] { connection_->sendGetGroupChatV4(0x51, 1); });
    // This packet serves as a marker. The stream keeps its order, so once it has arrived, anything
    // written for the refused request would have arrived as well, and the check below needs no
    // wait of its own.
    ASSERT_EQ(bodiesOf(0x0B1B).size(), 1);
    EXPECT_TRUE(session()->receivedWithCommand(0x0B1A).isEmpty());
}

TEST_F(FrontChatRequestsTest, OpaqueZeroGoesOutAsTheFreshOpaqueOfTheTracker)
{
    startLoggedIn();
    // Zero asks the connection to pick the opaque itself; the caller learns the value only from
    // the packet or the signal.
    onConnection([&] { connection_->sendGetUserGroupChats(0); });
    const QList<QByteArray> bodies = bodiesOf(0x0B16);
    ASSERT_EQ(bodies.size(), 1);
    FrontPeerCursor cursor(bodies.first());
    // The body must be these eight bytes and nothing more, which the check for the end of the
    // cursor confirms.
    const quint64 opaque = cursor.u64();
    EXPECT_TRUE(cursor.atEnd());
    // The top bit is set and the low part is 1, so the zero that was passed in never reaches the
    // peer.
    EXPECT_EQ(opaque, 0x8000000000000001ull);
    bool pending = false;
    // The watchdog has to be filed under the opaque that was sent, since the answer brings back
    // that value and not zero.
    onConnection([&] { pending = connection_->hasWatchDog(opaque); });
    EXPECT_TRUE(pending);
}

TEST_F(FrontChatRequestsTest, NoticesGoOutOnlyWhileLoggedIn)
{
    // The steps are taken one by one here, to stop at a point where TLS is up but the login has
    // not happened.
    startServer();
    createConnection();
    connectAndWaitForTls();
    onConnection([&] {
        connection_->sendActivityStatus("early", 1);
        connection_->sendGroupActivityStatus({"early"}, 3, 1);
        connection_->sendSetGroupChatMute(0x60, 5, true);
    });
    // The tracked request is refused at once; the notices say nothing.
    EXPECT_EQ(eventsStartingWith("mute:"), QStringList({"mute:60:" + frontHex(kChatRequestWrongState)}));
    // Logging in comes after the early calls, so a request that had been queued instead of dropped
    // would now go out and show up below.
    goLoggedIn();
    onConnection([&] {
        connection_->sendActivityStatus("receiver", 2);
        connection_->sendGroupActivityStatus({"a", "b"}, 3, 0x102);
    });
    // The whole list is compared, not just the last body: an "early" notice sent late would appear
    // as an extra entry. The status comes first on the wire, as 16 bits.
    EXPECT_EQ(bodiesOf(0x0828), QList<QByteArray>({ChatRequestBytes().i16(2).bytes("receiver").data()}));
    // Status 0x102, then group 3, then the count 2 and the two receivers. A status above 255 shows
    // that both bytes are carried.
    EXPECT_EQ(bodiesOf(0x0B08),
              QList<QByteArray>({ChatRequestBytes().i16(0x102).i64(3).i32(2).bytes("a").bytes("b").data()}));
    EXPECT_TRUE(session()->receivedWithCommand(0x0B17).isEmpty());
    EXPECT_EQ(pendingWatchDogs(), 0);
}

// The link-check, chat-by-link and member-update time-outs are fixed; the
// others follow the settings store.
TEST_F(FrontChatRequestsTest, FixedTimeoutsHoldWhateverTheSettingsSay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("unencrypted_db_file"));
    {
        // Declared outside the settings and the connection because the settings work on its
        // database; it has to be opened first and closed last.
        ExternalStorageManager storage(nullptr, path);
        ASSERT_TRUE(storage.initialize());
        auto settings =
            std::make_shared<zorvek::settings::Settings>(nullptr, dir.filePath("settings.json"), storage.database());
        ASSERT_TRUE(settings->initialize());
        // The two values are small and differ from each other and from the fixed time-outs, so the
        // interval found on a timer tells which source it came from.
        settings->setVariant(QStringLiteral("command_timeout"), 250);
        settings->setVariant(QStringLiteral("command_get_chat_info_timeout"), 260);
        {
            // The inner block ends the connection before the settings it shares are shut down.
            FrontTestableConnection connection(nullptr, nullptr, nullptr, settings);
            // Sets the logged-in state without a socket; otherwise the requests would be refused
            // and register no watchdog.
            connection.publishStates(FrontendConnection::LoggedIn, FrontendConnection::Online);
            const struct
            {
                std::function<void()> send;
                quint64 opaque;
                int timeoutMs;
            } rows[] = {
                {[&] { connection.sendWhichUrl(1, "u", {}); }, 1, 5000},
                {[&] { connection.sendGetChatInfoByChatUrl(2, "u"); }, 2, 10000},
                {[&] { connection.sendUpdateGroupChatMembers(3, 1, {}, {}); }, 3, 30000},
                {[&] { connection.sendGetGroupChatV4(4, 1); }, 4, 250},
                {[&] { connection.sendGetGroupAvatarV2(5, 1); }, 5, 260},
                {[&] { connection.sendGetChatCommentsInfoByUrl(6, "u"); }, 6, 260},
                {[&] { connection.getModifiedChatsInfoV4(7, QDateTime::currentDateTimeUtc()); }, 7, 40000},
            };
            for (const auto& row : rows) {
                row.send();
                WatchDog* watchDog = connection.findWatchDog(row.opaque);
                // Leaves the test at once if there is no watchdog, because the next line goes
                // through the pointer.
                ASSERT_NE(watchDog, nullptr) << row.opaque;
                // Reads the interval off the timer, so the long time-outs are checked without
                // waiting for them.
                EXPECT_EQ(watchDog->timer->interval(), row.timeoutMs) << row.opaque;
            }
        }
        // Objects released with deleteLater go away only when their event is handled; this does it
        // now, while settings and storage still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settings->deInitialize();
        settings.reset();
        storage.deInitialize();
    }
    // The path is also the connection's name. Qt wants every handle on a database connection gone
    // before it is removed, hence the block around all its users.
    QSqlDatabase::removeDatabase(path);
}

// Sends one request with a very short time-out and destroys the connection while it is still open.
TEST_F(FrontChatRequestsTest, AConnectionDestroyedWithOpenRequestsLeavesNoTimerToFire)
{
    QStringList reported;
    {
        FrontTestableConnection connection(nullptr, nullptr, nullptr);
        FrontRequestTimeouts timeouts;
        timeouts.command = 20;
        connection.setRequestTimeouts(timeouts);
        connection.publishStates(FrontendConnection::LoggedIn, FrontendConnection::Online);
        // The list is declared outside the block so that it outlives the connection and would
        // still be there to record a late report.
        QObject::connect(&connection, &FrontendConnectionInterface::callbackGetGroupChatV4Result, &receiver_,
                         [&](quint64 opaque, quint64 result) { reported << frontHex(opaque) + ":" + frontHex(result); });
        connection.sendGetGroupChatV4(0x70, 1);
    }
    // Three times the 20 ms time-out, with the event loop running, so a timer that had survived
    // the connection would have fired by now.
    QTest::qWait(60);
    EXPECT_TRUE(reported.isEmpty());
}
