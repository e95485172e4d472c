/*
 * Wraps a short block of key material for the holder of an EC key and unwraps it again. A sender
 * calls ZRV_ECDH_make_ephimeral_key first and passes the key it filled to
 * ZRV_ECDH_encrypt_internal. The receiver decodes the sender's compressed point, for which
 * ecdhOctetsToPoint serves, and hands it to ZRV_ECDH_decrypt_internal with its own key. Both
 * directions meet in deriveMask: each side multiplies its private scalar by the other's public
 * point, so with the same ukm and digest both get the same mask. No state is kept between calls.
 */
#include "core/utils/zrvecdh.h"

#include <openssl/asn1t.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <vector>

typedef struct ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO_st {
    // Both members are mandatory in the template below, so the generated _new function allocates
    // them and ASN1_OCTET_STRING_set can fill them directly.
    ASN1_OCTET_STRING* encrypted_key;
    ASN1_OCTET_STRING* ukm;
} ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO;

DECLARE_ASN1_FUNCTIONS(ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO)

ASN1_SEQUENCE(ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO) = {
    ASN1_SIMPLE(ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO, encrypted_key, ASN1_OCTET_STRING),
    ASN1_SIMPLE(ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO, ukm, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO)

IMPLEMENT_ASN1_FUNCTIONS(ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO)

namespace zrvecdh {

// These deleters let std::unique_ptr release OpenSSL objects on every early return; unique_ptr
// does not call them for a null pointer.
struct BnCtxFree { void operator()(BN_CTX* p) const { BN_CTX_free(p); } };
struct BnFree { void operator()(BIGNUM* p) const { BN_free(p); } };
// Zeroes the digits before freeing; SecretBnPtr uses it for the private scalars and the factors
// multiplied with them.
struct BnClearFree { void operator()(BIGNUM* p) const { BN_clear_free(p); } };
struct PointFree { void operator()(EC_POINT* p) const { EC_POINT_free(p); } };
struct GroupFree { void operator()(EC_GROUP* p) const { EC_GROUP_free(p); } };
struct MdCtxFree { void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct ParamBldFree { void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); } };
struct ParamFree { void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); } };
struct EntryFree { void operator()(ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO* p) const { ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO_free(p); } };

using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using SecretBnPtr = std::unique_ptr<BIGNUM, BnClearFree>;
using PointPtr = std::unique_ptr<EC_POINT, PointFree>;
using GroupPtr = std::unique_ptr<EC_GROUP, GroupFree>;

// Zeroes a secret buffer when it goes out of scope.
struct Cleansed
{
    // The size is fixed here and must not grow later: a reallocation would free the old block
    // without cleansing it.
    explicit Cleansed(size_t size) : bytes(size, 0) {}
    ~Cleansed() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    std::vector<unsigned char> bytes;
};

// Returns an owned copy of the private scalar, or null when the key has no private part.
SecretBnPtr privateScalar(const EVP_PKEY* key)
{
    // It has to start as null: OpenSSL then allocates a new BIGNUM, which the caller must free.
    BIGNUM* scalar = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1)
        return nullptr;
    return SecretBnPtr(scalar);
}

// Exports the key's public point as octets and decodes it again on the given group. Decoding fails
// for a point that is not on that curve, so a key from another curve gives null.
PointPtr publicPoint(const EVP_PKEY* key, const EC_GROUP* group, BN_CTX* ctx)
{
    // Room for an uncompressed point with 66-byte coordinates, as on P-521: 1 + 2 × 66 = 133. A
    // longer encoding makes the call below fail.
    unsigned char octets[133];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, octets, sizeof octets, &length) != 1)
        return nullptr;
    PointPtr point(EC_POINT_new(group));
    if (!point || EC_POINT_oct2point(group, point.get(), octets, length, ctx) != 1)
        return nullptr;
    return point;
}

