/*
 * Runs the handshake that gives both ends of a call the same key material, in both roles and over
 * in-memory signal transports. The initiator sends Hello (200), the responder answers with
 * HelloReply (201) and an error code, then a signed KeyOffer (208) is met by a signed KeyAnswer
 * (209). Tests connect either two real establishers or one real establisher and a side whose
 * messages are written by hand from the wire format. Messages move when pump is called and
 * watchdogs fire when the manual clock is advanced, so each test decides the order of events.
 */
#include "core/network/calls/directconnectionencryptionestablisher.h"

#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/calls/directconnectionsinternalobjectinterface.h"
#include "core/utils/certificateutils.h"
#include "support/callpki.h"
#include "support/inlinesignalside.h"
#include "support/manualcallclock.h"
#include "support/testcertificates.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QSignalSpy>

#include <openssl/objects.h>

#include <deque>
#include <random>

using Establisher = DirectConnectionEncryptionEstablisher;
using namespace TestCertificates;
using CallPki::Account;
using CallPki::pki;
using CallPki::sha256;
using CallPki::TestPki;

namespace {

using Side = InlineSignalSide;
using InlineSignalPair::pump;

// Builds the parameters as seen by own. The login hash and the certificate come from the same peer
// account, so they agree unless a test overwrites one of them afterwards.
EncryptionEstablisherParams params(const Account& own, const Account& peer, bool initiator, CallId callId = 0x0102030405060708ull)
{
    EncryptionEstablisherParams p;
    p.callId = callId;
    p.initiator = initiator;
    p.version = 1;
    p.peerCertificate = peer.certificatePem;
    p.privateKey = own.keyPem;
    p.ownCertificate = own.certificatePem;
    p.curveParameters = CertificateUtils::ecParametersPem();
    p.intermediateCertificate = pki().intermediateDer;
    p.caCertificate = pki().caPem;
    p.peerLoginHash = peer.loginHash;
    return p;
}

// QDataStream writes integers most significant byte first and puts a 32-bit length before each
// QByteArray. quint16(200) becomes 00 c8, and an empty array becomes four zero bytes.
QByteArray streamed(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    write(stream);
    return bytes;
}

// The signed data: the curve PEM, the point, the call id least significant
// byte first.
QByteArray signedData(const QByteArray& point, CallId callId)
{
    QByteArray id;
    // The cast to char keeps the lowest byte of each shifted value. Call id 77 gives 4d followed
    // by seven zero bytes, the reverse of what QDataStream would write.
    for (int i = 0; i < 8; ++i)
        id.append(char(callId >> (8 * i)));
    return CertificateUtils::ecParametersPem() + point + id;
}

QByteArray signWith(EVP_PKEY* key, const QByteArray& data)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
    // With no output buffer this call just reports the largest possible signature size. The second
    // call writes the signature and sets the real length, which can be shorter, hence the resize
    // at the end.
    EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    QByteArray signature(int(length), '\0');
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    EVP_MD_CTX_free(context);
    signature.resize(int(length));
    return signature;
}

bool verifyWith(X509* certificate, const QByteArray& data, const QByteArray& signature)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(certificate));
    const int result = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                                        signature.size(), reinterpret_cast<const unsigned char*>(data.constData()),
                                        data.size());
    EVP_MD_CTX_free(context);
    // OpenSSL returns 1 for a good signature, 0 for a mismatch and a negative value for other
    // errors, so a plain test for non-zero would accept errors.
    return result == 1;
}

struct Fixture
{
    Fixture()
        : alice(pki().account("Alice@Example.org", 10))
        , bob(pki().account("bob@example.org", 11))
    {
        // QSignalSpy can record an argument only if Qt's meta-type system knows its type, so this
        // has to happen before a test creates a spy.
        registerCallMetaTypes();
    }
    // Both sides are constructed from the clock, so it has to be declared before them.
    ManualCallClock clock;
    Account alice;  // the callee: the initiator
    Account bob;
    Side aliceSide{clock};
    Side bobSide{clock};
};

