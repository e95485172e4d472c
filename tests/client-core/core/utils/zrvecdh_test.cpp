#include "core/utils/zrvecdh.h"

#include "ecdhknownanswers.h"
#include "support/testcertificates.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <QByteArray>

#include <memory>

namespace {

using TestCertificates::CertPtr;
using TestCertificates::KeyPtr;

struct GroupDeleterZrv { void operator()(EC_GROUP* p) const { EC_GROUP_free(p); } };
struct PointDeleterZrv { void operator()(EC_POINT* p) const { EC_POINT_free(p); } };

QByteArray takeOpenSslBufferZrv(unsigned char* data, size_t length)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(length));
    OPENSSL_free(data);
    return bytes;
}

QByteArray fromArrayZrv(const unsigned char* data, size_t length)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

// The DER layout of a wrapped entry, written by hand.
QByteArray derEntryZrv(const QByteArray& wrapped, const QByteArray& ukm)
{
    QByteArray body;
    body.append(char(0x04)).append(char(wrapped.size())).append(wrapped);
    body.append(char(0x04)).append(char(ukm.size())).append(ukm);
    return QByteArray(1, char(0x30)) + char(body.size()) + body;
}

struct ZrvUnwrapped
{
    int status = -1;
    QByteArray data;
};

// Decodes the ephemeral point on the own key's curve and unwraps.
ZrvUnwrapped unwrapZrv(EVP_PKEY* ownKey, const QByteArray& point, const QByteArray& entry, size_t capacity = 48,
                    const EVP_MD* digest = EVP_sha512())
{
    std::unique_ptr<EC_GROUP, GroupDeleterZrv> group(ecdhKeyCurve(ownKey));
    std::unique_ptr<EC_POINT, PointDeleterZrv> ephemeral(EC_POINT_new(group.get()));
    ZrvUnwrapped result;
    result.status = ecdhOctetsToPoint(reinterpret_cast<const unsigned char*>(point.constData()),
                                      static_cast<size_t>(point.size()), group.get(), ephemeral.get());
    if (result.status != ZRV_ECDH_OK)
        return result;
    QByteArray out(static_cast<int>(capacity), '\0');
    size_t length = capacity;
    result.status = ZRV_ECDH_decrypt_internal(ownKey, ephemeral.get(), digest,
                                              reinterpret_cast<const unsigned char*>(entry.constData()),
                                              static_cast<size_t>(entry.size()),
                                              reinterpret_cast<unsigned char*>(out.data()), &length);
    if (result.status == ZRV_ECDH_OK)
        result.data = out.left(static_cast<int>(length));
    return result;
}

struct ZrvWrapped
{
    int status = -1;
    QByteArray entry;
};

ZrvWrapped wrapZrv(X509* peer, EVP_PKEY* ephemeral, const QByteArray& data, const EVP_MD* digest = EVP_sha512())
{
    ZrvWrapped result;
    unsigned char* entry = nullptr;
    size_t length = 0;
    result.status = ZRV_ECDH_encrypt_internal(peer, ephemeral, digest,
                                              reinterpret_cast<const unsigned char*>(data.constData()),
                                              static_cast<size_t>(data.size()), &entry, &length);
    if (result.status == ZRV_ECDH_OK)
        result.entry = takeOpenSslBufferZrv(entry, length);
    return result;
}

class ZrvEcdhTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        peerKey = TestCertificates::makeEcKey();
        peerCertificate = TestCertificates::makeCertificate(peerKey.get(), {});
        ASSERT_TRUE(peerCertificate);
        ephemeral.reset(EVP_PKEY_new());
        unsigned char* point = nullptr;
        size_t length = 0;
        ASSERT_EQ(ZRV_ECDH_make_ephimeral_key(peerCertificate.get(), ephemeral.get(), &point, &length), ZRV_ECDH_OK);
        ephemeralPoint = takeOpenSslBufferZrv(point, length);
    }

    KeyPtr peerKey;
    CertPtr peerCertificate;
    KeyPtr ephemeral;
    QByteArray ephemeralPoint;
    const QByteArray keyMaterial = fromArrayZrv(ecdhknownanswers::kKeyMaterial, 48);
};

