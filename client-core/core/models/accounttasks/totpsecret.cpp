/*
 * Makes an authenticator's shared secret from random bytes, writes it as Base32 text and puts that
 * text into the URI handed to the authenticator application.
 */
#include "core/models/accounttasks/totpsecret.h"

#include "core/models/accounttasks/accounttaskhelpers.h"

namespace {

constexpr char kTotpBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kTotpSecretBytes = 16;

}  // namespace

QByteArray encodeTotpBase32(const QByteArray& bytes)
{
    QByteArray text;
    // Rounds up to whole 5-bit characters: 16 bytes give (128 + 4) / 5 = 26.
    text.reserve((bytes.size() * 8 + 4) / 5);
    quint32 accumulator = 0;
    int bits = 0;
    for (const char byte : bytes) {
        accumulator = (accumulator << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            text.append(kTotpBase32Alphabet[(accumulator >> (bits - 5)) & 31]);
            bits -= 5;
        }
        // Keeps just the bits not yet written, at most four, for the next byte.
        accumulator &= (1u << bits) - 1;
    }
    // The last group is filled with zero bits.
    if (bits > 0)
        text.append(kTotpBase32Alphabet[(accumulator << (5 - bits)) & 31]);
    return text;
}

QByteArray generateTotpSecret()
{
    QByteArray bytes = AccountTasks::randomBytes(kTotpSecretBytes);
    const QByteArray secret = encodeTotpBase32(bytes);
    // Wipes the raw bytes; the Base32 text stays with the caller.
    bytes.fill('\0');
    return secret;
}

QByteArray makeTotpProvisioningUri(const QByteArray& secret, const QByteArray& label, const QByteArray& issuer)
{
    QByteArray uri = QByteArrayLiteral("otpauth://totp/") + label + QByteArrayLiteral("?secret=") + secret;
    if (!issuer.isEmpty())
        uri += QByteArrayLiteral("&issuer=") + issuer;
    return uri;
}
