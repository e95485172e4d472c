#pragma once

#include <QByteArray>
#include <QtEndian>

// PNG bytes written by hand, for pictures no encoder makes on purpose: a
// header that declares what the data does not hold, or a decompression bomb
// of a few megabytes that decodes to hundreds.
namespace PngBytes {

inline quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A chunk: length, type, data and the CRC of type and data.
inline QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    const QByteArray body = type + data;
    bytes += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32Of(body), crc.data());
    return bytes + crc;
}

// Bits into bytes, least significant first, as deflate packs them.
class DeflateBits
{
public:
    void put(quint32 value, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0)
                bytes_.append('\0');
            if (value & (1u << i))
                bytes_[bytes_.size() - 1] = char(quint8(bytes_.back()) | (1u << used_));
            used_ = (used_ + 1) % 8;
        }
    }
    // A Huffman code goes most significant bit first.
    void putCode(quint32 code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            put((code >> i) & 1u, 1);
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int used_ = 0;
};

// A zlib stream of count zero bytes in one fixed-code block: a literal
// zero, then copies of 258 bytes at distance 1.
inline QByteArray zlibZeros(qint64 count)
{
    DeflateBits bits;
    bits.put(1, 1);  // final block
    bits.put(1, 2);  // fixed codes
    const auto literalZero = [&bits] { bits.putCode(0x30, 8); };
    literalZero();
    qint64 left = count - 1;
    for (; left >= 258; left -= 258) {
        bits.putCode(0xC5, 8);  // length 258
        bits.putCode(0, 5);     // distance 1
    }
    for (; left > 0; --left)
        literalZero();
    bits.putCode(0, 7);  // end of block
    QByteArray trailer(4, '\0');
    qToBigEndian<quint32>((quint32(count % 65521) << 16) | 1u, trailer.data());
    return QByteArray::fromHex("7801") + bits.bytes() + trailer;
}

// A side x side 16-bit RGBA picture, every row filter 0 and black: 8 bytes
// a pixel decoded (512 MiB at 8192) from a few megabytes.
inline QByteArray deepBomb(quint32 side)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(side, header.data());
    qToBigEndian<quint32>(side, header.data() + 4);
    header[8] = 16;
    header[9] = 6;
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", header)
           + chunk("IDAT", zlibZeros(qint64(side) * (1 + qint64(side) * 8))) + chunk("IEND", {});
}

} // namespace PngBytes
