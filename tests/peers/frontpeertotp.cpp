/*
 * Computes and checks time-based one-time codes and converts keys between bytes and Base32 text.
 * accepts() compares a given code with what code() yields for three neighbouring time steps. The
 * functions keep no state, and the caller passes in the time.
 */
#include "peers/frontpeertotp.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

#include <cstring>

namespace {

const char kTotpAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

namespace FrontPeerTotp {

QByteArray base32Decode(const QByteArray& text, bool* ok)
{
    *ok = false;
    QByteArray trimmed = text;
    int padding = 0;
    while (trimmed.endsWith('=')) {
        trimmed.chop(1);
        ++padding;
    }
    // Padding may be missing, but if present it must fill a group of eight: "ME======" passes,
    // "M=" does not.
    if (padding > 0 && (trimmed.size() + padding) % 8 != 0)
        return QByteArray();
    QByteArray bytes;
    quint32 buffer = 0;
    int bits = 0;
    for (char c : trimmed) {
        const char* at = c ? static_cast<const char*>(memchr(kTotpAlphabet, c, 32)) : nullptr;
        if (!at)
            return QByteArray();
        // Bits already written out stay above the low `bits` ones and are shifted away; only the
        // masked byte is read. Bits left at the end are dropped.
        buffer = (buffer << 5) | quint32(at - kTotpAlphabet);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xFF));
        }
    }
    *ok = true;
    return bytes;
}

QByteArray base32Encode(const QByteArray& bytes)
{
    QByteArray text;
    quint32 buffer = 0;
    int bits = 0;
    for (char c : bytes) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text.append(kTotpAlphabet[(buffer >> bits) & 31]);
        }
    }
    // The last bits are filled with zeros on the right: "a" is 01100 001, giving 12 and 4, "ME".
    // No padding is added.
    if (bits > 0)
        text.append(kTotpAlphabet[(buffer << (5 - bits)) & 31]);
    return text;
}

QByteArray code(const QByteArray& key, qint64 unixSeconds, int digits)
{
    QByteArray counter(8, '\0');
    qToBigEndian<quint64>(quint64(unixSeconds / kPeriodSeconds), counter.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
    // The low four bits give 0 to 15, so the four bytes read end at index 18 at the latest, inside
    // the 20-byte hash.
    const int offset = quint8(mac.at(19)) & 0x0F;
    const quint32 truncated = qFromBigEndian<quint32>(mac.constData() + offset) & 0x7FFFFFFFu;
    // Ten to the power of digits must fit 32 bits, so digits may be 9 at most.
    quint32 modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    // Leading zeros count: 81804 becomes "081804".
    return QByteArray::number(truncated % modulus).rightJustified(digits, '0');
}

bool accepts(const QByteArray& key, const QByteArray& given, qint64 unixSeconds)
{
    // An empty key matches nothing, not even the code computed from it.
    if (key.isEmpty() || given.size() != kDigits)
        return false;
    for (int step = -1; step <= 1; ++step) {
        if (code(key, unixSeconds + step * kPeriodSeconds) == given)
            return true;
    }
    return false;
}

}  // namespace FrontPeerTotp