// The error is the second argument of the signal. All ones stands for no signal at all, because 0
// is an error value that a test below expects.
quint32 errorOf(const QSignalSpy& spy) { return spy.isEmpty() ? 0xFFFFFFFFu : spy.at(0).at(1).value<quint32>(); }

}  // namespace

TEST(EncryptionEstablisherTest, BothSidesAgreeOnTheKeyMaterial)
{
    Fixture f;
    Establisher initiator(f.aliceSide.transport, f.clock.source());
    Establisher responder(f.bobSide.transport, f.clock.source());
    // Incoming payloads go straight into the establisher, whose replies leave through the
    // transport it was constructed with. That closes the loop which pump then drives.
    f.aliceSide.onPayload = [&](const QByteArray& p) { initiator.processMessage(p); };
    f.bobSide.onPayload = [&](const QByteArray& p) { responder.processMessage(p); };
    QSignalSpy initiatorDone(&initiator, &Establisher::callbackConnectionEstablised);
    QSignalSpy responderDone(&responder, &Establisher::callbackConnectionEstablised);
    responder.start(params(f.bob, f.alice, false));
    initiator.start(params(f.alice, f.bob, true));
    pump(f.clock, f.aliceSide, f.bobSide);

    ASSERT_EQ(initiatorDone.count(), 1);
    ASSERT_EQ(responderDone.count(), 1);
    const QByteArray material = initiatorDone.at(0).at(1).toByteArray();
    // Six SHA-256 digests of 32 bytes each.
    EXPECT_EQ(material.size(), 192);
    EXPECT_EQ(responderDone.at(0).at(1).toByteArray(), material);
    EXPECT_EQ(initiatorDone.at(0).at(0).value<CallId>(), 0x0102030405060708ull);
    const QByteArray md5 = QCryptographicHash::hash(material, QCryptographicHash::Md5);
    // The code is the first two MD5 bytes read least significant first: bytes 34 12 give 0x1234.
    // Equal codes on both ends follow from equal material.
    const quint16 code = quint16(quint8(md5[0]) | (quint8(md5[1]) << 8));
    EXPECT_EQ(initiatorDone.at(0).at(2).value<quint16>(), code);
    EXPECT_EQ(responderDone.at(0).at(2).value<quint16>(), code);
    EXPECT_EQ(initiator.state(), Establisher::Established);
    EXPECT_EQ(responder.state(), Establisher::Established);
}

