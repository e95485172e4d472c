/*
 * Exercises group calls from the first start request to the end notice, with the test or a
 * scripted rig answering in the server's place. A start leads to a start result, an initiator
 * notice and server keys, after which the connection runs; a member who joins also asks for the
 * group key and receives it encrypted under its RSA certificate. groupStartAt and joinedGroup
 * bring a rig to these points, and GroupContextRecord keeps what a context reported. Further tests
 * cover packet numbers on the wire, failures, a network flap and the notices passed on to
 * listeners.
 */
#include "groupcallrig.h"

#include "support/crossthreadspy.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <set>

#include <opus/opus.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

using GroupCallRig::GroupMember;
using GroupCallRig::GroupRig;
using GroupCallRig::kGroupCallId;
using GroupCallRig::kGroupId;
using CallTestWaiting::runEventsFor;
using CallTestWaiting::waitUntil;
using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;
using CoreApi::StartNewCallResult;

namespace {

// What one context reported, recorded on its own thread.
struct GroupContextRecord
{
    // Connects with the context as receiver and direct delivery, so each slot runs within the
    // emission. The slots capture a bare this, which is why the connections are kept: the
    // destructor must cut them before the record goes away.
    explicit GroupContextRecord(const CallContextPtr& c)
    {
        connections << QObject::connect(
            c.get(), &CallContextInterface::callbackStartNewVoiceCallResult, c.get(),
            [this](StartNewCallResult r) {
                std::lock_guard<std::mutex> lock(mutex);
                results << int(r);
                // The two code lists cannot tell which report came first; this shared list keeps
                // the order across both kinds, so a test can require a result before a death.
                events << "result";
            },
            Qt::DirectConnection);
        connections << QObject::connect(
            c.get(), &CallContextInterface::callbackDied, c.get(),
            [this](const CallContextPtr&, CalledPartyReturnCode code) {
                std::lock_guard<std::mutex> lock(mutex);
                died << int(code);
                events << "died";
            },
            Qt::DirectConnection);
        connections << QObject::connect(
            c.get(), &CallContextInterface::sigRequestAudioDevice, c.get(),
            [this] {
                std::lock_guard<std::mutex> lock(mutex);
                ++audioRequests;
            },
            Qt::DirectConnection);
    }
    // The context lives on past the test's body: it hangs up after.
    ~GroupContextRecord()
    {
        for (const QMetaObject::Connection& c : connections)
            QObject::disconnect(c);
    }
    QList<int> resultList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results;
    }
    QList<int> diedList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return died;
    }
    QStringList eventList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    QList<QMetaObject::Connection> connections;
    std::mutex mutex;
    QList<int> results;
    QList<int> died;
    QStringList events;
    // Atomic because tests read it directly, without the mutex that the list accessors take.
    std::atomic<int> audioRequests{0};
};

// Decrypts with the account's private key under OAEP padding, so a test can look inside what the
// API sent. Any failing step gives an empty array, which a caller notices by its size.
QByteArray groupRsaDecrypt(const CallPki::Account& account, const QByteArray& ciphertext)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(account.key.get(), nullptr);
    size_t length = 0;
    QByteArray out;
    if (EVP_PKEY_decrypt_init(context) > 0 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) > 0
        && EVP_PKEY_decrypt(context, nullptr, &length, reinterpret_cast<const unsigned char*>(ciphertext.constData()),
                            size_t(ciphertext.size()))
               > 0) {
        // The first decrypt call, with no output buffer, yields only an upper bound for the
        // length. The second writes the data and sets the true length, 48 for a group key, and the
        // array is then cut to it.
        out.resize(int(length));
        if (EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                             reinterpret_cast<const unsigned char*>(ciphertext.constData()), size_t(ciphertext.size()))
            > 0)
            out.resize(int(length));
        else
            out.clear();
    }
    EVP_PKEY_CTX_free(context);
    return out;
}

// Plays the part of a member handing out a key: the result can be opened with the account's
// private key. It too asks for the output length first and then encrypts into a buffer of that
// size.
QByteArray groupRsaEncrypt(const CallPki::Account& account, const QByteArray& plain)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(account.key.get(), nullptr);
    size_t length = 0;
    QByteArray out;
    if (EVP_PKEY_encrypt_init(context) > 0 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) > 0
        && EVP_PKEY_encrypt(context, nullptr, &length, reinterpret_cast<const unsigned char*>(plain.constData()),
                            size_t(plain.size()))
               > 0) {
        out.resize(int(length));
        EVP_PKEY_encrypt(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                         reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size()));
    }
    EVP_PKEY_CTX_free(context);
    return out;
}

// The initiator's context once its start request went out, with its record.
std::pair<std::shared_ptr<GroupCallContext>, std::shared_ptr<GroupContextRecord>> groupStartAt(GroupRig& rig, GroupMember& m)
{
    // Answered once the record listens.
    const bool answer = rig.script.answerStart.exchange(false);
    // The automatic answer is switched off before this request goes out. Otherwise the start
    // result could reach the context before the record is connected, and the record would miss it.
    rig.startCall(m);
    if (!waitUntil([&] { return m.count() == 1; }))
        return {};
    const std::shared_ptr<GroupCallContext> c = m.context();
    auto record = std::make_shared<GroupContextRecord>(c);
    if (!waitUntil([&] { return m.commands("sendStartGroupCall") == 1; }))
        return {};
    // Puts the script back as the caller had it. The request already sent went unanswered
    // meanwhile, so it is answered by hand from its recorded arguments; if the caller had
    // answering off, the caller sends the result itself.
    rig.script.answerStart = answer;
    if (answer)
        rig.answerStart(m, m.frontend->lastCall("sendStartGroupCall"));
    return {c, record};
}

