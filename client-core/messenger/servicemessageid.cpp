/*
 * Converts the two 64-bit halves of an identifier to and from dashed hexadecimal text. Formatting
 * lays the halves out as 16 bytes through toBytes and prints two digits for each; parsing gathers
 * 16 bytes and reverses that layout.
 */
#include "messenger/servicemessageid.h"

namespace Messenger {

namespace {

// The 16 bytes of the text form, most significant first.
void toBytes(quint64 t, quint64 c, quint8 (&bytes)[16])
{
    // The low 32 bits of t come first and its top 16 last, so the default t prints as
    // 00000000-0000-1000.
    const quint32 low = quint32(t);
    const quint16 mid = quint16(t >> 32);
    const quint16 high = quint16(t >> 48);
    for (int i = 0; i < 4; ++i)
        bytes[i] = quint8(low >> (8 * (3 - i)));
    bytes[4] = quint8(mid >> 8);
    bytes[5] = quint8(mid);
    bytes[6] = quint8(high >> 8);
    bytes[7] = quint8(high);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = quint8(c >> (8 * (7 - i)));
}

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

}  // namespace

ServiceMessageId::ServiceMessageId(quint64 t, quint64 c)
    : t(t)
    , c(c)
{
}

ServiceMessageId::ServiceMessageId(const QByteArray& text)
{
    // The result can be ignored because a failed parse leaves the default members untouched.
    parseServiceMessageId(text.constData(), text.size(), *this);
}

const char* ServiceMessageId::toString() const
{
    static const char digits[] = "0123456789abcdef";
    thread_local char buffer[TextLength + 1];
    quint8 bytes[16];
    toBytes(t, c, bytes);
    int pos = 0;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            buffer[pos++] = '-';
        buffer[pos++] = digits[bytes[i] >> 4];
        buffer[pos++] = digits[bytes[i] & 0x0F];
    }
    buffer[pos] = '\0';
    return buffer;
}

bool parseServiceMessageId(const char* text, int length, ServiceMessageId& id)
{
    if (!text || length != ServiceMessageId::TextLength)
        return false;
    quint8 bytes[16];
    int pos = 0;
    for (quint8& byte : bytes) {
        if (pos < length && text[pos] == '-')
            ++pos;
        // Dashes before all 16 pairs would need 48 characters, so this check keeps reads within
        // the length.
        if (pos + 2 > length)
            return false;
        const int high = hexValue(text[pos]);
        const int low = hexValue(text[pos + 1]);
        if (high < 0 || low < 0)
            return false;
        byte = quint8(high << 4 | low);
        pos += 2;
    }
    quint64 t = 0;
    for (int i = 0; i < 4; ++i)
        t |= quint64(bytes[i]) << (8 * (3 - i));
    // The bytes are widened first because shifting a 32-bit int by 32 or more is undefined.
    t |= quint64(bytes[4]) << 40 | quint64(bytes[5]) << 32;
    t |= quint64(bytes[6]) << 56 | quint64(bytes[7]) << 48;
    quint64 c = 0;
    for (int i = 0; i < 8; ++i)
        c |= quint64(bytes[8 + i]) << (8 * (7 - i));
    id.t = t;
    id.c = c;
    return true;
}

}  // namespace Messenger
