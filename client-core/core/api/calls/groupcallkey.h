#pragma once

#include <QByteArray>
#include <QString>

typedef struct x509_st X509;

// The group key of a group call and its hand-over: RSA-OAEP (SHA-1 and
// MGF1, the library's default) to one member's certificate, and back with
// the member's own private key.
namespace GroupCallKey {

constexpr int kKeySize = 48;

// 48 bytes from the cryptographic random generator; empty if it fails.
QByteArray generate();

enum class Outcome { Ok, NotRsa, Failed };

// The key encrypted to the certificate's RSA public key; as long as its
// modulus. The library's error text goes to error on failure.
Outcome encryptFor(X509* certificate, const QByteArray& key, QByteArray& ciphertext, QString& error);

// The plaintext under a PEM RSA private key; false, with the error text, if
// the key cannot be read or the ciphertext does not decrypt.
bool decrypt(const QByteArray& privateKeyPem, const QByteArray& ciphertext, QByteArray& plaintext, QString& error);

// The library's last error, at most 255 characters.
QString lastError();

}  // namespace GroupCallKey