// The initiator (member 0) started, every other member rung and joined with
// the key; `joined` looks at each joiner as it is established. Empty when a
// step did not come.
std::vector<std::shared_ptr<GroupCallContext>> joinedGroup(
    GroupRig& rig, int members, const std::function<void(int, const std::shared_ptr<GroupCallContext>&)>& joined = {})
{
    GroupMember& initiator = rig[0];
    // Only the context is kept. The record that came with it is destroyed at the end of this
    // statement and disconnects itself, so nothing goes on recording for the initiator.
    const std::shared_ptr<GroupCallContext> first = groupStartAt(rig, initiator).first;
    if (!first || !waitUntil([&] { return !first->connection()->isStopped(); }))
        return {};
    std::vector<std::shared_ptr<GroupCallContext>> contexts = {first};
    // Members join one after the other, each established before the next is rung, so contexts[i]
    // belongs to rig[i]; the tests index both with the same number.
    for (int i = 1; i < members; ++i) {
        const std::shared_ptr<GroupCallContext> c = rig.ringAndAccept(rig[i], initiator);
        if (!c || !waitUntil([&] { return GroupRig::state(c) == CallState::Established; }))
            return {};
        if (joined)
            joined(i, c);
        contexts.push_back(c);
    }
    return contexts;
}

}  // namespace

TEST(GroupCallApiTest, InitiatorDrawsTheKeyAsksForServerKeysAndIsEstablishedByAnotherMember)
{
    GroupRig rig(1);
    ASSERT_TRUE(rig.initialized);
    GroupMember& alice = rig[0];
    // With the script silent, the test sends the results, notices and keys itself and can look at
    // the state between any two steps.
    rig.script.answerStart = false;
    CrossThreadSpy weAre(static_cast<const GroupCallApiInterface*>(alice.api.get()),
                         &GroupCallApiInterface::callbackWeAreGroupCallInitiator);
    auto [c, record] = groupStartAt(rig, alice);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->audioInputProcessor() != nullptr);
    EXPECT_EQ(c->thread(), c->connection()->thread());
    ASSERT_TRUE(waitUntil([&] { return alice.commands("sendStartGroupCall") == 1; }));
    const auto start = alice.frontend->lastCall("sendStartGroupCall");
    EXPECT_EQ(start.arguments.value(0).toULongLong(), c->opaqueData());
    EXPECT_EQ(start.arguments.value(1).toLongLong(), kGroupId);
    EXPECT_EQ(c->ownLoginHash(), alice.loginPki.loginHash);

    // Another request's result is not this call's.
    emit alice.frontend->callbackStartGroupCallResult(c->opaqueData() + 1, 0x99, kGroupId);
    emit alice.frontend->callbackStartGroupCallResult(c->opaqueData(), 0, kGroupId);
    ASSERT_TRUE(waitUntil([&] { return record->resultList() == QList<int>{int(StartNewCallResult::Ok)}; }));
    EXPECT_TRUE(c->isInitiator());
    EXPECT_TRUE(c->hasGroupKey());
    EXPECT_TRUE(record->diedList().isEmpty());

    // A notice for a different group, sent first with the same call id. Had it been taken, the
    // server keys would be requested twice or the wrong group would be announced, and the checks
    // below would fail.
    emit alice.frontend->callbackGroupCallInitiatorNotify(kGroupCallId, kGroupId + 1, QDateTime());
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000000);
    emit alice.frontend->callbackGroupCallInitiatorNotify(kGroupCallId, kGroupId, date);
    ASSERT_TRUE(waitUntil([&] { return alice.commands("sendGetGroupCallServerKeys") == 1; }));
    EXPECT_EQ(alice.frontend->lastCall("sendGetGroupCallServerKeys").arguments.value(0).toLongLong(), kGroupCallId);
    EXPECT_EQ(GroupRig::state(c), CallState::Establishing);
    ASSERT_TRUE(waitUntil([&] { return weAre.count() == 1; }));
    EXPECT_EQ(weAre.at(0).at(0).toLongLong(), kGroupId);
    EXPECT_EQ(weAre.at(0).at(1).toDateTime(), date);

    emit alice.frontend->callbackGroupCallServerKeys(rig.serverKeys(alice, kGroupCallId));
    ASSERT_TRUE(waitUntil([&] { return !c->connection()->isStopped(); }));
    EXPECT_EQ(record->audioRequests, 1);
    EXPECT_EQ(rig.relay.logins(alice.relayLoginKey), 1);
    // The initiator drew the group key itself, so after the server keys arrive it connects without
    // asking anyone for one.
    EXPECT_EQ(alice.commands("sendRequestGroupCallEncryptionKey"), 0);
    EXPECT_EQ(GroupRig::state(c), CallState::Establishing);

    // The member reported is alice herself. Her own arrival must not establish the call, since
    // there is still nobody to talk to; the fixed wait gives a wrong transition time to show.
    emit alice.frontend->callbackGroupCallMemberConnected(kGroupCallId, kGroupId, alice.loginPki.loginHash);
    runEventsFor(50);
    EXPECT_EQ(GroupRig::state(c), CallState::Establishing);
    // This hash belongs to no account of the rig; that it differs from her own is enough to
    // establish the call.
    emit alice.frontend->callbackGroupCallMemberConnected(kGroupCallId, kGroupId, QByteArray(32, 'b'));
    ASSERT_TRUE(waitUntil([&] { return GroupRig::state(c) == CallState::Established; }));
}

