/*
 * Feeds hand-built answer packets of the account commands to a connection without a server and
 * checks the short text of the signal each gives. The table tests put a watchdog in place under
 * one opaque, let the connection read a framed body, then compare the recorded text and whether
 * the watchdog is gone. The device and settings tests send several packets to one connection,
 * because the device list, the settings map and its hash stay cached between answers. The last
 * test feeds answers with recognisable secrets and searches the debug log for them.
 */
#include "frontconnectionfixture.h"

#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"
#include "support/arrivingbytes.h"
#include "support/logcapture.h"

#include <QLoggingCategory>

namespace {

// The top bit is set, so this is negative as a qint64. The casts in the body builders keep all 64
// bits, and the hex text in the signals shows the unsigned value again.
constexpr quint64 kAccountOpaque = 0x8000000000000021ull;
// Not 0, so the answers that carry it count as failed. It comes back unchanged in the signal, in
// hex.
constexpr quint64 kAccountRefusal = 0x4000000500000011ull;

using Bytes = FrontPeerMessageBytes;

// The opaque comes first, then the result. Bodies that differ build their start by hand: 0x8818
// and 0x8819 have no result, and 0x8806 has a byte field ahead of the opaque.
QByteArray accountResultHead(quint64 opaque, quint64 result)
{
    return Bytes().i64(qint64(opaque)).i64(qint64(result)).data();
}

// Contour byte, pair count, the pairs, and the hash last. The pairs go out in list order, while
// the signal text lists them in the key order of a QMap.
QByteArray accountSettingsBody(qint8 contour, const QList<QPair<QString, QString>>& pairs, quint64 hash)
{
    Bytes bytes;
    bytes.i8(contour).i32(pairs.size());
    for (const auto& pair : pairs)
        bytes.text(pair.first).text(pair.second);
    return bytes.i64(qint64(hash)).data();
}

// One device as the server writes it: value, device hash, name, a UTC
// date-time, the address text and the system byte.
QByteArray accountDeviceBytes(qint64 value, qint64 devHash, const QByteArray& name, const QByteArray& ip, qint8 os)
{
    // 2460263 is the Julian day of 14 November 2023 and 1000 the milliseconds after midnight, so
    // the device test expects 00:00:01 UTC on that day.
    return Bytes().i64(value).i64(devHash).bytes(name).utcDateTime(2460263, 1000).bytes(ip).i8(os).data();
}

// A connection without socket on the test's thread, fed from a device.
class FrontAccountResultsTest : public FrontConnectionFixture
{
protected:
    void SetUp() override
    {
        connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
        // Comes before the first packet is fed, so that no signal is missed.
        recordSignals(connection_.get());
    }
    void TearDown() override
    {
        connection_.reset();
        FrontConnectionFixture::TearDown();
    }

    // The packet is read on the calling thread, so its signals are already recorded when this
    // returns and the tests check them without waiting.
    void feed(quint16 command, const QByteArray& body)
    {
        arriving_.arrive(FrontPeerPacket::frame(command, body));
        connection_->readPackets(arriving_.device());
    }
    // Takes the place of a sent request. Its callback does nothing and the time-out of 60000 is
    // not meant to run out during a test, so a watchdog that is gone was ended by the answer.
    void expectRequest(quint64 opaque)
    {
        quint64 key = opaque;
        ASSERT_TRUE(connection_->addWatchDog(key, [](bool, quint64) {}, nullptr, QStringLiteral("test"), 60000));
    }
    // Empties the record as well, so the next check sees just what came after this one.
    QStringList takeEvents()
    {
        const QStringList names = eventNames();
        clearEvents();
        return names;
    }

    struct Row
    {
        quint16 command;
        QByteArray body;
        QString expected;
        // False for answers that come without a request of their own: a watchdog under the same
        // opaque must then survive them.
        bool removesWatchDog;
    };
    // Each body under a pending request: the signal it gives and whether it
    // ends the request.
    void expectRows(const QList<Row>& rows)
    {
        for (const Row& row : rows) {
            // A row that leaves its request pending would otherwise hand its watchdog on to the
            // next row, which uses the same opaque.
            connection_->removeWatchDog(kAccountOpaque);
            expectRequest(kAccountOpaque);
            clearEvents();
            feed(row.command, row.body);
            // Compared with a list of exactly one text, so a missing signal fails the row as much
            // as a second one.
            EXPECT_EQ(takeEvents(), QStringList({row.expected})) << std::hex << row.command;
            EXPECT_EQ(connection_->hasWatchDog(kAccountOpaque), !row.removesWatchDog) << std::hex << row.command;
        }
    }

