#pragma once

// The cryptography of the password-protected export of key pairs and chat
// horizons: salt (16) | IV (16) | HMAC-SHA256 of the plain document (32) |
// AES-256-CBC of the document with PKCS#7 padding. The password gives 64 key
// bytes through Argon2i: the HMAC key first, the AES key last.

#include <QByteArray>

namespace AccountKeysExport {

constexpr int kSaltSize = 16;
constexpr int kIvSize = 16;
constexpr int kMacSize = 32;
constexpr int kHeaderSize = kSaltSize + kIvSize + kMacSize;
constexpr int kDerivedKeySize = 64;

// Argon2i version 0x13, 3 passes, 4096 KiB, one lane; empty on failure.
QByteArray deriveKey(const QByteArray& password, const QByteArray& salt);

// Cryptographically random bytes; empty when the generator fails.
QByteArray randomBytes(int count);

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
// Constant time.
bool macsEqual(const QByteArray& a, const QByteArray& b);

// Empty on failure.
QByteArray encrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain);
// False when the key or IV is malformed or the padding does not check.
bool decrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher, QByteArray& plain);
// The first 16 bytes of the plain document, read without the rest (so
// without the padding); empty when the cipher text is shorter.
QByteArray decryptFirstBlock(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher);

// Overwrites the bytes in place.
void cleanse(QByteArray& bytes);

}  // namespace AccountKeysExport