TEST(GroupCallApiTest, StartResultsOtherThanZero)
{
    {
        // A call already runs in the group: no key drawn, it is asked for.
        GroupRig rig(1);
        GroupMember& alice = rig[0];
        // This result still counts as Ok for the caller, but the context goes on as an ordinary
        // member: it fetches the server keys first and then requests the key that the running call
        // already uses.
        rig.script.startResult = GroupCallInitiatorContext::kResultCallRunning;
        auto [c, record] = groupStartAt(rig, alice);
        ASSERT_TRUE(c);
        ASSERT_TRUE(waitUntil([&] { return alice.commands("sendRequestGroupCallEncryptionKey") == 1; }));
        EXPECT_EQ(record->resultList(), QList<int>{int(StartNewCallResult::Ok)});
        EXPECT_FALSE(c->isInitiator());
        EXPECT_FALSE(c->hasGroupKey());
        EXPECT_EQ(alice.frontend->callNames().indexOf("sendGetGroupCallServerKeys")
                      < alice.frontend->callNames().indexOf("sendRequestGroupCallEncryptionKey"),
                  true);
    }
    {
        GroupRig rig(1);
        GroupMember& alice = rig[0];
        // A result that is neither 0 nor kResultCallRunning fails the start: the caller hears
        // Unreachable, then the call dies with NetworkError and no key has been drawn.
        rig.script.startResult = 0x4000000800000001ull;
        auto [c, record] = groupStartAt(rig, alice);
        ASSERT_TRUE(c);
        ASSERT_TRUE(waitUntil([&] { return !record->diedList().isEmpty(); }));
        EXPECT_EQ(record->eventList(), (QStringList{"result", "died"}));
        EXPECT_EQ(record->resultList(), QList<int>{int(StartNewCallResult::Unreachable)});
        EXPECT_EQ(record->diedList(), QList<int>{int(CalledPartyReturnCode::NetworkError)});
        EXPECT_FALSE(c->hasGroupKey());
    }
}