    ArrivingBytes arriving_;
};

}  // namespace

TEST_F(FrontAccountResultsTest, RegistrationResultsCarryTheirFieldsAndTheFixedResults)
{
    const QString op = frontHex(kAccountOpaque);
    const QString refused = frontHex(kAccountRefusal);
    // The leading field "ignored" of 0x8806 reaches no signal. Opaque and result are hex in the
    // expected texts, 300 and 600 decimal. Both 0x88B9 bodies carry captcha and card on the wire;
    // the text "null" marks the one that the result holds back.
    expectRows({
        {0x8806,
         Bytes().bytes("ignored").raw(accountResultHead(kAccountOpaque, 0)).bytes("captcha-png").i32(300).bytes("sess-1").i32(600).data(),
         "newUser:" + op + ":0:captcha-png:300:sess-1:600", true},
        // The new-captcha and code-resent answers carry no result: always 0.
        {0x8818, Bytes().i64(qint64(kAccountOpaque)).bytes("captcha-2").data(), "newCaptcha:" + op + ":0:captcha-2", true},
        {0x8819, Bytes().i64(qint64(kAccountOpaque)).data(), "codeResent:" + op + ":0", true},
        {0x88B3, accountResultHead(kAccountOpaque, kAccountRefusal), "checkLogin:" + op + ":" + refused, true},
        // A failed verification passes the new captcha, a successful one the card.
        {0x88B9, accountResultHead(kAccountOpaque, kAccountRefusal) + Bytes().bytes("captcha-3").bytes("BEGIN:VCARD").data(),
         "verify:" + op + ":" + refused + ":captcha-3:null", true},
        {0x88B9, accountResultHead(kAccountOpaque, 0) + Bytes().bytes("captcha-3").bytes("BEGIN:VCARD").data(),
         "verify:" + op + ":0:null:BEGIN:VCARD", true},
        {0x88C5, accountResultHead(kAccountOpaque, 0), "newUserWithoutCaptcha:" + op + ":0", true},
        {0x8B31, accountResultHead(kAccountOpaque, kAccountRefusal), "changePassword:" + op + ":" + refused, true},
    });
}

TEST_F(FrontAccountResultsTest, CertificateTokenAndTwoFactorResults)
{
    const QString op = frontHex(kAccountOpaque);
    const QString refused = frontHex(kAccountRefusal);
    // Each list has its own count in front: one certificate, then two, which gives the ":1:2" at
    // the end of the expected text.
    const QByteArray twoLists = Bytes().i32(1).bytes("enc-pem").i32(2).bytes("login-pem").bytes("login-2").data();
    expectRows({
        {0x8820, accountResultHead(kAccountOpaque, 0) + Bytes().i64(0x5105).data(), "certReq:" + op + ":0:5105", true},
        {0x8821, accountResultHead(kAccountOpaque, 0) + Bytes().i64(0x77).data() + twoLists, "certMake:" + op + ":0:77:1:2", true},
        {0x8864, accountResultHead(kAccountOpaque, kAccountRefusal), "set2FA:" + op + ":" + refused, true},
        {0x8866, accountResultHead(kAccountOpaque, 0) + Bytes().boolean(true).data(), "twoFA:" + op + ":0:1", true},
        // The server's result is only logged; findResult is the byte unsigned.
        {0x8B50, accountResultHead(kAccountOpaque, 0x123) + Bytes().i8(qint8(0xFE)).i32(1).bytes("cert").data(),
         "encCerts:" + op + ":0:1:254", true},
        {0x8B55, accountResultHead(kAccountOpaque, 0) + Bytes().bytes("fresh-token").data(), "renewToken:" + op + ":0:fresh-token", true},
        {0x8B5A, accountResultHead(kAccountOpaque, 0) + Bytes().bytes("content-pem").data(), "contentCert:" + op + ":0:content-pem", true},
        // Own certificates come inside the login without a watchdog: a pending
        // request under the same opaque is left alone. The flag follows only a
        // success, the list only a flag of 0.
        {0x8B4B, accountResultHead(kAccountOpaque, kAccountRefusal), "ownCerts:" + op + ":" + refused + ":0:0", false},
        {0x8B4B, accountResultHead(kAccountOpaque, 0) + Bytes().i8(1).data(), "ownCerts:" + op + ":0:0:1", false},
        {0x8B4B, accountResultHead(kAccountOpaque, 0) + Bytes().i8(0).i32(2).bytes("a").bytes("b").data(),
         "ownCerts:" + op + ":0:2:0", false},
    });

    // The lists of the issued certificates in their order.
    CertMakeResultParams received;
    // The recorded text holds just the sizes of the lists, so the parameters are taken from the
    // signal itself. The lambda refers to a local variable, so no such signal may come once the
    // test body has ended.
    QObject::connect(connection_.get(), &FrontendConnectionInterface::callbackCertMakeResult, &receiver_,
                     [&](quint64, quint64, const CertMakeResultParams& params) { received = params; });
    // -5 shows that the value is read as signed; the recorded text would show it as
    // fffffffffffffffb.
    feed(0x8821, accountResultHead(kAccountOpaque, 0) + Bytes().i64(-5).data() + twoLists);
    EXPECT_EQ(received.value, -5);
    EXPECT_EQ(received.encryptionCertificates, QByteArrayList({"enc-pem"}));
    EXPECT_EQ(received.loginCertificates, QByteArrayList({"login-pem", "login-2"}));
}

