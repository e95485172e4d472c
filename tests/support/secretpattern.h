#pragma once

// A test secret whose bytes are computed, never stored, so that a search of
// the process's own memory finds only the copies the code under test made,
// and not the needle it searches with.

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

class SecretPattern
{
public:
    // As long as a PEM private key of the curve the client uses.
    explicit SecretPattern(unsigned seed, int length = 241)
        : seed_(seed)
        , length_(length)
    {
    }

    // A secret the code under test derived (a digest): kept masked, and the
    // given bytes overwritten.
    static SecretPattern taking(QByteArray& value)
    {
        SecretPattern pattern(0, value.size());
        pattern.masked_.resize(value.size());
        for (int i = 0; i < value.size(); ++i)
            pattern.masked_[i] = char(value.at(i) ^ kMask);
        OPENSSL_cleanse(value.data(), size_t(value.size()));
        value.clear();
        return pattern;
    }

    // The same text as a QString holds it.
    SecretPattern utf16() const
    {
        SecretPattern wide = *this;
        wide.wide_ = true;
        wide.length_ = length_ * 2;
        return wide;
    }

    // Printable, so that it stands in for a PEM text as well.
    char at(int index) const
    {
        if (wide_)
            return index % 2 ? '\0' : narrowAt(index / 2);
        return narrowAt(index);
    }

    // The text of a narrow pattern, made character by character.
    QString makeText() const
    {
        QString text(length_, Qt::Uninitialized);
        for (int i = 0; i < length_; ++i)
            text[i] = QLatin1Char(at(i));
        return text;
    }

    QByteArray make() const
    {
        QByteArray bytes(length_, Qt::Uninitialized);
        for (int i = 0; i < length_; ++i)
            bytes[i] = at(i);
        return bytes;
    }

    // Compared byte by byte: a made copy to compare with would stay behind.
    bool matches(const QByteArray& bytes) const
    {
        return bytes.size() == length_ && containsIn(bytes.constData(), size_t(bytes.size()));
    }

    // True when the pattern lies anywhere in the process's writable memory,
    // freed blocks included: what a sign-out let go of without overwriting
    // stays there until reused. Read through /proc/self/mem, which neither
    // faults on unmapped pages nor trips a sanitizer's checks of freed memory.
    bool inProcessMemory() const
    {
        FILE* maps = std::fopen("/proc/self/maps", "r");
        const int mem = ::open("/proc/self/mem", O_RDONLY);
        // Unable to look, it answers "found": a check that a secret is gone
        // must not pass without having looked.
        if (!maps || mem < 0) {
            ADD_FAILURE() << "the process's memory cannot be read through /proc/self";
            if (maps)
                std::fclose(maps);
            if (mem >= 0)
                ::close(mem);
            return true;
        }
        bool found = false;
        char line[512];
        const size_t chunk = size_t(1) << 20;
        std::vector<char> buffer(chunk + size_t(length_));
        while (!found && mem >= 0 && std::fgets(line, sizeof(line), maps)) {
            unsigned long begin = 0;
            unsigned long end = 0;
            char perms[5] = {};
            if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, perms) != 3 || perms[0] != 'r' || perms[1] != 'w')
                continue;
            // A sanitizer's shadow and reserved ranges: nothing of ours is there.
            if (end - begin > (1ul << 30))
                continue;
            for (unsigned long at = begin; !found && at < end; at += chunk) {
                const size_t want = size_t(std::min<unsigned long>(chunk + size_t(length_), end - at));
                const ssize_t got = ::pread(mem, buffer.data(), want, off_t(at));
                if (got <= 0)
                    break;
                found = containsIn(buffer.data(), size_t(got));
            }
        }
        // What was read holds the secret when it was found: left in a freed
        // block, it would be found by the next search.
        OPENSSL_cleanse(buffer.data(), buffer.size());
        if (mem >= 0)
            ::close(mem);
        std::fclose(maps);
        return found;
    }

private:
    static constexpr char kMask = char(0xA5);

    char narrowAt(int index) const
    {
        if (!masked_.isEmpty())
            return char(masked_.at(index) ^ kMask);
        unsigned state = seed_ * 2654435761u + unsigned(index) * 40503u;
        state ^= state >> 13;
        state *= 0x5bd1e995u;
        state ^= state >> 15;
        return char('!' + state % 94);
    }

    bool containsIn(const char* data, size_t size) const
    {
        if (size < size_t(length_))
            return false;
        const char first = at(0);
        const char* const last = data + (size - size_t(length_));
        // From one first byte to the next through memchr: a loop over every
        // byte of a sanitized process's memory, each read checked, takes
        // minutes.
        for (const char* p = data; p <= last; ++p) {
            p = static_cast<const char*>(std::memchr(p, first, size_t(last - p) + 1));
            if (!p)
                return false;
            int i = 1;
            while (i < length_ && p[i] == at(i))
                ++i;
            if (i == length_)
                return true;
        }
        return false;
    }

    unsigned seed_;
    int length_;
    bool wide_ = false;
    QByteArray masked_;
};