TEST(GroupCallApiTest, TheKeyGoesOnlyToAVerifiedMembersRsaCertificate)
{
    GroupRig rig(3);
    GroupMember& alice = rig[0];
    GroupMember& bob = rig[1];
    GroupMember& carol = rig[2];
    rig.script.answerStart = true;
    auto [c, record] = groupStartAt(rig, alice);
    ASSERT_TRUE(c);
    // The key and the server's call id come at different steps, and answering a key request needs
    // both: the key to hand out and the id to compare with the request's.
    ASSERT_TRUE(waitUntil([&] { return c->hasGroupKey() && c->serverCallId(); }));
    // Removes the reaction to alice's commands and forgets those of the start, so the counts below
    // begin at zero and each key request comes from this test.
    alice.frontend->setOnCall({});
    alice.frontend->clearCalls();

    emit alice.frontend->callbackGetGroupCallEncryptionKey(kGroupCallId, bob.loginPki.loginHash, 0x55,
                                                           bob.encryption->certificatePem);
    ASSERT_TRUE(waitUntil([&] { return alice.commands("sendGetGroupCallEncryptionKeyResult") == 1; }));
    const auto answer = alice.frontend->lastCall("sendGetGroupCallEncryptionKeyResult");
    EXPECT_EQ(answer.arguments.value(0).toLongLong(), kGroupCallId);
    EXPECT_EQ(answer.arguments.value(1).toByteArray(), bob.loginPki.loginHash);
    // The third value of the request comes back unchanged, 0x55 here and 0x56 and 0x57 further on,
    // which lets the test tell the answers apart.
    EXPECT_EQ(answer.arguments.value(2).toLongLong(), 0x55);
    const QByteArray ciphertext = answer.arguments.value(3).toByteArray();
    // One RSA block of 2048 bits, that is 256 bytes, whatever the length of the key inside; the 48
    // bytes show only after decryption.
    EXPECT_EQ(ciphertext.size(), 256);
    const QByteArray key = groupRsaDecrypt(*bob.encryption, ciphertext);
    EXPECT_EQ(key.size(), 48);
    // The same key for the next member, under its own certificate.
    emit alice.frontend->callbackGetGroupCallEncryptionKey(kGroupCallId, carol.loginPki.loginHash, 0x56,
                                                           carol.encryption->certificatePem);
    ASSERT_TRUE(waitUntil([&] { return alice.commands("sendGetGroupCallEncryptionKeyResult") == 2; }));
    // The two ciphertexts cannot be compared directly: they are made for different public keys,
    // and OAEP mixes in random bytes. Equality is checked on the decrypted keys.
    EXPECT_EQ(groupRsaDecrypt(*carol.encryption,
                         alice.frontend->lastCall("sendGetGroupCallEncryptionKeyResult").arguments.value(3).toByteArray()),
              key);

    // Issued from a TestPki built on the spot, for the row whose certificate chains to another CA.
    const CallPki::Account stranger = CallPki::TestPki().account("bob@example.org", 60, true);
    struct Case
    {
        const char* what;
        qint64 callId;
        QByteArray loginHash;
        QByteArray certPem;
    };
    // Each row departs from the request accepted above in what its name says, so each stands for a
    // separate check that must refuse it.
    const QList<Case> refused = {
        {"an EC key", kGroupCallId, bob.loginPki.loginHash, bob.loginPki.certificatePem},
        {"another login's certificate", kGroupCallId, bob.loginPki.loginHash, carol.encryption->certificatePem},
        {"our own login", kGroupCallId, alice.loginPki.loginHash, alice.encryption->certificatePem},
        {"a chain to another CA", kGroupCallId, bob.loginPki.loginHash, stranger.certificatePem},
        {"another call", kGroupCallId + 1, bob.loginPki.loginHash, bob.encryption->certificatePem},
        {"bad PEM", kGroupCallId, bob.loginPki.loginHash, "-----BEGIN CERTIFICATE-----\nAAAA\n"},
    };
    LogCapture log("c.calls.ap", QtWarningMsg);
    for (const Case& r : refused)
        emit alice.frontend->callbackGetGroupCallEncryptionKey(r.callId, r.loginHash, 1, r.certPem);
    // A valid one behind them shows they were all handled.
    emit alice.frontend->callbackGetGroupCallEncryptionKey(kGroupCallId, bob.loginPki.loginHash, 0x57,
                                                           bob.encryption->certificatePem);
    // Two answers were sent before the refused rows, so a third and last one carrying 0x57 means
    // that none of the six rows got an answer.
    ASSERT_TRUE(waitUntil([&] { return alice.commands("sendGetGroupCallEncryptionKeyResult") == 3; }));
    EXPECT_EQ(alice.frontend->lastCall("sendGetGroupCallEncryptionKeyResult").arguments.value(2).toLongLong(), 0x57);
    // Just the last row fails to parse as PEM. A second such line would mean that another row was
    // refused for its encoding and not for the reason it names.
    EXPECT_EQ(log.lines().filter("Error PEM_read_bio_X509:").size(), 1) << log.lines().join("\n").toStdString();
    // Refusals are logged, so the lines are searched for the group key in hex, the form in which
    // binary data would usually be printed.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(key.toHex())) << line.toStdString();
    EXPECT_TRUE(record->diedList().isEmpty());
}

TEST(GroupCallApiTest, MembershipIsCheckedWhenTheGroupIsKnown)
{
    GroupRig rig(2);
    GroupMember& alice = rig[0];
    GroupMember& bob = rig[1];
    // The check returns false for kGroupId whatever the login, and it is set before the call
    // starts. Bob's certificate and call id are of the kind accepted in the test before, so the
    // missing answer comes down to this check.
    alice.api->setMemberCheck([](ChatId groupId, const QByteArray&) { return groupId != kGroupId; });
    auto [c, record] = groupStartAt(rig, alice);
    ASSERT_TRUE(c);
    ASSERT_TRUE(waitUntil([&] { return c->hasGroupKey() && c->serverCallId(); }));
    emit alice.frontend->callbackGetGroupCallEncryptionKey(kGroupCallId, bob.loginPki.loginHash, 0x55,
                                                           bob.encryption->certificatePem);
    runEventsFor(100);
    EXPECT_EQ(alice.commands("sendGetGroupCallEncryptionKeyResult"), 0);
}