TEST_F(ZrvEcdhTest, WrapsKeyMaterialIntoTheSixtyTwoByteEntryAndUnwrapsIt)
{
    ASSERT_EQ(ephemeralPoint.size(), 33);
    EXPECT_TRUE(ephemeralPoint[0] == char(0x02) || ephemeralPoint[0] == char(0x03));

    const ZrvWrapped first = wrapZrv(peerCertificate.get(), ephemeral.get(), keyMaterial);
    ASSERT_EQ(first.status, ZRV_ECDH_OK);
    ASSERT_EQ(first.entry.size(), 62);
    EXPECT_EQ(first.entry.left(4), QByteArray::fromHex("303c0430"));
    EXPECT_EQ(first.entry.mid(52, 2), QByteArray::fromHex("0408"));
    EXPECT_NE(first.entry.mid(4, 48), keyMaterial);

    const ZrvUnwrapped unwrapped = unwrapZrv(peerKey.get(), ephemeralPoint, first.entry);
    ASSERT_EQ(unwrapped.status, ZRV_ECDH_OK);
    EXPECT_EQ(unwrapped.data, keyMaterial);

    const ZrvWrapped second = wrapZrv(peerCertificate.get(), ephemeral.get(), keyMaterial);
    ASSERT_EQ(second.status, ZRV_ECDH_OK);
    EXPECT_NE(second.entry.mid(54, 8), first.entry.mid(54, 8)) << "ukm";
    EXPECT_NE(second.entry.mid(4, 48), first.entry.mid(4, 48)) << "encrypted_key";
    EXPECT_EQ(unwrapZrv(peerKey.get(), ephemeralPoint, second.entry).data, keyMaterial);

    // Another device's key cannot unwrap it.
    KeyPtr otherKey = TestCertificates::makeEcKey();
    const ZrvUnwrapped other = unwrapZrv(otherKey.get(), ephemeralPoint, first.entry);
    EXPECT_NE(other.data, keyMaterial);
}

TEST(ZrvEcdhKnownAnswerTest, UnwrapsEntriesComputedIndependently)
{
    using namespace ecdhknownanswers;
    KeyPtr peer = TestCertificates::privateKeyFromPem(QByteArray(kPeerPrivateKeyPem));
    ASSERT_TRUE(peer);
    const QByteArray point = fromArrayZrv(kEphemeralPoint, sizeof kEphemeralPoint);
    for (const Vector& vector : kVectors) {
        const ZrvUnwrapped unwrapped = unwrapZrv(peer.get(), point, fromArrayZrv(vector.entry, sizeof vector.entry));
        EXPECT_EQ(unwrapped.status, ZRV_ECDH_OK) << vector.name;
        EXPECT_EQ(unwrapped.data.toHex(), fromArrayZrv(kKeyMaterial, 48).toHex()) << vector.name;
    }
}

TEST(ZrvEcdhKnownAnswerTest, WrapWithTheFixedEphemeralKeyUnwrapsForTheFixedPeer)
{
    using namespace ecdhknownanswers;
    KeyPtr peer = TestCertificates::privateKeyFromPem(QByteArray(kPeerPrivateKeyPem));
    KeyPtr ephemeral = TestCertificates::ecKeyFromScalar(kEphemeralScalar, sizeof kEphemeralScalar);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(ephemeral);
    CertPtr certificate = TestCertificates::makeCertificate(peer.get(), {});
    const ZrvWrapped wrapped = wrapZrv(certificate.get(), ephemeral.get(), fromArrayZrv(kKeyMaterial, 48));
    ASSERT_EQ(wrapped.status, ZRV_ECDH_OK);
    const ZrvUnwrapped unwrapped = unwrapZrv(peer.get(), fromArrayZrv(kEphemeralPoint, sizeof kEphemeralPoint), wrapped.entry);
    ASSERT_EQ(unwrapped.status, ZRV_ECDH_OK);
    EXPECT_EQ(unwrapped.data, fromArrayZrv(kKeyMaterial, 48));
}

TEST_F(ZrvEcdhTest, MalformedEntriesGiveTheirStatus)
{
    const ZrvWrapped good = wrapZrv(peerCertificate.get(), ephemeral.get(), keyMaterial);
    ASSERT_EQ(good.status, ZRV_ECDH_OK);
    const QByteArray wrapped = good.entry.mid(4, 48);
    const QByteArray ukm = good.entry.mid(54, 8);

    const struct {
        const char* name;
        QByteArray entry;
        size_t capacity;
        const EVP_MD* digest;
        int status;
    } rows[] = {
        {"ukm of 7 bytes", derEntryZrv(wrapped, ukm.left(7)), 48, EVP_sha512(), ZRV_ECDH_BAD_UKM_LENGTH},
        {"ukm of 9 bytes", derEntryZrv(wrapped, ukm + 'x'), 48, EVP_sha512(), ZRV_ECDH_BAD_UKM_LENGTH},
        {"encrypted_key of 47 bytes", derEntryZrv(wrapped.left(47), ukm), 48, EVP_sha512(), ZRV_ECDH_BAD_LENGTH},
        {"encrypted_key of 49 bytes, capacity 48", derEntryZrv(wrapped + 'x', ukm), 48, EVP_sha512(),
         ZRV_ECDH_BAD_LENGTH},
        {"encrypted_key of 49 bytes, capacity 64", derEntryZrv(wrapped + 'x', ukm), 64, EVP_sha512(), ZRV_ECDH_OK},
        {"encrypted_key longer than the digest", derEntryZrv(wrapped, ukm), 64, EVP_sha256(), ZRV_ECDH_BAD_LENGTH},
        {"not DER", QByteArray("garbage"), 48, EVP_sha512(), ZRV_ECDH_BAD_ENTRY},
        {"truncated DER", good.entry.left(61), 48, EVP_sha512(), ZRV_ECDH_BAD_ENTRY},
        {"empty", QByteArray(), 48, EVP_sha512(), ZRV_ECDH_BAD_ENTRY},
        {"the entry as written", good.entry, 48, EVP_sha512(), ZRV_ECDH_OK},
    };
    for (const auto& row : rows)
        EXPECT_EQ(unwrapZrv(peerKey.get(), ephemeralPoint, row.entry, row.capacity, row.digest).status, row.status)
            << row.name;
}

