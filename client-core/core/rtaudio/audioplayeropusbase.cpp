#include "core/rtaudio/audioplayeropusbase.h"

#include "core/rtaudio/audiosamples.h"
#include "core/utils/logging.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace {

constexpr int kWireNumbers = 32768;
constexpr int kHighZoneFirst = 32001;
constexpr int kHighZoneLast = 32759;
constexpr int kArmAfterHighZone = 10;
constexpr int kWrapFrom = 32700;
constexpr int kWrapTo = 500;
constexpr int kConcealedFrames = 4;
// The last cycle whose sequences an int holds: 65535 * 32768 + 32767 is
// INT_MAX. A genuine call gets there after more than a year; forged numbers
// that wrap back and forth get there in seconds.
constexpr int kMaxCycles = std::numeric_limits<int>::max() / kWireNumbers;

}  // namespace

AudioPlayerOpusBase::AudioPlayerOpusBase()
    : AudioPlayerInterface(true)
{
}

AudioPlayerOpusBase::~AudioPlayerOpusBase() = default;

void AudioPlayerOpusBase::pushPacket(const char* data, int size, int number)
{
    if (!data || size <= 0 || number < 0 || number >= kWireNumbers)
        return;
    if (number >= kHighZoneFirst && number <= kHighZoneLast && ++highZoneCount_ > kArmAfterHighZone)
        wrapArmed_ = true;
    if (wrapArmed_ && cycles_ > 0 && number > kWrapFrom && lastNumber_ < kWrapTo) {
        // A straggler from before the wrap: it belongs to the cycle before,
        // and the numbers that follow still count from the new one.
        storePacket(data, size, (cycles_ - 1) * kWireNumbers + number);
        return;
    }
    if (wrapArmed_ && lastNumber_ > kWrapFrom && number < kWrapTo && cycles_ < kMaxCycles)
        ++cycles_;
    const int sequence = cycles_ * kWireNumbers + number;
    lastNumber_ = static_cast<uint16_t>(number);
    lastSequence_ = sequence;
    storePacket(data, size, sequence);
}

const int16_t* AudioPlayerOpusBase::pullFrame(int, bool* finished)
{
    if (finished)
        *finished = false;
    QByteArray packet;
    if (nextPacket(&packet)) {
        consecutiveMisses_.store(0);
        if (!decodePacket(packet.constData(), packet.size(), decodeBuffer_, DecodeBufferSamples))
            writeLogLineToStderr(LogLevelWarning, QByteArrayLiteral("Opus could not decode data"));
        currentBitrate_.store(packet.size() * 400);
    } else {
        if (consecutiveMisses_.load() < kConcealedFrames)
            decodePacket(nullptr, 0, decodeBuffer_, DecodeBufferSamples);
        else
            std::fill(decodeBuffer_, decodeBuffer_ + AudioFormat::FrameSamples, int16_t(0));
        ++consecutiveMisses_;
    }
    if (tmpMute_.load())
        std::fill(decodeBuffer_, decodeBuffer_ + AudioFormat::FrameSamples, int16_t(0));
    return decodeBuffer_;
}

void AudioPlayerOpusBase::setTmpMuteMode(bool mute)
{
    qDebug() << Q_FUNC_INFO << mute;
    tmpMute_.store(mute);
}

void AudioPlayerOpusBase::resetBase()
{
    cycles_ = 0;
    wrapArmed_ = false;
    highZoneCount_ = 0;
    lastNumber_ = 0;
    lastSequence_ = 0;
    currentBitrate_.store(0);
    consecutiveMisses_.store(0);
}