TEST(GroupCallApiTest, ThreeMembersJoinGetTheKeyAndHearEachOther)
{
    GroupRig rig(3);
    GroupMember& alice = rig[0];
    const std::vector<std::shared_ptr<GroupCallContext>> contexts =
        joinedGroup(rig, 3, [&](int i, const std::shared_ptr<GroupCallContext>& c) {
            EXPECT_TRUE(c->hasGroupKey());
            EXPECT_FALSE(c->isInitiator());
            EXPECT_EQ(rig[i].commands("sendRequestGroupCallEncryptionKey"), 1);
            // Reports the new member to alice. The joiners are established by joining, but she, as
            // initiator, waits to be told of another member.
            emit alice.frontend->callbackGroupCallMemberConnected(kGroupCallId, kGroupId, rig[i].loginPki.loginHash);
        });
    ASSERT_EQ(contexts.size(), 3u);
    const std::shared_ptr<GroupCallContext> a = contexts[0];
    ASSERT_TRUE(waitUntil([&] { return GroupRig::state(a) == CallState::Established; }));
    EXPECT_EQ(alice.commands("sendGetGroupCallEncryptionKeyResult"), 2);

    // Each member's encoder side: encrypted frames with its running counter.
    for (int i = 0; i < 3; ++i) {
        const auto processor = contexts[i]->audioInputProcessor();
        for (int n = 0; n < 4; ++n) {
            const QByteArray frame = QByteArray("member-") + QByteArray::number(i) + "-frame-" + QByteArray::number(n);
            // The numbers are passed by hand and bypass the encoder's own count, so 0 to 3 occurs
            // for each member; how members number their real frames is the subject of the next
            // test.
            contexts[i]->connection()->sendAudioPacket(processor->packetCipher().encrypt(frame, quint32(n)), n);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const auto player = rig[i].player();
        // Each member should hear four frames from each of the two others, 2 * 4 = 8, and none of
        // its own.
        ASSERT_TRUE(waitUntil([&] { return player->pushedCount() == 8; })) << i;
        QSet<QByteArray> heard;
        for (const FakeGroupCallPlayer::Frame& f : player->frames()) {
            // Member numbers in received frames count from 1 while the rig counts from 0, so
            // rig[0] must never see a frame marked 1.
            EXPECT_NE(f.member, qint8(i + 1));
            heard << f.plain;
        }
        for (int j = 0; j < 3; ++j) {
            for (int n = 0; n < 4; ++n) {
                const QByteArray frame =
                    QByteArray("member-") + QByteArray::number(j) + "-frame-" + QByteArray::number(n);
                // The set is checked both ways: frames of the others must be present, and a
                // member's own must be absent.
                EXPECT_EQ(heard.contains(frame), j != i) << i << " " << frame.constData();
            }
        }
    }
}

// Every member encrypts under the one group key and IV, and the key stream of
// a packet follows from its number alone: two members sending one number
// would lay two frames under one key stream for the server to XOR.
TEST(GroupCallApiTest, MembersNeverEncryptUnderOneNumberAndTheOthersStillDecrypt)
{
    constexpr int kFrames = 5;
    GroupRig rig(3);
    const std::vector<std::shared_ptr<GroupCallContext>> contexts = joinedGroup(rig, 3);
    ASSERT_EQ(contexts.size(), 3u);

    // The encoder path as the audio thread runs it: encode, encrypt, send.
    const int16_t silence[320] = {};
    // Remembers who first sent each number, over all three members, so a clash is found whichever
    // two of them cause it.
    std::map<quint32, int> senderOfNumber;
    for (int i = 0; i < 3; ++i) {
        const quint64 key = rig[i].relayLoginKey;
        for (int n = 0; n < kFrames; ++n) {
            // 320 samples at 16 kHz are 20 ms, one Opus frame, and each call is expected to put
            // one packet on the wire.
            contexts[size_t(i)]->audioInputProcessor()->processFrame(silence, 320);
            // Waits for every single packet, because the relay is asked for the last one only;
            // sending ahead would let a number slip by unchecked.
            ASSERT_TRUE(waitUntil([&] { return rig.relay.audioFrom(key) == n + 1; })) << i << " " << n;
            const QByteArray sent = rig.relay.lastAudio(key);
            // The first four bytes hold the packet number in big endian order, so a longer packet
            // is needed for any audio to follow them.
            ASSERT_GT(sent.size(), 4);
            const quint32 number = qFromBigEndian<quint32>(sent.constData());
            // The wire's count is signed: a call's numbers stay positive.
            EXPECT_GE(qFromBigEndian<qint32>(sent.constData()), 0) << i << " " << number;
            // emplace leaves an existing entry alone and reports fresh as false, so at->second
            // still names the earlier sender in the message. A member repeating a number of its
            // own is caught as well.
            const auto [at, fresh] = senderOfNumber.emplace(number, i);
            EXPECT_TRUE(fresh) << "members " << at->second << " and " << i << " both sent number " << number;
        }
    }

    for (int i = 0; i < 3; ++i) {
        const auto player = rig[i].player();
        // Two other members with five frames each make ten; a member's own frames do not come back
        // to it.
        ASSERT_TRUE(waitUntil([&] { return player->pushedCount() == 2 * kFrames; })) << i;
        for (const FakeGroupCallPlayer::Frame& f : player->frames()) {
            // Decrypted with the number that came with it: an Opus frame of
            // 20 ms again.
            EXPECT_EQ(opus_packet_get_nb_samples(reinterpret_cast<const unsigned char*>(f.plain.constData()),
                                                 f.plain.size(), 16000),
                      320)
                << i << " " << f.number;
        }
    }
}

// The start is drawn at random, and a call of an hour (50 frames a second)
// from any start still counts below 2^31, where the signed wire count would
// turn negative.
TEST(GroupCallApiTest, PacketNumberStartsAreRandomAndAnHourFromThemStaysPositive)
{
    // 3600 * 50 is 180000 frames. The 64-bit type matters in the sum below: added in 32 bits, a
    // high start could wrap round to a small number and pass.
    constexpr quint64 kHourOfFrames = 3600 * 50;
    std::set<quint32> seen;
    for (int i = 0; i < 256; ++i) {
        const quint32 first = GroupCallContext::drawFirstPacketNumber();
        // 0x80000000 is 2147483648, so a start passes only below 2147303648, which leaves room for
        // all 180000 frames.
        EXPECT_LT(first + kHourOfFrames, 0x80000000ull) << first;
        seen.insert(first);
    }
    // Random draws may repeat now and then, so up to five repeats among the 256 are allowed; a
    // constant start would leave a single value in the set.
    EXPECT_GT(seen.size(), 250u);
}

// Whatever a member's counter starts at, its numbers go out as counted, big
// endian, across 2^31 and 2^32, and every other member decrypts each frame
// with the number it came with.
TEST(GroupCallApiTest, NumbersAcrossTheSignedAndUnsignedLimitsGoOutAsCountedAndDecrypt)
{
    struct Case
    {
        int member;
        quint32 start;
        // The first four bytes of each successive packet in hex, one entry per frame, so the
        // length of the list also sets how many frames are sent.
        std::vector<const char*> wire;
    };
    // The first row steps from 0x7FFFFFFF to 0x80000000, where a signed reading turns negative;
    // the second steps from 0xFFFFFFFF to 0, where the 32-bit counter wraps.
    const Case cases[] = {
        {0, 0x7FFFFFFEu, {"7ffffffe", "7fffffff", "80000000"}},
        {1, 0xFFFFFFFEu, {"fffffffe", "ffffffff", "00000000"}},
    };
    GroupRig rig(2);
    const std::vector<std::shared_ptr<GroupCallContext>> contexts = joinedGroup(rig, 2);
    ASSERT_EQ(contexts.size(), 2u);
    const int16_t silence[320] = {};
    // Both rows share one rig but use different senders. The relay's count per sender and the
    // receiver's list therefore start at zero in each row; two rows with the same member would
    // break the counts below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const quint64 key = rig[c.member].relayLoginKey;
        const auto processor = contexts[size_t(c.member)]->audioInputProcessor();
        processor->startNumbersAt(c.start);
        for (size_t n = 0; n < c.wire.size(); ++n) {
            processor->processFrame(silence, 320);
            ASSERT_TRUE(waitUntil([&] { return rig.relay.audioFrom(key) == int(n) + 1; })) << n;
            EXPECT_EQ(rig.relay.lastAudio(key).left(4).toHex(), QByteArray(c.wire[n]));
        }
        // With two members, 1 - member picks the other one: member 0's frames are looked up at
        // member 1 and the reverse.
        const auto player = rig[1 - c.member].player();
        ASSERT_TRUE(waitUntil([&] { return player->pushedCount() == int(c.wire.size()); }));
        const QList<FakeGroupCallPlayer::Frame> frames = player->frames();
        ASSERT_EQ(frames.size(), int(c.wire.size()));
        for (size_t n = 0; n < c.wire.size(); ++n) {
            const FakeGroupCallPlayer::Frame& f = frames[int(n)];
            // The receiver's number is compared with the same hex text as the wire, for example
            // "80000000" with 2147483648, so a sign change or a lost wrap on the receiving side
            // would show.
            EXPECT_EQ(f.number, qFromBigEndian<quint32>(QByteArray::fromHex(c.wire[n]).constData()));
            EXPECT_EQ(opus_packet_get_nb_samples(reinterpret_cast<const unsigned char*>(f.plain.constData()),
                                                 f.plain.size(), 16000),
                      320)
                << n;
        }
    }
}

