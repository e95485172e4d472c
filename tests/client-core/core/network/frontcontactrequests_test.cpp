/*
 * Sends contact requests through a real connection to a loopback server and checks both ends: the
 * bytes the server receives and the results the client emits. A test usually signs in, runs its
 * sends inside onConnection, then waits on the server's last session for a command code. Emitted
 * signals are noted as strings, which eventsStartingWith picks out by prefix. The opaque ties the
 * pieces together: it travels in the request, keys the watchdog that times it, and comes back in
 * the result. Refused requests are checked by the absence of packets, using a marker request sent
 * last.
 */
#include "frontconnectionfixture.h"
#include "frontcontactsignals.h"

#include "peers/frontpeercontactbytes.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"

#include <functional>

namespace {

// Eight different bytes, so a wrong byte order or a value cut to 32 bits shows up in the compared
// packets.
constexpr quint64 kContactOpaque = 0x1122334455667788ull;
// Result the client itself gives to a request made before sign-in; no server answer is involved.
constexpr quint64 kContactWrongState = 0x4000001000000011ull;
// Result the client itself gives to a request that is too big to be written.
constexpr quint64 kContactTooLarge = 0x4000001000000013ull;

// Builds a 32-byte hash of one repeated character. Different fill characters make several hashes
// easy to tell apart, so a swapped order in a list fails the comparison.
QByteArray contactTestHash(char fill)
{
    return QByteArray(32, fill);
}

// The contact requests against the loopback front server, signed in.
class FrontContactRequestsTest : public FrontConnectionFixture
{
protected:
    // Brings the connection to the state where contact requests are accepted. The recorder is
    // attached before connecting so that no result can be emitted unseen, and the login step comes
    // after the TLS handshake. A test that needs other time-outs sets them in timeouts_ before
    // calling this, because the connection is created here.
    void startSignedIn()
    {
        startServer();
        createConnection();
        recordFrontContactSignals(connection_.get(), &receiver_, [this](const QString& what) { note(what); });
        connectAndWaitForTls();
        goLoggedIn();
    }
    // Waits until at least count packets with this command have arrived, then returns the ones
    // received. The outcome of the wait is not reported, so after a time-out the list can be
    // shorter than count and callers assert its size before using first(). It can also be longer,
    // which is how a request written twice would be noticed.
    QList<FrontPeerPacket> waitForPackets(quint16 command, int count)
    {
        frontWaitUntil([&] { return server_->peer()->lastSession()->receivedWithCommand(command).size() >= count; });
        return server_->peer()->lastSession()->receivedWithCommand(command);
    }
    QList<FrontPeerPacket> contactPackets() { return frontRequestsReceived(server_->peer()->lastSession()); }
    // A packet the client writes after everything before it, so that its
    // arrival proves nothing else was written in between.
    void sendMarkerAndWait()
    {
        // This relies on the test having sent no other contact list request in the session: an
        // earlier 0x0C03 packet would satisfy the wait before the marker arrives. The connection
        // must also be signed in, or the marker itself is refused. The marker counts in
        // contactPackets(), so a test in which nothing else was written expects a size of 1.
        onConnection([this] { connection_->sendGetContactList(0x77, 0); });
        waitForPackets(0x0C03, 1);
    }
};

// One row of the byte-for-byte table: the call to make, the command it must be written under and
// the exact body expected. The name labels failures through SCOPED_TRACE.
struct DirectContactRequest
{
    const char* name;
    quint16 command;
    std::function<void(FrontendConnection*)> send;
    QByteArray body;  // as the server reads it
};

}  // namespace