// The test plays the responder from the wire format and computes the
// shared secret itself.
TEST(EncryptionEstablisherTest, WireAndKeyMaterialAgainstAScriptedResponder)
{
    Fixture f;
    Establisher initiator(f.aliceSide.transport, f.clock.source());
    f.aliceSide.onPayload = [&](const QByteArray& p) { initiator.processMessage(p); };
    QSignalSpy done(&initiator, &Establisher::callbackConnectionEstablised);
    const CallId callId = 77;
    initiator.start(params(f.alice, f.bob, true, callId));
    pump(f.clock, f.aliceSide, f.bobSide);

    // Bob's side has no payload handler here, so messages for it are just collected in the order
    // they arrive.
    ASSERT_EQ(f.bobSide.received.size(), 1u);
    const QByteArray hello = f.bobSide.received[0];
    // Two bytes of message code, one byte of version, then the sender's and the receiver's
    // identifier, each with its length in front.
    EXPECT_EQ(hello, QByteArray::fromHex("00c8") + QByteArray(1, '\x01') + streamed([&](QDataStream& s) {
                         s << f.alice.identifier << f.bob.identifier;
                     }));
    // An error of 0 accepts the Hello, which lets the initiator go on to its key offer.
    f.bobSide.transport->sendData(streamed([](QDataStream& s) { s << quint16(201) << quint32(0); }));
    pump(f.clock, f.aliceSide, f.bobSide);

    ASSERT_EQ(f.bobSide.received.size(), 2u);
    QDataStream offer(f.bobSide.received[1]);
    quint16 code = 0;
    QByteArray point, signature;
    offer >> code >> point >> signature;
    EXPECT_EQ(code, 208);
    // A compressed curve point is one prefix byte and the 32-byte x coordinate. The prefix is 02
    // when y is even and 03 when it is odd.
    ASSERT_EQ(point.size(), 33);
    EXPECT_TRUE(point[0] == '\x02' || point[0] == '\x03');
    EXPECT_TRUE(verifyWith(f.alice.certificate.get(), signedData(point, callId), signature));

    // Our own ephemeral key and ECDH with the offered point.
    KeyPtr ephemeral = makeEcKey();
    // The received bytes hold just a point. The curve has to be copied from our own key first, or
    // OpenSSL could not interpret them.
    EVP_PKEY* peerPoint = EVP_PKEY_new();
    EVP_PKEY_copy_parameters(peerPoint, ephemeral.get());
    EVP_PKEY_set1_encoded_public_key(peerPoint, reinterpret_cast<const unsigned char*>(point.constData()), point.size());
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(ephemeral.get(), nullptr);
    // Goes in as the size of the buffer and comes back as the number of bytes written.
    size_t length = 32;
    QByteArray x(32, '\0');
    EVP_PKEY_derive_init(derive);
    EVP_PKEY_derive_set_peer(derive, peerPoint);
    EVP_PKEY_derive(derive, reinterpret_cast<unsigned char*>(x.data()), &length);
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(peerPoint);
    unsigned char* encoded = nullptr;
    // Returns the uncompressed form in a buffer that the caller must free: the byte 04, then 32
    // bytes of x, then 32 bytes of y.
    const size_t encodedLength = EVP_PKEY_get1_encoded_public_key(ephemeral.get(), &encoded);
    const QByteArray uncompressed(reinterpret_cast<const char*>(encoded), int(encodedLength));
    OPENSSL_free(encoded);
    // Compresses the point by hand. Byte 64 is the last byte of y and its lowest bit gives the
    // parity: a final 1f is odd, so the prefix is 03, followed by x.
    const QByteArray ourPoint = QByteArray(1, char(2 + (quint8(uncompressed[64]) & 1))) + uncompressed.mid(1, 32);
    // The answer has the layout of the offer, but Bob's key signs it, over Bob's own point and the
    // same call id.
    f.bobSide.transport->sendData(streamed([&](QDataStream& s) {
        s << quint16(209) << ourPoint << signWith(f.bob.key.get(), signedData(ourPoint, callId));
    }));
    pump(f.clock, f.aliceSide, f.bobSide);

    ASSERT_EQ(done.count(), 1);
    QByteArray expected;
    // Block i is the SHA-256 of the shared x coordinate followed by the single byte i, for i from
    // 0 to 5.
    for (char i = 0; i < 6; ++i)
        expected += sha256(x + QByteArray(1, i));
    EXPECT_EQ(done.at(0).at(1).toByteArray(), expected);
}

TEST(EncryptionEstablisherTest, HelloBeforeStartIsHeld)
{
    Fixture f;
    Establisher responder(f.bobSide.transport, f.clock.source());
    f.bobSide.onPayload = [&](const QByteArray& p) { responder.processMessage(p); };
    f.aliceSide.transport->sendData(streamed([&](QDataStream& s) {
        s << quint16(200) << quint8(1) << f.alice.identifier << f.bob.identifier;
    }));
    pump(f.clock, f.aliceSide, f.bobSide);
    // The responder has no parameters to check the Hello against yet, so it keeps its state and
    // sends no reply.
    EXPECT_EQ(responder.state(), Establisher::Idle);
    EXPECT_TRUE(f.aliceSide.received.empty());
    responder.start(params(f.bob, f.alice, false));
    pump(f.clock, f.aliceSide, f.bobSide);
    // Starting was enough to process the held Hello; it was not sent a second time.
    EXPECT_EQ(responder.state(), Establisher::AwaitingKeyOffer);
    ASSERT_EQ(f.aliceSide.received.size(), 1u);
    EXPECT_EQ(f.aliceSide.received[0], QByteArray::fromHex("00c900000000"));
}