TEST(GroupCallApiTest, ServerAndKeyFailuresEndTheCall)
{
    // Each row spoils one step of bob's join and leaves the others good: good means a server keys
    // result of 0 with 64 bytes, and a key result of 0. The first three server key results must
    // end the call as NetworkError, the remaining rows as UnknownError, so neither code can serve
    // as a blanket answer.
    struct Case
    {
        const char* what;
        quint64 serverKeysResult;
        int serverKeysSize;
        quint64 keyResult;
        bool corruptKey;
        CalledPartyReturnCode code;
    };
    const QList<Case> cases = {
        {"server keys timed out", 0x4000001000000007ull, 64, 0, false, CalledPartyReturnCode::NetworkError},
        {"server keys, connection down", 0x4000001000000004ull, 64, 0, false, CalledPartyReturnCode::NetworkError},
        {"server keys, wrong state", 0x4000001000000011ull, 64, 0, false, CalledPartyReturnCode::NetworkError},
        {"server keys refused", 0x4000000800000009ull, 64, 0, false, CalledPartyReturnCode::UnknownError},
        {"63 server key bytes", 0, 63, 0, false, CalledPartyReturnCode::UnknownError},
        {"key refused", 0, 64, 0x4000000800000003ull, false, CalledPartyReturnCode::UnknownError},
        {"key not 48 bytes", 0, 64, 0, true, CalledPartyReturnCode::UnknownError},
    };
    for (const Case& k : cases) {
        GroupRig rig(2);
        GroupMember& alice = rig[0];
        GroupMember& bob = rig[1];
        auto [a, record] = groupStartAt(rig, alice);
        ASSERT_TRUE(a) << k.what;
        ASSERT_TRUE(waitUntil([&] { return !a->connection()->isStopped(); })) << k.what;
        // The script is spoiled only after alice's connection runs. Set earlier, the bad server
        // keys would hit her own start and there would be no call for bob to join.
        rig.script.serverKeysResult = k.serverKeysResult;
        rig.script.serverKeysSize = k.serverKeysSize;
        rig.script.keyResult = k.keyResult;
        // Replacing bob's handler means answering his server keys request here too. The key he
        // then gets is properly encrypted for his certificate but holds 47 bytes, so decryption
        // succeeds and the length is what must be refused.
        if (k.corruptKey) {
            rig.script.routeKeyRequests = false;
            bob.frontend->setOnCall([&rig, &bob](const RecordingFrontendConnection::Call& call) {
                if (call.name == "sendGetGroupCallServerKeys")
                    emit bob.frontend->callbackGroupCallServerKeys(rig.serverKeys(bob, kGroupCallId));
                if (call.name == "sendRequestGroupCallEncryptionKey")
                    emit bob.frontend->callbackRequestGroupCallEncryptionKeyResult(
                        kGroupCallId, groupRsaEncrypt(*bob.encryption, QByteArray(47, 'k')), 0);
            });
        }
        const std::shared_ptr<GroupCallContext> b = rig.ring(bob, alice);
        ASSERT_TRUE(b) << k.what;
        // The record is connected between the ring and the accept: the failure follows the accept,
        // so none of its reports can be missed.
        GroupContextRecord bobRecord(b);
        GroupRig::beginAndAccept(b);
        // The context is marked dead a moment before it reports its death.
        ASSERT_TRUE(waitUntil([&] { return !bobRecord.diedList().isEmpty(); })) << k.what;
        EXPECT_FALSE(b->isAlive()) << k.what;
        // Allows for a second report of the same death; the comparison with a one-element list
        // would then fail.
        runEventsFor(20);
        EXPECT_EQ(bobRecord.diedList(), QList<int>{int(k.code)}) << k.what;
        // Bob never reached the relay: a call without valid server keys and group key must fail
        // before it logs in. Alice's call goes on regardless.
        EXPECT_EQ(rig.relay.logins(bob.relayLoginKey), 0) << k.what;
        EXPECT_TRUE(a->isAlive()) << k.what;
    }
}

