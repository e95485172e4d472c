/*
 * The device returned by audioPlayer copies every pushed packet into the owner's list, and frames
 * later cuts those bundles into member frames. Decryption happens when frames is called, with the
 * cipher installed at that moment, not when a packet arrives. One mutex guards the bundles and the
 * cipher, while the pause state is atomic and read without it.
 */
#pragma once

// A group player that keeps what it is handed: each pushed bundle with its
// wire number, the pause state and the receive cipher the call installs.
// It reads the bundle entries the way the group player does (member id,
// length, the member's 32-bit number and frame) and decrypts each with the
// installed cipher. Header-only; stands in for the audio engine's group
// player.

#include "core/api/calls/groupcallplayer.h"
#include "core/rtaudio/audioplayerinterface.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <atomic>
#include <mutex>

class FakeGroupCallPlayer : public GroupCallPlayer
{
public:
    struct Pushed
    {
        QByteArray bundle;
        int number = 0;
    };
    struct Frame
    {
        qint8 member = 0;
        quint32 number = 0;
        QByteArray plain;
    };

    FakeGroupCallPlayer()
        : player_(std::make_shared<Device>(*this))
    {
    }

    std::shared_ptr<AudioPlayerInterface> audioPlayer() override { return player_; }
    void pauseAll() override
    {
        paused_ = true;
        // Counts calls, not changes of state: two pauseAll calls in a row give 2.
        ++pauses_;
    }
    void resumeAll() override
    {
        paused_ = false;
        ++resumes_;
    }
    AudioPacketCipher* receiveCipher() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The player keeps ownership, and setReceiveCipher destroys the cipher it replaces, so a
        // caller must not hold this pointer across that call.
        return cipher_.get();
    }
    void setReceiveCipher(std::unique_ptr<AudioPacketCipher> cipher) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cipher_ = std::move(cipher);
    }

    bool paused() const { return paused_.load(); }
    int pauses() const { return pauses_.load(); }
    int resumes() const { return resumes_.load(); }
    QList<Pushed> pushed() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pushed_;
    }
    int pushedCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pushed_.size();
    }
    // Every member frame received so far, decrypted.
    QList<Frame> frames() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QList<Frame> frames;
        for (const Pushed& p : pushed_) {
            const QByteArray& b = p.bundle;
            int at = 0;
            // An entry needs its two header bytes; a single byte left at the end is ignored.
            while (at + 2 <= b.size()) {
                const qint8 member = qint8(b[at]);
                // Read as unsigned, so the length runs from 0 to 255 and never moves the position
                // backwards.
                const int length = quint8(b[at + 1]);
                at += 2;
                // A cut-off entry ends this bundle, but the next bundle is still read.
                if (at + length > b.size())
                    break;
                // The length includes the 4-byte number. Length 10 means 6 bytes of payload, and
                // the position moves 12 bytes in all; an entry of 4 or less yields no frame but is
                // stepped over.
                if (length > 4) {
                    Frame f;
                    f.member = member;
                    f.number = qFromBigEndian<quint32>(b.constData() + at);
                    const QByteArray payload = b.mid(at + 4, length - 4);
                    // Without a cipher the payload is returned as it came.
                    f.plain = cipher_ ? cipher_->decrypt(payload, f.number) : payload;
                    frames << f;
                }
                at += length;
            }
        }
        return frames;
    }

private:
    class Device : public AudioPlayerInterface
    {
    public:
        explicit Device(FakeGroupCallPlayer& owner)
            : AudioPlayerInterface(true)
            , owner_(owner)
        {
        }
        const int16_t* pullFrame(int, bool* finished) override
        {
            if (finished)
                *finished = false;
            return silence_;
        }
        void pushPacket(const char* data, int size, int number) override
        {
            // The lock is the owner's, as frames may be reading the list from another thread.
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            owner_.pushed_ << Pushed{QByteArray(data, size), number};
        }
        void reset() override {}
        void setHighLatencyMode(bool) override {}
        int bufferLevel() override { return 0; }
        int targetLevel() override { return 0; }
        int currentBitrate() override { return 0; }
        int lossCount() override { return 0; }
        void setTmpMuteMode(bool) override {}

    private:
        // A plain reference: whoever keeps the shared pointer must not push packets after the
        // owner is gone.
        FakeGroupCallPlayer& owner_;
        int16_t silence_[960] = {};
    };

    mutable std::mutex mutex_;
    QList<Pushed> pushed_;
    std::unique_ptr<AudioPacketCipher> cipher_;
    std::atomic<bool> paused_{false};
    std::atomic<int> pauses_{0};
    std::atomic<int> resumes_{0};
    std::shared_ptr<Device> player_;
};
