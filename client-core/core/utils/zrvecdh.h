#pragma once

// Wrapping of a message's key material for one certificate with an
// elliptic-curve agreement: the shared point is k × Q with
// k = d × (ukm × cofactor) mod order, and the digest of its coordinates
// (Y then X, each left-padded to the order's width) is XORed over the data.
// The wrapped entry is the DER of ZRV_ENCRYPTED_SIMMETRIC_KEY_INFO
// { encrypted_key OCTET STRING, ukm OCTET STRING }.
//
// Every routine is reentrant, frees what it allocated on every path, logs
// nothing and reports one of the status values below.

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>

enum ZrvEcdhStatus : int {
    ZRV_ECDH_OK = 0,
    ZRV_ECDH_MISSING_ARGUMENT = 1,
    ZRV_ECDH_ALLOCATION_FAILED = 2,
    ZRV_ECDH_NO_CURVE = 3,
    ZRV_ECDH_CURVE_ARITHMETIC_FAILED = 4,
    ZRV_ECDH_RANDOM_FAILED = 5,
    ZRV_ECDH_DATA_TOO_LONG = 6,
    ZRV_ECDH_BAD_ENTRY = 7,
    ZRV_ECDH_BAD_UKM_LENGTH = 8,
    ZRV_ECDH_BAD_LENGTH = 9,
    ZRV_ECDH_BAD_POINT = 11,
};

// Length of the key material wrapped for every certificate: a 32-byte key and
// a 16-byte aad.
inline constexpr std::size_t kZrvEcdhKeyMaterialSize = 48;

// Gives `key` (an empty object made with EVP_PKEY_new) a fresh EC key pair on
// the curve of the certificate's public key and returns its public point in
// compressed form in a buffer the caller frees with OPENSSL_free.
int ZRV_ECDH_make_ephimeral_key(X509* peerCertificate, EVP_PKEY* key, unsigned char** point, size_t* pointLength);

// Wraps `data` for the certificate's public key with the ephemeral key. On
// success `*entry` holds the DER entry, freed by the caller with OPENSSL_free.
int ZRV_ECDH_encrypt_internal(X509* peerCertificate, EVP_PKEY* ephemeralKey, const EVP_MD* digest,
                              const unsigned char* data, size_t dataLength, unsigned char** entry,
                              size_t* entryLength);

// Unwraps an entry with the own private key and the header's ephemeral point.
// `*outLength` holds the capacity of `out` on entry and the bytes written on
// success.
int ZRV_ECDH_decrypt_internal(EVP_PKEY* ownKey, const EC_POINT* ephemeralPoint, const EVP_MD* digest,
                              const unsigned char* entry, size_t entryLength, unsigned char* out,
                              size_t* outLength);

// Writes `number` big-endian into the last bytes of `width` zeroed bytes; 9
// when it needs more than `width` bytes.
int ecdhBnToPaddedBin(const BIGNUM* number, unsigned char* buffer, size_t width);

// Decodes an encoded point of `curve` into `point`; 11 when the octets are no
// point of the curve.
int ecdhOctetsToPoint(const unsigned char* octets, size_t length, const EC_GROUP* curve, EC_POINT* point);

// The curve of an EC key as a new group the caller frees; null for a key that
// has none.
EC_GROUP* ecdhKeyCurve(const EVP_PKEY* key);