TEST(GroupCallApiTest, ANetworkFlapReconnectsWithTheKeptKey)
{
    GroupRig rig(2);
    GroupMember& alice = rig[0];
    GroupMember& bob = rig[1];
    rig.dispatcher->setOnlineState(true);
    auto [a, record] = groupStartAt(rig, alice);
    ASSERT_TRUE(a);
    const std::shared_ptr<GroupCallContext> b = rig.ringAndAccept(bob, alice);
    ASSERT_TRUE(b);
    ASSERT_TRUE(waitUntil([&] { return GroupRig::state(b) == CallState::Established; }));
    const auto player = bob.player();
    // Counts taken before the flap, so that the checks at the end measure only what the
    // reconnection added.
    const int keyRequests = bob.commands("sendRequestGroupCallEncryptionKey");
    const int logins = rig.relay.logins(bob.relayLoginKey);

    rig.dispatcher->setOnlineState(false);
    ASSERT_TRUE(waitUntil([&] { return GroupRig::state(b) == CallState::Reconnecting; }));
    // Waited for separately, because the player may be paused slightly after the state has
    // changed.
    ASSERT_TRUE(waitUntil([&] { return player->paused(); }));
    EXPECT_TRUE(b->connection()->isStopped());
    EXPECT_TRUE(b->groupAudioProcessor()->isPaused());
    // While stopped, the connection turns the packet down with false.
    EXPECT_FALSE(b->connection()->sendPacket("x", 1));
    // The initiator, not yet established, ends instead.
    ASSERT_TRUE(waitUntil([&] { return !record->diedList().isEmpty(); }));
    EXPECT_FALSE(a->isAlive());
    EXPECT_EQ(record->diedList(), QList<int>{int(CalledPartyReturnCode::NetworkError)});

    rig.dispatcher->setOnlineState(true);
    ASSERT_TRUE(waitUntil([&] { return GroupRig::state(b) == CallState::Established; }));
    EXPECT_FALSE(player->paused());
    EXPECT_FALSE(b->groupAudioProcessor()->isPaused());
    EXPECT_FALSE(b->connection()->isStopped());
    // Reconnecting takes one new login at the relay, while the unchanged number of key requests
    // shows that the context went on with the key it already had.
    EXPECT_EQ(rig.relay.logins(bob.relayLoginKey), logins + 1);
    EXPECT_EQ(bob.commands("sendRequestGroupCallEncryptionKey"), keyRequests);
}