// The ukm length in bytes follows from the certificate key's strength: P-256 has 128 security
// bits, so 128 / 16 = 8 bytes. Sender and receiver must compute it from the same key pair, since
// decryption rejects any other length.
int ukmLength(const EVP_PKEY* key)
{
    return EVP_PKEY_get_security_bits(key) / 16;
}

// Steps shared by both directions: the digest of the point
// (d × (ukm × h mod n) mod n) × Q, Y before X.
int deriveMask(const EC_GROUP* group, const BIGNUM* d, const EC_POINT* q, const unsigned char* ukm, size_t ukmSize,
               const EVP_MD* digest, unsigned char* mask, unsigned int* maskLength)
{
    // The secure variant keeps temporaries of the secret arithmetic in OpenSSL's secure heap when
    // that heap is set up.
    BnCtxPtr ctx(BN_CTX_secure_new());
    if (!ctx)
        return ZRV_ECDH_ALLOCATION_FAILED;
    SecretBnPtr u(BN_bin2bn(ukm, static_cast<int>(ukmSize), nullptr));
    SecretBnPtr k(BN_secure_new());
    BnPtr x(BN_new());
    BnPtr y(BN_new());
    PointPtr shared(EC_POINT_new(group));
    if (!u || !k || !x || !y || !shared)
        return ZRV_ECDH_ALLOCATION_FAILED;
    const BIGNUM* order = EC_GROUP_get0_order(group);
    const BIGNUM* cofactor = EC_GROUP_get0_cofactor(group);
    if (!order || !cofactor || BN_is_zero(order))
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;
    // The first product overwrites u with ukm × cofactor mod order, and the second multiplies it
    // by d. With a cofactor of 1, as on P-256, the first step only reduces the ukm. Should k come
    // out as zero, the product is the point at infinity, which has no affine coordinates, and the
    // last call fails.
    if (BN_mod_mul(u.get(), u.get(), cofactor, order, ctx.get()) != 1
        || BN_mod_mul(k.get(), d, u.get(), order, ctx.get()) != 1
        || EC_POINT_mul(group, shared.get(), nullptr, q, k.get(), ctx.get()) != 1
        || EC_POINT_get_affine_coordinates(group, shared.get(), x.get(), y.get(), ctx.get()) != 1)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;

    // On P-256 the width is 32, so z has 64 bytes: Y in bytes 0 to 31 and X in bytes 32 to 63.
    const size_t width = static_cast<size_t>(BN_num_bytes(order));
    Cleansed z(2 * width);
    // The padding matters: dropping a leading zero byte of a coordinate would shift the input and
    // change the digest, and the two sides would no longer agree.
    if (ecdhBnToPaddedBin(y.get(), z.bytes.data(), width) != ZRV_ECDH_OK
        || ecdhBnToPaddedBin(x.get(), z.bytes.data() + width, width) != ZRV_ECDH_OK)
        return ZRV_ECDH_BAD_LENGTH;

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md)
        return ZRV_ECDH_ALLOCATION_FAILED;
    // EVP_DigestFinal_ex writes the whole digest, so mask needs room for up to EVP_MAX_MD_SIZE
    // bytes.
    if (EVP_DigestInit_ex(md.get(), digest, nullptr) != 1
        || EVP_DigestUpdate(md.get(), z.bytes.data(), z.bytes.size()) != 1
        || EVP_DigestFinal_ex(md.get(), mask, maskLength) != 1)
        return ZRV_ECDH_ALLOCATION_FAILED;
    return ZRV_ECDH_OK;
}

}  // namespace zrvecdh


// Works only for keys on a named curve, because the group is rebuilt from its name; a null or
// non-EC key gives null as well.
EC_GROUP* ecdhKeyCurve(const EVP_PKEY* key)
{
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return nullptr;
    char name[80];
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1)
        return nullptr;
    // The name is looked up as an object identifier first; text that OpenSSL does not know yields
    // NID_undef.
    const int nid = OBJ_txt2nid(name);
    return nid == NID_undef ? nullptr : EC_GROUP_new_by_curve_name(nid);
}

