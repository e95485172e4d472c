#pragma once

#include <QByteArray>

#include <ogg/ogg.h>

// Every whole Ogg page in the bytes gets the checksum of its own content, so
// that a mutated page reaches the reader behind the page layer instead of
// being dropped there as damaged. Bytes between pages stay as they are.
inline QByteArray withOggChecksums(QByteArray bytes)
{
    constexpr int kHeaderBytes = 27;
    int position = bytes.indexOf("OggS");
    while (position >= 0 && position + kHeaderBytes <= bytes.size()) {
        auto* header = reinterpret_cast<unsigned char*>(bytes.data() + position);
        const int segments = header[26];
        int length = kHeaderBytes + segments;
        if (position + length > bytes.size())
            break;
        for (int i = 0; i < segments; ++i)
            length += header[kHeaderBytes + i];
        if (position + length > bytes.size())
            break;
        ogg_page page;
        page.header = header;
        page.header_len = kHeaderBytes + segments;
        page.body = header + page.header_len;
        page.body_len = length - page.header_len;
        ogg_page_checksum_set(&page);
        position = bytes.indexOf("OggS", position + length);
    }
    return bytes;
}