TEST_F(ZrvEcdhTest, ArgumentsAndKeysTheRoutinesRefuse)
{
    // 65 bytes exceed the SHA-512 digest; 64 do not.
    EXPECT_EQ(wrapZrv(peerCertificate.get(), ephemeral.get(), QByteArray(65, 'k')).status, ZRV_ECDH_DATA_TOO_LONG);
    EXPECT_EQ(wrapZrv(peerCertificate.get(), ephemeral.get(), QByteArray(64, 'k')).status, ZRV_ECDH_OK);

    unsigned char* out = nullptr;
    size_t length = 0;
    const unsigned char data[48] = {};
    EXPECT_EQ(ZRV_ECDH_encrypt_internal(nullptr, ephemeral.get(), EVP_sha512(), data, 48, &out, &length),
              ZRV_ECDH_MISSING_ARGUMENT);
    EXPECT_EQ(ZRV_ECDH_encrypt_internal(peerCertificate.get(), ephemeral.get(), nullptr, data, 48, &out, &length),
              ZRV_ECDH_MISSING_ARGUMENT);
    EXPECT_EQ(ZRV_ECDH_make_ephimeral_key(peerCertificate.get(), nullptr, &out, &length), ZRV_ECDH_MISSING_ARGUMENT);

    // An RSA certificate has no curve to make an ephemeral key on.
    KeyPtr rsaKey = TestCertificates::makeRsaKey();
    CertPtr rsaCertificate = TestCertificates::makeCertificate(rsaKey.get(), {});
    KeyPtr fresh(EVP_PKEY_new());
    EXPECT_EQ(ZRV_ECDH_make_ephimeral_key(rsaCertificate.get(), fresh.get(), &out, &length),
              ZRV_ECDH_CURVE_ARITHMETIC_FAILED);
    EXPECT_EQ(out, nullptr);
    // An ephemeral key without a curve.
    EXPECT_EQ(wrapZrv(peerCertificate.get(), rsaKey.get(), QByteArray(48, 'k')).status, ZRV_ECDH_NO_CURVE);
    // A peer on another curve than the ephemeral key.
    KeyPtr otherCurveKey = TestCertificates::makeEcKey("secp384r1");
    CertPtr otherCurve = TestCertificates::makeCertificate(otherCurveKey.get(), {});
    EXPECT_EQ(wrapZrv(otherCurve.get(), ephemeral.get(), QByteArray(48, 'k')).status,
              ZRV_ECDH_CURVE_ARITHMETIC_FAILED);

    // Octets that are no point of the curve fail before any arithmetic.
    QByteArray notAPoint = ephemeralPoint;
    notAPoint[0] = char(0x05);
    EXPECT_EQ(unwrapZrv(peerKey.get(), notAPoint, QByteArray(62, 'x')).status, ZRV_ECDH_BAD_POINT);
    EXPECT_EQ(unwrapZrv(peerKey.get(), ephemeralPoint.left(20), QByteArray(62, 'x')).status, ZRV_ECDH_BAD_POINT);
}

TEST(ZrvEcdhPaddingTest, NumbersArePaddedOnTheLeftOrRefused)
{
    BIGNUM* number = nullptr;
    ASSERT_GT(BN_hex2bn(&number, "0102"), 0);
    unsigned char buffer[4] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(ecdhBnToPaddedBin(number, buffer, 4), ZRV_ECDH_OK);
    EXPECT_EQ(fromArrayZrv(buffer, 4), QByteArray::fromHex("00000102"));
    EXPECT_EQ(ecdhBnToPaddedBin(number, buffer, 1), ZRV_ECDH_BAD_LENGTH);
    BN_free(number);
}

}  // namespace