// Runs the requests that fit one plain packet, without an envelope, one after another over the
// same session. Each must arrive once under its own command with exactly the expected body.
TEST_F(FrontContactRequestsTest, DirectRequestsAreWrittenByteForByte)
{
    startSignedIn();
    const QByteArray hash = contactTestHash('h');
    // Shared by the requests that take only an opaque and a hash: 8 bytes of opaque, a 4-byte
    // length and the 32 hash bytes, 44 in total. What tells these requests apart on the wire is
    // the command code.
    const QByteArray withHash = FrontPeerMessageBytes().i64(qint64(kContactOpaque)).bytes(hash).data();
    const QList<DirectContactRequest> requests = {
        {"blocked list", 0x0B12, [](FrontendConnection* c) { c->sendGetBlockedContactsList(kContactOpaque); },
         FrontPeerMessageBytes().i64(qint64(kContactOpaque)).data()},
        {"block", 0x0B13, [&](FrontendConnection* c) { c->sendAddContactToBlockList(kContactOpaque, hash); }, withHash},
        {"unblock", 0x0B14, [&](FrontendConnection* c) { c->sendRemoveContactFromBlockList(kContactOpaque, hash); },
         withHash},
        {"user vCard", 0x0B47, [&](FrontendConnection* c) { c->sendGetUserVCardV2(kContactOpaque, hash); }, withHash},
        {"user avatar", 0x0B49, [&](FrontendConnection* c) { c->sendGetUserAvatar(kContactOpaque, hash); }, withHash},
        {"add", 0x0C01, [&](FrontendConnection* c) { c->sendAddToContactList(kContactOpaque, hash); }, withHash},
        {"remove", 0x0C02, [&](FrontendConnection* c) { c->sendRemoveFromContactList(kContactOpaque, hash); },
         withHash},
        {"contact list", 0x0C03, [](FrontendConnection* c) { c->sendGetContactList(kContactOpaque, 1700000000123ull); },
         FrontPeerMessageBytes().i64(qint64(kContactOpaque)).i64(1700000000123).data()},
        {"contact vCard", 0x0C05, [&](FrontendConnection* c) { c->sendGetContactVCard(kContactOpaque, hash); },
         withHash},
        {"contact avatar", 0x0C06, [&](FrontendConnection* c) { c->sendGetContactAvatar(kContactOpaque, hash); },
         withHash},
    };
    for (const DirectContactRequest& request : requests) {
        SCOPED_TRACE(request.name);
        onConnection([&] { request.send(connection_.get()); });
        // Each command occurs once in the table, so the session holds one packet for it even
        // though packets of earlier rows are still stored there.
        const QList<FrontPeerPacket> packets = waitForPackets(request.command, 1);
        ASSERT_EQ(packets.size(), 1);
        EXPECT_EQ(packets.first().body.toHex(), request.body.toHex());
        // Each request is tracked until its answer.
        onConnection([&] {
            EXPECT_TRUE(connection_->hasWatchDog(kContactOpaque));
            // The rows share one opaque, so the watchdog has to go before the next row. If it
            // stayed, hasWatchDog would already be true and the check would prove nothing about
            // the next request.
            connection_->removeWatchDog(kContactOpaque);
        });
    }
    // The block-list request is 12 bytes in all; an add with a 32-byte hash
    // has a body of 44.
    EXPECT_EQ(server_->peer()->lastSession()->receivedWithCommand(0x0B12).first().body.size() + 4, 12);
    EXPECT_EQ(server_->peer()->lastSession()->receivedWithCommand(0x0C01).first().body.size(), 44);
}

// Covers the two requests that upload a card. They travel inside an envelope that holds the opaque
// and a part number, so the opaque is checked on the envelope and is not repeated in the data.
TEST_F(FrontContactRequestsTest, CardUploadsGoAsPartedPayloadsWithRawHashesAfterTheCount)
{
    startSignedIn();
    const QByteArray vCard = FrontPeerContactBytes::vCard("Ann", "", "p", {{1, "ann"}});
    const QByteArrayList hashes = {contactTestHash('a'), contactTestHash('b'), contactTestHash('c')};
    onConnection([&] { connection_->sendSetUserVCardV2(kContactOpaque, vCard, "avatar", hashes); });
    const QList<FrontPeerPacket> set = waitForPackets(0x0B48, 1);
    ASSERT_EQ(set.size(), 1);
    const FrontPeerPacket::Envelope setEnvelope = set.first().envelope();
    ASSERT_TRUE(setEnvelope.valid);
    EXPECT_EQ(setEnvelope.opaque, kContactOpaque);
    // Part -1 marks a payload that fits a single packet, as opposed to numbered parts.
    EXPECT_EQ(setEnvelope.part, -1);
    // The card and the avatar each carry a length, but the hashes do not: after the count of 3
    // come 96 raw bytes, 32 for each hash. A length written before each hash would shift
    // everything behind the first one.
    EXPECT_EQ(setEnvelope.data.toHex(), (FrontPeerMessageBytes().bytes(vCard).bytes("avatar").i32(3).data()
                                         + hashes.join())
                                            .toHex());

    const QByteArray hash = contactTestHash('h');
    // The next opaque is used because the watchdog of the first upload is still running and both
    // are looked up below.
    onConnection([&] { connection_->sendSaveContactVCard(kContactOpaque + 1, hash, vCard, "big"); });
    const QList<FrontPeerPacket> save = waitForPackets(0x0C04, 1);
    ASSERT_EQ(save.size(), 1);
    const FrontPeerPacket::Envelope saveEnvelope = save.first().envelope();
    ASSERT_TRUE(saveEnvelope.valid);
    EXPECT_EQ(saveEnvelope.opaque, kContactOpaque + 1);
    EXPECT_EQ(saveEnvelope.data.toHex(), FrontPeerMessageBytes().bytes(hash).bytes(vCard).bytes("big").data().toHex());

    // Both wait for their answer on the fixed card-upload time-out.
    onConnection([&] {
        for (quint64 opaque : {kContactOpaque, kContactOpaque + 1}) {
            ASSERT_NE(connection_->findWatchDog(opaque), nullptr);
            // The expected interval is a literal and not a field of timeouts_, since this time-out
            // does not follow the configured ones.
            EXPECT_EQ(connection_->findWatchDog(opaque)->timer->interval(), 20000);
        }
    });
}