// A scripted initiator's Hello against a real responder: the error the
// responder reports and the HelloReply it sends.
TEST(EncryptionEstablisherTest, HelloErrorTable)
{
    // The first four rows have one flag set and the last one has just the wrong version, so each
    // expected error belongs to one deviation.
    struct Case
    {
        const char* name;
        int version;
        bool swapIdentifiers;
        bool otherSender;
        bool foreignCa;
        bool otherAccount;
        quint32 error;
    };
    const Case cases[] = {
        {"swapped identifiers", 1, true, false, false, false, 0x10000002},
        {"sender identifier mismatch", 1, false, true, false, false, 0x10000003},
        {"foreign CA", 1, false, false, true, false, 0x10000001},
        {"another account's valid certificate", 1, false, false, false, true, 0x10000001},
        {"version 0", 0, false, false, false, false, 0x00020000},
    };
    // A second PKI, whereas params always hands out the certificates of pki(). An account from
    // here therefore does not lead to the CA the responder was given.
    TestPki foreign;
    for (const Case& c : cases) {
        Fixture f;
        Account mallory = (c.foreignCa ? foreign : pki()).account("alice@example.org", 12);
        Account carol = pki().account("carol@example.org", 13);
        // Chooses the certificate announced to Bob as his peer's. It is Alice's own in the rows
        // that test the identifiers or the version.
        const Account& peer = c.foreignCa ? mallory : c.otherAccount ? carol : f.alice;
        EncryptionEstablisherParams p = params(f.bob, peer, false);
        // The call is with Alice whatever certificate the server announced.
        p.peerLoginHash = f.alice.loginHash;
        Establisher responder(f.bobSide.transport, f.clock.source());
        f.bobSide.onPayload = [&](const QByteArray& m) { responder.processMessage(m); };
        QSignalSpy failed(&responder, &Establisher::callbackHandshakingError);
        responder.start(p);
        // In the row with another account the identifier matches the announced certificate. The
        // identifier check has nothing to object to, and the error comes from the login hash,
        // which is still Alice's.
        QByteArray sender = c.otherSender ? carol.identifier : peer.identifier;
        QByteArray receiver = f.bob.identifier;
        if (c.swapIdentifiers)
            std::swap(sender, receiver);
        f.aliceSide.transport->sendData(streamed([&](QDataStream& s) {
            s << quint16(200) << quint8(c.version) << sender << receiver;
        }));
        pump(f.clock, f.aliceSide, f.bobSide);
        EXPECT_EQ(errorOf(failed), c.error) << c.name;
        EXPECT_EQ(failed.count(), 1) << c.name;
        ASSERT_EQ(f.aliceSide.received.size(), 1u) << c.name;
        // The peer learns the same error code that is reported locally.
        EXPECT_EQ(f.aliceSide.received[0], streamed([&](QDataStream& s) { s << quint16(201) << c.error; })) << c.name;
        EXPECT_EQ(responder.state(), Establisher::Failed);
    }
}

TEST(EncryptionEstablisherTest, KeyOfferSignedOverAnotherCallFailsBothSides)
{
    Fixture f;
    Establisher initiator(f.aliceSide.transport, f.clock.source());
    Establisher responder(f.bobSide.transport, f.clock.source());
    f.aliceSide.onPayload = [&](const QByteArray& p) { initiator.processMessage(p); };
    f.bobSide.onPayload = [&](const QByteArray& p) { responder.processMessage(p); };
    QSignalSpy initiatorFailed(&initiator, &Establisher::callbackHandshakingError);
    QSignalSpy responderFailed(&responder, &Establisher::callbackHandshakingError);
    // The call ids differ, 2 here and 1 for the initiator. Hello carries no call id, so it passes,
    // and the difference first shows when the responder checks the signature over the offer.
    responder.start(params(f.bob, f.alice, false, 2));
    initiator.start(params(f.alice, f.bob, true, 1));
    pump(f.clock, f.aliceSide, f.bobSide);
    EXPECT_EQ(errorOf(responderFailed), 0x10000007u);
    EXPECT_EQ(errorOf(initiatorFailed), 0x10000007u);
    ASSERT_EQ(f.aliceSide.received.size(), 2u);
    // A KeyAnswer whose point and signature both have length 0. This is how the initiator learns
    // of the failure and ends with the same error.
    EXPECT_EQ(f.aliceSide.received[1], QByteArray::fromHex("00d10000000000000000"));
}