// Writes 0x0102 with a width of 4 as 00 00 01 02, so numbers of different lengths always fill the
// same space.
int ecdhBnToPaddedBin(const BIGNUM* number, unsigned char* buffer, size_t width)
{
    if (!number || !buffer)
        return ZRV_ECDH_MISSING_ARGUMENT;
    // Clearing comes before the length check, so a number that is too long leaves zeroes and not
    // stale bytes.
    std::memset(buffer, 0, width);
    if (static_cast<size_t>(BN_num_bytes(number)) > width)
        return ZRV_ECDH_BAD_LENGTH;
    return BN_bn2binpad(number, buffer, static_cast<int>(width)) < 0 ? ZRV_ECDH_BAD_LENGTH : ZRV_ECDH_OK;
}

int ecdhOctetsToPoint(const unsigned char* octets, size_t length, const EC_GROUP* curve, EC_POINT* point)
{
    if (!octets || !curve || !point)
        return ZRV_ECDH_MISSING_ARGUMENT;
    // The point must have been created for this curve. Its value is to be used only after
    // ZRV_ECDH_OK.
    return EC_POINT_oct2point(curve, point, octets, length, nullptr) == 1 ? ZRV_ECDH_OK : ZRV_ECDH_BAD_POINT;
}

// Draws a private scalar, computes its public point and stores both in the caller's key object.
// The outputs are cleared first and set only at the end, so after a later failure there is nothing
// to free. A certificate key without a named curve is reported as a curve arithmetic failure here.
int ZRV_ECDH_make_ephimeral_key(X509* peerCertificate, EVP_PKEY* key, unsigned char** point, size_t* pointLength)
{
    if (!peerCertificate || !key || !point || !pointLength)
        return ZRV_ECDH_MISSING_ARGUMENT;
    *point = nullptr;
    *pointLength = 0;

    // The certificate keeps ownership of this key, so it is not freed here.
    const EVP_PKEY* peerKey = X509_get0_pubkey(peerCertificate);
    zrvecdh::GroupPtr group(ecdhKeyCurve(peerKey));
    char groupName[80];
    size_t groupNameLength = 0;
    if (!group
        || EVP_PKEY_get_utf8_string_param(peerKey, OSSL_PKEY_PARAM_GROUP_NAME, groupName, sizeof groupName,
                                          &groupNameLength) != 1)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;

    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    if (!order)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;
    zrvecdh::BnCtxPtr ctx(BN_CTX_new());
    zrvecdh::SecretBnPtr scalar(BN_secure_new());
    zrvecdh::PointPtr publicKey(EC_POINT_new(group.get()));
    if (!ctx || !scalar || !publicKey)
        return ZRV_ECDH_ALLOCATION_FAILED;
    // The random range is 0 to order - 1, and zero is drawn again because it would give the point
    // at infinity as public key.
    do {
        if (BN_priv_rand_range(scalar.get(), order) != 1)
            return ZRV_ECDH_RANDOM_FAILED;
    } while (BN_is_zero(scalar.get()));
    if (EC_POINT_mul(group.get(), publicKey.get(), scalar.get(), nullptr, nullptr, ctx.get()) != 1)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;

    // This buffer has no smart pointer: each failure from here on must free it by hand until it
    // passes to the caller. On P-256 it holds 33 bytes, a sign byte and the 32-byte X.
    unsigned char* compressed = nullptr;
    const size_t compressedLength =
        EC_POINT_point2buf(group.get(), publicKey.get(), POINT_CONVERSION_COMPRESSED, &compressed, ctx.get());
    if (compressedLength == 0)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;

    // The key pair goes into the caller's object through the provider
    // interface: an empty EVP_PKEY takes the key that fromdata builds.
    std::unique_ptr<OSSL_PARAM_BLD, zrvecdh::ParamBldFree> builder(OSSL_PARAM_BLD_new());
    if (!builder) {
        OPENSSL_free(compressed);
        return ZRV_ECDH_ALLOCATION_FAILED;
    }
    std::unique_ptr<OSSL_PARAM, zrvecdh::ParamFree> params;
    // The builder refers to the scalar and the buffers without copying them, so they must stay
    // alive until OSSL_PARAM_BLD_to_param has run.
    if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) == 1
        && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) == 1
        && OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, compressed, compressedLength) == 1)
        params.reset(OSSL_PARAM_BLD_to_param(builder.get()));
    std::unique_ptr<EVP_PKEY_CTX, zrvecdh::PkeyCtxFree> keyCtx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    // With a non-null target OpenSSL fills that object instead of allocating a new one; the
    // comparison below confirms that the caller's object was used.
    EVP_PKEY* target = key;
    if (!params || !keyCtx || EVP_PKEY_fromdata_init(keyCtx.get()) != 1
        || EVP_PKEY_fromdata(keyCtx.get(), &target, EVP_PKEY_KEYPAIR, params.get()) != 1 || target != key) {
        OPENSSL_free(compressed);
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;
    }
    *point = compressed;
    *pointLength = compressedLength;
    return ZRV_ECDH_OK;
}