// Sends one part of an import and reads it back field by field. Unlike the card uploads it is a
// direct packet: the body is parsed as it stands, without an envelope.
TEST_F(FrontContactRequestsTest, AnImportPartCarriesItsCountsAndFourListsInOrder)
{
    startSignedIn();
    ImportContactsSessionRequestNetworkData part;
    // The opaque differs from the session id, so mixing up the two fields would be caught. Answers
    // and the watchdog are keyed by the opaque, here 5002, while 5000 names the session.
    part.opaque = 5002;
    part.sessionId = 5000;
    part.normalizedPhonesCount = 2;
    part.contactsCount = 3;
    part.partsCount = 3;
    part.partNumber = 2;
    part.hashList = {contactTestHash('1'), contactTestHash('2'), contactTestHash('3')};
    // The empty phone must keep its place. The four lists are matched by index, so dropping it
    // would move "+300" from the third contact to the second. Two of the three phones are filled,
    // which agrees with the normalized count of 2 next to a contact count of 3.
    part.phoneList = {"+100", "", "+300"};
    part.textList1 = {"a", "b", "c"};
    part.textList2 = {"x", "y", "z"};
    onConnection([&] { connection_->sendImportContacts(part); });
    const QList<FrontPeerPacket> packets = waitForPackets(0x0A22, 1);
    ASSERT_EQ(packets.size(), 1);
    const FrontPeerContactBytes::ImportPart read = FrontPeerContactBytes::readImportPart(packets.first().body);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.opaque, 5002u);
    EXPECT_EQ(read.sessionId, 5000);
    EXPECT_EQ(read.partsCount, 3);
    EXPECT_EQ(read.partNumber, 2);
    EXPECT_EQ(read.contactsCount, 3);
    EXPECT_EQ(read.normalizedPhonesCount, 2);
    EXPECT_EQ(read.hashes, part.hashList);
    EXPECT_EQ(read.phones, part.phoneList);
    EXPECT_EQ(read.texts1, part.textList1);
    EXPECT_EQ(read.texts2, part.textList2);
    // An import part is timed like a card request, with the configurable contactCard value and not
    // the fixed one used for uploads.
    onConnection([&] { EXPECT_EQ(connection_->findWatchDog(5002)->timer->interval(), timeouts_.contactCard); });
}

