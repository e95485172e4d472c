/*
 * Wraps and unwraps the 80 bytes of key material kept in the key header. The password and the
 * header's salt go through Argon2i to a 64-byte key that decrypts the material; the material's
 * first 64 bytes then decrypt a stored digest, which must match one computed from the verification
 * bytes before anything is handed out. Writing takes the same steps in reverse under fresh random
 * values. No state is kept between calls.
 */
#include "sfskeyheader.h"

#include "sfscontext.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <cstring>
#include <limits>

namespace {

// Each offset is the previous one plus that field's size: 1 + 32 = 33, + 32 = 65, + 16 = 81, + 32
// = 113, and 113 + 80 gives the 193 bytes of the header. This is the layout on disk, so moving a
// field makes existing files unreadable.
constexpr int kSaltOffset = 1;
constexpr int kVerificationOffset = 33;
constexpr int kTweakOffset = 65;
constexpr int kCheckOffset = 81;
constexpr int kWrappedKeyOffset = 113;
constexpr unsigned char kFormatByte = 4;
constexpr char kVerificationSuffix[] = "securefs";

// Wipes secrets on every way out.
struct Wiped
{
    unsigned char* data;
    size_t size;
    // A plain memset of a buffer about to go out of scope may be optimised away; OPENSSL_cleanse
    // is not.
    ~Wiped() { OPENSSL_cleanse(data, size); }
};

// One XTS operation with a cipher context of its own (the block contexts
// belong to block I/O). Returns the output length, -1 on failure.
int xtsOnce(const unsigned char key[64], const unsigned char tweak[16], const unsigned char* in,
            int length, unsigned char* out, bool encrypt)
{
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(OBJ_nid2sn(NID_aes_256_xts));
    if (!cipher)
        return -1;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return -1;
    int written = 0;
    int finalWritten = 0;
    const bool ok = EVP_CipherInit_ex(context, cipher, nullptr, key, tweak, encrypt ? 1 : 0) == 1
                    && EVP_CipherUpdate(context, out, &written, in, length) == 1
                    && EVP_CipherFinal_ex(context, out + written, &finalWritten) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok ? written + finalWritten : -1;
}

// SHA-256 of the verification bytes followed by "securefs"; its length, -1
// on failure.
int verificationDigest(const unsigned char* verification, unsigned char out[EVP_MAX_MD_SIZE])
{
    const EVP_MD* digest = EVP_get_digestbyname(OBJ_nid2sn(NID_sha256));
    if (!digest)
        return -1;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        return -1;
    unsigned int length = 0;
    // Hashes 8 of the suffix array's 9 bytes: the terminating zero stays out of the digest.
    const bool ok = EVP_DigestInit_ex(context, digest, nullptr) == 1
                    && EVP_DigestUpdate(context, verification, 32) == 1
                    && EVP_DigestUpdate(context, kVerificationSuffix, 8) == 1
                    && EVP_DigestFinal_ex(context, out, &length) == 1;
    EVP_MD_CTX_free(context);
    return ok ? static_cast<int>(length) : -1;
}

// Keeps the later narrowing to 32 bits from changing a cost: 4294967299 would otherwise pass as 3.
bool costFits(int64_t value)
{
    return value >= 0 && value <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

bool sfsDerivePasswordKey(const char* password, int passwordLength, const unsigned char salt[32],
                          const SfsArgonCosts& costs, unsigned char key[64])
{
    if (!costFits(costs.timeCost) || !costFits(costs.memoryCost) || !costFits(costs.parallelism)
        || passwordLength < 0) {
        return false;
    }
    // The costs are not stored in the header, so a reader must pass the ones used for writing;
    // others derive a different key.
    return argon2_hash(static_cast<uint32_t>(costs.timeCost), static_cast<uint32_t>(costs.memoryCost),
                       static_cast<uint32_t>(costs.parallelism), password,
                       static_cast<size_t>(passwordLength), salt, 32, key, 64, nullptr, 0, Argon2_i,
                       ARGON2_VERSION_13)
           == ARGON2_OK;
}

int sfsReadKeyHeader(sqlite3_file* file, const char* password, int passwordLength,
                     const SfsArgonCosts& costs, unsigned char keyMaterial[80])
{
    unsigned char header[kSfsKeyHeaderSize];
    int rc = file->pMethods->xRead(file, header, sizeof header, kSfsKeyHeaderOffset);
    if (rc == SQLITE_IOERR_SHORT_READ)
        return SQLITE_CORRUPT;  // too short to be one of our files
    if (rc != SQLITE_OK)
        return rc;

    unsigned char passwordKey[64];
    unsigned char material[kSfsKeyMaterialSize + 16];
    unsigned char check[64];
    Wiped wipeKey{passwordKey, sizeof passwordKey};
    Wiped wipeMaterial{material, sizeof material};
    if (!sfsDerivePasswordKey(password, passwordLength, header + kSaltOffset, costs, passwordKey))
        return SQLITE_ERROR;
    const unsigned char* tweak = header + kTweakOffset;
    // XTS has no authentication, so a wrong password still succeeds here and yields 80 meaningless
    // bytes. Only the digest comparison below tells.
    if (xtsOnce(passwordKey, tweak, header + kWrappedKeyOffset, kSfsKeyMaterialSize, material, false)
        != kSfsKeyMaterialSize) {
        return SQLITE_ERROR;
    }
    const int checkLength = xtsOnce(material, tweak, header + kCheckOffset, 32, check, false);
    unsigned char expected[EVP_MAX_MD_SIZE];
    const int expectedLength = verificationDigest(header + kVerificationOffset, expected);
    if (checkLength < 0 || expectedLength < 0 || checkLength != expectedLength)
        return SQLITE_ERROR;
    // A wrong password and a damaged header both end here, and the caller cannot tell them apart.
    if (CRYPTO_memcmp(check, expected, static_cast<size_t>(checkLength)) != 0)
        return SQLITE_CORRUPT;
    // The only write to the caller's buffer, so it is untouched on every failure.
    std::memcpy(keyMaterial, material, kSfsKeyMaterialSize);
    return SQLITE_OK;
}

int sfsWriteKeyHeader(sqlite3_file* file, const char* password, int passwordLength,
                      const SfsArgonCosts& costs, const unsigned char keyMaterial[80])
{
    unsigned char header[kSfsKeyHeaderSize];
    header[0] = kFormatByte;
    // One call fills salt, verification bytes and tweak (32 + 32 + 16 = 80), which relies on the
    // three lying side by side.
    if (RAND_bytes(header + kSaltOffset, 80) != 1)
        return SQLITE_IOERR;

    unsigned char passwordKey[64];
    Wiped wipeKey{passwordKey, sizeof passwordKey};
    if (!sfsDerivePasswordKey(password, passwordLength, header + kSaltOffset, costs, passwordKey))
        return SQLITE_ERROR;
    unsigned char expected[EVP_MAX_MD_SIZE];
    // The check field has room for exactly 32 bytes; a longer result would run into the wrapped
    // key.
    if (verificationDigest(header + kVerificationOffset, expected) != 32)
        return SQLITE_ERROR;
    const unsigned char* tweak = header + kTweakOffset;
    if (xtsOnce(keyMaterial, tweak, expected, 32, header + kCheckOffset, true) != 32
        || xtsOnce(passwordKey, tweak, keyMaterial, kSfsKeyMaterialSize, header + kWrappedKeyOffset,
                   true)
               != kSfsKeyMaterialSize) {
        return SQLITE_ERROR;
    }
    // Reached only once every field is computed, so an earlier failure leaves the stored header as
    // it was. Nothing is synced here.
    return file->pMethods->xWrite(file, header, sizeof header, kSfsKeyHeaderOffset);
}
