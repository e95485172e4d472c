#pragma once

#include <QByteArray>

// Signs the server's login nonce with the device's login key: the SHA-256
// digest of the nonce, for an elliptic-curve key a DER-encoded ECDSA
// signature.
class FrontLoginSigner
{
public:
    enum class Outcome {
        Signed,
        KeyUnreadable,
        SigningFailed,  // the crypto library's error queue went to the error stream
    };

    static Outcome signNonce(const QByteArray& privateKeyPem, const QByteArray& nonce, QByteArray* signature);
};