// Checks which configured time-out each kind of request picks: list and membership changes use
// command, while fetching a card or an avatar uses contactCard.
TEST_F(FrontContactRequestsTest, KeyedTimeOutsFollowTheRequestKind)
{
    // The two values differ from each other, so a request that took the wrong one fails. They are
    // set before startSignedIn creates the connection.
    timeouts_.command = 3100;
    timeouts_.contactCard = 4200;
    startSignedIn();
    const QByteArray hash = contactTestHash('h');
    const QList<QPair<std::function<void(FrontendConnection*, quint64)>, int>> cases = {
        {[](FrontendConnection* c, quint64 o) { c->sendGetBlockedContactsList(o); }, 3100},
        {[&](FrontendConnection* c, quint64 o) { c->sendAddContactToBlockList(o, hash); }, 3100},
        {[&](FrontendConnection* c, quint64 o) { c->sendAddToContactList(o, hash); }, 3100},
        {[&](FrontendConnection* c, quint64 o) { c->sendRemoveFromContactList(o, hash); }, 3100},
        {[](FrontendConnection* c, quint64 o) { c->sendGetContactList(o, 0); }, 3100},
        {[&](FrontendConnection* c, quint64 o) { c->sendGetUserVCardV2(o, hash); }, 4200},
        {[&](FrontendConnection* c, quint64 o) { c->sendGetUserAvatar(o, hash); }, 4200},
        {[&](FrontendConnection* c, quint64 o) { c->sendGetContactVCard(o, hash); }, 4200},
        {[&](FrontendConnection* c, quint64 o) { c->sendGetContactAvatar(o, hash); }, 4200},
    };
    quint64 opaque = 100;
    for (const auto& entry : cases) {
        // No answers come and no watchdog is removed here, so each case needs its own key. The
        // nine cases use opaques 101 to 109.
        ++opaque;
        onConnection([&] {
            entry.first(connection_.get(), opaque);
            ASSERT_NE(connection_->findWatchDog(opaque), nullptr);
            EXPECT_EQ(connection_->findWatchDog(opaque)->timer->interval(), entry.second) << opaque;
        });
    }
}

// Connects but does not log in, then makes each request once. The opaques run from 1 to 13, so
// every expected event names the one call it belongs to.
TEST_F(FrontContactRequestsTest, OutsideTheSignedInStateNothingIsWrittenAndEachAnswersWrongState)
{
    startServer();
    createConnection();
    recordFrontContactSignals(connection_.get(), &receiver_, [this](const QString& what) { note(what); });
    connectAndWaitForTls();
    const QByteArray hash = contactTestHash('h');
    onConnection([&] {
        FrontendConnection* c = connection_.get();
        c->sendGetBlockedContactsList(1);
        c->sendAddContactToBlockList(2, hash);
        c->sendRemoveContactFromBlockList(3, hash);
        c->sendGetUserVCardV2(4, hash);
        c->sendSetUserVCardV2(5, "card", "avatar", {hash});
        c->sendGetUserAvatar(6, hash);
        ImportContactsSessionRequestNetworkData part;
        part.opaque = 7;
        part.sessionId = 7;
        c->sendImportContacts(part);
        c->sendAddToContactList(8, hash);
        c->sendRemoveFromContactList(9, hash);
        c->sendGetContactList(10, 0);
        c->sendSaveContactVCard(11, hash, "card", "avatar");
        c->sendGetContactVCard(12, hash);
        c->sendGetContactAvatar(13, hash);
        // A refused request must not leave a watchdog behind; otherwise it would be answered a
        // second time when the time-out fires.
        EXPECT_EQ(c->watchDogCount(), 0);
    });
    // Events print the opaque in hex, so requests 10 to 13 appear as a to d. Results that carry a
    // payload end in an extra colon with nothing after it, and the import result shows zeros for
    // its four values.
    const QString wrong = ":" + frontHex(kContactWrongState);
    EXPECT_EQ(eventsStartingWith("blocked:"), QStringList({"blocked:1" + wrong + ":"}));
    EXPECT_EQ(eventsStartingWith("blockAdd:"), QStringList({"blockAdd:2" + wrong}));
    EXPECT_EQ(eventsStartingWith("blockRemove:"), QStringList({"blockRemove:3" + wrong}));
    EXPECT_EQ(eventsStartingWith("userVCard:"), QStringList({"userVCard:4" + wrong + ":"}));
    EXPECT_EQ(eventsStartingWith("publish:"), QStringList({"publish:5" + wrong}));
    EXPECT_EQ(eventsStartingWith("userAvatar:"), QStringList({"userAvatar:6" + wrong + ":"}));
    EXPECT_EQ(eventsStartingWith("import:"), QStringList({"import:7" + wrong + ":0:0:0:0"}));
    EXPECT_EQ(eventsStartingWith("add:"), QStringList({"add:8" + wrong}));
    EXPECT_EQ(eventsStartingWith("remove:"), QStringList({"remove:9" + wrong}));
    EXPECT_EQ(eventsStartingWith("contacts:"), QStringList({"contacts:a" + wrong + ":"}));
    EXPECT_EQ(eventsStartingWith("save:"), QStringList({"save:b" + wrong}));
    EXPECT_EQ(eventsStartingWith("contactVCard:"), QStringList({"contactVCard:c" + wrong + ":"}));
    EXPECT_EQ(eventsStartingWith("contactAvatar:"), QStringList({"contactAvatar:d" + wrong + ":"}));

    // Logging in now would also bring out requests that had been queued instead of refused. Only
    // the marker may arrive.
    goLoggedIn();
    sendMarkerAndWait();
    EXPECT_EQ(contactPackets().size(), 1);
}