// Masks the data with the digest from deriveMask and encodes it together with the ukm. The
// ephemeral key must carry its private part and lie on the curve of the certificate's key.
int ZRV_ECDH_encrypt_internal(X509* peerCertificate, EVP_PKEY* ephemeralKey, const EVP_MD* digest,
                              const unsigned char* data, size_t dataLength, unsigned char** entry,
                              size_t* entryLength)
{
    if (!peerCertificate || !ephemeralKey || !digest || !data || !entry || !entryLength)
        return ZRV_ECDH_MISSING_ARGUMENT;
    *entry = nullptr;
    *entryLength = 0;

    const EVP_PKEY* peerKey = X509_get0_pubkey(peerCertificate);
    if (!peerKey)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;
    zrvecdh::GroupPtr group(ecdhKeyCurve(ephemeralKey));
    if (!group)
        return ZRV_ECDH_NO_CURVE;
    const int digestSize = EVP_MD_get_size(digest);
    // The mask is only as long as the digest, and bytes past it would be XORed with zero and stay
    // readable. The 48 bytes of key material therefore fit a 64-byte digest but are refused with a
    // 32-byte one.
    if (digestSize <= 0 || dataLength > static_cast<size_t>(digestSize))
        return ZRV_ECDH_DATA_TOO_LONG;

    zrvecdh::BnCtxPtr ctx(BN_CTX_new());
    if (!ctx)
        return ZRV_ECDH_ALLOCATION_FAILED;
    // The peer's point is decoded on the ephemeral key's group, which is how a mismatch of curves
    // comes out as an error.
    zrvecdh::PointPtr q = zrvecdh::publicPoint(peerKey, group.get(), ctx.get());
    zrvecdh::SecretBnPtr d = zrvecdh::privateScalar(ephemeralKey);
    if (!q || !d)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;

    const int ukmSize = zrvecdh::ukmLength(peerKey);
    if (ukmSize <= 0)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;
    std::vector<unsigned char> ukm(static_cast<size_t>(ukmSize));
    // A fresh ukm for each call gives a different mask even when the same ephemeral key and
    // certificate are used again. It is not secret and travels in the entry.
    if (RAND_bytes(ukm.data(), ukmSize) != 1)
        return ZRV_ECDH_RANDOM_FAILED;

    zrvecdh::Cleansed mask(EVP_MAX_MD_SIZE);
    unsigned int maskLength = 0;
    const int derived = zrvecdh::deriveMask(group.get(), d.get(), q.get(), ukm.data(), ukm.size(), digest, mask.bytes.data(),
                                   &maskLength);
    if (derived != ZRV_ECDH_OK)
        return derived;

    std::vector<unsigned char> wrapped(dataLength);
    for (size_t i = 0; i < dataLength; ++i)
        wrapped[i] = data[i] ^ mask.bytes[i];

    std::unique_ptr<ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO, zrvecdh::EntryFree> info(ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO_new());
    if (!info || ASN1_OCTET_STRING_set(info->encrypted_key, wrapped.data(), static_cast<int>(wrapped.size())) != 1
        || ASN1_OCTET_STRING_set(info->ukm, ukm.data(), ukmSize) != 1)
        return ZRV_ECDH_ALLOCATION_FAILED;
    // Given a null pointer, the encoder allocates the buffer itself; ownership then passes to the
    // caller.
    unsigned char* der = nullptr;
    const int derLength = i2d_ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO(info.get(), &der);
    if (derLength <= 0 || !der)
        return ZRV_ECDH_ALLOCATION_FAILED;
    *entry = der;
    *entryLength = static_cast<size_t>(derLength);
    return ZRV_ECDH_OK;
}