TEST(EncryptionEstablisherTest, UnexpectedMessagesAndAbort)
{
    struct Case
    {
        const char* name;
        bool acceptFirst;
        QByteArray message;
        quint32 error;
        bool helloReplySent;
    };
    // These accounts are used to write the Hello once for all rows. The responders below get their
    // parameters from them too, not from the accounts of each row's own fixture.
    Fixture identities;
    const QByteArray hello = streamed([&](QDataStream& s) {
        s << quint16(200) << quint8(1) << identities.alice.identifier << identities.bob.identifier;
    });
    const Case cases[] = {
        {"second Hello", true, hello, 0x00020000, true},
        {"Abort", true, QByteArray::fromHex("012c"), 0x00020001, false},
        {"KeyAnswer before a KeyOffer", false, QByteArray::fromHex("00d10000000000000000"), 0x00020000, false},
        {"StartRequest", false, QByteArray::fromHex("00cd"), 0x00020000, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        Establisher responder(f.bobSide.transport, f.clock.source());
        f.bobSide.onPayload = [&](const QByteArray& m) { responder.processMessage(m); };
        QSignalSpy failed(&responder, &Establisher::callbackHandshakingError);
        EncryptionEstablisherParams p = params(identities.bob, identities.alice, false);
        responder.start(p);
        if (c.acceptFirst) {
            f.aliceSide.transport->sendData(hello);
            pump(f.clock, f.aliceSide, f.bobSide);
            ASSERT_EQ(responder.state(), Establisher::AwaitingKeyOffer) << c.name;
            // Drops the HelloReply to the accepted Hello, so that the count below covers replies
            // to the tested message alone.
            f.aliceSide.received.clear();
        }
        f.aliceSide.transport->sendData(c.message);
        pump(f.clock, f.aliceSide, f.bobSide);
        EXPECT_EQ(errorOf(failed), c.error) << c.name;
        EXPECT_EQ(f.aliceSide.received.size(), c.helloReplySent ? 1u : 0u) << c.name;
        if (c.helloReplySent) {
            EXPECT_EQ(f.aliceSide.received[0], streamed([&](QDataStream& s) { s << quint16(201) << c.error; }));
        }
    }
}

TEST(EncryptionEstablisherTest, WatchdogsEndStalledHandshakes)
{
    // The wait for the peer's first message lasts 15000 ms and the wait for its key message 5000
    // ms. Each of the four waits has its own error code.
    struct Case
    {
        const char* name;
        bool initiator;
        bool peerAnswersFirst;
        int afterMs;
        quint32 error;
    };
    const Case cases[] = {
        {"no Hello", false, false, 15000, 0x80000004},
        {"no HelloReply", true, false, 15000, 0x80000001},
        {"no KeyOffer", false, true, 5000, 0x80000005},
        {"no KeyAnswer", true, true, 5000, 0x80000002},
    };
    for (const Case& c : cases) {
        Fixture f;
        Establisher establisher(f.aliceSide.transport, f.clock.source());
        f.aliceSide.onPayload = [&](const QByteArray& m) { establisher.processMessage(m); };
        QSignalSpy failed(&establisher, &Establisher::callbackHandshakingError);
        // The single real establisher sits on Alice's side in both roles; Bob's side is scripted.
        establisher.start(c.initiator ? params(f.alice, f.bob, true) : params(f.alice, f.bob, false));
        if (c.peerAnswersFirst) {
            // The message that completes the first wait depends on the role: a HelloReply without
            // error for the initiator, a Hello for the responder.
            f.bobSide.transport->sendData(c.initiator ? QByteArray::fromHex("00c900000000")
                                                      : streamed([&](QDataStream& s) {
                                                            s << quint16(200) << quint8(1) << f.bob.identifier
                                                              << f.alice.identifier;
                                                        }));
        }
        pump(f.clock, f.aliceSide, f.bobSide);
        ASSERT_TRUE(failed.isEmpty()) << c.name;
        // The peer's transport acknowledges nothing more from here on.
        f.aliceSide.outbox.clear();
        const qint64 started = f.clock.now();
        // One millisecond before the limit nothing may be reported, and at the limit the error
        // must be there. That pins the duration exactly, for example silent at 14999 and failed at
        // 15000.
        f.clock.advanceTo(started + c.afterMs - 1);
        EXPECT_TRUE(failed.isEmpty()) << c.name;
        f.clock.advanceTo(started + c.afterMs);
        EXPECT_EQ(errorOf(failed), c.error) << c.name;
        EXPECT_EQ(failed.count(), 1) << c.name;
    }
}

TEST(EncryptionEstablisherTest, EmptyInputFailsWithZero)
{
    Fixture f;
    Establisher establisher(f.aliceSide.transport, f.clock.source());
    QSignalSpy failed(&establisher, &Establisher::callbackHandshakingError);
    EncryptionEstablisherParams p = params(f.alice, f.bob, true);
    p.intermediateCertificate.clear();
    establisher.start(p);
    // Nothing is pumped and the clock does not move, so the failure has to be reported from within
    // start itself. The spy therefore has to exist before that call.
    EXPECT_EQ(errorOf(failed), 0u);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(f.aliceSide.outbox.empty());
}

TEST(EncryptionEstablisherTest, TheInitiatorChecksThePeersAccountToo)
{
    Fixture f;
    Establisher initiator(f.aliceSide.transport, f.clock.source());
    f.aliceSide.onPayload = [&](const QByteArray& p) { initiator.processMessage(p); };
    QSignalSpy failed(&initiator, &Establisher::callbackHandshakingError);
    EncryptionEstablisherParams p = params(f.alice, f.bob, true);
    // Bob's certificate stays valid and his identifier matches it. What is wrong is the account:
    // the call is meant for Carol.
    p.peerLoginHash = sha256("carol@example.org");
    initiator.start(p);
    f.bobSide.transport->sendData(QByteArray::fromHex("00c900000000"));
    pump(f.clock, f.aliceSide, f.bobSide);
    EXPECT_EQ(errorOf(failed), 0x10000001u);
    // Only the Hello went out: no key offer to an unproven peer.
    EXPECT_EQ(f.bobSide.received.size(), 1u);
}

// Messages of random codes and bytes from a peer that does not follow the
// protocol: nothing crashes, and at most one outcome is reported.
TEST(EncryptionEstablisherTest, RandomMessagesWithFixedSeeds)
{
    // The six message codes used by the tests above, and 7, which none of them sends.
    const quint16 codes[] = {200, 201, 205, 208, 209, 300, 7};
    Fixture f;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        Side mine(f.clock);
        Establisher establisher(mine.transport, f.clock.source());
        QSignalSpy failed(&establisher, &Establisher::callbackHandshakingError);
        QSignalSpy done(&establisher, &Establisher::callbackConnectionEstablised);
        // Even seeds play the initiator and odd seeds the responder.
        establisher.start(params(f.alice, f.bob, seed % 2 == 0));
        for (int n = 0; n < 20; ++n) {
            QByteArray body(int(random() % 80), '\0');
            // About two thirds of the bytes are zero, so the 32-bit length fields are often small
            // enough for parsing to get beyond them.
            for (char& c : body)
                c = char(random() % 3 == 0 ? random() : 0);
            // Goes directly to processMessage, without the transport's numbering and
            // acknowledgements in between.
            establisher.processMessage(streamed([&](QDataStream& s) { s << codes[random() % std::size(codes)]; })
                                       + body);
        }
        EXPECT_LE(failed.count() + done.count(), 1) << "seed " << seed;
        // Random bytes cannot produce a valid signature by the peer, so no run may end with a key.
        EXPECT_EQ(done.count(), 0) << "seed " << seed;
    }
}
