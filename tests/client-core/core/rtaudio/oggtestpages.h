/*
 * Takes Ogg files apart and puts them together for the tests. readPages turns bytes into Page
 * records and joins packets across pages, and packetsOf then picks out one stream; in the other
 * direction opusHead and opusTags make header packets that buildPage wraps into a page with a
 * valid CRC. The offset and size in a Page also let a test edit the file in place and reseal that
 * page with fixCrc. Integers are little-endian throughout and pass through le and putLe. The
 * functions share no state.
 */
#pragma once

// Ogg pages read and built by the tests from the format itself (the page
// layout and CRC of the Ogg container, the OpusHead and OpusTags headers of
// the Opus mapping), so that the voice file is checked against bytes that
// its own code did not make.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <vector>

namespace oggtest {

// Bits of the header type byte at offset 5 of a page; they can be combined.
enum PageFlag : uint8_t { Continued = 1, Bos = 2, Eos = 4 };

// Highest bit first, starting from 0 and without a final inversion, so the CRC-32 of zlib gives
// other values. The page's own CRC field must be zero in the input.
inline uint32_t crc(const QByteArray& bytes)
{
    uint32_t value = 0;
    for (const char byte : bytes) {
        value ^= uint32_t(uint8_t(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ 0x04c11db7u : value << 1;
    }
    return value;
}

// Bytes 0x40 0x01 give 0x0140 = 320. The cast to uint8_t keeps a byte above 0x7f from being
// sign-extended over the bytes already read. at + width must lie within the array.
inline uint64_t le(const QByteArray& bytes, int at, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes.at(at + i));
    return value;
}

// Appends the lowest byte first: 960 in two bytes is 0xc0 0x03. Higher bytes that do not fit the
// width are dropped.
inline void putLe(QByteArray& out, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

struct Page
{
    int offset = 0;
    // Header, lacing values and body together, so offset + size is where the next page begins.
    int size = 0;
    uint8_t flags = 0;
    int64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    // A page with a wrong CRC is still listed; the caller decides what that means.
    bool crcValid = false;
    // Packets that end on this page (the first may have begun earlier).
    QList<QByteArray> packets;
    // Bytes of a packet that goes on to the next page.
    QByteArray open;
};

// Every page in order; stops at the first byte that does not begin a page.
inline std::vector<Page> readPages(const QByteArray& file)
{
    std::vector<Page> pages;
    // The unfinished packet of the page before. There is one buffer for all streams, so the pages
    // of a split packet must follow each other directly.
    QByteArray carried;
    int at = 0;
    while (at + 27 <= file.size() && file.mid(at, 4) == "OggS") {
        Page page;
        page.offset = at;
        page.flags = uint8_t(file.at(at + 5));
        page.granule = int64_t(le(file, at + 6, 8));
        page.serial = uint32_t(le(file, at + 14, 4));
        page.sequence = uint32_t(le(file, at + 18, 4));
        const int segments = uint8_t(file.at(at + 26));
        // The lacing table must be complete before it is summed; a page cut off here or in its
        // body is left out.
        if (at + 27 + segments > file.size())
            break;
        int body = 0;
        for (int s = 0; s < segments; ++s)
            body += uint8_t(file.at(at + 27 + s));
        page.size = 27 + segments + body;
        if (at + page.size > file.size())
            break;
        // The sum was made with its own four bytes at zero, so they are cleared in a copy.
        QByteArray zeroed = file.mid(at, page.size);
        zeroed.replace(22, 4, QByteArray(4, '\0'));
        page.crcValid = crc(zeroed) == uint32_t(le(file, at + 22, 4));
        int data = at + 27 + segments;
        QByteArray current = (page.flags & Continued) ? carried : QByteArray();
        // A value below 255 ends a packet: 600 bytes are laced as 255, 255, 90, and exactly 255
        // bytes as 255, 0. A lone 0 is an empty packet.
        for (int s = 0; s < segments; ++s) {
            const int lace = uint8_t(file.at(at + 27 + s));
            current.append(file.mid(data, lace));
            data += lace;
            if (lace < 255) {
                page.packets.append(current);
                current.clear();
            }
        }
        page.open = current;
        carried = current;
        pages.push_back(page);
        at += page.size;
    }
    return pages;
}

// Every complete packet of one stream, in order.
inline QList<QByteArray> packetsOf(const std::vector<Page>& pages, uint32_t serial)
{
    QList<QByteArray> packets;
    for (const Page& page : pages) {
        if (page.serial == serial)
            packets.append(page.packets);
    }
    return packets;
}

// One page holding whole packets.
inline QByteArray buildPage(uint32_t serial, uint32_t sequence, int64_t granule, uint8_t flags,
                            const QList<QByteArray>& packets)
{
    QByteArray lacing;
    QByteArray body;
    for (const QByteArray& packet : packets) {
        int left = packet.size();
        while (left >= 255) {
            lacing.append(char(255));
            left -= 255;
        }
        // Also written when nothing is left, since a packet of 0, 255 or 510 bytes needs the
        // closing 0.
        lacing.append(char(left));
        body.append(packet);
    }
    QByteArray page("OggS", 4);
    page.append('\0');
    page.append(char(flags));
    putLe(page, uint64_t(granule), 8);
    putLe(page, serial, 4);
    putLe(page, sequence, 4);
    // Zero for now: the CRC is taken over the page in this state and then put in at offset 22.
    putLe(page, 0, 4);
    // The count is one byte, so the packets may need at most 255 lacing values together.
    page.append(char(lacing.size()));
    page.append(lacing);
    page.append(body);
    const uint32_t sum = crc(page);
    QByteArray sumBytes;
    putLe(sumBytes, sum, 4);
    page.replace(22, 4, sumBytes);
    return page;
}

// Recomputes the CRC of the page at `offset` after its bytes were edited.
inline void fixCrc(QByteArray& file, const Page& page)
{
    // Works with the offset and size recorded by readPages, so the sum covers the page as long as
    // it was then.
    QByteArray bytes = file.mid(page.offset, page.size);
    bytes.replace(22, 4, QByteArray(4, '\0'));
    QByteArray sumBytes;
    putLe(sumBytes, crc(bytes), 4);
    file.replace(page.offset + 22, 4, sumBytes);
}

// Gives 19 bytes and no mapping table, whatever the family. A negative gain is stored in two's
// complement: -3072 becomes 0xf400.
inline QByteArray opusHead(int channels, uint32_t rate, int16_t gain, int family, int preSkip = 0)
{
    QByteArray head("OpusHead", 8);
    head.append(char(1));
    head.append(char(channels));
    putLe(head, uint16_t(preSkip), 2);
    putLe(head, rate, 4);
    putLe(head, uint16_t(gain), 2);
    head.append(char(family));
    return head;
}

inline QByteArray opusTags(const QByteArray& vendor, const QList<QByteArray>& comments)
{
    QByteArray tags("OpusTags", 8);
    putLe(tags, uint32_t(vendor.size()), 4);
    tags.append(vendor);
    putLe(tags, uint32_t(comments.size()), 4);
    for (const QByteArray& comment : comments) {
        putLe(tags, uint32_t(comment.size()), 4);
        tags.append(comment);
    }
    return tags;
}

// valid is set only if the comments end exactly at the packet's end. After a failure, what was
// read up to then remains in the other fields.
struct Tags
{
    bool valid = false;
    QByteArray vendor;
    QList<QByteArray> comments;
};

inline Tags parseTags(const QByteArray& packet)
{
    Tags tags;
    // 8 bytes of signature, 4 of vendor length and 4 of comment count are the least there can be.
    if (packet.size() < 16 || !packet.startsWith("OpusTags"))
        return tags;
    int at = 8;
    const int vendorLength = int(le(packet, at, 4));
    at += 4;
    // Lengths above 0x7fffffff turn negative in an int and are refused here. The 4 keeps room for
    // the comment count that is read next.
    if (vendorLength < 0 || vendorLength > packet.size() - at - 4)
        return tags;
    tags.vendor = packet.mid(at, vendorLength);
    at += vendorLength;
    const uint32_t count = uint32_t(le(packet, at, 4));
    at += 4;
    for (uint32_t n = 0; n < count; ++n) {
        // Each comment uses up at least 4 bytes, so a huge count ends here as soon as the packet
        // does.
        if (packet.size() - at < 4)
            return tags;
        const int length = int(le(packet, at, 4));
        at += 4;
        if (length < 0 || length > packet.size() - at)
            return tags;
        tags.comments.append(packet.mid(at, length));
        at += length;
    }
    tags.valid = at == packet.size();
    return tags;
}

} // namespace oggtest