// Goes over the size limit in each of the ways a request is written: card uploads in parts, a
// direct request and an import part. A refusal must come as the request's own result, with no
// watchdog and no queued part left.
TEST_F(FrontContactRequestsTest, RequestsTooLargeToSendAreRefusedWithNothingWritten)
{
    startSignedIn();
    const QByteArray hugeCard(8255000, 'v');
    onConnection([&] {
        connection_->sendSetUserVCardV2(1, hugeCard, QByteArray(), {});
        connection_->sendSaveContactVCard(2, contactTestHash('h'), hugeCard, QByteArray());
        // A direct request whose body does not fit the 16-bit length field.
        connection_->sendAddToContactList(3, QByteArray(70000, 'x'));
        ImportContactsSessionRequestNetworkData part;
        part.opaque = 4;
        // 100 hashes of 700 bytes make 70000 bytes, more than the 65535 a 16-bit length can state.
        // No single entry is too long; the sum is.
        for (int i = 0; i < 100; ++i)
            part.hashList << QByteArray(700, 'n');
        connection_->sendImportContacts(part);
        EXPECT_EQ(connection_->watchDogCount(), 0);
        // A card refused for its size must be refused as a whole, before any of its parts enters
        // the queue.
        EXPECT_EQ(connection_->queuedPartCount(), 0);
    });
    const QString large = ":" + frontHex(kContactTooLarge);
    EXPECT_EQ(eventsStartingWith("publish:"), QStringList({"publish:1" + large}));
    EXPECT_EQ(eventsStartingWith("save:"), QStringList({"save:2" + large}));
    EXPECT_EQ(eventsStartingWith("add:"), QStringList({"add:3" + large}));
    EXPECT_EQ(eventsStartingWith("import:"), QStringList({"import:4" + large + ":0:0:0:0"}));
    sendMarkerAndWait();
    EXPECT_EQ(contactPackets().size(), 1);
}

// Follows a large answer from raw frames on the socket to one emitted result. The request goes out
// as 0x0B47, while its parted answer comes back as 0x8B45.
TEST_F(FrontContactRequestsTest, AUserVCardAnsweredInPartsReachesTheRequestsResult)
{
    startSignedIn();
    const QByteArray hash = contactTestHash('h');
    const QByteArray card = FrontPeerContactBytes::vCard("Ann", "Co", QByteArray(100000, 'p'), {{1, "ann"}});
    // The payload starts with the 8-byte result, followed by the card with its length. At over
    // 100000 bytes it cannot fit one frame, so it is cut at 60000, in the middle of the card. The
    // opaque is absent here because each part's envelope carries it.
    const QByteArray payload = FrontPeerMessageBytes().i64(0).bytes(card).data();
    onConnection([&] { connection_->sendGetUserVCardV2(kContactOpaque, hash); });
    waitForPackets(0x0B47, 1);
    QByteArray bytes;
    bytes += FrontPeerPacket::frame(0x8B45, FrontPeerPacket::envelopeBody(kContactOpaque, 0, payload.left(60000)));
    // Index 127 marks the last part, whatever the number of parts before it. Until it arrives the
    // client has to hold back the result.
    bytes += FrontPeerPacket::frame(0x8B45, FrontPeerPacket::envelopeBody(kContactOpaque, 127, payload.mid(60000)));
    // Both frames go out in one write. The client has to find the frame borders itself, as a TCP
    // stream does not keep them.
    server_->peer()->lastSession()->sendRaw(bytes);
    ASSERT_TRUE(frontWaitUntil([this] { return !eventsStartingWith("userVCard:").isEmpty(); }));
    EXPECT_EQ(eventsStartingWith("userVCard:"),
              QStringList({"userVCard:" + frontHex(kContactOpaque) + ":0:" + QString::fromLatin1(card.toHex())}));
    onConnection([&] { EXPECT_FALSE(connection_->hasWatchDog(kContactOpaque)); });
}