// Reverses ZRV_ECDH_encrypt_internal. The ephemeral point must belong to the curve of the own key,
// and the digest must be the one used for wrapping. Nothing here authenticates the result: a wrong
// key of the same curve yields other bytes with ZRV_ECDH_OK.
int ZRV_ECDH_decrypt_internal(EVP_PKEY* ownKey, const EC_POINT* ephemeralPoint, const EVP_MD* digest,
                              const unsigned char* entry, size_t entryLength, unsigned char* out,
                              size_t* outLength)
{
    if (!ephemeralPoint || !digest || !out || !outLength)
        return ZRV_ECDH_MISSING_ARGUMENT;
    // A missing entry or own key counts as a bad entry, not as a missing argument.
    if (!entry || !ownKey || entryLength > static_cast<size_t>(INT32_MAX))
        return ZRV_ECDH_BAD_ENTRY;
    // The decoder advances the pointer it is given, so it works on a copy.
    const unsigned char* cursor = entry;
    std::unique_ptr<ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO, zrvecdh::EntryFree> info(
        d2i_ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO(nullptr, &cursor, static_cast<long>(entryLength)));
    if (!info)
        return ZRV_ECDH_BAD_ENTRY;

    // The lengths are checked before the private key is read, so a malformed entry costs no curve
    // arithmetic.
    if (ASN1_STRING_length(info->ukm) != zrvecdh::ukmLength(ownKey))
        return ZRV_ECDH_BAD_UKM_LENGTH;
    const size_t wrappedLength = static_cast<size_t>(ASN1_STRING_length(info->encrypted_key));
    const int digestSize = EVP_MD_get_size(digest);
    // The upper bounds keep the loop below inside both the caller's buffer and the digest; the
    // lower bound ensures that a full set of key material is returned.
    if (wrappedLength < kZrvEcdhKeyMaterialSize || wrappedLength > *outLength || digestSize <= 0
        || wrappedLength > static_cast<size_t>(digestSize))
        return ZRV_ECDH_BAD_LENGTH;

    zrvecdh::GroupPtr group(ecdhKeyCurve(ownKey));
    if (!group)
        return ZRV_ECDH_NO_CURVE;
    zrvecdh::SecretBnPtr d = zrvecdh::privateScalar(ownKey);
    if (!d)
        return ZRV_ECDH_CURVE_ARITHMETIC_FAILED;

    zrvecdh::Cleansed mask(EVP_MAX_MD_SIZE);
    unsigned int maskLength = 0;
    const int derived = zrvecdh::deriveMask(group.get(), d.get(), ephemeralPoint, ASN1_STRING_get0_data(info->ukm),
                                   static_cast<size_t>(ASN1_STRING_length(info->ukm)), digest, mask.bytes.data(),
                                   &maskLength);
    if (derived != ZRV_ECDH_OK)
        return derived;

    const unsigned char* wrapped = ASN1_STRING_get0_data(info->encrypted_key);
    // XOR with the same mask undoes the wrapping. The output is first written here, so earlier
    // failures leave it and its length untouched.
    for (size_t i = 0; i < wrappedLength; ++i)
        out[i] = wrapped[i] ^ mask.bytes[i];
    *outLength = wrappedLength;
    return ZRV_ECDH_OK;
}
