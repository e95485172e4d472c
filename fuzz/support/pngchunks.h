#pragma once

#include "support/pngbytes.h"

#include <QByteArray>
#include <QtEndian>

// In bytes that begin as a PNG, every whole chunk gets the CRC of its own type
// and data, so that a mutated header or chunk reaches the image reader and the
// size checks before it instead of failing the CRC check in libpng.
inline QByteArray withPngChecksums(QByteArray bytes)
{
    static const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(kSignature))
        return bytes;
    qint64 position = kSignature.size();
    while (position + 12 <= bytes.size()) {
        const qint64 length = qFromBigEndian<quint32>(bytes.constData() + position);
        if (length > bytes.size() - position - 12)
            break;
        const QByteArray body = bytes.mid(int(position + 4), int(length + 4));
        qToBigEndian<quint32>(PngBytes::crc32Of(body), bytes.data() + position + 8 + length);
        position += 12 + length;
    }
    return bytes;
}