TEST_F(FrontAccountResultsTest, DeviceResultsAndTheCachedDeviceList)
{
    const QString op = frontHex(kAccountOpaque);
    // The second device has a negative hash and no name, to show that the hash is signed and an
    // empty name does not stop the list from being read.
    const QByteArray twoDevices = Bytes().i32(2).data() + accountDeviceBytes(1, 0x1234, "Laptop", "10.0.0.1", 2)
                                  + accountDeviceBytes(2, -7, QByteArray(), "::1", 1);
    expectRows({
        {0x8824, accountResultHead(kAccountOpaque, 0), "deviceName:" + op + ":0", true},
        {0x8825, accountResultHead(kAccountOpaque, 0) + twoDevices, "devices:" + op + ":0:2", true},
        // The server gives no count: always one row.
        {0x8826, accountResultHead(kAccountOpaque, kAccountRefusal), "deviceRemoved:" + op + ":" + frontHex(kAccountRefusal) + ":1", true},
        {0x890F, accountResultHead(kAccountOpaque, 0), "voipToken:" + op + ":0", true},
        {0x8A14, accountResultHead(kAccountOpaque, 0), "errorInfo:" + op + ":0", true},
    });
    // Still the list of the 0x8825 row: the refused removal that followed it took no device out.
    const QList<DeviceInfo> devices = connection_->deviceList();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].value, 1);
    EXPECT_EQ(devices[0].devHash, 0x1234);
    EXPECT_EQ(devices[0].name, QByteArray("Laptop"));
    EXPECT_EQ(devices[0].registered, QDateTime(QDate(2023, 11, 14), QTime(0, 0, 1), Qt::UTC));
    EXPECT_EQ(devices[0].ip, QByteArray("10.0.0.1"));
    EXPECT_EQ(devices[0].os, 2);
    EXPECT_EQ(devices[1].devHash, -7);
    EXPECT_EQ(devices[1].ip, QByteArray("::1"));

    // A list that does not read is no result and keeps the cache; an empty
    // one empties it.
    clearEvents();
    // The missing byte is the system byte of the second device. The first one is complete, yet
    // nothing of the list is taken over.
    feed(0x8825, accountResultHead(kAccountOpaque, 0) + twoDevices.left(twoDevices.size() - 1));
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_EQ(connection_->deviceList().size(), 2);
    feed(0x8825, accountResultHead(kAccountOpaque, 0) + Bytes().i32(0).data());
    EXPECT_EQ(takeEvents(), QStringList({"devices:" + op + ":0:0"}));
    EXPECT_TRUE(connection_->deviceList().isEmpty());
}