TEST(GroupCallApiTest, ActiveMembersAnswersKeepTheirGroupsAndLeaveTheOwnAccountOut)
{
    GroupRig rig(1);
    GroupMember& alice = rig[0];
    // Nothing answers on its own from here on, so the test can choose the order and the content of
    // the answers.
    alice.frontend->setOnCall({});
    CrossThreadSpy members(static_cast<const GroupCallApiInterface*>(alice.api.get()),
                           &GroupCallApiInterface::callbackGroupCallActiveMembers);
    const std::shared_ptr<GroupCallApi> api = alice.api;
    // Both requests run in one functor on the API's thread, so they go out in this order and are
    // pending together. The first number goes to the server, the second is the group under which
    // the listener hears the answer.
    invokeBlockingQueued(api.get(), [api] {
        api->requestActiveMembers(0x71, 0xA1);
        api->requestActiveMembers(0x72, 0xA2);
    });
    ASSERT_TRUE(waitUntil([&] { return alice.commands("sendGetGroupCallActiveMembers") == 2; }));
    const auto calls = alice.frontend->calls();
    QList<quint64> opaques;
    for (const auto& call : calls) {
        if (call.name == "sendGetGroupCallActiveMembers")
            opaques << call.arguments.value(0).toULongLong();
    }
    EXPECT_EQ(alice.frontend->lastCall("sendGetGroupCallActiveMembers").arguments.value(1).toLongLong(), 0x72);
    // The sum plus 100 is larger than either opaque value, so this answer matches no pending
    // request and must be dropped, although its second number is a known one.
    emit alice.frontend->callbackGroupCallActiveMembers(opaques[1] + opaques[0] + 100, 0x72, {"x"});
    // Her own account is among the server's members, and left out.
    emit alice.frontend->callbackGroupCallActiveMembers(opaques[1], 0x72, {"b1", alice.loginPki.loginHash, "b2"});
    // The answers come in the reverse order of the requests, so they can only be matched by opaque
    // value: 0xA2 is reported first, then 0xA1. The first answer uses up the entry, and the
    // repeated one must find nothing.
    emit alice.frontend->callbackGroupCallActiveMembers(opaques[0], 0x71, {"a1"});
    emit alice.frontend->callbackGroupCallActiveMembers(opaques[0], 0x71, {"again"});
    ASSERT_TRUE(waitUntil([&] { return members.count() == 2; }));
    runEventsFor(30);
    ASSERT_EQ(members.count(), 2);
    EXPECT_EQ(members.at(0).at(0).toLongLong(), 0xA2);
    EXPECT_EQ(members.at(0).at(1).value<QByteArrayList>(), (QByteArrayList{"b1", "b2"}));
    EXPECT_EQ(members.at(1).at(0).toLongLong(), 0xA1);
    EXPECT_EQ(members.at(1).at(1).value<QByteArrayList>(), QByteArrayList{"a1"});
    EXPECT_EQ(api->pendingActiveMembersCount(), 0);
    // Left unanswered, so that deInitialize has an entry to clear.
    api->requestActiveMembers(0x73, 0xA3);
    EXPECT_EQ(api->pendingActiveMembersCount(), 1);
    api->deInitialize();
    EXPECT_EQ(api->pendingActiveMembersCount(), 0);
}

TEST(GroupCallApiTest, AnEndNoticeEndsOnlyItsGroupsCallAndIsAlwaysPassedOn)
{
    GroupRig rig(2);
    GroupMember& bob = rig[1];
    CrossThreadSpy ended(static_cast<const GroupCallApiInterface*>(bob.api.get()),
                         &GroupCallApiInterface::callbackGroupCallEnded);
    CrossThreadSpy connected(static_cast<const GroupCallApiInterface*>(bob.api.get()),
                             &GroupCallApiInterface::callbackGroupCallMemberConnected);
    CrossThreadSpy incoming(static_cast<const CallApiInterface*>(bob.api.get()), &CallApiInterface::callbackIncomingCall);
    // Two calls in two groups, announced in the order of the notices, so context 0 is the call in
    // group 0xA1 and context 1 the one in 0xA2.
    emit bob.frontend->callbackGroupCallNotify(0x901, 0xA1, rig[0].loginPki.loginHash, QDateTime());
    emit bob.frontend->callbackGroupCallNotify(0x902, 0xA2, rig[0].loginPki.loginHash, QDateTime());
    ASSERT_TRUE(waitUntil([&] { return bob.count() == 2 && incoming.count() == 2; }));
    const auto groupA = bob.context(0);
    const auto groupB = bob.context(1);
    EXPECT_EQ(groupA->callEndPoint(), CallEndPoint(qint64(0xA1)));
    EXPECT_EQ(*groupA->serverCallId(), 0x901u);
    EXPECT_TRUE(groupA->isIncoming());
    EXPECT_EQ(incoming.at(0).at(1).value<CallId>(), 0x901u);
    // accept through the API does nothing for groups.
    bob.api->accept(groupA);
    runEventsFor(30);
    EXPECT_EQ(bob.commands("sendGetGroupCallServerKeys"), 0);

    emit bob.frontend->callbackGroupCallEndNotify(0x901, 0xA1);
    // No context exists for this call or group. The notice must still reach the listener, which is
    // why two ends are counted while a single context dies.
    emit bob.frontend->callbackGroupCallEndNotify(0x999, 0xA9);
    emit bob.frontend->callbackGroupCallMemberConnected(0x902, 0xA2, "hash");
    ASSERT_TRUE(waitUntil([&] { return !groupA->isAlive() && ended.count() == 2 && connected.count() == 1; }));
    // Extra time after the first call has died, so that a notice which wrongly ended the other
    // group's call would be noticed.
    runEventsFor(30);
    EXPECT_TRUE(groupB->isAlive());
    EXPECT_EQ(ended.at(0).at(0).toLongLong(), 0xA1);
    EXPECT_EQ(ended.at(1).at(0).toLongLong(), 0xA9);
    EXPECT_EQ(connected.at(0).at(2).toByteArray(), QByteArray("hash"));
    EXPECT_EQ(bob.api->getVoiceCallInternalInfo(), QString::fromUtf8("\xF0\x9F\x8C\x9A"));
}