TEST_F(FrontAccountResultsTest, ClientSettingsWithTheCachedHashAreUnchanged)
{
    // Puts a map and its hash in the cache, as if an earlier answer had left them there.
    connection_->setCachedClientSettings({{"known", "1"}}, 0x77);
    // The same non-zero hash: the cached map, not the received one.
    feed(0x085E, accountSettingsBody(0, {{"other", "2"}}, 0x77));
    // After the pairs come contour, hash in hex and the changed flag: contour 0, hash 77, not
    // changed. The received other=2 shows up nowhere.
    EXPECT_EQ(takeEvents(), QStringList({"settings:known=1:0:77:0"}));
    // Another hash replaces map and hash.
    feed(0x085E, accountSettingsBody(0, {{"isErrorReportsAllowed", "true"}, {QString::fromUtf8("schlüssel"), "wert"}}, 0x78));
    EXPECT_EQ(takeEvents(), QStringList({QString::fromUtf8("settings:isErrorReportsAllowed=true,schlüssel=wert:0:78:1")}));
    EXPECT_EQ(connection_->clientSettingsHash(), 0x78u);
    // Hash 0 always counts as changed, also the second time.
    feed(0x085E, accountSettingsBody(0, {{"a", "b"}}, 0));
    feed(0x085E, accountSettingsBody(0, {{"a", "c"}}, 0));
    // Both packets were fed before this check, so the signals stand here in the order of arrival,
    // each with the changed flag 1 although the hash was 0 both times.
    EXPECT_EQ(takeEvents(), QStringList({"settings:a=b:0:0:1", "settings:a=c:0:0:1"}));
    EXPECT_EQ(connection_->cachedClientSettings(), (QMap<QString, QString>{{"a", "c"}}));
}

TEST_F(FrontAccountResultsTest, TheTestingContourMakesATesterBeforeTheSettingsSignal)
{
    // Any other contour leaves the client kind as it is.
    feed(0x085E, accountSettingsBody(2, {}, 0x10));
    // The empty map leaves nothing between the first two colons; 2 is the contour and 10 the hash
    // 0x10.
    EXPECT_EQ(takeEvents(), QStringList({"settings::2:10:1"}));
    EXPECT_EQ(connection_->clientKind(), 0);
    EXPECT_FALSE(connection_->isTester());

    feed(0x085E, accountSettingsBody(1, {{"k", "v"}}, 0x11));
    // The order matters: a receiver of the settings signal may already rely on the tester signal
    // having come.
    EXPECT_EQ(takeEvents(), QStringList({"tester", "settings:k=v:1:11:1"}));
    EXPECT_EQ(connection_->clientKind(), 4);
    EXPECT_TRUE(connection_->isTester());
}

TEST_F(FrontAccountResultsTest, NoResultLogsACaptchaASessionATokenOrACertificate)
{
    // Debug output of the category has to be on before the first packet, or there would be nothing
    // to search. The rules hold for the whole process, so they are reset after the last packet.
    QLoggingCategory::setFilterRules(QStringLiteral("c.front.nt.debug=true"));
    LogCapture capture("c.front.nt", QtDebugMsg);
    feed(0x8806, Bytes().bytes("x").raw(accountResultHead(kAccountOpaque, 0)).bytes("captcha-secret").i32(1).bytes("session-secret").i32(2).data());
    feed(0x8818, Bytes().i64(1).bytes("captcha-secret").data());
    feed(0x8B55, accountResultHead(kAccountOpaque, 0) + Bytes().bytes("token-secret").data());
    feed(0x8B5A, accountResultHead(kAccountOpaque, 0) + Bytes().bytes("cert-secret").data());
    feed(0x8B50, accountResultHead(kAccountOpaque, 0) + Bytes().i8(1).i32(1).bytes("cert-secret").data());
    feed(0x8B4B, accountResultHead(kAccountOpaque, 0) + Bytes().i8(0).i32(1).bytes("cert-secret").data());
    feed(0x8821, accountResultHead(kAccountOpaque, 0) + Bytes().i64(1).i32(1).bytes("cert-secret").i32(0).data());
    QLoggingCategory::setFilterRules(QString());
    const QStringList lines = capture.lines();
    // At least one line for each of the seven packets, so that an empty log cannot pass the search
    // below.
    EXPECT_GE(lines.size(), 7);
    // Each secret fed above contains the word "secret", so one search covers captcha, session,
    // token and certificates.
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains("secret") || line.contains("7365637265")) << line.toStdString();
}
